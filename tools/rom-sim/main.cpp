// A simulated ESP32-S3 ROM bootloader on a pseudo-terminal, for trying the USB
// flasher without a robot.
//
//   rom_sim [--app-mode] [--silent] [--chip-magic 0x00F01D83] [--error-at-block 3]
//           [--corrupt-md5] [--garbage] [--delay-ms 20] [--hang-up-at-block 5]
//           [--blank-flash] [--no-flash-read] [--preload 0x8000:table.bin]
//           [--boot-slot 1] [--save 0xE000:0x2000:otadata.bin]
//
// The flash holds the robot's partition table unless --blank-flash is given;
// --preload puts a file's bytes at an offset, --boot-slot gives boot data that
// selects that OTA slot. The boot data and the app the bootloader would start
// are printed at the start and again when stopped, when --save writes flash
// ranges to files.
//
// It prints the serial device, and the environment that makes the application
// offer it as a robot without touching its modem lines. A pseudo-terminal has
// none, so the device starts in download mode unless --app-mode is given.

#include <csignal>
#include <cstdio>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>

#include "robot/usb_flash/esp_image.h"
#include "robot/usb_flash/usb_robot_discovery.h"
#include "tools/rom-sim/pty_rom_server.h"

using lv::sim::PtyRomServer;
using lv::sim::RomFaults;
using lv::sim::SimulatedEsp32S3Rom;

namespace {

// A flash range from the command line; length stays 0 for --preload, which takes its length from
// the file.
struct FlashRange {
    std::int64_t offset = 0;
    std::int64_t length = 0;
    QString file;
};

// "OFFSET:FILE" or "OFFSET:LENGTH:FILE", numbers in C notation; the file may hold colons.
std::optional<FlashRange> parseRange(const QString& text, bool withLength) {
    // Splitting on every colon and rejoining the tail keeps a file name with colons whole, e.g.
    // "0x8000:a:b.bin" gives offset 0x8000 and file "a:b.bin".
    const QStringList parts = text.split(QLatin1Char(':'));
    const int numbers = withLength ? 2 : 1;
    // There must be at least one part past the numbers, so "0x8000" alone, with no file, is
    // refused.
    if (parts.size() <= numbers) return std::nullopt;
    FlashRange range;
    bool ok = false;
    // Base 0 takes C notation: "0x8000" is hexadecimal, a leading 0 is octal, anything else
    // decimal.
    range.offset = parts[0].toLongLong(&ok, 0);
    if (!ok || range.offset < 0) return std::nullopt;
    if (withLength) {
        range.length = parts[1].toLongLong(&ok, 0);
        // A save range must be non-empty and lie wholly inside the flash; preload ranges are
        // checked against the file size later, in main.
        if (!ok || range.length <= 0 || range.offset + range.length > SimulatedEsp32S3Rom::kFlashSize) return std::nullopt;
    }
    range.file = parts.mid(numbers).join(QLatin1Char(':'));
    return range;
}

// The boot data area the flash's table names (0xE000 without one), its
// bytes, and the app the bootloader would start.
void printBootData(SimulatedEsp32S3Rom& rom, const char* when) {
    // These defaults are used when the flash holds no readable partition table or the table has no
    // entry of type 1, subtype 0.
    std::int64_t offset = 0xE000, size = 0x2000;
    bool named = false;
    // When several entries match, the last one in the table wins.
    if (const auto table = lv::tryParsePartitionTable(rom.readFlash(lv::kEspPartitionTableOffset,
                                                                    lv::kEspPartitionTableBytes)))
        for (const auto& entry : *table)
            if (entry.type == 1 && entry.subtype == 0) offset = entry.offset, size = entry.size, named = true;
    const QByteArray bytes = rom.readFlash(offset, size);
    std::printf("%s: %s at 0x%llx (%lld bytes):", when,
                named ? "boot data" : "no boot data in the partition table; the usual area", static_cast<long long>(offset),
                static_cast<long long>(size));
    // For each sector of the area this prints its first 32 bytes and how many bytes of the sector
    // differ from the erased value 0xFF.
    for (std::int64_t sector = 0; sector < size; sector += SimulatedEsp32S3Rom::kSectorSize) {
        const QByteArray head = bytes.mid(qsizetype(sector), 32);
        const qsizetype set = std::count_if(bytes.begin() + sector, bytes.begin() + std::min(size, sector + 0x1000),
                                            [](char c) { return quint8(c) != 0xFF; });
        std::printf("\n  +0x%04llx: %s (%lld bytes not 0xFF in this sector)", static_cast<long long>(sector),
                    head.toHex(' ').constData(), static_cast<long long>(set));
    }
    // bootAppOffset reads the same table and boot data, so this line shows which app the bytes
    // just printed would select.
    const auto app = rom.bootAppOffset();
    if (app)
        std::printf("\n  the bootloader would start the app at 0x%llx\n", static_cast<long long>(*app));
    else
        std::printf("\n  the bootloader would find no app to start\n");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("rom_sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Simulated ESP32-S3 ROM bootloader on a pseudo-terminal."));
    parser.addHelpOption();
    const QCommandLineOption appMode({QStringLiteral("app-mode")}, QStringLiteral("Start running the app, not the ROM."));
    const QCommandLineOption silent({QStringLiteral("silent")}, QStringLiteral("Never answer (a charge-only cable)."));
    // The default of 9 is parsed like any given value, through toUInt with base 0.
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
    const QCommandLineOption blankFlash({QStringLiteral("blank-flash")},
                                        QStringLiteral("Start with erased flash, without the robot's partition table."));
    const QCommandLineOption noFlashRead({QStringLiteral("no-flash-read")}, QStringLiteral("Refuse to read flash out."));
    const QCommandLineOption preload({QStringLiteral("preload")}, QStringLiteral("Put a file's bytes at an offset."),
                                     QStringLiteral("offset:file"));
    const QCommandLineOption bootSlot({QStringLiteral("boot-slot")},
                                      QStringLiteral("Boot data at 0xE000 that selects OTA slot n."), QStringLiteral("n"));
    const QCommandLineOption save({QStringLiteral("save")}, QStringLiteral("When stopped, write a flash range to a file."),
                                  QStringLiteral("offset:length:file"));
    parser.addOptions({appMode, silent, chipMagic, errorAtBlock, corruptMd5, garbage, delay, hangUp, blankFlash,
                       noFlashRead, preload, bootSlot, save});
    parser.process(app);

    RomFaults faults;
    faults.silent = parser.isSet(silent);
    bool ok = false;
    faults.chipMagic = parser.value(chipMagic).toUInt(&ok, 0);
    // showHelp prints the help and ends the process with status 2, so a chip magic that is not a
    // number never reaches the ROM.
    if (!ok) parser.showHelp(2);
    // Only the block number comes from the command line; the other two fields of the block error
    // are fixed here.
    if (parser.isSet(errorAtBlock)) faults.errorAtBlock = RomFaults::BlockError{parser.value(errorAtBlock).toInt(), 8, -1};
    faults.corruptMd5 = parser.isSet(corruptMd5);
    faults.garbage = parser.isSet(garbage);
    // A value that is not a number reads as 0, which means no delay.
    faults.replyDelayMs = parser.value(delay).toInt();
    // A value that is not a number reads as 0, which names block 0.
    if (parser.isSet(hangUp)) faults.hangUpAtBlock = parser.value(hangUp).toInt();
    faults.blankFlash = parser.isSet(blankFlash);
    faults.noFlashRead = parser.isSet(noFlashRead);
    std::vector<std::pair<std::int64_t, QByteArray>> preloads;
    // The boot data goes into the list before any --preload, and preloads are applied in order, so
    // a --preload over 0xE000 replaces it.
    if (parser.isSet(bootSlot)) {
        const int slot = parser.value(bootSlot).toInt(&ok);
        if (!ok || slot < 0 || slot > 15) parser.showHelp(2);
        preloads.emplace_back(0xE000, SimulatedEsp32S3Rom::bootDataSelecting(slot));
    }
    for (const QString& text : parser.values(preload)) {
        const auto range = parseRange(text, false);
        // When the range cannot be parsed the file name is empty, so open fails and both faults
        // land in the same message.
        QFile file(range ? range->file : QString());
        if (!range || !file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "rom_sim: cannot preload %s\n", qPrintable(text));
            return 2;
        }
        const QByteArray bytes = file.readAll();
        // The check uses the file's actual size, so an empty file fits anywhere within the flash.
        if (range->offset + bytes.size() > SimulatedEsp32S3Rom::kFlashSize) {
            std::fprintf(stderr, "rom_sim: %s does not fit the flash\n", qPrintable(text));
            return 2;
        }
        preloads.emplace_back(range->offset, bytes);
    }
    std::vector<FlashRange> saves;
    for (const QString& text : parser.values(save)) {
        const auto range = parseRange(text, true);
        if (!range) {
            std::fprintf(stderr, "rom_sim: cannot read the range %s\n", qPrintable(text));
            return 2;
        }
        saves.push_back(*range);
    }

    // Block the stop signals before the server thread starts, so only sigwait sees them.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    // Threads inherit the signal mask of the thread that creates them, so this must come before
    // the server is constructed, since its constructor starts the serving thread.
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    PtyRomServer server(faults);
    // The server reports failure only through an empty slave path, with the reason in error().
    if (server.slavePath().isEmpty()) {
        std::fprintf(stderr, "rom_sim: %s\n", qPrintable(server.error()));
        return 1;
    }
    // withRom holds the server's mutex, so the serving thread cannot feed the ROM while the flash
    // is being filled and printed.
    server.withRom([&](SimulatedEsp32S3Rom& rom) {
        for (const auto& [offset, bytes] : preloads) rom.preloadFlash(offset, bytes);
        printBootData(rom, "At the start");
    });
    // Download mode is entered only after the preloads, so the flash already holds them when the
    // ROM's banner goes out.
    if (!parser.isSet(appMode)) server.enterDownloadMode();
    std::printf("Simulated ROM bootloader on %s (Ctrl-C to stop)\n", qPrintable(server.slavePath()));
    // A NAME=value line, ready for a shell to take into the environment of the application.
    std::printf("%s=%s\n", lv::kUsbFlashDeviceVariable, qPrintable(server.slavePath()));
    std::fflush(stdout);

    int signal = 0;
    // The signal's number is not used; either stop signal leads to the same printing and saving.
    sigwait(&stop, &signal);
    int status = 0;
    server.withRom([&](SimulatedEsp32S3Rom& rom) {
        printBootData(rom, "When stopped");
        for (const FlashRange& range : saves) {
            QFile file(range.file);
            // NewOnly makes open fail on an existing file, and a short write counts as failure as
            // well; each failing range sets the exit status to 1 while the remaining ones are
            // still tried.
            if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) ||
                file.write(rom.readFlash(range.offset, range.length)) != range.length) {
                std::fprintf(stderr, "rom_sim: cannot write %s (it must not exist yet)\n", qPrintable(range.file));
                status = 1;
            }
        }
    });
    return status;
}
