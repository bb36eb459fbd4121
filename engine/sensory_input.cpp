#include "engine/sensory_input.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace lv::engine {
namespace {

constexpr int kNotes = 12;
constexpr int kOctaves = 5;

struct ToneBand {
    double low, high;
};

// The quarter-tone band around each note's pitch in the five octaves the
// microphone reports (C3 upwards), worked out once: the band test runs for
// every tone-linked neuron at every step.
const std::array<std::array<ToneBand, kOctaves>, kNotes>& toneBands() {
    static const auto bands = [] {
        std::array<std::array<ToneBand, kOctaves>, kNotes> table{};
        const double halfBand = std::pow(2.0, 1.0 / 24.0);
        for (int note = 0; note < kNotes; ++note) {
            const double base = 440.0 * std::pow(2.0, (note - 21) / 12.0);
            for (int octave = 0; octave < kOctaves; ++octave) {
                const double pitch = base * static_cast<double>(1 << octave);
                table[note][octave] = {pitch / halfBand, pitch * halfBand};
            }
        }
        return table;
    }();
    return bands;
}

bool inToneBand(double frequency, int note) {
    for (const ToneBand& band : toneBands()[std::clamp(note, 0, kNotes - 1)]) {
        if (frequency >= band.low && frequency < band.high) return true;
    }
    return false;
}

bool microphoneLinked(const EngineBindings& x, int n, int m) {
    // The link pass writes the per-target form (cell m), the upload writes
    // the microphone's row (cell 7 x N + m); either marks the target.
    if (loadCell(x.neuronMicrophone, m) >= 0) return true;
    return n > kMicrophone && loadCell(x.neuronMicrophone, kMicrophone * n + m) >= 0;
}

}  // namespace

// One pass per sensor, in a fixed order, so each neuron's sum is formed in
// the same order whatever is linked.
void readSensoryCurrents(const EngineBindings& x, int n, int first, double* sensory) {
    std::fill(sensory + first, sensory + std::max(first, n), 0.0);

    if (x.neuronDistance && x.distance && x.distanceMin && x.distanceMax) {
        const double distance = loadCell(x.distance, 0);
        for (int m = first; m < n; ++m) {
            if (loadCell(x.neuronDistance, kDistanceSensor * n + m) >= 0 && loadCell(x.distanceMin, m) <= distance &&
                distance < loadCell(x.distanceMax, m)) {
                sensory[m] += kSensoryCurrent;
            }
        }
    }

    if (x.microphone && x.microphoneMin && x.microphoneMax && x.neuronMicrophone) {
        const double frequency = loadCell(x.microphone, 0);
        for (int m = first; m < n; ++m) {
            if (!microphoneLinked(x, n, m)) continue;
            const int mode = x.microphoneType ? loadCell(x.microphoneType, m) : 0;
            const int low = loadCell(x.microphoneMin, m);
            const int high = loadCell(x.microphoneMax, m);
            bool heard = false;
            if (mode == 1) {
                const double volume = loadCell(x.microphone, 1);
                heard = low <= volume && volume < high;
            } else if (mode == 2) {
                heard = inToneBand(frequency, low);
            } else {
                heard = low <= frequency && frequency < high;
            }
            if (heard) sensory[m] += kSensoryCurrent;
        }
    }

    if (x.visPrefs && x.visualInput) {
        for (int eye : {kLeftEye, kRightEye}) {
            if (n <= eye) break;
            for (int m = first; m < n; ++m) {
                const int slot = loadCell(x.visPrefs, eye * n + m);
                if (slot >= 0 && slot < kVisualSlots) sensory[m] += loadCell(x.visualInput, m * kVisualSlots + slot);
            }
        }
    }
}

}  // namespace lv::engine
