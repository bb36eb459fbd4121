/*
 * Restarts one single-shot timer per run, cancelling the pending one first.
 */
#include "app/utils/debouncer.h"

namespace lv {

void Debouncer::run(std::function<void()> action) {
    cancel();
    timer_ = timers_.singleShot(milliseconds_, std::move(action));
}

void Debouncer::cancel() {
    if (timer_) timer_->cancel();
}

}  // namespace lv
