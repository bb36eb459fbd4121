#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "canvas/domain/model/canvas_paint.h"
#include "canvas/domain/model/infinite_canvas_edge.h"
#include "canvas/domain/model/infinite_canvas_node.h"
#include "canvas/presentation/model/synapse_interior.h"
#include "core/foundation/ordered.h"

class QPainter;

namespace lv {

class InfiniteCanvasController;
class LayerRasterCache;
class FillSpriteCache;

// The edge layer of the canvas: every edge as an axon from its source neuron
// to a synapse on a dendrite of its target, shared trunks for sources with two
// or more edges, synapse ends, labels and badges, the halos of selected and
// highlighted neurons and, on top, the output neurons' dendrites; then, in the
// foreground, the preview of a link being dragged.
//
// A renderer is made for every canvas paint; what outlives a paint (hit
// outlines, text layouts, trunk orders, synapse shapes) lives in the
// controller, and this layer is its only writer.
class InfiniteCanvasEdgeRenderer {
public:
    // Canvas-wide switch of the edge labels, set by the main screen's info toggle.
    static inline bool showEdgeLabels = false;
    // A new picture of at least `slicesFromItems` items (a trunk or a single
    // axon in one pass is an item) is drawn over several frames, while the
    // last one is shown: each frame spends about `sliceBudget` on the edge
    // layer, the wiring and upkeep before the items included.
    static inline std::chrono::microseconds sliceBudget{5000};
    static inline std::size_t slicesFromItems = 96;

    InfiniteCanvasEdgeRenderer(InfiniteCanvasController& controller, const std::vector<EdgePtr>& edges,
                               std::optional<QPointF> linkEndPoint, bool linkFromExcitatory,
                               std::optional<QPointF> linkStartPoint);

    // Both painters over the layer's box: the edge pass, then the link preview.
    // With a raster cache the edge pass is replayed while nothing it shows
    // has changed; `viewSize` is the size of the widget the layer covers.
    // `interiors` keeps the synapse ends of the picture across paints, beside
    // the raster cache; the flashes are drawn over the picture from them.
    // With `inProgress` as well, a new picture may be drawn in slices (see
    // sliceBudget); build() returns true while one is, and the caller asks
    // for another frame.
    bool build(QPainter& painter, const QSizeF& box, LayerRasterCache* raster = nullptr, QSize viewSize = {},
               SynapseInteriors* interiors = nullptr, EdgePictureInProgress* inProgress = nullptr);
    void paintEdgeLayer(QPainter& painter, const QRectF& box);
    void paintLinkPreview(QPainter& painter, const QRectF& box);

    // One edge in one pass: 0 (`first`) the highlight glow, 1 the body, 2
    // (`last`) the synapse end; labels and badges in passes 1 and 2.
    void drawAxon(const InfiniteCanvasNode& source, const InfiniteCanvasNode& target, int sourceIndex,
                  int targetIndex, QPainter& canvas, double weight, int sourceKind, const QString& label,
                  bool showLabels, std::optional<QPointF> direction, std::optional<QPointF> start,
                  std::optional<QColor> colour, const EdgePtr& edge, bool last, bool first, bool highlighted);

    // The link preview: a straight line ending in a head of the synapse kind.
    void drawEdge(QPainter& canvas, QPointF start, QPointF end);
    void drawArrow(QPainter& canvas, QPointF start, const QPainterPath& path);

    int findSyntheticNeuronIdx(const QString& keyText) const;

    const std::optional<QPointF>& linkStartPoint() const { return linkStartPoint_; }
    const std::optional<QPointF>& linkEndPoint() const { return linkEndPoint_; }

    // What the edge pass shows, as one number. Flashes are left out: the
    // pass draws every synapse at rest and the flashes go over its picture.
    std::optional<std::uint64_t> layerSignature() const;
    // The synapse interiors still fading from a spike or a robot flash, over
    // the layer: only those are drawn, from the ends the last pass recorded.
    void paintSynapseFlashes(QPainter& painter) const;
    // The flashes are filled through these sprites when set (see SpriteFills).
    void setFlashSprites(FillSpriteCache* sprites) { flashSprites_ = sprites; }
    // Its slots in a sprite cache shared with the synapse-flash layer.
    static constexpr std::size_t kFlashSpriteLayer = 0;

private:
    using EdgeGroups = OrderedMap<NodeKey, std::vector<EdgePtr>>;

    void upkeepCaches(EdgeGroups& groups);
    void paintHalos(QPainter& painter);
    void setAxonDirections(const EdgeGroups& groups);
    using Item = std::function<void(QPainter&)>;
    // The items of the edge pass in paint order: the halos, then per pass
    // the trunks, the single axons and (but in the glow pass) the output dendrites.
    std::vector<Item> passItems(const EdgeGroups& groups);
    // Draws the edge pass into the raster cache, over several frames when it is large.
    void paintInSlices(QPainter& painter, const EdgeGroups& groups);
    void paintSingleEdge(QPainter& painter, const EdgePtr& edge, int pass);
    void paintOutputDendrites(QPainter& painter);
    // Lays out and paints one source's trunk (two or more edges).
    void paintTrunk(QPainter& painter, const NodeKey& sourceKey, const std::vector<EdgePtr>& edges, int pass);
    // A single axon without a direction and start; a trunk's branch with them.
    void drawBranch(QPainter& painter, const EdgePtr& edge, int pass, std::optional<QPointF> direction,
                    std::optional<QPointF> start);
    bool isHighlighted(const EdgePtr& edge) const;
    // Stores the hit outline, centre line and signature of a key when its geometry changed.
    void keepHitPath(const QString& key, const QPainterPath& centre, std::int64_t signature);
    // The mean of the target centres, and of the link end while a link is
    // dragged from this source; none when there is nothing to average.
    std::optional<QPointF> axonAim(const NodeKey& sourceKey, const std::vector<EdgePtr>& edges) const;
    QPointF linkEndInCanvas() const;

    InfiniteCanvasController& controller_;
    const std::vector<EdgePtr>& edges_;
    std::optional<QPointF> linkEndPoint_;
    bool linkFromExcitatory_ = false;
    std::optional<QPointF> linkStartPoint_;
    CanvasPaint axonPaint_ = CanvasPaint::filled(Qt::black, 2.0);
    CanvasPaint synapseFillPaint_ = CanvasPaint::filled(Qt::white, 2.0);
    std::int64_t nowMs_ = 0;
    LayerRasterCache* raster_ = nullptr;
    QSize viewSize_;
    // Filled by the pass's synapse ends: the caller's keeper, or ownInteriors_.
    SynapseInteriors ownInteriors_;
    SynapseInteriors* interiors_ = &ownInteriors_;
    // Where the pass puts what it gathers: the caches of the shown picture,
    // or those of a picture drawn in slices.
    OrderedMap<QString, std::vector<EdgePtr>>* trunks_ = nullptr;
    std::vector<SynapseShape>* shapes_ = nullptr;
    EdgePictureInProgress* inProgress_ = nullptr;
    bool drawingInSlices_ = false;
    QElapsedTimer paintStart_;
    FillSpriteCache* flashSprites_ = nullptr;
};

// Logs a failure of one painted item once per kind of item for the process's
// life, so a broken item does not flood the log on every frame.
void logEdgeLayerFailureOnce(const char* item, const QString& error);

}  // namespace lv
