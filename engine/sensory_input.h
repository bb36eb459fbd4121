#pragma once

#include "engine/engine_bindings.h"

namespace lv::engine {

// The current every sensor contributes while its condition holds; the same
// strength the application writes for remote-control and motion neurons.
inline constexpr double kSensoryCurrent = 50.0;

// sensory[m] for the neurons [first, n): the current each receives from the
// sensor inputs as they stand now (distance band, microphone band of its
// mode, the visual slots its eye links point at).
void readSensoryCurrents(const EngineBindings& bindings, int n, int first, double* sensory);

}  // namespace lv::engine
