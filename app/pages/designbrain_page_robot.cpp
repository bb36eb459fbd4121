// The page's robot link: opening it, its states and inbound frames, the one
// outbound road, the Wi-Fi name and connection label, and the camera view.
#include <QDateTime>

#include "app/pages/designbrain_page_state.h"
#include "canvas/presentation/state/infinite_canvas_controller.h"
#include "core/foundation/app_log.h"
#include "core/foundation/error_text.h"
#include "robot/protocol_codec.h"

namespace lv {
namespace {

// Delay before the follow-up work after the link reconnects or disconnects.
constexpr int kAfterStateChangeMs = 1000;

// Maps empty text to no value, so an empty reason is recorded as absent.
std::optional<QString> orNone(const QString& text) {
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

}  // namespace

// Opens the robot link and returns a ready empty string on every path. The session must already be
// set, because it is dereferenced without a check. Each callback holds a QPointer and does nothing
// once the page is gone.
UiFuture<QString> DesignBrainPageState::startWebSocket() {
    if (lifecycle._isQuiesced) return readyFuture(QString());
    auto session = *services._robotSession;
    QPointer<DesignBrainPageState> self(this);
    // Reports whether the simulation is playing. It reports false when the page is gone or no
    // simulation controller is set.
    auto playing = [self] {
        return self && self->services._simulationController.isSet() &&
               (*self->services._simulationController)->isPlaying();
    };
    auto onMessage = [self](const QString& frame) {
        if (self) self->_onRobotMessage(frame);
    };
    auto onState = [self](RobotConnectionState state) {
        if (self) self->_onRobotState(state);
    };
    const bool created = session->connect(playing, onMessage, onState);
    // The version subscriptions are made only when connect returns true. They look up the capture
    // service on each call instead of keeping the local one.
    if (created) {
        auto capture = DesignBrainPageStatics::instance().captureService();
        robotLink._firmwareProbeSubscription =
            session->subscribeFirmwareProbeResults([](const RobotFirmwareProbeResult& result) {
                DesignBrainPageStatics::instance().captureService()->updateFirmwareVersion(result.actual);
            });
        robotLink._protocolVersionSubscription = session->subscribeProtocolVersions(
            [](int version) { DesignBrainPageStatics::instance().captureService()->updateProtocolVersion(version); });
    }
    // The link is marked open even when connect returns false.
    robotLink.isRobotLinkOpen = true;
    return readyFuture(QString());
}

// Each state is recorded first. It is then handed to the session along with callbacks for a safety
// stop, a presentation refresh, a motion-output reset and sending text. After that the page reacts
// to the state itself.
void DesignBrainPageState::_onRobotState(RobotConnectionState state) {
    if (lifecycle._isQuiesced) return;
    auto session = *services._robotSession;
    auto capture = DesignBrainPageStatics::instance().captureService();
    capture->recordState(robotConnectionStateName(state));
    QPointer<DesignBrainPageState> self(this);
    session->observeTransportState(
        state, isPlayingMenu(), [capture] { capture->recordSafetyStop(QStringLiteral("robot_disconnect")); },
        [self] {
            if (self) self->_refreshConnectionPresentation();
        },
        [self] {
            if (self) self->_resetCachedMotionOutputsAfterDisconnect();
        },
        [self](const QString& text) {
            if (self) self->sendToRobot(text);
        });

    switch (state) {
    case RobotConnectionState::ready: robotLink.isRobotLinkOpen = true; break;
    case RobotConnectionState::reconnecting: {
        robotLink.isRobotLinkOpen = false;
        // The resume counter is saved now. If it was 3 and a resume raises it to 4 within the
        // delay, the task does nothing.
        const int resumeCount = play._resumeCount;
        _scheduleDelayed(kAfterStateChangeMs, [self, resumeCount] {
            if (!self || self->lifecycle._isQuiesced || !self->mounted()) return;
            if (!self->isPlayingMenu() || self->play._resumeCount != resumeCount) return;
            if (!(*self->services._robotSession)->isConnected()) return;
            // A fresh viewer reconnects the camera stream the robot lost with the link.
            self->services.mjpegComponent = self->_createMjpegComponent();
            self->setState();
        });
        break;
    }
    case RobotConnectionState::disconnected: {
        robotLink.isRobotLinkOpen = false;
        // A failure while resetting is logged rather than thrown, so the delayed refresh, the
        // pause button and setState still run.
        try {
            if (!isPlayingMenu()) {
                _upgradeSuspendedForStructuralEdit();
                play.isPlayingInputActive = false;
            }
            play.livePinNeuronIndex = -1;
            dropZones.brainDrawingAssets[QStringLiteral("activeComponent")] =
                QStringLiteral("assets/bg/BrainDrawings/No_image.svg");
            dropZones.brainDrawingAssets[QStringLiteral("activeBg")] =
                QStringLiteral("assets/bg/BrainDrawings/BrainFullBlack.svg");
            initializeNucleus();
            if (const auto& cc = canvas.canvasController) {
                cc->deselectAll();
                cc->selectionEnabled = true;
            }
        } catch (...) {
            AppLog::w(QStringLiteral("Resetting the page after the robot disconnected failed"),
                      errorText(std::current_exception()));
        }
        _scheduleDelayed(kAfterStateChangeMs, [self] {
            if (!self || self->lifecycle._isQuiesced || !self->mounted()) return;
            // A new key makes the live toolbar rebuild a second after the disconnect.
            self->play.liveToolbarRefreshKey = UniqueKey();
            self->setState();
        });
        // A brain left playing plays on without the robot: the button goes on showing Pause for it.
        play.pauseButtonShown = isPlayingMenu();
        setState();
        break;
    }
    case RobotConnectionState::idle:
    case RobotConnectionState::connecting: break;
    }
    // The live-tune gate is re-synced after every state, including idle and connecting.
    _syncLiveTuneGate();
}

void DesignBrainPageState::_onRobotMessage(const QString& frame) {
    const auto epoch = _captureContinuationEpoch();
    // Without a current epoch the frame is dropped before anything is recorded.
    if (!epoch) return;
    auto session = *services._robotSession;
    auto capture = DesignBrainPageStatics::instance().captureService();
    capture->recordRx(frame);
    try {
        const TelemetryEvent event = RobotProtocolCodec::decode(frame, session->negotiatedProtocolVersion());
        // A version frame updates the firmware version and the message count, then returns. Any
        // other fields it carries are not applied.
        if (event.version) {
            session->strFirmwareVersion = *event.version;
            ++robotLink.robotMessageCount;
            capture->recordDecodedRobotRx(event);
            if (mounted()) setState();
            return;
        }
        if (event.imu) {
            session->imuTapActive = event.imu->tap;
            session->imuMotionActive = event.imu->motion;
            session->imuTiltActive = event.imu->tilt;
        }
        auto inputs = DesignBrainPageStatics::instance().engineInputs();
        // Before the engine has buffers the readings have nowhere to go.
        const auto viewLength = [](const BufView<double>& view) { return view.isNull() ? 0 : view.length(); };
        // The microphone needs two buffer slots, for frequency and volume. Distance needs one.
        if (event.mic && viewLength(inputs->microphoneBufView()) >= 2)
            inputs->setMicrophone(event.mic->freq, event.mic->vol);
        if (event.dist && viewLength(inputs->distanceBufView()) >= 1) inputs->setDistance(event.dist->distance);
        if (event.battery) {
            // The robot repeats its reading many times a second; the page shows only the percentage.
            const bool shownChanged = session->batteryPercent != event.battery->percent;
            session->batteryPercent = event.battery->percent;
            // While the session is not ready, each battery frame also re-queries the Wi-Fi name.
            if (mounted() && session->presentedState() != RobotConnectionState::ready)
                _trackResourceFuture(QStringLiteral("wifi_name_battery"), _getWifiName());
            if (shownChanged) setState();
        }
        capture->recordDecodedRobotRx(event);
    } catch (...) {
        const auto error = std::current_exception();
        capture->recordCaughtException(errorText(error), QStringLiteral("DesignBrainPageState._onRobotMessage (") +
                                                             errorTypeName(error) + QLatin1Char(')'));
    }
}

// Every outbound text passes here. It is recorded as sent, handed to the session, and the outcome
// is recorded with its reason if there is one, and with the text only when it was transmitted.
RobotSendDisposition DesignBrainPageState::sendToRobot(const QString& text) {
    if (lifecycle._isQuiesced && !services._robotSession.isSet()) return RobotSendDisposition::unavailable;
    auto capture = DesignBrainPageStatics::instance().captureService();
    capture->recordTx(text);
    const RobotSendDisposition disposition = (*services._robotSession)->send(text);
    const bool sent = disposition == RobotSendDisposition::transmitted;
    capture->recordRobotOutput(text, orNone(robotSendDispositionReason(disposition)),
                               sent ? std::optional<QString>(text) : std::nullopt);
    return disposition;
}

UiFuture<void> DesignBrainPageState::_getWifiName() {
    const auto epoch = _captureContinuationEpoch();
    if (!epoch) return readyFuture();
    QPointer<DesignBrainPageState> self(this);
    UiPromise<void> done;
    deps_.wifi->wifiName().onComplete([self, epoch, done](const UiFuture<std::optional<QString>>& answer) mutable {
        // done completes before the epoch check, so the tracked future always finishes.
        done.setValue();
        if (!self || !self->_isContinuationCurrent(epoch)) return;
        // A failed query counts as no network.
        const std::optional<QString> name = answer.hasValue() ? answer.value() : std::nullopt;
        // Quotes are stripped, so a name reported as "Lab" with quotes becomes Lab. No name gives
        // an empty string.
        self->robotLink.wifiName = name ? QString(*name).remove(QLatin1Char('"')) : QString();
        self->_refreshConnectionPresentation();
    });
    return done.future();
}

void DesignBrainPageState::_refreshConnectionPresentation() {
    if (!mounted() || lifecycle._isQuiesced) return;
    _syncLiveTuneGate();
    const QString label = (*services._robotSession)->connectionLabel(robotLink.wifiName);
    // The label is stored and redrawn only when it changed.
    if (label == robotLink.wifiStatusText) return;
    robotLink.wifiStatusText = label;
    setState();
}

std::shared_ptr<CameraStreamView> DesignBrainPageState::_createMjpegComponent() {
    // While quiesced, an existing viewer is returned instead of a new one being built.
    if (lifecycle._isQuiesced && services.mjpegComponent.isSet()) return *services.mjpegComponent;
    (*services._robotSession)->resetStreamHealth();
    // The new viewer's silence is counted from its own first frame.
    robotLink._cameraSilenceTimer.reset();
    auto view = std::make_shared<CameraStreamView>();
    view->url = robotLink.cameraStreamUrl;
    view->size = QSizeF(320, 240);
    view->timeoutMs = 60000;
    if (services.processor.isSet()) {
        // A weak pointer keeps the viewer from holding the processor alive. Once the processor is
        // gone, frames pass through unchanged.
        std::weak_ptr<FramePreprocessor> processor = *services.processor;
        view->frameHook = [processor](const QByteArray& jpeg) {
            const auto hook = processor.lock();
            return hook ? hook->processFrame(jpeg) : jpeg;
        };
    }
    QPointer<DesignBrainPageState> self(this);
    view->onStreamError = [self] {
        if (self) self->_markLiveMjpegStreamUnhealthy();
    };
    return view;
}

void DesignBrainPageState::_markLiveMjpegStreamUnhealthy() {
    if (lifecycle._isQuiesced) return;
    auto session = *services._robotSession;
    // An already degraded stream returns here, so sight is forgotten and degradation recorded once
    // each time the stream degrades.
    if (session->streamHealth() == RobotStreamHealth::degraded) return;
    session->markStreamDegraded();
    // The last picture stays on the eyes' inputs until something clears
    // them: a brain would go on chasing a card the camera no longer sees.
    _forgetCameraSight();
    DesignBrainPageStatics::instance().captureService()->recordStreamHealth(QStringLiteral("degraded"));
    // At most one post-frame rebuild is pending at a time. Its flag is cleared inside that
    // rebuild.
    if (robotLink._mjpegUnhealthyPending || !mounted()) return;
    robotLink._mjpegUnhealthyPending = true;
    QPointer<DesignBrainPageState> self(this);
    _schedulePostFrame([self] {
        if (!self) return;
        self->setState([self] { self->robotLink._mjpegUnhealthyPending = false; });
    });
}

void DesignBrainPageState::_markLiveMjpegStreamFresh() {
    if (lifecycle._isQuiesced || !mounted()) return;
    // A stream that stays open but sends nothing (the robot froze, the
    // network stalls) reports no error: only its silence tells.
    QPointer<DesignBrainPageState> self(this);
    // Each call arms a new single-shot timer in place of the last. If kCameraSilenceMs pass before
    // the next call, the stream is marked unhealthy.
    robotLink._cameraSilenceTimer = deps_.timers->singleShot(kCameraSilenceMs, [self] {
        if (self) self->_markLiveMjpegStreamUnhealthy();
    });
    auto session = *services._robotSession;
    // Recovery is recorded only when the stream was degraded.
    if (session->streamHealth() == RobotStreamHealth::healthy) return;
    setState([session] { session->markStreamFresh(); });
    DesignBrainPageStatics::instance().captureService()->recordStreamHealth(QStringLiteral("healthy"));
}

// Returns false when no session is set.
bool DesignBrainPageState::_isCameraStreamDegraded() const {
    return services._robotSession.isSet() &&
           (*services._robotSession)->streamHealth() == RobotStreamHealth::degraded;
}

bool DesignBrainPageState::isRobotConnected() const {
    return services._robotSession.isSet() && (*services._robotSession)->isConnected();
}

// These setters dereference the session without a check, so it must be set.
void DesignBrainPageState::setBatteryPercent(int percent) { (*services._robotSession)->batteryPercent = percent; }
void DesignBrainPageState::setImuTiltActive(bool active) { (*services._robotSession)->imuTiltActive = active; }
void DesignBrainPageState::setImuMotionActive(bool active) { (*services._robotSession)->imuMotionActive = active; }
void DesignBrainPageState::setImuTapActive(bool active) { (*services._robotSession)->imuTapActive = active; }

}  // namespace lv
