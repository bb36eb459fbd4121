/*
 * Helpers for taps on the design-brain canvas: picking the hovered edge, setting the delete menu
 * and opening the edge card after a tap, telling user neurons from other pressed nodes, switching
 * the highlighted robot drawing, and finding nodes by id, value key or value. They keep no state
 * of their own and work only on the controller, map or flags they are handed. designBrainAfterTap
 * reads the isEdgeSelected flag that the edge tap writes.
 */
#include "app/controllers/canvas_taps.h"

#include <algorithm>
#include <stdexcept>

#include "canvas/presentation/state/infinite_canvas_controller.h"
#include "core/foundation/app_log.h"

namespace lv {
namespace {

// Null entries are skipped and the first match in node order wins, so a later duplicate is never
// returned; `what` only names the missing item in the exception text.
NodePtr firstMatch(const InfiniteCanvasController& canvas, const std::function<bool(const NodePtr&)>& matches,
                   const QString& what) {
    for (const NodePtr& node : canvas.nodes) {
        if (node && matches(node)) return node;
    }
    throw std::out_of_range(("Neuron not found: " + what).toStdString());
}

}  // namespace

void handleOrdinaryDesignBrainEdgeTap(InfiniteCanvasController& controller,
                                      const std::function<bool(const EdgePtr&)>& liveTuneEdgeTest,
                                      bool playingInputLive, bool liveTuneFilter,
                                      const std::function<void()>& afterTap) {
    // A hoveredEdge counts only while isEdgeHovered is set, so a stale pointer left in hoveredEdge
    // is ignored.
    const EdgePtr hovered = controller.isEdgeHovered ? controller.hoveredEdge : nullptr;
    bool pick = hovered != nullptr;
    // With live input playing, the filter flag must be on and the test must be given and pass;
    // without live input any hovered edge is picked.
    if (pick && playingInputLive) pick = liveTuneFilter && liveTuneEdgeTest && liveTuneEdgeTest(hovered);
    if (pick) {
        controller.isEdgeSelected = true;
        controller.selectedEdge = hovered;
    } else {
        // selectedEdge keeps its old pointer; only the flag marks that nothing is selected.
        controller.isEdgeSelected = false;
    }
    if (afterTap) afterTap();
}

void designBrainAfterTap(const InfiniteCanvasController& controller, bool isPlaying, bool& isDeleteMenu,
                         const std::function<void()>& openEdgeCard, const std::function<void()>& rebuild) {
    // The menu is recomputed on every call, so a tap that selects nothing closes it.
    isDeleteMenu = !isPlaying && controller.isEdgeSelected;
    if (!controller.isEdgeSelected) return;
    try {
        if (openEdgeCard) openEdgeCard();
    } catch (const std::exception& error) {
        // The tap already selected the edge; a card that cannot open leaves it selected.
        AppLog::w(QStringLiteral("The edge card did not open"), QString::fromUtf8(error.what()));
    }
    // The rebuild runs whether or not opening the card threw.
    if (rebuild) rebuild();
}

bool isNonNeuronCanvasSelection(const std::vector<NodePtr>& fixedNodes, const StringMap& neuronTypes,
                                const NodePtr& prevSelectedNeuron, const NodePtr& node, const NodePtr& tailNode,
                                const NodePtr& viewportNode) {
    // A null node counts as a non-neuron.
    if (!node) return true;
    // Nodes are matched by key, not by pointer identity.
    const auto same = [&node](const NodePtr& other) { return other && other->key == node->key; };
    if (same(viewportNode)) return true;
    // The tail handle counts as a non-neuron only while no neuron was pressed before it.
    if (same(tailNode)) return prevSelectedNeuron == nullptr;
    if (std::any_of(fixedNodes.begin(), fixedNodes.end(), same)) return false;
    // Any other node is a neuron only when neuronTypes has an entry under its id.
    return !neuronTypes.contains(node->id());
}

void updateDesignAxonOverlay(StringMap& drawingMap, const QString& background, const QString& component,
                             const std::function<void()>& onChange) {
    const auto bg = drawingMap.find(QStringLiteral("activeBg"));
    const auto active = drawingMap.find(QStringLiteral("activeComponent"));
    // A missing key counts as a change, so the first call always writes both entries and runs
    // onChange.
    if (bg != drawingMap.end() && bg->second == background && active != drawingMap.end() &&
        active->second == component) {
        return;
    }
    drawingMap.insert_or_assign(QStringLiteral("activeBg"), background);
    drawingMap.insert_or_assign(QStringLiteral("activeComponent"), component);
    if (onChange) onChange();
}

NodePtr findNeuronById(const InfiniteCanvasController& canvas, const QString& keyText) {
    return firstMatch(canvas, [&keyText](const NodePtr& node) { return node->id() == keyText; }, keyText);
}

NodePtr findNeuronByValueKey(const InfiniteCanvasController& canvas, const QString& valKey) {
    return firstMatch(canvas, [&valKey](const NodePtr& node) { return node->valKey == valKey; }, valKey);
}

NodePtr findNeuronByValue(const InfiniteCanvasController& canvas, int value) {
    return firstMatch(canvas, [value](const NodePtr& node) { return node->value == value; }, QString::number(value));
}

}  // namespace lv
