/*
 * Builds the default noisy neuron and puts a neuron back at rest at its reset potential c, with
 * its whole trace ring filled with c.
 */
#include "core/izhikevich_sim/izhikevich_neuron.h"

#include <algorithm>

namespace lv {

IzhikevichNeuron IzhikevichNeuron::withType() {
    IzhikevichNeuron neuron;
    neuron.noisy = true;
    neuron.input = 0.0;
    neuron.setType();
    return neuron;
}

void IzhikevichNeuron::setType() {
    a = 0.02;
    b = 0.2;
    c = -65.0;
    d = 8.0;
    reset();
}

void IzhikevichNeuron::reset() {
    v = c;
    u = b * c;
    spiked = false;
    std::fill(trace_.begin(), trace_.end(), c);
    start_ = 0;
}

}  // namespace lv
