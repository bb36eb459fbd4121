#pragma once

#include "core/brain_codec/brain_json.h"

namespace lv {

// Refuses, before anything is built, a document that the engine cannot hold:
// more than 219 neurons, or a value bound for one of the engine's 16-bit
// cells (c, d, the delay, rhythm and counting lists, distance and microphone
// limits, and the per-connection values kept in 16 bits) that would wrap
// around. Values of the wrong type are left to the checks that own them.
// Throws BrainDocumentException (format).
void checkBrainEngineLimits(const Json& document);

}  // namespace lv
