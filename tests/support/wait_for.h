#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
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

}  // namespace lvtest
