#pragma once

#include <QColor>
#include <QString>
#include <memory>

#include "canvas/domain/model/node_list.h"
#include "canvas/domain/model/synthetic_neuron.h"
#include "core/brain_codec/brain_json.h"
#include "core/foundation/ordered.h"

namespace lv {

// What rebuilding a node from a brain document writes: the canvas node list,
// the drawn-neuron list and its parallel template list, and the map from each
// node's current key text to its annotation key.
struct BrainNodeRebuildTarget {
    NodeList& nodes;
    SyntheticNeuronList& syntheticNeurons;
    SyntheticNeuronList& rawSyntheticNeurons;
    OrderedMap<QString, QString>& annotationKeyMap;
    QColor inlineNodePaint = Qt::gray;
    // Shapes of neurons whose drawing the document does not hold.
    SyntheticNeuron::RandomSource random;
};

// Builds one user neuron from its "nodes" entry and its drawn-neuron entry
// (`drawnEntry` must be given; it may be an empty object) and appends it to
// the canvas without notifying: the load rebuilds the view once at its end.
// Returns the new node's key text.
//
// Every value is read and checked before anything changes, so a faulty entry
// (BrainDocumentException, type) leaves the target as it was. A node keeps
// its neuron's place in both drawing lists even when the document holds no
// drawing for it: it gets a fresh one and its template, while it is still
// shown as a plain grey circle. Whether a node counts as one of the fixed
// robot neurons follows its neuron number, not the index it was saved under.
QString populateNode(BrainNodeRebuildTarget& target, const Json& entry, const NodeKey& key, int neuronNumber,
                     const Json* drawnEntry);

}  // namespace lv
