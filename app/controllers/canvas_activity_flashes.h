#pragma once

#include <QString>
#include <QVariant>
#include <array>
#include <optional>

namespace lv {

// Whether a sensor edge lights up for the robot's latest reading. Limits are
// the stored text "min_@_max"; a text that cannot be read gives no answer
// (nullopt), so the caller can skip that edge and say so once.
namespace CanvasActivityFlashes {

// One semitone band, rounded to six significant digits.
struct NoteBand {
    double lo, hi;
};

// f(n) x 2^k x 2^(-+1/24) for note n = 0..11 (C at 130.81 Hz) and octave k = 0..4.
const std::array<std::array<NoteBand, 5>, 12>& noteBands();

// min <= d < max; 1..8 cm without limits.
std::optional<bool> distanceFlashes(double distance, const std::optional<QVariant>& limits);

// Mode 0 frequency (400..800 Hz without limits), 1 volume (200..1000), 2 a
// tone whose note is the lower limit (no limits: no flash).
std::optional<bool> microphoneFlashes(int mode, double value, const std::optional<QVariant>& limits);

}  // namespace CanvasActivityFlashes

}  // namespace lv
