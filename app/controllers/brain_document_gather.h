#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

#include "app/state/designbrain_page_fields.h"
#include "canvas/domain/model/infinite_canvas_edge.h"
#include "canvas/domain/model/node_list.h"
#include "canvas/domain/model/synthetic_neuron.h"
#include "core/brain_codec/brain_document.h"

namespace lv {

class EngineBuffers;

// Everything a save writes, gathered from the canvas's nodes and edges, the
// page's maps and lists and the engine's current and w values. Entries of maps
// whose keys name nodes that are no longer on the canvas are left out, so a
// brain never carries another brain's leftovers into its file.
struct BrainDocumentSources {
    const NodeList& nodes;
    const std::vector<EdgePtr>& edges;
    const DocumentFields& document;
    const std::vector<int>& delays;
    const std::vector<int>& rhythms;
    const std::vector<int>& counts;
    const AnyMap& mapSensoryNeuron;
    const AnyMap& mapAreaSize;
    const SyntheticNeuronList& syntheticNeurons;
    const SyntheticNeuronList& rawSyntheticNeurons;
    // By engine index; empty ones give "i" and "w" their defaults.
    std::vector<double> currents, weights;
    double windowWidth = 0.0, windowHeight = 0.0, screenDensity = 1.0;
};

// The engine's current and w values, empty without engine views.
std::vector<double> engineCurrents(const EngineBuffers* buffers);
std::vector<double> engineWeights(const EngineBuffers* buffers);

// Throws std::out_of_range ("Neuron not found: ...") for an edge whose end is
// not on the canvas, and std::logic_error when a list is not node-aligned.
BrainDocumentContent gatherBrainDocument(const BrainDocumentSources& sources, const QString& title,
                                         const QString& description, std::int64_t saveMicros,
                                         const QByteArray& screenshot);

// "rawSyntheticNeuron": the undisturbed drawings with the live nuclei.
Json rawSyntheticNeuronListToJson(const SyntheticNeuronList& raw, const SyntheticNeuronList& live);

}  // namespace lv
