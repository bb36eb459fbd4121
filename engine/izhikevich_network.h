#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine_bindings.h"
#include "engine/engine_export.h"
#include "engine/neuron_kernels.h"
#include "engine/sensory_input.h"

namespace lv::engine {

// What one engine step produced: the payload's contents before formatting.
struct StepReport {
    int simulatedMs = 0;
    // Motor drives of engine indices 3 (left forward), 5 (left backward),
    // 4 (right forward) and 6 (right backward), 0..255.
    int leftForward = 0;
    int leftBackward = 0;
    int rightForward = 0;
    int rightBackward = 0;
    // Speaker code of the firing source with the largest code; 0 none.
    int speaker = 0;
    // One flag per user neuron (engine index 13 + t): fired during the step.
    std::vector<std::uint8_t> userSpikes;
};

// A delay neuron holds its synaptic input at most this long.
inline constexpr int kMaxDelayMs = 10000;
// Motor drives decay with this time constant between spikes, so a steady
// firing rate gives a steady drive instead of a flicker per step.
inline constexpr double kMotorDriveTauMs = 100.0;

// An Izhikevich network over the application's buffers, advanced in 1 ms
// updates. Pure and deterministic for a given seed: no thread, no clock. The
// neuron count is fixed at construction (the run keeps the N it started
// with); every buffer index stays below N x N, which the 220-neuron capacity
// bounds.
class LV_ENGINE_API IzhikevichNetwork {
public:
    IzhikevichNetwork(const EngineBindings& bindings, std::uint64_t seed);

    int neuronCount() const { return n_; }
    std::int64_t elapsedMs() const { return elapsedMs_; }
    double potential(int neuron) const { return v_.at(checked(neuron)); }
    double recovery(int neuron) const { return u_.at(checked(neuron)); }
    std::int64_t spikeCount(int neuron) const { return spikeCounts_.at(neuron); }

    // Runs `ms` updates, reading the input currents and sensor readings once
    // at the start (a step is short: the application's edits land at the
    // next one). The connectome and the settings (parameters, types, delays,
    // links, contacts) are read again only when their revision in the
    // bindings moved (or a block is another).
    StepReport step(const EngineBindings& bindings, int ms);

    // Forgets the motor drives built up so far: a run that parks or is gated
    // must not replay the drive from before the pause when it goes on.
    void releaseMotors();

private:
    static constexpr int kSettingsBlocks = 18;
    using SettingsBlocks = std::array<const void*, kSettingsBlocks>;
    static SettingsBlocks settingsBlocks(const EngineBindings& bindings);
    void copySettings(const EngineBindings& bindings);
    void readInputs(const EngineBindings& bindings);
    void copyWeights(const EngineBindings& bindings);
    void updateOnce(const EngineBindings& bindings, StepReport& report);
    // Makes m a delay neuron for this step, with a line of its own.
    void addDelayed(int m, int delayMs);
    void delaySynapticInput();
    double traceSample(int neuron) const;
    // The per-neuron arrays carry padding for the vector kernels; the
    // accessors see only the neurons.
    int checked(int neuron) const { return neuron < n_ ? neuron : -1; }

    int n_;
    int firstIntegrated_;
    std::uint32_t noiseSeed_;
    std::int64_t elapsedMs_ = 0;
    NeuronKernel kernel_;
    FiringRowsKernel sumRows_;

    // Contiguous, padded by kNeuronPadding, read whole blocks at a time.
    std::vector<double> v_, u_, arriving_;
    // Copies of what the application writes (padded likewise): the
    // settings a b c d when they move, the currents at every step.
    std::vector<double> a_, b_, external_, sensory_;
    std::vector<double> c_, d_;
    // The settings' blocks and revision the copies were made from.
    SettingsBlocks settingsFrom_{};
    std::uint32_t settingsRevision_ = 0;
    bool settingsCopied_ = false;
    // Each source's contacts with the four motors, side by side, and its
    // speaker code: a spike adds its source's four contacts at once.
    std::vector<double> contacts_;
    std::vector<int> speakerCodes_;
    bool hasContacts_ = false;
    bool hasSpeaker_ = false;
    // The neurons some sensor reaches.
    std::vector<int> sensed_;

    std::vector<std::int64_t> spikeCounts_;
    // When each neuron last fired and the time before: the trace of a pinned
    // neuron draws a spike as its peak, and a spike right after another as
    // its reset value.
    std::vector<std::int64_t> lastSpikeMs_, previousSpikeMs_;
    // The neurons firing this millisecond, and those the last update left at
    // the peak (they fire at the next one).
    std::vector<int> firing_, peaks_;
    int firingCount_ = 0;
    int peakCount_ = 0;

    // The engine's own copy of the connectome, one 16-bit cell per link
    // (padded for the row sums), and what it was copied from: reading the
    // shared cells one relaxed load at a time at every spike was half the
    // cost of a dense brain.
    std::vector<std::int16_t> weights_;
    const double* weightsFrom_ = nullptr;
    std::uint32_t weightsRevision_ = 0;
    // The largest magnitude of any cell of the copy: bounds the row sums.
    int largestWeight_ = 32768;
    // The rows of the sources firing this millisecond.
    std::vector<const std::int16_t*> firingRows_;

    // Delay neurons of this step with their delay, and their delay lines: one
    // contiguous block of lines, a line per neuron that has been a delay
    // neuron in this run.
    struct Delayed {
        int neuron;
        int delayMs;
        std::size_t line;
    };
    std::vector<Delayed> delayed_;
    std::vector<int> delayLineOf_;
    std::vector<double> delayLines_;

    double motorDrive_[4] = {0, 0, 0, 0};
    double motorDecay_;
    int head_ = 0;
    int pin1_ = -1, pin2_ = -1;
};

// "lf:X;lb:X;rf:X;rb:X;s:X;n:e0|e1|...;" with one 0 or 1 per user neuron.
// Without user neurons the "n" item is left out: an empty value would read
// as a malformed item and void the whole tick on the application's side.
LV_ENGINE_API std::string formatPayload(const StepReport& report);

}  // namespace lv::engine
