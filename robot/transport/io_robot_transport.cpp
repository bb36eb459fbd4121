/*
 * Runs a WebSocketWorker on a thread of its own, started by the first command, and republishes its
 * reports on this object's thread. Each command becomes a queued call on the worker, so commands
 * keep their order; reports go straight into the shared mailbox on the worker's thread, and the
 * mailbox's wake queues takeInbound back here. dispose closes the mailbox before asking the worker
 * to finish, then waits for the thread.
 */
#include "robot/transport/io_robot_transport.h"

#include <QDeadlineTimer>
#include <QLoggingCategory>
#include <QPointer>
#include <QThread>

#include "robot/transport/inbound_mailbox.h"
#include "robot/transport/websocket_worker.h"

Q_DECLARE_LOGGING_CATEGORY(lcRobotWorker)

namespace lv {

IoRobotTransport::IoRobotTransport(const QUrl& url, const RobotTransportSettings& settings, QObject* parent)
    : RobotTransport(parent), url_(url), settings_(settings), heldCounts_(std::make_shared<HeldFrameCounts>()) {
    // Registers the message type so it can travel through queued connections.
    qRegisterMetaType<RobotTransportMessage>();
    mailbox_ = std::make_shared<InboundMailbox>(
        [this] { QMetaObject::invokeMethod(this, [this] { takeInbound(); }, Qt::QueuedConnection); });
}

IoRobotTransport::~IoRobotTransport() { dispose(); }

void IoRobotTransport::init() {
    post([](WebSocketWorker& worker) { worker.openLink(); });
}

void IoRobotTransport::send(const QString& frame) {
    post([frame](WebSocketWorker& worker) { worker.sendFrame(frame); });
}

void IoRobotTransport::sendHeld(const QString& frame, const QString& fallback, std::int64_t fallbacksSeen,
                                QDeadlineTimer drivesUntil) {
    post([frame, fallback, fallbacksSeen, drivesUntil](WebSocketWorker& worker) {
        worker.sendHeldFrame(frame, fallback, fallbacksSeen, drivesUntil);
    });
}

void IoRobotTransport::disconnect() {
    post([](WebSocketWorker& worker) { worker.closeLink(); });
}

void IoRobotTransport::post(std::function<void(WebSocketWorker&)> command) {
    if (disposed_) return;
    // After dispose, post returns before this, so no worker is ever started again.
    if (!worker_) startWorker();
    WebSocketWorker* worker = worker_;
    QMetaObject::invokeMethod(
        worker, [worker, command = std::move(command)] { command(*worker); }, Qt::QueuedConnection);
}

void IoRobotTransport::startWorker() {
    // Without a parent: dispose deletes it only once its wait succeeds.
    thread_ = new QThread();
    thread_->setObjectName(QStringLiteral("robot-websocket"));
    worker_ = new WebSocketWorker(url_, settings_, heldCounts_);
    worker_->moveToThread(thread_);
    // The worker and its sockets are destroyed on their own thread as it stops.
    QObject::connect(thread_, &QThread::finished, worker_, &QObject::deleteLater);
    // Put straight in on the worker's thread: one wake-up however much arrives before it is taken.
    QObject::connect(
        worker_, &WebSocketWorker::report, worker_,
        [mailbox = mailbox_](const RobotTransportMessage& message) { mailbox->put(message); }, Qt::DirectConnection);
    thread_->start();
}

// Read under the mailbox's lock.
std::int64_t IoRobotTransport::staleFramesDropped() const { return mailbox_->dropped(); }
std::int64_t IoRobotTransport::heldFramesRepeated() const { return heldCounts_->repeated.load(); }
std::int64_t IoRobotTransport::heldFallbacksSent() const { return heldCounts_->fallbacks.load(); }

void IoRobotTransport::takeInbound() {
    const QPointer<IoRobotTransport> self(this);
    // take empties the mailbox before any emit, so a message put during these emits triggers a
    // fresh wake and another takeInbound.
    for (const RobotTransportMessage& message : mailbox_->take()) {
        // A listener may dispose of the transport, or delete it, on any message.
        if (!self || disposed_) return;
        emit inbound(message);
    }
}

void IoRobotTransport::dispose() {
    if (disposed_) return;
    disposed_ = true;
    // Closed first, so no wake is queued and nothing more is stored once disposing starts.
    mailbox_->close();
    if (!thread_) return;
    WebSocketWorker* worker = worker_;
    worker_ = nullptr;
    // Queued behind every frame already sent, so those still go out; the
    // worker stops its thread itself within its finishing time.
    QMetaObject::invokeMethod(worker, [worker] { worker->finish(); }, Qt::QueuedConnection);
    // With the default finishTimeoutMs of 500 this waits at most 5500 ms; a thread still running
    // then is left undeleted.
    if (thread_->wait(QDeadlineTimer(settings_.finishTimeoutMs + 5000))) {
        delete thread_;
    } else {
        qCWarning(lcRobotWorker) << "robot WebSocket thread did not stop; leaving it behind";
    }
    thread_ = nullptr;
}

std::unique_ptr<RobotTransport> createRobotTransport(const QUrl& url, const RobotTransportSettings& settings) {
    return std::make_unique<IoRobotTransport>(url, settings);
}

}  // namespace lv
