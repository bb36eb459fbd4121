/*
 * Builds one canvas node and its two drawn-neuron objects from document entries. populateNode
 * reads both entries first, then sets up a fresh drawn neuron and lays the document's centre,
 * variations, nucleus and dendrites over it. The template is copied from the finished drawing, so
 * restoring dendrites from the template gives back what was loaded. A node with a drawing is
 * painted by its neuron painter, and one without a drawing by PlainNeuronCircle.
 */
#include "canvas/presentation/state/brain_node_rebuild.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "canvas/presentation/view/inline_painter.h"
#include "canvas/presentation/view/synthetic_neuron_painter.h"
#include "core/brain_codec/brain_document_error.h"
#include "core/brain_codec/brain_document_format.h"
#include "core/brain_codec/brain_loaded_node.h"
#include "core/foundation/app_log.h"

namespace lv {

namespace {

// A node without a drawing: a circle of the node's half width, centred in it.
class PlainNeuronCircle : public CanvasView {
public:
    // Paints through an InlinePainter whose callback turns off the pen and fills a disc in the
    // paint colour, with half the box's width as its radius, at the box centre.
    explicit PlainNeuronCircle(QColor color)
        : painter_(CanvasPaint::filled(color), std::make_shared<const InlinePainter::Callback>(
                                                   [](CanvasPaint& paint, QPainter& painter, const QRectF& box) {
                                                       painter.setRenderHint(QPainter::Antialiasing);
                                                       painter.setPen(Qt::NoPen);
                                                       painter.setBrush(paint.color);
                                                       const double radius = box.width() / 2.0;
                                                       painter.drawEllipse(box.center(), radius, radius);
                                                   })) {}

    void paint(QPainter& painter, const QSizeF& size) override { painter_.paint(painter, size); }

private:
    InlinePainter painter_;
};

// A nucleus is drawn in its node's own coordinates, about the node's middle;
// one centred farther out than a node's side from the node's box, or larger
// than the node, belongs to no neuron (coordinates of the whole canvas, say).
bool nucleusFitsNode(const BrainNucleus& nucleus, QSizeF node) {
    // The allowed area is the node box grown by its longer side on every side. Example: a 20 x 20
    // node accepts centres from (-20, -20) to (40, 40) and a nucleus at most 20 wide and tall, so
    // one centred at (50, 5) is refused.
    const double side = std::max(node.width(), node.height());
    const QRectF near(QPointF(-side, -side), QPointF(node.width() + side, node.height() + side));
    // isfinite rejects NaN and infinite positions, and a NaN width or height fails the comparisons
    // that follow.
    return std::isfinite(nucleus.x) && std::isfinite(nucleus.y) && near.contains(QPointF(nucleus.x, nucleus.y)) &&
           nucleus.width >= 0 && nucleus.height >= 0 && nucleus.width <= side && nucleus.height <= side;
}

// Copies the saved geometry field by field; the new dendrites start with no synapses.
std::vector<Dendrite> dendritesOf(const BrainDrawnNeuronTemplate& drawing) {
    std::vector<Dendrite> out;
    out.reserve(drawing.dendrites.size());
    for (const auto& saved : drawing.dendrites) {
        Dendrite d;
        d.hasSecondLevel = saved.hasSecondLevel;
        d.angle = saved.angle;
        d.xFirstLevel = saved.xFirstLevel;
        d.yFirstLevel = saved.yFirstLevel;
        d.xSecondLevel = saved.xSecondLevel;
        d.ySecondLevel = saved.ySecondLevel;
        d.xTriangleFirstLevel = saved.xTriangleFirstLevel;
        d.xTriangleSecondLevel = saved.xTriangleSecondLevel;
        d.yTriangleFirstLevel = saved.yTriangleFirstLevel;
        d.yTriangleSecondLevel = saved.yTriangleSecondLevel;
        out.push_back(std::move(d));
    }
    return out;
}

}  // namespace

QString populateNode(BrainNodeRebuildTarget& target, const Json& entry, const NodeKey& key, int neuronNumber,
                     const Json* drawnEntry) {
    // Thrown before anything is built, so a missing entry leaves the target untouched.
    if (!drawnEntry) throw BrainDocumentException::type("Brain graph node has no drawn-neuron entry");
    const LoadedNodeEntry loaded = LoadedNodeEntry::read(entry);
    const std::optional<LoadedDrawing> drawing = LoadedDrawing::read(*drawnEntry);

    auto drawn = target.random ? std::make_shared<SyntheticNeuron>(10, target.random)
                               : std::make_shared<SyntheticNeuron>(10);
    InfiniteCanvasNode::Options options;
    // A neuron number below firstUserNeuron marks the node as sensory; the number is also stored
    // as the node's value.
    options.movable(true).sensory(neuronNumber < brainindex::firstUserNeuron ? 1 : 0).withValue(neuronNumber);
    auto node = std::make_shared<InfiniteCanvasNode>(nullptr, key, QPointF(loaded.x, loaded.y), QSizeF(20, 20), options);
    node->valKey = QString::fromStdString(loaded.valKey);
    node->isExcitatory = 1;
    node->clipBehavior = ClipBehavior::none;

    drawn->setNode(node);
    // The neuron is set up first so that the document's drawing only lays values over it. Without
    // a drawing, or with a nucleus that does not fit, the parts set up here remain.
    drawn->setupDrawingNeuron();
    if (drawing) {
        drawn->centerPos = QPointF(drawing->drawing.centerX, drawing->drawing.centerY);
        drawn->neuronIdx = neuronNumber;
        drawn->setRandomVariation1(drawing->drawing.randomVariation1);
        drawn->setRandomVariation2(drawing->drawing.randomVariation2);
        // The check uses the size given to the node above, 20 x 20.
        if (nucleusFitsNode(drawing->nucleus, node->size)) {
            Neuron& geometry = drawn->newNeuron();
            geometry.xNucleus = drawing->nucleus.x;
            geometry.yNucleus = drawing->nucleus.y;
            geometry.widthNucleus = drawing->nucleus.width;
            geometry.heightNucleus = drawing->nucleus.height;
        } else {
            // Drawn where it says, it would float away from its neuron as a
            // stray disc; the neuron keeps the nucleus it was just given.
            AppLog::w(QStringLiteral("Brain graph node %1: its drawn nucleus (%2, %3, %4 x %5) lies outside the "
                                     "neuron; a new one is drawn.")
                          .arg(neuronNumber)
                          .arg(drawing->nucleus.x)
                          .arg(drawing->nucleus.y)
                          .arg(drawing->nucleus.width)
                          .arg(drawing->nucleus.height));
        }
        // Replaces the dendrites as a whole, even with an empty list when the document holds none.
        drawn->dendrites = dendritesOf(drawing->drawing);
    }
    // The template is made after all the overlays, so it copies the loaded drawing, and rewiring
    // restores dendrites from it.
    auto raw = std::make_shared<SyntheticNeuron>(10);
    raw->setNode(node);
    raw->copyDrawingNeuron(*drawn);
    drawn->setRawSyntheticNeuron(raw);

    node->syntheticNeuron = drawn;
    if (drawing) node->child = std::make_shared<SyntheticNeuronPainter>(drawn);
    else node->child = std::make_shared<PlainNeuronCircle>(target.inlineNodePaint);

    // insert_or_assign replaces the annotation key of a node id that is already present.
    target.annotationKeyMap.insert_or_assign(node->id(), QString::fromStdString(loaded.annotationKey));
    // Each of the four lists gains one entry, which keeps the drawn and template lists parallel by
    // index.
    target.syntheticNeurons.push_back(drawn);
    target.rawSyntheticNeurons.push_back(raw);
    target.nodes.push_back(node);
    return node->id();
}

}  // namespace lv
