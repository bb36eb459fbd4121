#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <functional>
#include <vector>

#include "robot/transport/robot_transport.h"
#include "robot/transport/transport_settings.h"
#include "tools/robot-sim/simulated_robot.h"

namespace lvtest {

// The worker's waits, shortened so the real link runs quickly on loopback.
// Pings are far apart unless a test is about them.
inline lv::RobotTransportSettings fastLinkSettings() {
    lv::RobotTransportSettings settings;
    settings.openDelayMs = 5;
    settings.probeConnectTimeoutMs = 1000;
    settings.probeResponseTimeoutMs = 300;
    settings.openTimeoutMs = 3000;
    settings.pingIntervalMs = 60000;
    settings.closeTimeoutMs = 1000;
    settings.disconnectReportDelayMs = 20;
    return settings;
}

// Real-time waits in these tests are bounded; a link that works answers in milliseconds.
constexpr int kLinkWaitMs = 5000;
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

// Lets the link run for a while, for checks that something does not happen.
inline void runFor(int ms) {
    QDeadlineTimer deadline(ms);
    waitUntil([&] { return deadline.hasExpired(); }, ms + 1000);
}

// Everything a transport reported, in order.
class InboundLog {
public:
    explicit InboundLog(lv::RobotTransport& transport) {
        QObject::connect(&transport, &lv::RobotTransport::inbound, &context_,
                         [this](const lv::RobotTransportMessage& message) { messages_.push_back(message); });
    }

    const std::vector<lv::RobotTransportMessage>& messages() const { return messages_; }
    int count(lv::RobotTransportMessage::Kind kind) const {
        int n = 0;
        for (const auto& message : messages_) n += message.kind == kind;
        return n;
    }
    bool waitFor(lv::RobotTransportMessage::Kind kind, int times = 1) {
        return waitUntil([&] { return count(kind) >= times; });
    }
    QStringList frames() const {
        QStringList texts;
        for (const auto& message : messages_)
            if (message.isFrame()) texts << message.text;
        return texts;
    }
    bool waitForFrame(const QString& text) {
        return waitUntil([&] { return frames().contains(text); });
    }
    void clear() { messages_.clear(); }

private:
    QObject context_;
    std::vector<lv::RobotTransportMessage> messages_;
};

// A simulated robot on 127.0.0.1 with ports chosen by the system.
inline std::unique_ptr<lv::sim::SimulatedRobot> startRobot(lv::sim::RobotSettings settings = {}) {
    settings.address = QHostAddress::LocalHost;
    auto robot = std::make_unique<lv::sim::SimulatedRobot>(settings);
    if (!robot->start()) return nullptr;
    return robot;
}

}  // namespace lvtest
