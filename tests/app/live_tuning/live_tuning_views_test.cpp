/*
 * Checks the live-tuning screen layouts, the synapse inspector card and the helpers that place the
 * card on a phone or desktop screen. The layout tests call the production(...) factories with a
 * screen size and insets, then compare exact rectangles. The card tests build a
 * LiveSynapseInspector from a Setup made by setupFor. They find its child widgets by object name
 * through part<T> and check text, enabled state, visibility and callbacks. The placement tests
 * chain compose, Dock::build and PageComposition, then check parenting and geometry. The render
 * tests grab widgets into images, save screenshots, and use distinctColours as a rough check that
 * something was painted.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

#include "app/features/live_tuning/live_synapse_inspector.h"
#include "app/features/live_tuning/live_synapse_placement.h"
#include "app/features/live_tuning/live_tuning_layouts.h"
#include "canvas/presentation/state/infinite_canvas_controller.h"
#include "canvas/presentation/view/node_renderer.h"
#include "tests/support/screenshot.h"

using namespace lv;

namespace {

using Kind = LiveTuningAvailabilityKind;
using Mode = LiveTuningRouteMode;

// Shared availabilities. kActive and kLocked both use the active route mode but differ in kind,
// and only kActive is editable below. So the kind, not the mode, is what the editing tests turn
// on.
constexpr LiveTuningAvailability kActive{Kind::activeEditable, Mode::active, 3};
constexpr LiveTuningAvailability kSuspended{Kind::suspendedEditable, Mode::suspended, 3};
constexpr LiveTuningAvailability kLocked{Kind::robotLocked, Mode::active, 3};

// Only title, weight, availability and compact are set. The callbacks and cut keep their Setup
// defaults unless a test fills them in.
LiveSynapseInspector::Setup setupFor(LiveTuningAvailability availability, double weight = 42, bool compact = false) {
    LiveSynapseInspector::Setup setup;
    setup.title = QStringLiteral("Highly active → Quiet");
    setup.weight = weight;
    setup.availability = availability;
    setup.compact = compact;
    return setup;
}

// findChild searches recursively, so key can name a widget nested at any depth. It yields null
// when no descendant of type T has that object name.
template <class T>
T* part(QWidget& card, const char* key) {
    return card.findChild<T*>(QString::fromLatin1(key));
}

// How many colours a picture holds: a flat or empty one has one or two.
int distinctColours(const QImage& image) {
    // Samples every second pixel in each direction, so a 420×120 grab reads 210×60 = 12600 pixels.
    // That is enough to tell painted content from a flat fill.
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2) colours.insert(image.pixel(x, y));
    return colours.size();
}

// A plain coloured widget standing in for a page layer.
QWidget* swatch(QColor colour, const QString& name) {
    // With autoFillBackground and the Window palette colour set, the widget paints a solid known
    // colour. Pixel tests can then tell which layer shows at a point. The widget is returned
    // without a parent.
    auto* w = new QWidget;
    w->setObjectName(name);
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, colour);
    w->setPalette(p);
    return w;
}

}  // namespace

// Worked numbers for 400×800 with no insets: the bar spans y 722–800 (78 high). The card sits 8
// above it at 508–714, with 8 on each side. The canvas ends 8 above the card at 500. Insets of 40
// on top and 20 on the bottom lift the bar and card by 20 and start the canvas at 40. Landscape
// cards are 108 high instead of 206. At 60 high the card collapses to zero height and the canvas
// to zero rather than going negative.
TEST(LiveTuningLayouts, PhoneLayoutLeavesTheCanvasAboveTheCardAndABarBelow) {
    struct Case {
        QSizeF screen;
        QMarginsF insets;
        QRectF bar, card, canvas;
        bool landscape;
    };
    const std::vector<Case> cases{
        {{400, 800}, {}, QRectF(QPointF(0, 722), QPointF(400, 800)), QRectF(QPointF(8, 508), QPointF(392, 714)),
         QRectF(QPointF(0, 0), QPointF(400, 500)), false},
        {{800, 400}, {}, QRectF(QPointF(0, 322), QPointF(800, 400)), QRectF(QPointF(8, 206), QPointF(792, 314)),
         QRectF(QPointF(0, 0), QPointF(800, 198)), true},
        // Insets move the bar up and the canvas down.
        {{400, 800}, QMarginsF(0, 40, 0, 20), QRectF(QPointF(0, 702), QPointF(400, 800)),
         QRectF(QPointF(8, 488), QPointF(392, 694)), QRectF(QPointF(0, 40), QPointF(400, 480)), false},
        // A small landscape screen still has room for the whole card.
        {{300, 250}, {}, QRectF(QPointF(0, 172), QPointF(300, 250)), QRectF(QPointF(8, 56), QPointF(292, 164)),
         QRectF(QPointF(0, 0), QPointF(300, 48)), true},
        // Too short for any card: an empty card, and a canvas that never turns inside out.
        {{300, 60}, {}, QRectF(QPointF(0, -18), QPointF(300, 60)), QRectF(QPointF(8, -26), QPointF(292, -26)),
         QRectF(QPointF(0, 0), QPointF(300, 0)), true},
    };
    // The screen size is streamed into each message so a failure names its table row.
    for (const Case& c : cases) {
        const auto layout = PhoneLiveSynapseInspectorLayout::production(c.insets, c.screen);
        EXPECT_EQ(layout.bottomBarRect, c.bar) << c.screen.width() << "x" << c.screen.height();
        EXPECT_EQ(layout.cardRect, c.card) << c.screen.width() << "x" << c.screen.height();
        EXPECT_EQ(layout.canvasRect, c.canvas) << c.screen.width() << "x" << c.screen.height();
        EXPECT_EQ(layout.landscape, c.landscape);
    }
}

// Full size at 1200×800: the panel is right-aligned with an 8 margin (1192) and its top at 8. The
// card ends 8 to its left (864 = 872 − 8). On a 400-wide screen the card goes below the panel
// instead, starting at 368 = 360 + 8, and shares its right edge at 392.
TEST(LiveTuningLayouts, DesktopLayoutPlacesTheCardBesideOrBelowThePanelAtOneScale) {
    // Room for both side by side at full size.
    auto layout = PlayLiveTuningDesktopLayout::production({324, 272}, {320, 352}, {}, {1200, 800});
    EXPECT_EQ(layout.livePanelRect, QRectF(QPointF(872, 8), QPointF(1192, 360)));
    EXPECT_EQ(layout.tuningCardRect, QRectF(QPointF(540, 8), QPointF(864, 280)));
    EXPECT_EQ(layout.livePanelNaturalSize, QSizeF(320, 352));
    EXPECT_EQ(layout.tuningCardNaturalSize, QSizeF(324, 272));

    // A narrow, tall screen stacks them, the card under the panel.
    layout = PlayLiveTuningDesktopLayout::production({324, 272}, {320, 352}, {}, {400, 1000});
    EXPECT_EQ(layout.livePanelRect, QRectF(QPointF(72, 8), QPointF(392, 360)));
    EXPECT_EQ(layout.tuningCardRect, QRectF(QPointF(68, 368), QPointF(392, 640)));

    // A short screen scales both down together; insets narrow the room.
    layout = PlayLiveTuningDesktopLayout::production({324, 352}, {320, 352}, QMarginsF(10, 20, 30, 40), {1200, 400});
    // Both rects must share this one factor; here both natural heights are 352. The insets add up
    // as expected: top = 20 + 8 = 28, and the panel's right edge is 1200 − 30 − 8 = 1162.
    const double scale = (400 - 40 - 70 - 8 - 28) / 352.0;
    EXPECT_NEAR(layout.livePanelRect.height(), 352 * scale, 1e-9);
    EXPECT_NEAR(layout.tuningCardRect.width(), 324 * scale, 1e-9);
    EXPECT_DOUBLE_EQ(layout.livePanelRect.right(), 1200 - 30 - 8);
    EXPECT_DOUBLE_EQ(layout.livePanelRect.top(), 28);
    EXPECT_DOUBLE_EQ(layout.tuningCardRect.right(), layout.livePanelRect.left() - 8);

    // No room at all: scale 0, empty rectangles at the right edge.
    layout = PlayLiveTuningDesktopLayout::production({324, 272}, {320, 352}, {}, {16, 800});
    // A 16-wide screen leaves 16 − 8 − 8 = 0 room, so the scale is 0 and the panel is an empty
    // rect at the (8, 8) corner. With 86 high the panel is still zero-sized but keeps its
    // right-edge x of 1192.
    EXPECT_EQ(layout.livePanelRect, QRectF(8, 8, 0, 0));
    EXPECT_TRUE(layout.tuningCardRect.isEmpty());
    layout = PlayLiveTuningDesktopLayout::production({324, 272}, {320, 352}, {}, {1200, 86});
    EXPECT_EQ(layout.livePanelRect, QRectF(1192, 8, 0, 0));
}

TEST(LiveSynapseInspectorCard, ShowsTheRoundedWeightAndEnablesEditingOnlyForAnEditableRun) {
    struct Case {
        LiveTuningAvailability availability;
        double weight;
        QString percent;
        bool editable;
    };
    const std::vector<Case> cases{
        {kActive, 100.4, "100%", true},    {kSuspended, -3, "0%", true},
        {LiveTuningAvailability::hidden(), 42.5, "43%", false},
        {kLocked, 7.49, "7%", false},       {LiveTuningAvailability::starting(), 250, "100%", false},
    };
    for (const Case& c : cases) {
        LiveSynapseInspector card(setupFor(c.availability, c.weight));
        card.resize(360, 120);
        EXPECT_EQ(part<QLabel>(card, "live_synapse_percent")->text(), c.percent);
        auto* slider = part<QSlider>(card, "live_synapse_slider");
        // chopped(1) drops the trailing '%', so the slider position must equal the shown
        // percentage, and the slider's accessible name repeats the same text.
        EXPECT_EQ(slider->value(), c.percent.chopped(1).toInt());
        EXPECT_EQ(slider->accessibleName(), c.percent);
        EXPECT_EQ(slider->minimum(), 0);
        EXPECT_EQ(slider->maximum(), 100);
        EXPECT_EQ(slider->singleStep(), 1);
        EXPECT_EQ(slider->isEnabled(), c.editable);
        EXPECT_EQ(part<QPushButton>(card, "live_synapse_cut_restore")->isEnabled(), c.editable);
    }
    // A NaN weight rounds to 0 rather than to an undefined int.
    EXPECT_EQ(LiveSynapseInspector::roundedWeight(std::nan("")), 0);
}

// Starting shows a spinner and the starting text, and suspended shows only its text. Active and
// locked show no explanation, and only locked shows the lock icon. The lock's tooltip is set even
// when the lock is hidden.
TEST(LiveSynapseInspectorCard, ExplainsTheRunStateAndMarksAStartingOrLockedRun) {
    struct Case {
        LiveTuningAvailability availability;
        QString explanation;
        bool spinner, lock;
    };
    const std::vector<Case> cases{
        {LiveTuningAvailability::starting(), LiveSynapseInspector::kStartingExplanation, true, false},
        {kSuspended, LiveSynapseInspector::kSuspendedExplanation, false, false},
        {kActive, {}, false, false},
        {kLocked, {}, false, true},
    };
    for (const Case& c : cases) {
        LiveSynapseInspector card(setupFor(c.availability));
        card.resize(420, 120);
        // isVisible is true only when the widget and all its ancestors are shown. Without show()
        // every check here would read false.
        card.show();
        auto* explanation = part<LiveSynapseElidedText>(card, "live_synapse_availability_explanation");
        EXPECT_EQ(explanation->text(), c.explanation);
        EXPECT_EQ(explanation->isVisible(), !c.explanation.isEmpty());
        EXPECT_EQ(part<QWidget>(card, "live_synapse_starting")->isVisible(), c.spinner);
        auto* lock = part<QWidget>(card, "live_synapse_robot_locked");
        EXPECT_EQ(lock->isVisible(), c.lock);
        EXPECT_EQ(lock->toolTip(), LiveSynapseInspector::kRobotLockedTooltip);
    }
    EXPECT_EQ(LiveSynapseInspector::kStartingExplanation,
              QStringLiteral("Preparing simulation — editing will unlock when the current run is ready."));
}

TEST(LiveSynapseInspectorCard, RunsItsCallbacksAndNamesItsParts) {
    int closed = 0, toggled = 0;
    std::vector<double> weights;
    auto setup = setupFor(kActive, 30);
    setup.onClose = [&] { ++closed; };
    setup.onCutOrRestore = [&] { ++toggled; };
    setup.onWeightChanged = [&](double w) { weights.push_back(w); };
    LiveSynapseInspector card(setup);
    card.resize(420, 120);
    card.show();
    EXPECT_EQ(card.objectName(), QStringLiteral("live_synapse_inspector"));
    EXPECT_EQ(card.accessibleName(), QStringLiteral("Live weight tuning"));
    // The card was built with weight 30, and displaying it must not fire onWeightChanged.
    EXPECT_TRUE(weights.empty()) << "showing the weight is not a change";

    auto* close = part<QToolButton>(card, "live_synapse_close");
    // The close button must be at least 44×44 so it is large enough to tap.
    EXPECT_GE(close->width(), 44);
    EXPECT_GE(close->height(), 44);
    EXPECT_FALSE(close->toolTip().isEmpty());
    close->click();
    EXPECT_EQ(closed, 1);

    auto* button = part<QPushButton>(card, "live_synapse_cut_restore");
    EXPECT_EQ(button->text(), QStringLiteral("Cut connection"));
    EXPECT_EQ(button->height(), 44);
    button->click();
    EXPECT_EQ(toggled, 1);
    setup.cut = true;
    // setUp re-applies a changed Setup to the same card. The same button object must now say
    // Restore.
    card.setUp(setup);
    EXPECT_EQ(button->text(), QStringLiteral("Restore connection"));

    part<QSlider>(card, "live_synapse_slider")->setValue(55);
    // Exactly one entry, 55, proves that the setUp call above did not report its weight of 30 as a
    // change either.
    EXPECT_EQ(weights, std::vector<double>{55});

    // Rows: 48 high, or 44 in the compact (landscape) form.
    EXPECT_EQ(part<QWidget>(card, "live_synapse_percent")->parentWidget()->height(), 48);
    setup.compact = true;
    card.setUp(setup);
    EXPECT_EQ(part<QWidget>(card, "live_synapse_percent")->parentWidget()->maximumHeight(), 44);
}

TEST(LiveSynapseInspectorCard, RendersEachStateLegibly) {
    QWidget sheet;
    sheet.setAutoFillBackground(true);
    auto* column = new QVBoxLayout(&sheet);
    column->setSpacing(10);
    // One card per visual state, including the compact form with a long title so that text eliding
    // is drawn.
    const std::vector<std::pair<LiveTuningAvailability, bool>> states{
        {LiveTuningAvailability::starting(), false}, {kActive, false}, {kSuspended, false},
        {kLocked, false}, {kActive, true}};
    for (const auto& [availability, compact] : states) {
        auto setup = setupFor(availability, 64, compact);
        if (compact) setup.title = QStringLiteral("A neuron with a very long label indeed → Another long neuron label");
        // The suspended card is marked as cut so the screenshot also shows the Restore button
        // state.
        setup.cut = availability == kSuspended;
        auto* card = new LiveSynapseInspector(setup);
        card->setFixedWidth(420);
        column->addWidget(card);
    }
    sheet.resize(440, 560);
    sheet.show();
    // Lets the layout settle and pending paints run before the sheet is grabbed.
    QApplication::processEvents();
    const QImage image = sheet.grab().toImage();
    lvtest::saveScreenshot(image, QStringLiteral("live_synapse_inspector_states"));
    // Text, slider and button were drawn inside each card.
    for (QWidget* card : sheet.findChildren<LiveSynapseInspector*>()) EXPECT_GT(distinctColours(card->grab().toImage()), 20);
}

// The canvas view keeps the full 400×800 size at the composition's origin. Only canvasBounds, 0,0
// to 400×500, limits what shows, so the canvas does not shift when the card opens. Overlays like
// the badge are reparented onto the composition.
TEST(LiveSynapsePlacement, TheCompositionKeepsTheCanvasInPlaceCutToTheCanvasRect) {
    const QSizeF screen(400, 800);
    const auto layout = PhoneLiveSynapseInspectorLayout::production({}, screen);
    QWidget* canvasView = swatch(Qt::darkCyan, "canvasView");
    QWidget* badge = swatch(Qt::yellow, "badge");
    badge->setGeometry(10, 10, 40, 20);
    PhoneLiveSynapseInspectorPageComposition composition(layout, screen, canvasView, {badge});
    EXPECT_EQ(composition.objectName(), PhoneLiveSynapseInspectorPageComposition::kKey);
    EXPECT_EQ(composition.size(), QSize(400, 800));
    auto* bounds = composition.canvasBounds();
    EXPECT_EQ(bounds->objectName(), QStringLiteral("phone_live_synapse_canvas_bounds"));
    EXPECT_EQ(bounds->geometry(), QRect(0, 0, 400, 500));
    EXPECT_EQ(canvasView->size(), QSize(400, 800)) << "laid out at the full screen size";
    EXPECT_EQ(canvasView->mapTo(&composition, QPoint(0, 0)), QPoint(0, 0)) << "unshifted on the screen";
    EXPECT_EQ(badge->parentWidget(), &composition);

    // With a top inset the clip starts lower and the canvas still keeps its screen position.
    const auto inset = PhoneLiveSynapseInspectorLayout::production(QMarginsF(0, 40, 0, 0), screen);
    QWidget* pins = swatch(Qt::magenta, "pins");
    PhoneLiveSynapseInspectorCanvasOverlay overlay(inset, screen, pins);
    // With a 40 top inset the canvas rect spans 40–500, so the overlay is 460 high. The pins move
    // to y −40 to stay aligned with the screen origin.
    EXPECT_EQ(overlay.geometry(), QRect(0, 40, 400, 460));
    EXPECT_EQ(pins->geometry(), QRect(0, -40, 400, 800));
}

TEST(LiveSynapsePlacement, TheDockPlacesThePanelAtTheCardOnlyForAValidSurface) {
    const auto layout = PhoneLiveSynapseInspectorLayout::production({}, {400, 800});
    auto canvas = std::make_shared<InfiniteCanvasController>(
        nullptr, std::vector<NodePtr>{}, nullptr, nullptr, nullptr, nullptr);
    const auto edge = std::make_shared<InfiniteCanvasEdge>(NodeKey::create(), NodeKey::create());
    PhoneLiveSynapseInspectorSnapshot valid{
        PhoneLiveSynapseInspectorState::editing(LiveSynapseEdgeIdentity::fromEdge(edge), kActive), edge};
    PhoneLiveSynapseInspectorSnapshot invalid{PhoneLiveSynapseInspectorState::closed(), nullptr};

    QWidget* panel = swatch(Qt::white, "livePanel");
    // For an invalid surface build returns the panel itself, unwrapped.
    const auto none = PhoneLiveSynapseInspectorCompactSurface::compose(nullptr, layout, invalid);
    EXPECT_FALSE(none.isValid());
    EXPECT_EQ(PhoneLiveSynapseInspectorDock::build(none, panel), panel);

    const auto surface = PhoneLiveSynapseInspectorCompactSurface::compose(nullptr, layout, valid);
    EXPECT_TRUE(surface.isValid());
    // Deleting the dock through unique_ptr also deletes the panel, because the panel becomes the
    // dock's child.
    std::unique_ptr<QWidget> dock(PhoneLiveSynapseInspectorDock::build(surface, panel));
    EXPECT_EQ(dock->objectName(), QStringLiteral("live_synapse_inspector_bounds"));
    EXPECT_EQ(dock->geometry(), layout.cardRect.toRect());
    EXPECT_EQ(panel->parentWidget(), dock.get());

    // A surface over a snapshot whose edge was rewired is not valid.
    edge->to = NodeKey::create();
    // The edge was mutated after compose, and the same surface now reports invalid. So validity is
    // checked against the live edge when asked, not fixed at compose time.
    EXPECT_FALSE(surface.isValid());

    std::unique_ptr<QWidget> controls(PhoneLiveSynapseInspectorReservedControls::build(
        layout, {swatch(Qt::red, "palette"), swatch(Qt::blue, "buttons")}));
    EXPECT_EQ(controls->objectName(), QStringLiteral("phone_live_synapse_reserved_controls_bounds"));
    // The reserved controls take the bottom bar rect from the layout: y 722, height 78.
    EXPECT_EQ(controls->geometry(), QRect(0, 722, 400, 78));
}

TEST(LiveSynapsePlacement, RendersThePhoneScreenWithTheCardDockedAndTheDesktopCard) {
    const QSizeF screen(400, 800);
    const auto layout = PhoneLiveSynapseInspectorLayout::production({}, screen);
    const auto edge = std::make_shared<InfiniteCanvasEdge>(NodeKey::create(), NodeKey::create());
    const PhoneLiveSynapseInspectorSnapshot snapshot{
        PhoneLiveSynapseInspectorState::editing(LiveSynapseEdgeIdentity::fromEdge(edge), kActive), edge};
    auto* card = new LiveSynapseInspector(setupFor(kActive, 64, layout.landscape));
    const auto surface = PhoneLiveSynapseInspectorCompactSurface::compose(card, layout, snapshot);
    QWidget* dock = PhoneLiveSynapseInspectorDock::build(surface, card);
    QWidget* controls = PhoneLiveSynapseInspectorReservedControls::build(layout, {swatch(QColor(0, 0, 0, 60), "bar")});
    PhoneLiveSynapseInspectorPageComposition page(layout, screen, swatch(QColor(0x19, 0x96, 0xFC), "canvas"),
                                                  {dock, controls});
    page.show();
    QApplication::processEvents();
    const QImage image = page.grab().toImage();
    lvtest::saveScreenshot(image, QStringLiteral("live_synapse_phone_composition"));
    // (200, 100) lies inside the canvas rect, which spans y 0–500.
    EXPECT_EQ(image.pixelColor(200, 100), QColor(0x19, 0x96, 0xFC)) << "canvas above the card";
    // y 504 falls in the 8-pixel gap between the canvas bottom (500) and the card top (508).
    // Seeing no canvas colour there shows the canvas is clipped.
    EXPECT_NE(image.pixelColor(200, 504), QColor(0x19, 0x96, 0xFC)) << "the canvas is cut below its rect";
    // The card's origin matches cardRect's top-left, (8, 508).
    EXPECT_EQ(card->mapTo(&page, QPoint(0, 0)), QPoint(8, 508));

    const auto desktop = PlayLiveTuningDesktopLayout::production({324, 272}, {320, 352}, {}, {1200, 800});
    // The factory lambda creates the card, and the returned box is placed at tuningCardRect, (540,
    // 8, 324, 272), from the 1200×800 desktop layout.
    std::unique_ptr<QWidget> side(positionPlayLiveTuningDesktopSurface(
        desktop.tuningCardRect, [] { return new LiveSynapseInspector(setupFor(kSuspended, 12)); },
        desktop.tuningCardNaturalSize));
    EXPECT_EQ(side->objectName(), QStringLiteral("desktop_live_tuning_card_bounds"));
    EXPECT_EQ(side->geometry(), QRect(540, 8, 324, 272));
    side->show();
    QApplication::processEvents();
    lvtest::saveScreenshot(*side, QStringLiteral("live_synapse_desktop_card"));
    EXPECT_GT(distinctColours(side->grab().toImage()), 20) << "the card is drawn inside its box";
}
