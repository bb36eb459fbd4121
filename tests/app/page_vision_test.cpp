/*
 * Checks the page_vision functions over real engine buffers. Area strings split on "_@_" into a
 * name and two bounds. containImage and containRecognition decide whether a box or a mask reaches
 * an area, and applyRecognitions writes object visual slots for left-eye connections. The file
 * also covers counting eye connections, the journal record of a recognition, and the overlay
 * painter. ObjectDrive allocates 15 neurons (user neurons 13 and 14) and attaches EngineInputs to
 * the buffers, recording each visual write.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <map>

#include "app/state/engine_inputs.h"
#include "app/controllers/page_vision.h"
#include "native/engine_buffers.h"
#include "tests/support/screenshot.h"

// Object detections turned into visual input, and their overlay.

using namespace lv;
using namespace lv::page_vision;

namespace {

// A label's position in this list is its visual target: 0 to 6 are colour and movement slots, 7
// onward are objects.
const QStringList kLabels = {"Blue", "Blue (side)", "Green", "Green (side)", "Red",
                             "Red (side)", "Movement", "cup", "person", "banana"};
constexpr int kCup = 7, kPerson = 8;

// A recognition with score 0.8; the box runs 60 to 160 vertically unless given.
Recognition box(const QString& label, double left, double right, double top = 60, double bottom = 160) {
    Recognition r;
    r.label = label;
    r.score = 0.8;
    r.location = QRectF(QPointF(left, top), QPointF(right, bottom));
    return r;
}

// A cup box with a mask grid of width × height cells read row by row.
Recognition masked(double left, double right, std::vector<bool> grid, int width, int height) {
    Recognition r = box("cup", left, right);
    r.maskGrid = std::move(grid);
    r.maskWidth = width;
    r.maskHeight = height;
    return r;
}

QStringList parts(const char* area) { return QString(area).split("_@_"); }

// Real engine buffers for two user neurons (13, 14); every visual write is journaled.
class ObjectDrive : public ::testing::Test {
protected:
    void SetUp() override {
        // The third hook attaches the inputs to the buffer views, so writes through inputs land in
        // the buffers that visual() reads.
        buffers.setHooks({{}, {}, [this] {
                              inputs.attach(buffers.iBufView(), buffers.distanceBufView(),
                                            buffers.microphoneBufView(), buffers.visualInputBufView(),
                                            buffers.visPrefsValsBufView());
                          }});
        buffers.initMemoryAllocation(15);
        buffers.initNativeC(15, true);
    }
    // 80 slots per neuron, as in the engine's visual input buffer.
    double visual(int neuron, int target) const { return buffers.visualInputBufView()[neuron * 80 + target]; }
    void apply(const std::vector<Recognition>& recognitions) {
        // Only "EYEL" keys count, and the ids nA and nB stand for engine neurons 13 and 14.
        applyRecognitions(recognitions, kLabels, sensory, areas, "EYEL", {"nA", "nB"}, inputs);
    }

    OrderedMap<QString, QVariant> sensory, areas;
    std::vector<std::pair<int, double>> journal;
    // Records each (index, value) write the inputs report.
    EngineInputs inputs{[this](int index, double value) { journal.emplace_back(index, value); }};
    EngineBuffers buffers;
};

TEST(PageVisionContain, BoxesOverlapTheirAreaBoundsStrictly) {
    struct Case {
        const char* area;
        double left, right;
        bool inside;
    } const cases[] = {
        {"Left_@_1_@_160", 100, 200, true},    {"Left_@_1_@_160", 170, 200, false},
        {"Right_@_161_@_320", 100, 161, false},  // right edge equal to the smaller bound
        {"Right_@_320_@_161", 100, 162, true},  {"Custom_@_40_@_60", 59, 70, true},
        {"Any", 400, 500, true},                {"Middle_@_1_@_320", 100, 200, false},
        {"Custom_@_a_@_60", 10, 50, false},     {"Custom_@_40", 10, 50, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(containImage(box("cup", c.left, c.right).location, parts(c.area)), c.inside) << c.area << c.left;
}

TEST(PageVisionContain, AMaskCountsOnlyItsCellsAndABoundIsInside) {
    // Four cells across 0..200: columns at x = 0, 50, 100, 150.
    const Recognition onlyThird = masked(0, 200, {false, false, true, false}, 4, 1);
    // The lit third cell starts at x = 100, so a bound of 100 counts as inside and 101 does not.
    EXPECT_TRUE(containRecognition(onlyThird, parts("Custom_@_100_@_120"))) << "x equal to a bound";
    EXPECT_FALSE(containRecognition(onlyThird, parts("Custom_@_101_@_120")));
    EXPECT_FALSE(containRecognition(onlyThird, parts("Left_@_1_@_60"))) << "the box reaches, the mask does not";
    EXPECT_TRUE(containRecognition(onlyThird, parts("Any")));
    // A mask with no cell on says nothing: the box decides.
    const Recognition empty = masked(0, 200, {false, false, false, false}, 4, 1);
    EXPECT_TRUE(containRecognition(empty, parts("Left_@_1_@_320"))) << "an empty mask falls back to its box";
    EXPECT_FALSE(containRecognition(empty, parts("Right_@_201_@_320"))) << "and the box still has to reach the area";
    EXPECT_FALSE(containRecognition(onlyThird, parts("Custom_@_x_@_120"))) << "unreadable bounds are outside";
    EXPECT_TRUE(containRecognition(box("cup", 100, 200), parts("Left_@_1_@_160"))) << "no mask: the box";
}

TEST_F(ObjectDrive, EachLeftEyeConnectionSeesItsOwnLabelInItsOwnArea) {
    // "#2" gives neuron nA a second connection with its own label and area.
    sensory = {{"EYEL_nA", kCup}, {"EYEL_nA#2", kPerson}, {"EYEL_nB", 4}};
    areas = {{"EYEL_nA", "Left_@_1_@_160"}, {"EYEL_nA#2", "Right_@_161_@_320"}, {"EYEL_nB", "Any"}};
    inputs.setVisual(14 * 80 + 4, 12.0);  // a colour slot, written by the colour drive

    // The label has spaces around it and still matches "cup".
    apply({box(" cup ", 100, 200)});
    EXPECT_EQ(visual(13, kCup), 50.0) << "surrounding spaces are trimmed";
    EXPECT_EQ(visual(13, kPerson), 0.0);
    EXPECT_EQ(visual(14, 4), 12.0) << "colour targets are never touched";

    // Moved out of the left area, the cup's earlier value is zeroed by the next result.
    apply({box("cup", 170, 200)});
    EXPECT_EQ(visual(13, kCup), 0.0) << "the next result clears what vanished";
    EXPECT_EQ(visual(13, kPerson), 0.0);
}

TEST_F(ObjectDrive, AResultWithoutRecognitionsZeroesEveryObjectSlot) {
    // Fills every object slot of both neurons and both preference rows before clearing the
    // journal.
    for (int t = 7; t < 80; ++t) {
        inputs.setVisual(13 * 80 + t, 1.0);
        inputs.setVisual(14 * 80 + t, 1.0);
        inputs.setVisualPreferenceValue(t, 1.0);
        inputs.setVisualPreferenceValue(80 + t, 1.0);
    }
    journal.clear();
    apply({});
    for (int t = 7; t < 80; ++t) {
        EXPECT_EQ(visual(13, t), 0.0);
        EXPECT_EQ(visual(14, t), 0.0);
        EXPECT_EQ(buffers.visPrefsValsBufView()[t], 0.0);
        EXPECT_EQ(buffers.visPrefsValsBufView()[80 + t], 0.0);
    }
    // 73 object slots for each of 2 neurons give 146 journal entries; the preference writes add
    // none.
    EXPECT_EQ(journal.size(), 73u * 2u) << "each neuron slot write is journaled for capture";
}

TEST_F(ObjectDrive, ARightEyeConnectionAndAnUnreadableAreaDriveNothingAndStopNothing) {
    // The right-eye key is ignored and the unreadable area matches nothing, but the loop still
    // reaches "EYEL_nA".
    sensory = {{"EYER_nA", kCup}, {"EYEL_nB", kCup}, {"EYEL_nA", kCup}};
    areas = {{"EYER_nA", "Any"}, {"EYEL_nB", "Custom_@_x_@_9"}, {"EYEL_nA", "Any"}};
    apply({box("cup", 100, 200)});
    EXPECT_EQ(visual(13, kCup), 50.0) << "later connections still apply";
    EXPECT_EQ(visual(14, kCup), 0.0);
}

TEST(PageVisionCount, CountsEyeConnectionsToObjectsAndListsTheirLabels) {
    const OrderedMap<QString, QVariant> sensory = {
        {"EYEL_nA", kCup}, {"EYER_nB", kPerson}, {"EYEL_nC", 4}, {"EYEL_nD", 6}, {"MIC_nE", kCup}, {"EYEL_nF", 99},
    };
    // Only left- or right-eye keys aimed at an object slot count: 4 and 6 are colour slots, 99 is
    // past the labels, and MIC is not an eye.
    EXPECT_EQ(countEyeSensorConnection(sensory, kLabels.size(), "EYEL", "EYER"), 2);
    EXPECT_EQ(activeAiLabelsForCameraOverlay(sensory, kLabels), (QSet<QString>{"cup", "person"}));
}

TEST(PageVisionRecord, ARecognitionIsJournaledWithItsBoxAndMask) {
    // The box becomes x, y, w and h: 10 to 40 gives w 30, and the default 60 to 160 gives h 100.
    const auto record = recognitionRecord(masked(10, 40, {true, false}, 2, 1));
    EXPECT_EQ(record.dump(),
              R"({"class":"cup","label":"cup","color":"cup","slot":0,"score":0.8,)"
              R"("box":{"x":10.0,"y":60.0,"w":30.0,"h":100.0},"accepted":true,)"
              R"("mask_grid":[true,false],"mask_width":2,"mask_height":1})");
}

TEST(ObjectHighlightPainterTest, MultipliesTargetedLabelsOnlyAsBoxesOrMaskRuns) {
    QImage image(640, 480, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    const std::vector<Recognition> shown = {
        box("cup", 20, 120, 20, 100),                                      // box: rounded, 85 %
        box("banana", 200, 300, 20, 100),                                  // green, opaque
        masked(20, 120, {true, true, false, false, false, true}, 3, 2),  // mask runs
        box("person", 200, 300, 200, 230),
        box("chair", 0, 320, 0, 240),  // no eye connection targets it
    };
    // The mask item is moved to 20..140 by 140..220, so each of its three columns is 40 px wide,
    // 80 once drawn at double size.
    std::vector<Recognition> list = shown;
    list[2].location = QRectF(QPointF(20, 140), QPointF(140, 220));
    QPainter painter(&image);
    // Only labels in the target set are drawn; the painter scales the 320×240 detection space to
    // the 640×480 image.
    ObjectHighlightPainter({list}, {"cup", "banana", "person"}).paint(painter, image.size());
    painter.end();
    lvtest::saveScreenshot(image, "object_highlight_overlay");

    const QColor coral = image.pixelColor(140, 120);  // inside the cup box, scaled x2
    // Inside the cup box the colour is blended at 85 % over white.
    EXPECT_NEAR(coral.red(), 0xFD * 0.85 + 255 * 0.15, 3);
    EXPECT_EQ(image.pixelColor(500, 100), QColor(0x55, 0xEE, 0x55));
    // At (42, 42), just inside the cup box's corner, the pixel stays white because the corner is
    // rounded.
    EXPECT_EQ(image.pixelColor(42, 42), QColor(Qt::white)) << "the rounded corner";
    // Mask rows of 80 px (scaled): row 0 cells 0-1 on, row 1 cell 2 on.
    EXPECT_NE(image.pixelColor(60, 300), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(220, 300), QColor(Qt::white));
    EXPECT_NE(image.pixelColor(250, 380), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(60, 380), QColor(Qt::white));
    // The chair covers the whole frame but no eye connection targets it, so it is not drawn.
    EXPECT_EQ(image.pixelColor(630, 470), QColor(Qt::white)) << "the chair is not drawn";
}

}  // namespace
