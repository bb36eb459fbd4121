#pragma once

#include <array>
#include <cstddef>

namespace lv {

// One Izhikevich neuron of the tuning card's small chain, stepped in 1 ms.
// Its trace keeps the last kTraceLength plotted values in a ring, so a step
// shifts the window without moving any sample.
class IzhikevichNeuron {
public:
    static constexpr int kTraceLength = 2000;

    // A noisy neuron without input current, with the default parameters.
    static IzhikevichNeuron withType();

    // a 0.02, b 0.2, c -65, d 8, then reset().
    void setType();
    // v = c, u = b x c, spike flag cleared, trace filled with c.
    void reset();

    // Trace value i, oldest first (0 .. kTraceLength - 1).
    double traceAt(int i) const { return trace_[(start_ + static_cast<std::size_t>(i)) % kTraceLength]; }
    // Drops the oldest trace value and appends `value`.
    void pushTrace(double value) {
        trace_[start_] = value;
        start_ = (start_ + 1) % kTraceLength;
    }

    double a = 0.02, b = 0.2, c = -65.0, d = 8.0;
    double v = -65.0;
    double u = -13.0;
    double input = 0.0;
    // A positive input current is scaled by a random factor each step.
    bool noisy = false;
    // The neuron spiked in the last step.
    bool spiked = false;

private:
    std::array<double, kTraceLength> trace_{};
    std::size_t start_ = 0;
};

}  // namespace lv
