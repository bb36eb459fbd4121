#include "tests/support/fake_clock.h"

#include <algorithm>
#include <vector>

namespace lvtest {

struct FakeClock::Entry {
    std::int64_t due;
    int period;  // 0 for one-shot
    std::function<void()> action;
    bool active = true;
};

struct FakeClock::State {
    // Ordered by (due, sequence) so equal due times fire in creation order.
    std::map<std::pair<std::int64_t, std::uint64_t>, std::shared_ptr<Entry>> queue;
    std::uint64_t sequence = 0;
};

class FakeClock::Handle final : public TimerHandle {
public:
    explicit Handle(std::shared_ptr<Entry> entry) : entry_(std::move(entry)) {}
    ~Handle() override { cancel(); }
    void cancel() override { entry_->active = false; }
    bool isActive() const override { return entry_->active; }

private:
    std::shared_ptr<Entry> entry_;
};

FakeClock::FakeClock() : state_(std::make_shared<State>()) {}
FakeClock::~FakeClock() = default;

std::unique_ptr<TimerHandle> FakeClock::singleShot(int delayMs, std::function<void()> action) {
    auto entry = std::make_shared<Entry>(Entry{now_ + std::max(0, delayMs), 0, std::move(action)});
    state_->queue.emplace(std::make_pair(entry->due, state_->sequence++), entry);
    return std::make_unique<Handle>(entry);
}

std::unique_ptr<TimerHandle> FakeClock::periodic(int periodMs, std::function<void()> action) {
    const int period = std::max(1, periodMs);
    auto entry = std::make_shared<Entry>(Entry{now_ + period, period, std::move(action)});
    state_->queue.emplace(std::make_pair(entry->due, state_->sequence++), entry);
    return std::make_unique<Handle>(entry);
}

void FakeClock::advance(std::int64_t ms) {
    const std::int64_t target = now_ + ms;
    auto state = state_;
    while (!state->queue.empty()) {
        auto first = state->queue.begin();
        if (first->first.first > target) break;
        auto entry = first->second;
        state->queue.erase(first);
        if (!entry->active) continue;
        now_ = std::max(now_, entry->due);
        if (entry->period > 0) {
            entry->due += entry->period;
            state->queue.emplace(std::make_pair(entry->due, state->sequence++), entry);
        } else {
            entry->active = false;
        }
        auto action = entry->action;
        action();
    }
    now_ = std::max(now_, target);
}

int FakeClock::activeTimers() const {
    int count = 0;
    for (const auto& [key, entry] : state_->queue)
        if (entry->active) ++count;
    return count;
}

}  // namespace lvtest
