#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QThreadPool>
#include <exception>
#include <functional>

#include "core/foundation/ui_future.h"

namespace lv {

// Runs `work` on the shared thread pool and settles the future on the UI
// thread, where every continuation runs. `work` must not touch UI-thread
// state. When the application is gone before the work ends, the result is dropped.
template <class T>
UiFuture<T> runOnWorkerThread(std::function<T()> work) {
    UiPromise<T> promise;
    QObject* context = QCoreApplication::instance();
    if (!context) {
        try {
            promise.setValue(work());
        } catch (...) {
            promise.setError(std::current_exception());
        }
        return promise.future();
    }
    QThreadPool::globalInstance()->start([promise, context, work = std::move(work)]() mutable {
        UiValue<T> value{};
        std::exception_ptr error;
        try {
            value = work();
        } catch (...) {
            error = std::current_exception();
        }
        QMetaObject::invokeMethod(
            context,
            [promise, value = std::move(value), error]() mutable {
                if (error)
                    promise.setError(error);
                else
                    promise.setValue(std::move(value));
            },
            Qt::QueuedConnection);
    });
    return promise.future();
}

}  // namespace lv
