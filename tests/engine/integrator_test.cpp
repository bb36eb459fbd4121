#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>

#include "core/izhikevich_sim/tuning_behaviour.h"
#include "engine/izhikevich_network.h"
#include "tests/engine/brain_fixture.h"

using namespace lv::engine;
using lvtest::BrainFixture;
using lvtest::Preset;

namespace {

constexpr int kUser = kFirstUserNeuron;  // first user neuron
constexpr std::uint64_t kSeed = 7;

// Spike times (ms) of `neuron` over `ms` milliseconds, one update at a time.
std::vector<int> spikeTimes(BrainFixture& brain, int neuron, int ms, std::uint64_t seed = kSeed) {
    IzhikevichNetwork network(brain.bindings(), seed);
    std::vector<int> times;
    const auto bindings = brain.bindings();
    std::int64_t seen = 0;
    for (int t = 0; t < ms; ++t) {
        network.step(bindings, 1);
        if (network.spikeCount(neuron) > seen) {
            seen = network.spikeCount(neuron);
            times.push_back(t);
        }
    }
    return times;
}

int spikes(BrainFixture& brain, int neuron, int ms, std::uint64_t seed = kSeed) {
    IzhikevichNetwork network(brain.bindings(), seed);
    const auto bindings = brain.bindings();
    for (int t = 0; t < ms; t += 10) network.step(bindings, 10);
    return static_cast<int>(network.spikeCount(neuron));
}

int shortestInterval(const std::vector<int>& times) {
    int shortest = 1 << 30;
    for (std::size_t k = 1; k < times.size(); ++k) shortest = std::min(shortest, times[k] - times[k - 1]);
    return shortest;
}

}  // namespace

TEST(IzhikevichNetwork, BehaviourPresetsFireOrStayQuietOnTheirOwn) {
    struct Case {
        const char* name;
        Preset preset;
        int minSpikes;  // over 5 s
        int maxSpikes;
    };
    const Case cases[] = {
        {"Quiet", Preset::quiet, 0, 0},
        {"Occassionally active", Preset::occasionallyActive, 1, 40},
        {"Highly active", Preset::highlyActive, 150, 1000},
        {"Generates bursts", Preset::generatesBursts, 50, 2000},
        {"Bursts when activated", Preset::burstsWhenActivated, 0, 0},
        {"Delay", Preset::delay, 0, 0},
        {"Remote Control", Preset::remoteControl, 0, 0},
        {"Custom", Preset::custom, 10, 200},
    };
    for (const auto& c : cases) {
        BrainFixture brain(14);
        brain.setPreset(kUser, c.preset);
        const int count = spikes(brain, kUser, 5000);
        EXPECT_GE(count, c.minSpikes) << c.name;
        EXPECT_LE(count, c.maxSpikes) << c.name;
    }
}

TEST(IzhikevichNetwork, ActivatedNeuronsFireWhileDrivenAndBurstsComeCloserThanRegularSpikes) {
    for (Preset preset : {Preset::burstsWhenActivated, Preset::remoteControl, Preset::delay}) {
        BrainFixture brain(14);
        brain.setPreset(kUser, preset);
        brain.i[kUser] = 50.0;  // what the application writes while a remote key is held
        EXPECT_GT(spikes(brain, kUser, 1000), 5) << static_cast<int>(preset);
    }

    BrainFixture bursting(14), regular(14);
    bursting.setPreset(kUser, Preset::generatesBursts);
    regular.setPreset(kUser, Preset::highlyActive);
    EXPECT_LT(shortestInterval(spikeTimes(bursting, kUser, 3000)), shortestInterval(spikeTimes(regular, kUser, 3000)));
}

TEST(IzhikevichNetwork, ExcitatoryLinkMakesTheFollowerFireAndInhibitoryLinkSuppressesIt) {
    const int source = kUser, follower = kUser + 1, inhibitor = kUser + 2;
    BrainFixture brain(16);
    brain.setPreset(source, Preset::highlyActive);
    brain.setPreset(follower, Preset::quiet);
    brain.setPreset(inhibitor, Preset::highlyActive, /*inhibitory=*/true);
    const int sourceSpikes = spikes(brain, source, 3000);
    EXPECT_EQ(spikes(brain, follower, 3000), 0) << "unlinked";

    // The link is directed: the follower does not drive the source back.
    brain.weight(follower, source) = 25.0;
    EXPECT_EQ(spikes(brain, follower, 3000), 0) << "reverse";
    brain.weight(follower, source) = 0.0;

    brain.weight(source, follower) = 60.0;  // enough to lift a quiet neuron from rest to a spike
    const int driven = spikes(brain, follower, 3000);
    EXPECT_GT(driven, sourceSpikes / 2) << "excitatory";

    // A spike's weight is input for one millisecond: inhibition cancels the
    // excitation that arrives with it. Two quiet sources that see the same
    // distance fire in the same milliseconds.
    BrainFixture pair(17);
    const int exciter = kUser + 3;
    pair.setPreset(follower, Preset::quiet);
    pair.setPreset(exciter, Preset::quiet);
    pair.setPreset(inhibitor, Preset::quiet, /*inhibitory=*/true);
    for (int sensed : {exciter, inhibitor}) {
        pair.neuronDistance[kDistanceSensor * pair.n + sensed] = 1;
        pair.distanceMin[sensed] = 10;
        pair.distanceMax[sensed] = 30;
    }
    pair.distance[0] = 20;
    pair.weight(exciter, follower) = 60.0;
    EXPECT_GT(spikes(pair, follower, 3000), 20) << "excited";
    EXPECT_EQ(spikes(pair, inhibitor, 3000), spikes(pair, exciter, 3000));
    pair.weight(inhibitor, follower) = -100.0;  // the upload applies the inhibitory sign
    EXPECT_EQ(spikes(pair, follower, 3000), 0) << "inhibitory";

    // However strong, inhibition never makes its target fire.
    brain.weight(source, follower) = 0.0;
    brain.weight(inhibitor, follower) = -30000.0;
    EXPECT_EQ(spikes(brain, follower, 3000), 0) << "strong inhibition";
}

TEST(IzhikevichNetwork, TheSmallestWeightThatDrivesAFollowerIsTheTuningCardsOne) {
    // A "Highly active" source and a "Quiet" follower. The source is held
    // silent for a second so the follower settles at rest; then, for three
    // seconds, each of the source's spikes is one millisecond of input to
    // the follower. The card's model of the follower gets the same spikes.
    constexpr int kSettleMs = 1000, kRunMs = 4000;
    const int source = kUser, follower = kUser + 1;
    auto engineRun = [&](int weight, std::vector<int>* sourceSpikes) {
        BrainFixture brain(15);
        brain.setPreset(source, Preset::highlyActive);
        brain.setPreset(follower, Preset::quiet);
        brain.weight(source, follower) = weight;
        const double drive = brain.i[source];
        IzhikevichNetwork network(brain.bindings(), kSeed);
        for (int t = 0; t < kRunMs; ++t) {
            brain.i[source] = t < kSettleMs ? 0.0 : drive;
            const auto before = network.spikeCount(source);
            network.step(brain.bindings(), 1);
            if (sourceSpikes && network.spikeCount(source) > before) sourceSpikes->push_back(t);
        }
        return network.spikeCount(follower) > 0;
    };
    std::vector<int> sourceSpikes;
    engineRun(0, &sourceSpikes);
    ASSERT_GT(sourceSpikes.size(), 50u);
    ASSERT_GE(sourceSpikes.front(), kSettleMs);

    auto cardFires = [&](int weight) {
        // The card's own chain with a "Quiet" tuned neuron; each source spike
        // is one millisecond of `weight` into it, as a spike of the chain is.
        lv::NeuronChainNetwork chain = lv::buildTuningChain(kSeed);
        lv::applyTuningBehaviour(chain.neurons()[1], "Quiet", 0, 0, 0, 0);
        auto next = sourceSpikes.begin();
        for (int t = 0; t < kRunMs; ++t) {
            const bool arrives = next != sourceSpikes.end() && *next == t;
            next += arrives;
            if (chain.runStep({0.0, arrives ? double(weight) : 0.0, 0.0})[1]) return true;
        }
        return false;
    };
    auto smallestDriving = [](const auto& fires) {
        for (int weight = 1; weight <= 200; ++weight) {
            if (fires(weight)) return weight;
        }
        return -1;
    };
    const int onCard = smallestDriving(cardFires);
    ASSERT_GT(onCard, 25) << "the default weight of a new link shows nothing on the card";
    EXPECT_EQ(smallestDriving([&](int weight) { return engineRun(weight, nullptr); }), onCard);
}

TEST(IzhikevichNetwork, AnEditedConnectomeIsReadAtTheNextStepAfterItsRevisionMoves) {
    const int source = kUser, follower = kUser + 1;
    BrainFixture brain(15);
    brain.setPreset(source, Preset::highlyActive);
    brain.setPreset(follower, Preset::quiet);
    auto bindings = brain.bindings();
    IzhikevichNetwork network(bindings, kSeed);
    auto run = [&] {
        for (int t = 0; t < 500; t += 10) network.step(bindings, 10);
    };
    run();
    EXPECT_GT(network.spikeCount(source), 5);

    brain.weight(source, follower) = 60.0;
    run();
    EXPECT_EQ(network.spikeCount(follower), 0) << "the revision has not moved: the run keeps the weights it read";
    ++bindings.connectomeRevision;
    run();
    EXPECT_GT(network.spikeCount(follower), 5) << "read again at the next step";
}

TEST(IzhikevichNetwork, EditedSettingsAreReadWhenTheirRevisionMovesAndReadingsAtEveryStep) {
    // A "Highly active" source and a "Quiet" follower, each case with its
    // own starting point, edit and sign that the edit took. Settings (the
    // parameters, types, delays, links, contacts) are copied by the run and
    // read again only once their revision moves; the input currents, sensor
    // readings and sensor ranges are read at every step.
    const int source = kUser, follower = kUser + 1;
    struct Outcome {
        std::int64_t sourceSpikes, followerSpikes;
        StepReport last;
    };
    struct Case {
        const char* name;
        bool setting;  // needs the revision to move
        std::function<void(BrainFixture&)> setUp, edit;
        std::function<bool(const Outcome&)> took;
    };
    const Case cases[] = {
        {"parameter d", true, {}, [&](BrainFixture& b) { b.d[source] = 30000; },
         [](const Outcome& o) { return o.sourceSpikes <= 1; }},
        {"behaviour type and delay", true, [&](BrainFixture& b) { b.weight(source, follower) = 60.0; },
         [&](BrainFixture& b) {
             b.neuronType[follower] = 6;
             b.delay[follower] = 5000;
         },
         [](const Outcome& o) { return o.followerSpikes == 0; }},
        {"motor contact", true, {}, [&](BrainFixture& b) { b.contact(source, kLeftForward) = 60.0; },
         [](const Outcome& o) { return o.last.leftForward > 0; }},
        {"speaker code", true, {}, [&](BrainFixture& b) { b.neuronSpeaker[source * b.n + kSpeaker] = 440; },
         [](const Outcome& o) { return o.last.speaker == 440; }},
        {"distance link", true, [&](BrainFixture& b) { b.distance[0] = 4.0; },
         [&](BrainFixture& b) { b.neuronDistance[kDistanceSensor * b.n + follower] = 1; },
         [](const Outcome& o) { return o.followerSpikes > 0; }},
        {"microphone link", true, [&](BrainFixture& b) { b.microphone[0] = 50.0; },
         [&](BrainFixture& b) { b.neuronMicrophone[kMicrophone * b.n + follower] = 50; },
         [](const Outcome& o) { return o.followerSpikes > 0; }},
        {"eye link", true, [&](BrainFixture& b) { b.visualInput[follower * kVisualSlots + 5] = 50.0; },
         [&](BrainFixture& b) { b.visPrefs[kLeftEye * b.n + follower] = 5; },
         [](const Outcome& o) { return o.followerSpikes > 0; }},
        {"input current", false, {}, [&](BrainFixture& b) { b.i[follower] = 50.0; },
         [](const Outcome& o) { return o.followerSpikes > 0; }},
        {"distance reading", false,
         [&](BrainFixture& b) { b.neuronDistance[kDistanceSensor * b.n + follower] = 1; },
         [&](BrainFixture& b) { b.distance[0] = 4.0; }, [](const Outcome& o) { return o.followerSpikes > 0; }},
        {"distance range", false,
         [&](BrainFixture& b) {
             b.neuronDistance[kDistanceSensor * b.n + follower] = 1;
             b.distance[0] = 20.0;
         },
         [&](BrainFixture& b) { b.distanceMax[follower] = 30; }, [](const Outcome& o) { return o.followerSpikes > 0; }},
        {"visual input", false, [&](BrainFixture& b) { b.visPrefs[kLeftEye * b.n + follower] = 5; },
         [&](BrainFixture& b) { b.visualInput[follower * kVisualSlots + 5] = 50.0; },
         [](const Outcome& o) { return o.followerSpikes > 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BrainFixture brain(15);
        brain.setPreset(source, Preset::highlyActive);
        brain.setPreset(follower, Preset::quiet);
        if (c.setUp) c.setUp(brain);
        auto bindings = brain.bindings();
        IzhikevichNetwork network(bindings, kSeed);
        auto run = [&] {
            Outcome outcome{-network.spikeCount(source), -network.spikeCount(follower), {}};
            for (int t = 0; t < 500; t += 10) outcome.last = network.step(bindings, 10);
            outcome.sourceSpikes += network.spikeCount(source);
            outcome.followerSpikes += network.spikeCount(follower);
            return outcome;
        };
        ASSERT_FALSE(c.took(run())) << "before the edit";
        c.edit(brain);
        if (c.setting) {
            EXPECT_FALSE(c.took(run())) << "the revision has not moved: the run keeps the settings it read";
            ++bindings.settingsRevision;
        }
        // The first step after the edit may still end a spike begun before.
        run();
        EXPECT_TRUE(c.took(run())) << "read again at the next step";
    }
}

TEST(IzhikevichNetwork, WeightsAreKeptAsWholeNumbersWithinSixteenBits) {
    // Each written weight must act exactly as the weight it stands for. A
    // single spike of 34 lifts a quiet neuron from rest to a spike, 33 does
    // not, so a fraction rounded up instead of floored would show.
    struct Case {
        const char* name;
        double written, meant;
    };
    const Case cases[] = {
        {"a fraction is floored", 33.9, 33},
        {"a negative fraction is floored", -0.5, -1},
        {"a whole number is kept", -30000, -30000},
        {"above the range", 1e9, 32767},
        {"below the range", -1e9, -32768},
        {"not a number", std::nan(""), 0},
    };
    auto followerSpikes = [](double weight) {
        const int source = kUser, excited = kUser + 1, follower = kUser + 2;
        BrainFixture brain(16);
        brain.setPreset(source, Preset::highlyActive);
        brain.setPreset(excited, Preset::highlyActive);
        brain.setPreset(follower, Preset::quiet);
        brain.weight(source, follower) = weight;
        brain.weight(excited, follower) = 20.0;  // so that inhibition shows too
        return spikeTimes(brain, follower, 3000);
    };
    for (const Case& c : cases) EXPECT_EQ(followerSpikes(c.written), followerSpikes(c.meant)) << c.name;
    EXPECT_NE(followerSpikes(33), followerSpikes(34));
}

TEST(IzhikevichNetwork, DelayNeuronFiresExactlyTheConfiguredMillisecondsLate) {
    auto firstFollowerSpike = [](int delayMs) {
        const int source = kUser, delayed = kUser + 1;
        BrainFixture brain(15);
        brain.setPreset(source, Preset::highlyActive);
        brain.setPreset(delayed, Preset::delay);
        brain.delay[delayed] = static_cast<std::int16_t>(delayMs);
        brain.weight(source, delayed) = 200.0;
        const auto times = spikeTimes(brain, delayed, 2000);
        return times.empty() ? -1 : times.front();
    };
    const int immediate = firstFollowerSpike(0);
    ASSERT_GE(immediate, 0);
    for (int delayMs : {1, 250, 1200}) EXPECT_EQ(firstFollowerSpike(delayMs), immediate + delayMs) << delayMs;
    // Longer than the 10 s the delay line holds: capped, never out of bounds.
    EXPECT_EQ(firstFollowerSpike(30000), -1);
}

TEST(IzhikevichNetwork, DistanceSensorDrivesItsTargetOnlyInsideItsRange) {
    struct Case {
        bool linked;
        double distance;
        bool fires;
    };
    const Case cases[] = {
        {true, 5, false}, {true, 10, true}, {true, 29.9, true}, {true, 30, false}, {false, 20, false},
    };
    for (const auto& c : cases) {
        BrainFixture brain(14);
        brain.setPreset(kUser, Preset::quiet);
        if (c.linked) brain.neuronDistance[kDistanceSensor * brain.n + kUser] = 1;
        brain.distanceMin[kUser] = 10;
        brain.distanceMax[kUser] = 30;
        brain.distance[0] = c.distance;
        EXPECT_EQ(spikes(brain, kUser, 500) > 0, c.fires) << c.distance << (c.linked ? " linked" : " unlinked");
    }
}

TEST(IzhikevichNetwork, MicrophoneDrivesItsTargetInsideTheBandOfItsMode) {
    enum Link { none, perTarget, microphoneRow };
    struct Case {
        const char* name;
        Link link;
        int mode, low, high;
        double frequency, volume;
        bool fires;
    };
    const Case cases[] = {
        {"frequency inside", microphoneRow, 0, 400, 800, 500, 0, true},
        {"frequency below", microphoneRow, 0, 400, 800, 300, 0, false},
        {"frequency at upper limit", microphoneRow, 0, 400, 800, 800, 0, false},
        {"volume inside", microphoneRow, 1, 800, 2000, 100, 1000, true},
        {"volume ignores frequency", microphoneRow, 1, 800, 2000, 1000, 100, false},
        {"tone A at 440 Hz", perTarget, 2, 9, 0, 440, 0, true},
        {"tone A an octave up", perTarget, 2, 9, 0, 880, 0, true},
        {"tone A slightly flat", perTarget, 2, 9, 0, 437, 0, true},
        {"tone A# is not A", perTarget, 2, 9, 0, 466.2, 0, false},
        {"tone A above the fifth octave", perTarget, 2, 9, 0, 7040, 0, false},
        {"tone note clamped to B", perTarget, 2, 14, 0, 493.9, 0, true},
        {"unlinked", none, 0, 400, 800, 500, 0, false},
    };
    for (const auto& c : cases) {
        BrainFixture brain(14);
        brain.setPreset(kUser, Preset::quiet);
        if (c.link == perTarget) brain.neuronMicrophone[kUser] = 50;
        if (c.link == microphoneRow) brain.neuronMicrophone[kMicrophone * brain.n + kUser] = 50;
        brain.microphoneType[kUser] = static_cast<std::int16_t>(c.mode);
        brain.microphoneMin[kUser] = static_cast<std::int16_t>(c.low);
        brain.microphoneMax[kUser] = static_cast<std::int16_t>(c.high);
        brain.microphone[0] = c.frequency;
        brain.microphone[1] = c.volume;
        EXPECT_EQ(spikes(brain, kUser, 500) > 0, c.fires) << c.name;
    }
}

TEST(IzhikevichNetwork, EyeLinkFeedsTheVisualInputOfItsSlot) {
    struct Case {
        int eye;
        int linkedSlot;  // -1 unlinked
        int litSlot;
        bool fires;
    };
    const Case cases[] = {
        {kLeftEye, 5, 5, true}, {kRightEye, 12, 12, true}, {kLeftEye, 5, 6, false}, {kLeftEye, -1, 5, false},
    };
    for (const auto& c : cases) {
        BrainFixture brain(14);
        brain.setPreset(kUser, Preset::quiet);
        brain.visPrefs[c.eye * brain.n + kUser] = static_cast<std::int16_t>(c.linkedSlot);
        brain.visualInput[kUser * kVisualSlots + c.litSlot] = 50.0;
        EXPECT_EQ(spikes(brain, kUser, 500) > 0, c.fires) << c.eye << "/" << c.linkedSlot << "/" << c.litSlot;
    }
}

TEST(IzhikevichNetwork, WaveRingAdvancesOneSamplePerMillisecondAndWraps) {
    BrainFixture brain(14);
    brain.setPreset(kUser, Preset::highlyActive);
    brain.positions[0] = 9995;
    IzhikevichNetwork network(brain.bindings(), kSeed);
    const auto pinnedFirst = brain.bindings(kUser, -1);
    network.step(pinnedFirst, 10);
    EXPECT_EQ(brain.positions[0], 5);
    for (int k : {9995, 9999, 0, 4}) EXPECT_NE(brain.wave1[k], 0.0) << k;
    EXPECT_EQ(brain.wave1[5], 0.0);
    EXPECT_TRUE(std::all_of(brain.wave2.begin(), brain.wave2.end(), [](double v) { return v == 0.0; }))
        << "an unpinned wave is left alone";

    // Over a longer run every spike shows as one peak at 30 mV (the sample
    // where v crosses and the sample where it fires).
    brain.positions[0] = 0;
    IzhikevichNetwork traced(brain.bindings(), kSeed);
    traced.step(brain.bindings(-1, kUser), 2000);
    EXPECT_EQ(brain.positions[0], 2000);
    int peaks = 0;
    for (int k = 1; k < 2000; ++k) peaks += brain.wave2[k] == 30.0 && brain.wave2[k - 1] != 30.0;
    EXPECT_EQ(peaks, traced.spikeCount(kUser));
    EXPECT_GT(peaks, 10);
    for (int k = 0; k < 2000; ++k) ASSERT_LE(brain.wave2[k], 30.0) << k;
}

TEST(IzhikevichNetwork, LargestNetworkStaysInsideItsBuffers) {
    // 220 neurons with every cell set: every index the engine derives must
    // stay inside the 48,400-cell buffers (ASan checks the vectors' ends).
    BrainFixture brain(kNeuronCapacity);
    for (int m = kUser; m < brain.n; ++m) brain.setPreset(m, Preset::highlyActive);
    std::fill(brain.connectome.begin(), brain.connectome.end(), 1.0);
    std::fill(brain.visPrefs.begin(), brain.visPrefs.end(), 79);
    std::fill(brain.neuronMicrophone.begin(), brain.neuronMicrophone.end(), 50);
    std::fill(brain.neuronDistance.begin(), brain.neuronDistance.end(), 1);
    std::fill(brain.neuronSpeaker.begin(), brain.neuronSpeaker.end(), 440);
    IzhikevichNetwork network(brain.bindings(kNeuronCapacity - 1, 0), kSeed);
    const auto report = network.step(brain.bindings(kNeuronCapacity - 1, 0), 50);
    EXPECT_EQ(report.userSpikes.size(), static_cast<std::size_t>(kNeuronCapacity - kUser));
    EXPECT_EQ(report.speaker, 440);
}

TEST(IzhikevichNetwork, FixedSeedGivesAKnownSpikeChecksum) {
    // A regression guard for the integrator as a whole: any change to the
    // model, the noise or the update order moves this number.
    BrainFixture brain(40);
    const Preset cycle[] = {Preset::quiet, Preset::occasionallyActive, Preset::highlyActive, Preset::generatesBursts,
                            Preset::burstsWhenActivated, Preset::custom, Preset::delay};
    for (int m = kUser; m < brain.n; ++m) {
        brain.setPreset(m, cycle[m % 7], m % 5 == 0);
        brain.delay[m] = static_cast<std::int16_t>(10 * m);
    }
    for (int l = kUser; l < brain.n; ++l) {
        for (int m = kUser; m < brain.n; ++m) {
            if ((l * 31 + m * 17) % 7 == 0) brain.weight(l, m) = (l % 5 == 0 ? -1.0 : 1.0) * (5 + (l + m) % 20);
        }
    }
    auto checksum = [&](std::uint64_t seed) {
        IzhikevichNetwork network(brain.bindings(), seed);
        const auto bindings = brain.bindings();
        std::uint64_t hash = 1469598103934665603ull;
        for (int t = 0; t < 300; ++t) {
            const auto report = network.step(bindings, 10);
            for (std::size_t k = 0; k < report.userSpikes.size(); ++k) {
                hash = (hash ^ (report.userSpikes[k] * (k + 1) + 977u * t)) * 1099511628211ull;
            }
        }
        return hash;
    };
    EXPECT_EQ(checksum(42), checksum(42));
    EXPECT_NE(checksum(42), checksum(43));
    EXPECT_EQ(checksum(42), 9331824250137541444ull) << "update the recorded checksum only for an intended change of the model";
}

TEST(IzhikevichNetwork, TheLargestBrainsGiveKnownSpikeChecksumsThroughAnEdit) {
    // The largest networks as the benchmark runs them, with one strong link
    // (the row sums take 32 bits whenever eleven sources fire together, 16
    // otherwise) and a connectome edit half-way, read at the next step. The
    // numbers were recorded when every row was summed in 32 bits: how the
    // rows are summed must not move a spike.
    struct Case {
        const char* name;
        bool dense;
        std::uint64_t expected;
    };
    const Case cases[] = {{"dense", true, 13254585874724222581ull}, {"sparse", false, 721191357696664638ull}};
    for (const Case& c : cases) {
        BrainFixture brain = lvtest::mixedBrain(c.dense);
        brain.weight(17, 40) = 3000;
        auto bindings = brain.bindings();
        IzhikevichNetwork network(bindings, 42);
        std::uint64_t hash = 1469598103934665603ull;
        for (int t = 0; t < 200; ++t) {
            if (t == 100) {
                brain.weight(40, 41) = -500;
                brain.weight(41, 17) = 700;
                ++bindings.connectomeRevision;
            }
            const auto report = network.step(bindings, 10);
            for (std::size_t k = 0; k < report.userSpikes.size(); ++k) {
                hash = (hash ^ (report.userSpikes[k] * (k + 1) + 977u * t)) * 1099511628211ull;
            }
        }
        std::int64_t spikes = 0;
        for (int m = 0; m < brain.n; ++m) spikes += network.spikeCount(m);
        EXPECT_GT(spikes, 2000) << c.name;
        EXPECT_EQ(hash, c.expected) << c.name;
    }
}
