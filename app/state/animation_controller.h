#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "app/state/change_notifier.h"
#include "core/foundation/clock.h"
#include "core/foundation/ui_future.h"

namespace lv {

enum class AnimationStatus { dismissed, forward, reverse, completed };

// The error a running animation's future fails with when it is stopped as cancelled.
class AnimationCanceled : public std::runtime_error {
public:
    AnimationCanceled() : std::runtime_error("animation was cancelled") {}
    // True when the error is a cancelled run's.
    static bool matches(std::exception_ptr error);
};

// Runs a value from 0 to 1 over a fixed duration, one step per 16 ms frame.
class AnimationController : public ChangeNotifier {
public:
    AnimationController(int durationMs, const Clock& clock, TimerFactory& timers)
        : durationMs_(durationMs), clock_(clock), timers_(timers) {}

    int durationMs() const { return durationMs_; }
    // Applies from the next run on.
    void setDurationMs(int durationMs) { durationMs_ = durationMs; }
    double value() const { return value_; }
    AnimationStatus status() const { return status_; }
    bool isAnimating() const { return static_cast<bool>(ticker_); }

    int addStatusListener(std::function<void(AnimationStatus)> listener);

    // Runs towards 1, from `from` when given; completes when it gets there.
    UiFuture<void> forward(double from = -1);
    // A cancelled stop fails the running animation's future with AnimationCanceled.
    void stop(bool canceled = true);
    void dispose() override;

private:
    void step();
    void setStatus(AnimationStatus status);

    int durationMs_;
    const Clock& clock_;
    TimerFactory& timers_;
    double value_ = 0;
    double startValue_ = 0;
    std::int64_t startedAtMs_ = 0;
    AnimationStatus status_ = AnimationStatus::dismissed;
    std::unique_ptr<TimerHandle> ticker_;
    std::unique_ptr<UiPromise<void>> running_;
    std::vector<std::function<void(AnimationStatus)>> statusListeners_;
};

}  // namespace lv
