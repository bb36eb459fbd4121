/*
 * Maps behaviour names to Izhikevich parameters and builds the three-neuron chain used for tuning.
 * A name is matched against a seven-entry table; a match sets parameters, input and noise from the
 * table, and any other name uses the given a, b, c, d.
 */
#include "core/izhikevich_sim/tuning_behaviour.h"

#include <array>

namespace lv {

namespace {

struct Preset {
    const char* behaviour;
    double a, b, c, d, input;
};

constexpr std::array<Preset, 7> kPresets{{
    {"Quiet", 0.02, 0.1, -65, 2, 0},
    {"Occassionally active", 0.02, 0.17, -65, 2, 5},
    {"Highly active", 0.02, 0.24, -65, 2, 15},
    {"Generates bursts", 0.02, 0.17, -20, 2, 5},
    {"Bursts when activated", 0.02, 0.1, -37, 2, 0},
    {"Delay", 0.02, 0.1, -37, 2, 0},
    {"Remote Control", 0.02, 0.1, -65, 2, 0},
}};

}  // namespace

void applyTuningBehaviour(IzhikevichNeuron& neuron, const QString& behaviour, double a, double b, double c, double d) {
    for (const auto& preset : kPresets) {
        // Matching is exact and case-sensitive, spelling included, so a name that differs in any
        // character falls through to the custom parameters.
        if (behaviour == QLatin1String(preset.behaviour)) {
            neuron.a = preset.a;
            neuron.b = preset.b;
            neuron.c = preset.c;
            neuron.d = preset.d;
            neuron.input = preset.input;
            neuron.noisy = true;
            return;
        }
    }
    neuron.a = a;
    neuron.b = b;
    neuron.c = c;
    neuron.d = d;
    neuron.input = 5.0;
    neuron.noisy = false;
}

NeuronChainNetwork buildTuningChain(std::optional<std::uint64_t> seed) {
    // Parameter changes keep v, u and the trace of withType(): the chain
    // starts at rest at -65 mV whatever the tuned neuron's c.
    IzhikevichNeuron input = IzhikevichNeuron::withType();
    // These restate the values withType() already set.
    input.a = 0.02, input.b = 0.2, input.c = -65, input.d = 8;
    IzhikevichNeuron tuned = IzhikevichNeuron::withType();
    IzhikevichNeuron follower = IzhikevichNeuron::withType();
    follower.a = 0.02, follower.b = 0.1, follower.c = -37, follower.d = 2, follower.input = 0;
    constexpr double kWeight = 200.0;
    // Rows are sources: the input drives the tuned neuron, the tuned neuron drives the follower,
    // and the follower drives nothing.
    return NeuronChainNetwork({input, tuned, follower}, {{0, kWeight, 0}, {0, 0, kWeight}, {0, 0, 0}}, seed);
}

}  // namespace lv
