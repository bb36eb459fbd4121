// A simulated ESP32-S3 ROM bootloader on a pseudo-terminal, for trying the USB
// flasher without a robot.
//
//   rom_sim [--app-mode] [--silent] [--chip-magic 0x00F01D83] [--error-at-block 3]
//           [--corrupt-md5] [--garbage] [--delay-ms 20] [--hang-up-at-block 5]
//
// It prints the serial device, and the environment that makes the application
// offer it as a robot without touching its modem lines. A pseudo-terminal has
// none, so the device starts in download mode unless --app-mode is given.

#include <csignal>
#include <cstdio>

#include <QCommandLineParser>
#include <QCoreApplication>

#include "robot/usb_flash/usb_robot_discovery.h"
#include "tools/rom-sim/pty_rom_server.h"

using lv::sim::PtyRomServer;
using lv::sim::RomFaults;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("rom_sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Simulated ESP32-S3 ROM bootloader on a pseudo-terminal."));
    parser.addHelpOption();
    const QCommandLineOption appMode({QStringLiteral("app-mode")}, QStringLiteral("Start running the app, not the ROM."));
    const QCommandLineOption silent({QStringLiteral("silent")}, QStringLiteral("Never answer (a charge-only cable)."));
    const QCommandLineOption chipMagic({QStringLiteral("chip-magic")}, QStringLiteral("Chip magic word to report."),
                                       QStringLiteral("value"), QStringLiteral("9"));
    const QCommandLineOption errorAtBlock({QStringLiteral("error-at-block")},
                                          QStringLiteral("Answer flash data block n with a flash write error."),
                                          QStringLiteral("n"));
    const QCommandLineOption corruptMd5({QStringLiteral("corrupt-md5")}, QStringLiteral("Report a wrong MD5."));
    const QCommandLineOption garbage({QStringLiteral("garbage")}, QStringLiteral("Send junk between replies."));
    const QCommandLineOption delay({QStringLiteral("delay-ms")}, QStringLiteral("Delay before every reply."),
                                   QStringLiteral("ms"), QStringLiteral("0"));
    const QCommandLineOption hangUp({QStringLiteral("hang-up-at-block")},
                                    QStringLiteral("Vanish when flash data block n arrives."), QStringLiteral("n"));
    parser.addOptions({appMode, silent, chipMagic, errorAtBlock, corruptMd5, garbage, delay, hangUp});
    parser.process(app);

    RomFaults faults;
    faults.silent = parser.isSet(silent);
    bool ok = false;
    faults.chipMagic = parser.value(chipMagic).toUInt(&ok, 0);
    if (!ok) parser.showHelp(2);
    if (parser.isSet(errorAtBlock)) faults.errorAtBlock = RomFaults::BlockError{parser.value(errorAtBlock).toInt(), 8, -1};
    faults.corruptMd5 = parser.isSet(corruptMd5);
    faults.garbage = parser.isSet(garbage);
    faults.replyDelayMs = parser.value(delay).toInt();
    if (parser.isSet(hangUp)) faults.hangUpAtBlock = parser.value(hangUp).toInt();

    // Block the stop signals before the server thread starts, so only sigwait sees them.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    PtyRomServer server(faults);
    if (server.slavePath().isEmpty()) {
        std::fprintf(stderr, "rom_sim: %s\n", qPrintable(server.error()));
        return 1;
    }
    if (!parser.isSet(appMode)) server.enterDownloadMode();
    std::printf("Simulated ROM bootloader on %s (Ctrl-C to stop)\n", qPrintable(server.slavePath()));
    std::printf("%s=%s\n", lv::kUsbFlashDeviceVariable, qPrintable(server.slavePath()));
    std::fflush(stdout);

    int signal = 0;
    sigwait(&stop, &signal);
    return 0;
}
