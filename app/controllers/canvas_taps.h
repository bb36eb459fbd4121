#pragma once

#include <QString>
#include <functional>
#include <vector>

#include "app/state/designbrain_page_fields.h"
#include "canvas/domain/model/infinite_canvas_edge.h"
#include "canvas/domain/model/infinite_canvas_node.h"

namespace lv {

class InfiniteCanvasController;

// Picks the hovered edge of a tap, writing the controller's edge fields
// without a notification (the rebuild that follows shows it). While playing
// with live input an edge is picked only through the live-tune filter and
// only when `liveTuneEdgeTest` accepts it. Then runs `afterTap` when given.
void handleOrdinaryDesignBrainEdgeTap(InfiniteCanvasController& controller,
                                      const std::function<bool(const EdgePtr&)>& liveTuneEdgeTest,
                                      bool playingInputLive, bool liveTuneFilter,
                                      const std::function<void()>& afterTap);

// The after-tap of an ordinary tap: the delete menu follows the edge
// selection (never while playing); a selected edge gets its card opened, a
// failure there ignored, and the page rebuilt.
void designBrainAfterTap(const InfiniteCanvasController& controller, bool isPlaying, bool& isDeleteMenu,
                         const std::function<void()>& openEdgeCard, const std::function<void()>& rebuild);

// True for a pressed node that is not a user neuron: the viewport node, the
// tail handle before any neuron was pressed, or a node without a behaviour.
// The fixed robot nodes count as neurons.
bool isNonNeuronCanvasSelection(const std::vector<NodePtr>& fixedNodes, const StringMap& neuronTypes,
                                const NodePtr& prevSelectedNeuron, const NodePtr& node, const NodePtr& tailNode,
                                const NodePtr& viewportNode);

// Highlights a robot drawing; `onChange` runs only when the pair changes.
void updateDesignAxonOverlay(StringMap& drawingMap, const QString& background, const QString& component,
                             const std::function<void()>& onChange);

// Look-ups over the canvas nodes in order, the first match; each throws
// std::out_of_range when no node matches.
NodePtr findNeuronById(const InfiniteCanvasController& canvas, const QString& keyText);
NodePtr findNeuronByValueKey(const InfiniteCanvasController& canvas, const QString& valKey);
NodePtr findNeuronByValue(const InfiniteCanvasController& canvas, int value);

}  // namespace lv
