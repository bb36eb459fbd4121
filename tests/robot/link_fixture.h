#pragma once

#include <vector>

#include "robot/transport/robot_transport.h"
#include "robot/transport/transport_settings.h"
#include "tests/robot_sim/sim_fixture.h"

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

}  // namespace lvtest
