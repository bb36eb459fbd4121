#pragma once

#include <QRectF>
#include <utility>
#include <vector>

#include "canvas/domain/model/infinite_drop_target.h"
#include "canvas/domain/model/node_list.h"

class QPainter;

namespace lv {

class InfiniteCanvasController;

// A view that draws nothing: the fixed nodes' transparent box, the viewport node.
class EmptyBox : public CanvasView {
public:
    void paint(QPainter&, const QSizeF&) override {}
    std::optional<std::uint64_t> paintSignature() const override { return 0; }
};

// Draws one node in scene coordinates: its label, the link halo while it is a
// link target, and its child, enlarged while hovered or selected.
class NodeRenderer {
public:
    // Off only by the main screen's info toggle.
    static inline bool showNodeLabels = true;
    static constexpr double kEnlargedScale = 1.65;
    static constexpr double kHaloMargin = 15.0;

    NodeRenderer(NodePtr node, const InfiniteCanvasController& controller)
        : node_(std::move(node)), controller_(controller) {}

    void paint(QPainter& painter) const;
    bool isVisible() const;
    bool showsHalo() const;
    double childScale() const;

private:
    NodePtr node_;
    const InfiniteCanvasController& controller_;
};

// Places every node's view at its offset with exactly its size, in list order.
class InfiniteCanvasNodesDelegate {
public:
    explicit InfiniteCanvasNodesDelegate(const NodeList& nodes) : nodes_(nodes) {}
    std::vector<std::pair<NodePtr, QRectF>> performLayout() const;
    // The node layer is laid out afresh on every rebuild.
    bool shouldRelayout(const InfiniteCanvasNodesDelegate&) const { return true; }

private:
    const NodeList& nodes_;
};

// The node layer: every node through its renderer, in layout order.
void paintNodeLayer(QPainter& painter, const InfiniteCanvasController& controller);
// What the node layer shows, as one number; none when a node's view cannot tell.
std::optional<std::uint64_t> nodeLayerSignature(const InfiniteCanvasController& controller);

// The drop zones, one layer per target in list order, each given the whole layer box.
class InfiniteDropTargetsRenderer {
public:
    explicit InfiniteDropTargetsRenderer(const std::vector<InfiniteDropTarget>& dropTargets) : targets_(dropTargets) {}
    void paint(QPainter& painter, const QSizeF& size) const;

private:
    const std::vector<InfiniteDropTarget>& targets_;
};

}  // namespace lv
