#pragma once

#include <QDeadlineTimer>
#include <QObject>
#include <QUrl>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "core/foundation/clock.h"
#include "robot/connection_state.h"
#include "robot/firmware_probe.h"
#include "robot/transport/robot_transport.h"

namespace lv {

struct RobotClientOptions {
    std::unique_ptr<RobotTransport> transport;  // createRobotTransport(url) when empty
    std::function<bool()> shouldReconnect;      // asked before each automatic reopening
    TimerFactory* timers = nullptr;             // TimerFactory::system() when empty
};

// Turns the transport's traffic into a connection with a state: opens the link,
// marks it ready on the robot's first frame, keeps the negotiated protocol
// version, asks for the firmware version once per opening, and reopens a lost
// link with a growing wait while its owner allows it.
//
// Signals are emitted on the owner's thread once the client's own state has
// settled, so a listener may call back into the client.
class RobotClient final : public QObject {
    Q_OBJECT
public:
    static constexpr std::array<int, 5> kReconnectWaitsMs{1000, 2000, 4000, 8000, 15000};
    static constexpr int kFirmwareProbeTimeoutMs = 2000;

    using Options = RobotClientOptions;

    explicit RobotClient(const QUrl& url, Options options = {}, QObject* parent = nullptr);
    ~RobotClient() override;

    // Opens (or reopens) the link now.
    void connect();
    // "DISCONNECT" closes the link, "INIT_WEBSOCKET" reopens it without a state
    // change; anything else is a frame for the robot.
    void send(const QString& text);
    // A frame for the robot that stands until the next: see RobotTransport::sendHeld.
    void sendHeld(const QString& frame, const QString& fallback, std::int64_t fallbacksSeen = -1,
                  QDeadlineTimer drivesUntil = QDeadlineTimer(QDeadlineTimer::Forever));
    // The stops the link sent on its own for held frames: see RobotTransport::heldFallbacksSent.
    std::int64_t heldFallbacksSent() const { return transport_->heldFallbacksSent(); }
    // Cancels a pending reopening and the firmware probe and asks the link to
    // close; the state follows when the worker reports the close.
    void disconnect();
    void dispose();

    RobotConnectionState state() const { return state_; }
    int negotiatedProtocolVersion() const { return negotiatedVersion_; }
    bool isDisposed() const { return disposed_; }
    bool isReconnectPending() const { return reconnectPending_; }

signals:
    void stateChanged(lv::RobotConnectionState state);
    // Robot frames other than protocol hello replies.
    void messageReceived(const QString& frame);
    void firmwareProbeFinished(const lv::RobotFirmwareProbeResult& result);
    void protocolVersionChanged(int version);

private:
    void onTransport(const RobotTransportMessage& message);
    void onFrame(const QString& frame);
    void setState(RobotConnectionState state);
    void resetNegotiatedVersion();
    void cancelProbe();
    void sendFirmwareProbe();
    void onProbeTimeout(std::uint64_t sequence);
    void checkFirmwareReply(const QString& frame);
    void markReady();
    void scheduleReopen();
    void reopenAfterWait();

    std::unique_ptr<RobotTransport> transport_;
    std::function<bool()> shouldReconnect_;
    TimerFactory& timers_;
    RobotConnectionState state_ = RobotConnectionState::idle;
    int negotiatedVersion_ = 1;
    int reconnectAttempt_ = 0;
    std::uint64_t probeSequence_ = 0;
    bool reconnectPending_ = false;
    bool disposed_ = false;
    bool probeAwaitingReply_ = false;
    bool probeSent_ = false;
    std::unique_ptr<TimerHandle> probeTimer_;
    std::unique_ptr<TimerHandle> reopenTimer_;
};

}  // namespace lv
