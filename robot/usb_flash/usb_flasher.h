#pragma once

#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "core/foundation/clock.h"
#include "core/foundation/ui_future.h"
#include "robot/usb_flash/esp_rom_protocol.h"
#include "robot/usb_flash/usb_flash_plan.h"
#include "robot/usb_flash/usb_flash_transport.h"
#include "robot/usb_flash/usb_serial_port.h"

namespace lv {

class RomFrameReader;

struct UsbFlashTimings {
    std::chrono::microseconds resetStepDelay = std::chrono::milliseconds(100);
    std::chrono::microseconds hardResetPulse = std::chrono::milliseconds(100);
    std::chrono::microseconds syncTimeout = std::chrono::milliseconds(100);
    std::chrono::microseconds syncRetryDelay = std::chrono::milliseconds(50);
    std::chrono::microseconds commandTimeout = std::chrono::seconds(3);
    std::chrono::microseconds erasePerMb = std::chrono::seconds(30);
    std::chrono::microseconds writePerMb = std::chrono::seconds(40);
    std::chrono::microseconds md5PerMb = std::chrono::seconds(8);
    int resetAttempts = 7;
    int syncAttempts = 5;
    int commandAttempts = 3;
};

enum class UsbFlashPhase { connecting, identifying, erasing, writing, verifying, resetting, done };
QString usbFlashPhaseName(UsbFlashPhase phase);
// Nothing reaches the robot's flash before the first erase: up to then it keeps what it had.
bool usbFlashWritingBegun(UsbFlashPhase phase);

struct UsbFlashProgress {
    UsbFlashPhase phase = UsbFlashPhase::connecting;
    std::int64_t bytesDone = 0;   // data bytes written in this run so far
    std::int64_t bytesTotal = 0;  // the plan's totalBytes

    bool operator==(const UsbFlashProgress&) const = default;
};

struct UsbWrittenRegion {
    QString name;
    std::int64_t length = 0;  // padded

    bool operator==(const UsbWrittenRegion&) const = default;
};

struct UsbFlashSuccess {
    std::vector<UsbWrittenRegion> regions;  // in the order written
    bool bootDataCleared = false;            // the robot now starts the app just written
};

// bootDataUnclearable: the robot's partition table does not let the run make
// the robot start the app it would write, so it wrote nothing.
enum class UsbFlashFailureKind {
    notDetected,
    wrongChip,
    unsafePlan,
    bootDataUnclearable,
    writeFailed,
    verifyMismatch,
    timeout,
    transportError
};
QString usbFlashFailureKindName(UsbFlashFailureKind kind);

// Only the fields that belong to a failure's kind are set.
struct UsbFlashFailure {
    UsbFlashFailureKind kind = UsbFlashFailureKind::transportError;
    QString message;                     // finished sentences for the user
    std::optional<UsbFlashPhase> phase;  // none when the plan was refused before anything started
    // Why the port did not open, when the run ended there; each cause has its own remedy.
    std::optional<UsbSerialFailure> portNotOpened;
    std::optional<std::int64_t> failAt;
    std::optional<QString> region;
    std::optional<QString> expectedMd5;
    std::optional<QString> actualMd5;
    std::optional<std::uint32_t> chipMagic;
};

using UsbFlashResult = std::variant<UsbFlashSuccess, UsbFlashFailure>;

// Carries out one flash run over a transport: download-mode reset and sync,
// chip check, flash set-up, for a plan that clears the robot's boot data the
// reading of the robot's partition table, then erase, write and verify of
// every region in plan order (the cleared boot data last), and a hard reset
// into the application. Every problem ends as a
// UsbFlashFailure; the port is closed on every path once it has opened. One
// run at a time; the flasher must outlive the run it started.
class UsbFlasher {
public:
    using Sleep = std::function<UiFuture<void>(std::chrono::microseconds)>;
    using ProgressCallback = std::function<void(const UsbFlashProgress&)>;

    // Without `sleep`, waits are one-shot timers of `timers`; `clock` and
    // `timers` also time the reply deadlines.
    explicit UsbFlasher(UsbFlashTransport& transport, UsbFlashTimings timings = {}, Sleep sleep = {},
                        const Clock& clock = Clock::system(), TimerFactory& timers = TimerFactory::system());
    ~UsbFlasher();

    UiFuture<UsbFlashResult> flash(UsbFlashPlan plan, ProgressCallback onProgress);

    const UsbFlashTimings& timings() const { return timings_; }

private:
    struct Abort {
        UsbFlashFailure failure;
    };

    UiFuture<UsbFlashResult> runPlan(UsbFlashPlan plan);
    UiFuture<void> prepare();
    // The region that clears the boot data the robot's partition table names,
    // or an Abort saying why the robot could not be made to start `app`.
    UiFuture<UsbFlashRegion> bootDataClearing(UsbFlashRegion app);
    // The robot's partition table, or none when it cannot be read out.
    UiFuture<std::optional<QByteArray>> readPartitionTable();
    UiFuture<void> connect();
    UiFuture<std::uint32_t> readReg(std::uint32_t address);
    UiFuture<void> disableWatchdogs();
    UiFuture<void> writeReg(std::uint32_t address, std::uint32_t value);
    UiFuture<EspRomResponse> command(std::uint8_t opcode, QByteArray data, std::chrono::microseconds timeout,
                                     std::uint32_t checksum = 0);
    UiFuture<EspRomResponse> checked(std::uint8_t opcode, QByteArray data, UsbFlashPhase phase,
                                     std::chrono::microseconds timeout, QString description,
                                     std::uint32_t checksum = 0, std::optional<std::int64_t> failAt = std::nullopt);
    UiFuture<void> hardReset();
    UiFuture<void> wait(std::chrono::microseconds duration);
    void enter(UsbFlashPhase phase, bool reportIt = true);

    UsbFlashTransport& transport_;
    UsbFlashTimings timings_;
    Sleep sleep_;
    const Clock& clock_;
    TimerFactory& timers_;
    std::unique_ptr<RomFrameReader> reader_;
    std::unique_ptr<TimerHandle> sleepTimer_;

    // The run in progress.
    bool running_ = false;
    ProgressCallback onProgress_;
    UsbFlashPhase phase_ = UsbFlashPhase::connecting;
    std::int64_t done_ = 0;
    std::int64_t total_ = 0;
};

// The chip named by the chip-magic register, for the wrong-chip sentence.
QString usbFlashChipName(std::uint32_t magic);

// The ROM's MD5 reply as lower-case hex: 32 hex characters or 16 raw bytes;
// anything else reads "<malformed N-byte MD5 reply>".
QString usbFlashMd5Text(const QByteArray& data);

}  // namespace lv
