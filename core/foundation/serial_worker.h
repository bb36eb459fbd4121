#pragma once

#include <QMetaObject>
#include <QObject>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "core/foundation/ui_future.h"

namespace lv {

// One thread of its own that runs jobs strictly one after another, in the
// order they were handed over, and settles each job's future on the thread
// that owns the worker (the UI thread). Blocking file work goes here so the
// event loop, and the 16 ms tick on it, never waits for a disk.
//
// Destroying the worker lets the jobs already handed over finish (their files
// must not be left half-written) and settles their futures.
class SerialWorker {
public:
    SerialWorker();
    ~SerialWorker();
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    // `job` runs on the worker thread and must not touch UI-thread state.
    template <class T>
    UiFuture<T> run(std::function<T()> job) {
        UiPromise<T> promise;
        QObject* receiver = receiver_.get();
        post([promise, receiver, job = std::move(job)]() mutable {
            UiValue<T> value{};
            std::exception_ptr error;
            try {
                if constexpr (std::is_void_v<T>)
                    job();
                else
                    value = job();
            } catch (...) {
                error = std::current_exception();
            }
            // The receiver outlives every job: the destructor joins the thread
            // first. The promise moves along so that only the UI thread holds it.
            QMetaObject::invokeMethod(
                receiver,
                [promise = std::move(promise), value = std::move(value), error]() mutable {
                    if (error)
                        promise.setError(error);
                    else if constexpr (std::is_void_v<T>)
                        promise.setValue();
                    else
                        promise.setValue(std::move(value));
                },
                Qt::QueuedConnection);
        });
        return promise.future();
    }

private:
    void post(std::function<void()> job);
    void loop();

    std::unique_ptr<QObject> receiver_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool closing_ = false;
    std::thread thread_;
};

}  // namespace lv
