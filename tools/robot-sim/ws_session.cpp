/*
 * Relays one application TCP connection through a loopback pipe into the WebSocket server, copying
 * bytes each way in forwardFromApp and forwardToApp, so the robot can also freeze, cut the
 * connection or inject raw bytes below the framing. The constructor takes over the outer socket
 * and opens the pipe, and bytes that arrive before the pipe connects wait in pendingBytes_. attach
 * wires the upgraded socket's messages and close into the session's signals. finish emits ended at
 * most once, and the object deletes itself only when it has ended and the outer side is closed
 * too.
 */
#include "tools/robot-sim/ws_session.h"

#include <QTcpSocket>
#include <QWebSocket>

namespace lv::sim {

// close() checks this before the cast, so any code outside 1000–1023 makes close do nothing at
// all.
bool isSendableCloseCode(int code) { return code >= 1000 && code <= 1023; }

WsSession::WsSession(int id, QTcpSocket* outer, const QByteArray& pendingBytes, quint16 serverPort, QObject* parent)
    : QObject(parent), id_(id), outer_(outer), pipe_(new QTcpSocket(this)), pendingBytes_(pendingBytes) {
    // Reparenting makes the session own the outer socket, so the socket is deleted along with the
    // session.
    outer->setParent(this);
    // A robot hands each frame on as it comes; a relay that held small writes
    // back until the last was acknowledged would deliver them in clumps.
    outer->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(outer, &QTcpSocket::readyRead, this, &WsSession::forwardFromApp);
    // Without an attached WebSocket no QWebSocket disconnected signal will ever call finish, so
    // the session ends here instead.
    connect(outer, &QTcpSocket::disconnected, this, [this] {
        outerClosed_ = true;
        if (pipe_) pipe_->disconnectFromHost();
        if (!socket_) finish();
        releaseWhenDone();
    });
    // pipeReady goes out once pipePort() is valid and before any buffered bytes are written;
    // forwardFromApp then picks up whatever is still waiting on the outer socket.
    connect(pipe_, &QTcpSocket::connected, this, [this] {
        pipe_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        pipePort_ = pipe_->localPort();
        emit pipeReady(this);
        if (!pendingBytes_.isEmpty()) pipe_->write(pendingBytes_);
        pendingBytes_.clear();
        forwardFromApp();
    });
    connect(pipe_, &QTcpSocket::readyRead, this, &WsSession::forwardToApp);
    // Draining the pipe first lets the server's last bytes, such as its close frame, reach the
    // application before the outer side is closed.
    connect(pipe_, &QTcpSocket::disconnected, this, [this] {
        forwardToApp();
        if (outer_) outer_->disconnectFromHost();
    });
    // Only an error that leaves the pipe unconnected, such as a refused connect, closes the outer
    // side.
    connect(pipe_, &QTcpSocket::errorOccurred, this, [this] {
        if (outer_ && pipe_->state() == QAbstractSocket::UnconnectedState) outer_->disconnectFromHost();
    });
    pipe_->connectToHost(QHostAddress::LocalHost, serverPort);
}

WsSession::~WsSession() {
    if (socket_) socket_->abort();
}

void WsSession::attach(QWebSocket* socket) {
    socket_ = socket;
    socket->setParent(this);
    connect(socket, &QWebSocket::textMessageReceived, this,
            [this](const QString& frame) { emit textReceived(this, frame); });
    connect(socket, &QWebSocket::binaryMessageReceived, this,
            [this](const QByteArray& data) { emit binaryReceived(this, data); });
    // Fires for the application's close frame, and for the robot's own close.
    connect(socket, &QWebSocket::aboutToClose, this, [this, socket] {
        // The first close code seen is kept, and a close the robot started itself is never
        // recorded as the application's.
        if (robotClosing_ || appCloseCode_) return;
        appCloseCode_ = socket->closeCode();
        appCloseReason_ = socket->closeReason();
    });
    connect(socket, &QWebSocket::disconnected, this, &WsSession::finish);
}

void WsSession::forwardFromApp() {
    if (!outer_ || !outer_->isOpen()) return;
    const QByteArray bytes = outer_->readAll();
    // While frozen, the bytes already read are discarded rather than buffered, so nothing queued
    // during the freeze is delivered after it; before the pipe connects they accumulate instead.
    if (frozen_ || !pipe_ || pipe_->state() != QAbstractSocket::ConnectedState) {
        if (!frozen_) pendingBytes_ += bytes;
        return;
    }
    pipe_->write(bytes);
}

void WsSession::forwardToApp() {
    if (!pipe_ || !pipe_->isOpen()) return;
    const QByteArray bytes = pipe_->readAll();
    // Reading happens even when frozen, so the server's output during a freeze is lost, not
    // delayed.
    if (frozen_ || !outer_ || !outer_->isOpen()) return;
    outer_->write(bytes);
}

void WsSession::sendText(const QString& frame) {
    if (socket_ && !ended_) socket_->sendTextMessage(frame);
}

void WsSession::sendBinary(const QByteArray& data) {
    if (socket_ && !ended_) socket_->sendBinaryMessage(data);
}

void WsSession::sendRawBytes(const QByteArray& bytes) {
    if (outer_ && outer_->isOpen() && !ended_) outer_->write(bytes);
}

void WsSession::close(int code, const QString& reason) {
    if (!socket_ || ended_ || !isSendableCloseCode(code)) return;
    robotClosing_ = true;
    socket_->close(static_cast<QWebSocketProtocol::CloseCode>(code), reason);
}

void WsSession::drop() {
    // outerClosed_ is set before finish, so the releaseWhenDone call inside finish deletes the
    // session right away.
    outerClosed_ = true;
    if (outer_) outer_->abort();
    if (pipe_) pipe_->abort();
    if (socket_) socket_->abort();
    finish();
}

void WsSession::finish() {
    // Both the socket's disconnected signal and drop can get here; the guard keeps ended from
    // being emitted twice.
    if (ended_) return;
    ended_ = true;
    emit ended(this);
    releaseWhenDone();
}

// The WebSocket may end before the last bytes (its close frame) have left for
// the application; the session stays until the application's side is closed too.
void WsSession::releaseWhenDone() {
    if (ended_ && outerClosed_) deleteLater();
}

}  // namespace lv::sim
