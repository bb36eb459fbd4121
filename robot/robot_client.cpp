/*
 * Turns RobotTransport messages into a connection state machine that moves through idle,
 * connecting, ready, reconnecting and disconnected. onTransport handles each message: connected
 * sends the single firmware probe, frames mark the link ready and reach listeners, restart
 * schedules a reopening with waits from kReconnectWaitsMs, and disconnected ends reopening.
 * Callbacks from earlier timers are ignored through checks on disposed_, reconnectPending_,
 * probeAwaitingReply_ and the probe sequence number.
 */
#include "robot/robot_client.h"

#include <algorithm>

#include "core/foundation/app_log.h"
#include "robot/protocol_codec.h"

namespace lv {
namespace {

Logger& robotLog() { return Logger::named(QStringLiteral("lumenvole.robot")); }

}  // namespace

RobotClient::RobotClient(const QUrl& url, Options options, QObject* parent)
    : QObject(parent),
      transport_(options.transport ? std::move(options.transport) : createRobotTransport(url)),
      shouldReconnect_(std::move(options.shouldReconnect)),
      timers_(options.timers ? *options.timers : TimerFactory::system()) {
    // Registering the metatypes lets these types travel through queued signal connections.
    qRegisterMetaType<RobotConnectionState>();
    qRegisterMetaType<RobotFirmwareProbeResult>();
    QObject::connect(transport_.get(), &RobotTransport::inbound, this, &RobotClient::onTransport);
}

RobotClient::~RobotClient() { dispose(); }

void RobotClient::connect() {
    if (disposed_) return;
    // Resetting the attempt count makes the next reopening wait start again at 1000 ms, and
    // clearing probeSent_ lets the next connected message send a probe.
    reconnectAttempt_ = 0;
    resetNegotiatedVersion();
    cancelProbe();
    probeSent_ = false;
    setState(RobotConnectionState::connecting);
    transport_->init();
}

void RobotClient::send(const QString& text) {
    if (disposed_) return;
    if (text == QStringLiteral("DISCONNECT"))
        disconnect();
    else if (text == QStringLiteral("INIT_WEBSOCKET"))
        transport_->init();
    else
        transport_->send(text);
}

void RobotClient::sendHeld(const QString& frame, const QString& fallback, std::int64_t fallbacksSeen,
                           QDeadlineTimer drivesUntil) {
    if (disposed_) return;
    transport_->sendHeld(frame, fallback, fallbacksSeen, drivesUntil);
}

void RobotClient::disconnect() {
    if (disposed_) return;
    // The state is left alone here; it changes only when the transport reports the close.
    reconnectPending_ = false;
    reopenTimer_.reset();
    cancelProbe();
    transport_->disconnect();
}

void RobotClient::dispose() {
    if (disposed_) return;
    disposed_ = true;
    reconnectPending_ = false;
    reopenTimer_.reset();
    cancelProbe();
    // Signals are cut before the transport is disposed, so nothing it reports during disposal
    // reaches this object. The state then goes to idle without emitting stateChanged.
    QObject::disconnect(transport_.get(), nullptr, this, nullptr);
    transport_->dispose();
    state_ = RobotConnectionState::idle;
}

void RobotClient::onTransport(const RobotTransportMessage& message) {
    if (disposed_) return;
    switch (message.kind) {
    // Connecting does not change the state; ready comes only with the first frame.
    case RobotTransportMessage::Kind::connected: sendFirmwareProbe(); return;
    case RobotTransportMessage::Kind::restart:
        cancelProbe();
        resetNegotiatedVersion();
        setState(RobotConnectionState::reconnecting);
        scheduleReopen();
        return;
    case RobotTransportMessage::Kind::disconnected:
        // A pending reopening is dropped, so an explicit close is never followed by an automatic
        // reconnect.
        reconnectPending_ = false;
        reopenTimer_.reset();
        cancelProbe();
        resetNegotiatedVersion();
        setState(RobotConnectionState::disconnected);
        return;
    case RobotTransportMessage::Kind::frame: onFrame(message.text); return;
    }
}

void RobotClient::onFrame(const QString& frame) {
    if (const auto announced = RobotProtocolCodec::protocolHelloReplyVersion(frame)) {
        // Announced versions below 2 become 1 and the rest become 2, so "P:3;" negotiates 2. Hello
        // replies are not passed on as messages.
        const int version = *announced < 2 ? 1 : 2;
        if (version != negotiatedVersion_) {
            negotiatedVersion_ = version;
            emit protocolVersionChanged(version);
        }
        markReady();
        return;
    }
    // The firmware check and markReady run first; messageReceived is skipped if a listener of
    // their signals disposed the client.
    checkFirmwareReply(frame);
    markReady();
    if (!disposed_) emit messageReceived(frame);
}

void RobotClient::setState(RobotConnectionState state) {
    if (state == state_) return;
    state_ = state;
    emit stateChanged(state);
}

void RobotClient::resetNegotiatedVersion() {
    if (negotiatedVersion_ == 1) return;
    negotiatedVersion_ = 1;
    emit protocolVersionChanged(1);
}

void RobotClient::cancelProbe() {
    probeTimer_.reset();
    probeAwaitingReply_ = false;
}

void RobotClient::sendFirmwareProbe() {
    if (disposed_ || probeSent_) return;
    // Each probe gets a new sequence number, so a timeout from an earlier probe is ignored.
    const auto sequence = ++probeSequence_;
    probeTimer_.reset();
    probeAwaitingReply_ = true;
    probeSent_ = true;
    transport_->send(RobotProtocolCodec::kFirmwareVersionRequest);
    probeTimer_ = timers_.singleShot(kFirmwareProbeTimeoutMs, [this, sequence] { onProbeTimeout(sequence); });
}

void RobotClient::onProbeTimeout(std::uint64_t sequence) {
    if (disposed_ || !probeAwaitingReply_ || sequence != probeSequence_) return;
    probeAwaitingReply_ = false;
    robotLog().warning(QStringLiteral("Firmware version probe timed out after %1 ms.").arg(kFirmwareProbeTimeoutMs));
    emit firmwareProbeFinished(RobotFirmwareProbeResult{RobotFirmwareProbeStatus::timedOut,
                                                        RobotProtocolCodec::kKnownGoodFirmwareText, std::nullopt});
}

void RobotClient::checkFirmwareReply(const QString& frame) {
    if (!probeAwaitingReply_) return;
    const TelemetryEvent event = RobotProtocolCodec::decode(frame);
    // Frames without a version leave the probe waiting; the first frame containing "V" settles it.
    if (!event.version) return;
    const QString version = *event.version;
    probeTimer_.reset();
    probeAwaitingReply_ = false;
    const QString& expected = RobotProtocolCodec::kKnownGoodFirmwareText;
    if (RobotProtocolCodec::isKnownGoodFirmwareVersion(version)) {
        robotLog().info(QStringLiteral("Firmware version %1 matched a known-good version.").arg(version));
        emit firmwareProbeFinished({RobotFirmwareProbeStatus::matched, expected, version});
        return;
    }
    // Crash reporting is compiled out of this build, so the mismatch goes to the log only.
    robotLog().warning(QStringLiteral("Firmware version mismatch: expected %1, got %2.").arg(expected, version));
    emit firmwareProbeFinished({RobotFirmwareProbeStatus::mismatched, expected, version});
}

void RobotClient::markReady() {
    // Frames received in idle, ready or disconnected leave the state as it is.
    if (state_ != RobotConnectionState::connecting && state_ != RobotConnectionState::reconnecting) return;
    reconnectAttempt_ = 0;
    setState(RobotConnectionState::ready);
}

void RobotClient::scheduleReopen() {
    // While a reopening is pending, another restart adds no timer and does not advance the wait.
    if (disposed_ || reconnectPending_) return;
    reconnectPending_ = true;
    // Attempts 0 to 3 wait 1000, 2000, 4000 and 8000 ms; attempt 4 and later wait 15000 ms.
    const int wait = kReconnectWaitsMs[std::min<std::size_t>(reconnectAttempt_, kReconnectWaitsMs.size() - 1)];
    ++reconnectAttempt_;
    reopenTimer_ = timers_.singleShot(wait, [this] { reopenAfterWait(); });
}

void RobotClient::reopenAfterWait() {
    if (disposed_ || !reconnectPending_) return;
    reconnectPending_ = false;
    // If the state moved on in the meantime (for example a frame made it ready), nothing reopens.
    // If the owner refuses, the state stays reconnecting and no new timer is set.
    if (state_ != RobotConnectionState::reconnecting) return;
    if (shouldReconnect_ && !shouldReconnect_()) return;
    // Clearing the flag gives the reopened link its own firmware probe.
    probeSent_ = false;
    resetNegotiatedVersion();
    setState(RobotConnectionState::connecting);
    transport_->init();
}

}  // namespace lv
