#pragma once

#include <QUrl>
#include <functional>
#include <memory>

#include "robot/transport/robot_transport.h"

class QThread;

namespace lv {

class InboundMailbox;
struct HeldFrameCounts;
class WebSocketWorker;

// The transport the application uses: a WebSocketWorker on its own thread,
// started by the first call. Calls become queued messages to the worker, which
// keeps their order even while the thread is still starting; what the worker
// reports waits in a mailbox (where a newer telemetry frame replaces a stale
// one) and is republished on the thread that owns this object.
class IoRobotTransport final : public RobotTransport {
    Q_OBJECT
public:
    explicit IoRobotTransport(const QUrl& url, const RobotTransportSettings& settings = {}, QObject* parent = nullptr);
    ~IoRobotTransport() override;

    void init() override;
    void send(const QString& frame) override;
    void sendHeld(const QString& frame, const QString& fallback, std::int64_t fallbacksSeen = -1,
                  QDeadlineTimer drivesUntil = QDeadlineTimer(QDeadlineTimer::Forever)) override;
    void disconnect() override;
    void dispose() override;

    const QUrl& url() const { return url_; }
    bool isWorkerStarted() const { return thread_ != nullptr; }
    bool isDisposed() const { return disposed_; }
    // Robot frames dropped unhandled because a newer one of their kind came first.
    std::int64_t staleFramesDropped() const;
    // Held frames the worker sent again because the next came late, and the
    // fallbacks it sent for a sender that fell silent.
    std::int64_t heldFramesRepeated() const;
    std::int64_t heldFallbacksSent() const override;

private:
    void post(std::function<void(WebSocketWorker&)> command);
    void startWorker();
    void takeInbound();

    QUrl url_;
    RobotTransportSettings settings_;
    QThread* thread_ = nullptr;
    WebSocketWorker* worker_ = nullptr;
    bool disposed_ = false;
    std::shared_ptr<InboundMailbox> mailbox_;
    std::shared_ptr<HeldFrameCounts> heldCounts_;
};

}  // namespace lv
