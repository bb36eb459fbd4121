#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThreadPool>
#include <QTimer>
#include <functional>

namespace lvtest {

// Runs the event loop until `done` holds or `ms` have passed; returns `done()`.
// The bound only stops a test whose event never comes: it returns as soon as
// `done` holds, and a machine busy with other tests may take many times
// longer than an idle one.
inline bool waitFor(const std::function<bool()>& done, int ms = 30000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// Real-time waits in the tests are bounded. A loopback exchange answers in
// milliseconds on an idle machine, and work on the worker pool lands as soon,
// but the bound only stops a test whose answer never comes: on a machine busy
// with other tests either may take seconds.
constexpr int kLinkWaitMs = 30000;
// How long "nothing happens" is watched for.
constexpr int kQuietMs = 400;

// Runs the event loop until the condition holds or the time is up. A short
// ticker wakes the loop, so it reacts to each step of a network exchange at
// once instead of sleeping between polls.
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = kLinkWaitMs) {
    QTimer ticker;
    ticker.start(2);
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

// Lets everything run for a while, for checks that something does not happen.
inline void runFor(int ms) {
    QDeadlineTimer deadline(ms);
    waitUntil([&] { return deadline.hasExpired(); }, ms + 1000);
}

// Waits until the work on the shared worker pool (a listing, a thumbnail) has
// posted its result to the event loop. Called before each turn of a clock the
// test drives by hand, it lets that clock move on from the work as on an idle
// machine, however long a busy one takes over it.
inline void awaitWorkerPool() { QThreadPool::globalInstance()->waitForDone(kLinkWaitMs); }

}  // namespace lvtest
