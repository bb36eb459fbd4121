/*
 * Decides whether a distance or microphone sensor edge should flash for a reading. Limit text is
 * split on "_@_" by readLimits. Microphone mode 2 instead checks the reading against a table of
 * note bands that is built once.
 */
#include "app/controllers/canvas_activity_flashes.h"

#include <QStringList>
#include <algorithm>
#include <cmath>

namespace lv::CanvasActivityFlashes {
namespace {

// Formats the value with 'g' and six digits and parses it back, e.g. 130.8127826 becomes 130.813.
double sixSignificantDigits(double value) { return QString::number(value, 'g', 6).toDouble(); }

std::optional<std::pair<int, int>> readLimits(const QVariant& limits) {
    const QStringList parts = limits.toString().split(QStringLiteral("_@_"));
    // Parts after the second are ignored, e.g. "3_@_10" gives (3, 10), while "3" gives nullopt.
    if (parts.size() < 2) return std::nullopt;
    bool okMin = false, okMax = false;
    const int min = parts[0].trimmed().toInt(&okMin);
    const int max = parts[1].trimmed().toInt(&okMax);
    if (!okMin || !okMax) return std::nullopt;
    return std::pair{min, max};
}

}  // namespace

const std::array<std::array<NoteBand, 5>, 12>& noteBands() {
    static const auto table = [] {
        std::array<std::array<NoteBand, 5>, 12> bands{};
        for (int n = 0; n < 12; ++n) {
            // The value n - 21 is the number of semitones from 440 Hz. For n = 9 it is -12, which
            // gives 220 Hz, and n = 0 gives about 130.81 Hz.
            const double f = 440.0 * std::pow(2.0, (n - 21) / 12.0);
            for (int k = 0; k < 5; ++k) {
                const double centre = f * std::pow(2.0, k);
                // Each band reaches a quarter-tone on either side of its centre, so the bands of
                // neighbouring semitones meet.
                bands[n][k] = {sixSignificantDigits(centre * std::pow(2.0, -1.0 / 24.0)),
                               sixSignificantDigits(centre * std::pow(2.0, 1.0 / 24.0))};
            }
        }
        return bands;
    }();
    return table;
}

std::optional<bool> distanceFlashes(double distance, const std::optional<QVariant>& limits) {
    int min = 1, max = 8;
    if (limits) {
        const auto read = readLimits(*limits);
        if (!read) return std::nullopt;
        std::tie(min, max) = *read;
    }
    // The range is half-open: with the defaults, a distance of 8 does not flash and 1 does.
    return min <= distance && distance < max;
}

std::optional<bool> microphoneFlashes(int mode, double value, const std::optional<QVariant>& limits) {
    if (mode == 2) {
        if (!limits) return false;
        bool ok = false;
        // Only the lower limit is read, and it is clamped to 0..11, so "14_@_20" selects note 11.
        const int note = std::clamp(limits->toString().split(QStringLiteral("_@_")).front().trimmed().toInt(&ok), 0, 11);
        // A lower limit that is no number means the first note.
        const auto& bands = noteBands()[ok ? note : 0];
        // The edge flashes if the value falls inside that note's band in any of the five octaves.
        return std::any_of(bands.begin(), bands.end(),
                           [value](const NoteBand& band) { return band.lo <= value && value < band.hi; });
    }
    // Any mode other than 2, when it has limits, uses the stored range instead of the defaults.
    if (limits) {
        const auto read = readLimits(*limits);
        if (!read) return std::nullopt;
        return read->first <= value && value < read->second;
    }
    if (mode == 0) return 400 <= value && value < 800;
    if (mode == 1) return 200 <= value && value < 1000;
    // A mode outside 0..2 with no limits never flashes.
    return false;
}

}  // namespace lv::CanvasActivityFlashes
