// Annotation keys, edge strings and the framing and thumbnail geometry of the
// lab notebook, on plain canvas nodes.
#include <gtest/gtest.h>

#include <QImage>

#include "app/controllers/annotation_framing.h"
#include "app/controllers/annotation_keys.h"

using namespace lv;
namespace keys = lv::annotation_keys;
namespace framing = lv::annotation_framing;

namespace {

// A 20 x 20 node at the origin with a new key each call. With no valKey given, the node is named
// only by its key text.
NodePtr node(const QString& valKey = {}) {
    auto n = std::make_shared<InfiniteCanvasNode>(nullptr, NodeKey::create(), QPointF(0, 0), QSizeF(20, 20));
    n->valKey = valKey;
    return n;
}

}  // namespace

// The node's name is chosen in a fixed order: a key-map entry first, then a non-empty valKey, then
// the node's own key text.
TEST(AnnotationKeys, TheMapThenTheValKeyThenTheKeyTextNameANode) {
    const NodePtr mapped = node("val-a"), valued = node("val-b"), bare = node();
    const keys::KeyMap map{{mapped->id(), "ann-a"}};
    EXPECT_EQ(keys::annotationKeyOf(*mapped, map), "ann-a");
    EXPECT_EQ(keys::annotationKeyOf(*valued, map), "val-b");
    EXPECT_EQ(keys::annotationKeyOf(*bare, map), bare->id());

    const NodeList nodes{mapped, valued, bare};
    const InfiniteCanvasEdge edge(mapped->key, bare->key);
    // An edge string joins the annotation keys of its two ends with "_#_". Here the mapped end
    // gives "ann-a" and the bare end gives its key text.
    EXPECT_EQ(keys::edgeStringOf(edge, nodes, map), "ann-a_#_" + bare->id());
    const NodePtr gone = node("val-gone");
    // `gone` is not in the list, so neither end is looked up by map or valKey. Even `valued`,
    // whose valKey is "val-b", falls back to its key text.
    const InfiniteCanvasEdge dangling(valued->key, gone->key);
    EXPECT_EQ(keys::edgeStringOf(dangling, nodes, map), valued->id() + "_#_" + gone->id())
        << "a missing end gives the key texts of both ends";
}

TEST(AnnotationKeys, AKeyResolvesToTheFirstNodeThatAnswersToIt) {
    const NodePtr first = node("shared"), second = node("other");
    // The second node's stable key is the first node's valKey: canvas order decides.
    const keys::KeyMap map{{second->id(), "shared"}};
    const NodeList nodes{first, second};
    struct Case {
        QString key;
        NodePtr expected;
    };
    const Case cases[] = {
        {"shared", first},          // valKey of the first, stable key of the second
        {"other", second},          // a valKey hidden behind a map entry still answers
        {second->id(), second},     // the key text
        {"nobody", nullptr},
        {"", nullptr},              // an empty key names nothing
    };
    for (const Case& c : cases) EXPECT_EQ(keys::resolve(c.key, nodes, map), c.expected) << c.key.toStdString();
}

TEST(AnnotationKeys, OnlyStringsWithExactlyOneSeparatorAreEdgeStrings) {
    const NodePtr a = node("a"), b = node("b");
    const NodeList nodes{a, b};
    // The edges are listed as b to a first and a to b second, so each direction must resolve to
    // its own edge and not just to any edge between the two nodes.
    const std::vector<EdgePtr> edges{std::make_shared<InfiniteCanvasEdge>(b->key, a->key),
                                     std::make_shared<InfiniteCanvasEdge>(a->key, b->key)};
    struct Case {
        QString text;
        EdgePtr expected;
    };
    // "a_#_x" names an unknown node, and "_#_" has empty ends. Both give no edge, just as strings
    // with no separator or with two separators do.
    const Case cases[] = {
        {"a_#_b", edges[1]}, {"b_#_a", edges[0]}, {"a_b", nullptr},
        {"a_#_b_#_a", nullptr}, {"a_#_x", nullptr}, {"_#_", nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(keys::resolveEdge(c.text, nodes, edges, {}), c.expected) << c.text.toStdString();
}

TEST(AnnotationFraming, ASingleNeuronIsFramedInA180UnitBoxBesideTheCard) {
    const framing::Window landscape{900, 500, 10, 20, 30, 0};
    const QRectF area = framing::freeArea(landscape);
    // The free area is the window less a 16-pixel margin, a 300-wide strip for the card on the
    // right in landscape, and the offsets given in the window fields.
    EXPECT_EQ(area, QRectF(QPointF(10 + 70 + 16, 20 + 16), QPointF(900 - 50 - 300 - 16, 500 - 16)));
    const auto one = framing::frame({QPointF(400, 300)}, landscape, 0.15);
    ASSERT_TRUE(one);
    // Worked example: the area is 438 x 448, so one neuron gets 438 / 180, about 2.43. That is
    // under the 2.5 cap, so the box is what sets the scale.
    EXPECT_DOUBLE_EQ(one->scale, std::min(area.width(), area.height()) / 180.0);
    EXPECT_LT(one->scale, 2.5);
    // The neuron lands in the middle of the free area.
    EXPECT_NEAR(one->target.transformPoint(QPointF(400, 300)).x(), area.center().x(), 1e-9);
    EXPECT_NEAR(one->target.transformPoint(QPointF(400, 300)).y(), area.center().y(), 1e-9);
    // Entries 0 and 10 of the 4 x 4 matrix both equal the scale, which shows the framing scales
    // uniformly.
    EXPECT_EQ(one->target[0], one->scale);
    EXPECT_EQ(one->target[10], one->scale);

    const framing::Window portrait{500, 900, 0, 40, 0, 10};
    // In portrait the card's 270-pixel strip is taken from the top instead of the right.
    EXPECT_EQ(framing::freeArea(portrait), QRectF(QPointF(16, 40 + 20 + 270 + 16), QPointF(500 - 16, 900 - 70 - 10 - 16)));
    // The free area is so large that min(width, height) / 180 would exceed 2.5, so the scale is
    // capped.
    const auto small = framing::frame({QPointF(0, 0)}, framing::Window{2000, 1500, 0, 0, 0, 0}, 0.15);
    ASSERT_TRUE(small);
    EXPECT_DOUBLE_EQ(small->scale, 2.5) << "never closer than 2.5";
}

TEST(AnnotationFraming, AWideSpreadStopsAtTheMinimumScaleAndNothingFramesNothing) {
    const framing::Window window{1200, 800, 0, 0, 0, 0};
    // A 40000-unit spread would need a scale far below the 0.15 passed in, so the framing stops at
    // that floor.
    const auto wide = framing::frame({QPointF(-20000, 0), QPointF(20000, 10)}, window, 0.15);
    ASSERT_TRUE(wide);
    EXPECT_DOUBLE_EQ(wide->scale, 0.15);
    EXPECT_FALSE(framing::frame({}, window, 0.15));
    // A window too small for the card still frames, with the floor of 80 pixels.
    const auto tiny = framing::frame({QPointF(0, 0)}, framing::Window{200, 150, 0, 0, 0, 0}, 0.15);
    ASSERT_TRUE(tiny);
    EXPECT_DOUBLE_EQ(tiny->scale, 80.0 / 180.0);
}

TEST(AnnotationThumbnail, TheSourceSquareIsAtLeast160PixelsAndStaysInsideTheScreenshot) {
    const QSize image(2400, 1600);  // 1200 x 800 at pixel ratio 2
    struct Case {
        const char* what;
        QRectF box;
        QRect expected;
    };
    // The square's side is the box's larger side plus 160 logical units, times the pixel ratio.
    // Worked example: a 20-unit box gives 180, which is 360 pixels centred on (1000, 800). A
    // 10-unit box gives 340 pixels, shifted inward at the corners. A 3000-unit box is capped at
    // the image's short side of 1600.
    const Case cases[] = {
        {"one 20 x 20 neuron at scale 1", QRectF(490, 390, 20, 20), QRect(2 * 500 - 180, 2 * 400 - 180, 360, 360)},
        {"wider than the screenshot", QRectF(-100, 100, 3000, 10), QRect(0, 0, 1600, 1600)},
        {"near the top-left corner", QRectF(0, 0, 10, 10), QRect(0, 0, 340, 340)},
        {"near the bottom-right corner", QRectF(1190, 790, 10, 10), QRect(2400 - 340, 1600 - 340, 340, 340)},
    };
    for (const Case& c : cases) EXPECT_EQ(framing::sourceSquare(c.box, image), c.expected) << c.what;
    // An empty image size yields a null rectangle, not a square.
    EXPECT_TRUE(framing::sourceSquare(QRectF(0, 0, 1, 1), QSize()).isNull());
}

TEST(AnnotationThumbnail, TheSquareIsScaledInto256PixelsOverLightGrey) {
    QImage shot(400, 400, QImage::Format_ARGB32);
    shot.fill(Qt::transparent);
    // The top half is red and the bottom half stays transparent, so one sample shows the copied
    // colour and the other shows the background.
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 400; ++x) shot.setPixelColor(x, y, Qt::red);
    const QImage thumb = framing::renderThumbnail(shot, QRect(0, 0, 400, 400));
    EXPECT_EQ(thumb.size(), QSize(256, 256));
    EXPECT_EQ(thumb.pixelColor(128, 20), QColor(Qt::red));
    EXPECT_EQ(thumb.pixelColor(128, 240), QColor::fromRgba(0xFFF8F8F8)) << "transparent pixels show the grey";
    QImage back;
    // A round trip through PNG shows encodePng produces data QImage can read back at the same
    // size.
    ASSERT_TRUE(back.loadFromData(framing::encodePng(thumb), "PNG"));
    EXPECT_EQ(back.size(), QSize(256, 256));
}
