#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <functional>

namespace lvtest {

// Runs the event loop until `done` holds or `ms` have passed; returns `done()`.
inline bool waitFor(const std::function<bool()>& done, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

}  // namespace lvtest
