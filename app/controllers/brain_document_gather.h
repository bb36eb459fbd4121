#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

#include "app/state/designbrain_page_fields.h"
#include "canvas/domain/model/synthetic_neuron.h"
#include "core/brain_codec/brain_document.h"

namespace lv {

class EngineBuffers;
class InfiniteCanvasController;

// Everything a save writes, gathered from the canvas, the page's maps and
// lists and the engine's current and w buffers. Entries of maps whose keys
// name nodes that are no longer on the canvas are left out, so a brain never
// carries another brain's leftovers into its file.
struct BrainDocumentSources {
    const InfiniteCanvasController& canvas;
    const DocumentFields& document;
    const EngineFields& engine;
    const AnyMap& mapSensoryNeuron;
    const AnyMap& mapAreaSize;
    const SyntheticNeuronList& syntheticNeurons;
    const SyntheticNeuronList& rawSyntheticNeurons;
    const EngineBuffers* buffers;  // none: "i" and "w" take their defaults
    double windowWidth = 0.0, windowHeight = 0.0, screenDensity = 1.0;
};

// Throws std::out_of_range ("Neuron not found: ...") for an edge whose end is
// not on the canvas, and std::logic_error when a list is not node-aligned.
BrainDocumentContent gatherBrainDocument(const BrainDocumentSources& sources, const QString& title,
                                         const QString& description, std::int64_t saveMicros,
                                         const QByteArray& screenshot);

// "rawSyntheticNeuron": the undisturbed drawings with the live nuclei.
Json rawSyntheticNeuronListToJson(const SyntheticNeuronList& raw, const SyntheticNeuronList& live);

}  // namespace lv
