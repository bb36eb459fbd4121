#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace lv {

// Readings decoded from one robot frame. They are plain values: the text forms
// are what logs and capture journals print, so their shape is fixed.

struct MicrophoneReading {
    double freq = 0.0;
    double vol = 0.0;

    bool operator==(const MicrophoneReading&) const = default;
    QString toString() const;
};

struct DistanceReading {
    double distance = 0.0;  // centimetres

    bool operator==(const DistanceReading&) const = default;
    QString toString() const;
};

struct BatteryReading {
    std::int64_t rawAdc = 0;  // as the robot sent it
    int percent = 0;          // 0..100

    // The battery level the robot's divider and cell give for a raw reading.
    static BatteryReading fromAdc(std::int64_t adc);

    bool operator==(const BatteryReading&) const = default;
    QString toString() const;
    // "812 (67%)"
    QString displayString() const;
};

struct ImuReading {
    bool tap = false;
    bool motion = false;
    bool tilt = false;

    bool operator==(const ImuReading&) const = default;
    QString toString() const;
};

// One inbound frame, decoded. Compared by identity only, so no equality.
struct TelemetryEvent {
    QString raw;
    std::optional<QString> version;
    std::optional<MicrophoneReading> mic;
    std::optional<DistanceReading> dist;
    std::optional<BatteryReading> battery;
    std::optional<ImuReading> imu;

    QString toString() const;
};

// Shortest round-trip decimal, always with a fraction for whole numbers ("440.0").
QString formatTelemetryNumber(double value);

}  // namespace lv

template <>
struct std::hash<lv::BatteryReading> {
    std::size_t operator()(const lv::BatteryReading& reading) const noexcept;
};
