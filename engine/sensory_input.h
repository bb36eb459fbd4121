#pragma once

#include <span>
#include <vector>

#include "engine/engine_bindings.h"

namespace lv::engine {

// The current every sensor contributes while its condition holds; the same
// strength the application writes for remote-control and motion neurons.
inline constexpr double kSensoryCurrent = 50.0;

// The neurons of [first, n), in ascending order, with a link to a sensor
// that is handed over: only they can receive a sensory current. Depends on
// the link cells and on which blocks are handed over, not on the readings.
void findSensedNeurons(const EngineBindings& bindings, int n, int first, std::vector<int>& sensed);

// sensory[m] for each neuron m of `sensed`: the current it receives from the
// sensor inputs as they stand now (distance band, microphone band of its
// mode, the visual slots its eye links point at). Leaves every other cell.
void readSensoryCurrents(const EngineBindings& bindings, int n, std::span<const int> sensed, double* sensory);

}  // namespace lv::engine
