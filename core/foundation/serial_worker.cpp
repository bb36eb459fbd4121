/*
 * Runs posted jobs one at a time, in posting order, on a single thread it owns; post and the loop
 * share the queue through a mutex and a condition variable.
 */
#include "core/foundation/serial_worker.h"

#include <QCoreApplication>
#include <QThread>

namespace lv {

SerialWorker::SerialWorker() : receiver_(std::make_unique<QObject>()), thread_([this] { loop(); }) {}

SerialWorker::~SerialWorker() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    wake_.notify_one();
    thread_.join();
    // Whoever waits for a result still gets it, even from a worker that is gone.
    if (QThread::currentThread() == receiver_->thread())
        QCoreApplication::sendPostedEvents(receiver_.get(), QEvent::MetaCall);
    receiver_.reset();
}

void SerialWorker::post(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void SerialWorker::loop() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return closing_ || !jobs_.empty(); });
            // Reached only when closing with the queue empty, so jobs posted before destruction
            // still run before the thread ends.
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

}  // namespace lv
