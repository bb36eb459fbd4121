#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "core/izhikevich_sim/izhikevich_neuron.h"

namespace lv {

// A few Izhikevich neurons joined by weights, stepped 1 ms at a time: a spike
// is its weight of input to each target for that one millisecond only.
class NeuronChainNetwork {
public:
    // weights[source][target]; a network without a seed draws from a fresh random source.
    NeuronChainNetwork(std::vector<IzhikevichNeuron> neurons, std::vector<std::vector<double>> weights,
                       std::optional<std::uint64_t> seed = std::nullopt);

    // One step with one external current per neuron (missing entries are 0);
    // returns which neurons spiked at the start of the step.
    std::vector<bool> runStep(const std::vector<double>& inputs);

    std::vector<IzhikevichNeuron>& neurons() { return neurons_; }
    const std::vector<IzhikevichNeuron>& neurons() const { return neurons_; }
    const std::vector<std::vector<double>>& weights() const { return weights_; }

private:
    std::vector<IzhikevichNeuron> neurons_;
    std::vector<std::vector<double>> weights_;
    std::mt19937_64 random_;
    std::vector<bool> fired_;
    std::vector<double> synaptic_;
};

}  // namespace lv
