/*
 * Drives one flash run over the ROM download protocol. flash() checks the plan, opens the
 * transport, creates the frame reader and runs runPlan, then on every path cancels the reader and
 * closes the port. runPlan calls prepare (reset into the ROM, identify the chip, tame watchdogs,
 * attach and size the flash), optionally appends the boot data clearing, then erases, writes and
 * verifies each region in turn before a hard reset. Every checked ROM command goes through
 * checked(), which retries and turns a final failure into an Abort carrying a UsbFlashFailure;
 * flash() catches it as the run's result. phase_, done_ and total_ feed the progress callback
 * throughout.
 */
#include "robot/usb_flash/usb_flasher.h"

#include "core/foundation/error_text.h"

#include <QCryptographicHash>
#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>

#include "core/foundation/app_log.h"
#include "core/foundation/ui_coroutine.h"
#include "robot/usb_flash/esp_image.h"
#include "robot/usb_flash/rom_frame_reader.h"
#include "robot/usb_flash/usb_robot_boot_data.h"
#include "robot/usb_flash/usb_serial_port.h"

namespace lv {

namespace {

// How long the line must stay quiet before a retry, so a late reply to the try
// given up on is not taken for the answer to the next one.
constexpr std::int64_t kRetryQuietMs = 250;
constexpr int kBaudRate = 115200;
// Read during identification; prepare accepts only the value kEsp32S3ChipMagic and refuses any
// other reading before anything is written.
constexpr std::uint32_t kChipMagicRegister = 0x40001000;
constexpr std::uint32_t kEsp32S3ChipMagic = 9;
// Tells which unit the ROM talks through; 4 is the chip's own USB-JTAG serial
// unit, whose watchdogs would reset the chip half-way through a long flash.
constexpr std::uint32_t kConsoleRegister = 0x3FCEF14C;
// Compared against the register's low byte only, so the upper bits are ignored.
constexpr std::uint32_t kUsbJtagConsole = 4;
// disableWatchdogs writes each watchdog's unlock key into its protect register before touching its
// config register and writes zero into the protect register afterwards.
constexpr std::uint32_t kRtcWdtProtect = 0x600080B0;
constexpr std::uint32_t kRtcWdtConfig = 0x60008098;
constexpr std::uint32_t kSuperWdtProtect = 0x600080B8;
constexpr std::uint32_t kSuperWdtConfig = 0x600080B4;
constexpr std::uint32_t kRtcWdtUnlockKey = 0x50D83AA1;
constexpr std::uint32_t kSuperWdtUnlockKey = 0x8F1D312A;
// ORed into the super watchdog's config so that it feeds itself; its other bits are read back and
// kept.
constexpr std::uint32_t kSuperWdtAutoFeed = 1u << 31;
// Bit 0 forces the next boot into download mode; clearing it boots the app.
constexpr std::uint32_t kRtcOptionRegister = 0x6000812C;
// readPartitionTable reads in steps of this many bytes and treats any shorter reply as a failed
// read.
constexpr std::int64_t kReadFlashBlock = 64;


// No prefix or padding: 0x9000 gives "9000", so callers add "0x" themselves.
QString hex(std::int64_t value) { return QString::number(value, 16); }

// Lower-case, 32 digits, the same form usbFlashMd5Text produces, so the two compare as plain text.
QString md5Hex(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// What the system said when the port did not open: anything but a serial
// port's own failure counts as a failure to read or write it.
UsbSerialFailure portNotOpenedKind(const std::exception_ptr& error) {
    try {
        // Rethrown only to inspect its type; the exception itself is not propagated.
        std::rethrow_exception(error);
    } catch (const UsbSerialException& e) {
        return e.kind();
    } catch (...) {
    }
    // Reached for any exception that is not a UsbSerialException.
    return UsbSerialFailure::io;
}

// Why the port did not open, as a sentence for the user. The error's own text
// names the exception and the device; the log keeps it.
QString portNotOpenedText(UsbSerialFailure kind) {
    const QString opening = QStringLiteral("Could not open the robot's USB port");
    switch (kind) {
        case UsbSerialFailure::notFound: return opening + QStringLiteral(": the robot is no longer plugged in.");
        case UsbSerialFailure::permissionDenied:
            return opening + QStringLiteral(": this computer does not let the app use it.");
        case UsbSerialFailure::timeout: return opening + QStringLiteral(": it did not answer in time.");
        case UsbSerialFailure::io: break;
    }
    // The io kind, and any value outside the enum, gets the bare sentence without a reason.
    return opening + QLatin1Char('.');
}

// A null phase marks a failure from before any phase began, as for a plan refused before
// connecting.
UsbFlashFailure failure(UsbFlashFailureKind kind, QString message, std::optional<UsbFlashPhase> phase) {
    UsbFlashFailure f;
    f.kind = kind;
    f.message = std::move(message);
    f.phase = phase;
    return f;
}

}  // namespace

QString usbFlashPhaseName(UsbFlashPhase phase) {
    switch (phase) {
    case UsbFlashPhase::connecting: return QStringLiteral("connecting");
    case UsbFlashPhase::identifying: return QStringLiteral("identifying");
    case UsbFlashPhase::erasing: return QStringLiteral("erasing");
    case UsbFlashPhase::writing: return QStringLiteral("writing");
    case UsbFlashPhase::verifying: return QStringLiteral("verifying");
    case UsbFlashPhase::resetting: return QStringLiteral("resetting");
    case UsbFlashPhase::done: return QStringLiteral("done");
    }
    // Reached only for a value outside the enum.
    return {};
}

bool usbFlashWritingBegun(UsbFlashPhase phase) {
    // Every phase from erasing on, done included, counts as begun; connecting and identifying
    // change no flash contents.
    return phase != UsbFlashPhase::connecting && phase != UsbFlashPhase::identifying;
}

QString usbFlashFailureKindName(UsbFlashFailureKind kind) {
    switch (kind) {
    case UsbFlashFailureKind::notDetected: return QStringLiteral("notDetected");
    case UsbFlashFailureKind::wrongChip: return QStringLiteral("wrongChip");
    case UsbFlashFailureKind::unsafePlan: return QStringLiteral("unsafePlan");
    case UsbFlashFailureKind::bootDataUnclearable: return QStringLiteral("bootDataUnclearable");
    case UsbFlashFailureKind::writeFailed: return QStringLiteral("writeFailed");
    case UsbFlashFailureKind::verifyMismatch: return QStringLiteral("verifyMismatch");
    case UsbFlashFailureKind::timeout: return QStringLiteral("timeout");
    case UsbFlashFailureKind::transportError: return QStringLiteral("transportError");
    }
    return {};
}

// The text completes the sentence "The connected device is …" built in prepare, hence "an unknown
// chip" as the fallback.
QString usbFlashChipName(std::uint32_t magic) {
    switch (magic) {
    case 0x00F01D83: return QStringLiteral("ESP32");
    case 0x000007C6: return QStringLiteral("ESP32-S2");
    case 0xFFF0C101: return QStringLiteral("ESP8266");
    case 0x6921506F:
    case 0x1B31506F:
    case 0x4881606F:
    case 0x4361606F: return QStringLiteral("ESP32-C3");
    default: return QStringLiteral("an unknown chip");
    }
}

// Accepts either 32 ASCII hex digits, lower-cased, or 16 raw bytes, hex-encoded, so both reply
// forms compare equal to md5Hex of the same data. Every other size, or 32 bytes with a non-hex
// byte, yields a marker text that can never equal a digest, so the comparison fails.
QString usbFlashMd5Text(const QByteArray& data) {
    if (data.size() == 32) {
        // The ROM's text goes into a sentence for the user, so anything but hex
        // digits counts as malformed rather than being shown raw.
        const bool allHex = std::all_of(data.begin(), data.end(), [](char c) { return std::isxdigit(uchar(c)); });
        if (allHex) return QString::fromLatin1(data).toLower();
    } else if (data.size() == 16) {
        return QString::fromLatin1(data.toHex());
    }
    return QStringLiteral("<malformed %1-byte MD5 reply>").arg(data.size());
}

// Keeps references to the transport, clock and timer factory; the caller must keep them alive for
// as long as the flasher is used.
UsbFlasher::UsbFlasher(UsbFlashTransport& transport, UsbFlashTimings timings, Sleep sleep, const Clock& clock,
                       TimerFactory& timers)
    : transport_(transport), timings_(timings), sleep_(std::move(sleep)), clock_(clock), timers_(timers) {}

UsbFlasher::~UsbFlasher() = default;

// With reportIt false only the phase changes; runPlan uses that on entering writing so that the
// first writing report comes after a block's bytes are counted.
void UsbFlasher::enter(UsbFlashPhase phase, bool reportIt) {
    phase_ = phase;
    if (reportIt && onProgress_) onProgress_(UsbFlashProgress{phase_, done_, total_});
}

UiFuture<void> UsbFlasher::wait(std::chrono::microseconds duration) {
    if (sleep_) return sleep_(duration);
    UiPromise<void> woken;
    // Rounds up to whole milliseconds: 1500 µs waits 2 ms and 1 µs waits 1 ms, so a nonzero wait
    // never becomes zero.
    const auto ms = (duration.count() + 999) / 1000;
    // Kept in sleepTimer_ so the timer lives until it fires; a later wait replaces it and flash
    // releases it on the way out.
    sleepTimer_ = timers_.singleShot(int(ms), [woken]() mutable { woken.setValue(); });
    return woken.future();
}

UiFuture<UsbFlashResult> UsbFlasher::flash(UsbFlashPlan plan, ProgressCallback onProgress) {
    // Two runs would share the port and the reply queue: a caller's mistake.
    if (running_) throw std::logic_error("a flash run is already in progress on this flasher");
    onProgress_ = std::move(onProgress);
    // Starts from the plan's padded bytes; runPlan adds the boot data clearing when the plan asks
    // for one.
    total_ = plan.totalBytes();
    done_ = 0;
    phase_ = UsbFlashPhase::connecting;

    try {
        // create runs only checkRegions, and the test access can skip even that, so both checks
        // run here before the port is touched. A refusal returns without a phase and leaves
        // running_ false.
        UsbFlashPlan::checkRegions(plan.regions());
        UsbFlashPlan::checkPinnedBootParts(plan.regions());
    } catch (const UsbFlashPlanException& e) {
        co_return failure(UsbFlashFailureKind::unsafePlan,
                          QStringLiteral("Refused before connecting: ") + e.message() + QStringLiteral(". Nothing was written."),
                          std::nullopt);
    }

    // Set only after the checks, so a refused plan leaves the flasher free for another run.
    running_ = true;
    std::exception_ptr openError;
    try {
        co_await transport_.open(kBaudRate);
    } catch (...) {
        openError = std::current_exception();
    }
    // The system's wording goes only to the log; the user gets a sentence chosen by the serial
    // failure kind, which is also stored in portNotOpened.
    if (openError) {
        running_ = false;
        Logger::named(QStringLiteral("UsbFlasher"))
            .warning(QStringLiteral("Could not open the robot's USB port"), errorText(openError));
        UsbFlashFailure notOpened =
            failure(UsbFlashFailureKind::transportError, portNotOpenedText(portNotOpenedKind(openError)),
                    UsbFlashPhase::connecting);
        notOpened.portNotOpened = portNotOpenedKind(openError);
        co_return notOpened;
    }

    // From here the port is open, so every way out, a failure to subscribe to
    // its input included, goes through the cleanup below.
    std::optional<UsbFlashResult> result;
    try {
        reader_ = std::make_unique<RomFrameReader>(transport_, clock_, timers_);
        // The reader exists before connect runs, which clears it before each sync. An Abort
        // carries a ready-made failure; any other exception becomes a transportError tagged with
        // the phase reached at that moment.
        result = co_await runPlan(std::move(plan));
    } catch (const Abort& abort) {
        result = abort.failure;
    } catch (...) {
        result = failure(UsbFlashFailureKind::transportError,
                         QStringLiteral("USB connection error: ") + errorText(std::current_exception()), phase_);
    }

    // Cleanup errors are swallowed so that the run's own result is what the caller gets. The
    // reader is cancelled before the port closes.
    if (reader_) {
        try {
            co_await reader_->cancel();
        } catch (...) {
        }
        reader_.reset();
    }
    try {
        co_await transport_.close();
    } catch (...) {
    }
    sleepTimer_.reset();
    onProgress_ = nullptr;
    // Cleared last, so a new run can only begin once the port is closed and the callback dropped.
    running_ = false;
    co_return std::move(*result);
}

UiFuture<UsbFlashResult> UsbFlasher::runPlan(UsbFlashPlan plan) {
    co_await prepare();

    UsbFlashSuccess success;
    // A copy, so the clearing region can be appended without changing the plan.
    std::vector<UsbFlashRegion> regions = plan.regions();
    if (plan.bootDataAction() == UsbBootDataAction::clearRobots) {
        // Last, so that the boot data changes only once the app is written and checked.
        const UsbFlashRegion cleared = co_await bootDataClearing(*plan.appRegion());
        regions.push_back(cleared);
        try {
            // The whole list is checked again with the clearing appended, then the clearing's own
            // rule; a refusal comes before any erase, hence the identifying phase and "Nothing was
            // written".
            UsbFlashPlan::checkRegions(regions);
            UsbFlashPlan::checkBootDataClearing(cleared);
        } catch (const UsbFlashPlanException& e) {
            throw Abort{failure(UsbFlashFailureKind::unsafePlan,
                                QStringLiteral("Refused before writing: ") + e.message() +
                                    QStringLiteral(". Nothing was written."),
                                UsbFlashPhase::identifying)};
        }
        // Keeps done_ able to reach total_ once the clearing region is written too.
        total_ += cleared.data().size();
        success.bootDataCleared = true;
    }
    for (const UsbFlashRegion& region : regions) {
        const QString& name = region.name();
        const std::int64_t offset = region.offset();
        const QByteArray& data = region.data();
        const std::int64_t n = data.size();
        // Rounds up: a region two and a half blocks long takes 3 blocks.
        const std::int64_t blocks = (n + kEspFlashBlockSize - 1) / kEspFlashBlockSize;

        enter(UsbFlashPhase::erasing);
        // Arguments are made ahead of each co_await: GCC 12 cannot keep the
        // arrays behind braced lists and string literals alive across one.
        const QByteArray beginWords = packU32s({n, blocks, kEspFlashBlockSize, offset, 0});
        const QString eraseStep = QStringLiteral("erase ") + name;
        co_await checked(kEspFlashBegin, beginWords, UsbFlashPhase::erasing,
                         espScaledTimeout(timings_.erasePerMb, n, timings_.commandTimeout), eraseStep, 0, offset);

        enter(UsbFlashPhase::writing, false);
        const QString writeStep = QStringLiteral("write ") + name;
        for (std::int64_t seq = 0; seq < blocks; ++seq) {
            const std::int64_t start = seq * kEspFlashBlockSize;
            const std::int64_t end = std::min<std::int64_t>(start + kEspFlashBlockSize, n);
            // Each block is sent at full size; the tail of the last block is filled with 0xFF, and
            // the checksum covers the whole padded block.
            QByteArray block(kEspFlashBlockSize, char(0xFF));
            std::memcpy(block.data(), data.constData() + start, size_t(end - start));
            const std::uint32_t checksum = espFlashDataChecksum(block);
            // Block size and sequence number, two zero words, then the block itself.
            const QByteArray dataWords = packU32s({kEspFlashBlockSize, seq, 0, 0}) + block;
            co_await checked(kEspFlashData, dataWords, UsbFlashPhase::writing,
                             espScaledTimeout(timings_.writePerMb, kEspFlashBlockSize, timings_.commandTimeout),
                             writeStep, checksum, offset + start);
            // Only the region's real bytes count, not the 0xFF fill, so done_ ends equal to
            // total_.
            done_ += end - start;
            enter(UsbFlashPhase::writing);
        }

        enter(UsbFlashPhase::verifying);
        // The ROM hashes exactly n bytes at the offset, the same bytes md5Hex hashes locally, so
        // the fill of the last block is left out.
        const QByteArray md5Words = packU32s({offset, n, 0, 0});
        const QString verifyStep = QStringLiteral("verify ") + name;
        const EspRomResponse md5Reply =
            co_await checked(kEspSpiFlashMd5, md5Words, UsbFlashPhase::verifying,
                             espScaledTimeout(timings_.md5PerMb, n, timings_.commandTimeout), verifyStep);
        const QString actual = usbFlashMd5Text(md5Reply.data());
        const QString expected = md5Hex(data);
        // A mismatch aborts the whole run: later regions are not written and the chip is not
        // reset.
        if (actual != expected) {
            UsbFlashFailure mismatch =
                failure(UsbFlashFailureKind::verifyMismatch,
                        QStringLiteral("The robot's copy of the %1 does not match what was sent (MD5 %2, expected %3). "
                                       "Try again.")
                            .arg(name, actual, expected),
                        UsbFlashPhase::verifying);
            mismatch.failAt = offset;
            mismatch.region = name;
            mismatch.expectedMd5 = expected;
            mismatch.actualMd5 = actual;
            throw Abort{mismatch};
        }
        success.regions.push_back(UsbWrittenRegion{name, n});
    }

    // The reset happens only after every region has been written and verified.
    enter(UsbFlashPhase::resetting);
    co_await hardReset();
    enter(UsbFlashPhase::done);
    co_return success;
}

UiFuture<void> UsbFlasher::prepare() {
    // Everything prepare does comes before any erase, so each of its failures leaves the flash
    // untouched.
    enter(UsbFlashPhase::connecting);
    co_await connect();
    enter(UsbFlashPhase::identifying);

    const std::uint32_t magic = co_await readReg(kChipMagicRegister);
    // A wrong chip is refused before its console register is read or anything is written.
    if (magic != kEsp32S3ChipMagic) {
        UsbFlashFailure wrong = failure(UsbFlashFailureKind::wrongChip,
                                        QStringLiteral("The connected device is ") + usbFlashChipName(magic) +
                                            QStringLiteral(", not LumenVole's ESP32-S3. Nothing was written."),
                                        UsbFlashPhase::identifying);
        wrong.chipMagic = magic;
        throw Abort{wrong};
    }
    const std::uint32_t console = co_await readReg(kConsoleRegister);
    if ((console & 0xFF) == kUsbJtagConsole) co_await disableWatchdogs();

    const QByteArray attachWords = packU32s({0, 0});
    const QString attachStep = QStringLiteral("attach the flash chip");
    co_await checked(kEspSpiAttach, attachWords, UsbFlashPhase::identifying, timings_.commandTimeout, attachStep);
    // Tells the ROM the flash is kRobotFlashSize long with kFlashSectorSize sectors, matching the
    // plan checks' geometry.
    const QByteArray paramWords = packU32s({0, kRobotFlashSize, 0x10000, kFlashSectorSize, 0x100, 0xFFFF});
    const QString paramStep = QStringLiteral("set flash parameters");
    co_await checked(kEspSpiSetParams, paramWords, UsbFlashPhase::identifying, timings_.commandTimeout, paramStep);
}

// Without a readable table robotBootDataClearing gets nothing and decides from that; its textual
// reason becomes a bootDataUnclearable abort before anything is written.
UiFuture<UsbFlashRegion> UsbFlasher::bootDataClearing(UsbFlashRegion app) {
    const std::optional<QByteArray> table = co_await readPartitionTable();
    std::variant<UsbFlashRegion, QString> clearing =
        robotBootDataClearing(table ? tryParsePartitionTable(*table) : std::nullopt, app);
    if (auto* region = std::get_if<UsbFlashRegion>(&clearing)) co_return std::move(*region);
    throw Abort{failure(UsbFlashFailureKind::bootDataUnclearable,
                        std::get<QString>(clearing) + QStringLiteral(" Nothing was written."),
                        UsbFlashPhase::identifying)};
}

// Returns the table only when the robot's copy is known exactly; std::nullopt means it could not
// be had for certain.
UiFuture<std::optional<QByteArray>> UsbFlasher::readPartitionTable() {
    const QByteArray md5Words = packU32s({kEspPartitionTableOffset, kEspPartitionTableBytes, 0, 0});
    const QString md5Step = QStringLiteral("check the robot's partition table");
    const EspRomResponse md5Reply = co_await checked(kEspSpiFlashMd5, md5Words, UsbFlashPhase::identifying,
                                                     timings_.commandTimeout, md5Step);
    const QString onRobot = usbFlashMd5Text(md5Reply.data());
    // Robots carry the V1.2.0 table, and its digest alone tells it, which
    // every ROM can give; another table is read out.
    if (onRobot == md5Hex(v120PartitionTable())) co_return v120PartitionTable();
    QByteArray table;
    const QString readStep = QStringLiteral("read the robot's partition table");
    // Each reply must hold at least kReadFlashBlock bytes, and only that many are kept, so the
    // assembled copy is exactly kEspPartitionTableBytes long.
    for (std::int64_t at = 0; at < kEspPartitionTableBytes; at += kReadFlashBlock) {
        const QByteArray words = packU32s({kEspPartitionTableOffset + at, kReadFlashBlock});
        std::optional<EspRomResponse> reply;
        try {
            reply = co_await checked(kEspReadFlashSlow, words, UsbFlashPhase::identifying, timings_.commandTimeout,
                                     readStep);
        } catch (const Abort& abort) {
            // The robot refusing to read is an answer; its silence is not.
            if (abort.failure.kind != UsbFlashFailureKind::transportError) throw;
        }
        if (!reply || reply->data().size() < kReadFlashBlock) co_return std::nullopt;
        table += reply->data().left(kReadFlashBlock);
    }
    // A copy counts only when it is what the robot holds.
    if (md5Hex(table) != onRobot) co_return std::nullopt;
    co_return table;
}

UiFuture<void> UsbFlasher::connect() {
    // Each attempt resets the chip and then tries up to syncAttempts syncs, so at most
    // resetAttempts × syncAttempts syncs are sent; the failure message counts only the resets.
    for (int attempt = 0; attempt < timings_.resetAttempts; ++attempt) {
        // The board wires RTS to the chip's enable pin and DTR to its boot
        // strap: hold the strap low across the end of a reset to stay in the ROM.
        co_await transport_.setRts(false);
        co_await transport_.setDtr(false);
        co_await wait(timings_.resetStepDelay);
        co_await transport_.setDtr(true);
        co_await transport_.setRts(false);
        co_await wait(timings_.resetStepDelay);
        co_await transport_.setRts(true);
        co_await transport_.setDtr(false);
        co_await transport_.setRts(true);
        co_await wait(timings_.resetStepDelay);
        co_await transport_.setDtr(false);
        co_await transport_.setRts(false);

        for (int sync = 0; sync < timings_.syncAttempts; ++sync) {
            // Drops whatever the chip printed while booting, so it is not parsed as the sync
            // reply.
            reader_->clear();
            bool answered = true;
            try {
                co_await command(kEspSync, kEspSyncPayload(), timings_.syncTimeout);
            } catch (const RomTimeout&) {
                answered = false;
            }
            if (answered) co_return;  // any sync reply, whatever its status
            co_await wait(timings_.syncRetryDelay);
        }
    }
    throw Abort{failure(UsbFlashFailureKind::notDetected,
                        QStringLiteral("The robot did not answer in download mode after %1 tries. Check the USB cable "
                                       "(it must carry data), unplug and replug the robot, and try again.")
                            .arg(timings_.resetAttempts),
                        UsbFlashPhase::connecting)};
}

UiFuture<std::uint32_t> UsbFlasher::readReg(std::uint32_t address) {
    const QByteArray words = packU32s({address});
    const QString step = QStringLiteral("read chip register");
    const EspRomResponse reply =
        co_await checked(kEspReadReg, words, UsbFlashPhase::identifying, timings_.commandTimeout, step);
    // The reply's value field carries the register's contents; failures are tagged with the
    // identifying phase.
    co_return reply.value();
}

UiFuture<void> UsbFlasher::writeReg(std::uint32_t address, std::uint32_t value) {
    const QByteArray words = packU32s({address, value, 0xFFFFFFFF, 0});
    // The step text fits its only caller, disableWatchdogs.
    const QString step = QStringLiteral("configure the watchdog");
    co_await checked(kEspWriteReg, words, UsbFlashPhase::identifying, timings_.commandTimeout, step);
}

// The RTC watchdog's config is zeroed; the super watchdog keeps its config with only the auto-feed
// bit added. Each change sits between an unlock and a relock of its protect register.
UiFuture<void> UsbFlasher::disableWatchdogs() {
    co_await writeReg(kRtcWdtProtect, kRtcWdtUnlockKey);
    co_await writeReg(kRtcWdtConfig, 0);
    co_await writeReg(kRtcWdtProtect, 0);
    co_await writeReg(kSuperWdtProtect, kSuperWdtUnlockKey);
    const std::uint32_t superConfig = co_await readReg(kSuperWdtConfig);
    co_await writeReg(kSuperWdtConfig, superConfig | kSuperWdtAutoFeed);
    co_await writeReg(kSuperWdtProtect, 0);
}

UiFuture<EspRomResponse> UsbFlasher::command(std::uint8_t opcode, QByteArray data, std::chrono::microseconds timeout,
                                             std::uint32_t checksum) {
    // A single exchange without retry; the reply is returned whatever its status, which checked
    // and connect judge themselves.
    return espRomExchange(transport_, *reader_, opcode, std::move(data), timeout, checksum);
}

UiFuture<EspRomResponse> UsbFlasher::checked(std::uint8_t opcode, QByteArray data, UsbFlashPhase phase,
                                             std::chrono::microseconds timeout, QString description,
                                             std::uint32_t checksum, std::optional<std::int64_t> failAt) {
    std::optional<int> statusError;
    // A status error is remembered but a timeout clears it, so the final verdict follows the last
    // try: with three tries, error, error, timeout ends as timeout. With commandAttempts zero
    // nothing is sent and the result is a timeout.
    for (int attempt = 0; attempt < timings_.commandAttempts; ++attempt) {
        // A reply to the try given up on may still be on its way; one taken for
        // the answer to the retry would shift every later answer by one.
        if (attempt > 0) co_await reader_->drainUntilQuiet(kRetryQuietMs, timings_.commandTimeout.count() / 1000);
        std::optional<EspRomResponse> reply;
        try {
            reply = co_await command(opcode, data, timeout, checksum);
        } catch (const RomTimeout&) {
            statusError.reset();
            continue;
        }
        if (reply->status() == 0) co_return *reply;
        statusError = reply->error();
    }

    UsbFlashFailure failed;
    if (statusError) {
        // A status error becomes writeFailed when a flash address was given, transportError
        // otherwise; readPartitionTable relies on that split.
        failed = failure(failAt ? UsbFlashFailureKind::writeFailed : UsbFlashFailureKind::transportError,
                         QStringLiteral("Could not ") + description + QStringLiteral(": the robot reported ") +
                             espRomErrorText(*statusError) + (failAt ? QStringLiteral(" at 0x") + hex(*failAt) : QString()) +
                             QStringLiteral(". Try again; if it keeps failing, use another cable or port."),
                         phase);
    } else {
        failed = failure(UsbFlashFailureKind::timeout,
                         QStringLiteral("Could not %1: the robot stopped answering (%2 tries).")
                             .arg(description)
                             .arg(timings_.commandAttempts),
                         phase);
    }
    // Set for both kinds, so a timeout during a block write also names its address.
    failed.failAt = failAt;
    throw Abort{failed};
}

UiFuture<void> UsbFlasher::hardReset() {
    // One try whose outcome does not matter: the lines below restart the chip
    // either way, and the register only decides which image it boots.
    const QByteArray words = packU32s({kRtcOptionRegister, 0, 0x1, 0});
    try {
        co_await command(kEspWriteReg, words, timings_.commandTimeout);
    } catch (...) {
    }
    // DTR is released so the boot strap is not held, then RTS is held for hardResetPulse and
    // released to restart the chip.
    co_await transport_.setDtr(false);
    co_await transport_.setRts(true);
    co_await wait(timings_.hardResetPulse);
    co_await transport_.setRts(false);
}

}  // namespace lv
