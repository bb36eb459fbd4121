#pragma once

#include <QString>

#include <cstdint>
#include <optional>

#include "core/izhikevich_sim/neuron_chain_network.h"

namespace lv {

// Gives the tuned neuron the parameters, input current and noise of its
// behaviour; behaviours without a preset ("Custom" and the rest) take the
// card's a, b, c, d with a steady input of 5. v, u and the trace are kept.
void applyTuningBehaviour(IzhikevichNeuron& neuron, const QString& behaviour, double a, double b, double c, double d);

// The tuning card's chain: an input neuron, the tuned neuron (tuned with
// applyTuningBehaviour), and a follower, each joined to the next by 200.
NeuronChainNetwork buildTuningChain(std::optional<std::uint64_t> seed = std::nullopt);

}  // namespace lv
