#include <gtest/gtest.h>

#include "core/izhikevich_sim/tuning_behaviour.h"

using lv::applyTuningBehaviour;
using lv::buildTuningChain;
using lv::IzhikevichNeuron;
using lv::NeuronChainNetwork;

namespace {

constexpr std::uint64_t kSeed = 11;

TEST(TuningBehaviour, EachBehaviourGivesItsParametersInputAndNoise) {
    struct Case {
        const char* behaviour;
        double a, b, c, d, input;
        bool noisy;
    };
    const Case cases[] = {
        {"Quiet", 0.02, 0.1, -65, 2, 0, true},
        {"Occassionally active", 0.02, 0.17, -65, 2, 5, true},
        {"Highly active", 0.02, 0.24, -65, 2, 15, true},
        {"Generates bursts", 0.02, 0.17, -20, 2, 5, true},
        {"Bursts when activated", 0.02, 0.1, -37, 2, 0, true},
        {"Delay", 0.02, 0.1, -37, 2, 0, true},
        {"Remote Control", 0.02, 0.1, -65, 2, 0, true},
        {"Custom", 0.03, 0.25, -55, 4, 5, false},
        {"Motion", 0.03, 0.25, -55, 4, 5, false},
    };
    for (const auto& c : cases) {
        IzhikevichNeuron neuron = IzhikevichNeuron::withType();
        neuron.v = -50;
        neuron.u = -9;
        neuron.pushTrace(12.0);
        applyTuningBehaviour(neuron, c.behaviour, 0.03, 0.25, -55, 4);
        EXPECT_EQ(neuron.a, c.a) << c.behaviour;
        EXPECT_EQ(neuron.b, c.b) << c.behaviour;
        EXPECT_EQ(neuron.c, c.c) << c.behaviour;
        EXPECT_EQ(neuron.d, c.d) << c.behaviour;
        EXPECT_EQ(neuron.input, c.input) << c.behaviour;
        EXPECT_EQ(neuron.noisy, c.noisy) << c.behaviour;
        // Retuning never resets the running neuron.
        EXPECT_EQ(neuron.v, -50) << c.behaviour;
        EXPECT_EQ(neuron.u, -9) << c.behaviour;
        EXPECT_EQ(neuron.traceAt(IzhikevichNeuron::kTraceLength - 1), 12.0) << c.behaviour;
    }
}

TEST(IzhikevichNeuron, ResetPutsTheNeuronAtRestOnItsResetValue) {
    IzhikevichNeuron neuron = IzhikevichNeuron::withType();
    EXPECT_TRUE(neuron.noisy);
    EXPECT_EQ(neuron.input, 0);
    EXPECT_EQ(neuron.v, -65);
    EXPECT_EQ(neuron.u, -13);
    neuron.c = -50;
    neuron.spiked = true;
    neuron.reset();
    EXPECT_EQ(neuron.v, -50);
    EXPECT_DOUBLE_EQ(neuron.u, 0.2 * -50);
    EXPECT_FALSE(neuron.spiked);
    for (int i : {0, 1000, IzhikevichNeuron::kTraceLength - 1}) EXPECT_EQ(neuron.traceAt(i), -50);
}

TEST(NeuronChainNetwork, TheChainStartsAtRestWithItsWeights) {
    NeuronChainNetwork chain = buildTuningChain(kSeed);
    ASSERT_EQ(chain.neurons().size(), 3u);
    const std::vector<std::vector<double>> weights{{0, 200, 0}, {0, 0, 200}, {0, 0, 0}};
    EXPECT_EQ(chain.weights(), weights);
    const auto& follower = chain.neurons()[2];
    EXPECT_EQ(follower.c, -37);
    EXPECT_EQ(follower.b, 0.1);
    // Parameters set after withType() do not move it off -65 mV.
    for (const auto& neuron : chain.neurons()) {
        EXPECT_EQ(neuron.v, -65);
        EXPECT_EQ(neuron.u, -13);
        EXPECT_EQ(neuron.traceAt(0), -65);
    }
}

TEST(NeuronChainNetwork, ATwoStepPulseFiresTheInputNeuronAndGivesTheTunedNeuron200ForOneStep) {
    NeuronChainNetwork chain = buildTuningChain(kSeed);
    applyTuningBehaviour(chain.neurons()[1], "Quiet", 0, 0, 0, 0);
    auto& input = chain.neurons()[0];
    auto& tuned = chain.neurons()[1];

    auto flags = chain.runStep({100, 0, 0});
    EXPECT_EQ(flags, (std::vector<bool>{false, false, false}));
    EXPECT_EQ(input.v, 30.0) << "the input neuron reaches its peak in the first step";

    // The tuned neuron's step with 200 of synaptic input, computed by hand.
    double v = tuned.v, u = tuned.u;
    for (int half = 0; half < 2; ++half) v += 0.5 * (0.04 * v * v + 5 * v + 140 - u + 200);
    v = std::min(v, 30.0);
    flags = chain.runStep({100, 0, 0});
    EXPECT_EQ(flags, (std::vector<bool>{true, false, false}));
    EXPECT_DOUBLE_EQ(tuned.v, v);
    EXPECT_EQ(input.traceAt(IzhikevichNeuron::kTraceLength - 1), 30.0);

    // The 200 makes the tuned neuron fire, and the tuned neuron the follower.
    flags = chain.runStep({0, 0, 0});
    EXPECT_TRUE(flags[1]);
    EXPECT_FALSE(flags[2]);
    flags = chain.runStep({0, 0, 0});
    EXPECT_TRUE(flags[2]);
}

TEST(NeuronChainNetwork, ASpikeIsPlottedAt30UnlessTheNeuronFiredTheStepBefore) {
    // A neuron held far above threshold fires on every step.
    NeuronChainNetwork net({IzhikevichNeuron::withType()}, {{0}}, kSeed);
    auto& neuron = net.neurons()[0];
    neuron.noisy = false;
    std::vector<bool> fired;
    std::vector<double> plotted;
    for (int step = 0; step < 4; ++step) {
        fired.push_back(net.runStep({5000})[0]);
        plotted.push_back(neuron.traceAt(IzhikevichNeuron::kTraceLength - 1));
    }
    EXPECT_EQ(fired, (std::vector<bool>{false, true, true, true}));
    EXPECT_EQ(plotted[0], 30.0) << "the peak of the step that crossed threshold";
    EXPECT_EQ(plotted[1], 30.0) << "first spike";
    EXPECT_EQ(plotted[2], -65.0) << "second spike in a row shows the reset value";
    EXPECT_EQ(plotted[3], -65.0);
}

TEST(NeuronChainNetwork, NoiseScalesOnlyAPositiveInputOfANoisyNeuron) {
    auto vAfter = [](double input, bool noisy, std::uint64_t seed) {
        IzhikevichNeuron neuron = IzhikevichNeuron::withType();
        neuron.input = input;
        neuron.noisy = noisy;
        NeuronChainNetwork net({neuron}, {{0}}, seed);
        net.runStep({0});
        return net.neurons()[0].v;
    };
    EXPECT_EQ(vAfter(15, false, 1), vAfter(15, false, 2)) << "a steady input is the same every run";
    EXPECT_NE(vAfter(15, true, 1), vAfter(15, true, 2)) << "a noisy input differs between random sources";
    EXPECT_EQ(vAfter(15, true, 3), vAfter(15, true, 3));
    EXPECT_EQ(vAfter(-5, true, 1), vAfter(-5, true, 2)) << "a negative input is never scaled";
}

TEST(NeuronChainNetwork, WeightsMustMatchTheNeurons) {
    EXPECT_THROW(NeuronChainNetwork({IzhikevichNeuron::withType()}, {}), std::invalid_argument);
    EXPECT_THROW(NeuronChainNetwork({IzhikevichNeuron::withType()}, {{0, 1}}), std::invalid_argument);
}

}  // namespace
