#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <optional>

#include "tools/robot-sim/http_head.h"
#include "tools/robot-sim/mjpeg_endpoint.h"
#include "tools/robot-sim/ota_endpoint.h"

class QWebSocketServer;

namespace lv::sim {

class WsSession;

// The sensor values the robot reports, in its own units.
struct Telemetry {
    double micFrequency = 440;
    double micVolume = 30;
    double distanceCm = 25;
    qint64 batteryAdc = 800;
    QString motionFlags;  // three characters tap, motion, tilt ("101"); empty sends none
};

struct RobotSettings {
    QHostAddress address = QHostAddress::LocalHost;
    quint16 webPort = 0;      // "/ws" and "/ota"; the robot's port 80. 0: chosen by the system
    quint16 streamPort = 0;   // "/stream"; the robot's port 81
    int protocolVersion = 2;  // announced in the hello reply; shapes the telemetry
    bool answerHello = true;
    QString firmwareVersion = QStringLiteral("V1.2.0");
    bool answerVersion = true;
    int telemetryHz = 0;  // 0: no telemetry
    Telemetry telemetry;
    int renameRestartMs = 1000;  // unreachable this long after "m:0;0;"
    // The logs keep a window of recent history, so a robot left running (a
    // playing brain sends tens of frames a second) stays within bounds.
    int frameLogLimit = 20000;   // most recent frames received
    int endedSessionLimit = 64;  // most recent ended sessions; open ones always stay
};

// One frame the robot received, with when it came.
struct FrameRecord {
    int session = 0;
    qint64 elapsedMs = 0;  // since the robot started
    QDateTime receivedAt;
    QString text;
};

// One connection on the WebSocket path (the application's probe counts too).
struct SessionRecord {
    int id = 0;
    QList<QPair<QByteArray, QByteArray>> requestHeaders;
    bool upgraded = false;
    bool ended = false;
    int framesReceived = 0;
    std::optional<int> appCloseCode;  // when the application sent a close frame
    QString appCloseReason;
};

// A stand-in for the robot on loopback: the WebSocket at "/ws", the update
// receiver at "/ota" on the same port, and the camera at "/stream" on another.
// Scripted misbehaviour is driven through the methods below.
class SimulatedRobot final : public QObject {
    Q_OBJECT
public:
    explicit SimulatedRobot(const RobotSettings& settings = {}, QObject* parent = nullptr);
    ~SimulatedRobot() override;

    bool start();
    quint16 webPort() const { return webPort_; }
    quint16 streamPort() const { return camera_.port(); }
    QString host() const { return settings_.address.toString(); }
    QString webSocketUrl() const;

    RobotSettings& settings() { return settings_; }
    OtaEndpoint& ota() { return ota_; }
    MjpegEndpoint& camera() { return camera_; }
    QString robotName() const { return robotName_; }

    // Starts, changes or stops (0) the telemetry stream.
    void setTelemetryHz(int hz);
    // Sends one round of telemetry now.
    void sendTelemetry();

    void sendFrame(const QString& frame);
    void sendBinary(const QByteArray& data);
    // Bytes straight onto the TCP connection, below the WebSocket framing.
    void sendRawBytes(const QByteArray& bytes);
    void closeSessions(int code, const QString& reason = {});
    void dropSessions();
    void setFrozen(bool frozen);
    // Not accepting: connections to either port are refused.
    bool setAccepting(bool accepting);
    bool isAccepting() const { return accepting_; }
    // Drops everything, refuses connections for a while, then comes back.
    void restart(int unreachableMs);

    // The most recent frames, oldest first (at most `frameLogLimit`).
    const QList<FrameRecord>& frameLog() const { return frames_; }
    QStringList framesReceived(int session = 0) const;
    // Open sessions and the most recent ended ones, in the order they began.
    const QList<SessionRecord>& sessions() const { return sessionRecords_; }
    int openSessionCount() const;
    void clearLog();

signals:
    void frameReceived(const lv::sim::FrameRecord& frame);
    void sessionStarted(int id);
    void sessionEnded(int id);
    void logLine(const QString& line);

private:
    void onConnection();
    void route(class QTcpSocket* socket, const QByteArray& raw, const HttpRequestHead& head, const QByteArray& rest);
    void onWebSocket();
    void onText(WsSession* session, const QString& frame);
    void onSessionEnded(WsSession* session);
    SessionRecord* record(int id);
    void pruneEndedSessions();
    QList<WsSession*> liveSessions() const;

    RobotSettings settings_;
    QTcpServer web_;
    QTcpSocket webHold_;  // keeps the ports while the robot refuses connections
    QTcpSocket streamHold_;
    QWebSocketServer* webSockets_;
    OtaEndpoint ota_;
    MjpegEndpoint camera_;
    quint16 webPort_ = 0;
    bool accepting_ = false;
    bool frozen_ = false;
    int nextSession_ = 1;
    QList<WsSession*> sessions_;
    QList<SessionRecord> sessionRecords_;
    QList<int> helloSessions_;  // sessions that said hello and get telemetry
    QList<FrameRecord> frames_;
    QElapsedTimer clock_;
    QTimer telemetryTimer_;
    QTimer restartTimer_;
    QString pendingName_;
    QString robotName_ = QStringLiteral("Lumenvole");
};

}  // namespace lv::sim
