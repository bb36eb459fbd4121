#pragma once

#include <QString>
#include <optional>
#include <utility>

#include "canvas/domain/model/infinite_canvas_edge.h"
#include "canvas/domain/model/infinite_canvas_node.h"
#include "canvas/domain/model/node_list.h"
#include "core/foundation/ordered.h"

namespace lv {

// How lab-notebook annotations name the canvas items they mark. Node keys are
// new in every run, so an annotation stores each neuron under a stable
// annotation key instead: the node's entry of the key map the brain load
// filled from the file's "annKey" (or "valKey"), else its valKey, else its
// key text. A synapse is stored as "source key_#_target key".
namespace annotation_keys {

inline constexpr const char* kEdgeSeparator = "_#_";

using KeyMap = OrderedMap<QString, QString>;

QString annotationKeyOf(const InfiniteCanvasNode& node, const KeyMap& keyMap);

// The edge string of an edge; when an end node is not on the canvas, the
// key texts of its two keys joined by the separator.
QString edgeStringOf(const InfiniteCanvasEdge& edge, const NodeList& nodes, const KeyMap& keyMap);

// The first node (in canvas order) whose mapped key (or valKey when the map
// has none), valKey or key text equals the key; null when none does.
NodePtr resolve(const QString& key, const NodeList& nodes, const KeyMap& keyMap);

// The two halves of an edge string; none unless it splits at the separator
// into exactly two parts.
std::optional<std::pair<QString, QString>> splitEdgeString(const QString& edgeString);

// The first edge from the node the source key resolves to, to the node the
// target key resolves to; null when any of the three is missing.
EdgePtr resolveEdge(const QString& edgeString, const NodeList& nodes, const std::vector<EdgePtr>& edges,
                    const KeyMap& keyMap);

}  // namespace annotation_keys
}  // namespace lv
