#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTcpSocket>
#include <QWebSocket>
#include <optional>

namespace lv::sim {

// Qt's close-code type holds the codes of the WebSocket standard's first block
// only (up to 1023); the robot never sends others.
bool isSendableCloseCode(int code);

// One WebSocket connection from the application. Bytes pass through a loopback
// pipe to the robot's WebSocket server, so the robot can also misbehave below
// the WebSocket layer: go silent with the connection still up, cut the TCP
// connection, or write bytes that are no WebSocket frame at all.
class WsSession final : public QObject {
    Q_OBJECT
public:
    WsSession(int id, QTcpSocket* outer, const QByteArray& pendingBytes, quint16 serverPort, QObject* parent);
    ~WsSession() override;

    int id() const { return id_; }
    // The pipe's port as the WebSocket server sees it as peer; 0 until connected.
    quint16 pipePort() const { return pipePort_; }
    void attach(QWebSocket* socket);
    bool isUpgraded() const { return socket_ != nullptr; }
    bool hasEnded() const { return ended_; }

    void sendText(const QString& frame);
    void sendBinary(const QByteArray& data);
    void sendRawBytes(const QByteArray& bytes);
    void close(int code, const QString& reason);
    void drop();
    // A frozen session moves no bytes either way: the robot looks alive to TCP
    // and dead to everything above it (no frames, no pongs).
    void setFrozen(bool frozen) { frozen_ = frozen; }

    // The close code the application sent, if it sent a close frame.
    std::optional<int> appCloseCode() const { return appCloseCode_; }
    QString appCloseReason() const { return appCloseReason_; }

signals:
    void pipeReady(lv::sim::WsSession* session);
    void textReceived(lv::sim::WsSession* session, const QString& frame);
    void binaryReceived(lv::sim::WsSession* session, const QByteArray& data);
    void ended(lv::sim::WsSession* session);

private:
    void forwardFromApp();
    void forwardToApp();
    void finish();
    void releaseWhenDone();

    int id_;
    QPointer<QTcpSocket> outer_;
    QPointer<QTcpSocket> pipe_;
    QPointer<QWebSocket> socket_;
    QByteArray pendingBytes_;
    quint16 pipePort_ = 0;
    bool frozen_ = false;
    bool ended_ = false;
    bool outerClosed_ = false;
    bool robotClosing_ = false;
    std::optional<int> appCloseCode_;
    QString appCloseReason_;
};

}  // namespace lv::sim
