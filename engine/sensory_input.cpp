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

bool withinDistanceBand(const EngineBindings& x, int n, int m, double distance) {
    return loadCell(x.neuronDistance, kDistanceSensor * n + m) >= 0 && loadCell(x.distanceMin, m) <= distance &&
           distance < loadCell(x.distanceMax, m);
}

bool heardByMicrophone(const EngineBindings& x, int n, int m, double frequency) {
    if (!microphoneLinked(x, n, m)) return false;
    const int mode = x.microphoneType ? loadCell(x.microphoneType, m) : 0;
    const int low = loadCell(x.microphoneMin, m);
    const int high = loadCell(x.microphoneMax, m);
    if (mode == 1) {
        const double volume = loadCell(x.microphone, 1);
        return low <= volume && volume < high;
    }
    if (mode == 2) return inToneBand(frequency, low);
    return low <= frequency && frequency < high;
}

// The input of the visual slot the eye's link points at; 0 unlinked.
double seenByEye(const EngineBindings& x, int n, int eye, int m) {
    if (n <= eye) return 0.0;
    const int slot = loadCell(x.visPrefs, eye * n + m);
    return slot >= 0 && slot < kVisualSlots ? loadCell(x.visualInput, m * kVisualSlots + slot) : 0.0;
}

// The link cells of a sensor that is not handed over: none links.
constinit std::array<std::int16_t, kNeuronCapacity> unlinked = [] {
    std::array<std::int16_t, kNeuronCapacity> cells{};
    cells.fill(-1);
    return cells;
}();

struct Readiness {
    bool distance, microphone, eyes;
};

Readiness readiness(const EngineBindings& x) {
    return {x.neuronDistance && x.distance && x.distanceMin && x.distanceMax,
            x.microphone && x.microphoneMin && x.microphoneMax && x.neuronMicrophone, x.visPrefs && x.visualInput};
}

}  // namespace

void findSensedNeurons(const EngineBindings& x, int n, int first, std::vector<int>& sensed) {
    sensed.clear();
    const Readiness ready = readiness(x);
    // The five rows of link cells, each neuron's cell at its index.
    auto row = [&](bool linkable, const std::int16_t* cells, int sensor) {
        return linkable && n > sensor ? cells + sensor * n : unlinked.data();
    };
    const std::int16_t* const links[] = {row(ready.distance, x.neuronDistance, kDistanceSensor),
                                         row(ready.microphone, x.neuronMicrophone, 0),
                                         row(ready.microphone, x.neuronMicrophone, kMicrophone),
                                         row(ready.eyes, x.visPrefs, kLeftEye), row(ready.eyes, x.visPrefs, kRightEye)};
    for (int m = first; m < n; ++m) {
        // Most neurons link no sensor: every link cell of theirs is negative,
        // which one test of the sign bits of all of them tells.
        const int anyLink = loadCell(links[0], m) & loadCell(links[1], m) & loadCell(links[2], m) &
                            loadCell(links[3], m) & loadCell(links[4], m);
        if (anyLink >= 0) sensed.push_back(m);
    }
}

void readSensoryCurrents(const EngineBindings& x, int n, std::span<const int> sensed, double* sensory) {
    if (sensed.empty()) return;
    const Readiness ready = readiness(x);
    // One reading of each sensor for all neurons.
    const double distance = ready.distance ? loadCell(x.distance, 0) : 0.0;
    const double frequency = ready.microphone ? loadCell(x.microphone, 0) : 0.0;
    for (const int m : sensed) {
        double current = 0.0;
        if (ready.distance && withinDistanceBand(x, n, m, distance)) current += kSensoryCurrent;
        if (ready.microphone && heardByMicrophone(x, n, m, frequency)) current += kSensoryCurrent;
        if (ready.eyes) {
            current += seenByEye(x, n, kLeftEye, m);
            current += seenByEye(x, n, kRightEye, m);
        }
        sensory[m] = current;
    }
}

}  // namespace lv::engine
