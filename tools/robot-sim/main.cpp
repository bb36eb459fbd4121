// A simulated robot on this computer, for trying the application without hardware.
//
//   robot_sim [--host 127.0.0.1] [--web-port 8080] [--stream-port 8081] [--telemetry-hz 20] ...
//
// then start the application with the environment it prints. Commands typed on
// standard input (see "help") make the robot misbehave on cue.

#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTextStream>
#include <cstdio>

#include "tools/robot-sim/sim_console.h"
#include "tools/robot-sim/simulated_robot.h"

using lv::sim::SimulatedRobot;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("robot_sim"));

    // The parser's help option prints usage and exits inside process() before any setting is read.
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Simulated Lumenvole robot on a local address."));
    parser.addHelpOption();
    const QCommandLineOption host({QStringLiteral("host")}, QStringLiteral("Address to listen on."),
                                  QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption webPort({QStringLiteral("web-port")},
                                     QStringLiteral("Port of /ws and /ota (the robot's 80)."), QStringLiteral("port"),
                                     QStringLiteral("8080"));
    const QCommandLineOption streamPort({QStringLiteral("stream-port")},
                                        QStringLiteral("Port of /stream (the robot's 81)."), QStringLiteral("port"),
                                        QStringLiteral("8081"));
    const QCommandLineOption protocol({QStringLiteral("protocol")}, QStringLiteral("Protocol version, 1 or 2."),
                                      QStringLiteral("n"), QStringLiteral("2"));
    const QCommandLineOption version({QStringLiteral("firmware")}, QStringLiteral("Firmware version reply."),
                                     QStringLiteral("text"), QStringLiteral("V1.2.0"));
    const QCommandLineOption noVersion({QStringLiteral("no-version")},
                                       QStringLiteral("Never answer the version request."));
    const QCommandLineOption telemetry({QStringLiteral("telemetry-hz")}, QStringLiteral("Telemetry rate, 0 for none."),
                                       QStringLiteral("hz"), QStringLiteral("20"));
    parser.addOptions({host, webPort, streamPort, protocol, version, noVersion, telemetry});
    parser.process(app);

    lv::sim::RobotSettings settings;
    settings.address = QHostAddress(parser.value(host));
    // Non-numeric text converts to 0. The cast keeps only the low 16 bits, so 70000 would become
    // 4464.
    settings.webPort = static_cast<quint16>(parser.value(webPort).toUInt());
    settings.streamPort = static_cast<quint16>(parser.value(streamPort).toUInt());
    // As with the ports, text that is not a number gives 0 here.
    settings.protocolVersion = parser.value(protocol).toInt();
    settings.firmwareVersion = parser.value(version);
    settings.answerVersion = !parser.isSet(noVersion);
    settings.telemetryHz = parser.value(telemetry).toInt();
    // QHostAddress is null when the text does not parse as an address. A bad address therefore
    // exits with 2 before anything is opened.
    if (settings.address.isNull()) {
        std::fprintf(stderr, "robot_sim: \"%s\" is not an address\n", qPrintable(parser.value(host)));
        return 2;
    }

    SimulatedRobot robot(settings);
    QTextStream out(stdout);
    // Connected before start() so that lines the robot logs while starting are printed too.
    QObject::connect(&robot, &SimulatedRobot::logLine, [&out](const QString& line) { out << line << Qt::endl; });
    if (!robot.start()) {
        std::fprintf(stderr, "robot_sim: cannot listen on %s ports %u and %u\n", qPrintable(robot.host()),
                     settings.webPort, settings.streamPort);
        return 1;
    }
    // The printed variables point the application's WebSocket and update ports at the same web
    // port, because /ws and /ota share one server.
    out << "Simulated robot: WebSocket " << robot.webSocketUrl() << ", camera http://" << robot.host() << ':'
        << robot.streamPort() << "/stream, update http://" << robot.host() << ':' << robot.webPort() << "/ota\n"
        << "Start the application with:\n  LUMENVOLE_ROBOT_HOST=" << robot.host()
        << " LUMENVOLE_ROBOT_WS_PORT=" << robot.webPort() << " LUMENVOLE_ROBOT_OTA_PORT=" << robot.webPort()
        << " LUMENVOLE_ROBOT_STREAM_PORT=" << robot.streamPort() << "\nType \"help\" for commands." << Qt::endl;

    lv::sim::SimConsole console(robot);
    // Standard input is watched through the event loop instead of a blocking read, so the robot
    // keeps serving while nobody types.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        // A raw read takes whatever is available, which may be part of a line or several lines at
        // once.
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer - 1);
        if (count <= 0) {
            // A notifier left enabled at end of file would keep firing with zero-byte reads.
            input.setEnabled(false);  // end of input: keep serving until interrupted
            return;
        }
        // Static so that a partial line survives until a later read delivers its newline.
        static QString pending;
        pending += QString::fromUtf8(buffer, static_cast<int>(count));
        // Each pass takes one complete line. For example, "help\nfau" runs "help" and keeps "fau"
        // for later.
        while (pending.contains(QLatin1Char('\n'))) {
            const QString line = pending.section(QLatin1Char('\n'), 0, 0);
            pending = pending.section(QLatin1Char('\n'), 1);
            // "quit" is handled here, not by the console, because it ends the event loop; the
            // lines still pending are dropped.
            if (line.trimmed() == QStringLiteral("quit")) {
                QCoreApplication::quit();
                return;
            }
            const QString reply = console.execute(line);
            // Commands that answer nothing print no empty line.
            if (!reply.isEmpty()) out << reply << Qt::endl;
        }
    });
    return app.exec();
}
