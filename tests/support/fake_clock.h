#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "core/foundation/clock.h"

namespace lvtest {

// A clock and timer factory driven by hand: advance() moves time forward and
// runs every timer that falls due, in due-time order (ties in creation order).
using lv::Clock; using lv::TimerFactory; using lv::TimerHandle;

class FakeClock final : public Clock, public TimerFactory {
public:
    FakeClock();
    ~FakeClock() override;

    std::int64_t nowMs() const override { return now_; }
    std::unique_ptr<TimerHandle> singleShot(int delayMs, std::function<void()> action) override;
    std::unique_ptr<TimerHandle> periodic(int periodMs, std::function<void()> action) override;

    void advance(std::int64_t ms);
    // Runs due timers without moving time (a zero-delay timer fires here).
    void runDue() { advance(0); }
    // The thread is busy with work of its own for `ms` (a paint, say): time
    // moves on, and the timers that fall due meanwhile run late, at the next
    // advance(), as a busy event loop runs them.
    void busy(std::int64_t ms) { now_ += ms; }
    int activeTimers() const;

private:
    struct Entry;
    struct State;
    class Handle;
    std::shared_ptr<State> state_;
    std::int64_t now_ = 0;
};

}  // namespace lvtest
