#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QUrl>

namespace lv {

// Where the robot is reached. The robot's own access point always hands out the
// same address, so these defaults work out of the box; the environment can point
// the application at a simulated robot (or another host) instead.
struct RobotConfiguration {
    static inline const QString kDefaultHost = QStringLiteral("192.168.4.1");

    QString host = kDefaultHost;
    int webSocketPort = 80;
    QString webSocketPath = QStringLiteral("/ws");
    int streamPort = 81;
    QString streamPath = QStringLiteral("/stream");
    int otaPort = 80;
    QString otaPath = QStringLiteral("/ota");

    QUrl webSocketUrl() const;
    QUrl cameraStreamUrl() const;
    QUrl otaUrl() const;

    // The only place the environment is read: LUMENVOLE_ROBOT_HOST,
    // LUMENVOLE_ROBOT_WS_PORT, LUMENVOLE_ROBOT_STREAM_PORT, LUMENVOLE_ROBOT_OTA_PORT.
    // A value that is not a host or a port is logged and the default kept.
    static RobotConfiguration fromEnvironment(
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
};

}  // namespace lv
