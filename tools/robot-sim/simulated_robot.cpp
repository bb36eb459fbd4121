/*
 * Simulates the robot's network side. One HTTP port sends "/ws" upgrades to WsSession objects and
 * "/ota" requests to OtaEndpoint, a camera port serves the stream, and a QWebSocketServer on
 * loopback is reached only through the sessions' pipes. Bytes are buffered for each socket until a
 * request head is complete, and then the socket is handed on and this object stops reading it.
 * Text frames are logged, counted per session and answered like firmware (hello, version, rename).
 * restart drops every connection and closes the listeners while keeping their ports bound, and a
 * single-shot timer reopens them later. sessions_ holds the open sessions; sessionRecords_
 * outlives them and is pruned to a limit.
 */
#include "tools/robot-sim/simulated_robot.h"

#include <QNetworkProxy>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>
#include <algorithm>
#include <memory>

#include "tools/robot-sim/ws_session.h"

namespace lv::sim {
namespace {

// Twelve significant digits in 'g' form leave no trailing zeros: 440.0 gives "440" and 0.5 gives
// "0.5".
QString number(double value) { return QString::number(value, 'g', 12); }

}  // namespace

SimulatedRobot::SimulatedRobot(const RobotSettings& settings, QObject* parent)
    : QObject(parent),
      settings_(settings),
      webSockets_(new QWebSocketServer(QStringLiteral("Lumenvole"), QWebSocketServer::NonSecureMode, this)) {
    clock_.start();
    // The robot serves where it stands: no proxy is asked about its own ports.
    // Asking starts a proxy-resolving thread that the process only stops as
    // it exits.
    web_.setProxy(QNetworkProxy::NoProxy);
    webHold_.setProxy(QNetworkProxy::NoProxy);
    streamHold_.setProxy(QNetworkProxy::NoProxy);
    webSockets_->setProxy(QNetworkProxy::NoProxy);
    connect(&web_, &QTcpServer::newConnection, this, &SimulatedRobot::onConnection);
    connect(webSockets_, &QWebSocketServer::newConnection, this, &SimulatedRobot::onWebSocket);
    connect(&telemetryTimer_, &QTimer::timeout, this, &SimulatedRobot::sendTelemetry);
    // Single-shot, so each restart reopens only once; starting it again while it is pending
    // restarts the countdown.
    restartTimer_.setSingleShot(true);
    connect(&restartTimer_, &QTimer::timeout, this, [this] {
        setAccepting(true);
        emit logLine(QStringLiteral("robot: back on the air"));
    });
    // Read at each call, so the advertisement shows the new version after an install.
    ota_.currentVersion = [this] { return settings_.firmwareVersion; };
    // The version is stored before the restart, so clients that reconnect see the new firmware.
    connect(&ota_, &OtaEndpoint::installed, this, [this](const QString& version) {
        settings_.firmwareVersion = version;
        emit logLine(QStringLiteral("robot: restarting into %1").arg(version));
        restart(ota_.settings().restartRefuseMs);
    });
    connect(&ota_, &OtaEndpoint::logLine, this, &SimulatedRobot::logLine);
    connect(&camera_, &MjpegEndpoint::logLine, this, &SimulatedRobot::logLine);
}

// Detaching the sessions keeps their signals, raised while children are destroyed, from reaching
// this half-destroyed robot.
SimulatedRobot::~SimulatedRobot() {
    telemetryTimer_.stop();
    restartTimer_.stop();
    for (auto* session : sessions_) session->disconnect(this);
}

bool SimulatedRobot::start() {
    // The WebSocket server itself is only reachable through the pipes.
    if (!webSockets_->listen(QHostAddress::LocalHost, 0)) return false;
    if (!web_.listen(settings_.address, settings_.webPort)) return false;
    // The actual port is kept so that setAccepting reopens exactly this port, even when the
    // configured one was 0.
    webPort_ = web_.serverPort();
    if (!camera_.listen(settings_.address, settings_.streamPort)) return false;
    accepting_ = true;
    setTelemetryHz(settings_.telemetryHz);
    return true;
}

QString SimulatedRobot::webSocketUrl() const { return QStringLiteral("ws://%1:%2/ws").arg(host()).arg(webPort_); }

void SimulatedRobot::onConnection() {
    // Drains every pending connection, since one signal can stand for several of them.
    while (QTcpSocket* socket = web_.nextPendingConnection()) {
        socket->setParent(this);
        // Shared with the lambda, this buffer gathers bytes across readyRead calls until the head
        // is complete.
        auto raw = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::disconnected, this, [socket] { socket->deleteLater(); });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, raw] {
            *raw += socket->readAll();
            // The head is taken from a copy, so raw still holds every byte received for a
            // WebSocket session, while rest keeps the bytes not taken as the head.
            QByteArray rest = *raw;
            HttpRequestHead head;
            switch (takeRequestHead(rest, head)) {
            case HeadStatus::incomplete: return;
            case HeadStatus::malformed:
                // Removing this object's connections also removes the earlier deleteLater hookup,
                // so a new one is added with the socket itself as context.
                socket->disconnect(this);
                socket->write(httpResponse(400, "text/plain", "Bad request"));
                socket->disconnectFromHost();
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                return;
            case HeadStatus::complete:
                // From here on the socket belongs to whoever route gives it to, and this parser
                // never reads it again.
                socket->disconnect(this);
                route(socket, *raw, head, rest);
                return;
            }
        });
    }
}

void SimulatedRobot::route(QTcpSocket* socket, const QByteArray& raw, const HttpRequestHead& head,
                           const QByteArray& rest) {
    // The record is added before the session is created, so record() finds it as soon as signals
    // begin; ids come from a counter that only grows.
    if (head.path() == "/ws" && head.isWebSocketUpgrade()) {
        const int id = nextSession_++;
        sessionRecords_.append(SessionRecord{id, head.headers, false, false, 0, std::nullopt, {}});
        auto* session = new WsSession(id, socket, raw, webSockets_->serverPort(), this);
        // A session that opens while the robot is frozen starts frozen too.
        session->setFrozen(frozen_);
        sessions_.append(session);
        connect(session, &WsSession::textReceived, this, &SimulatedRobot::onText);
        connect(session, &WsSession::binaryReceived, this, [this](WsSession* from, const QByteArray& data) {
            emit logLine(QStringLiteral("session %1: binary message of %2 bytes").arg(from->id()).arg(data.size()));
        });
        connect(session, &WsSession::ended, this, &SimulatedRobot::onSessionEnded);
        emit logLine(QStringLiteral("session %1: opening").arg(id));
        emit sessionStarted(id);
        return;
    }
    if (head.path() == "/ota") {
        ota_.handle(socket, head, rest);
        return;
    }
    // Any other path gets a 404 and the connection is closed once it has been written.
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    socket->write(httpResponse(404, "text/plain", "Not found"));
    socket->disconnectFromHost();
}

void SimulatedRobot::onWebSocket() {
    // Each internal connection is matched to its session by port: its peer port is the session's
    // pipe port. A connection no session claims is aborted.
    while (QWebSocket* socket = webSockets_->nextPendingConnection()) {
        WsSession* owner = nullptr;
        for (auto* session : sessions_)
            if (session->pipePort() == socket->peerPort()) owner = session;
        if (!owner) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        owner->attach(socket);
        if (auto* entry = record(owner->id())) entry->upgraded = true;
        emit logLine(QStringLiteral("session %1: open").arg(owner->id()));
    }
}

void SimulatedRobot::onText(WsSession* session, const QString& frame) {
    const FrameRecord entry{session->id(), clock_.elapsed(), QDateTime::currentDateTime(), frame};
    frames_.append(entry);
    while (frames_.size() > std::max(0, settings_.frameLogLimit)) frames_.removeFirst();
    if (auto* sessionRecord = record(session->id())) ++sessionRecord->framesReceived;
    emit frameReceived(entry);
    emit logLine(
        QStringLiteral("%1 ms session %2 <- \"%3\"").arg(entry.elapsedMs).arg(entry.session).arg(frame.trimmed()));

    // The session is marked as having said hello even when the answer is turned off, so telemetry
    // still reaches it.
    if (frame.startsWith(QStringLiteral("p:"))) {
        if (settings_.answerHello) session->sendText(QStringLiteral("P:%1;").arg(settings_.protocolVersion));
        if (!helloSessions_.contains(session->id())) helloSessions_.append(session->id());
    } else if (frame == QStringLiteral("v:1;")) {
        if (settings_.answerVersion) session->sendText(settings_.firmwareVersion);
    } else if (frame.startsWith(QStringLiteral("n:"))) {
        // The name runs up to the first ';', so "n:Rover;" stores "Rover". It is applied only by a
        // later "m:0;0;" and only while a name is pending.
        pendingName_ = frame.mid(2).section(QLatin1Char(';'), 0, 0);
    } else if (frame == QStringLiteral("m:0;0;") && !pendingName_.isEmpty()) {
        robotName_ = pendingName_;
        pendingName_.clear();
        emit logLine(QStringLiteral("robot: renamed to %1").arg(robotName_));
        restart(settings_.renameRestartMs);
    }
}

void SimulatedRobot::onSessionEnded(WsSession* session) {
    // The record keeps the close code and reason after the session itself is gone from sessions_.
    if (auto* entry = record(session->id())) {
        entry->ended = true;
        entry->appCloseCode = session->appCloseCode();
        entry->appCloseReason = session->appCloseReason();
    }
    sessions_.removeAll(session);
    helloSessions_.removeAll(session->id());
    pruneEndedSessions();
    emit logLine(QStringLiteral("session %1: ended").arg(session->id()));
    emit sessionEnded(session->id());
}

SessionRecord* SimulatedRobot::record(int id) {
    for (auto& entry : sessionRecords_)
        if (entry.id == id) return &entry;
    return nullptr;
}

// Erases the oldest ended records first until at most endedSessionLimit remain, and never erases
// live ones. With a limit of 2 and four ended records, the first two ended records go.
void SimulatedRobot::pruneEndedSessions() {
    qsizetype ended = 0;
    for (const auto& entry : sessionRecords_) ended += entry.ended;
    for (auto it = sessionRecords_.begin(); it != sessionRecords_.end() && ended > settings_.endedSessionLimit;) {
        if (it->ended) {
            it = sessionRecords_.erase(it);
            --ended;
        } else {
            ++it;
        }
    }
}

// Only sessions that are attached to the internal server and not yet ended count; every sender
// below uses this list.
QList<WsSession*> SimulatedRobot::liveSessions() const {
    QList<WsSession*> live;
    for (auto* session : sessions_)
        if (session->isUpgraded() && !session->hasEnded()) live.append(session);
    return live;
}

int SimulatedRobot::openSessionCount() const { return static_cast<int>(liveSessions().size()); }

void SimulatedRobot::setTelemetryHz(int hz) {
    settings_.telemetryHz = hz;
    if (hz <= 0) {
        telemetryTimer_.stop();
        return;
    }
    // Integer interval with a 1 ms floor: 3 Hz gives 333 ms, and 2000 Hz gives 0, which is raised
    // to 1 ms.
    telemetryTimer_.start(std::max(1, 1000 / hz));
}

void SimulatedRobot::sendTelemetry() {
    const Telemetry& t = settings_.telemetry;
    QStringList frames;
    // With mic 440, volume 0.5, distance 12 and battery 2048, protocol 2 sends "M:440,0.5;",
    // "D:12;" and "B:2048;", and protocol 1 sends "440,0.5,12,2048".
    if (settings_.protocolVersion >= 2) {
        frames << QStringLiteral("M:%1,%2;").arg(number(t.micFrequency), number(t.micVolume))
               << QStringLiteral("D:%1;").arg(number(t.distanceCm)) << QStringLiteral("B:%1;").arg(t.batteryAdc);
    } else {
        frames << QStringLiteral("%1,%2,%3,%4")
                      .arg(number(t.micFrequency), number(t.micVolume), number(t.distanceCm))
                      .arg(t.batteryAdc);
    }
    // The motion flags travel alone: appended to an item they would spoil its value.
    if (t.motionFlags.size() == 3) frames << QStringLiteral(" i:") + t.motionFlags;
    // Telemetry goes only to live sessions that have sent a hello since the last restart.
    for (auto* session : liveSessions()) {
        if (!helloSessions_.contains(session->id())) continue;
        for (const QString& frame : frames) session->sendText(frame);
    }
}

// Console frames, unlike telemetry, go to every live session whether or not it has said hello.
void SimulatedRobot::sendFrame(const QString& frame) {
    for (auto* session : liveSessions()) session->sendText(frame);
}

void SimulatedRobot::sendBinary(const QByteArray& data) {
    for (auto* session : liveSessions()) session->sendBinary(data);
}

void SimulatedRobot::sendRawBytes(const QByteArray& bytes) {
    for (auto* session : liveSessions()) session->sendRawBytes(bytes);
}

void SimulatedRobot::closeSessions(int code, const QString& reason) {
    emit logLine(QStringLiteral("robot: closing with %1 %2").arg(code).arg(reason));
    for (auto* session : liveSessions()) session->close(code, reason);
}

void SimulatedRobot::dropSessions() {
    emit logLine(QStringLiteral("robot: dropping every connection"));
    // Iterates a copy, since a session ending can remove itself from sessions_ while the loop
    // runs.
    const auto all = sessions_;
    for (auto* session : all) session->drop();
}

void SimulatedRobot::setFrozen(bool frozen) {
    frozen_ = frozen;
    // The camera is frozen too, and so are all sessions, including those not yet upgraded.
    camera_.settings().frozen = frozen;
    emit logLine(frozen ? QStringLiteral("robot: frozen") : QStringLiteral("robot: thawed"));
    for (auto* session : sessions_) session->setFrozen(frozen);
}

bool SimulatedRobot::setAccepting(bool accepting) {
    // Asking for the current state does nothing and reports success.
    if (accepting == accepting_) return true;
    if (!accepting) {
        // The ports stay bound, without a listener: connections are refused, and
        // nothing else on this machine can take the ports meanwhile.
        const quint16 streamPort = camera_.port();
        web_.close();
        camera_.close();
        // ReuseAddressHint lets the holding sockets bind the ports the listeners have just
        // released.
        webHold_.bind(settings_.address, webPort_, QAbstractSocket::ReuseAddressHint);
        streamHold_.bind(settings_.address, streamPort, QAbstractSocket::ReuseAddressHint);
        accepting_ = false;
        emit logLine(QStringLiteral("robot: refusing connections"));
        return true;
    }
    // The same ports again, so the application finds the robot where it was.
    webHold_.abort();
    streamHold_.abort();
    if (!web_.listen(settings_.address, webPort_)) return false;
    if (!camera_.listen(settings_.address, camera_.port())) return false;
    accepting_ = true;
    emit logLine(QStringLiteral("robot: accepting connections"));
    return true;
}

void SimulatedRobot::restart(int unreachableMs) {
    emit logLine(QStringLiteral("robot: restarting, unreachable for %1 ms").arg(unreachableMs));
    // Thawing first lets the drops go out. Clearing the hello list means reconnecting clients must
    // say hello again before they get telemetry.
    setFrozen(false);
    dropSessions();
    camera_.dropViewers();
    setAccepting(false);
    helloSessions_.clear();
    restartTimer_.start(std::max(0, unreachableMs));
}

// Session 0 stands for all sessions.
QStringList SimulatedRobot::framesReceived(int session) const {
    QStringList texts;
    for (const auto& frame : frames_)
        if (session == 0 || frame.session == session) texts << frame.text;
    return texts;
}

void SimulatedRobot::clearLog() { frames_.clear(); }

}  // namespace lv::sim
