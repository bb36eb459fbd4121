#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <functional>
#include <memory>

#include "tools/robot-sim/simulated_robot.h"

namespace lvtest {

// Real-time waits in these tests are bounded. A loopback exchange answers in
// milliseconds on an idle machine, but the bound only stops a test whose
// answer never comes: on a machine busy with other tests it may take seconds.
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

// A simulated robot on 127.0.0.1 with ports chosen by the system.
inline std::unique_ptr<lv::sim::SimulatedRobot> startRobot(lv::sim::RobotSettings settings = {}) {
    settings.address = QHostAddress::LocalHost;
    settings.webPort = 0;
    settings.streamPort = 0;
    auto robot = std::make_unique<lv::sim::SimulatedRobot>(settings);
    if (!robot->start()) return nullptr;
    return robot;
}

}  // namespace lvtest
