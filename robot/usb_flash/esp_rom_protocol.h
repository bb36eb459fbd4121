#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>
#include <vector>

// The byte-level layer of the dialogue with the ESP32-S3's ROM serial
// bootloader: SLIP framing, command and reply frames, payloads, checksums and
// reply time-outs. Everything here is a pure function or a small value class.
namespace lv {

// The opcodes the flasher sends. The ROM needs no flash-end command: the chip
// leaves the bootloader through the final hard reset.
enum EspRomOpcode : std::uint8_t {
    kEspFlashBegin = 0x02,
    kEspFlashData = 0x03,
    kEspSync = 0x08,
    kEspWriteReg = 0x09,
    kEspReadReg = 0x0A,
    kEspSpiSetParams = 0x0B,
    kEspSpiAttach = 0x0D,
    kEspReadFlashSlow = 0x0E,  // at most 64 bytes a time
    kEspSpiFlashMd5 = 0x13,
};

inline constexpr int kEspFlashBlockSize = 1024;

// The 36-byte payload of the sync command: 07 07 12 20 and 32 bytes of 0x55.
const QByteArray& kEspSyncPayload();

// 0xC0, every byte escaped (C0 -> DB DC, DB -> DB DD), 0xC0.
QByteArray slipEncode(const QByteArray& bytes);

// The longest frame either side can send: the header and the most data its
// 16-bit length field can announce.
inline constexpr qsizetype kEspMaxFrameBytes = 8 + 0xFFFF;

// Collects SLIP frames out of a byte stream that arrives in arbitrary chunks.
// Bytes outside frames (the chip's boot text) are dropped; a bad escape drops
// the partial frame, and so does a frame that grows past kEspMaxFrameBytes
// (its rest is skipped up to its closing delimiter), so a stream that never
// closes its frame cannot fill the memory.
class SlipDecoder {
public:
    std::vector<QByteArray> add(const QByteArray& chunk);
    // The bytes of the unfinished frame held so far.
    qsizetype pendingBytes() const { return frame_.size(); }

private:
    bool inFrame_ = false;
    bool escapePending_ = false;
    bool overlong_ = false;
    QByteArray frame_;
};

// Header (direction 0, opcode, data length, checksum) followed by the data.
QByteArray encodeEspCommand(std::uint8_t opcode, const QByteArray& data, std::uint32_t checksum = 0);

// Each value as a little-endian uint32. Throws std::out_of_range naming
// "uint32" for a value outside 0..0xFFFFFFFF.
QByteArray packU32s(const std::vector<std::int64_t>& values);

// 0xEF XOR every byte of the block as sent, padding included.
std::uint32_t espFlashDataChecksum(const QByteArray& block);

// The base duration per million bytes, scaled by the byte count and rounded to
// whole microseconds; never less than the floor (3 s unless given).
std::chrono::microseconds espScaledTimeout(std::chrono::microseconds perMillionBytes, std::int64_t byteCount,
                                           std::chrono::microseconds floor = std::chrono::seconds(3));

// One reply frame of the ROM.
class EspRomResponse {
public:
    EspRomResponse(int command, std::uint32_t value, QByteArray data, int status, int error)
        : command_(command), value_(value), data_(std::move(data)), status_(status), error_(error) {}

    // None when the frame is not an acceptable reply (wrong direction, too
    // short, or a body without its four status bytes).
    static std::optional<EspRomResponse> tryParse(const QByteArray& frame);

    int command() const { return command_; }
    std::uint32_t value() const { return value_; }
    const QByteArray& data() const { return data_; }
    int status() const { return status_; }
    int error() const { return error_; }

private:
    int command_;
    std::uint32_t value_;
    QByteArray data_;
    int status_;
    int error_;
};

QString espRomErrorText(int code);

// No matching reply arrived in time.
class RomTimeout : public std::exception {
public:
    const char* what() const noexcept override { return "the robot did not answer in time"; }
};

}  // namespace lv
