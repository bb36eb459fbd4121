// Application lifecycle, the host's quit request and window events.
#include "core/foundation/error_text.h"
#include "app/pages/designbrain_page_state.h"
#include "core/foundation/app_log.h"

namespace lv {
namespace {

constexpr int kQuitDrainBoundMs = 3000;

// True when `work` settles within `ms`, false when the time runs out first; the work goes on either way.
UiFuture<bool> settlesWithin(const UiFuture<void>& work, int ms, TimerFactory& timers) {
    UiPromise<bool> inTime;
    auto timer = std::make_shared<std::unique_ptr<TimerHandle>>();
    *timer = timers.singleShot(ms, [inTime]() mutable { inTime.setValue(false); });
    work.onSettled([inTime, timer]() mutable {
        if (*timer) (*timer)->cancel();
        inTime.setValue(true);
    });
    return inTime.future();
}

}  // namespace

void DesignBrainPageState::didChangeAppLifecycleState(AppLifecycleState state) {
    switch (state) {
        case AppLifecycleState::detached:
            _quiesceAndCapture(false)->drain();
            break;
        case AppLifecycleState::resumed:
            ++play._resumeCount;
            _syncLiveTuneGate();
            if (!lifecycle._isQuiesced && mounted()) setState();
            break;
        case AppLifecycleState::inactive:
            // Another application has the keyboard: no release of a held key
            // will reach us. On a desktop the application also turns inactive
            // whenever another window takes the focus, the file manager that
            // "Show in folder" opens among them: the session records on.
            _releaseHeldRemoteInputs();
            break;
        case AppLifecycleState::paused:
        case AppLifecycleState::hidden:
            _releaseHeldRemoteInputs();
            DesignBrainPageStatics::instance().captureService()->stop(false);
            break;
    }
}

UiFuture<AppExitResponse> DesignBrainPageState::didRequestAppExit() {
    std::shared_ptr<DesignBrainSimulationSeam> seam =
        services._simulationSeam.isSet() ? *services._simulationSeam : nullptr;
    auto quarantined = [seam] { return seam && seam->isRetirementFailed(); };
    UiPromise<AppExitResponse> answer;
    auto fail = [answer, quarantined](std::exception_ptr error) mutable {
        AppLog::w(QStringLiteral("macOS quit cleanup error"), errorText(error));
        answer.setValue(quarantined() ? AppExitResponse::cancel : AppExitResponse::exit);
    };

    UiFuture<void> retried = readyFuture();
    try {
        if (seam && seam->isRetirementFailed()) {
            seam->retryNativeRetirement();
            if (!seam->isRetirementFailed() && lifecycle._retiredSimulationSeam && lifecycle._engineInputRelease) {
                auto nativec = services.nativec.isSet() ? *services.nativec : nullptr;
                retried = seam->releaseEngineInputs(lifecycle._engineInputRelease).then([nativec] {
                    return nativec ? nativec->closeSimulationCallbackWhenDrained() : readyFuture();
                });
            }
        }
    } catch (...) {
        fail(std::current_exception());
        return answer.future();
    }

    QPointer<DesignBrainPageState> self(this);
    TimerFactory& timers = *deps_.timers;
    retried
        .then([self, &timers]() -> UiFuture<bool> {
            if (!self) throw StateError("the page is gone");
            auto drain = self->lifecycle._capturedShutdownDrain ? self->lifecycle._capturedShutdownDrain
                                                                : self->_quiesceAndCapture(false);
            return settlesWithin(drain->drain().asVoid(), kQuitDrainBoundMs, timers);
        })
        .onComplete([answer, quarantined, fail](const UiFuture<bool>& drained) mutable {
            if (drained.hasError()) {
                fail(drained.error());
                return;
            }
            if (!drained.value()) AppLog::w(QStringLiteral("macOS quit cleanup timed out"));
            if (quarantined()) {
                AppLog::w(QStringLiteral("macos_quit_native_retirement_quarantined"));
                answer.setValue(AppExitResponse::cancel);
                return;
            }
            answer.setValue(AppExitResponse::exit);
        });
    return answer.future();
}

UiFuture<bool> DesignBrainPageState::mayCloseWindow() {
    const auto epoch = _captureContinuationEpoch();
    // A page already shut down has nothing it could still save.
    if (!epoch || !DesignBrainPageStatics::instance().brainHasUnsavedChanges.value()) return readyFuture(true);
    UiFuture<bool> mayClose = _settleUnsavedChanges(*epoch);
    _trackResourceFuture(QStringLiteral("close_question"), mayClose.asVoid());
    return mayClose;
}

void DesignBrainPageState::onWindowClose() {
    // The quit request is the path that tears down; closing the window alone changes nothing.
}

void DesignBrainPageState::onWindowMaximize() {
    repositionContactNeurons();
    setState();
}

void DesignBrainPageState::onWindowUnmaximize() {
    geometry.isPortrait = false;
    onWindowMaximize();
}

void DesignBrainPageState::onWindowEnterFullScreen() {
    geometry.isInitialized = false;
    geometry.isResizingFlag = true;
    setState();
}

void DesignBrainPageState::onWindowLeaveFullScreen() {
    geometry.isInitialized = false;
    geometry.isResizingFlag = true;
}

}  // namespace lv
