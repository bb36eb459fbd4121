/*
 * Queues callbacks and runs them only when pump is called, one batch per pump.
 */
#include "core/foundation/frame_scheduler.h"

namespace lv {

void ManualFrameScheduler::postFrame(std::function<void()> callback) {
    queue_.push_back(std::move(callback));
}

int ManualFrameScheduler::pump() {
    auto frame = std::move(queue_);
    queue_.clear();
    for (auto& callback : frame) callback();
    return static_cast<int>(frame.size());
}

}  // namespace lv
