/*
 * Declares the guard that owns a page's asynchronous work. admit wraps a future in a
 * DesignBrainFutureCallback and turns its outcome into a list of failures, carried by a
 * DesignBrainAdmission future that settles with a value rather than an error. track reuses admit,
 * and scheduleDelayed and schedulePostFrame wrap plain steps in owner callbacks. Once quiesce
 * clears isActive_, new steps are dropped, and new admissions start out retired so only their
 * retired variants run. What is still in flight goes to the teardown as a DesignBrainAsyncDrain.
 * The guard must be owned by a shared_ptr, or weak_from_this is empty and no cleanup callback
 * finds it.
 */
#pragma once

#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/foundation/clock.h"
#include "core/foundation/frame_scheduler.h"
#include "core/foundation/ordered.h"
#include "core/foundation/ui_future.h"

namespace lv {

class CapturedShutdownDrainBuilder;

// delivery means the live or retired callback failed on a value. originalFuture means the admitted
// future failed and the error was not ignored. errorHandler means the error handler itself threw.
enum class DesignBrainAsyncFailureKind { delivery, originalFuture, errorHandler };

// "_DesignBrainAsyncFailureKind.delivery", ...
QString toString(DesignBrainAsyncFailureKind kind);

// Where admit builds these, stackTrace is left empty.
struct DesignBrainAsyncFailure {
    DesignBrainAsyncFailureKind kind;
    std::exception_ptr error;
    QString stackTrace;
};
using DesignBrainAsyncFailureList = std::vector<DesignBrainAsyncFailure>;
using DesignBrainErrorHandler = std::function<void(std::exception_ptr error, const QString& stackTrace)>;

// retire may be reached twice, from admission settling and from quiesce, so implementations have
// to tolerate repeats.
class DesignBrainRetireable {
public:
    virtual ~DesignBrainRetireable() = default;
    virtual void retire() = 0;
};

// The callbacks of one admitted future. Retiring drops the live callback and
// error handler; the retired variants, which only release resources, stay.
template <class T>
class DesignBrainFutureCallback final : public DesignBrainRetireable {
public:
    using Value = UiValue<T>;
    // Delivery tries callback first, then retiredFutureCallback, then retiredCallback, using only
    // the first one that is set.
    std::function<void(const Value&)> callback;
    std::function<void(const Value&)> retiredCallback;
    std::function<UiFuture<void>(const Value&)> retiredFutureCallback;
    DesignBrainErrorHandler onError;
    DesignBrainErrorHandler retiredOnError;
    // This flag selects which error handler deliverError uses.
    bool retired = false;

    // A live callback runs synchronously and returns a ready future. A retiredFutureCallback's
    // future is returned as it is, so the admission does not settle until that future does. For
    // example, a result that arrives after quiesce skips the dropped callback and goes to
    // retiredFutureCallback if one is set.
    UiFuture<void> deliver(const Value& value) {
        if (callback) {
            callback(value);
            return readyFuture();
        }
        if (retiredFutureCallback) return retiredFutureCallback(value);
        if (retiredCallback) retiredCallback(value);
        return readyFuture();
    }

    // The handler is copied before the call. A throw becomes an errorHandler failure holding the
    // caught exception. Having no handler, or a handler that returns normally, adds nothing.
    std::optional<DesignBrainAsyncFailure> deliverError(std::exception_ptr error, const QString& stackTrace) {
        auto handler = retired ? retiredOnError : onError;
        if (!handler) return std::nullopt;
        try {
            handler(error, stackTrace);
        } catch (...) {
            return DesignBrainAsyncFailure{DesignBrainAsyncFailureKind::errorHandler, std::current_exception(), {}};
        }
        return std::nullopt;
    }

    // Repeated calls leave the same state, so retiring twice is harmless.
    void retire() override {
        retired = true;
        callback = nullptr;
        onError = nullptr;
    }
};

// A delayed or after-frame step of the page; none once dropped.
class DesignBrainOwnerCallback {
public:
    explicit DesignBrainOwnerCallback(std::function<void()> callback) : callback_(std::move(callback)) {}
    // Once retired, or if built from an empty function, run does nothing.
    void run() {
        if (callback_) callback_();
    }
    void retire() { callback_ = nullptr; }
    bool isRetired() const { return !callback_; }

private:
    std::function<void()> callback_;
};

// One admitted job: its label and the future of its failures (empty
// on success).
struct DesignBrainAdmission {
    QString label;
    // This future settles only after the callbacks are retired; an empty list means success.
    UiFuture<DesignBrainAsyncFailureList> future;

    static std::optional<DesignBrainAsyncFailure> failureFor(const DesignBrainAsyncFailureList& failures,
                                                              DesignBrainAsyncFailureKind kind);
};
using DesignBrainAdmissionPtr = std::shared_ptr<DesignBrainAdmission>;

// What the guard's quiesce hands to the teardown: the tracked work and the
// admissions that failed or are still pending, in registration order (failed first).
struct DesignBrainAsyncDrain {
    std::vector<UiFuture<void>> futures;
    // Shared with the guard, so an admission still pending at quiesce can settle later through the
    // same object.
    std::vector<DesignBrainAdmissionPtr> admissions;

    // Completes once every tracked future and admission has settled.
    UiFuture<void> barrier() const;
    // Three operations per admission re-raise its failures under
    // label, label + "_future" and label + "_error_handler".
    void captureFailures(CapturedShutdownDrainBuilder& builder) const;
};

// Everything here is optional; an empty function simply skips its step.
template <class T>
struct DesignBrainAdmitOptions {
    // Returning true settles the admission with no failures. A throw from this function counts as
    // false.
    std::function<bool(std::exception_ptr)> ignoreError;
    DesignBrainErrorHandler onError;
    std::function<void(const UiValue<T>&)> retiredCallback;
    std::function<UiFuture<void>(const UiValue<T>&)> retiredFutureCallback;
    DesignBrainErrorHandler retiredOnError;
};

// The page's guard for asynchronous work. After quiesce() no admitted callback,
// delayed step or after-frame step reaches the page; everything still in flight
// is handed to the teardown as a drain.
class DesignBrainAsyncLifecycle : public std::enable_shared_from_this<DesignBrainAsyncLifecycle> {
public:
    // The timer factory and frame scheduler are held by reference, so both must outlive the guard.
    DesignBrainAsyncLifecycle(TimerFactory& timers, FrameScheduler& frames) : timers_(timers), frames_(frames) {}

    bool isActive() const { return isActive_; }

    template <class T>
    UiFuture<void> admit(UiFuture<T> future, std::function<void(const UiValue<T>&)> callback, const QString& label,
                         DesignBrainAdmitOptions<T> options = {});

    void track(const UiFuture<void>& future, const QString& label, DesignBrainErrorHandler onError,
               DesignBrainErrorHandler retiredOnError);
    void scheduleDelayed(int delayMs, std::function<void()> callback);
    void schedulePostFrame(std::function<void()> callback);
    std::shared_ptr<DesignBrainAsyncDrain> quiesce();

    // These counts are read-only views of the bookkeeping sizes; they change nothing.
    int pendingAdmissionCount() const { return static_cast<int>(pendingAdmissions_.size()); }
    int failedAdmissionCount() const { return static_cast<int>(failedAdmissions_.size()); }
    int trackedFutureCount() const { return static_cast<int>(trackedFutures_.size()); }
    int ownedTimerCount() const { return static_cast<int>(ownedTimers_.size()); }
    int ownerCallbackCount() const { return static_cast<int>(ownerCallbacks_.size()); }
    int retireableCount() const { return static_cast<int>(retireables_.size()); }

private:
    void _track(const UiFuture<void>& future);
    void settleAdmission(const DesignBrainAdmissionPtr& admission, const DesignBrainAsyncFailureList& failures);

    TimerFactory& timers_;
    FrameScheduler& frames_;
    // Only quiesce changes this flag, and only from true to false.
    bool isActive_ = true;
    OrderedSet<std::shared_ptr<DesignBrainOwnerCallback>> ownerCallbacks_;
    OrderedSet<std::shared_ptr<DesignBrainRetireable>> retireables_;
    std::uint64_t nextTrackedId_ = 0;
    OrderedMap<std::uint64_t, UiFuture<void>> trackedFutures_;
    OrderedSet<DesignBrainAdmissionPtr> pendingAdmissions_;
    // Admissions that settled with failures while active, in the order they settled; quiesce moves
    // them into the drain.
    std::vector<DesignBrainAdmissionPtr> failedAdmissions_;
    std::uint64_t nextTimerId_ = 0;
    OrderedMap<std::uint64_t, std::unique_ptr<TimerHandle>> ownedTimers_;
    // Null until the first quiesce, then returned by every later call.
    std::shared_ptr<DesignBrainAsyncDrain> drain_;
};

// A late admission is still built and registered, but it is retired at once, so only its retired
// variants ever run.
template <class T>
UiFuture<void> DesignBrainAsyncLifecycle::admit(UiFuture<T> future, std::function<void(const UiValue<T>&)> callback,
                                                const QString& label, DesignBrainAdmitOptions<T> options) {
    auto callbacks = std::make_shared<DesignBrainFutureCallback<T>>();
    callbacks->callback = std::move(callback);
    callbacks->retiredCallback = std::move(options.retiredCallback);
    callbacks->retiredFutureCallback = std::move(options.retiredFutureCallback);
    callbacks->onError = std::move(options.onError);
    callbacks->retiredOnError = std::move(options.retiredOnError);
    if (!isActive_) callbacks->retire();
    retireables_.insert(callbacks);

    // Each path below sets this promise exactly once and always with a value, which keeps the
    // admission future free of errors.
    UiPromise<DesignBrainAsyncFailureList> outcome;
    future.onComplete([callbacks, outcome, ignoreError = std::move(options.ignoreError)](const UiFuture<T>& done) mutable {
        // An error settling the delivery becomes a single delivery failure; otherwise the list
        // stays empty.
        if (done.hasValue()) {
            runAsFuture([&] { return callbacks->deliver(done.value()); })
                .onSettledWith([outcome](std::exception_ptr error) mutable {
                    DesignBrainAsyncFailureList failures;
                    if (error) failures.push_back({DesignBrainAsyncFailureKind::delivery, error, {}});
                    outcome.setValue(failures);
                });
            return;
        }
        // The ignore check runs before any handler, so an ignored error reaches neither onError
        // nor retiredOnError.
        const auto error = done.error();
        bool ignored = false;
        if (ignoreError) try {
                ignored = ignoreError(error);
            } catch (...) {
            }
        if (ignored) {
            outcome.setValue({});
            return;
        }
        // For example, if the future fails with E and onError throws H, the list is
        // [originalFuture E, errorHandler H].
        DesignBrainAsyncFailureList failures{{DesignBrainAsyncFailureKind::originalFuture, error, {}}};
        if (auto handlerFailure = callbacks->deliverError(error, {})) failures.push_back(*handlerFailure);
        outcome.setValue(failures);
    });

    // Settling retires the callbacks; the bookkeeping below is attached before
    // the caller's continuation, so it always runs first.
    std::weak_ptr<DesignBrainAsyncLifecycle> weak = weak_from_this();
    // The failure list passes through unchanged. Retiring here means no callback survives the
    // admission it belongs to.
    auto settled = outcome.future().then([weak, callbacks](const DesignBrainAsyncFailureList& failures) {
        if (auto guard = weak.lock()) guard->retireables_.erase(callbacks);
        callbacks->retire();
        return failures;
    });
    // The admission holds settled, not outcome, so the drain waits until after the retirement
    // step.
    auto admission = std::make_shared<DesignBrainAdmission>(DesignBrainAdmission{label, settled});
    pendingAdmissions_.insert(admission);
    // settled always completes with a value, so done.value() is the failure list. settleAdmission
    // then moves the admission from pending to failed, or drops it.
    settled.onComplete([weak, admission](const UiFuture<DesignBrainAsyncFailureList>& done) {
        if (auto guard = weak.lock()) guard->settleAdmission(admission, done.value());
    });
    // The caller gets a void future; failures are reachable only through the admission.
    return settled.asVoid();
}

}  // namespace lv
