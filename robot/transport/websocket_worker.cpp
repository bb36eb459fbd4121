#include "robot/transport/websocket_worker.h"

#include <QLoggingCategory>
#include <QNetworkProxy>
#include <QNetworkRequest>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QWebSocket>
#include <algorithm>

#include "robot/protocol_codec.h"

// The worker talks to the console only; the robot client owns the developer log.
Q_LOGGING_CATEGORY(lcRobotWorker, "lumenvole.robot.worker")

namespace lv {
namespace {

constexpr auto kStopReason = "Stop Button";
constexpr auto kFinishReason = "Application closing";
// What a socket that dropped without the robot's close frame counts as: no code at all.
constexpr int kNoCloseCode = -1;

}  // namespace

WebSocketWorker::WebSocketWorker(const QUrl& url, const RobotTransportSettings& settings,
                                 std::shared_ptr<HeldFrameCounts> heldCounts)
    : url_(url), settings_(settings), heldCounts_(std::move(heldCounts)) {}

WebSocketWorker::~WebSocketWorker() {
    // Nothing is reported from here on: the transport has already let go.
    if (auto* channel = takeChannel()) channel->abort();
    dropProbe();
}

void WebSocketWorker::openLink() {
    qCInfo(lcRobotWorker) << "init Websocket";
    const auto command = ++command_;
    closeRequested_ = false;
    dropProbe();
    if (auto* previous = takeChannel()) retire(previous);
    qCInfo(lcRobotWorker) << "TRY WEBSOCKET CONNECT" << url_.toString();
    QTimer::singleShot(settings_.openDelayMs, this, [this, command] {
        if (command == command_) startProbe(command);
    });
}

// An HTTP request on the WebSocket path wakes the robot's web server before the
// real opening. Its answer does not matter and none of its failures stop the opening.
void WebSocketWorker::startProbe(std::uint64_t command) {
    auto* probe = new QTcpSocket(this);
    // The robot is its own access point: a proxy of the system or the
    // application cannot reach it, so its sockets always go direct.
    probe->setProxy(QNetworkProxy::NoProxy);
    probe_ = probe;
    connect(probe, &QTcpSocket::connected, this, [this, probe, command] {
        if (probe != probe_) return;
        const QByteArray host = url_.host(QUrl::FullyEncoded).toLatin1() + ':' + QByteArray::number(url_.port(80));
        const QByteArray path =
            url_.path(QUrl::FullyEncoded).isEmpty() ? "/" : url_.path(QUrl::FullyEncoded).toLatin1();
        probe->write("GET " + path + " HTTP/1.1\r\nHost: " + host +
                     "\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Key: " + settings_.probeKey +
                     "\r\nSec-WebSocket-Version: 13\r\n\r\n");
        QTimer::singleShot(settings_.probeResponseTimeoutMs, probe, [this, probe, command] {
            if (probe != probe_) return;
            qCInfo(lcRobotWorker) << "HTTP Probe: no answer (ignored)";
            finishProbe(command);
        });
    });
    connect(probe, &QTcpSocket::readyRead, this, [this, probe, command] {
        if (probe == probe_) finishProbe(command);
    });
    connect(probe, &QTcpSocket::errorOccurred, this, [this, probe, command] {
        if (probe != probe_) return;
        qCInfo(lcRobotWorker) << "HTTP Probe error (ignored): " << probe->errorString();
        finishProbe(command);
    });
    QTimer::singleShot(settings_.probeConnectTimeoutMs, probe, [this, probe, command] {
        if (probe != probe_ || probe->state() == QAbstractSocket::ConnectedState) return;
        qCInfo(lcRobotWorker) << "HTTP Probe timeout (ignored)";
        finishProbe(command);
    });
    probe->connectToHost(url_.host(), static_cast<quint16>(url_.port(80)));
}

void WebSocketWorker::finishProbe(std::uint64_t command) {
    dropProbe();
    qCInfo(lcRobotWorker) << "request close";
    if (command == command_) openChannel(command);
}

void WebSocketWorker::dropProbe() {
    if (!probe_) return;
    auto* probe = probe_;
    probe_ = nullptr;
    probe->disconnect(this);
    probe->abort();
    probe->deleteLater();
}

void WebSocketWorker::openChannel(std::uint64_t command) {
    auto* channel = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    channel->setProxy(QNetworkProxy::NoProxy);
    channel->setMaxAllowedIncomingFrameSize(static_cast<quint64>(settings_.maxIncomingBytes));
    channel->setMaxAllowedIncomingMessageSize(static_cast<quint64>(settings_.maxIncomingBytes));
    channel_ = channel;
    channelOpen_ = false;
    channelWasOpened_ = false;
    peerSentClose_ = false;
    unansweredPings_ = 0;
    connect(channel, &QWebSocket::connected, this, [this, channel] { onChannelOpen(channel); });
    connect(channel, &QWebSocket::disconnected, this, [this, channel] { onChannelEnded(channel); });
    connect(channel, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            [this, channel](QAbstractSocket::SocketError error) { onChannelError(channel, error); });
    // A close the worker did not start: the robot's close frame, or the socket
    // closing itself on a protocol error. The worker detaches a channel before
    // closing it, so its own closes never get here.
    connect(channel, &QWebSocket::aboutToClose, this, [this, channel] {
        if (channel == channel_) peerSentClose_ = true;
    });
    connect(channel, &QWebSocket::textMessageReceived, this, [this, channel](const QString& frame) {
        if (channel == channel_) emit report(RobotTransportMessage::frame(frame));
    });
    connect(channel, &QWebSocket::binaryMessageReceived, this, [](const QByteArray& data) {
        qCInfo(lcRobotWorker) << "binary message dropped," << data.size() << "bytes";
    });
    connect(channel, &QWebSocket::pong, this, [this, channel] {
        if (channel == channel_) unansweredPings_ = 0;
    });
    QTimer::singleShot(settings_.openTimeoutMs, channel, [this, channel, command] {
        if (channel == channel_ && command == command_ && !channelWasOpened_)
            failOpening(channel, QStringLiteral("not open after %1 ms").arg(settings_.openTimeoutMs));
    });
    channel->open(QNetworkRequest(url_));
}

void WebSocketWorker::onChannelOpen(QWebSocket* channel) {
    if (channel != channel_) return;
    qCInfo(lcRobotWorker) << "WEBSOCKET CONNECT READY";
    for (const QString& frame : RobotProtocolCodec::connectHandshakeFrames()) channel->sendTextMessage(frame);
    channelOpen_ = true;
    channelWasOpened_ = true;
    reportControl(RobotTransportMessage::Kind::connected);
    auto* ping = new QTimer(channel);
    connect(ping, &QTimer::timeout, this, [this, channel] { onPingDue(channel); });
    ping->start(settings_.pingIntervalMs);
}

void WebSocketWorker::onPingDue(QWebSocket* channel) {
    if (channel != channel_ || !channelOpen_) return;
    if (unansweredPings_ >= settings_.missedPongLimit) {
        qCWarning(lcRobotWorker) << "no pong after" << unansweredPings_ << "pings: link lost";
        retire(takeChannel());
        reportControl(RobotTransportMessage::Kind::restart);
        return;
    }
    ++unansweredPings_;
    channel->ping();
}

void WebSocketWorker::pingNow() {
    if (channel_) onPingDue(channel_);
}

void WebSocketWorker::onChannelError(QWebSocket* channel, QAbstractSocket::SocketError error) {
    if (channel != channel_) return;
    if (!channelWasOpened_) {
        failOpening(channel, channel->errorString());
        return;
    }
    // The robot hanging up is not an error of the link: the end rule decides.
    if (error == QAbstractSocket::RemoteHostClosedError) return;
    qCWarning(lcRobotWorker) << "error websocket channel" << channel->errorString();
    channelOpen_ = false;
    releaseHeld();
    reportControl(RobotTransportMessage::Kind::disconnected);
}

void WebSocketWorker::onChannelEnded(QWebSocket* channel) {
    if (channel != channel_) return;
    if (!channelWasOpened_) {
        failOpening(channel, QStringLiteral("closed while opening: ") + channel->errorString());
        return;
    }
    // Without the robot's close frame the socket just dropped: no code at all.
    const int code = peerSentClose_ ? static_cast<int>(channel->closeCode()) : kNoCloseCode;
    qCInfo(lcRobotWorker) << "done websocket channel" << channel->closeReason() << code;
    if (code == QWebSocketProtocol::CloseCodeTooMuchData)
        qCWarning(lcRobotWorker) << "robot sent a frame over" << settings_.maxIncomingBytes
                                 << "bytes; dropped it and closed the link";
    channel_ = nullptr;
    channelOpen_ = false;
    releaseHeld();
    channel->disconnect(this);
    channel->deleteLater();
    if (code == QWebSocketProtocol::CloseCodeNormal) return;
    if (code == QWebSocketProtocol::CloseCodeMissingStatusCode && closeRequested_) {
        qCInfo(lcRobotWorker) << "Graceful disconnect";
        closeRequested_ = false;
        return;
    }
    reportControl(RobotTransportMessage::Kind::restart);
}

void WebSocketWorker::failOpening(QWebSocket* channel, const QString& why) {
    if (channel != channel_) return;
    qCInfo(lcRobotWorker) << "WebSocket opening failed:" << why;
    retire(takeChannel());
    reportControl(RobotTransportMessage::Kind::restart);
}

QWebSocket* WebSocketWorker::takeChannel() {
    auto* channel = channel_;
    channel_ = nullptr;
    channelOpen_ = false;
    releaseHeld();
    if (channel) channel->disconnect(this);
    return channel;
}

void WebSocketWorker::retire(QWebSocket* channel) {
    if (!channel) return;
    if (channel->state() != QAbstractSocket::ConnectedState) {
        channel->abort();
        channel->deleteLater();
        return;
    }
    connect(channel, &QWebSocket::disconnected, channel, &QObject::deleteLater);
    QTimer::singleShot(settings_.closeTimeoutMs, channel, [channel] { channel->abort(); });
    channel->close();
}

void WebSocketWorker::closeLink() {
    closeRequested_ = true;
    qCInfo(lcRobotWorker) << "=====================DISCONNECT";
    const auto command = ++command_;
    dropProbe();
    auto reportLater = [this, command] {
        qCInfo(lcRobotWorker) << "DISCONNECT";
        QTimer::singleShot(settings_.disconnectReportDelayMs, this, [this, command] {
            if (command == command_) reportControl(RobotTransportMessage::Kind::disconnected);
        });
    };
    QWebSocket* channel = takeChannel();
    if (!channel) {
        qCInfo(lcRobotWorker) << "err: no channel to close";
        reportLater();
        return;
    }
    if (channel->state() != QAbstractSocket::ConnectedState) {
        channel->abort();
        channel->deleteLater();
        reportLater();
        return;
    }
    connect(
        channel, &QWebSocket::disconnected, this,
        [channel, reportLater] {
            channel->deleteLater();
            reportLater();
        },
        Qt::SingleShotConnection);
    QTimer::singleShot(settings_.closeTimeoutMs, channel, [channel] { channel->abort(); });
    channel->close(QWebSocketProtocol::CloseCodeNormal, QString::fromLatin1(kStopReason));
}

void WebSocketWorker::sendFrame(const QString& frame) {
    // Whatever the application says next replaces what was held: a stop or a
    // pause ramp is never followed by the drive it ended.
    releaseHeld();
    write(frame);
}

void WebSocketWorker::sendHeldFrame(const QString& frame, const QString& fallback, std::int64_t fallbacksSeen,
                                    QDeadlineTimer drivesUntil) {
    releaseHeld();
    if (!channelOpen_ || !channel_) return;
    // Made before the sender knew of a stop sent since for its silence (the
    // whole process stood still, say): it would take that stop back at once.
    // The sender learns of the stop and speaks again.
    if (fallbacksSeen >= 0 && heldCounts_->fallbacks.load() > fallbacksSeen) return;
    // Out of date on arrival (its sender was held up between making and
    // sending it): the robot is stopped instead of driven on what is gone.
    if (drivesUntil.hasExpired()) {
        qCWarning(lcRobotWorker) << "a held frame came after its deadline: the robot is stopped";
        fallBack(fallback);
        return;
    }
    write(frame);
    held_ = frame;
    heldFallback_ = fallback;
    heldSince_.start();
    heldDrivesUntil_ = drivesUntil;
    if (!heldTimer_) {
        heldTimer_ = new QTimer(this);
        heldTimer_->setSingleShot(true);
        heldTimer_->setTimerType(Qt::PreciseTimer);
        connect(heldTimer_, &QTimer::timeout, this, &WebSocketWorker::onHeldFrameDue);
    }
    scheduleHeld(settings_.heldFrameLateMs);
}

void WebSocketWorker::scheduleHeld(int ms) {
    const qint64 left = heldDrivesUntil_.remainingTime();
    heldTimer_->start(left < 0 ? ms : static_cast<int>(std::min<qint64>(ms, left)));
}

void WebSocketWorker::fallBack(const QString& fallback) {
    heldCounts_->fallbacks.fetch_add(1);
    if (!fallback.isEmpty()) write(fallback);
}

// The sender is late with its next frame: the robot hears the last one again
// at the same pace, until the sender has been silent so long that it is taken
// as hung, or what the frame was made from is too old to drive on, and the
// robot is stopped.
void WebSocketWorker::onHeldFrameDue() {
    if (held_.isEmpty() || !channelOpen_ || !channel_) {
        releaseHeld();
        return;
    }
    const bool senderHung = heldSince_.elapsed() >= settings_.heldFrameLimitMs;
    if (senderHung || heldDrivesUntil_.hasExpired()) {
        const QString fallback = heldFallback_;
        releaseHeld();
        if (senderHung)
            qCWarning(lcRobotWorker) << "no new frame for" << settings_.heldFrameLimitMs << "ms: the robot is stopped";
        else
            qCWarning(lcRobotWorker) << "the held frame's deadline passed with no new frame: the robot is stopped";
        fallBack(fallback);
        return;
    }
    heldCounts_->repeated.fetch_add(1);
    write(held_);
    scheduleHeld(settings_.heldFrameRepeatMs);
}

void WebSocketWorker::releaseHeld() {
    held_.clear();
    heldFallback_.clear();
    if (heldTimer_) heldTimer_->stop();
}

void WebSocketWorker::write(const QString& frame) {
    if (!channelOpen_ || !channel_) return;
    if (channel_->sendTextMessage(frame) < 0) qCWarning(lcRobotWorker) << "err" << channel_->errorString();
}

void WebSocketWorker::finish() {
    ++command_;  // no wait, probe or close of an older command goes on
    dropProbe();
    QThread* thread = this->thread();
    QWebSocket* channel = takeChannel();
    if (!channel || channel->state() != QAbstractSocket::ConnectedState) {
        if (channel) channel->abort();
        thread->quit();
        return;
    }
    // The close frame goes out behind every frame already queued, and the
    // connection ends once they have all left; aborting would throw them away.
    // Run here, not on the thread object's own (UI) thread, which is waiting for this one.
    connect(channel, &QWebSocket::disconnected, channel, [thread] { thread->quit(); });
    QTimer::singleShot(settings_.finishTimeoutMs, channel, [channel, thread] {
        qCInfo(lcRobotWorker) << "robot took no more frames; link cut off";
        channel->abort();
        thread->quit();
    });
    channel->close(QWebSocketProtocol::CloseCodeGoingAway, QString::fromLatin1(kFinishReason));
}

void WebSocketWorker::reportControl(RobotTransportMessage::Kind kind) {
    emit report(RobotTransportMessage::control(kind));
}

}  // namespace lv
