#pragma once

#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <QUrl>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "app/services/robot_motion_safety_interlock.h"
#include "app/services/subscription.h"
#include "core/foundation/clock.h"
#include "core/foundation/ui_future.h"
#include "core/sim_frame/engine_payload.h"
#include "robot/connection_state.h"
#include "robot/firmware_probe.h"

namespace lv {

class RobotClient;

enum class RobotStreamHealth { unknown, healthy, degraded };

enum class RobotSendDisposition {
    transmitted,
    interceptedControl,
    unavailable,
    suppressedByDisconnectSafetyLatch,
    malformedMotorFrameRefused,
};

// The capture reason of a disposition; empty for `transmitted`.
QString robotSendDispositionReason(RobotSendDisposition disposition);

// The page's one robot session: the client (made on the first connect and
// kept), the transport state and the state shown to the user, the send gate
// with the motion-safety interlock, and the robot values other parts read.
// Not observable: the page hands in callbacks and is told through them.
class RobotSessionController {
public:
    static constexpr int kDisconnectGraceMs = 3000;
    static inline const QString kLedsOffFrame = QStringLiteral("d:0,0,0,0;d:1,0,0,0;d:2,0,0,0;d:3,0,0,0;");

    using ClientFactory =
        std::function<std::unique_ptr<RobotClient>(const QUrl& url, std::function<bool()> shouldReconnect)>;
    using SendFunction = std::function<void(const QString& text)>;

    struct Options {
        QUrl url;                     // the robot's WebSocket; the configured one when empty
        ClientFactory clientFactory;  // a client over the real transport when empty
        TimerFactory* timers = nullptr;
    };

    RobotSessionController();
    explicit RobotSessionController(Options options);
    ~RobotSessionController();
    RobotSessionController(const RobotSessionController&) = delete;
    RobotSessionController& operator=(const RobotSessionController&) = delete;

    // The first call makes the client and answers true; later calls reopen it
    // and answer false, keeping the first call's callbacks.
    bool connect(std::function<bool()> reconnectPredicate, std::function<void(const QString& frame)> onMessage,
                 std::function<void(RobotConnectionState state)> onState);

    // The page reports every state the client publishes.
    void observeTransportState(RobotConnectionState state, bool isPlaying, const std::function<void()>& safetyStop,
                               std::function<void()> presentationRefresh,
                               const std::function<void()>& motionCacheReset, const SendFunction& send);

    // The send gate every outbound frame passes.
    RobotSendDisposition send(const QString& text);
    // A drive frame through the same gate, held by the link until the next
    // one: a late tick does not leave the robot without its command, and
    // `fallback` stops it should the ticks not come back. `fallbacksSeen`:
    // see RobotTransport::sendHeld, as `drivesUntil`.
    RobotSendDisposition sendHeld(const QString& text, const QString& fallback, std::int64_t fallbacksSeen = -1,
                                  QDeadlineTimer drivesUntil = QDeadlineTimer(QDeadlineTimer::Forever));
    // How many times the link sent that fallback on its own, for this client;
    // a new client starts again from 0.
    std::int64_t heldFallbacksSent() const;

    QString connectionLabel(const QString& wifiName) const;

    void markStreamDegraded() { streamHealth_ = RobotStreamHealth::degraded; }
    void markStreamFresh() { streamHealth_ = RobotStreamHealth::healthy; }
    void resetStreamHealth() { streamHealth_ = RobotStreamHealth::unknown; }
    RobotStreamHealth streamHealth() const { return streamHealth_; }

    void noteExplicitMotionSafetyPause();
    bool rearmMotionSafetyForExplicitPlay();

    int negotiatedProtocolVersion() const;
    bool hasClient() const { return client_ != nullptr; }
    bool isConnected() const { return presentedState_ == RobotConnectionState::ready; }
    QString presentedFirmwareVersion() const { return isConnected() ? strFirmwareVersion : QString(); }
    bool isMotionSafetyLatched() const { return !interlock_.isArmed(); }
    RobotConnectionState transportState() const { return transportState_; }
    RobotConnectionState presentedState() const { return presentedState_; }
    const RobotMotionSafetyInterlock& interlock() const { return interlock_; }
    bool isDisposing() const { return disposing_; }

    // The client's streams; null while there is no client.
    std::unique_ptr<Subscription> subscribeProtocolVersions(std::function<void(int version)> listener);
    std::unique_ptr<Subscription> subscribeFirmwareProbeResults(
        std::function<void(const RobotFirmwareProbeResult& result)> listener);

    UiFuture<void> dispose();

    // Robot values the page writes and the composer reads.
    int batteryPercent = 80;
    QString strFirmwareVersion;
    bool imuTapActive = false;
    bool imuMotionActive = false;
    bool imuTiltActive = false;
    // Engine output payloads since the last tick, oldest first, and the texts joined.
    std::deque<QueuedEnginePayload> commandList;
    QString strCommandList;

private:
    void setPresentedState(RobotConnectionState state);
    void startGraceTimer();
    void stopGraceTimer();
    void runLossCheck(bool changed, bool wasReady, bool isPlaying, const std::function<void()>& safetyStop,
                      const std::function<void()>& motionCacheReset, const SendFunction& send);
    static void sendBestEffort(const SendFunction& send, const QString& text);
    // Why the gate would not let `text` through; nothing when it would.
    std::optional<RobotSendDisposition> refusal(const QString& text) const;

    QUrl url_;
    ClientFactory clientFactory_;
    TimerFactory& timers_;
    std::unique_ptr<RobotClient> client_;
    bool disposing_ = false;
    RobotConnectionState transportState_ = RobotConnectionState::idle;
    RobotConnectionState presentedState_ = RobotConnectionState::idle;
    RobotStreamHealth streamHealth_ = RobotStreamHealth::unknown;
    std::unique_ptr<TimerHandle> graceTimer_;
    std::function<void()> presentationCallback_;
    RobotMotionSafetyInterlock interlock_;
    int generation_ = 0;
    std::function<bool()> reconnectPredicate_;
    // Listens to the client on the session's behalf; replaced with each client.
    std::unique_ptr<QObject> clientContext_;
};

}  // namespace lv
