/*
 * Implements the cross-thread message port. send posts a queued call to the receiver's thread, and
 * the posted lambda holds a shared pointer to the port, so the port outlives it. deliver checks
 * open_ again when the call runs, which is how close() drops messages already queued. The handler
 * is copied under the mutex and run outside it.
 */
#include "vision/detector/detector_protocol.h"

#include <QMetaObject>
#include <QMutexLocker>

namespace lv {

QString toString(DetectorCode code) {
    switch (code) {
    case DetectorCode::init: return QStringLiteral("_Codes.init");
    case DetectorCode::busy: return QStringLiteral("_Codes.busy");
    case DetectorCode::ready: return QStringLiteral("_Codes.ready");
    case DetectorCode::detect: return QStringLiteral("_Codes.detect");
    case DetectorCode::result: return QStringLiteral("_Codes.result");
    }
    // This is reached only for a value outside the listed enumerators.
    return QStringLiteral("_Codes.unknown");
}

std::shared_ptr<DetectorPort> DetectorPort::open(QObject* receiver, Handler handler) {
    return std::shared_ptr<DetectorPort>(new DetectorPort(receiver, std::move(handler)));
}

bool DetectorPort::send(DetectorCommand command) {
    QMutexLocker lock(&mutex_);
    if (!open_) return false;
    // Posting while holding the lock: close() cannot slip in between the check
    // and the post, so the receiver is alive when the event is queued.
    QMetaObject::invokeMethod(
        receiver_, [self = shared_from_this(), command = std::move(command)] { self->deliver(command); },
        Qt::QueuedConnection);
    return true;
}

void DetectorPort::deliver(const DetectorCommand& command) {
    Handler handler;
    {
        QMutexLocker lock(&mutex_);
        if (!open_) return;
        // The handler is called after the lock is released, so it can send on or close this same
        // port without blocking on the mutex.
        handler = handler_;
    }
    handler(command);
}

void DetectorPort::close() {
    QMutexLocker lock(&mutex_);
    open_ = false;
    handler_ = nullptr;
}

bool DetectorPort::isOpen() const {
    QMutexLocker lock(&mutex_);
    return open_;
}

}  // namespace lv
