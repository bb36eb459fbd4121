/*
 * Backs the clock and timer interfaces with Qt: a monotonic clock that counts from its own
 * construction, the wall clock in epoch milliseconds, and timer handles that each own a QTimer,
 * which runs the stored action on timeout.
 */
#include "core/foundation/clock.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QTimer>

namespace lv {
namespace {

class SteadyClock final : public Clock {
public:
    // The timer starts when Clock::system() first constructs its static, so system time counts
    // from that first call.
    SteadyClock() { timer_.start(); }
    std::int64_t nowMs() const override { return timer_.elapsed(); }

private:
    QElapsedTimer timer_;
};

class WallClock final : public Clock {
public:
    std::int64_t nowMs() const override { return QDateTime::currentMSecsSinceEpoch(); }
};

class QtTimerHandle final : public TimerHandle {
public:
    QtTimerHandle(int ms, bool repeat, std::function<void()> action) : action_(std::move(action)) {
        timer_.setSingleShot(!repeat);
        timer_.setInterval(ms);
        // A precise timer keeps the period to the millisecond; a coarser type would let periodic
        // ticks drift.
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            // Copy first: the action may destroy this handle.
            auto action = action_;
            action();
        });
        timer_.start();
    }
    void cancel() override { timer_.stop(); }
    bool isActive() const override { return timer_.isActive(); }

private:
    // Held by value, so destroying the handle destroys the QTimer, which stops it and drops its
    // connection to the action.
    QTimer timer_;
    std::function<void()> action_;
};

class QtTimerFactory final : public TimerFactory {
public:
    std::unique_ptr<TimerHandle> singleShot(int delayMs, std::function<void()> action) override {
        return std::make_unique<QtTimerHandle>(delayMs, false, std::move(action));
    }
    std::unique_ptr<TimerHandle> periodic(int periodMs, std::function<void()> action) override {
        return std::make_unique<QtTimerHandle>(periodMs, true, std::move(action));
    }
};

}  // namespace

const Clock& Clock::system() {
    static SteadyClock clock;
    return clock;
}

const Clock& Clock::wall() {
    static WallClock clock;
    return clock;
}

TimerFactory& TimerFactory::system() {
    static QtTimerFactory factory;
    return factory;
}

}  // namespace lv
