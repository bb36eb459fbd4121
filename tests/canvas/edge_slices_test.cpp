// A new edge picture too large for one frame is drawn over several, while the
// last whole one is shown.
#include <gtest/gtest.h>

#include <QPainter>
#include <chrono>
#include <vector>

#include "canvas/presentation/view/layer_raster_cache.h"
#include "edge_scene_fixture.h"

using namespace lv;
using canvastest::EdgeSceneFixture;

namespace {

// Makes every brain large enough to be drawn in slices, one item a frame.
class OneItemPerFrame {
public:
    OneItemPerFrame()
        : from_(InfiniteCanvasEdgeRenderer::slicesFromItems), budget_(InfiniteCanvasEdgeRenderer::sliceBudget) {
        InfiniteCanvasEdgeRenderer::slicesFromItems = 0;
        InfiniteCanvasEdgeRenderer::sliceBudget = std::chrono::microseconds(0);
    }
    ~OneItemPerFrame() {
        InfiniteCanvasEdgeRenderer::slicesFromItems = from_;
        InfiniteCanvasEdgeRenderer::sliceBudget = budget_;
    }

private:
    std::size_t from_;
    std::chrono::microseconds budget_;
};

// Columns of ten pixels, one per item, in the colour of the signature.
struct Columns {
    int count = 4;
    int begun = 0, finished = 0;
    QColor colour;
    LayerRasterCache::Items items() {
        LayerRasterCache::Items slices;
        slices.count = static_cast<std::size_t>(count);
        slices.draw = [this](QPainter& painter, std::size_t i) {
            painter.fillRect(QRect(static_cast<int>(i) * 10, 0, 10, 10), colour);
        };
        slices.begin = [this] { ++begun; };
        slices.finish = [this] { ++finished; };
        return slices;
    }
};

QColor colourOf(std::uint64_t signature) {
    return QColor::fromHsv(static_cast<int>(signature * 40 % 360), 255, 255).toRgb();
}

// The colour of each column of the target.
std::vector<QRgb> shown(const QImage& target, int columns) {
    std::vector<QRgb> colours;
    for (int i = 0; i < columns; ++i) colours.push_back(target.pixel(i * 10 + 5, 5));
    return colours;
}

TEST(LayerRasterSlices, TheLastWholePictureIsShownUntilTheNewOneIsWholeAndConstantChangeIsDrawnInOneGo) {
    LayerRasterCache cache;
    Columns columns;
    QImage target(40, 10, QImage::Format_ARGB32_Premultiplied);
    const auto paint = [&](std::uint64_t signature, bool redraw = false) {
        columns.colour = colourOf(signature);
        target.fill(Qt::white);
        QPainter painter(&target);
        return cache.paintInSlices(painter, QSize(40, 10), signature, redraw, columns.items(), std::chrono::nanoseconds(0));
    };
    const auto whole = [](std::uint64_t signature) { return std::vector<QRgb>(4, colourOf(signature).rgba()); };

    // No picture to show meanwhile: the first is drawn in one go.
    EXPECT_FALSE(paint(1));
    EXPECT_EQ(shown(target, 4), whole(1));
    EXPECT_EQ(columns.finished, 1);

    // One item a frame; the old picture is shown whole until the last item.
    EXPECT_TRUE(paint(2));
    EXPECT_TRUE(cache.drawingInSlices());
    for (int frame = 1; frame < 3; ++frame) {
        EXPECT_EQ(shown(target, 4), whole(1)) << frame;
        EXPECT_TRUE(paint(2));
    }
    EXPECT_FALSE(paint(2));
    EXPECT_EQ(shown(target, 4), whole(2));
    EXPECT_EQ(columns.begun, 2);
    EXPECT_EQ(columns.finished, 2);
    const int misses = cache.misses();
    EXPECT_FALSE(paint(2));
    EXPECT_EQ(cache.misses(), misses);

    // A redraw starts over for the same signature.
    EXPECT_TRUE(paint(2, true));
    EXPECT_EQ(columns.begun, 3);
    while (paint(2)) {}
    EXPECT_EQ(columns.finished, 3);

    // A change on every frame interrupts the slices; past the limit the
    // picture is drawn in one go rather than never.
    std::uint64_t signature = 10;
    for (int interruption = 0; interruption <= LayerRasterCache::kMaxInterruptions; ++interruption) {
        EXPECT_TRUE(paint(signature++)) << interruption;
        EXPECT_EQ(shown(target, 4), whole(2));
    }
    EXPECT_FALSE(paint(signature));
    EXPECT_EQ(shown(target, 4), whole(signature));
    EXPECT_FALSE(cache.drawingInSlices());
    EXPECT_EQ(columns.begun, columns.finished + LayerRasterCache::kMaxInterruptions + 1);

    // Another view of the same scene has no picture to show meanwhile either.
    columns.colour = colourOf(signature + 1);
    QImage wider(50, 10, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&wider);
    EXPECT_FALSE(cache.paintInSlices(painter, QSize(50, 10), signature + 1, false, columns.items(),
                                     std::chrono::nanoseconds(0)));
}

// Five neurons, a trunk from A; the edit gives C a second edge, to E.
struct SlicedBrain {
    NodePtr a, b, c, d, e;
    explicit SlicedBrain(EdgeSceneFixture& f)
        : a(f.neuron({100, 100}, 1)),
          b(f.neuron({380, 80}, 2)),
          c(f.neuron({360, 300}, 3, false)),
          d(f.neuron({620, 200}, 4)),
          e(f.neuron({640, 460}, 5)) {
        f.connect(a, b);
        f.connect(a, c, 60);
        f.connect(b, d);
        f.connect(c, d, 40);
        f.connect(d, e);
    }
};

QPoint midpoint(const QPainterPath& path) { return path.pointAtPercent(0.5).toPoint(); }

// An axon passes here: a dark pixel within two of the point.
bool inked(const QImage& image, QPoint at) {
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
            if (image.pixelColor(at + QPoint(dx, dy)).lightness() < 100) return true;
    return false;
}

TEST(EdgeLayerSlices, AfterAnEditTheOldEdgesStayWholeUntilTheNewOnesAreAndOnlyTheTouchedAxonsMove) {
    EdgeSceneFixture f;
    const SlicedBrain s(f);
    f.render();
    const QImage before = f.render();
    // Edges that neither leave nor enter C, whose wiring the edit changes.
    const std::vector<QString> untouched = {connectionKey(s.a->key, s.b->key), connectionKey(s.b->key, s.d->key),
                                            connectionKey(s.d->key, s.e->key)};
    std::vector<QPainterPath> centres;
    for (const QString& key : untouched) {
        ASSERT_TRUE(f.c().edgeCenterPaths.find(key)) << key.toStdString();
        centres.push_back(*f.c().edgeCenterPaths.find(key));
    }
    const QPoint onUntouched = midpoint(centres.back());
    ASSERT_TRUE(inked(before, onUntouched));
    ASSERT_FALSE(inked(before, QPoint(700, 60)));

    const OneItemPerFrame slices;
    f.connect(s.c, s.e, 80);
    f.c().rebuildSyntheticNeuronIndexAndMarkConnectionsDirty();
    std::vector<QImage> frames;
    do {
        frames.push_back(f.render());
    } while (f.view.edgeRaster().drawingInSlices() && frames.size() < 100);
    ASSERT_FALSE(f.view.edgeRaster().drawingInSlices());
    ASSERT_GT(frames.size(), 3u);

    // The new axon shows only in the last frame; the old edges in every one.
    const QString added = connectionKey(s.c->key, s.e->key);
    ASSERT_TRUE(f.c().edgeCenterPaths.find(added));
    const QPainterPath axon = *f.c().edgeCenterPaths.find(added);
    const QPoint onAdded = midpoint(axon);
    for (std::size_t i = 0; i + 1 < frames.size(); ++i) {
        EXPECT_EQ(inked(frames[i], onAdded), inked(before, onAdded)) << "frame " << i;
        EXPECT_TRUE(inked(frames[i], onUntouched)) << "frame " << i;
    }
    ASSERT_FALSE(inked(before, onAdded));
    EXPECT_TRUE(inked(frames.back(), onAdded));

    // The untouched axons kept their shapes; the new one ends on a dendrite of E.
    for (std::size_t i = 0; i < untouched.size(); ++i)
        EXPECT_EQ(*f.c().edgeCenterPaths.find(untouched[i]), centres[i]) << untouched[i].toStdString();
    const QPointF end = axon.pointAtPercent(1.0);
    EXPECT_LT(QLineF(end, s.e->center()).length(), 35.0);
    EXPECT_GT(QLineF(end, s.e->center()).length(), 8.0);
    // C leaves through a trunk now, to both its targets.
    ASSERT_TRUE(f.c().trunkEdges.count(s.c->id() + "_trunk"));
    EXPECT_EQ(f.c().trunkEdges.at(s.c->id() + "_trunk").size(), 2u);

    // The picture drawn in slices is the one drawn in one go: another size
    // leaves no picture to show meanwhile, and back at this size neither.
    const QImage sliced = frames.back();
    f.view.resize(801, 600);
    f.render();
    f.view.resize(800, 600);
    EXPECT_EQ(f.render(), sliced);
    EXPECT_FALSE(f.view.edgeRaster().drawingInSlices());
}

// While a new picture is drawn the flashes keep to the synapse ends of the
// shown one, and the synapse shapes of the new wiring arrive with it.
TEST(EdgeLayerSlices, FlashesKeepToTheShownPictureAndTheNewShapesArriveWithTheNewPicture) {
    EdgeSceneFixture f;
    const SlicedBrain s(f);
    auto nuclei = f.makeNuclei();
    f.c().isPlaying = true;
    f.render();
    f.render();
    const std::size_t shapesBefore = f.c().synapseShapes.size();
    ASSERT_EQ(shapesBefore, 5u);

    const OneItemPerFrame slices;
    f.connect(s.c, s.e, 80);
    f.c().rebuildSyntheticNeuronIndexAndMarkConnectionsDirty();
    nuclei[static_cast<std::size_t>(f.edgeIndex(s.a))]->lastSpikeMs = f.clock.nowMs();
    int frames = 0;
    do {
        const QImage frame = f.render();
        ++frames;
        if (!f.view.edgeRaster().drawingInSlices()) break;
        // A spike of A lights its synapse ends where the shown picture has them.
        int lit = 0;
        for (const auto& key : {connectionKey(s.a->key, s.b->key), connectionKey(s.a->key, s.c->key)}) {
            const QPainterPath* centre = f.c().edgeCenterPaths.find(key);
            ASSERT_TRUE(centre);
            const QColor at = frame.pixelColor(centre->pointAtPercent(1.0).toPoint());
            if (at.green() > 200 && at.red() < 150) ++lit;
        }
        EXPECT_GE(lit, 1) << "frame " << frames;
    } while (frames < 100);
    EXPECT_GT(frames, 3);
    EXPECT_EQ(f.c().synapseShapes.size(), shapesBefore + 1);
}

}  // namespace

namespace {

// Frames from an edit until the new edge picture is whole, with the synapse
// shapes asked for again `staleAt` frames in.
int framesToDraw(std::optional<int> staleAt) {
    EdgeSceneFixture f;
    const SlicedBrain s(f);
    f.render();
    const OneItemPerFrame slices;
    f.connect(s.c, s.e, 80);
    f.c().rebuildSyntheticNeuronIndexAndMarkConnectionsDirty();
    int frames = 0;
    do {
        if (staleAt && frames == *staleAt) f.c().synapseShapesStale = true;
        f.render();
        ++frames;
    } while (f.view.edgeRaster().drawingInSlices() && frames < 100);
    EXPECT_EQ(f.c().synapseShapes.size(), 6u);
    return frames;
}

// The picture under way collects the shapes of the new wiring already: a
// second call for them does not start it over.
TEST(EdgeLayerSlices, ShapesAskedForAgainDoNotStartThePictureOver) {
    const int straight = framesToDraw(std::nullopt);
    EXPECT_GT(straight, 4);
    EXPECT_EQ(framesToDraw(3), straight);
}

}  // namespace
