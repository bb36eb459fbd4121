/*
 * Specifies how UiPromise and UiFuture behave. Continuations attached with onSettled run inside
 * the settling call, in the order they were attached, or at once if the future has already
 * settled. Only the first settle counts. then maps a value, flattens a returned future and passes
 * errors through. whenAll settles only after every input has settled. Because settling runs
 * continuations synchronously, each expectation can be checked right after the call that triggers
 * it.
 */
#include <gtest/gtest.h>

#include <QStringList>

#include "core/foundation/ui_future.h"

using namespace lv;

TEST(UiFuture, ContinuationsRunInAttachOrderTheMomentItSettles) {
    UiPromise<int> promise;
    QStringList order;
    promise.future().onSettled([&] { order << "first"; });
    promise.future().onSettled([&] { order << "second"; });
    EXPECT_TRUE(order.isEmpty());
    EXPECT_TRUE(promise.setValue(3));
    EXPECT_EQ(order, (QStringList{"first", "second"}));
    promise.future().onSettled([&] { order << "late"; });
    EXPECT_EQ(order.last(), "late") << "attached after settling: runs at once";
    // A second setValue returns false and leaves the first value, 3, in place.
    EXPECT_FALSE(promise.setValue(4)) << "a second settle is ignored";
    EXPECT_EQ(promise.future().value(), 3);
}

TEST(UiFuture, ThenMapsFlattensAndCarriesErrors) {
    UiPromise<int> source;
    UiPromise<QString> inner;
    auto mapped = source.future().then([](const int& v) { return v * 2; });
    // The lambda returns a UiFuture<QString>, which then flattens, so flattened settles only when
    // inner does.
    auto flattened = mapped.then([&](const int&) { return inner.future(); });
    // An exception thrown inside a continuation becomes the derived future's error instead of
    // propagating out of setValue.
    auto thrown = source.future().then([](const int&) -> int { throw std::runtime_error("bad"); });
    source.setValue(21);
    EXPECT_EQ(mapped.value(), 42);
    EXPECT_FALSE(flattened.isFinished());
    inner.setValue("done");
    EXPECT_EQ(flattened.value(), "done");
    ASSERT_TRUE(thrown.hasError());

    UiPromise<void> failing;
    bool ran = false;
    // When the source fails, then skips the continuation and forwards the error to skipped.
    auto skipped = failing.future().then([&] { ran = true; });
    failing.setError(std::make_exception_ptr(std::runtime_error("x")));
    EXPECT_TRUE(skipped.hasError());
    EXPECT_FALSE(ran);
    // ignoringErrors turns the failed void future into one that holds a value.
    EXPECT_TRUE(failing.future().ignoringErrors().hasValue());
}

TEST(UiFuture, WhenAllWaitsForEveryFutureAndReportsTheFirstErrorInListOrder) {
    UiPromise<void> a, b, c;
    auto all = whenAll({a.future(), b.future(), c.future()});
    // c fails first in time, but b comes earlier in the list, so b's error is the one reported.
    c.setError(std::make_exception_ptr(std::runtime_error("c")));
    b.setError(std::make_exception_ptr(std::logic_error("b")));
    EXPECT_FALSE(all.isFinished()) << "a failure does not cut the wait short";
    a.setValue();
    ASSERT_TRUE(all.hasError());
    try {
        std::rethrow_exception(all.error());
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "b");
    }
    // An empty list settles successfully at once.
    EXPECT_TRUE(whenAll({}).hasValue());
}
