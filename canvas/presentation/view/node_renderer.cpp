/*
 * Draws the canvas node layer and computes the number that stands for everything it shows.
 * NodeRenderer paints one node at its offset: a label, a halo while it is a link target, and its
 * child view scaled about the node's centre. InfiniteCanvasNodesDelegate gives the list-order
 * placement that both painting paths walk. nodeLayerSignature folds in every input that
 * NodeRenderer::paint reads, including showsHalo and childScale, so LayerRasterCache can replay a
 * picture until one of those inputs changes. paintNodeLayerBesideEdges chooses between the
 * whole-picture cache path and the sliced path that keeps pace with the edge layer.
 */
#include "canvas/presentation/view/node_renderer.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>

#include "canvas/domain/model/neuron_math.h"
#include "canvas/domain/model/paint_signature.h"
#include "canvas/presentation/state/infinite_canvas_controller.h"
#include "canvas/presentation/view/layer_raster_cache.h"

namespace lv {
namespace {

// Fill of the halo ellipse that paint draws behind a node that is a link target.
const QColor kHaloColor = QColor::fromRgba(0xFFFD8164);
// Near its own neuron the tail handle would light up the neuron it hangs from.
constexpr double kTailHaloDistance = 150.0;

}  // namespace

bool NodeRenderer::isVisible() const {
    const QSizeF size = node_->size;
    return size.width() > 0 && size.height() > 0 && std::min(size.width(), size.height()) > 0;
}

// A node is lit only while it is hovered during linking, meaning a link start is set or Control is
// held. The link's own start, a sensory node and the first node in the list are never lit. When
// the link starts from that first node, a node whose offset lies closer than kTailHaloDistance to
// it is not lit either. For example, an offset difference of (90, 120) is exactly 150 away, so
// that node is still lit.
bool NodeRenderer::showsHalo() const {
    const auto& c = controller_;
    if (!c.isHovered(node_->key) || !(c.linkStart || c.controlPressed())) return false;
    if (c.linkStart == node_->key || node_->isSensory == 1) return false;
    if (c.nodes.empty() || c.nodes[0] == node_) return false;
    const NodePtr& tail = c.nodes[0];
    if (c.linkStart == tail->key) {
        const QPointF d = node_->offset - tail->offset;
        if (euclideanDistance(0, 0, d.x(), d.y()) < kTailHaloDistance) return false;
    }
    return true;
}

// Playing or annotation mode keeps every child at scale 1. Otherwise a selected or hovered
// non-sensory node gets kEnlargedScale, which paint applies about the node's centre and
// nodeLayerSignature records.
double NodeRenderer::childScale() const {
    const auto& c = controller_;
    if (c.isPlaying || c.annotationMode) return 1.0;
    if (!c.isSelected(node_->key) && !c.isHovered(node_->key)) return 1.0;
    return node_->isSensory == 1 ? 1.0 : kEnlargedScale;
}

// Everything is drawn relative to the node's offset inside one save/restore pair, so the clip and
// transforms set here never reach the next node.
void NodeRenderer::paint(QPainter& painter) const {
    if (!isVisible()) return;
    const QSizeF size = node_->size;
    painter.save();
    painter.translate(node_->offset);
    if (node_->clipBehavior != ClipBehavior::none) painter.setClipRect(QRectF(QPointF(0, 0), size));

    // The label sits left of and above the box: with an ascent of 12, its baseline starts at (-20,
    // -18) in node coordinates.
    if (node_->label && showNodeLabels) {
        const QFontMetricsF metrics(painter.font());
        painter.setPen(Qt::black);
        painter.drawText(QPointF(-20.0, -30.0 + metrics.ascent()), *node_->label);
    }

    if (showsHalo()) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(Qt::NoPen);
        painter.setBrush(kHaloColor);
        // The halo reaches kHaloMargin beyond every side: a 40 x 40 node gets a 70 x 70 ellipse
        // whose corner is at (-15, -15).
        painter.drawEllipse(QRectF(-kHaloMargin, -kHaloMargin, size.width() + 2 * kHaloMargin,
                                   size.height() + 2 * kHaloMargin));
        painter.restore();
    }

    if (node_->child) {
        painter.save();
        const double scale = childScale();
        if (scale != 1.0) {
            // Translating, scaling and translating back scales about the box centre. At 1.65, the
            // child of a 40 x 40 node spans 66 x 66 around the same centre, yet it is still handed
            // the unscaled size.
            painter.translate(size.width() / 2.0, size.height() / 2.0);
            painter.scale(scale, scale);
            painter.translate(-size.width() / 2.0, -size.height() / 2.0);
        }
        node_->child->paint(painter, size);
        painter.restore();
    }
    painter.restore();
}

// Each node gets a rectangle at its own offset with its own size, in list order; nothing is
// reflowed or packed.
std::vector<std::pair<NodePtr, QRectF>> InfiniteCanvasNodesDelegate::performLayout() const {
    std::vector<std::pair<NodePtr, QRectF>> placed;
    placed.reserve(nodes_.size());
    for (const auto& node : nodes_) placed.emplace_back(node, QRectF(node->offset, node->size));
    return placed;
}

// Nodes are painted in list order, so later nodes cover earlier ones.
void paintNodeLayer(QPainter& painter, const InfiniteCanvasController& controller) {
    for (const auto& [node, box] : InfiniteCanvasNodesDelegate(controller.nodes).performLayout())
        NodeRenderer(node, controller).paint(painter);
}

bool paintNodeLayerBesideEdges(QPainter& painter, LayerRasterCache& raster, QSize viewSize,
                               const InfiniteCanvasController& controller, bool edgesInSlices) {
    const auto signature = nodeLayerSignature(controller);
    // A node picture under way is finished in slices even once the edges are whole.
    if (!signature || (!edgesInSlices && !raster.drawingInSlices())) {
        // This path is taken when the layer cannot be cached, or when neither the edges nor a node
        // picture is in slices. The whole layer is then drawn or replayed, and no further frame is
        // asked for.
        raster.paint(painter, viewSize, signature, [&controller](QPainter& p) { paintNodeLayer(p, controller); });
        return false;
    }
    const auto laidOut = InfiniteCanvasNodesDelegate(controller.nodes).performLayout();
    LayerRasterCache::Items items;
    items.count = laidOut.size();
    // Item i is the i-th node of the layout computed just above, so slices paint nodes in the same
    // order as paintNodeLayer.
    items.draw = [&](QPainter& p, std::size_t i) { NodeRenderer(laidOut[i].first, controller).paint(p); };
    // A node slice needs no set-up or wrap-up; each item only paints its NodeRenderer into the
    // picture.
    items.begin = [] {};
    items.finish = [] {};
    // With redraw false, an unchanged signature keeps the current picture. With hold set to
    // edgesInSlices, a finished node picture waits for the edges' picture before it is shown.
    return raster.paintInSlices(painter, viewSize, *signature, false, items, nodeLayerSliceBudget, edgesInSlices);
}

// Starts with the label toggle, then adds each node in list order: key, offset, size, whether a
// label exists and its text, clip mode, halo, child scale, then the child's own signature. If any
// single child has no signature, the whole layer becomes uncacheable. A node without a child adds
// 1 in the child's place.
std::optional<std::uint64_t> nodeLayerSignature(const InfiniteCanvasController& controller) {
    PaintSignature s;
    s.add(NodeRenderer::showNodeLabels);
    for (const auto& node : controller.nodes) {
        const NodeRenderer renderer(node, controller);
        s.add(static_cast<std::uint64_t>(node->key.hash())).add(node->offset.x()).add(node->offset.y());
        s.add(node->size.width()).add(node->size.height()).add(node->label.has_value());
        if (node->label) s.add(*node->label);
        s.add(static_cast<int>(node->clipBehavior)).add(renderer.showsHalo()).add(renderer.childScale());
        if (node->child) {
            const auto child = node->child->paintSignature();
            if (!child) return std::nullopt;
            s.add(*child);
        } else {
            s.add(std::uint64_t{1});
        }
    }
    return s.value();
}

// Each target that has a child paints with the whole layer size, inside its own save/restore;
// targets without a child are skipped.
void InfiniteDropTargetsRenderer::paint(QPainter& painter, const QSizeF& size) const {
    for (const auto& target : targets_) {
        if (!target.child) continue;
        painter.save();
        target.child->paint(painter, size);
        painter.restore();
    }
}

}  // namespace lv
