/*
 * Pixel tests for the node layer. Each test sets controller state such as hovered, selected,
 * linking, playing and annotation flags, renders through paintNodeLayer onto a white QImage and
 * samples chosen pixels. A FillBox child paints its node's whole box one solid colour, so halos
 * and enlargement show up at known coordinates. NodeRenderer::showNodeLabels is a static switch,
 * so the fixture turns it off for its tests and restores it afterwards. The final test draws real
 * neuron painters at six-fold zoom and can save the picture when LV_CANVAS_SHOT names a file.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <cmath>

#include "canvas_fixture.h"
#include "canvas/domain/model/neuron_math.h"
#include "canvas/presentation/view/synthetic_neuron_painter.h"

using namespace lv;
using canvastest::CanvasFixture;
using canvastest::NeuronPlan;

namespace {

// Halo pixels are compared with this colour by exact equality.
const QRgb kHalo = 0xFFFD8164;

// A child that fills its whole box, so scaling shows in the pixels.
class FillBox : public CanvasView {
public:
    explicit FillBox(QColor colour) : colour_(colour) {}
    // Paints in local coordinates from the origin, so the layer's painter transform alone decides
    // where the box lands and how large it is.
    void paint(QPainter& painter, const QSizeF& size) override { painter.fillRect(QRectF(QPointF(0, 0), size), colour_); }

private:
    QColor colour_;
};

QImage renderNodes(const InfiniteCanvasController& controller, QSize size = QSize(200, 200)) {
    QImage image(size, QImage::Format_ARGB32);
    // A white background lets anyNonWhite treat any other pixel as drawn.
    image.fill(Qt::white);
    QPainter painter(&image);
    paintNodeLayer(painter, controller);
    return image;
}

bool anyNonWhite(const QImage& image, QRect area) {
    // QRect bottom() and right() are inclusive, so the loops cover the whole area.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.pixel(x, y) != qRgb(255, 255, 255)) return true;
    return false;
}

}  // namespace

class NodePaintingTest : public testing::Test {
protected:
    void SetUp() override {
        // The box spans 80..100 on both axes with its centre at (90,90), the point the tests
        // sample.
        node = f.addNode(QPointF(80, 80), QSizeF(20, 20), InfiniteCanvasNode::Options().withLabel(QStringLiteral("Quiet")));
        node->child = std::make_shared<FillBox>(Qt::red);
        NodeRenderer::showNodeLabels = false;
    }
    // Restores the static switch so later tests see labels on.
    void TearDown() override { NodeRenderer::showNodeLabels = true; }
    CanvasFixture f;
    NodePtr node;
};

TEST_F(NodePaintingTest, HaloAppearsOnAHoveredLinkTarget) {
    struct Case {
        const char* name;
        bool hovered, linking, control, sensory;
        bool halo;
    };
    const Case cases[] = {
        {"hovered while linking", true, true, false, false, true},
        {"hovered with Control held", true, false, true, false, true},
        {"hovered, no link", true, false, false, false, false},
        {"linking, not hovered", false, true, false, false, false},
        {"fixed robot node", true, true, false, true, false},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        // The fixture lives across the loop, so every case first resets hover, link start, Control
        // and the sensory flag.
        f.c().hoveredKeys.clear();
        if (tc.hovered) f.c().hoveredKeys.insert(node->key);
        f.c().linkStart.reset();
        // The link's start node sits far from the sampled pixel.
        if (tc.linking) f.c().linkStart = f.addNode(QPointF(0, 180))->key;
        f.c().setControlPressed(tc.control);
        node->isSensory = tc.sensory ? 1 : 0;
        const QImage image = renderNodes(f.c());
        EXPECT_EQ(image.pixel(68, 90) == kHalo, tc.halo);  // 12 left of the box, inside the halo
    }
}

TEST_F(NodePaintingTest, TheTailHandleLightsNoNeuronCloserThan150) {
    for (const double distance : {149.0, 150.0}) {
        // The tail handle is put exactly distance units left of the node; 149 must give no halo
        // and 150 must give one.
        f.tail->offset = node->offset - QPointF(distance, 0);
        f.c().linkStart = f.tail->key;
        f.c().hoveredKeys.insert(node->key);
        EXPECT_EQ(renderNodes(f.c(), QSize(400, 200)).pixel(68, 90) == kHalo, distance >= 150) << distance;
    }
}

TEST_F(NodePaintingTest, SelectedOrHoveredNeuronsGrowUnlessPlayingOrAnnotating) {
    struct Case {
        const char* name;
        bool selected, hovered, playing, annotating, sensory;
        bool enlarged;
    };
    const Case cases[] = {
        {"plain", false, false, false, false, false, false},
        {"selected", true, false, false, false, false, true},
        {"hovered", false, true, false, false, false, true},
        {"selected while playing", true, false, true, false, false, false},
        {"selected while annotating", true, false, false, true, false, false},
        {"selected fixed node", true, false, false, false, true, false},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        f.c().selectedKeys.clear();
        f.c().hoveredKeys.clear();
        // Each case resets selection and hover, and enlargement is expected only when selected or
        // hovered while not playing, not annotating and not sensory.
        if (tc.selected) f.c().selectedKeys.insert(node->key);
        if (tc.hovered) f.c().hoveredKeys.insert(node->key);
        f.c().isPlaying = tc.playing;
        f.c().annotationMode = tc.annotating;
        node->isSensory = tc.sensory ? 1 : 0;
        const QImage image = renderNodes(f.c());
        // The centre pixel is red in every case, enlarged or not.
        EXPECT_EQ(image.pixel(90, 90), qRgb(255, 0, 0));
        // 1.65 times 20 about the centre reaches 73.5 .. 106.5.
        EXPECT_EQ(image.pixel(75, 90) == qRgb(255, 0, 0), tc.enlarged);
    }
}

TEST_F(NodePaintingTest, LabelsFollowTheSwitchAndEmptyNodesDrawNothing) {
    // This area lies above the node's box, where the label text would be drawn.
    const QRect labelArea(60, 48, 60, 22);
    EXPECT_FALSE(anyNonWhite(renderNodes(f.c()), labelArea));
    NodeRenderer::showNodeLabels = true;
    EXPECT_TRUE(anyNonWhite(renderNodes(f.c()), labelArea));

    // Zero-sized (the hidden tail, the right eye): no label, no halo, no child.
    node->size = QSizeF(20, 0);
    f.c().hoveredKeys.insert(node->key);
    f.c().setControlPressed(true);
    f.tail->size = QSizeF(0, 0);
    EXPECT_FALSE(anyNonWhite(renderNodes(f.c()), QRect(0, 0, 200, 200)));
}

TEST(DropTargets, LayersPaintInListOrder) {
    std::vector<InfiniteDropTarget> targets{InfiniteDropTarget(std::make_shared<FillBox>(Qt::red)),
                                            InfiniteDropTarget(std::make_shared<FillBox>(Qt::blue))};
    QImage image(10, 10, QImage::Format_ARGB32);
    QPainter painter(&image);
    InfiniteDropTargetsRenderer(targets).paint(painter, QSizeF(10, 10));
    // Ends the painter before the pixel is read.
    painter.end();
    EXPECT_EQ(image.pixel(5, 5), qRgb(0, 0, 255));
}

// The three kinds of drawn neuron as the canvas shows them, six times larger.
// Set LV_CANVAS_SHOT to a file path to keep the picture.
TEST(NeuronPicture, ExcitatoryInhibitoryAndActuatorNeurons) {
    CanvasFixture f;
    const NodePtr excitatory = f.addNeuron(NeuronPlan::at(QPointF(30, 30), 21));
    const NodePtr inhibitory = f.addNeuron(NeuronPlan::at(QPointF(100, 30), 22).inhibitory());
    const NodePtr motor = f.addNeuron(NeuronPlan::at(QPointF(170, 30), 23).asOutput(5));
    for (const auto& node : {excitatory, inhibitory, motor})
        node->child = std::make_shared<SyntheticNeuronPainter>(node->syntheticNeuron);
    // A zero-sized tail handle draws nothing, so only the three neurons appear.
    f.tail->size = QSizeF(0, 0);

    constexpr double zoom = 6;
    QImage image(QSize(230, 90) * zoom, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(zoom, zoom);
        paintNodeLayer(painter, f.c());
        QFont font = painter.font();
        font.setPixelSize(5);
        painter.setFont(font);
        painter.setPen(Qt::darkGray);
        painter.drawText(QPointF(26, 82), QStringLiteral("excitatory"));
        painter.drawText(QPointF(96, 82), QStringLiteral("inhibitory"));
        painter.drawText(QPointF(160, 82), QStringLiteral("left motor (output)"));
    }
    if (const QByteArray path = qgetenv("LV_CANVAS_SHOT"); !path.isEmpty()) {
        // Creates the parent folder first so save() can write the file.
        QDir().mkpath(QFileInfo(QString::fromLocal8Bit(path)).absolutePath());
        EXPECT_TRUE(image.save(QString::fromLocal8Bit(path)));
    }

    const auto pixelAt = [&](const NodePtr& node, QPointF local) {
        // Maps a node-local point to an image pixel; excitatory at (30,30) with local (10,2.5)
        // gives (40,32.5)*6 = (240,195).
        const QPointF p = (node->offset + local) * zoom;
        return QColor(image.pixel(static_cast<int>(p.x()), static_cast<int>(p.y())));
    };
    // Inside the soma, above the nucleus: black for excitatory, white for inhibitory.
    EXPECT_LT(pixelAt(excitatory, QPointF(10, 2.5)).lightness(), 40);
    EXPECT_GT(pixelAt(inhibitory, QPointF(10, 2.5)).lightness(), 215);
    // The nucleus inverts it.
    const Neuron& e = CanvasFixture::neuronOf(excitatory).newNeuron();
    const Neuron& i = CanvasFixture::neuronOf(inhibitory).newNeuron();
    EXPECT_GT(pixelAt(excitatory, QPointF(e.xNucleus, e.yNucleus)).lightness(), 215);
    EXPECT_LT(pixelAt(inhibitory, QPointF(i.xNucleus, i.yNucleus)).lightness(), 40);
    // The inhibitory soma has its black rim.
    EXPECT_LT(pixelAt(inhibitory, QPointF(10, 0.3)).lightness(), 100);

    // An actuator draws no soma: a ring inside where a soma would be stays mostly white.
    const auto darkOnRing = [&](const NodePtr& node, double radius) {
        // Samples 72 points, one every 5 degrees, on a circle about local (10,10), and returns the
        // fraction whose lightness is under 100.
        int dark = 0;
        for (int a = 0; a < 360; a += 5)
            dark += pixelAt(node, QPointF(10 + radius * cosDeg(a), 10 + radius * sinDeg(a))).lightness() < 100;
        return dark / 72.0;
    };
    EXPECT_GT(darkOnRing(excitatory, 8), 0.9);
    // The motor neuron's ring at 8 stays mostly light, while some dark pixels appear on its ring
    // at 20.
    EXPECT_LT(darkOnRing(motor, 8), 0.5);
    EXPECT_GT(darkOnRing(motor, 20), 0.0);  // but its dendrite is there
}
