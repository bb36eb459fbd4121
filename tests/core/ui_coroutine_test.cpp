/*
 * Checks that UiFuture works as a coroutine return type. A coroutine runs at once until it reaches
 * a co_await on an unsettled future. It resumes inside the call that settles that future's
 * promise. It then hands its co_return value, or an exception that escapes it, to the returned
 * future as value or error. The helper coroutines log each stage so the tests can see where each
 * suspension happened.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/foundation/ui_coroutine.h"

using namespace lv;

namespace {

// Appends to log before and after each co_await, so the caller can tell which wait it is suspended
// at.
UiFuture<int> addLater(UiFuture<int> a, UiFuture<int> b, std::vector<std::string>* log) {
    log->push_back("start");
    const int first = co_await a;
    log->push_back("got a");
    const int second = co_await b;
    log->push_back("got b");
    co_return first + second;
}

UiFuture<std::string> recover(UiFuture<int> source) {
    try {
        const int value = co_await source;
        co_return std::to_string(value);
    } catch (const std::runtime_error& e) {
        co_return std::string("caught: ") + e.what();
    }
}

UiFuture<void> failAfter(UiFuture<void> wait) {
    co_await wait;
    // Thrown only after resuming; the test expects it to surface as the returned future's error.
    throw std::logic_error("late failure");
}

}  // namespace

TEST(UiCoroutine, RunsToTheFirstWaitAndResumesWhenTheFutureSettles) {
    std::vector<std::string> log;
    UiPromise<int> a;
    UiPromise<int> b;
    auto sum = addLater(a.future(), b.future(), &log);
    EXPECT_EQ(log, (std::vector<std::string>{"start"}));
    EXPECT_FALSE(sum.isFinished());
    // Settling a resumes the coroutine inside setValue, so "got a" is logged before setValue
    // returns.
    a.setValue(2);
    EXPECT_EQ(log, (std::vector<std::string>{"start", "got a"}));
    b.setValue(40);
    ASSERT_TRUE(sum.hasValue());
    EXPECT_EQ(sum.value(), 42);

    // Already settled futures do not suspend at all.
    auto ready = addLater(readyFuture(1), readyFuture(2), &log);
    ASSERT_TRUE(ready.hasValue());
    EXPECT_EQ(ready.value(), 3);
}

TEST(UiCoroutine, ErrorsRethrowAtTheWaitAndEscapeAsFailedFutures) {
    UiPromise<int> source;
    auto text = recover(source.future());
    // The error resumes recover, which catches it and finishes with a value rather than an error.
    source.setError(std::make_exception_ptr(std::runtime_error("port gone")));
    ASSERT_TRUE(text.hasValue());
    EXPECT_EQ(text.value(), "caught: port gone");

    UiPromise<void> wait;
    auto failing = failAfter(wait.future());
    // failAfter is suspended on wait, so nothing has been thrown yet.
    EXPECT_FALSE(failing.isFinished());
    wait.setValue();
    ASSERT_TRUE(failing.hasError());
    EXPECT_THROW(std::rethrow_exception(failing.error()), std::logic_error);
}
