/*
 * Checks paintSoftShadow by painting each shadow onto a fresh transparent 100×100 premultiplied
 * image and reading back pixel alpha. shadowOf makes that image, square builds a plain or rounded
 * square path, and alphaAt reads one pixel. One test checks the fill, the edge and the outer reach
 * for several blur widths. The other checks that repeating a shadow gives the same image, and that
 * a change of colour, offset, blur or shape shows at once, also after many unrelated shadows have
 * been drawn.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "ui/common/soft_shadow.h"

namespace lv {
namespace {

// A new image per call means nothing carries over between calls through pixels, so any difference
// between repeated calls comes from paintSoftShadow itself; pixels it leaves untouched read alpha
// 0.
QImage shadowOf(const QPainterPath& shape, QPointF offset, double sigma, const QColor& color) {
    QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintSoftShadow(painter, shape, offset, sigma, color);
    return image;
}

QPainterPath square(double left, double top, double side, double radius = 0) {
    QPainterPath path;
    if (radius > 0)
        path.addRoundedRect(QRectF(left, top, side, side), radius, radius);
    else
        path.addRect(QRectF(left, top, side, side));
    return path;
}

int alphaAt(const QImage& image, int x, int y) { return qAlpha(image.pixel(x, y)); }

TEST(SoftShadow, FillsTheShapeFadesAcrossItsEdgeAndEndsWithinItsSpread) {
    const QColor grey(0, 0, 0, 128);
    const struct {
        double sigma;
        bool softEdge;  // below about a pixel the blur leaves the edge as it is
    } cases[] = {{0.5, false}, {1.5, true}, {3, true}, {6, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sigma);
        const QImage image = shadowOf(square(20, 20, 60), QPointF(0, 0), c.sigma, grey);
        EXPECT_EQ(alphaAt(image, 50, 50), 128) << "full colour inside";
        // The shadow must be gone within ceil(3σ)+1 pixels of the shape, e.g. σ=1.5 gives 5+1=6,
        // so x=13 left of the edge at 20 and y=86 below the last row 79 must read 0.
        const int spread = static_cast<int>(std::ceil(3 * c.sigma)) + 1;
        EXPECT_EQ(alphaAt(image, 20 - spread - 1, 50), 0) << "nothing beyond the spread";
        EXPECT_EQ(alphaAt(image, 50, 80 + spread), 0);
        // Pixel 19 is just outside the square and pixel 20 its first column, so a soft edge shows
        // there as partial alpha on both sides.
        if (c.softEdge) {
            EXPECT_GT(alphaAt(image, 19, 50), 0) << "the shadow reaches past the edge";
            EXPECT_LT(alphaAt(image, 20, 50), 128) << "and fades inside it";
        } else {
            EXPECT_EQ(alphaAt(image, 19, 50), 0);
            EXPECT_EQ(alphaAt(image, 20, 50), 128);
        }
        // The square spans 20..80 in a 100-pixel image, leaving 20 pixels on every side, so
        // mirroring must not change the image.
        EXPECT_EQ(image, image.mirrored(true, false)) << "a centred square's shadow is symmetric";
        EXPECT_EQ(image, image.mirrored(false, true));
    }
}

// Cards paint their shadows with every frame beneath them: whatever a shadow
// keeps from an earlier paint, each change of shape, place, blur or colour
// must still show.
TEST(SoftShadow, ARepeatedShadowIsDrawnAsTheFirstAndEachChangeShowsAtOnce) {
    // With offset (0,2) the shadow covers x 25..65 and y 22..62, so (45,42) is its centre and
    // keeps the full alpha 80.
    const QPainterPath shape = square(25, 20, 40);
    const QPointF offset(0, 2);
    const QColor grey(0, 0, 0, 80);
    const QImage first = shadowOf(shape, offset, 2, grey);
    ASSERT_EQ(alphaAt(first, 45, 42), 80);

    // The second round repeats every check after the 40 unrelated shadows at the end of the first.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(shadowOf(shape, offset, 2, grey), first);

        const QImage red = shadowOf(shape, offset, 2, QColor(255, 0, 0, 80));
        // The image is premultiplied, so full red at alpha 80 reads back as red 80.
        EXPECT_EQ(qRed(red.pixel(45, 42)), 80) << "the new colour";
        EXPECT_EQ(qAlpha(red.pixel(45, 42)), 80);

        const QImage lower = shadowOf(shape, offset + QPointF(0, 3), 2, grey);
        EXPECT_EQ(lower, shadowOf(shape.translated(0, 3), offset, 2, grey)) << "moved by the offset";
        // Rows 3..99 of the lowered shadow must equal rows 0..96 of the first, i.e. the same
        // picture moved 3 pixels down.
        EXPECT_EQ(lower.copy(0, 3, 100, 97), first.copy(0, 0, 100, 97));

        const QImage softer = shadowOf(shape, offset, 4, grey);
        // Column 22 lies 3 pixels left of the shape's edge at 25, where a blur of 4 leaves more
        // alpha than a blur of 2.
        EXPECT_GT(alphaAt(softer, 22, 42), alphaAt(first, 22, 42)) << "a wider blur reaches further";

        const QImage rounded = shadowOf(square(25, 20, 40, 12), offset, 2, grey);
        // (26,23) sits just inside the shadow's top-left corner at (25,22), which a 12-pixel
        // corner radius cuts away.
        EXPECT_LT(alphaAt(rounded, 26, 23), alphaAt(first, 26, 23)) << "a rounded corner with the same bounds";
        EXPECT_EQ(alphaAt(rounded, 45, 42), 80);

        // More different shadows than any paint keeps between frames.
        for (int k = 0; k < 40; ++k) shadowOf(square(10 + k, 10, 30), offset, 2, grey);
    }
}

}  // namespace
}  // namespace lv
