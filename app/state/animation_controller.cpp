/*
 * Drives a value towards 1 with a periodic 16 ms timer, computing each step from the clock's
 * elapsed time, and settles one promise per run. forward first stops any earlier run, which
 * completes that run's future normally. step notifies the ChangeNotifier listeners on every frame
 * and completes the run once the value reaches 1. dispose cancels the run and drops the status
 * listeners.
 */
#include "app/state/animation_controller.h"

#include <algorithm>

namespace lv {

bool AnimationCanceled::matches(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const AnimationCanceled&) {
        return true;
    } catch (...) {
        return false;
    }
}

int AnimationController::addStatusListener(std::function<void(AnimationStatus)> listener) {
    checkAlive();
    statusListeners_.push_back(std::move(listener));
    // The returned number is the listener count after adding, i.e. the listener's 1-based
    // position.
    return static_cast<int>(statusListeners_.size());
}

UiFuture<void> AnimationController::forward(double from) {
    checkAlive();
    // Passing false resolves the previous run's future normally instead of failing it.
    stop(false);
    // A negative `from` keeps the current value.
    if (from >= 0) value_ = std::clamp(from, 0.0, 1.0);
    startValue_ = value_;
    startedAtMs_ = clock_.nowMs();
    running_ = std::make_unique<UiPromise<void>>();
    auto future = running_->future();
    setStatus(AnimationStatus::forward);
    ticker_ = timers_.periodic(16, [this] { step(); });
    return future;
}

void AnimationController::step() {
    const double span = durationMs_ > 0 ? (1.0 - startValue_) * durationMs_ : 0;
    const double elapsed = static_cast<double>(clock_.nowMs() - startedAtMs_);
    // span is the time needed to cover the remaining distance at full-duration speed. From 0.5
    // with 300 ms, span is 150 ms, and after 75 ms the value is 0.75. A zero duration, or a start
    // at 1, jumps straight to 1.
    value_ = span <= 0 ? 1.0 : std::min(1.0, startValue_ + (1.0 - startValue_) * elapsed / span);
    notifyListeners();
    if (value_ < 1.0) return;
    ticker_.reset();
    // The promise is moved out before the status listeners run, so a listener that calls forward
    // starts a fresh run instead of having its promise resolved here.
    auto done = std::move(running_);
    setStatus(AnimationStatus::completed);
    if (done) done->setValue();
}

void AnimationController::stop(bool canceled) {
    ticker_.reset();
    auto running = std::move(running_);
    if (running && canceled) running->setError(std::make_exception_ptr(AnimationCanceled()));
    else if (running) running->setValue();
}

void AnimationController::setStatus(AnimationStatus status) {
    if (status_ == status) return;
    status_ = status;
    // An unchanged status is not reported; the copy lets a listener add listeners while it is
    // called.
    auto listeners = statusListeners_;
    for (auto& listener : listeners) listener(status);
}

void AnimationController::dispose() {
    stop(true);
    statusListeners_.clear();
    ChangeNotifier::dispose();
}

}  // namespace lv
