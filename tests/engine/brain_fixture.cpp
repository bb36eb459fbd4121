/*
 * Builds engine input buffers for tests without the application. BrainFixture sizes every buffer
 * at neuron or cell capacity and fills it with upload defaults. setPreset writes one neuron's
 * behaviour parameters. bindings gathers raw pointers into those vectors as an EngineBindings.
 * mixedBrain fills a network just below capacity with presets and a connectome drawn from a seeded
 * generator. The pointers from bindings point into the fixture's own vectors, so they are valid
 * only while that fixture object lives.
 */
#include "tests/engine/brain_fixture.h"

namespace lvtest {
namespace {
constexpr int kCapacity = lv::engine::kNeuronCapacity;
constexpr int kCells = lv::engine::kCellCapacity;
}  // namespace

// Sizes come from the capacity constants, not from neuronCount, which is kept only as n, the row
// stride used by weight and contact. Pair-indexed settings start at -1, and the motor and sensor
// arrays have fixed sizes.
BrainFixture::BrainFixture(int neuronCount)
    : n(neuronCount),
      a(kCapacity, 0.02), b(kCapacity, 0.1), i(kCapacity, 0.0), w(kCapacity, 2.0), connectome(kCells, 0.0),
      neuronContacts(kCells, 0.0), visualInput(kCells, 0.0), visPrefsVals(160, 0.0), motorCommand(12, 0.0),
      wave1(lv::engine::kWaveLength, 0.0), wave2(lv::engine::kWaveLength, 0.0), distance(kCapacity, 0.0),
      microphone(kCapacity, 0.0), c(kCapacity, -65), d(kCapacity, 2), neuronType(kCapacity, 0),
      delay(kCells, -1), rhythm(kCells, -1), counting(kCells, -1), visPrefs(kCells, -1), neuronDistance(kCells, -1),
      neuronSpeaker(kCells, -1), neuronMicrophone(kCells, -1), neuronLed(kCells, -1), neuronLedPosition(kCells, -1),
      positions(kCapacity, 0), neuronCircle(kCapacity, 0), distanceMin(kCapacity, 1), distanceMax(kCapacity, 8),
      microphoneMin(kCapacity, 1), microphoneMax(kCapacity, 100), microphoneType(kCells, 0), nps(2, 0),
      state(20, 0), motorCommandMessage(300, 0) {}

// Each preset is a fixed tuple of a, b, c, d, i and behaviour code, and remoteControl reuses
// quiet's values. An inhibitory neuron gets 1000 added to its behaviour code, so an inhibitory
// highlyActive neuron stores 1002 in neuronType.
void BrainFixture::setPreset(int m, Preset preset, bool inhibitory) {
    struct Values {
        double a, b;
        int c, d;
        double i;
        int behaviour;
    };
    // Value-initialised, so it starts as all zeros before the switch assigns it.
    Values v{};
    switch (preset) {
        case Preset::quiet: v = {0.02, 0.1, -65, 2, 0, 0}; break;
        case Preset::occasionallyActive: v = {0.02, 0.17, -65, 2, 5, 1}; break;
        case Preset::highlyActive: v = {0.02, 0.24, -65, 2, 15, 2}; break;
        case Preset::generatesBursts: v = {0.02, 0.17, -20, 2, 5, 3}; break;
        case Preset::burstsWhenActivated: v = {0.02, 0.1, -37, 2, 0, 4}; break;
        case Preset::custom: v = {0.02, 0.2, -65, 8, 5, 5}; break;
        case Preset::delay: v = {0.02, 0.1, -37, 2, 0, 6}; break;
        case Preset::remoteControl: v = {0.02, 0.1, -65, 2, 0, 0}; break;
    }
    a[m] = v.a;
    b[m] = v.b;
    // c and d are narrowed to the engine's int16_t buffers; every preset value fits in that range.
    c[m] = static_cast<std::int16_t>(v.c);
    d[m] = static_cast<std::int16_t>(v.d);
    i[m] = v.i;
    // The behaviour code and the inhibitory offset share one int16_t cell.
    neuronType[m] = static_cast<std::int16_t>((inhibitory ? 1000 : 0) + v.behaviour);
}

// Copies pointers only: the engine reads and writes the fixture's vectors directly. pin1 and pin2
// default to -1.
lv::engine::EngineBindings BrainFixture::bindings(int pin1, int pin2) {
    lv::engine::EngineBindings x;
    x.neuronCount = n;
    x.a = a.data();
    x.b = b.data();
    x.c = c.data();
    x.d = d.data();
    x.i = i.data();
    x.w = w.data();
    x.connectome = connectome.data();
    x.motorCommand = motorCommand.data();
    x.neuronType = neuronType.data();
    x.delay = delay.data();
    x.rhythm = rhythm.data();
    x.counting = counting.data();
    x.wave1 = wave1.data();
    x.wave2 = wave2.data();
    x.positions = positions.data();
    x.neuronCircle = neuronCircle.data();
    x.nps = nps.data();
    x.state = state.data();
    x.visPrefs = visPrefs.data();
    x.visPrefsVals = visPrefsVals.data();
    x.motorCommandMessage = motorCommandMessage.data();
    x.neuronContacts = neuronContacts.data();
    x.neuronDistance = neuronDistance.data();
    x.neuronSpeaker = neuronSpeaker.data();
    x.neuronMicrophone = neuronMicrophone.data();
    x.neuronLed = neuronLed.data();
    x.neuronLedPosition = neuronLedPosition.data();
    x.visualInput = visualInput.data();
    x.distance = distance.data();
    x.distanceMin = distanceMin.data();
    x.distanceMax = distanceMax.data();
    x.microphone = microphone.data();
    x.microphoneMin = microphoneMin.data();
    x.microphoneMax = microphoneMax.data();
    x.microphoneType = microphoneType.data();
    x.pin1 = pin1;
    x.pin2 = pin2;
    return x;
}

BrainFixture mixedBrain(bool dense) {
    // n is kNeuronCapacity - 1, and every buffer is still sized at full capacity.
    BrainFixture brain(lv::engine::kNeuronCapacity - 1);
    const Preset mix[] = {Preset::quiet, Preset::occasionallyActive, Preset::highlyActive,
                          Preset::burstsWhenActivated, Preset::custom};
    // Neurons below kFirstUserNeuron keep the constructor defaults. User neuron m takes mix[m % 5]
    // and is inhibitory when m % 5 == 0: m = 15 is an inhibitory quiet neuron, m = 16 occasionally
    // active.
    for (int m = lv::engine::kFirstUserNeuron; m < brain.n; ++m) brain.setPreset(m, mix[m % 5], m % 5 == 0);
    // A fixed seed, so every call builds the same connectome.
    std::uint64_t state = 12345;
    auto next = [&state] {
        // A 64-bit linear congruential step. Shifting right by 33 keeps the top 31 bits, so the
        // result always fits a non-negative int and avoids the generator's weaker low bits.
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<int>(state >> 33);
    };
    for (int l = 0; l < brain.n; ++l) {
        // The same rule setPreset used above, so the sign of each source row matches its neuron's
        // type; fixed neurons are never inhibitory here.
        const bool inhibitory = l >= lv::engine::kFirstUserNeuron && l % 5 == 0;
        for (int m = 0; m < brain.n; ++m) {
            if (dense) {
                // Dense: every pair, self-links included, gets 1 or 2, and inhibitory rows get -8
                // or -16.
                const double weight = 1 + next() % 2;
                brain.weight(l, m) = inhibitory ? -8.0 * weight : weight;
            } else if (next() % brain.n < 10) {
                const double weight = 1 + next() % 3;
                brain.weight(l, m) = inhibitory ? -4.0 * weight : weight;
            }
        }
    }
    // Returned by value, so bindings must be taken from the returned fixture, not from the local
    // one.
    return brain;
}

}  // namespace lvtest
