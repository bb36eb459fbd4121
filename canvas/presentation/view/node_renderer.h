#pragma once

#include <QRectF>
#include <QSize>
#include <chrono>
#include <utility>
#include <vector>

#include "canvas/domain/model/infinite_drop_target.h"
#include "canvas/domain/model/node_list.h"

class QPainter;

namespace lv {

class LayerRasterCache;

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
// The node layer from its picture. While `edgesInSlices` (the edge layer is
// drawing a new picture over several frames) a new node picture is drawn in
// slices of about nodeLayerSliceBudget and shown on the frame the new edges
// are: a re-wired neuron's dendrites and the axons that meet them change
// together, and the frame after an edit does not redraw every neuron.
// Returns true while a node picture is under way: the caller asks for another frame.
bool paintNodeLayerBesideEdges(QPainter& painter, LayerRasterCache& raster, QSize viewSize,
                               const InfiniteCanvasController& controller, bool edgesInSlices);
inline std::chrono::microseconds nodeLayerSliceBudget{2000};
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
