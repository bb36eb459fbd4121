/*
 * Exercises the colour-finding path around the engine library's native finder. checkColorCV takes
 * a JPEG frame, an optional list of box floats and a number, and settles a future with a map
 * holding a result flag, 75 centroid values and a BMP debug picture wrapped by _addBmpHeader.
 * _accumulateColorScores sums one colour's blob areas, and _containsColorBlob tests a blob against
 * an area string. driveColorVisualInputs reports through callbacks that clear slots, set visual
 * inputs and set preferences, and its expectations here follow those same area and score rules.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QtEndian>
#include <map>

#include "native/symbol_resolver.h"
#include "tests/support/wait_for.h"
#include "vision/color_detection/color_detection.h"

// The colour check over the engine library's own finder, and the drive that
// turns its blobs into visual input.

using namespace lv;

namespace {

// A 320 x 240 mid-grey frame with one solid patch, saved as JPEG at quality 90; the lossy encoding
// smudges the patch edges, which is why the tests compare centres and areas with a tolerance.
QByteArray jpegWithPatch(const QColor& colour, const QRect& rect) {
    QImage image(320, 240, QImage::Format_RGB32);
    image.fill(QColor(110, 110, 110));
    QPainter(&image).fillRect(rect, colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 90);
    return bytes;
}

// Pumps events for up to 5000 ms until the future settles; on failure the exception goes to error
// when one is asked for and the map stays empty, and a timeout fails the test.
QVariantMap settle(UiFuture<QVariantMap> future, std::exception_ptr* error = nullptr) {
    QVariantMap result;
    bool done = false;
    future.onSettledWith([&](std::exception_ptr e) {
        if (error) *error = e;
        if (!e) result = future.value();
        done = true;
    });
    lvtest::waitFor([&] { return done; }, 5000);
    EXPECT_TRUE(done);
    return result;
}

// A resolver whose every lookup fails with a message, so checkColorCV cannot reach the native
// finder.
class NoSymbols final : public SymbolResolver {
public:
    void* lookup(const char*, QString& error) const override {
        error = QStringLiteral("not in this process");
        return nullptr;
    }
};

// Centroid records: colour, blob -> column, row, area, width.
QList<int> centroidsWith(std::initializer_list<std::array<int, 6>> blobs) {
    // Each colour owns 25 ints, five blob records of five, so {2, 1, ...} starts at 2 * 25 + 1 * 5
    // = 60; red is colour 2, which is why the check test reads red's first blob at index 50.
    QList<int> list(kColorCentroidCount, 0);
    for (const auto& b : blobs) {
        const int i = b[0] * 25 + b[1] * 5;
        list[i] = b[2];
        // The row is pinned to 120 whatever b[3] says, and the fifth int of each record stays 0.
        list[i + 1] = 120;
        list[i + 2] = b[4];
        list[i + 3] = b[5];
        (void)b[3];
    }
    return list;
}

}  // namespace

TEST(ColorBmp, WrapsThePixelsInATopDownThirtyTwoBitHeader) {
    const QByteArray pixels(kColorDebugImageBytes, '\x07');
    const QByteArray bmp = _addBmpHeader(pixels);
    // 54 header bytes come before 320 x 240 pixels of 4 bytes each.
    ASSERT_EQ(bmp.size(), 54 + 307200);
    const auto u32 = [&](int at) { return qFromLittleEndian<quint32>(bmp.constData() + at); };
    const auto i32 = [&](int at) { return qFromLittleEndian<qint32>(bmp.constData() + at); };
    const auto u16 = [&](int at) { return qFromLittleEndian<quint16>(bmp.constData() + at); };
    EXPECT_EQ(bmp.left(2), QByteArray("BM"));
    EXPECT_EQ(u32(2), 54u + 307200u);
    EXPECT_EQ(u32(10), 54u);
    EXPECT_EQ(u32(14), 40u);
    EXPECT_EQ(i32(18), 320);
    // A negative height marks the rows as stored top row first.
    EXPECT_EQ(i32(22), -240);
    EXPECT_EQ(u16(26), 1);
    EXPECT_EQ(u16(28), 32);
    EXPECT_EQ(u32(34), 307200u);
    EXPECT_EQ(bmp.mid(54), pixels);
    QImage decoded;
    EXPECT_TRUE(decoded.loadFromData(bmp, "BMP")) << "a reader of BMP files takes it";
    EXPECT_EQ(decoded.size(), QSize(320, 240));
}

TEST(ColorCheck, ARedPatchComesBackAsARedBlobWithItsPictureOnAWorker) {
    // The patch spans columns 40 to 90 and rows 100 to 130, so its centre column is 65 and its
    // area 1500.
    const QVariantMap result = settle(checkColorCV(jpegWithPatch(QColor(220, 25, 25), QRect(40, 100, 50, 30)), {}, 4));
    EXPECT_EQ(result.value("result").toInt(), 1);
    const QVariantList centroids = result.value("centroids").toList();
    ASSERT_EQ(centroids.size(), 75);
    EXPECT_NEAR(centroids[50].toInt(), 64, 2) << "red's first blob: centre column";
    EXPECT_NEAR(centroids[52].toInt(), 1500, 150) << "its area";
    EXPECT_EQ(centroids[0].toInt(), 0) << "blue was not looked for";
    QImage debug;
    ASSERT_TRUE(debug.loadFromData(result.value("debugImage").toByteArray(), "BMP"));
    // Row 115 runs through the middle of the patch.
    EXPECT_EQ(debug.pixelColor(64, 115), QColor(255, 0, 0));
}

TEST(ColorCheck, BoxesAreHandedOverFourFloatsAtATime) {
    // One box around the patch and three stray floats: the finder reads one box.
    const QByteArray frame = jpegWithPatch(QColor(220, 25, 25), QRect(40, 100, 50, 30));
    // Seven floats make one whole box and three left over that are not read; the patch lies within
    // the first four values, while the second call's box starts at column 200, right of the patch,
    // and finds nothing.
    const QVariantMap inside = settle(checkColorCV(frame, QList<float>{30, 90, 100, 140, 1, 2, 3}, 7));
    EXPECT_EQ(inside.value("result").toInt(), 1);
    const QVariantMap outside = settle(checkColorCV(frame, QList<float>{200, 0, 319, 239}, 7));
    EXPECT_EQ(outside.value("result").toInt(), 0);
}

TEST(ColorCheck, AMissingNativeFinderFailsTheCheck) {
    std::exception_ptr error;
    // The four bytes only open and close a JPEG; the failure comes back as the future's exception.
    settle(checkColorCV(QByteArray("\xFF\xD8\xFF\xD9", 4), {}, 7, std::make_shared<NoSymbols>()), &error);
    EXPECT_TRUE(error);
}

TEST(ColorScores, SumBlobsOfAreaTenOrMoreClampedToFifty) {
    struct Case {
        QList<int> centroids;
        int colour;
        double score;
    } const cases[] = {
        {centroidsWith({{2, 0, 100, 0, 9, 5}}), 2, 0.0},
        {centroidsWith({{2, 0, 100, 0, 10, 5}}), 2, 10.0},
        {centroidsWith({{2, 0, 100, 0, 30, 5}, {2, 1, 200, 0, 40, 5}}), 2, 50.0},
        {centroidsWith({{1, 0, 100, 0, 12, 5}, {1, 4, 100, 0, 13, 5}}), 1, 25.0},
        {centroidsWith({{1, 0, 100, 0, 12, 5}}), 0, 0.0},
        {QList<int>(52, 20), 2, 0.0},  // a short list: red's first record is not whole
    };
    // Worked through: an area of 9 counts nothing and 10 counts in full, 30 + 40 = 70 is clamped
    // to 50, green's 12 + 13 = 25, and a list of 52 ints stops inside red's first record at 50 to
    // 54.
    for (const auto& c : cases) EXPECT_EQ(_accumulateColorScores(c.centroids, c.colour), c.score);
}

TEST(ColorScores, ABlobIsInsideAnAreaWhenItsWidthOverlapsTheBounds) {
    struct Case {
        const char* area;
        int x, w;
        bool inside;
    } const cases[] = {
        {"Right_@_161_@_320", 150, 30, true},  {"Right_@_161_@_320", 140, 30, false},
        {"Right_@_320_@_161", 150, 30, true},  {"Any", 0, 0, true},
        {"Any_@_1_@_2", 300, 1, true},         {"Left_@_1", 50, 10, false},
        {"Left_@_one_@_160", 50, 10, false},   {"Left_@_1_@_160", 160, 1, true},
        {"Left_@_1_@_160", 161, 1, false},
    };
    // The pairs fix the edge: at x 150 a width of 30 reaches the bound 161 but at x 140 it does
    // not, bounds given high to low work the same, Any ignores its bounds, and a single or
    // non-numeric bound matches nothing.
    for (const auto& c : cases) EXPECT_EQ(_containsColorBlob(c.area, c.x, c.w), c.inside) << c.area << " " << c.x;
}

TEST(ColorDrive, AColourSeenInAnEyesAreaDrivesOnlyTheNeuronsThatEyeTargets) {
    const QString left = "LEFT", right = "RIGHT";
    const QStringList neurons = {"nA", "nB", "nC"};  // engine neurons 13, 14, 15
    const OrderedMap<QString, QVariant> areas = {
        {"LEFT_nA", "Left_@_1_@_60"},     // red, left: the blob at 60, its width read as 1, just reaches in
        {"LEFT_nB", "Right_@_161_@_320"},  // red, right half: does not
        {"RIGHT_nC", "Any"},             // green "(side)": no green blob
    };
    const OrderedMap<QString, int> targets = {{"LEFT_nA", 4}, {"LEFT_nB", 5}, {"RIGHT_nC", 3}};
    std::map<int, double> visual, prefs;
    std::vector<int> cleared;
    driveColorVisualInputs(
        areas, centroidsWith({{2, 0, 60, 0, 30, 0}, {2, 1, 300, 0, 5, 20}}),
        [&](int i) {
            cleared.push_back(i);
            visual[i] = 0.0;
        },
        left, neurons, right, targets, [&](int i, double v) { visual[i] = v; },
        [&](int i, double v) { prefs[i] = v; });

    // The area-30 red blob at column 60 reaches Left 1 to 60, so nA's slot for target 4 carries
    // its area.
    EXPECT_EQ(visual[13 * 80 + 4], 30.0) << "the blob of area 5 is ignored";
    EXPECT_EQ(visual[14 * 80 + 5], 0.0);
    EXPECT_EQ(visual[15 * 80 + 3], 0.0);
    EXPECT_EQ(cleared.size(), 3u * 3u * 2u) << "both slots of each colour for each neuron";
    // Six preference slots, two per colour; both of red's carry its score of 30, the area-5 blob
    // left out.
    EXPECT_EQ(prefs, (std::map<int, double>{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 30}, {5, 30}}));
}

TEST(ColorDrive, AnEmptyEyeKeyConnectsNothing) {
    std::map<int, double> visual;
    driveColorVisualInputs({{"LEFT_nA", "Any"}}, centroidsWith({{0, 0, 60, 0, 30, 20}}), [](int) {}, QString(),
                           {"nA"}, QString(), {{"LEFT_nA", 0}}, [&](int i, double v) { visual[i] = v; },
                           [](int, double) {});
    // With empty eye keys no area key matches, so no visual input is ever set.
    EXPECT_TRUE(visual.empty());
}
