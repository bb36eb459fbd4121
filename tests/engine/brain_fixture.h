#pragma once

#include <cstdint>
#include <vector>

#include "engine/engine_bindings.h"

namespace lvtest {

// Behaviour presets as the application writes them into the engine buffers.
enum class Preset { quiet, occasionallyActive, highlyActive, generatesBursts, burstsWhenActivated, custom, delay,
                    remoteControl };

// A brain's engine buffers at full capacity, filled the way the upload
// leaves them (no links, every neuron "Quiet"), for driving the engine
// without the application.
struct BrainFixture {
    explicit BrainFixture(int neuronCount);

    void setPreset(int neuron, Preset preset, bool inhibitory = false);
    double& weight(int source, int target) { return connectome[source * n + target]; }
    double& contact(int source, int target) { return neuronContacts[source * n + target]; }
    lv::engine::EngineBindings bindings(int pin1 = -1, int pin2 = -1);

    int n;
    std::vector<double> a, b, i, w, connectome, neuronContacts, visualInput, visPrefsVals, motorCommand, wave1,
        wave2, distance, microphone;
    std::vector<std::int16_t> c, d, neuronType, delay, rhythm, counting, visPrefs, neuronDistance, neuronSpeaker,
        neuronMicrophone, neuronLed, neuronLedPosition, positions, neuronCircle, distanceMin, distanceMax,
        microphoneMin, microphoneMax, microphoneType;
    std::vector<std::uint32_t> nps;
    std::vector<std::int32_t> state;
    std::vector<std::uint8_t> motorCommandMessage;
};

// The largest network the page allows (219 neurons): 13 fixed neurons and
// 206 user neurons in a mix of behaviours (quiet, occasionally active, highly
// active, bursting when activated, custom), a fifth of them inhibitory.
// Dense: every cell of the connectome holds a weight, 1 or 2, balanced by
// inhibitory rows eight times as strong. Sparse: about ten hand-drawn-strength
// links per neuron. Weights are whole numbers, as the upload writes them.
BrainFixture mixedBrain(bool dense);

}  // namespace lvtest
