// The live-pin drop targets and the canvas's context menu over a real canvas view.
#include <gtest/gtest.h>

#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QSvgRenderer>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>

#include "app/features/canvas_view/canvas_context_menu_overlay.h"
#include "app/features/canvas_view/design_canvas_view.h"
#include "app/features/canvas_view/live_pin_overlay.h"
#include "canvas/presentation/view/synthetic_neuron_painter.h"
#include "canvas/presentation/widgets/nucleus.h"
#include "core/foundation/assets.h"
#include "tests/canvas/canvas_fixture.h"
#include "tests/support/fake_clock.h"
#include "tests/support/screenshot.h"

using namespace lv;
using canvastest::CanvasFixture;
using canvastest::NeuronPlan;

namespace {

// Scales by z, then translates, so a canvas point p lands on z*p + (tx, ty) on screen. For
// example, view(2, 10, -20) maps (110, 210) to (230, 400), the centre of the third case's target.
Matrix4 view(double z, double tx, double ty) { return Matrix4::translation(tx, ty) * Matrix4::scaling(z, z, 1.0); }

// Stands in for the page's menu: a fixed-size white card that says which
// buttons it was made with and runs its actions when told.
struct MenuStandIn {
    // Counts factory calls, so a test can check that a page rebuild reuses the shown menu instead
    // of making a new one.
    int made = 0;
    // Holds the actions of the latest call, so tests can read showClone and showLabels or invoke
    // onDelete after a rebuild.
    CanvasContextMenuOverlay::MenuActions last;
    CanvasContextMenuOverlay::MenuFactory factory() {
        return [this](const CanvasContextMenuOverlay::MenuActions& actions, QWidget* parent) {
            ++made;
            last = actions;
            auto* label = new QLabel(actions.showClone ? QStringLiteral(" Clone | Delete ") : QStringLiteral(" Delete "),
                                     parent);
            label->setStyleSheet(QStringLiteral("background: white; border-radius: 8px; font-size: 16px;"));
            // A fixed size, 120 by 40 with Clone and 70 by 40 without, makes the menu's geometry
            // depend only on where the overlay anchors it.
            label->setFixedSize(actions.showClone ? 120 : 70, 40);
            return label;
        };
    }
};

// The target is centred 10 canvas units right of and below the given top-left. At z = 1 it is 60
// wide, or 80 when highlighted: centre (110, 210) minus 30 gives (80, 180, 60, 60).
TEST(LivePinOverlay, TargetsAndPinsSitOnTheirNodeAtAnyZoom) {
    struct Case {
        double z, tx, ty;
        bool highlighted;
        QRectF target;
    };
    const Case cases[] = {
        {1, 0, 0, false, {80, 180, 60, 60}},
        {1, 0, 0, true, {70, 170, 80, 80}},
        {2, 10, -20, false, {190, 360, 80, 80}},
        {0.5, 0, 0, true, {20, 70, 70, 70}},
    };
    for (const auto& tc : cases) {
        // dropTargetRect is static and takes the node's canvas top-left, the view matrix and
        // whether the node is highlighted.
        const QRectF r = LivePinOverlay::dropTargetRect({100, 200}, view(tc.z, tc.tx, tc.ty), tc.highlighted);
        EXPECT_EQ(r, tc.target);
        // Centred on the node's centre on screen.
        EXPECT_EQ(r.center(), view(tc.z, tc.tx, tc.ty).transformPoint(QPointF(110, 210)));
    }
    // At z = 2 the pin's 64-wide box starts 12 left of and above the node's top-left on screen.
    EXPECT_EQ(LivePinOverlay::placedPinBox({100, 100}, view(2, 0, 0)), QRectF(188, 188, 64, 64));
}

// Neuron 20 starts with no highlight (-1) and reads payloads under the mime format "x". Here only
// 10 and 11 are taken as pins; a missing payload, 9 or 3 are refused without any callback.
TEST(LivePinOverlay, OnlyPinsAreTakenAndHoverIsToldOnce) {
    std::vector<QString> calls;
    LivePinDropTarget::Callbacks callbacks;
    callbacks.onHover = [&](int n, int pin) { calls.push_back(QStringLiteral("hover %1 %2").arg(n).arg(pin)); };
    callbacks.onLeave = [&](int n) { calls.push_back(QStringLiteral("leave %1").arg(n)); };
    callbacks.onAccept = [&](int n, int pin) { calls.push_back(QStringLiteral("accept %1 %2").arg(n).arg(pin)); };
    callbacks.onTap = [&](int n) { calls.push_back(QStringLiteral("tap %1").arg(n)); };

    LivePinDropTarget fresh(20, -1, callbacks, QStringLiteral("x"));
    EXPECT_FALSE(fresh.dragMoved(std::nullopt));
    EXPECT_FALSE(fresh.dragMoved(9));
    EXPECT_FALSE(fresh.dropped(3));
    EXPECT_TRUE(calls.empty());
    // The first accepted hover is reported once as "hover 20 10".
    EXPECT_TRUE(fresh.dragMoved(10));
    fresh.dragLeft();  // not the highlighted neuron: nothing to undo
    EXPECT_TRUE(fresh.dropped(11));

    // A highlighted index equal to the target's own neuron makes it start highlighted, so hovering
    // adds no second hover, and leaving reports "leave 21".
    LivePinDropTarget highlighted(21, 21, callbacks, QStringLiteral("x"));
    EXPECT_TRUE(highlighted.dragMoved(11));  // already highlighted: no second hover
    highlighted.dragLeft();
    EXPECT_EQ(calls, (std::vector<QString>{"hover 20 10", "accept 20 11", "leave 21"}));

    // The same through Qt's drag events: the payload travels as text under the drag's mime type.
    calls.clear();
    // Sends a drag-enter event carrying payload under format and returns whether the target
    // accepted it. ignore() first makes acceptance depend only on the target's handler.
    const auto enter = [&](const QByteArray& payload, const QString& format) {
        QMimeData mime;
        mime.setData(format, payload);
        QDragEnterEvent event(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        event.ignore();
        QCoreApplication::sendEvent(&fresh, &event);
        return event.isAccepted();
    };
    // Refused in turn: a number that is not a pin, text that is not a number, and a pin under the
    // wrong format. Only "11" under "x" hovers.
    EXPECT_FALSE(enter("9", QStringLiteral("x")));
    EXPECT_FALSE(enter("pin", QStringLiteral("x")));
    EXPECT_FALSE(enter("10", QStringLiteral("other")));
    EXPECT_TRUE(enter("11", QStringLiteral("x")));
    EXPECT_EQ(calls, std::vector<QString>{"hover 20 11"});
}

// A click on the target both reports the tap and forwards the press to the widget below, moved
// into that widget's coordinates: (10, 20) in a target at (100, 50) becomes (110, 70).
TEST(LivePinOverlay, ATapOnATargetAlsoReachesTheCanvasBelow) {
    struct Below : QWidget {
        std::vector<QPoint> presses;
        // Records every forwarded press position so the test can compare the exact point.
        void mousePressEvent(QMouseEvent* e) override { presses.push_back(e->position().toPoint()); }
    };
    QWidget host;
    host.resize(400, 300);
    auto* below = new Below;
    below->setParent(&host);
    below->setGeometry(0, 0, 400, 300);
    int tapped = -1;
    LivePinDropTarget::Callbacks callbacks;
    callbacks.onTap = [&](int n) { tapped = n; };
    auto* target = new LivePinDropTarget(14, -1, callbacks, QStringLiteral("x"), &host);
    target->setGeometry(100, 50, 60, 60);
    // Names the widget that presses are forwarded to.
    target->setPassThrough(below);
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(10, 20));
    EXPECT_EQ(tapped, 14);
    EXPECT_EQ(below->presses, std::vector<QPoint>{QPoint(110, 70)});
}

// Only neurons at or above index 13 get drop targets. A neuron holding one pin accepts only the
// other pin and also shows a placed-pin picture.
TEST(LivePinOverlay, OneTargetPerUserNeuronAPinnedOneTakingOnlyTheOtherPinAndAPictureForEachPin) {
    CanvasFixture f;
    // The tail handle, the viewport corner, then neurons 0 to 15 on nodes 2 to 17.
    f.addNode({-100, -100}, {1, 1});
    f.addNode({799, 599}, {1, 1});
    // Each neuron is 40 canvas units right of the one before it on the line y = 100.
    for (int i = 0; i < 16; ++i) f.addNeuron(NeuronPlan::at({40.0 + 40 * i, 100}, 1 + i));
    // A no-op deleter lets the overlay share the fixture's controller without ever deleting it;
    // the fixture keeps ownership.
    auto controller = std::shared_ptr<InfiniteCanvasController>(f.controller.get(), [](InfiniteCanvasController*) {});
    QWidget host;
    host.resize(800, 600);
    LivePinOverlay overlay(&host);

    LivePinOverlay::Setup setup;
    setup.controller = controller;
    setup.neuronCount = 13;  // no user neurons
    overlay.setUp(setup);
    EXPECT_TRUE(overlay.targets().empty());
    EXPECT_TRUE(overlay.pins().empty());

    setup.neuronCount = 16;  // neurons 13 to 15; node 17 is the last one
    setup.pinnedNeurons[14] = LivePinOverlay::kPin2;
    setup.highlightedNeuron = 13;
    std::vector<std::pair<int, int>> accepted;
    setup.callbacks.onAccept = [&](int neuron, int pin) { accepted.emplace_back(neuron, pin); };
    overlay.setUp(setup);
    // Neurons 13, 14 and 15 get one target each, in neuron order. Only neuron 14 holds a pin, so
    // there is one placed-pin picture.
    ASSERT_EQ(overlay.targets().size(), 3u);
    ASSERT_EQ(overlay.pins().size(), 1u);
    EXPECT_EQ(overlay.targets()[0]->objectName(), QStringLiteral("live_dt_13"));
    EXPECT_EQ(overlay.targets()[0]->width(), 80);  // highlighted
    EXPECT_EQ(overlay.targets()[2]->width(), 60);
    EXPECT_EQ(overlay.pins()[0]->objectName(), QStringLiteral("pin_placed_14"));

    // The neuron holding pin 2 takes pin 1, which replaces it, and refuses pin 2 again.
    LivePinDropTarget& pinned = *overlay.targets()[1];
    EXPECT_EQ(pinned.neuronIndex(), 14);
    // Refused because neuron 14 already holds pin 2, so only the pin 1 drop reaches onAccept.
    EXPECT_FALSE(pinned.dropped(LivePinOverlay::kPin2));
    EXPECT_TRUE(pinned.dropped(LivePinOverlay::kPin1));
    EXPECT_TRUE(overlay.targets()[2]->dropped(LivePinOverlay::kPin2));
    EXPECT_EQ(accepted, (std::vector<std::pair<int, int>>{{14, LivePinOverlay::kPin1}, {15, LivePinOverlay::kPin2}}));

    // The targets follow the canvas's zoom.
    controller->transform().setValue(view(2, 0, 0));
    EXPECT_EQ(overlay.targets()[2]->width(), 80);
    EXPECT_EQ(QRectF(overlay.targets()[2]->geometry()).center(),
              controller->matrix().transformPoint(f.c().nodes[17]->center()));
}

// menuAnchor returns no value when nothing suitable is selected. For a node at (100, 200) under
// view(2, 5, 7), x = (100 + 10) * 2 + 5 = 225 and y = 200 * 2 + 7 - 20 = 387.
TEST(CanvasContextMenu, AnchorsAboveTheNeuronOrTheSelectedEdges) {
    CanvasFixture f;
    const NodePtr a = f.addNode({100, 200}), b = f.addNode({300, 100}), left = f.addNode({-10, 50});
    const NodePtr fixed = f.addNode({400, 400}, {20, 20}, InfiniteCanvasNode::Options().sensory(1));
    auto& c = f.c();
    c.transform().setValue(view(2, 5, 7));
    c.setSelection(OrderedSet<NodeKey>{a->key});
    // 20 screen pixels above the node, 10 canvas units in from its left edge.
    EXPECT_EQ(CanvasContextMenuOverlay::menuAnchor(c), QPointF(225, 387));
    // A node added with the sensory option gets no anchor even when selected.
    c.setSelection(OrderedSet<NodeKey>{fixed->key});
    EXPECT_FALSE(CanvasContextMenuOverlay::menuAnchor(c));

    c.deselectAll();
    // The identity view makes the edge anchors below read directly in canvas units.
    c.transform().setValue(Matrix4());
    EXPECT_FALSE(CanvasContextMenuOverlay::menuAnchor(c));
    const EdgePtr ab = f.connect(a, b);
    // Both the flag and the edge pointer are set, since the anchor reads the selected edge only
    // with the flag on.
    c.isEdgeSelected = true;
    c.selectedEdge = ab;
    EXPECT_EQ(CanvasContextMenuOverlay::menuAnchor(c), QPointF(285, 105));
    // A topmost end whose centre line is at x = 0 still has its menu.
    const EdgePtr toLeft = f.connect(a, left);
    c.selectedEdge = toLeft;
    // Here the left node at (-10, 50) is the topmost end, so the anchor's y is 55.
    EXPECT_EQ(CanvasContextMenuOverlay::menuAnchor(c), QPointF(0 + (-10 + 55 + 10 - 0) * 0.25, 55));
}

TEST(CanvasContextMenu, ShowsOnlyWhenOfferedAndHidesWhilePlayingOrAnnotating) {
    CanvasFixture f;
    const NodePtr a = f.addNode({300, 300}), b = f.addNode({500, 200});
    auto controller = std::shared_ptr<InfiniteCanvasController>(f.controller.get(), [](InfiniteCanvasController*) {});
    controller->setSelection(OrderedSet<NodeKey>{a->key});
    QWidget host;
    host.resize(800, 600);
    CanvasContextMenuOverlay overlay(&host);
    MenuStandIn standIn;
    std::vector<QString> calls;
    const auto offered = [&] {
        CanvasContextMenuOverlay::Setup setup;
        setup.controller = controller;
        setup.isDeleteMenu = true;
        setup.makeMenu = standIn.factory();
        setup.onDelete = [&] { calls.push_back(QStringLiteral("delete")); };
        return setup;
    };
    struct Case {
        const char* name;
        bool playing, deleteMenu, annotation, factory, shown;
    };
    // Only the first case shows a menu. Any one of playing, no delete menu, annotation mode or a
    // missing factory is enough to hide it.
    const Case cases[] = {{"offered", false, true, false, true, true},
                          {"playing", true, true, false, true, false},
                          {"no delete menu", false, false, false, true, false},
                          {"annotating", false, true, true, true, false},
                          {"no menu to show", false, true, false, false, false}};
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        CanvasContextMenuOverlay::Setup setup = offered();
        setup.isPlaying = tc.playing;
        setup.isDeleteMenu = tc.deleteMenu;
        setup.isAnnotationMode = tc.annotation;
        // A null factory leaves the overlay with nothing to build, so no menu is shown.
        if (!tc.factory) setup.makeMenu = nullptr;
        overlay.setUp(setup);
        // ASSERT stops the case before a null menu's geometry is read.
        ASSERT_EQ(overlay.menu() != nullptr, tc.shown);
        if (tc.shown) {
            // Its bottom centre on the anchor, 20 pixels above the node.
            const QRect g = overlay.menu()->geometry();
            EXPECT_EQ(QRectF(g).center().x(), 310);
            // QRect::bottom() is top + height - 1, so adding 1 gives the edge that sits 20 pixels
            // above node a's top at y = 300.
            EXPECT_EQ(g.bottom() + 1, 300 - 20);
            EXPECT_TRUE(standIn.last.showClone);
        }
    }

    // The menu follows a pan; a page rebuild keeps it and its actions reach the new callbacks.
    overlay.setUp(offered());
    const int made = standIn.made;
    // Panning 50 to the right moves the menu's centre from 310 to 360 through the controller's
    // listeners, without a new setUp.
    controller->transform().setValue(view(1, 50, 0));
    ASSERT_TRUE(overlay.menu());
    EXPECT_EQ(QRectF(overlay.menu()->geometry()).center().x(), 360);
    overlay.setUp(offered());
    // A second setUp with the same offer reuses the shown menu, so the factory is not called
    // again.
    EXPECT_EQ(standIn.made, made);
    // The actions captured when the menu was made still reach an onDelete, recording exactly one
    // "delete".
    standIn.last.onDelete();
    EXPECT_EQ(calls, std::vector<QString>{QStringLiteral("delete")});

    // Connections alone: a new menu without Clone, over the edge; none once nothing is selected.
    controller->deselectAll();
    controller->isEdgeSelected = true;
    controller->selectedEdge = f.connect(a, b);
    // Assigning fields does not notify, so notifyListeners is what makes the overlay rebuild for
    // the edge selection.
    controller->notifyListeners();
    ASSERT_TRUE(overlay.menu());
    EXPECT_FALSE(standIn.last.showClone);
    controller->isEdgeSelected = false;
    controller->notifyListeners();
    // With no node and no edge selected, the overlay drops its menu.
    EXPECT_FALSE(overlay.menu());
}

}  // namespace

namespace {

// A brain on the design canvas view as the page shows it: the tail handle,
// the viewport corner, thirteen fixed neurons parked at the origin and user
// neurons from node 15 on.
struct CanvasViewScene {
    // Puts the controller on the fake wall clock, so nucleus fades and spike flashes follow
    // clock.advance.
    CanvasViewScene() {
        clock.advance(1'700'000'000'000);
        f.controller->wallClock = &clock;
        // A fixed node at the canvas's far corner. The scene's node numbering counts on the
        // fixture's tail handle coming before it.
        f.addNode({1199, 799}, {1, 1}, InfiniteCanvasNode::Options{.allowMove = false, .value = -2});
        for (int i = 0; i < 13; ++i) {
            NeuronPlan plan = NeuronPlan::at({0, 0}, 500 + static_cast<std::uint64_t>(i));
            plan.isSensory = 1;
            plan.value = i;
            f.addNeuron(plan);
        }
        // Six user neurons. The third is made inhibitory, so the spike test checks both green and
        // red synapse ends.
        const QPointF at[] = {{420, 220}, {600, 180}, {560, 380}, {760, 300}, {700, 520}, {470, 480}};
        for (std::size_t i = 0; i < std::size(at); ++i) {
            NeuronPlan plan = NeuronPlan::at(at[i], 40 + i);
            if (i == 2) plan.inhibitory();
            users.push_back(f.addNeuron(plan));
        }
        f.connect(users[0], users[1], 60);
        f.connect(users[0], users[2], 30);
        f.connect(users[0], users[5], 20);
        f.connect(users[1], users[3], 80);
        f.connect(users[2], users[3], 40);
        f.connect(users[3], users[4], 25);
        f.connect(users[5], users[4], 25);
        // Shares the fixture's controller through a no-op deleter; the fixture still owns and
        // deletes it.
        controller = std::shared_ptr<InfiniteCanvasController>(f.controller.get(), [](InfiniteCanvasController*) {});
        NucleusListInputs inputs;
        // Builds the nucleus objects that nucleusOf later looks up for each neuron.
        buildNuclei(*controller, inputs);

        view.resize(1200, 800);
        DesignCanvasView::Setup setup;
        setup.isInitialized = true;
        setup.controller = controller;
        setup.width = 1200;
        setup.height = 800;
        setup.background = QStringLiteral("assets/bg/BrainDrawings/BrainFullBlack.svg");
        setup.activeComponent = QStringLiteral("assets/bg/BrainDrawings/No_image.svg");
        base = setup;
        view.setUp(setup);
        // Set after setUp, so the canvas's timers run on the fake clock instead of real time.
        view.canvas()->setTimerFactory(clock);
        // A first paint settles the view before any test changes the scene.
        view.grab();
    }
    Nucleus* nucleusOf(const NodePtr& node) {
        // The node's position in the node list minus 2 gives its nucleus index. The node has to be
        // in the list and sit past the first two nodes.
        const int i = static_cast<int>(std::find(f.c().nodes.begin(), f.c().nodes.end(), node) - f.c().nodes.begin()) - 2;
        return dynamic_cast<Nucleus*>((*f.c().nuclei)[static_cast<std::size_t>(i)].get());
    }

    lvtest::FakeClock clock;
    CanvasFixture f;
    std::vector<NodePtr> users;
    std::shared_ptr<InfiniteCanvasController> controller;
    DesignCanvasView view;
    DesignCanvasView::Setup base;
};

// Two neurons that spiked 60 ms ago are drawn with their synapse ends and nuclei coloured. The
// live-pin overlay is set up alongside them.
TEST(CanvasViewPictures, AFullCanvasWhileABrainPlaysShowsItsFlashes) {
    CanvasViewScene s;
    s.controller->isPlaying = true;
    // Marks the synapse shapes for rebuilding, so the next paint fills synapseShapes for the
    // checks below.
    s.controller->synapseShapesStale = true;
    // The nuclei's first fade is over before two neurons spike.
    s.view.grab();
    s.clock.advance(500);
    for (const int i : {0, 2}) s.nucleusOf(s.users[static_cast<std::size_t>(i)])->lastSpikeMs = s.clock.nowMs() - 60;
    LivePinOverlay::Setup pins;
    pins.controller = s.controller;
    // 13 fixed plus 6 user neurons, so user neurons are 13 to 18 and each gets a target.
    pins.neuronCount = 19;
    pins.pinnedNeurons[17] = LivePinOverlay::kPin1;  // away from the flashing ends
    DesignCanvasView::Setup setup = s.base;
    setup.livePins = pins;
    s.view.setUp(setup);
    // The first grab paints after setUp, and the image is taken from a second grab.
    s.view.grab();
    const QImage image = s.view.grab().toImage();
    lvtest::saveScreenshot(s.view, QStringLiteral("canvas_view_playing"));

    // The spiking neurons' synapse ends are green (excitatory) or red (inhibitory).
    int flashing = 0;
    for (const SynapseShape& shape : s.controller->synapseShapes) {
        // A triangle end is sampled at its bounding box centre, and a circle end at its centre.
        const QPointF at = shape.triPath ? shape.triPath->boundingRect().center() : *shape.circleCenter;
        const QColor c = image.pixelColor(at.toPoint());
        if (shape.isExcitatory ? (c.green() > 200 && c.red() < 150) : (c.red() > 200 && c.green() < 150)) ++flashing;
    }
    // User 0 has three outgoing synapses and user 2 has one, so four ends flash.
    EXPECT_EQ(flashing, 4);
    // A spiking nucleus is still green 60 ms on; a resting excitatory one is white.
    const auto nucleusColour = [&](const NodePtr& node) {
        const Nucleus* n = s.nucleusOf(node);
        // The oval's position is added to the node's canvas offset and then mapped to the screen.
        const QPointF at = node->offset + QPointF(n->setup().oval.x, n->setup().oval.y);
        return image.pixelColor(s.controller->matrix().transformPoint(at).toPoint());
    };
    EXPECT_GT(nucleusColour(s.users[0]).green(), 200);
    EXPECT_LT(nucleusColour(s.users[0]).red(), 150);
    EXPECT_EQ(nucleusColour(s.users[1]), QColor(Qt::white));
    EXPECT_EQ(s.view.livePinOverlay()->pins().size(), 1u);
    EXPECT_EQ(s.view.livePinOverlay()->targets().size(), 6u) << "the pinned neuron takes the other pin";
}

// The selected neuron sits at (760, 300). In the scene's starting view canvas and screen
// coordinates coincide, so the menu is centred at x = 770 with its bottom edge at 280.
TEST(CanvasViewPictures, TheContextMenuStandsAboveTheSelectedNeuron) {
    CanvasViewScene s;
    s.controller->setSelection(OrderedSet<NodeKey>{s.users[3]->key});
    MenuStandIn standIn;
    CanvasContextMenuOverlay::Setup menu;
    menu.controller = s.controller;
    menu.isDeleteMenu = true;
    menu.showLabels = true;
    menu.makeMenu = standIn.factory();
    DesignCanvasView::Setup setup = s.base;
    setup.contextMenu = menu;
    s.view.setUp(setup);
    s.view.grab();
    lvtest::saveScreenshot(s.view, QStringLiteral("canvas_view_context_menu"));
    QWidget* widget = s.view.contextMenuOverlay()->menu();
    ASSERT_TRUE(widget);
    EXPECT_EQ(QRectF(widget->geometry()).center().x(), s.users[3]->offset.x() + 10);
    EXPECT_EQ(widget->geometry().bottom() + 1, static_cast<int>(s.users[3]->offset.y() - 20));
    EXPECT_TRUE(standIn.last.showClone);
    EXPECT_TRUE(standIn.last.showLabels);
}

// The robot drawing under the canvas is rasterised once for its place on
// screen and shown from that picture on later frames, looking as the SVG
// drawn straight onto the canvas would; a zoom, a pan or a resize makes one
// new picture per drawing.
TEST(CanvasViewPictures, TheRobotDrawingIsRasterisedOncePerPlaceAndLooksAsTheSvg) {
    // Only the fixed corner node is added, so the picture holds nothing but the background and the
    // robot drawings.
    CanvasFixture f;
    f.addNode({1199, 799}, {1, 1}, InfiniteCanvasNode::Options{.allowMove = false, .value = -2});
    const auto controller =
        std::shared_ptr<InfiniteCanvasController>(f.controller.get(), [](InfiniteCanvasController*) {});
    DesignCanvasView canvasView;
    DesignCanvasView::Setup setup;
    setup.isInitialized = true;
    setup.controller = controller;
    setup.background = QStringLiteral("assets/bg/BrainDrawings/BrainFullBlack.svg");
    setup.activeComponent = QStringLiteral("assets/bg/BrainDrawings/LeftMotorBlack.svg");

    // What the canvas would show with the SVGs rendered straight onto it.
    const auto straight = [&](QSize size) {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor::fromRgba(DesignCanvasView::kBackground));
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setTransform(InfiniteCanvas::sceneToViewport(controller->matrix()));
        painter.setClipRect(QRectF(0, 0, 1200, 800));
        const QRectF frame = DesignCanvasView::designFrameIn(QSizeF(size));
        for (const QString& asset : {setup.background, setup.activeComponent}) {
            QSvgRenderer svg(*readAsset(asset));
            svg.render(&painter, QRectF(frame.topLeft(), svg.viewBoxF().size() * frame.width() / 600.0));
        }
        return image;
    };
    // Returns the largest per-channel colour difference over all pixels. The two images must be
    // the same size.
    const auto largestDifference = [](const QImage& a, const QImage& b) {
        int largest = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
                largest = std::max({largest, std::abs(p.red() - q.red()), std::abs(p.green() - q.green()),
                                    std::abs(p.blue() - q.blue())});
            }
        return largest;
    };

    struct Step {
        const char* name;
        Matrix4 transform;
        QSize size;
        int newPictures;
    };
    // Each new place (first view, zoom and pan, resize) makes 2 pictures, one per drawing.
    // Repeating the same place makes none.
    const Step steps[] = {
        {"home", Matrix4::identity(), {1200, 800}, 2},
        {"home again", Matrix4::identity(), {1200, 800}, 0},
        {"zoomed in and panned", view(2.0, -500, -300), {1200, 800}, 2},
        {"still there", view(2.0, -500, -300), {1200, 800}, 0},
        {"resized", view(2.0, -500, -300), {900, 700}, 2},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        controller->transform().setValue(step.transform);
        setup.width = step.size.width();
        setup.height = step.size.height();
        canvasView.resize(step.size);
        canvasView.setUp(setup);
        // Read after setUp, so the count covers what both grabs rasterise.
        const int before = canvasView.drawingRasterCount();
        const QImage first = canvasView.grab().toImage();
        const QImage second = canvasView.grab().toImage();
        EXPECT_EQ(canvasView.drawingRasterCount() - before, step.newPictures);
        // Two grabs in a row match exactly, since the second frame is drawn from the same
        // pictures.
        EXPECT_EQ(first, second);
        // The cached frame is converted to the reference's pixel format and may differ from it by
        // at most 2 per channel.
        EXPECT_LE(largestDifference(first.convertToFormat(QImage::Format_ARGB32_Premultiplied), straight(step.size)), 2);
    }
}

}  // namespace
