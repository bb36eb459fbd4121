#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace lv {

// Time is injected everywhere so that ticks, debouncers and deadlines can be
// driven by hand in tests instead of by sleeping.
class Clock {
public:
    virtual ~Clock() = default;
    // Monotonic milliseconds since an arbitrary origin.
    virtual std::int64_t nowMs() const = 0;

    // The process-wide monotonic clock.
    static const Clock& system();
    // Milliseconds since the Unix epoch: spike and flash stamps are kept in
    // wall-clock time because the robot link stamps edges that way.
    static const Clock& wall();
};

// A pending timer. Destroying the handle cancels the timer, so an owner that
// dies can never be called back.
class TimerHandle {
public:
    virtual ~TimerHandle() = default;
    virtual void cancel() = 0;
    virtual bool isActive() const = 0;
};

class TimerFactory {
public:
    virtual ~TimerFactory() = default;
    // Runs `action` once after `delayMs`.
    virtual std::unique_ptr<TimerHandle> singleShot(int delayMs, std::function<void()> action) = 0;
    // Runs `action` every `periodMs` until cancelled.
    virtual std::unique_ptr<TimerHandle> periodic(int periodMs, std::function<void()> action) = 0;

    // QTimer-backed factory running on the calling thread's event loop.
    static TimerFactory& system();
};

}  // namespace lv
