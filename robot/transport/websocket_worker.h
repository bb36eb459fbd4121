#pragma once

#include <QAbstractSocket>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QObject>
#include <QUrl>
#include <atomic>
#include <cstdint>
#include <memory>

#include "robot/transport/transport_message.h"
#include "robot/transport/transport_settings.h"

class QTcpSocket;
class QTimer;
class QWebSocket;

namespace lv {

// What the worker did for a late sender, readable from any thread.
struct HeldFrameCounts {
    std::atomic<std::int64_t> repeated{0};
    std::atomic<std::int64_t> fallbacks{0};
};

// Owns the robot's one WebSocket. Lives in a thread of its own and is driven
// only through queued calls; everything it learns goes out through `report`.
//
// Every opening and every requested close starts a new command: whatever an
// older command still had in flight (a wait, a probe, a half-open socket, a
// pending "DISCONNECTED") is dropped, so the last thing the application asked
// for is what happens.
class WebSocketWorker final : public QObject {
    Q_OBJECT
public:
    WebSocketWorker(const QUrl& url, const RobotTransportSettings& settings,
                    std::shared_ptr<HeldFrameCounts> heldCounts = std::make_shared<HeldFrameCounts>());
    ~WebSocketWorker() override;

    void openLink();
    void closeLink();
    void sendFrame(const QString& frame);
    // Sends `frame` and holds it: see RobotTransport::sendHeld.
    void sendHeldFrame(const QString& frame, const QString& fallback, std::int64_t fallbacksSeen = -1,
                       QDeadlineTimer drivesUntil = QDeadlineTimer(QDeadlineTimer::Forever));
    // The last command: sends what is still queued, closes the link and stops
    // the worker's thread, within `finishTimeoutMs`. Nothing is reported.
    void finish();
    // What the ping timer does when it is due, done now: pings the robot, or
    // finds the link lost once `missedPongLimit` pings in a row went
    // unanswered. Lets a caller on the worker's thread decide when pings go.
    void pingNow();

signals:
    void report(const lv::RobotTransportMessage& message);

private:
    void startProbe(std::uint64_t command);
    void finishProbe(std::uint64_t command);
    void dropProbe();
    void openChannel(std::uint64_t command);
    void onChannelOpen(QWebSocket* channel);
    void onChannelError(QWebSocket* channel, QAbstractSocket::SocketError error);
    void onChannelEnded(QWebSocket* channel);
    void onPingDue(QWebSocket* channel);
    void failOpening(QWebSocket* channel, const QString& why);
    // Detaches the current channel from this worker and lets it finish closing on its own.
    QWebSocket* takeChannel();
    void retire(QWebSocket* channel);
    void reportControl(RobotTransportMessage::Kind kind);
    void write(const QString& frame);
    void releaseHeld();
    void onHeldFrameDue();
    // Sends the held frame's fallback in its place and counts it.
    void fallBack(const QString& fallback);
    // When the held frame is next due: after `ms`, or at its deadline if sooner.
    void scheduleHeld(int ms);

    QUrl url_;
    RobotTransportSettings settings_;
    std::uint64_t command_ = 0;
    QWebSocket* channel_ = nullptr;
    bool channelOpen_ = false;       // open and usable
    bool channelWasOpened_ = false;  // the current channel got through its opening
    bool closeRequested_ = false;
    bool peerSentClose_ = false;
    int unansweredPings_ = 0;
    QTcpSocket* probe_ = nullptr;
    // The frame held for a late sender, its stop, and since when the sender
    // has said nothing new.
    QString held_, heldFallback_;
    QElapsedTimer heldSince_;
    QDeadlineTimer heldDrivesUntil_;
    QTimer* heldTimer_ = nullptr;
    std::shared_ptr<HeldFrameCounts> heldCounts_;
};

}  // namespace lv
