#pragma once

#include <coroutine>
#include <exception>
#include <utility>

#include "core/foundation/ui_future.h"

// Lets a function that returns UiFuture<T> be written as a coroutine that
// co_awaits other UiFutures, so a long sequence of asynchronous steps (a flash
// run, for one) reads as straight-line code with ordinary loops and try/catch.
// The coroutine starts at once and runs until its first wait; a co_awaited
// future that has failed rethrows its error at the co_await. Everything stays
// on the thread that settles the awaited futures (the UI thread).
namespace lv::detail {

template <class T>
struct UiCoroutinePromiseBase {
    UiPromise<T> promise;
    UiFuture<T> get_return_object() { return promise.future(); }
    std::suspend_never initial_suspend() noexcept { return {}; }
    std::suspend_never final_suspend() noexcept { return {}; }
    void unhandled_exception() { promise.setError(std::current_exception()); }
};

template <class T>
struct UiCoroutinePromise : UiCoroutinePromiseBase<T> {
    void return_value(T value) { this->promise.setValue(std::move(value)); }
};

template <>
struct UiCoroutinePromise<void> : UiCoroutinePromiseBase<void> {
    void return_void() { this->promise.setValue(); }
};

template <class T>
struct UiFutureAwaiter {
    UiFuture<T> future;

    bool await_ready() const { return future.isFinished(); }
    void await_suspend(std::coroutine_handle<> waiting) const {
        future.onSettled([waiting] { waiting.resume(); });
    }
    T await_resume() const {
        if (future.hasError()) std::rethrow_exception(future.error());
        if constexpr (!std::is_void_v<T>) return future.value();
    }
};

}  // namespace lv::detail

template <class T, class... Args>
struct std::coroutine_traits<lv::UiFuture<T>, Args...> {
    using promise_type = lv::detail::UiCoroutinePromise<T>;
};

namespace lv {

template <class T>
detail::UiFutureAwaiter<T> operator co_await(UiFuture<T> future) {
    return detail::UiFutureAwaiter<T>{std::move(future)};
}

}  // namespace lv
