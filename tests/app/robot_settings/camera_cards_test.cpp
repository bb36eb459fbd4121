/*
 * Tests the robot settings' camera cards. First come the pure helpers: placing the target tile,
 * clipping the preview to a region, wording the info sentence, building and filtering target
 * options and formatting gesture diagnostics. Then come the area card, the target picker and how
 * the picker looks over a brain. Card tests save rendered screenshots, tap through cardtest
 * helpers and record each callback in order, so the order of sound, action and guard is part of
 * what is checked. When isEdgeStillSelected returns false, the cards still play their sounds but
 * run no action.
 */
#include <gtest/gtest.h>

#include <QScrollArea>
#include <QScrollBar>
#include <set>

#include "app/features/robot_settings/camera_cards.h"
#include "tests/app/robot_settings/card_test_support.h"
#include "ui/arc_slider/arc_slider_widget.h"

namespace lv {
namespace {

// Six colour labels at indexes 0 to 5, then Movement, then two objects; option indexes point into
// this list.
const QStringList kLabels{"Blue", "Blue (side)", "Green", "Green (side)", "Red", "Red (side)", "Movement",
                          "cup", "dog"};

// Columns span 0 to 319. Left gives 0 to 159, Right 160 to 319 and Any the whole width. Custom
// takes areaStart − 1 to areaEnd − 1, so 100 to 400 gives 99 to 399. The tile sits at the midpoint
// over 319, (99 + 399) / 2 = 249, while the clip's right edge stops at 1.
TEST(CameraCards, RegionsPlaceTheTileAndLightTheirColumns) {
    struct Case {
        const char* position;
        double areaStart, areaEnd;
        double e, f, left, right;
    };
    // Tile height along an arc: 0.35 at the centre (e = 0.5) and 0.6 at either edge.
    const auto f = [](double e) { return (2 * e - 1) * (2 * e - 1) * 0.25 + 0.35; };
    const Case cases[] = {
        {"Left", 50, 60, 79.5 / 319, f(79.5 / 319), 0, 159.0 / 319},
        {"Any", 50, 60, 0.5, 0.35, 0, 1},
        {"Right", 50, 60, 239.5 / 319, f(239.5 / 319), 160.0 / 319, 1},
        {"Custom", 1, 1, 0, 0.6, 0, 0},
        {"Custom", 100, 400, 249.0 / 319, f(249.0 / 319), 99.0 / 319, 1},  // an end beyond 320 still clips at the edge
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        const auto [start, end] = cameraRegionColumns(c.position, c.areaStart, c.areaEnd);
        const QPointF place = cameraTilePlace(start, end);
        EXPECT_NEAR(place.x(), c.e, 1e-9);
        EXPECT_NEAR(place.y(), c.f, 1e-9);
        const ClipFractions clip = cameraAreaClip(start, end);
        EXPECT_NEAR(clip.left, c.left, 1e-9);
        EXPECT_NEAR(clip.right, c.right, 1e-9);
    }
}

// An object such as cup takes "a" and a colour takes none, while Movement takes "a" in the Custom
// wording. Left and Right name the half of the view; Any and Custom say "whenever".
TEST(CameraCards, InfoSentenceTakesAnArticleOnlyForObjects) {
    EXPECT_EQ(cameraInfoSentence(_strings(), "Left", "cup"),
              "NEURON will SPIKE when a cup is in the left half of the Lumenvole's vision.");
    EXPECT_EQ(cameraInfoSentence(_strings(), "Any", "Color Green"), "NEURON will SPIKE whenever Lumenvole sees Color Green.");
    EXPECT_EQ(cameraInfoSentence(_strings(), "Custom", "Movement"),
              "NEURON will SPIKE whenever Lumenvole sees a Movement in the area of its field of view.");
    EXPECT_EQ(cameraInfoSentence(_strings(), "Right", "color red"),
              "NEURON will SPIKE when color red is in the right half of the Lumenvole's vision.");
}

TEST(CameraCards, PickerOffersColoursAndLabelsWithGlyphsFilteredByTheQuery) {
    // Colours are always offered, but other labels only when icons gives them a glyph.
    OrderedMap<QString, QString> icons{{"Movement", "\U0001F3C3"}};
    const auto all = _cameraTargetOptions(kLabels, icons, {});
    ASSERT_EQ(all.size(), 7u);  // six colours and Movement: objects without a glyph are not offered
    // A colour option shows its label as the tile text and "Color " plus the label as its label.
    EXPECT_EQ(all[1], (RobotCameraTargetOption{"Blue (side)", "Color Blue (side)", 1}));
    EXPECT_EQ(all[6], (RobotCameraTargetOption{"\U0001F3C3", "Movement", 6}));

    icons["dog"] = "\U0001F415";
    icons["cup"] = QString();  // a null glyph: still not offered
    struct Case {
        const char* query;
        std::vector<int> indexes;
    };
    // The query is trimmed and matched without case against the label or the glyph. "side" finds
    // the three side colours, and an empty query gives every offered option.
    const Case cases[] = {
        {"  GREEN ", {2, 3}},
        {"\U0001F415", {8}},
        {"side", {1, 3, 5}},
        {"zebra", {}},
        {"", {0, 1, 2, 3, 4, 5, 6, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        std::vector<int> indexes;
        for (const auto& option : _cameraTargetOptions(kLabels, icons, c.query)) indexes.push_back(option.index);
        EXPECT_EQ(indexes, c.indexes);
    }
    // The side variant maps back to its base colour, and Movement is not a colour.
    EXPECT_EQ(_baseColorTarget("Red (side)"), "Red");
    EXPECT_FALSE(_isColorTarget("Movement"));
}

// The step's fields come first, then each snapshot pair as key=value in the snapshot's order.
TEST(CameraCards, DiagnosticLineListsTheStepThenTheSnapshot) {
    CameraGestureDiagnostic d = CameraGestureDiagnostic::pointerStep("down", 3, 1234, {1.5, 2}, {10, 20});
    CameraSelectionSnapshot snapshot{{"edge_present", "true"}, {"identity_matches", "false"}};
    EXPECT_EQ(_cameraGestureDiagnosticLine(d, snapshot),
              "camera_selection_diagnostic stage=pointer_down pointer=3 timestamp_us=1234 local=1.5,2 global=10,20 "
              "edge_present=true identity_matches=false");
    // An arena entry built with false ends the line with the accepted and rejected recognizers.
    const auto rejected = CameraGestureDiagnostic::arena(4, false);
    const QString line = _cameraGestureDiagnosticLine(rejected, {});
    EXPECT_TRUE(line.contains("stage=gesture_arena pointer=4 "));
    EXPECT_TRUE(line.endsWith("accepted_recognizer=external_framework_recognizer "
                              "rejected_recognizers=_CameraDiagnosticTapGestureRecognizer"));
}

// A Green target at index 2 with an area of 40 to 200; infoMode 0 hides the info row.
RobotCameraAreaConfig areaConfig(const QString& position, int infoMode = 1) {
    RobotCameraAreaConfig config;
    config.cameraPosition = position;
    config.target = {"Green", "Color Green", 2};
    config.areaStart = 40;
    config.areaEnd = 200;
    config.infoMode = infoMode;
    return config;
}

// One card is reused across regions through setConfig. Only Custom shows the range slider and
// makes the preview taller, 240 against 190.
TEST(CameraCards, AreaCardDrawsEachRegionAndGuardsItsChanges) {
    std::vector<QString> calls;
    bool selected = true;
    auto config = areaConfig("Left");
    config.onCameraPosition = [&](const QString& c) { calls.push_back("position " + c); };
    config.onAreaRange = [&](double a, double b) { calls.push_back(QStringLiteral("range %1 %2").arg(a).arg(b)); };
    config.callbacks.onTargetSelection = [&](const RobotCameraTargetOption& o) { calls.push_back("target " + o.label); };
    config.callbacks.card.onPressSound = [&] { calls.push_back("press"); };
    config.callbacks.card.onReleaseSound = [&] { calls.push_back("release"); };
    config.callbacks.card.isEdgeStillSelected = [&] { return selected; };
    RobotCameraAreaCard card(config);
    for (const char* position : {"Left", "Any", "Right"}) {
        config.cameraPosition = position;
        card.setConfig(config);
        cardtest::render(card, QStringLiteral("camera_area_card_%1").arg(position).toLower());
        EXPECT_TRUE(card.regionButton(position)->isSelected());
        EXPECT_FALSE(card.preview()->slider()->isVisible());
        EXPECT_EQ(card.preview()->height(), 190);
    }
    config.cameraPosition = "Custom";
    card.setConfig(config);
    cardtest::render(card, "camera_area_card_custom");
    EXPECT_TRUE(card.preview()->slider()->isVisible());
    EXPECT_EQ(card.preview()->height(), 240);
    // The slider's lower value is the config's areaStart of 40.
    EXPECT_DOUBLE_EQ(card.preview()->slider()->lowerValue(), 40);
    EXPECT_FALSE(card.preview()->targetTile()->tile()->isSelected());  // never lit in the preview

    config.infoMode = 0;
    card.setConfig(config);
    cardtest::render(card, "camera_area_card_custom_no_info");
    EXPECT_FALSE(card.infoRow()->isVisible());

    // Each tap gives press, then its action, then release; the tile tap reports the config's
    // target.
    cardtest::tap(*card.regionButton("Right"));
    cardtest::tap(*card.preview()->targetTile()->tile());
    EXPECT_EQ(calls, (std::vector<QString>{"press", "position Right", "release", "press", "target Color Green",
                                           "release"}));
    calls.clear();
    // With the guard false, taps still give press and release, but no action runs and the slider's
    // commit reports no range.
    selected = false;
    cardtest::tap(*card.regionButton("Any"));
    cardtest::tap(*card.preview()->targetTile()->tile());
    emit card.preview()->slider()->lowerField()->committed("20");
    EXPECT_EQ(calls, (std::vector<QString>{"press", "release", "press", "release"}));
}

// Color Red is index 4 in kLabels, so only tile 4 is lit. The eight tiles are the six colours,
// Movement and dog, since cup has no glyph here.
TEST(CameraCards, PickerTapRecordsItsGestureAndLightsOnlyTheSelectedLabel) {
    std::vector<QString> stages;
    std::vector<QString> chosen;
    int guardCalls = 0;
    RobotCameraTargetPickerConfig config;
    config.labels = kLabels;
    config.icons = {{"Movement", "\U0001F3C3"}, {"dog", "\U0001F415"}};
    config.selectedLabel = "Color Red";
    config.callbacks.onDiagnostic = [&](const CameraGestureDiagnostic& d) { stages.push_back(d.stage); };
    config.callbacks.onTargetSelection = [&](const RobotCameraTargetOption& o) { chosen.push_back(o.label); };
    config.callbacks.card.isEdgeStillSelected = [&] {
        ++guardCalls;
        return true;
    };
    QString query;
    config.onSearchChanged = [&](const QString& q) { query = q; };
    RobotCameraTargetPickerCard card(config);
    cardtest::render(card, "camera_target_picker");
    ASSERT_EQ(card.tiles().size(), 8u);
    int lit = 0;
    for (auto* tile : card.tiles()) lit += tile->tile()->isSelected() ? 1 : 0;
    EXPECT_EQ(lit, 1);
    EXPECT_TRUE(card.tiles()[4]->tile()->isSelected());

    // Tile 7 is dog. The tap records four diagnostic stages in order, asks the guard once and
    // selects the label.
    cardtest::tap(*card.tiles()[7]->tile());
    EXPECT_EQ(stages, (std::vector<QString>{"pointer_down", "pointer_up", "gesture_arena", "on_tap_up"}));
    EXPECT_EQ(chosen, (std::vector<QString>{"dog"}));
    EXPECT_EQ(guardCalls, 1);

    // Typing only reports the query. The tiles change once the config carries it and setConfig
    // runs, and they are counted after processEvents.
    card.searchField()->setText("green");
    EXPECT_EQ(query, "green");
    config.query = "green";
    card.setConfig(config);
    QApplication::processEvents();
    EXPECT_EQ(card.tiles().size(), 2u);
    cardtest::render(card, "camera_target_picker_green");
}

// The picker floats over the brain: its grid must hide what lies below, and
// each of its rows must show all its columns beside the scroll bar.
TEST(CameraCards, ThePickerGridIsOpaqueWhiteWithItsColumnsBesideTheScrollBar) {
    // The 870 × 560 screen has a shorter side below 600, so it expects three columns; 1280 × 800
    // expects four.
    for (const QSizeF screen : {QSizeF(1280, 800), QSizeF(870, 560)}) {
        SCOPED_TRACE(screen.width());
        // A red background under the card, so any of it showing through the grid can be counted.
        QWidget brain;
        brain.setAutoFillBackground(true);
        QPalette red = brain.palette();
        red.setColor(QPalette::Window, Qt::red);
        brain.setPalette(red);
        RobotCameraTargetPickerConfig config;
        config.labels = kLabels;
        config.screenSize = screen;
        // The card is brain's child, so brain deletes it.
        auto* card = new RobotCameraTargetPickerCard(config, &brain);
        card->adjustSize();
        brain.resize(card->size() + QSize(40, 40));
        card->move(20, 20);
        brain.show();
        QApplication::processEvents();
        lvtest::saveScreenshot(brain, QStringLiteral("camera_target_picker_over_brain_%1").arg(screen.width()));

        auto* scroll = card->findChild<QScrollArea*>();
        ASSERT_NE(scroll, nullptr);
        QApplication::processEvents();
        ASSERT_GE(card->tiles().size(), 4u);
        QWidget* viewport = scroll->viewport();
        // Expected column count: three when the shorter screen side is below 600, otherwise four.
        const int columns = std::min(screen.width(), screen.height()) < 600 ? 3 : 4;
        std::set<int> lefts;
        // Each of the first `columns` tiles must lie fully inside the viewport, so none is under
        // the scroll bar, and each needs its own left edge.
        for (int i = 0; i < columns; ++i) {
            const QWidget* tile = card->tiles()[static_cast<std::size_t>(i)];
            const QRect box(tile->mapTo(viewport, QPoint(0, 0)), tile->size());
            lefts.insert(box.left());
            EXPECT_GE(box.left(), 0) << i;
            EXPECT_LE(box.right(), viewport->width() - 1) << "column " << i << " is not cut by the scroll bar";
        }
        EXPECT_EQ(static_cast<int>(lefts.size()), columns) << "one row holds every column";

        // The grab renders brain with the card over it. The viewport area must have no pixel near
        // red and more than a quarter of its pixels near white.
        const QImage image = brain.grab().toImage();
        const QRect area(viewport->mapTo(&brain, QPoint(0, 0)), viewport->size());
        EXPECT_EQ(cardtest::countNear(image, area, Qt::red, 40), 0) << "nothing of the brain shows through the grid";
        EXPECT_GT(cardtest::countNear(image, area, Qt::white, 2), area.width() * area.height() / 4) << "a white grid";
    }
}

}  // namespace
}  // namespace lv
