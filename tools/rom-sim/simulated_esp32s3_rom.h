#pragma once

#include <QByteArray>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <utility>
#include <memory>
#include <optional>
#include <vector>

#include "robot/usb_flash/esp_rom_protocol.h"

struct z_stream_s;

namespace lv::sim {

// How the simulated chip misbehaves; the defaults answer like a healthy robot.
struct RomFaults {
    bool silent = false;              // never answers, as with a charge-only cable
    std::uint32_t chipMagic = 9;      // 9 is the ESP32-S3
    std::uint32_t consoleMode = 4;    // 4: the ROM talks through the USB-JTAG serial unit
    int syncReplies = 8;              // the ROM answers one sync several times
    struct BlockError {
        int seq = 0;
        int code = 8;
        int times = -1;  // -1: every time
    };
    std::optional<BlockError> errorAtBlock;
    bool corruptMd5 = false;
    bool upperCaseMd5 = false;
    bool garbage = false;                // stray text and junk frames around every reply
    std::optional<int> hangUpAtBlock;    // the device vanishes when this block arrives
    std::optional<std::uint32_t> hangUpOnWriteTo;  // ... or when this register is written
    int replyDelayMs = 0;                // for the wiring that delivers the replies
    bool blankFlash = false;             // not even a partition table, as a chip never programmed
    bool noFlashRead = false;            // refuses to read flash out, as a ROM without that command
};

// A reply that the script puts in place of the next normal one of an opcode.
struct ScriptedReply {
    enum class Kind { drop, error, late } kind = Kind::drop;
    int code = 0;
    int lateMs = 0;  // late: the normal reply, this much later (in-memory wiring only)
};

struct RomRegisterWrite {
    std::uint32_t address;
    std::uint32_t value;
    std::uint32_t mask;
    bool operator==(const RomRegisterWrite&) const = default;
};

struct RomReceivedCommand {
    int opcode;
    std::optional<std::uint32_t> seq;  // flash data only
    bool operator==(const RomReceivedCommand&) const = default;
};

// The ESP32-S3 ROM serial bootloader as the flasher sees it: reset into
// download or app mode through the DTR/RTS lines, SLIP frames in, replies
// out, 32 MiB of flash kept sparse by sector. It has no thread or timer of its
// own; the wiring feeds it bytes and line changes and delivers what it sends.
class SimulatedEsp32S3Rom {
public:
    using Output = std::function<void(const QByteArray&)>;

    explicit SimulatedEsp32S3Rom(RomFaults faults = {});
    ~SimulatedEsp32S3Rom();
    SimulatedEsp32S3Rom(const SimulatedEsp32S3Rom&) = delete;
    SimulatedEsp32S3Rom& operator=(const SimulatedEsp32S3Rom&) = delete;

    void setOutput(Output output) { output_ = std::move(output); }
    // Called when the device vanishes (a hang-up fault).
    void setHangUp(std::function<void()> hangUp) { hangUp_ = std::move(hangUp); }

    RomFaults& faults() { return faults_; }
    void script(int opcode, std::vector<ScriptedReply> replies);

    // The modem lines as the host has just set them.
    void setLines(bool dtr, bool rts);
    // For a by-hand session where the lines cannot reach the device.
    void enterDownloadMode();
    void receive(const QByteArray& bytes);

    bool inDownloadMode() const { return mode_ == Mode::download; }
    bool hungUp() const { return hungUp_; }
    int downloadBoots() const { return downloadBoots_; }
    int appBoots() const { return appBoots_; }
    QByteArray readFlash(std::int64_t offset, std::int64_t length) const;
    // Puts bytes into the flash as an earlier programming left them.
    void preloadFlash(std::int64_t offset, const QByteArray& bytes);
    // The offset of the app that the chip's bootloader would start from what
    // the flash holds (its partition table and boot data), or none.
    std::optional<std::int64_t> bootAppOffset() const;
    // Boot data that selects OTA app slot `slot` (0 for the first), as an
    // update over Wi-Fi leaves it: one valid entry in the area's first sector.
    static QByteArray bootDataSelecting(int slot, std::int64_t areaBytes = 0x2000);
    const std::vector<RomRegisterWrite>& registerWrites() const { return registerWrites_; }
    const std::vector<RomReceivedCommand>& commands() const { return commands_; }
    std::uint32_t registerValue(std::uint32_t address) const;
    // For the wiring: how much later than usual the reply just sent is due.
    int takeLateMs() { return std::exchange(lateMs_, 0); }

    static constexpr std::int64_t kFlashSize = 0x2000000;
    static constexpr std::int64_t kSectorSize = 0x1000;
    // The largest data block the ROM takes: its receive buffer holds no more.
    static constexpr std::int64_t kMaxBlockSize = 0x4000;

private:
    enum class Mode { app, download, gone };

    void boot(bool download);
    void handle(const QByteArray& frame);
    void reply(int opcode, std::uint32_t value, const QByteArray& data = {}, int status = 0, int error = 0);
    void send(const QByteArray& bytes);
    void flashBegin(int opcode, const QByteArray& data);
    void flashData(int opcode, const QByteArray& data, std::uint32_t checksum);
    void inflateBlock(const QByteArray& block);
    void flashEnd(int opcode, std::uint32_t stayInLoader);
    void endWrite();
    void flashMd5(const QByteArray& data);
    void readFlashSlow(const QByteArray& data);
    void eraseSectors(std::int64_t from, std::int64_t to);
    void andInto(std::int64_t offset, const QByteArray& bytes);
    void vanish();

    RomFaults faults_;
    Output output_;
    std::function<void()> hangUp_;
    lv::SlipDecoder decoder_;
    Mode mode_ = Mode::app;
    bool hungUp_ = false;
    bool dtr_ = false;
    bool rts_ = false;
    bool inReset_ = false;
    bool strapLow_ = false;
    int downloadBoots_ = 0;
    int appBoots_ = 0;
    int lateMs_ = 0;
    std::map<int, std::deque<ScriptedReply>> scripts_;
    std::map<std::uint32_t, std::uint32_t> registers_;
    std::map<std::int64_t, QByteArray> sectors_;  // absent sectors read as 0xFF
    // The write that the last flash begin opened.
    struct Write {
        bool compressed = false;
        std::int64_t offset = 0;
        std::int64_t size = 0;  // erased, or for a compressed write the inflated length
        std::int64_t blocks = 0;
        std::int64_t blockSize = 0;
        std::int64_t inflated = 0;
    };
    std::optional<Write> write_;
    std::unique_ptr<z_stream_s> inflate_;
    std::vector<RomRegisterWrite> registerWrites_;
    std::vector<RomReceivedCommand> commands_;
};

}  // namespace lv::sim
