/*
 * Steps a small, fully connected net of Izhikevich neurons. Each step first resets the neurons
 * whose voltage reached 30 mV, then sums each target's external current and the weights of those
 * spikes, then integrates v in two half-millisecond steps and u in one, and appends each neuron's
 * plotted value to its trace.
 */
#include "core/izhikevich_sim/neuron_chain_network.h"

#include <stdexcept>

namespace lv {

NeuronChainNetwork::NeuronChainNetwork(std::vector<IzhikevichNeuron> neurons, std::vector<std::vector<double>> weights,
                                       std::optional<std::uint64_t> seed)
    : neurons_(std::move(neurons)),
      weights_(std::move(weights)),
      random_(seed ? *seed : std::random_device{}()),
      fired_(neurons_.size(), false),
      synaptic_(neurons_.size(), 0.0) {
    // A mismatch throws here, so no step can index past a weight row.
    if (weights_.size() != neurons_.size()) throw std::invalid_argument("one weight row per neuron is needed");
    for (const auto& row : weights_)
        if (row.size() != neurons_.size()) throw std::invalid_argument("one weight per target neuron is needed");
}

std::vector<bool> NeuronChainNetwork::runStep(const std::vector<double>& inputs) {
    const std::size_t n = neurons_.size();
    for (std::size_t i = 0; i < n; ++i) {
        auto& neuron = neurons_[i];
        fired_[i] = neuron.v >= 30.0;
        if (fired_[i]) {
            neuron.v = neuron.c;
            neuron.u += neuron.d;
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        // Spikes found in the first pass feed every target in the same step, whatever the neuron
        // order: a fired source with weight 200 to neuron 1 adds 200 to its current.
        synaptic_[i] = i < inputs.size() ? inputs[i] : 0.0;
        for (std::size_t j = 0; j < n; ++j)
            if (fired_[j]) synaptic_[i] += weights_[j][i];
    }
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (std::size_t i = 0; i < n; ++i) {
        auto& neuron = neurons_[i];
        double current = neuron.input;
        // Noise scales a positive input by a uniform factor in [0, 1.5).
        if (current > 0 && neuron.noisy) current = neuron.input * unit(random_) * 1.5;
        current += synaptic_[i];
        double v = neuron.v;
        for (int half = 0; half < 2; ++half) v += 0.5 * (0.04 * v * v + 5 * v + 140 - neuron.u + current);
        neuron.u += neuron.a * (neuron.b * v - neuron.u);
        // u was updated with the uncapped v; the cap keeps v at the threshold so the next step's
        // first pass sees the spike.
        if (v >= 30.0) v = 30.0;
        neuron.v = v;
        // A spike is drawn as a 30 mV peak; a neuron that fires again at once
        // shows its reset instead, so back-to-back spikes stay apart on the plot.
        if (fired_[i])
            neuron.pushTrace(neuron.spiked ? neuron.c : 30.0);
        else
            neuron.pushTrace(v);
        neuron.spiked = fired_[i];
    }
    return fired_;
}

}  // namespace lv
