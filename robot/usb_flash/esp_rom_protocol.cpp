/*
 * Builds and takes apart the frames exchanged with the ESP32-S3 ROM bootloader. encodeEspCommand
 * lays out a command and slipEncode wraps it for the line. In the other direction, SlipDecoder
 * cuts replies out of the serial stream before EspRomResponse::tryParse reads them. Helpers pack
 * little-endian fields, compute the flash-data checksum and scale reply time-outs by byte count.
 * Only SlipDecoder keeps state between calls.
 */
#include "robot/usb_flash/esp_rom_protocol.h"

#include <cmath>
#include <stdexcept>

namespace lv {

namespace {

constexpr char kSlipEnd = char(0xC0);
constexpr char kSlipEsc = char(0xDB);
constexpr char kSlipEscEnd = char(0xDC);
constexpr char kSlipEscEsc = char(0xDD);

// There is no bounds check. The caller must keep at + 3 inside the bytes.
std::uint32_t readU32(const QByteArray& bytes, qsizetype at) {
    const auto b = [&](int i) { return std::uint32_t(std::uint8_t(bytes[at + i])); };
    return b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
}

// The low byte goes first, and bits above 16 are dropped.
void appendU16(QByteArray& out, std::uint32_t value) {
    out.append(char(value & 0xFF));
    out.append(char((value >> 8) & 0xFF));
}

// The value is written as two little-endian halves, so 0x12345678 becomes 78 56 34 12.
void appendU32(QByteArray& out, std::uint32_t value) {
    appendU16(out, value & 0xFFFF);
    appendU16(out, value >> 16);
}

}  // namespace

// Built once on the first call; every caller shares the same bytes.
const QByteArray& kEspSyncPayload() {
    static const QByteArray payload = QByteArray("\x07\x07\x12\x20", 4) + QByteArray(32, char(0x55));
    return payload;
}

QByteArray slipEncode(const QByteArray& bytes) {
    QByteArray out;
    // This is only an estimate: every escaped byte doubles, so the buffer may still grow.
    out.reserve(bytes.size() + bytes.size() / 8 + 2);
    // Every frame both opens and closes with END. The decoder collects bytes only after an opening
    // END.
    out.append(kSlipEnd);
    for (const char byte : bytes) {
        if (byte == kSlipEnd) {
            out.append(kSlipEsc);
            out.append(kSlipEscEnd);
        } else if (byte == kSlipEsc) {
            out.append(kSlipEsc);
            out.append(kSlipEscEsc);
        } else {
            out.append(byte);
        }
    }
    out.append(kSlipEnd);
    return out;
}

// State carries over between calls, so a frame or an escape split across chunks is completed by a
// later chunk. Only finished frames are returned.
std::vector<QByteArray> SlipDecoder::add(const QByteArray& chunk) {
    std::vector<QByteArray> frames;
    for (const char byte : chunk) {
        if (overlong_) {
            // The rest of a frame too long to be a reply ends at its delimiter.
            if (byte == kSlipEnd) overlong_ = false;
            continue;
        }
        // Bytes outside a frame are dropped until an END opens the next frame.
        if (!inFrame_) {
            if (byte == kSlipEnd) inFrame_ = true;
            continue;
        }
        if (escapePending_) {
            escapePending_ = false;
            if (byte == kSlipEscEnd) {
                frame_.append(kSlipEnd);
            } else if (byte == kSlipEscEsc) {
                frame_.append(kSlipEsc);
            } else {
                // A broken escape spoils the frame; the byte is spent, so even a
                // C0 here does not open the next one.
                frame_.clear();
                inFrame_ = false;
            }
            continue;
        }
        if (byte == kSlipEsc) {
            escapePending_ = true;
        } else if (byte == kSlipEnd) {
            // For example, C0 C0 keeps the frame open instead of yielding an empty frame.
            if (frame_.isEmpty()) continue;  // a doubled delimiter is harmless
            frames.push_back(std::exchange(frame_, QByteArray()));
            inFrame_ = false;
        } else {
            frame_.append(byte);
        }
        // This is checked after each stored byte. A frame of exactly kEspMaxFrameBytes still
        // passes; one more byte drops it and skips ahead to its END.
        if (frame_.size() > kEspMaxFrameBytes) {
            frame_ = QByteArray();
            inFrame_ = false;
            escapePending_ = false;
            overlong_ = true;
        }
    }
    return frames;
}

QByteArray encodeEspCommand(std::uint8_t opcode, const QByteArray& data, std::uint32_t checksum) {
    // This limit comes from the 16-bit length field.
    if (data.size() > 0xFFFF) throw std::length_error("a ROM command carries at most 65535 data bytes");
    QByteArray out;
    out.reserve(8 + data.size());
    // Direction 0 marks a request. For example, a sync (opcode 0x08, 36 data bytes) starts 00 08
    // 24 00, then the checksum, then the data.
    out.append(char(0x00));
    out.append(char(opcode));
    appendU16(out, std::uint32_t(data.size()));
    appendU32(out, checksum);
    out.append(data);
    return out;
}

QByteArray packU32s(const std::vector<std::int64_t>& values) {
    QByteArray out;
    out.reserve(qsizetype(values.size() * 4));
    for (const std::int64_t value : values) {
        // The range is checked before narrowing, so no value wraps around silently.
        if (value < 0 || value > 0xFFFFFFFFLL)
            throw std::out_of_range("uint32: " + std::to_string(value) + " is outside 0 to 0xFFFFFFFF");
        appendU32(out, std::uint32_t(value));
    }
    return out;
}

// The result is returned in the low byte. An empty block gives 0xEF, and a block holding just 0xEF
// gives 0.
std::uint32_t espFlashDataChecksum(const QByteArray& block) {
    std::uint8_t sum = 0xEF;
    for (const char byte : block) sum ^= std::uint8_t(byte);
    return sum;
}

// For example, 10 s per million bytes with 500000 bytes gives 5 s. With 100000 bytes it gives 1 s,
// which is raised to the 3 s floor.
std::chrono::microseconds espScaledTimeout(std::chrono::microseconds perMillionBytes, std::int64_t byteCount,
                                           std::chrono::microseconds floor) {
    const double scaled = double(perMillionBytes.count()) * (double(byteCount) / 1e6);
    const auto rounded = std::chrono::microseconds(std::llround(scaled));
    return rounded > floor ? rounded : floor;
}

// A reply is laid out as direction 1, command, a 16-bit size, a 32-bit value, then size bytes. The
// last four of those carry status and error, and data excludes them. Extra bytes beyond size are
// ignored.
std::optional<EspRomResponse> EspRomResponse::tryParse(const QByteArray& frame) {
    if (frame.size() < 8 || frame[0] != char(0x01)) return std::nullopt;
    const int size = std::uint8_t(frame[2]) | std::uint8_t(frame[3]) << 8;
    if (size < 4 || frame.size() < 8 + size) return std::nullopt;
    return EspRomResponse(std::uint8_t(frame[1]), readU32(frame, 4), frame.mid(8, size - 4),
                          std::uint8_t(frame[8 + size - 4]), std::uint8_t(frame[8 + size - 3]));
}

QString espRomErrorText(int code) {
    switch (code) {
    case 5: return QStringLiteral("received message is invalid");
    case 6: return QStringLiteral("failed to act on received message");
    case 7: return QStringLiteral("invalid CRC in message");
    case 8: return QStringLiteral("flash write error");
    case 9: return QStringLiteral("flash read error");
    case 10: return QStringLiteral("flash read length error");
    case 11: return QStringLiteral("deflate error");
    // Unknown codes are shown in hex; for example, 0x15 becomes "error 0x15".
    default: return QStringLiteral("error 0x") + QString::number(code, 16);
    }
}

}  // namespace lv
