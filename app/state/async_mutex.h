#pragma once

#include <deque>

#include "core/foundation/ui_future.h"

namespace lv {

// Orders asynchronous steps on the UI thread: waiters get the lock one after
// another, first come first served. It is not a thread lock.
class AsyncMutex {
public:
    UiFuture<void> acquire() {
        UiPromise<void> promise;
        if (!locked_) {
            locked_ = true;
            promise.setValue();
        } else {
            waiters_.push_back(promise);
        }
        return promise.future();
    }
    void release() {
        if (waiters_.empty()) {
            locked_ = false;
            return;
        }
        auto next = waiters_.front();
        waiters_.pop_front();
        next.setValue();
    }
    bool isLocked() const { return locked_; }

private:
    bool locked_ = false;
    std::deque<UiPromise<void>> waiters_;
};

}  // namespace lv
