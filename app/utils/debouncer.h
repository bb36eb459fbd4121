#pragma once

#include <functional>
#include <memory>

#include "core/foundation/clock.h"

namespace lv {

// Runs an action once after a quiet period; a newer run replaces a pending one.
class Debouncer {
public:
    explicit Debouncer(int milliseconds, TimerFactory& timers = TimerFactory::system())
        : milliseconds_(milliseconds), timers_(timers) {}

    void run(std::function<void()> action);
    void cancel();
    bool isPending() const { return timer_ && timer_->isActive(); }

private:
    int milliseconds_;
    TimerFactory& timers_;
    std::unique_ptr<TimerHandle> timer_;
};

}  // namespace lv
