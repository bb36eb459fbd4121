/*
 * Builds the robot's outgoing command frames and turns incoming frames into TelemetryEvents.
 * decode routes each frame in order: version text first, then motion flags, then one "M:", "D:" or
 * "B:" item under protocol 2, else the comma-separated version-1 form. Numbers go through
 * readDouble and readInteger, which accept only text that std::from_chars consumes completely.
 * Outgoing commands can be padded with blanks up to kFlushLength.
 */
#include "robot/protocol_codec.h"

#include <charconv>
#include <cmath>
#include <string>

namespace lv {
namespace {

// The robot writes plain decimals: an optional sign, digits, a fraction and an
// exponent. Anything else (names such as "inf", hex) is not a reading.
bool looksDecimal(const std::string& text) {
    // This is only a character filter: "1-2" passes here and is rejected later by from_chars.
    if (text.empty()) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E')) return false;
    return true;
}

// from_chars takes no "+"; a sign after it would be a second sign.
bool dropPlusSign(std::string& s) {
    // "+5" becomes "5"; "5" passes unchanged; "", "+", "+-5" and "++5" fail.
    if (s.empty() || s[0] != '+') return !s.empty();
    s.erase(0, 1);
    return !s.empty() && s[0] != '+' && s[0] != '-';
}

std::string trimmedAscii(const QString& text) { return text.trimmed().toStdString(); }

std::optional<double> readDouble(const QString& text) {
    std::string s = trimmedAscii(text);
    if (!looksDecimal(s) || !dropPlusSign(s)) return std::nullopt;
    double value = 0.0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    // The end check rejects leftovers such as the second dot in "1.5.2". An overflow like "1e999"
    // comes back as result_out_of_range and is also rejected.
    if (error != std::errc() || end != s.data() + s.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// There is no character filter here; from_chars stops at a "." in "12.5" and the end check rejects
// it. Values outside int64 fail.
std::optional<std::int64_t> readInteger(const QString& text) {
    std::string s = trimmedAscii(text);
    if (!dropPlusSign(s)) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

// A value ends at its ";". Reading only up to there keeps a trailing item (such
// as a motion-flag suffix) from spoiling the number in front of it.
QString valueText(const QString& text) {
    // "12;x" gives "12"; text without ";" is kept whole.
    const auto end = text.indexOf(QLatin1Char(';'));
    return end < 0 ? text : text.left(end);
}

std::optional<ImuReading> readMotionFlags(const QString& frame) {
    // The three flags sit right after " i:", and the size check makes sure all three exist. "D:10;
    // i:101" gives true, false, true.
    const auto at = frame.indexOf(QStringLiteral(" i:"));
    if (at < 0 || frame.size() <= at + 5) return std::nullopt;
    return ImuReading{frame.at(at + 3) == QLatin1Char('1'), frame.at(at + 4) == QLatin1Char('1'),
                      frame.at(at + 5) == QLatin1Char('1')};
}

void readVersionOneFrame(const QString& frame, TelemetryEvent& event) {
    // Expects "freq,vol,dist,battery". Microphone and distance are set only when all three parse,
    // while the battery is always set, with 0 for unreadable text.
    const QStringList parts = frame.split(QLatin1Char(','));
    if (parts.size() < 4) return;
    const auto freq = readDouble(valueText(parts[0]));
    const auto vol = readDouble(valueText(parts[1]));
    const auto dist = readDouble(valueText(parts[2]));
    if (freq && vol && dist) {
        event.mic = MicrophoneReading{*freq, *vol};
        event.dist = DistanceReading{*dist};
    }
    event.battery = BatteryReading::fromAdc(readInteger(valueText(parts[3])).value_or(0));
}

}  // namespace

QStringList RobotProtocolCodec::connectHandshakeFrames() { return {kProtocolHello, padForFlush()}; }

QString RobotProtocolCodec::padForFlush() { return padToFlushLength(kIdleFrame); }

QString RobotProtocolCodec::padToFlushLength(const QString& frame) {
    if (frame.size() >= kFlushLength) return frame;
    return frame + QString(kFlushLength - frame.size(), QLatin1Char(' '));
}

QString RobotProtocolCodec::motorCommand(int left, int right, int speaker, int aux) {
    return QStringLiteral("l:%1;r:%2;s:%3;a:%4;").arg(left).arg(right).arg(speaker).arg(aux);
}

QString RobotProtocolCodec::ledCommand(int index, int red, int green, int blue) {
    return QStringLiteral("d:%1,%2,%3,%4;").arg(index).arg(red).arg(green).arg(blue);
}

TelemetryEvent RobotProtocolCodec::decode(const QString& frame, std::optional<int> protocolVersion) {
    TelemetryEvent event;
    event.raw = frame;
    // Any "V" anywhere makes the whole frame a version reply: no motion flags or readings are read
    // from it.
    if (frame.contains(QLatin1Char('V'))) {
        event.version = frame;
        return event;
    }
    // Motion flags are read before the item dispatch, so a frame of any kind can carry them.
    event.imu = readMotionFlags(frame);

    // An explicit version 1 always takes the version-1 form, even for frames that start with "M:".
    const bool itemsPerFrame = !protocolVersion || *protocolVersion >= 2;
    if (itemsPerFrame && frame.startsWith(QStringLiteral("M:"))) {
        // "M:440,0.5;" gives 440 and 0.5, while "M:440" gives 440 for both. split always returns
        // at least one part, so parts[0] exists.
        const QStringList parts = valueText(frame.mid(2)).split(QLatin1Char(','));
        const double freq = readDouble(parts[0]).value_or(0.0);
        const double vol = parts.size() > 1 ? readDouble(parts[1]).value_or(0.0) : freq;
        event.mic = MicrophoneReading{freq, vol};
    } else if (itemsPerFrame && frame.startsWith(QStringLiteral("D:"))) {
        event.dist = DistanceReading{readDouble(valueText(frame.mid(2))).value_or(0.0)};
    } else if (itemsPerFrame && frame.startsWith(QStringLiteral("B:"))) {
        event.battery = BatteryReading::fromAdc(readInteger(valueText(frame.mid(2))).value_or(0));
    } else {
        readVersionOneFrame(frame, event);
    }
    return event;
}

std::optional<int> RobotProtocolCodec::protocolHelloReplyVersion(const QString& frame) {
    // "P:2;" gives 2. Every ";" is removed before parsing, and values outside the int range give
    // nullopt.
    if (!frame.startsWith(QStringLiteral("P:"))) return std::nullopt;
    QString text = frame.mid(2);
    text.remove(QLatin1Char(';'));
    const auto value = readInteger(text);
    if (!value || *value < INT32_MIN || *value > INT32_MAX) return std::nullopt;
    return static_cast<int>(*value);
}

bool RobotProtocolCodec::isKnownGoodFirmwareVersion(const QString& version) {
    return kKnownGoodFirmwareVersions.contains(version);
}

}  // namespace lv
