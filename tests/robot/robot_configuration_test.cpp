/*
 * Tests that RobotConfiguration::fromEnvironment builds the WebSocket, camera-stream and OTA URLs
 * from one host and three separate ports. It checks the values used when the environment is empty,
 * that each variable moves only its own endpoint, and that an unusable value is logged once,
 * naming its variable, while the default stays in use.
 */
#include "robot/robot_configuration.h"

#include <gtest/gtest.h>

#include "tests/support/log_capture.h"

using namespace lv;

namespace {

QProcessEnvironment environment(std::initializer_list<std::pair<const char*, const char*>> values) {
    QProcessEnvironment env;
    for (const auto& [name, value] : values) env.insert(QString::fromLatin1(name), QString::fromLatin1(value));
    return env;
}

}  // namespace

TEST(RobotConfiguration, DefaultsToTheRobotsAccessPoint) {
    const RobotConfiguration config = RobotConfiguration::fromEnvironment(QProcessEnvironment());
    EXPECT_EQ(config.webSocketUrl().toString(), "ws://192.168.4.1:80/ws");
    EXPECT_EQ(config.cameraStreamUrl().toString(), "http://192.168.4.1:81/stream");
    EXPECT_EQ(config.otaUrl().toString(), "http://192.168.4.1:80/ota");
}

TEST(RobotConfiguration, EnvironmentPointsEveryEndpointElsewhere) {
    // The host carries spaces on both sides, so the expected URLs show that it is trimmed before
    // use.
    const RobotConfiguration config =
        RobotConfiguration::fromEnvironment(environment({{"LUMENVOLE_ROBOT_HOST", " 127.0.0.1 "},
                                                         {"LUMENVOLE_ROBOT_WS_PORT", "8080"},
                                                         {"LUMENVOLE_ROBOT_STREAM_PORT", "8081"},
                                                         {"LUMENVOLE_ROBOT_OTA_PORT", "8082"}}));
    EXPECT_EQ(config.webSocketUrl().toString(), "ws://127.0.0.1:8080/ws");
    EXPECT_EQ(config.cameraStreamUrl().toString(), "http://127.0.0.1:8081/stream");
    EXPECT_EQ(config.otaUrl().toString(), "http://127.0.0.1:8082/ota");
}

TEST(RobotConfiguration, UnusableValuesAreLoggedAndTheDefaultsKept) {
    // Each row is tried on its own: a port that is not a number, ports 0 and 65536 just outside
    // 1..65535, an empty host, and a host with a space and a slash.
    const std::vector<std::pair<const char*, const char*>> table{{"LUMENVOLE_ROBOT_WS_PORT", "eighty"},
                                                                 {"LUMENVOLE_ROBOT_WS_PORT", "0"},
                                                                 {"LUMENVOLE_ROBOT_WS_PORT", "65536"},
                                                                 {"LUMENVOLE_ROBOT_HOST", ""},
                                                                 {"LUMENVOLE_ROBOT_HOST", "robot host/ws"}};
    for (const auto& [name, value] : table) {
        // A fresh capture for each row, so the count of one entry belongs to that row alone.
        lvtest::LogCapture log;
        const RobotConfiguration config = RobotConfiguration::fromEnvironment(environment({{name, value}}));
        EXPECT_EQ(config.webSocketUrl().toString(), "ws://192.168.4.1:80/ws") << name << '=' << value;
        // ASSERT ends the test on a wrong count, because the next line reads entries()[0], which
        // would not exist for an empty log.
        ASSERT_EQ(log.entries().size(), 1u) << name << '=' << value;
        EXPECT_TRUE(log.contains(QString::fromLatin1(name))) << log.entries()[0].text.toStdString();
    }
}
