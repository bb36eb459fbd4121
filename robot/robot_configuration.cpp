/*
 * Builds the robot's WebSocket, camera stream and OTA URLs from one host and three ports.
 * fromEnvironment lets environment variables replace the host and ports; a value that does not
 * validate is logged and the existing value is kept.
 */
#include "robot/robot_configuration.h"

#include "core/foundation/app_log.h"

namespace lv {
namespace {

QUrl endpoint(const QString& scheme, const QString& host, int port, const QString& path) {
    QUrl url;
    url.setScheme(scheme);
    url.setHost(host);
    url.setPort(port);
    url.setPath(path);
    return url;
}

void readPort(const QProcessEnvironment& environment, const QString& name, int& port) {
    if (!environment.contains(name)) return;
    const QString text = environment.value(name).trimmed();
    bool ok = false;
    const int value = text.toInt(&ok);
    // Only 1 to 65535 is accepted; "0", "70000" or "abc" keep the current port and log a warning.
    if (ok && value > 0 && value <= 65535) {
        port = value;
        return;
    }
    Logger::named(QStringLiteral("lumenvole.robot"))
        .warning(QStringLiteral("Ignoring %1=\"%2\": not a port number; using %3.").arg(name, text).arg(port));
}

void readHost(const QProcessEnvironment& environment, QString& host) {
    const QString name = QStringLiteral("LUMENVOLE_ROBOT_HOST");
    if (!environment.contains(name)) return;
    const QString text = environment.value(name).trimmed();
    QUrl probe;
    probe.setScheme(QStringLiteral("ws"));
    probe.setHost(text, QUrl::StrictMode);
    // Empty text is rejected by its own check, and anything else must pass QUrl's strict host
    // parsing.
    if (!text.isEmpty() && probe.isValid() && !probe.host().isEmpty()) {
        // The host is stored as QUrl normalized it, so a name is kept in lowercase.
        host = probe.host();
        return;
    }
    Logger::named(QStringLiteral("lumenvole.robot"))
        .warning(QStringLiteral("Ignoring %1=\"%2\": not a host name or address; using %3.").arg(name, text, host));
}

}  // namespace

QUrl RobotConfiguration::webSocketUrl() const {
    return endpoint(QStringLiteral("ws"), host, webSocketPort, webSocketPath);
}

QUrl RobotConfiguration::cameraStreamUrl() const {
    return endpoint(QStringLiteral("http"), host, streamPort, streamPath);
}

QUrl RobotConfiguration::otaUrl() const { return endpoint(QStringLiteral("http"), host, otaPort, otaPath); }

// Each variable is read on its own, so one bad value leaves the others in effect.
RobotConfiguration RobotConfiguration::fromEnvironment(const QProcessEnvironment& environment) {
    RobotConfiguration configuration;
    readHost(environment, configuration.host);
    readPort(environment, QStringLiteral("LUMENVOLE_ROBOT_WS_PORT"), configuration.webSocketPort);
    readPort(environment, QStringLiteral("LUMENVOLE_ROBOT_STREAM_PORT"), configuration.streamPort);
    readPort(environment, QStringLiteral("LUMENVOLE_ROBOT_OTA_PORT"), configuration.otaPort);
    return configuration;
}

}  // namespace lv
