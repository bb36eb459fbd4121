/*
 * Carries out the guard's bookkeeping: tracking futures, running delayed and after-frame steps,
 * and handing work over at quiesce. While the guard is active, each scheduled step is wrapped in a
 * DesignBrainOwnerCallback held in ownerCallbacks_, and each timer handle is kept in ownedTimers_
 * under its own id. quiesce turns the guard off, cancels the timers, and retires the owners and
 * retireables. It then takes a snapshot of the tracked futures and the failed and pending
 * admissions and keeps it, so later calls return that same drain. Callbacks hold only a weak
 * pointer to the guard, so their cleanup is skipped once it is gone.
 */
#include "app/state/designbrain_async_lifecycle.h"

#include "app/state/captured_shutdown_drain.h"

namespace lv {

// A value outside the three enumerators falls through the switch and yields an empty QString.
QString toString(DesignBrainAsyncFailureKind kind) {
    switch (kind) {
        case DesignBrainAsyncFailureKind::delivery: return QStringLiteral("_DesignBrainAsyncFailureKind.delivery");
        case DesignBrainAsyncFailureKind::originalFuture:
            return QStringLiteral("_DesignBrainAsyncFailureKind.originalFuture");
        case DesignBrainAsyncFailureKind::errorHandler:
            return QStringLiteral("_DesignBrainAsyncFailureKind.errorHandler");
    }
    return {};
}

// A linear scan that returns the first entry of the kind. Lists built by admit hold at most one
// entry of each kind.
std::optional<DesignBrainAsyncFailure> DesignBrainAdmission::failureFor(const DesignBrainAsyncFailureList& failures,
                                                                         DesignBrainAsyncFailureKind kind) {
    for (const auto& failure : failures)
        if (failure.kind == kind) return failure;
    return std::nullopt;
}

// Admission futures carry their failures as values, because outcome is only ever given a value.
// Tracked futures were stored with ignoringErrors, so this joins futures that settle without an
// error of their own.
UiFuture<void> DesignBrainAsyncDrain::barrier() const {
    std::vector<UiFuture<void>> all = futures;
    for (const auto& admission : admissions) all.push_back(admission->future.asVoid());
    return whenAll(all);
}

// For an admission labelled "load" whose list holds originalFuture and errorHandler, "load"
// completes normally, while "load_future" and "load_error_handler" rethrow their errors. The table
// fixes the capture order for each admission.
void DesignBrainAsyncDrain::captureFailures(CapturedShutdownDrainBuilder& builder) const {
    static const std::pair<const char*, DesignBrainAsyncFailureKind> kinds[] = {
        {"", DesignBrainAsyncFailureKind::delivery},
        {"_future", DesignBrainAsyncFailureKind::originalFuture},
        {"_error_handler", DesignBrainAsyncFailureKind::errorHandler},
    };
    for (const auto& admission : admissions)
        for (const auto& [suffix, kind] : kinds)
            builder.capture(admission->label + QLatin1String(suffix), [future = admission->future, kind = kind] {
                return future.then([kind](const DesignBrainAsyncFailureList& failures) {
                    if (auto failure = DesignBrainAdmission::failureFor(failures, kind))
                        std::rethrow_exception(failure->error);
                });
            });
}

// Quiesce copies pendingAdmissions_ into the drain without clearing it. An admission that fails
// after quiesce is therefore already in the drain, and it is not added to failedAdmissions_ a
// second time.
void DesignBrainAsyncLifecycle::settleAdmission(const DesignBrainAdmissionPtr& admission,
                                                const DesignBrainAsyncFailureList& failures) {
    pendingAdmissions_.erase(admission);
    if (!failures.empty() && isActive_) failedAdmissions_.push_back(admission);
}

// The no-op callback makes success simply settle. A failure is reported to the handlers and
// recorded on the admission, and the settled void future is the one tracked.
void DesignBrainAsyncLifecycle::track(const UiFuture<void>& future, const QString& label,
                                      DesignBrainErrorHandler onError, DesignBrainErrorHandler retiredOnError) {
    if (!isActive_) return;
    DesignBrainAdmitOptions<void> options;
    options.onError = std::move(onError);
    options.retiredOnError = std::move(retiredOnError);
    _track(admit<void>(future, [](const std::monostate&) {}, label, std::move(options)));
}

// The future is stored through ignoringErrors so the drain can wait on it without inheriting its
// error. The id comes from a counter and is never reused.
void DesignBrainAsyncLifecycle::_track(const UiFuture<void>& future) {
    const auto id = nextTrackedId_++;
    trackedFutures_.emplace(id, future.ignoringErrors());
    future.onSettled([weak = weak_from_this(), id] {
        if (auto guard = weak.lock()) guard->trackedFutures_.erase(id);
    });
}

// The owner sits in ownerCallbacks_ so quiesce can retire it, and the timer handle is kept under a
// new id so quiesce can cancel it.
void DesignBrainAsyncLifecycle::scheduleDelayed(int delayMs, std::function<void()> callback) {
    if (!isActive_) return;
    auto owner = std::make_shared<DesignBrainOwnerCallback>(std::move(callback));
    ownerCallbacks_.insert(owner);
    const auto id = nextTimerId_++;
    auto timer = timers_.singleShot(delayMs, [weak = weak_from_this(), owner, id] {
        auto guard = weak.lock();
        if (!guard) return;
        // The handle is moved into this local, so erasing its map entry does not destroy it while
        // its own callback is still running.
        std::unique_ptr<TimerHandle> handle;
        if (auto it = guard->ownedTimers_.find(id); it != guard->ownedTimers_.end()) {
            handle = std::move(it.value());
            guard->ownedTimers_.erase(it);
        }
        // Unlike the post-frame path, nothing runs here once the guard is gone. Run comes before
        // retire, so a second run would do nothing.
        guard->ownerCallbacks_.erase(owner);
        owner->run();
        owner->retire();
    });
    ownedTimers_.emplace(id, std::move(timer));
}

void DesignBrainAsyncLifecycle::schedulePostFrame(std::function<void()> callback) {
    if (!isActive_) return;
    auto owner = std::make_shared<DesignBrainOwnerCallback>(std::move(callback));
    ownerCallbacks_.insert(owner);
    // A frame callback cannot be withdrawn: after quiesce it fires and finds nothing.
    frames_.postFrame([weak = weak_from_this(), owner] {
        // The owner still runs when the guard is gone. After quiesce it is already retired, so run
        // does nothing.
        if (auto guard = weak.lock()) guard->ownerCallbacks_.erase(owner);
        owner->run();
        owner->retire();
    });
}

// This call is idempotent: every call after the first returns the cached drain without repeating
// the teardown.
std::shared_ptr<DesignBrainAsyncDrain> DesignBrainAsyncLifecycle::quiesce() {
    if (drain_) return drain_;
    isActive_ = false;
    for (auto& [id, timer] : ownedTimers_)
        if (timer) timer->cancel();
    ownedTimers_.clear();
    for (const auto& owner : ownerCallbacks_) owner->retire();
    ownerCallbacks_.clear();
    // The loop below goes over the moved-out local. clear() puts the moved-from member into a
    // known empty state.
    auto retireables = std::move(retireables_);
    retireables_.clear();
    for (const auto& retireable : retireables) retireable->retire();

    drain_ = std::make_shared<DesignBrainAsyncDrain>();
    // Order is tracked futures first, then failed admissions in the order they settled, then
    // pending ones in insertion order.
    for (const auto& [id, future] : trackedFutures_) drain_->futures.push_back(future);
    drain_->admissions = failedAdmissions_;
    for (const auto& admission : pendingAdmissions_) drain_->admissions.push_back(admission);
    failedAdmissions_.clear();
    return drain_;
}

}  // namespace lv
