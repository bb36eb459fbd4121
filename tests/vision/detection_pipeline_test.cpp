/*
 * Exercises the detector's preprocessing and postprocessing without a model. Letterbox geometry
 * scales a frame into the square input and centres it; the brightness-driven tone table,
 * saturation and fillModelInput write the input tensor and return a luma sum for the running
 * brightness. After inference, decodeVisionCandidates turns raw anchors into source-pixel
 * candidates, suppressAndMask thins them by label and overlap and gives the kept ones mask grids,
 * and computeMaskGrid builds one box's grid from prototypes. Each stage gets hand-built buffers in
 * both tensor layouts, with worked numbers, caps and refusals of buffers that do not fit, and the
 * verbose evidence JSON text is pinned.
 */
#include <gtest/gtest.h>

#include <limits>

#include <QColor>
#include <QImage>
#include <algorithm>
#include <cmath>

#include "vision/detector/candidate_decode.h"
#include "vision/detector/frame_enhancement.h"
#include "vision/detector/letterbox.h"

namespace {

using lv::Recognition;
using lv::VisionLetterboxGeometry;

// ---- letterbox ----------------------------------------------------------

TEST(Letterbox, PlacesTheFrameScaledAndCentred) {
    struct Case {
        int s, w, h;
        VisionLetterboxGeometry expected;
    };
    // Worked: 320 x 240 into 640 takes scale min(640 / 320, 640 / 240) = 2, giving 640 x 480 with
    // (640 - 480) / 2 = 80 rows of padding above; 200 x 33 into 100 takes 0.5, giving a height of
    // 16.5, rounded to 17, and (100 - 17) / 2 = 41.
    const Case cases[] = {
        {640, 320, 240, {2.0, 640, 480, 0, 80}},
        {640, 640, 640, {1.0, 640, 640, 0, 0}},
        {640, 240, 320, {2.0, 480, 640, 80, 0}},
        {64, 320, 240, {0.2, 64, 48, 0, 8}},
        {100, 200, 33, {0.5, 100, 17, 0, 41}},  // 16.5 rounds away from zero; 83 / 2 drops the half
        {3, 5, 4, {0.6, 3, 2, 0, 0}},
    };
    for (const auto& c : cases) {
        // calculate takes the height before the width.
        const auto g = VisionLetterboxGeometry::calculate(c.s, c.h, c.w);
        EXPECT_DOUBLE_EQ(g.scale, c.expected.scale) << c.w << "x" << c.h << " into " << c.s;
        EXPECT_EQ(g.resizedWidth, c.expected.resizedWidth) << c.w << "x" << c.h;
        EXPECT_EQ(g.resizedHeight, c.expected.resizedHeight) << c.w << "x" << c.h;
        EXPECT_EQ(g.leftPadding, c.expected.leftPadding) << c.w << "x" << c.h;
        EXPECT_EQ(g.topPadding, c.expected.topPadding) << c.w << "x" << c.h;
    }
    // A zero width and a zero input side are both refused.
    EXPECT_THROW(VisionLetterboxGeometry::calculate(640, 240, 0), std::invalid_argument);
    EXPECT_THROW(VisionLetterboxGeometry::calculate(0, 240, 320), std::invalid_argument);
}

// ---- tone curve, threshold and saturation -------------------------------

TEST(Enhancement, ToneCurveFollowsTheSceneBrightness) {
    // At brightness 255 the table is the identity, i / 255, for every byte sampled.
    const auto white = lv::buildEnhancementTable(255.0);
    for (int i : {0, 1, 64, 128, 200, 255}) EXPECT_FLOAT_EQ(white[i], static_cast<float>(i / 255.0)) << i;

    const auto black = lv::buildEnhancementTable(0.0);
    EXPECT_FLOAT_EQ(black[0], 0.0f);    // -0.15 clamped
    EXPECT_FLOAT_EQ(black[255], 1.0f);  // 1.15 clamped
    // At brightness 0 the curve is a square root stretched by 1.3 about 0.5.
    EXPECT_FLOAT_EQ(black[64], static_cast<float>((std::sqrt(64 / 255.0) - 0.5) * 1.3 + 0.5));

    // The first frame of a worker: b = 127 / 255, gamma about 0.749, contrast about 1.151.
    const double b = 127 / 255.0;
    const auto first = lv::buildEnhancementTable(127.0);
    // The other cases are the ends of this form: b = brightness / 255 sets gamma 0.5 + 0.5b and
    // contrast 1.3 - 0.3b, so b = 1 gives gamma 1 and contrast 1, the identity above.
    EXPECT_FLOAT_EQ(first[100], static_cast<float>((std::pow(100 / 255.0, 0.5 + 0.5 * b) - 0.5) * (1.3 - 0.3 * b) + 0.5));
    EXPECT_GT(first[40], 40 / 255.0f);  // brightened

    // The threshold runs from the floor 0.25 in the dark to the ceiling 0.6 at full brightness;
    // 127 lands close to the 0.424 a straight line between them would give.
    EXPECT_DOUBLE_EQ(lv::adaptiveConfidenceThreshold(255.0, 0.25, 0.6), 0.6);
    EXPECT_DOUBLE_EQ(lv::adaptiveConfidenceThreshold(0.0, 0.25, 0.6), 0.25);
    const double middle = lv::adaptiveConfidenceThreshold(127.0, 0.25, 0.6);
    EXPECT_LT(middle, 0.425);
    EXPECT_GT(middle, 0.42);
}

TEST(Enhancement, SaturationPushesChannelsAwayFromTheLuma) {
    struct Case {
        int channel;
        double luma;
        int expected;
    };
    // Each case is luma + 1.35 * (channel - luma), truncated and clamped to 0..255.
    const Case cases[] = {
        {100, 100.0, 100},  // grey stays grey
        {100, 90.0, 103},   // 103.5 truncated
        {10, 20.0, 6},      // 6.5 truncated towards zero
        {255, 76.245, 255}, // 317.6 clamped
        {0, 76.245, 0},     // -26.7 clamped
    };
    for (const auto& c : cases) EXPECT_EQ(lv::saturateChannel(c.channel, c.luma), c.expected) << c.channel << "/" << c.luma;
    // Pure red's luma is 0.299 * 255.
    EXPECT_DOUBLE_EQ(lv::pixelLuma(255, 0, 0), 76.245);
}

TEST(Enhancement, FillsTheLetterboxedInputInEitherLayout) {
    const int s = 640;
    const auto g = VisionLetterboxGeometry::calculate(s, 240, 320);
    QImage resized(g.resizedWidth, g.resizedHeight, QImage::Format_RGB888);
    resized.fill(QColor(100, 100, 100));
    resized.setPixelColor(0, 0, QColor(255, 0, 0));  // lands at input column 0, row 80
    const auto table = lv::buildEnhancementTable(255.0);  // identity, so values read back as c / 255
    std::vector<float> input(static_cast<std::size_t>(s) * s * 3, 7.0f);

    // The sum is of each pixel's luma before saturation: 100 for each grey pixel and 76.245 for
    // the red one.
    const double lumaSum = lv::fillModelInput(resized, g, s, false, table, input);
    const auto nhwc = [&](int x, int y, int k) { return input[(static_cast<std::size_t>(y) * s + x) * 3 + k]; };
    // The 7.0 fill is a sentinel: rows 0 to 79 and 560 to 639 are padding and must come back as 0,
    // not as whatever the buffer held.
    for (int y : {0, 79, 560, 639}) EXPECT_EQ(nhwc(320, y, 1), 0.0f) << "border row " << y;
    EXPECT_FLOAT_EQ(nhwc(320, 80, 0), 100 / 255.0f);
    EXPECT_FLOAT_EQ(nhwc(639, 559, 2), 100 / 255.0f);
    // Red becomes 76.245 + 1.35 * 178.755, about 317, clamped to 1.0, and green falls below 0 and
    // is clamped to 0.
    EXPECT_FLOAT_EQ(nhwc(0, 80, 0), 1.0f);  // the red corner, saturated and clamped
    EXPECT_FLOAT_EQ(nhwc(0, 80, 1), 0.0f);
    EXPECT_NEAR(lumaSum, 100.0 * (640 * 480 - 1) + 76.245, 1e-3);
    // The running brightness keeps 80 percent of the old value and takes 20 percent of this
    // frame's mean luma; a pixel count of 0 leaves it unchanged.
    EXPECT_NEAR(lv::nextRunningLuminance(127.0, lumaSum, 640 * 480), 127 * 0.8 + 0.2 * (lumaSum / (640 * 480)), 1e-9);
    EXPECT_DOUBLE_EQ(lv::nextRunningLuminance(127.0, 0, 0), 127.0);

    std::fill(input.begin(), input.end(), 7.0f);
    lv::fillModelInput(resized, g, s, true, table, input);
    const std::size_t plane = static_cast<std::size_t>(s) * s;
    // Channel-first keeps each channel as a whole 640 x 640 plane.
    const auto nchw = [&](int x, int y, int k) { return input[x + static_cast<std::size_t>(y) * s + k * plane]; };
    EXPECT_EQ(nchw(10, 10, 0), 0.0f);
    EXPECT_FLOAT_EQ(nchw(0, 80, 0), 1.0f);
    EXPECT_FLOAT_EQ(nchw(0, 80, 2), 0.0f);
    EXPECT_FLOAT_EQ(nchw(5, 300, 1), 100 / 255.0f);

    // Whatever the buffer held before, only the frame's pixels are non-zero
    // afterwards, landscape or portrait, in either layout.
    for (const auto& [w, h] : {std::pair{320, 240}, std::pair{240, 320}})
        for (bool channelFirst : {false, true}) {
            const auto geometry = VisionLetterboxGeometry::calculate(s, h, w);
            QImage frame(geometry.resizedWidth, geometry.resizedHeight, QImage::Format_RGB888);
            frame.fill(QColor(100, 100, 100));
            std::fill(input.begin(), input.end(), 7.0f);
            lv::fillModelInput(frame, geometry, s, channelFirst, table, input);
            const auto nonZero = std::count_if(input.begin(), input.end(), [](float v) { return v != 0.0f; });
            // Only the 640 x 480 frame pixels of 3 channels are non-zero, in portrait too, where
            // the padding lies left and right.
            EXPECT_EQ(nonZero, 640 * 480 * 3) << w << "x" << h << (channelFirst ? " NCHW" : " NHWC");
            EXPECT_EQ(std::count(input.begin(), input.end(), 7.0f), 0);
        }

    std::vector<float> tooSmall(100);
    // A buffer shorter than s * s * 3 and an image whose size differs from the geometry's resized
    // size are both refused.
    EXPECT_THROW(lv::fillModelInput(resized, g, s, false, table, tooSmall), std::invalid_argument);
    EXPECT_THROW(lv::fillModelInput(resized.copy(0, 0, 10, 10), g, s, false, table, input), std::invalid_argument);
}

// ---- decoding -----------------------------------------------------------

// Output 0 for 4 box channels, classes {a, b} and 2 mask coefficients
// (8 channels), one row per anchor, laid out as asked.
std::vector<float> output0(const std::vector<std::array<float, 8>>& anchors, bool transposed) {
    const std::size_t a = anchors.size();
    std::vector<float> out(a * 8);
    // Channel-major unless transposed: channel ch of anchor i sits at ch * a + i, or at i * 8 + ch
    // when transposed.
    for (std::size_t i = 0; i < a; ++i)
        for (std::size_t ch = 0; ch < 8; ++ch) out[transposed ? i * 8 + ch : ch * a + i] = anchors[i][ch];
    return out;
}

TEST(Decode, TurnsAnchorsAboveTheThresholdIntoSourcePixelCandidates) {
    const auto g = VisionLetterboxGeometry::calculate(640, 240, 320);  // scale 2, top 80
    const std::vector<std::array<float, 8>> anchors = {
        {320, 320, 100, 50, 0.9f, 0.1f, 0.5f, -0.5f},  // a, kept
        {0, 0, 10, 10, 0.5f, 0.5f, 0, 0},               // equal scores and exactly the threshold: skipped
        {0.5f, 0.5f, 0.25f, 300, 0.2f, 0.7f, 1, 2},     // normalised, height untested: all four scaled
        {10, 10, 10, 10, 0, 0, 0, 0},                   // no class above 0
        {10, 10, 10, 10, 0.3f, 0.95f, 0, 0},            // b, in model pixels
    };
    for (bool transposed : {false, true}) {
        const auto out = output0(anchors, transposed);
        const auto d = lv::decodeVisionCandidates(4, {"a", "b"}, g, transposed, 2, 640, 0.5, 5, 8, out);
        SCOPED_TRACE(transposed ? "transposed" : "channel by channel");
        ASSERT_EQ(d.candidates.size(), 3u);
        // The maximum is the best class score seen, from the last anchor.
        EXPECT_FLOAT_EQ(static_cast<float>(d.maxScore), 0.95f);

        const Recognition& first = d.candidates[0];
        EXPECT_EQ(first.id, 0);
        EXPECT_EQ(first.label, "a");
        EXPECT_FLOAT_EQ(static_cast<float>(first.score), 0.9f);
        // Worked: centre (320, 320) less the 80 rows of padding, over scale 2, is (160, 120); half
        // the 100 x 50 size over 2 is 25 by 12.5, so left 135, right 185, top 107.5, bottom 132.5.
        EXPECT_DOUBLE_EQ(first.location.left(), 135);
        EXPECT_DOUBLE_EQ(first.location.right(), 185);
        EXPECT_DOUBLE_EQ(first.location.top(), 107.5);
        EXPECT_DOUBLE_EQ(first.location.bottom(), 132.5);
        EXPECT_EQ(first.maskCoefficients, (std::vector<double>{0.5, -0.5}));
        EXPECT_FALSE(first.maskGrid.has_value());

        const Recognition& normalised = d.candidates[1];
        // Ids number the kept candidates in order, not their anchors: anchor 2 gets id 1.
        EXPECT_EQ(normalised.id, 1);
        EXPECT_EQ(normalised.label, "b");
        // With x, y and width at most 1 the box is read as normalised, and every value is
        // multiplied by 640 before the scale of 2, the height of 300 included.
        EXPECT_DOUBLE_EQ(normalised.location.width(), 0.25 * 640 / 2);
        EXPECT_DOUBLE_EQ(normalised.location.height(), 300.0 * 640 / 2);
        EXPECT_EQ(d.candidates[2].id, 2);
    }
}

TEST(Decode, ReportsTheMaximumEvenWhenNothingPasses) {
    const auto g = VisionLetterboxGeometry::calculate(640, 640, 640);
    const auto zeros = lv::decodeVisionCandidates(4, {"a", "b"}, g, false, 2, 640, 0.5, 3, 8, std::vector<float>(24));
    EXPECT_TRUE(zeros.candidates.empty());
    // With nothing above the threshold the maximum is still reported: 0 for an all-zero buffer of
    // 3 anchors of 8 channels, and 0.3 for low.
    EXPECT_EQ(zeros.maxScore, 0.0);

    const auto low = output0({{1, 1, 1, 1, 0.3f, 0.2f, 0, 0}}, false);
    EXPECT_FLOAT_EQ(static_cast<float>(lv::decodeVisionCandidates(4, {"a", "b"}, g, false, 2, 640, 0.5, 1, 8, low).maxScore), 0.3f);

    // Equal class scores keep the lower class, in either layout.
    for (bool transposed : {false, true}) {
        const auto tie = output0({{1, 1, 1, 1, 0.8f, 0.8f, 0, 0}}, transposed);
        const auto d = lv::decodeVisionCandidates(4, {"a", "b"}, g, transposed, 2, 640, 0.5, 1, 8, tie);
        ASSERT_EQ(d.candidates.size(), 1u);
        EXPECT_EQ(d.candidates[0].label, "a");
    }

    // Buffers and counts that do not fit are refused rather than read past.
    EXPECT_THROW(lv::decodeVisionCandidates(4, {"a", "b"}, g, false, 2, 640, 0.5, 4, 8, low), std::invalid_argument);
    EXPECT_THROW(lv::decodeVisionCandidates(4, {"a", "b", "c"}, g, false, 2, 640, 0.5, 1, 8, low), std::invalid_argument);
}

TEST(Decode, ABoxThatIsNotFiniteIsNoCandidate) {
    const auto g = VisionLetterboxGeometry::calculate(640, 640, 640);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Each of the first four anchors carries one non-finite box value and is dropped in both
    // layouts.
    const std::vector<std::array<float, 8>> anchors = {
        {nan, 10, 10, 10, 0.9f, 0, 0, 0},   {10, nan, 10, 10, 0.9f, 0, 0, 0}, {10, 10, inf, 10, 0.9f, 0, 0, 0},
        {10, 10, 10, -inf, 0.9f, 0, 0, 0},  {10, 10, 10, 10, nan, 0.8f, 0, 0},  // a NaN score loses to "b"
        {100, 100, 20, 20, 0.9f, 0, 1, 1},  // the only sound box
    };
    for (bool transposed : {false, true}) {
        const auto d = lv::decodeVisionCandidates(4, {"a", "b"}, g, transposed, 2, 640, 0.5, 6, 8,
                                                  output0(anchors, transposed));
        ASSERT_EQ(d.candidates.size(), 2u);
        EXPECT_EQ(d.candidates[0].label, "b");
        // The second candidate is the last anchor, centred at 100 at scale 1 with no padding.
        EXPECT_DOUBLE_EQ(d.candidates[1].location.center().x(), 100);
    }
    // A mask over a box with no finite place covers nothing instead of reading an undefined cell.
    Recognition r;
    r.location = QRectF(QPointF(nan, nan), QPointF(nan, nan));
    r.maskCoefficients = {1.0};
    const std::vector<float> ones(16, 1.0f);
    const lv::MaskPrototypes prototypes{4, 1, false, ones};
    lv::computeMaskGrid(r, prototypes, g, 640);
    // value_or(-1) counts a missing dimension as -1, so the product is 0 only when at least one
    // dimension was set to 0.
    EXPECT_EQ(r.maskWidth.value_or(-1) * r.maskHeight.value_or(-1), 0);
}

// A model at real size (8,400 anchors, 32 mask coefficients, 160 x 160
// prototypes) on a frame where every anchor passes with a box of its own:
// only the best candidates reach suppression, the earlier anchor winning a
// tie, and only so many detections come out with masks.
TEST(Decode, AFrameWhereEveryAnchorPassesIsCappedBeforeAndAfterSuppression) {
    // 37 channels: 4 box values, one class and 32 coefficients.
    constexpr int kAnchors = 8400, kCoefficients = 32, kChannels = 4 + 1 + kCoefficients, kPrototypeSize = 160;
    const auto g = VisionLetterboxGeometry::calculate(640, 640, 640);
    const std::vector<int> best = {8399, 8000, 5, 4242};  // a little above the rest
    for (bool transposed : {false, true}) {
        SCOPED_TRACE(transposed ? "transposed" : "channel by channel");
        std::vector<float> out(static_cast<std::size_t>(kAnchors) * kChannels, 0.1f);
        const auto set = [&](int anchor, int channel, float v) {
            out[transposed ? static_cast<std::size_t>(anchor) * kChannels + channel
                           : static_cast<std::size_t>(channel) * kAnchors + anchor] = v;
        };
        // Anchor i sits at column i % 100 and row i / 100, so centres run 3, 9, ... 597 across and
        // 84 rows down to 501, all inside 640.
        for (int i = 0; i < kAnchors; ++i) {
            // Boxes of 4 x 4 model pixels on a 6-pixel grid: none overlaps another.
            set(i, 0, 3.0f + 6.0f * static_cast<float>(i % 100));
            set(i, 1, 3.0f + 6.0f * static_cast<float>(i / 100));
            set(i, 2, 4.0f);
            set(i, 3, 4.0f);
            set(i, 4, std::find(best.begin(), best.end(), i) != best.end() ? 0.95f : 0.9f);
        }
        // A threshold of 0.25 lets every anchor through, so only the cap decides which survive.
        auto d = lv::decodeVisionCandidates(4, {"a"}, g, transposed, kCoefficients, 640, 0.25, kAnchors, kChannels, out);
        ASSERT_EQ(d.candidates.size(), lv::kMaxVisionCandidates);
        std::vector<double> centres;
        // x stays below 1000, so this key orders by row and then column, which is anchor order.
        for (const Recognition& r : d.candidates) centres.push_back(r.location.center().x() + 1000 * r.location.center().y());
        EXPECT_TRUE(std::is_sorted(centres.begin(), centres.end())) << "candidates stay in anchor order";
        const auto isAt = [](int anchor) {
            return [anchor](const Recognition& r) {
                return r.location.center() == QPointF(3.0 + 6.0 * (anchor % 100), 3.0 + 6.0 * (anchor / 100));
            };
        };
        for (int anchor : best) EXPECT_TRUE(std::any_of(d.candidates.begin(), d.candidates.end(), isAt(anchor))) << anchor;
        // Anchors 0 to 296 but 5, which is among the best, fill the rest.
        const int lastTied = static_cast<int>(lv::kMaxVisionCandidates - best.size());
        EXPECT_TRUE(std::any_of(d.candidates.begin(), d.candidates.end(), isAt(lastTied)));
        EXPECT_FALSE(std::any_of(d.candidates.begin(), d.candidates.end(), isAt(lastTied + 1)));

        // suppressAndMask is fed candidates best first; the stable sort keeps the 0.9 ties in
        // anchor order behind the four 0.95 ones.
        std::stable_sort(d.candidates.begin(), d.candidates.end(),
                         [](const Recognition& a, const Recognition& b) { return a.score > b.score; });
        const std::vector<float> prototypes(static_cast<std::size_t>(kPrototypeSize) * kPrototypeSize * kCoefficients, 0.5f);
        const auto kept = lv::suppressAndMask(d.candidates, 0.45, {kPrototypeSize, kCoefficients, false, prototypes}, g, 640);
        // No two boxes overlap, so nothing is suppressed and only the cap of kMaxVisionDetections
        // cuts the list.
        ASSERT_EQ(kept.size(), lv::kMaxVisionDetections);
        for (std::size_t k = 0; k < best.size(); ++k) EXPECT_FLOAT_EQ(static_cast<float>(kept[k].score), 0.95f);
        EXPECT_TRUE(std::all_of(kept.begin(), kept.end(), [](const Recognition& r) { return r.maskGrid.has_value(); }));
    }
}

// ---- intersection over union and suppression ----------------------------

QRectF ltrb(double l, double t, double r, double b) { return QRectF(QPointF(l, t), QPointF(r, b)); }

TEST(Suppression, IntersectionOverUnion) {
    struct Case {
        QRectF a, b;
        double expected;
    };
    const Case cases[] = {
        {ltrb(0, 0, 2, 2), ltrb(0, 0, 2, 2), 1.0},
        {ltrb(0, 0, 2, 2), ltrb(1, 0, 3, 2), 1.0 / 3.0},
        {ltrb(0, 0, 2, 2), ltrb(5, 5, 6, 6), 0.0},
        {ltrb(0, 0, 0, 0), ltrb(0, 0, 0, 0), 0.0},  // no area: 0, never a division by zero
    };
    // Worked: the second pair shares a 1 x 2 strip of area 2 over a union of 4 + 4 - 2 = 6.
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(lv::calculateIoU(c.a, c.b), c.expected);
}

Recognition candidate(int id, const char* label, double score, QRectF location) {
    Recognition r;
    r.id = id;
    r.label = label;
    r.score = score;
    r.location = location;
    // One coefficient, to match the single-channel prototypes the suppression tests pass.
    r.maskCoefficients = {1.0};
    return r;
}

TEST(Suppression, DropsOnlyStrongerOverlapsOfTheSameLabel) {
    // Scale 1 and no padding.
    const auto g = VisionLetterboxGeometry::calculate(8, 8, 8);
    const std::vector<float> protos(16, 1.0f);
    const lv::MaskPrototypes p{4, 1, false, protos};
    const std::vector<Recognition> sorted = {
        candidate(3, "cup", 0.9, ltrb(0, 0, 2, 2)),
        candidate(0, "ball", 0.8, ltrb(0, 0, 2, 2)),    // other label, full overlap: kept
        candidate(1, "cup", 0.7, ltrb(1, 0, 3, 2)),     // IoU exactly the threshold: kept
        candidate(2, "cup", 0.6, ltrb(0, 0, 2, 2.2)),   // IoU above it: dropped
        candidate(4, "cup ", 0.5, ltrb(0, 0, 2, 2)),    // labels compare as exact texts
    };
    // Worked: id 2's box shares area 4 with id 3's over a union of 4.4, about 0.91, above the 1/3
    // threshold; the survivors keep their input order.
    const auto kept = lv::suppressAndMask(sorted, 1.0 / 3.0, p, g, 8);
    std::vector<int> ids;
    for (const auto& r : kept) {
        ids.push_back(r.id);
        EXPECT_TRUE(r.maskGrid.has_value());
    }
    EXPECT_EQ(ids, (std::vector<int>{3, 0, 1, 4}));
}

// ---- masks --------------------------------------------------------------

TEST(Masks, GridCoversTheBoxCellsAndReadsEitherLayout) {
    // S = 8 and P = 4: one prototype cell is 2 x 2 model pixels. Channel 0 is
    // positive in columns 0-1, channel 1 in rows 0-1.
    const int p = 4, c = 2;
    // Indexed by row m and column n: channel-last puts the channels of a cell together,
    // channel-first keeps one 4 x 4 plane per channel.
    std::vector<float> last(p * p * c), first(p * p * c);
    for (int m = 0; m < p; ++m)
        for (int n = 0; n < p; ++n) {
            const float v[2] = {n < 2 ? 1.0f : -1.0f, m < 2 ? 1.0f : -1.0f};
            for (int k = 0; k < c; ++k) {
                last[(m * p + n) * c + k] = v[k];
                first[k * p * p + m * p + n] = v[k];
            }
        }
    const auto g = VisionLetterboxGeometry::calculate(8, 8, 8);
    for (bool channelFirst : {false, true}) {
        SCOPED_TRACE(channelFirst ? "channel first" : "channel last");
        const lv::MaskPrototypes protos{p, c, channelFirst, channelFirst ? first : last};

        // Centre (3, 2), half size (2, 1): columns floor(0.5) = 0 to ceil(2.5) = 3, rows 0 to ceil(1.5) = 2.
        Recognition r = candidate(0, "a", 1, ltrb(1, 1, 5, 3));
        // Only channel 0 weighs in, so the grid is on in the two left prototype columns of every
        // row.
        r.maskCoefficients = {1.0, 0.0};
        lv::computeMaskGrid(r, protos, g, 8);
        ASSERT_EQ(r.maskWidth, 4);
        ASSERT_EQ(r.maskHeight, 3);
        const std::vector<bool> leftHalf = {true, true, false, false};
        std::vector<bool> expected;
        for (int row = 0; row < 3; ++row) expected.insert(expected.end(), leftHalf.begin(), leftHalf.end());
        EXPECT_EQ(*r.maskGrid, expected);

        Recognition edge = candidate(1, "a", 1, ltrb(-6, 4, 2, 8));  // off the left and bottom edges
        edge.maskCoefficients = {0.0, 1.0};
        // Worked: centre (-2, 6) and half size (4, 2) give columns -3 to 1, clamped to 0..1, and
        // rows 2 to 4, clamped to 2..3; channel 1 is negative in rows 2 and 3, so every cell is
        // off.
        lv::computeMaskGrid(edge, protos, g, 8);
        EXPECT_EQ(edge.maskWidth, 2);   // columns 0..1, never negative
        EXPECT_EQ(edge.maskHeight, 2);  // rows 2..3, never past P - 1
        EXPECT_EQ(*edge.maskGrid, (std::vector<bool>(4, false)));
    }
    std::vector<float> shortProtos(3);
    Recognition r = candidate(0, "a", 1, ltrb(1, 1, 5, 3));
    // Three floats where 4 x 4 x 2 = 32 are needed are refused.
    EXPECT_THROW(lv::computeMaskGrid(r, {p, c, false, shortProtos}, g, 8), std::invalid_argument);
}

TEST(Masks, PrototypeLayoutComesFromTheDeclaredChannelCount) {
    struct Case {
        std::vector<int> shape;
        int channels;
        bool channelFirst;
        int size;
    };
    const Case cases[] = {
        {{1, 160, 160, 32}, 32, false, 160},
        {{1, 32, 160, 160}, 32, true, 160},
        {{1, 8, 8, 32}, 32, false, 8},   // fewer cells than channels: still channel-last
        {{1, 32, 8, 8}, 32, true, 8},    // and channel-first read as such
        {{1, 32, 8}, 32, false, 0},
    };
    for (const auto& c : cases) {
        // Channel-first exactly when a four-dimension shape's second axis holds the declared 32; a
        // shape of three dimensions yields size 0.
        const auto layout = lv::prototypeLayoutOf(c.shape, c.channels);
        EXPECT_EQ(layout.channelFirst, c.channelFirst) << c.shape[1];
        EXPECT_EQ(layout.size, c.size) << c.shape[1];
    }
}

// ---- verbose evidence ---------------------------------------------------

TEST(Evidence, RecordsCandidatesAndPreprocessingDecisionsInOrder) {
    const std::vector<Recognition> sorted = {candidate(0, "cup", 0.75, ltrb(10, 20, 40, 60))};
    // The box goes out as x, y, width, height, 40 - 10 = 30 by 60 - 20 = 40, and the right and
    // bottom padding are what the 640 side leaves, 640 - 480 - 80 = 80 below.
    const auto e = lv::nativeVerboseInferenceEvidence(640, 0, 80, sorted, 480, 640, 2.0, 240, 320, "NHWC");
    EXPECT_EQ(e["pre_nms_candidates"].dump(), R"([{"class":"cup","score":0.75,"box":{"x":10.0,"y":20.0,"w":30.0,"h":40.0}}])");
    // The comparison is of exact text, so key order and number forms such as 2.0 against 0 are
    // part of what is checked; 1.35 is the factor saturateChannel applies, and the 0.0 fill
    // matches the zeroed borders.
    EXPECT_EQ(e["preprocessing_decisions"].dump(),
              R"({"source":{"w":320,"h":240},"model_input":{"w":640,"h":640},"resized":{"w":640,"h":480},)"
              R"("padding":{"left":0,"top":80,"right":0,"bottom":80},"scale":2.0,"tensor_layout":"NHWC",)"
              R"("normalization":{"input_range":[0,255],"output_range":[0.0,1.0],"rgb_saturation_factor":1.35,)"
              R"("dynamic_enhancement_lut":true},"letterbox_fill":0.0,"resize_filter":"nearest_neighbor"})");
}

}  // namespace
