#pragma once

#include <memory>

#include "tests/support/wait_for.h"
#include "tools/robot-sim/simulated_robot.h"

namespace lvtest {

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
