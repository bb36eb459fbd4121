#pragma once

#include <QString>

namespace lv::sim {

class SimulatedRobot;

// Typed commands for driving the simulated robot by hand (and from scripts).
class SimConsole {
public:
    explicit SimConsole(SimulatedRobot& robot) : robot_(robot) {}

    // Runs one command line and returns what to print. Unknown or malformed
    // commands change nothing and say so.
    QString execute(const QString& line);
    static QString help();

private:
    SimulatedRobot& robot_;
};

}  // namespace lv::sim
