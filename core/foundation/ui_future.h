#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace lv {

// A result that arrives later, on the UI thread. Unlike QFuture it accepts any
// number of continuations and runs them synchronously, in the order they were
// attached, the moment the result settles (or at once when it already has).
// That ordering is what lets bookkeeping attached first always run before a
// caller's continuation. Single-threaded: workers hand results over through a
// queued signal first, then settle the promise on the UI thread.
template <class T>
class UiFuture;
template <class T>
class UiPromise;

template <class T>
using UiValue = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

namespace detail {

template <class T>
struct UiFutureState : std::enable_shared_from_this<UiFutureState<T>> {
    std::optional<UiValue<T>> value;
    std::exception_ptr error;
    bool settled = false;
    // Continuations get the state handed in rather than capturing it, so an
    // abandoned promise leaves no reference cycle behind.
    std::vector<std::function<void(const UiFutureState&)>> continuations;

    void settle() {
        settled = true;
        // Continuations may attach more continuations or settle other futures.
        auto pending = std::move(continuations);
        continuations.clear();
        for (auto& continuation : pending) continuation(*this);
    }
    void whenSettled(std::function<void(const UiFutureState&)> continuation) {
        if (settled)
            continuation(*this);
        else
            continuations.push_back(std::move(continuation));
    }
};

// What a continuation returns: it takes no argument after a void future.
template <class T, class F, bool = std::is_void_v<T>>
struct ContinuationResult {
    using type = std::invoke_result_t<F>;
};
template <class T, class F>
struct ContinuationResult<T, F, false> {
    using type = std::invoke_result_t<F, const T&>;
};

template <class R>
struct IsUiFuture : std::false_type {};
template <class U>
struct IsUiFuture<UiFuture<U>> : std::true_type {
    using Value = U;
};

}  // namespace detail

template <class T>
class UiPromise {
public:
    UiPromise() : state_(std::make_shared<detail::UiFutureState<T>>()) {}

    UiFuture<T> future() const { return UiFuture<T>(state_); }
    bool isSettled() const { return state_->settled; }

    // A second settle is ignored and answers false.
    template <class U = T>
    std::enable_if_t<!std::is_void_v<U>, bool> setValue(UiValue<U> value) {
        if (state_->settled) return false;
        state_->value = std::move(value);
        state_->settle();
        return true;
    }
    template <class U = T>
    std::enable_if_t<std::is_void_v<U>, bool> setValue() {
        if (state_->settled) return false;
        state_->value = std::monostate{};
        state_->settle();
        return true;
    }
    bool setError(std::exception_ptr error) {
        if (state_->settled) return false;
        state_->error = error ? error : std::make_exception_ptr(std::runtime_error("unknown error"));
        state_->settle();
        return true;
    }

private:
    std::shared_ptr<detail::UiFutureState<T>> state_;
};

template <class T>
class UiFuture {
public:
    // A default future never settles; it stands for "no work".
    UiFuture() : state_(std::make_shared<detail::UiFutureState<T>>()) {}

    bool isFinished() const { return state_->settled; }
    bool hasError() const { return state_->settled && state_->error; }
    bool hasValue() const { return state_->settled && !state_->error; }
    std::exception_ptr error() const { return state_->error; }
    const UiValue<T>& value() const {
        if (!hasValue()) throw std::logic_error("UiFuture has no value");
        return *state_->value;
    }

    // Runs `continuation` once the future has settled; at once when it has.
    void onSettled(std::function<void()> continuation) const {
        state_->whenSettled([continuation = std::move(continuation)](const State&) { continuation(); });
    }
    // The same, handing over the settled future itself.
    void onComplete(std::function<void(const UiFuture&)> continuation) const {
        state_->whenSettled([continuation = std::move(continuation)](const State& s) {
            continuation(UiFuture(const_cast<State&>(s).shared_from_this()));
        });
    }
    // The same, handing over the error (null on success).
    void onSettledWith(std::function<void(std::exception_ptr)> continuation) const {
        state_->whenSettled([continuation = std::move(continuation)](const State& s) { continuation(s.error); });
    }

    // Maps the value; an error (or an exception thrown by `fn`) propagates. A
    // function returning a UiFuture is flattened.
    template <class F>
    auto then(F fn) const {
        using Raw = typename detail::ContinuationResult<T, F>::type;
        if constexpr (detail::IsUiFuture<Raw>::value) {
            using U = typename detail::IsUiFuture<Raw>::Value;
            UiPromise<U> promise;
            state_->whenSettled([promise, fn = std::move(fn)](const State& state) mutable {
                if (state.error) {
                    promise.setError(state.error);
                    return;
                }
                try {
                    Raw inner = invoke(fn, state);
                    inner.forwardTo(promise);
                } catch (...) {
                    promise.setError(std::current_exception());
                }
            });
            return promise.future();
        } else {
            UiPromise<Raw> promise;
            state_->whenSettled([promise, fn = std::move(fn)](const State& state) mutable {
                if (state.error) {
                    promise.setError(state.error);
                    return;
                }
                try {
                    if constexpr (std::is_void_v<Raw>) {
                        invoke(fn, state);
                        promise.setValue();
                    } else {
                        promise.setValue(invoke(fn, state));
                    }
                } catch (...) {
                    promise.setError(std::current_exception());
                }
            });
            return promise.future();
        }
    }

    // The same completion without the value.
    UiFuture<void> asVoid() const {
        UiPromise<void> promise;
        state_->whenSettled([promise](const State& state) mutable {
            if (state.error)
                promise.setError(state.error);
            else
                promise.setValue();
        });
        return promise.future();
    }

    // Completes normally whether this one succeeds or fails.
    UiFuture<void> ignoringErrors() const {
        UiPromise<void> promise;
        onSettled([promise]() mutable { promise.setValue(); });
        return promise.future();
    }

    void forwardTo(UiPromise<T> promise) const {
        state_->whenSettled([promise](const State& state) mutable {
            if (state.error) {
                promise.setError(state.error);
            } else if constexpr (std::is_void_v<T>) {
                promise.setValue();
            } else {
                promise.setValue(*state.value);
            }
        });
    }

    friend bool operator==(const UiFuture& a, const UiFuture& b) { return a.state_ == b.state_; }

private:
    using State = detail::UiFutureState<T>;
    friend class UiPromise<T>;
    explicit UiFuture(std::shared_ptr<State> state) : state_(std::move(state)) {}

    template <class F>
    static decltype(auto) invoke(F& fn, const State& state) {
        if constexpr (std::is_void_v<T>)
            return fn();
        else
            return fn(*state.value);
    }

    std::shared_ptr<detail::UiFutureState<T>> state_;
};

inline UiFuture<void> readyFuture() {
    UiPromise<void> promise;
    promise.setValue();
    return promise.future();
}

template <class T>
UiFuture<T> readyFuture(T value) {
    UiPromise<T> promise;
    promise.setValue(std::move(value));
    return promise.future();
}

template <class T = void>
UiFuture<T> failedFuture(std::exception_ptr error) {
    UiPromise<T> promise;
    promise.setError(error);
    return promise.future();
}

// Runs `fn` and turns a synchronous throw into a failed future.
template <class F>
UiFuture<void> runAsFuture(F&& fn) {
    try {
        using R = std::invoke_result_t<F>;
        if constexpr (detail::IsUiFuture<R>::value) {
            return fn().asVoid();
        } else {
            fn();
            return readyFuture();
        }
    } catch (...) {
        return failedFuture(std::current_exception());
    }
}

// Completes once every future has settled; fails with the first error in list
// order, so a failure never cuts the wait short.
inline UiFuture<void> whenAll(const std::vector<UiFuture<void>>& futures) {
    UiPromise<void> promise;
    if (futures.empty()) {
        promise.setValue();
        return promise.future();
    }
    struct Join {
        std::size_t remaining;
        std::vector<std::exception_ptr> errors;
    };
    auto join = std::make_shared<Join>(Join{futures.size(), std::vector<std::exception_ptr>(futures.size())});
    for (std::size_t i = 0; i < futures.size(); ++i)
        futures[i].onSettledWith([join, promise, i](std::exception_ptr error) mutable {
            join->errors[i] = error;
            if (--join->remaining > 0) return;
            for (const auto& e : join->errors)
                if (e) {
                    promise.setError(e);
                    return;
                }
            promise.setValue();
        });
    return promise.future();
}

}  // namespace lv
