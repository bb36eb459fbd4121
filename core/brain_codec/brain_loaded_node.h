#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/brain_codec/brain_document.h"
#include "core/brain_codec/brain_json.h"

namespace lv {

// What rebuilding one node reads of its "nodes" entry. Version-2 documents
// reach here normalised; version-1 documents come as read, so the type rules
// apply to them directly and a breach is a type error.
struct LoadedNodeEntry {
    std::string valKey;
    std::string annotationKey;          // "annKey", or "valKey" when it is missing or null
    std::optional<std::int64_t> index;  // "index" truncated, when it is a number
    double x = 0.0;
    double y = 0.0;

    // Throws BrainDocumentException (type).
    static LoadedNodeEntry read(const Json& entry);
};

// A drawn-neuron entry with "dendrites": the drawing as saved, its nucleus and
// centre. Nucleus and random factors, and each dendrite's angle and first
// level, must be real tokens (an integer is a type error); the other
// coordinates may be any number.
struct LoadedDrawing {
    BrainDrawnNeuronTemplate drawing;
    BrainNucleus nucleus;

    // None for an entry without "dendrites": such a node is drawn as a plain
    // circle. Throws BrainDocumentException (type).
    static std::optional<LoadedDrawing> read(const Json& drawnEntry);
};

}  // namespace lv
