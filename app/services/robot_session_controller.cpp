/*
 * Owns the session's one robot client and gates everything sent to it. connect builds the client
 * through the factory once and ties its signals to a context object, tagged with a generation
 * number, so callbacks from a replaced or disposed client are dropped. observeTransportState takes
 * each state the page forwards. It drives the interlock through runLossCheck and the ready case,
 * and holds the shown state at reconnecting for a grace period. send and sendHeld run every frame
 * through refusal first. dispose sends a stop frame, tears the client down, and resets the session
 * unless a newer connect began meanwhile.
 */
#include "app/services/robot_session_controller.h"

#include "core/foundation/app_log.h"
#include "core/foundation/error_text.h"
#include "robot/robot_client.h"
#include "robot/robot_configuration.h"

namespace lv {
namespace {

Logger& robotLog() { return Logger::named(QStringLiteral("lumenvole.robot")); }

// One listener on a client stream: paused at once at teardown, cut later.
class SignalSubscription final : public Subscription {
public:
    // paused is shared with the listener lambda, so pause() silences it at once without touching
    // the connection.
    SignalSubscription(QMetaObject::Connection connection, std::shared_ptr<bool> paused)
        : connection_(std::move(connection)), paused_(std::move(paused)) {}
    ~SignalSubscription() override { QObject::disconnect(connection_); }
    void pause() override { *paused_ = true; }
    // Cancelling finishes immediately; the returned future is already complete.
    UiFuture<void> cancel() override {
        *paused_ = true;
        QObject::disconnect(connection_);
        return readyFuture();
    }

private:
    QMetaObject::Connection connection_;
    std::shared_ptr<bool> paused_;
};

}  // namespace

QString robotSendDispositionReason(RobotSendDisposition disposition) {
    switch (disposition) {
    case RobotSendDisposition::transmitted: return {};
    case RobotSendDisposition::interceptedControl: return QStringLiteral("transport_control_word_intercepted");
    case RobotSendDisposition::unavailable: return QStringLiteral("robot_session_unavailable");
    case RobotSendDisposition::suppressedByDisconnectSafetyLatch: return QStringLiteral("disconnect_safety_latch");
    case RobotSendDisposition::malformedMotorFrameRefused: return QStringLiteral("malformed_motor_frame_refused");
    }
    return {};
}

RobotSessionController::RobotSessionController() : RobotSessionController(Options{}) {}

// timers_ is a reference, so a TimerFactory passed in Options must outlive the controller.
RobotSessionController::RobotSessionController(Options options)
    : url_(options.url.isEmpty() ? RobotConfiguration::fromEnvironment().webSocketUrl() : options.url),
      clientFactory_(std::move(options.clientFactory)),
      timers_(options.timers ? *options.timers : TimerFactory::system()) {
    if (!clientFactory_) {
        // Clients from the default factory share the controller's timer factory.
        TimerFactory* timers = &timers_;
        clientFactory_ = [timers](const QUrl& url, std::function<bool()> shouldReconnect) {
            RobotClient::Options clientOptions;
            clientOptions.shouldReconnect = std::move(shouldReconnect);
            clientOptions.timers = timers;
            return std::make_unique<RobotClient>(url, std::move(clientOptions));
        };
    }
}

// The context goes before the client so its connections are cut first. Anything the client emits
// while being destroyed then never reaches lambdas that capture this.
RobotSessionController::~RobotSessionController() {
    graceTimer_.reset();
    clientContext_.reset();
    client_.reset();
}

bool RobotSessionController::connect(std::function<bool()> reconnectPredicate,
                                     std::function<void(const QString&)> onMessage,
                                     std::function<void(RobotConnectionState)> onState) {
    // Replaced even when a client exists: the client's shouldReconnect lambda reads
    // reconnectPredicate_ through this on each call. The onMessage and onState of later calls are
    // ignored.
    reconnectPredicate_ = std::move(reconnectPredicate);
    if (client_) {
        client_->connect();
        return false;
    }
    disposing_ = false;
    client_ = clientFactory_(url_, [this] { return reconnectPredicate_ ? reconnectPredicate_() : false; });
    // Each lambda compares the generation it captured with generation_, so a later dispose
    // silences it even before its connection is cut.
    const int generation = ++generation_;
    // Used as the receiver of every client connection, so destroying it ends all of them.
    clientContext_ = std::make_unique<QObject>();
    QObject::connect(client_.get(), &RobotClient::messageReceived, clientContext_.get(),
                     [this, generation, onMessage = std::move(onMessage)](const QString& frame) {
                         if (generation == generation_ && onMessage) onMessage(frame);
                     });
    QObject::connect(client_.get(), &RobotClient::stateChanged, clientContext_.get(),
                     [this, generation, onState = std::move(onState)](RobotConnectionState state) {
                         if (generation == generation_ && onState) onState(state);
                     });
    client_->connect();
    return true;
}

void RobotSessionController::observeTransportState(RobotConnectionState state, bool isPlaying,
                                                   const std::function<void()>& safetyStop,
                                                   std::function<void()> presentationRefresh,
                                                   const std::function<void()>& motionCacheReset,
                                                   const SendFunction& send) {
    // Stored on every call; the grace timer later uses the latest one.
    presentationCallback_ = std::move(presentationRefresh);
    // changed and wasReady describe the previous state and must be read before transportState_ is
    // overwritten.
    const bool changed = state != transportState_;
    const bool wasReady = transportState_ == RobotConnectionState::ready;
    transportState_ = state;
    switch (state) {
    case RobotConnectionState::idle:
        stopGraceTimer();
        setPresentedState(RobotConnectionState::idle);
        break;
    case RobotConnectionState::connecting:
        stopGraceTimer();
        // A retry during a shown reconnecting keeps showing reconnecting instead of flashing
        // connecting.
        if (presentedState_ != RobotConnectionState::reconnecting) setPresentedState(RobotConnectionState::connecting);
        break;
    case RobotConnectionState::ready:
        stopGraceTimer();
        // Coming back from latched sends the stop frame before the ready state is shown.
        if (interlock_.markReconnectedStopped()) sendBestEffort(send, RobotMotionSafetyInterlock::canonicalStopCommand);
        setPresentedState(RobotConnectionState::ready);
        // A robot back under a playing brain starts from dark LEDs; a lost
        // frame here is harmless, the next LED command replaces it.
        if (changed && isPlaying && interlock_.isArmed()) sendBestEffort(send, kLedsOffFrame);
        break;
    case RobotConnectionState::reconnecting:
        stopGraceTimer();
        runLossCheck(changed, wasReady, isPlaying, safetyStop, motionCacheReset, send);
        setPresentedState(RobotConnectionState::reconnecting);
        break;
    case RobotConnectionState::disconnected:
        runLossCheck(changed, wasReady, isPlaying, safetyStop, motionCacheReset, send);
        // A drop from ready or reconnecting shows reconnecting for 3000 ms. If the transport is
        // still disconnected when the timer fires, disconnected is shown; a connecting or ready
        // state in between stops the timer.
        if (presentedState_ == RobotConnectionState::ready || presentedState_ == RobotConnectionState::reconnecting) {
            setPresentedState(RobotConnectionState::reconnecting);
            startGraceTimer();
        } else {
            stopGraceTimer();
            setPresentedState(RobotConnectionState::disconnected);
        }
        break;
    }
}

void RobotSessionController::runLossCheck(bool changed, bool wasReady, bool isPlaying,
                                          const std::function<void()>& safetyStop,
                                          const std::function<void()>& motionCacheReset, const SendFunction& send) {
    // Only a change away from ready is a loss. In ready → reconnecting → disconnected, only the
    // first step is checked.
    if (!changed || !wasReady) return;
    if (!interlock_.isArmed()) {
        // From reconnectedStopped this re-latches; from latchedAfterDisconnect it does nothing.
        interlock_.markDisconnectedWhileLatched();
        return;
    }
    // Losing the link while not playing leaves the interlock armed.
    if (!isPlaying || !interlock_.latchAfterDisconnect()) return;
    if (safetyStop) safetyStop();
    if (motionCacheReset) motionCacheReset();
    // Goes out behind everything already queued should the link still carry it.
    sendBestEffort(send, RobotMotionSafetyInterlock::canonicalStopCommand);
}

// A throwing send is logged and swallowed, so state handling goes on after it.
void RobotSessionController::sendBestEffort(const SendFunction& send, const QString& text) {
    if (!send) return;
    try {
        send(text);
    } catch (...) {
        robotLog().warning(QStringLiteral("Robot frame \"%1\" could not be sent").arg(text),
                           errorText(std::current_exception()));
    }
}

void RobotSessionController::setPresentedState(RobotConnectionState state) {
    // The presentation callback fires only on a real change.
    if (state == presentedState_) return;
    presentedState_ = state;
    if (presentationCallback_) presentationCallback_();
}

void RobotSessionController::startGraceTimer() {
    stopGraceTimer();
    graceTimer_ = timers_.singleShot(kDisconnectGraceMs, [this] {
        // The handle is released after the callback returns, not from inside it.
        if (transportState_ == RobotConnectionState::disconnected) setPresentedState(RobotConnectionState::disconnected);
    });
}

void RobotSessionController::stopGraceTimer() { graceTimer_.reset(); }

// The latch check comes first, so a latched controller with no client reports the latch, not
// unavailable. While armed, any text passes this check, malformed or not. For example, when
// latched, "l:0;r:0;s:0;" passes, "l:5;r:0;s:0;" is suppressed, and "l:x;" is refused as
// malformed.
std::optional<RobotSendDisposition> RobotSessionController::refusal(const QString& text) const {
    if (!interlock_.isArmed() && !isKnownMotionFreeFrame(text)) {
        return classifyRobotMotorFrame(text).kind == RobotMotorFrameKind::malformedMotor
                   ? RobotSendDisposition::malformedMotorFrameRefused
                   : RobotSendDisposition::suppressedByDisconnectSafetyLatch;
    }
    if (!client_ || disposing_) return RobotSendDisposition::unavailable;
    return std::nullopt;
}

RobotSendDisposition RobotSessionController::sendHeld(const QString& text, const QString& fallback,
                                                      std::int64_t fallbacksSeen, QDeadlineTimer drivesUntil) {
    if (const auto refused = refusal(text)) return *refused;
    // Only reached when refusal found nothing, so client_ is non-null here.
    client_->sendHeld(text, fallback, fallbacksSeen, drivesUntil);
    return RobotSendDisposition::transmitted;
}

std::int64_t RobotSessionController::heldFallbacksSent() const { return client_ ? client_->heldFallbacksSent() : 0; }

RobotSendDisposition RobotSessionController::send(const QString& text) {
    if (const auto refused = refusal(text)) return *refused;
    client_->send(text);
    // Control words do go to the client; the disposition only reports that they were control
    // words.
    if (text == QStringLiteral("DISCONNECT") || text == QStringLiteral("INIT_WEBSOCKET"))
        return RobotSendDisposition::interceptedControl;
    return RobotSendDisposition::transmitted;
}

QString RobotSessionController::connectionLabel(const QString& wifiName) const {
    // While latched, the disconnected, reconnecting and ready labels carry the blocking warning;
    // connecting and idle fall through to the normal labels.
    if (!interlock_.isArmed()) {
        switch (presentedState_) {
        case RobotConnectionState::disconnected:
            return QStringLiteral("Connection lost \u2014 app output blocked. Power off robot if wheels move.");
        case RobotConnectionState::reconnecting:
            return QStringLiteral("Reconnecting \u2014 app output blocked. Power off robot if wheels move.");
        case RobotConnectionState::ready:
            return QStringLiteral("Reconnected \u2014 output blocked. Pause, then Play to re-arm.");
        default: break;
        }
    }
    switch (presentedState_) {
    case RobotConnectionState::connecting: return QStringLiteral("Connecting to LumenVole...");
    case RobotConnectionState::ready:
        // A Wi-Fi name starting with "lumenvole" in any letter case is shown as given.
        return wifiName.toLower().startsWith(QStringLiteral("lumenvole")) ? wifiName
                                                                           : QStringLiteral("LumenVole Connected!");
    case RobotConnectionState::reconnecting: return QStringLiteral("Reconnecting to LumenVole...");
    case RobotConnectionState::idle:
    case RobotConnectionState::disconnected: break;
    }
    return QStringLiteral("No LumenVole Detected.");
}

void RobotSessionController::noteExplicitMotionSafetyPause() {
    // Readiness comes from the transport state, not the presented one, which can lag it during the
    // grace period.
    interlock_.noteExplicitPause(transportState_ == RobotConnectionState::ready);
}

bool RobotSessionController::rearmMotionSafetyForExplicitPlay() {
    return interlock_.rearmForExplicitPlay(transportState_ == RobotConnectionState::ready);
}

int RobotSessionController::negotiatedProtocolVersion() const {
    // Without a client, the version is 1.
    return client_ ? client_->negotiatedProtocolVersion() : 1;
}

std::unique_ptr<Subscription> RobotSessionController::subscribeProtocolVersions(std::function<void(int)> listener) {
    if (!client_) return nullptr;
    auto paused = std::make_shared<bool>(false);
    // The context is the receiver, so the connection also ends when the client is replaced or
    // disposed.
    auto connection = QObject::connect(client_.get(), &RobotClient::protocolVersionChanged, clientContext_.get(),
                                       [paused, listener = std::move(listener)](int version) {
                                           if (!*paused) listener(version);
                                       });
    return std::make_unique<SignalSubscription>(connection, paused);
}

std::unique_ptr<Subscription> RobotSessionController::subscribeFirmwareProbeResults(
    std::function<void(const RobotFirmwareProbeResult&)> listener) {
    if (!client_) return nullptr;
    auto paused = std::make_shared<bool>(false);
    auto connection = QObject::connect(client_.get(), &RobotClient::firmwareProbeFinished, clientContext_.get(),
                                       [paused, listener = std::move(listener)](const RobotFirmwareProbeResult& r) {
                                           if (!*paused) listener(r);
                                       });
    return std::make_unique<SignalSubscription>(connection, paused);
}

UiFuture<void> RobotSessionController::dispose() {
    stopGraceTimer();
    disposing_ = true;
    // Bumping the generation makes the current client's callbacks drop anything it emits during
    // teardown.
    const int generation = ++generation_;
    // Whatever the robot was doing, it stops with the session; the frame goes
    // out before the close (the interlock lets a stop frame through). Motion
    // may already flow before the robot's first answer makes the link ready, so
    // the link is not asked: the worker sends it whenever its socket is open.
    if (client_) client_->send(RobotMotionSafetyInterlock::canonicalStopCommand);
    std::unique_ptr<RobotClient> client = std::move(client_);
    std::unique_ptr<QObject> context = std::move(clientContext_);
    // The client's transport sends what is already queued (a last stop frame
    // among it) before the link closes, within its own bound.
    if (client) client->dispose();
    // The context is released before the client, as in the destructor.
    context.reset();
    client.reset();
    // If a connect ran during client->dispose, generation_ has moved on, and the new session's
    // state is left untouched.
    if (generation == generation_) {
        transportState_ = RobotConnectionState::idle;
        presentedState_ = RobotConnectionState::idle;
        streamHealth_ = RobotStreamHealth::unknown;
        interlock_.resetForNoSession();
        disposing_ = false;
    }
    return readyFuture();
}

}  // namespace lv
