// The page's operations over its guard for asynchronous work.
#include "core/foundation/error_text.h"
#include "app/pages/designbrain_page_state.h"
#include "core/foundation/app_log.h"

namespace lv {

// Every tracked future is watched by the async guard. A failure is logged with its label, with
// whether it came before or after teardown, and with the error's type name and text.
void DesignBrainPageState::_trackResourceFuture(const QString& label, const UiFuture<void>& future) {
    auto logger = [label](const char* when) {
        return [label, when](std::exception_ptr error, const QString&) {
            // The type says which kind of failure it was; the text says what happened.
            AppLog::e(QStringLiteral("DesignBrain tracked future failed %1: %2 %3")
                          .arg(QLatin1String(when), label, errorTypeName(error)),
                      errorText(error));
        };
    };
    _asyncLifecycle->track(future, label, logger("before teardown"), logger("after teardown"));
}

void DesignBrainPageState::_scheduleDelayed(int delayMs, std::function<void()> callback) {
    _asyncLifecycle->scheduleDelayed(delayMs, std::move(callback));
}

void DesignBrainPageState::_schedulePostFrame(std::function<void()> callback) {
    _asyncLifecycle->schedulePostFrame(std::move(callback));
}

// An epoch is handed out only while the page is mounted and not quiesced. Callers given none stop
// at once, and any check made with an empty epoch fails.
std::optional<std::int64_t> DesignBrainPageState::_captureContinuationEpoch() const {
    if (lifecycle._isQuiesced || !mounted()) return std::nullopt;
    return lifecycle._continuationEpoch;
}

// A continuation may go on only if the page is still mounted, not quiesced, and the epoch has not
// changed since it was captured.
bool DesignBrainPageState::_isContinuationCurrent(std::optional<std::int64_t> epoch) const {
    return !lifecycle._isQuiesced && mounted() && epoch && *epoch == lifecycle._continuationEpoch;
}

// Once the page is quiesced, neither the mutation nor the change signal happens, so state edits
// wrapped here are dropped. With an empty function, changed is still emitted.
void DesignBrainPageState::setState(const std::function<void()>& fn) {
    if (lifecycle._isQuiesced) return;
    if (fn) fn();
    emit changed();
}

}  // namespace lv
