#include "robot/telemetry.h"

#include <charconv>
#include <cmath>
#include <functional>

namespace lv {
namespace {

QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

template <typename T>
QString optionalText(const std::optional<T>& value) {
    return value ? value->toString() : QStringLiteral("null");
}

// Drops the zero padding of a C++ exponent so "1e-07" reads "1e-7".
std::string tidyExponent(std::string text) {
    const auto e = text.find('e');
    if (e == std::string::npos) return text;
    std::size_t digits = e + 1;
    if (digits < text.size() && (text[digits] == '+' || text[digits] == '-')) ++digits;
    while (digits + 1 < text.size() && text[digits] == '0') text.erase(digits, 1);
    return text;
}

}  // namespace

QString formatTelemetryNumber(double value) {
    if (std::isnan(value)) return QStringLiteral("NaN");
    if (std::isinf(value)) return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    char buffer[64];
    const double magnitude = std::fabs(value);
    const bool scientific = magnitude != 0.0 && (magnitude < 1e-6 || magnitude >= 1e21);
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                      scientific ? std::chars_format::scientific : std::chars_format::fixed);
    std::string text(buffer, result.ptr);
    if (scientific) return QString::fromStdString(tidyExponent(text));
    if (text.find('.') == std::string::npos) text += ".0";
    return QString::fromStdString(text);
}

QString MicrophoneReading::toString() const {
    return QStringLiteral("MicrophoneReading(freq: %1, vol: %2)")
        .arg(formatTelemetryNumber(freq), formatTelemetryNumber(vol));
}

QString DistanceReading::toString() const {
    return QStringLiteral("DistanceReading(distance: %1)").arg(formatTelemetryNumber(distance));
}

BatteryReading BatteryReading::fromAdc(std::int64_t adc) {
    // Two-to-one divider into a 3.3 V, 10-bit converter; 3.9 V reads empty, 5.8 V full.
    double level = static_cast<double>(adc) / 1023 * 3.3 * 2;
    level -= 3.9;
    level /= 1.9;
    level *= 100;
    const double floored = std::floor(level);
    int percent = 0;
    if (floored > 100)
        percent = 100;
    else if (floored > 0)
        percent = static_cast<int>(floored);
    return BatteryReading{adc, percent};
}

QString BatteryReading::toString() const {
    return QStringLiteral("BatteryReading(rawAdc: %1, percent: %2)").arg(rawAdc).arg(percent);
}

QString BatteryReading::displayString() const { return QStringLiteral("%1 (%2%)").arg(rawAdc).arg(percent); }

QString ImuReading::toString() const {
    return QStringLiteral("ImuReading(tap: %1, motion: %2, tilt: %3)")
        .arg(boolText(tap), boolText(motion), boolText(tilt));
}

QString TelemetryEvent::toString() const {
    return QStringLiteral("TelemetryEvent(raw: \"%1\", version: %2, mic: %3, dist: %4, battery: %5, imu: %6)")
        .arg(raw, version.value_or(QStringLiteral("null")), optionalText(mic), optionalText(dist),
             optionalText(battery), optionalText(imu));
}

}  // namespace lv

std::size_t std::hash<lv::BatteryReading>::operator()(const lv::BatteryReading& reading) const noexcept {
    const std::size_t a = std::hash<std::int64_t>{}(reading.rawAdc);
    const std::size_t b = std::hash<int>{}(reading.percent);
    return a ^ (b + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
}
