// The fixed-node layout, the home view and the zoom follower on a real canvas
// controller, with time driven by hand.
#include <gtest/gtest.h>

#include <cmath>

#include "app/controllers/canvas_layout.h"
#include "canvas/presentation/state/infinite_canvas_controller.h"
#include "canvas/presentation/view/node_renderer.h"
#include "tests/support/fake_clock.h"

using namespace lv;
using lvtest::FakeClock;
using P = CanvasLayout::FixedNodePosition;

namespace {

// Compares each coordinate to within 1e-9 rather than exactly, because several expected points
// come from the 4/3 scale and are not exact in binary; `what` names the point in the failure
// message.
void expectPoint(QPointF actual, QPointF expected, const char* what) {
    EXPECT_NEAR(actual.x(), expected.x(), 1e-9) << what;
    EXPECT_NEAR(actual.y(), expected.y(), 1e-9) << what;
}

// A canvas with the page's fifteen base nodes and a layout over it.
struct LayoutFixture {
    // Builds the nodes in index order: the tail handle at 0, the viewport node at 1, then one node
    // for each FixedNodePosition from distanceSensor up to firstUserNeuron. at() reads a fixed
    // node as nodes[position], so this order must match the enum values.
    LayoutFixture() {
        std::vector<NodePtr> nodes;
        const auto node = [&](QSizeF size, bool movable) {
            nodes.push_back(std::make_shared<InfiniteCanvasNode>(std::make_shared<EmptyBox>(), NodeKey::create(),
                                                                 QPointF(0, 0), size,
                                                                 InfiniteCanvasNode::Options().movable(movable)));
        };
        node(QSizeF(24, 24), true);  // tail handle
        node(QSizeF(0, 0), false);   // viewport node
        // The right eye gets a zero size and every other fixed node 20 x 20. The right eye, like
        // the LEDs, is expected to stay at the origin after a layout.
        for (int i = P::distanceSensor; i < P::firstUserNeuron; ++i) node(i == P::rightEye ? QSizeF(0, 0) : QSizeF(20, 20), false);
        // Only the node list is given; every other collaborator is null. Any layout path that
        // needs one of them is not covered by these tests.
        controller = std::make_shared<InfiniteCanvasController>(nullptr, nodes, nullptr, nullptr, nullptr, nullptr);
        // These are the starting limits. homeTransform overwrites minScale, and the home tests
        // expect 0.15 with the panel expanded and 0.85 without it.
        controller->minScale = 0.85;
        controller->maxScale = 2.7;
        // Counts every listener call. The tests use this count to tell whether the layout rebuilt
        // the canvas or only moved the view.
        controller->addListener([this] { ++notifications; });
        // Must run after the controller exists. The zoom tests change only the controller's
        // transform and still see circles and scale changes, so attach is what links the layout to
        // those changes.
        layout.attach(controller, canvasAnimation, synapseAnimation);
    }

    // Each hook reads a fixture field through `this` when it is called, not when it is built.
    // Tests can therefore flip quiesced, mounted, playing or insets after construction and the
    // layout sees the new value.
    CanvasLayoutHooks hooks() {
        CanvasLayoutHooks h;
        h.isQuiesced = [this] { return quiesced; };
        h.isMounted = [this] { return mounted; };
        h.isPlaying = [this] { return playing; };
        h.insets = [this] { return insets; };
        // Records only the number of offsets and the zoom of each call. The zoom tests check that
        // there is one offset per canvas node.
        h.setCirclesZoom = [this](const std::vector<QPointF>& offsets, double zoom) {
            circles.emplace_back(static_cast<int>(offsets.size()), zoom);
        };
        // A future that completes with a value runs the layout's completion. Any other outcome
        // counts as a cancelled move, which is how a home move replaced by a newer one is
        // observed.
        h.admitHomeAnimation = [this](UiFuture<void> run, std::function<void()> completed) {
            run.onComplete([this, completed](const UiFuture<void>& done) {
                if (done.hasValue())
                    completed();
                else
                    ++cancelledMoves;
            });
        };
        return h;
    }

    // Sets the window size in the shared geometry before repositioning, because
    // repositionContactNeurons reads it from there.
    void layOut(double w, double h) {
        geometry.screenWidth = w;
        geometry.screenHeight = h;
        layout.repositionContactNeurons();
    }

    // Appends straight to the controller's node list after the fixed nodes, with no listener call,
    // so the node gets the first user-neuron index.
    NodePtr addUserNeuron(QPointF offset) {
        auto node = std::make_shared<InfiniteCanvasNode>(std::make_shared<EmptyBox>(), NodeKey::create(), offset,
                                                         QSizeF(20, 20), InfiniteCanvasNode::Options().movable(false));
        controller->nodes.push_back(node);
        return node;
    }

    QPointF at(int position) const { return controller->nodes[position]->offset; }

    FakeClock clock;
    GeometryFields geometry;
    QPointF centerZoneOffset{0, 0};
    bool panelExpanded = false;
    bool quiesced = false, mounted = true, playing = true;
    CanvasWindowInsets insets;
    std::vector<std::pair<int, double>> circles;
    int cancelledMoves = 0;
    int notifications = 0;
    // Runs on the fake clock, so nothing it delays fires until a test advances time.
    Debouncer snapNeuronDebouncer{3, clock};
    // Durations in clock milliseconds: 1000 for the canvas move and 750 for the synapse animation.
    // The animated-move test's time steps are sized against the 1000.
    std::shared_ptr<AnimationController> canvasAnimation = std::make_shared<AnimationController>(1000, clock, clock);
    std::shared_ptr<AnimationController> synapseAnimation = std::make_shared<AnimationController>(750, clock, clock);
    std::shared_ptr<InfiniteCanvasController> controller;
    // Declared last so that every field it holds a reference to, and every field hooks() reads, is
    // already built when it is constructed.
    CanvasLayout layout{geometry, centerZoneOffset, panelExpanded, snapNeuronDebouncer, hooks()};
};

}  // namespace

// ---- Fit and fixed nodes ------------------------------------------------------------------

TEST(CanvasLayoutFit, FixedNodesSitOnTheDrawingForEachWindow) {
    struct Case {
        double w, h;
        double scale, homeX, homeY;
        QPointF zoneCentre;
        QPointF eye, distance, microphone, leftForward, leftBackward, rightForward, rightBackward, speaker, lights;
    };
    // 800 / 600, the scale expected for 1200 x 800. In every case the expected scale equals the
    // window's shorter side divided by 600: 600/600 = 1 for 870 x 600 and for 600 x 900.
    const double third = 4.0 / 3.0;
    const Case cases[] = {
        {870, 600, 1.0, 190, 0, {320, 220},
         {430, 90}, {225, 115}, {640, 140}, {205, 255}, {192, 375}, {646, 257}, {654, 377}, {570, 496}, {280, 516}},
        {1200, 800, third, 273.33333333333337, 0, {420, 800.0 / 3 + 20},
         {595, 120}, {321, 153.33333333333331}, {875, 187}, {295, 340}, {277, 500}, {883, 343}, {894, 503}, {782, 662},
         {395, 688}},
        {600, 900, 1.0, 55, 150, {320, 220},
         {295, 240}, {90, 265}, {505, 290}, {70, 405}, {57, 525}, {511, 407}, {519, 527}, {435, 646}, {145, 666}},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(testing::Message() << tc.w << " x " << tc.h);
        LayoutFixture f;
        // The LEDs start away from the origin so that the final check shows the layout puts them
        // back at (0, 0), rather than merely leaving them there.
        for (const int led : {P::redLed, P::greenLed, P::blueLed}) f.controller->nodes[led]->offset = QPointF(7, 7);
        f.layOut(tc.w, tc.h);

        EXPECT_DOUBLE_EQ(f.geometry.brainScale, tc.scale);
        EXPECT_DOUBLE_EQ(f.geometry.brainHomeX, tc.homeX);
        EXPECT_DOUBLE_EQ(f.geometry.brainHomeY, tc.homeY);
        // In each case the zone's vertical offset equals the brain's home Y, for example 150 for
        // 600 x 900.
        EXPECT_DOUBLE_EQ(f.geometry.zoneOffsetY, tc.homeY);
        EXPECT_EQ(f.geometry.layoutScreenWidth, tc.w);
        EXPECT_EQ(f.geometry.layoutScreenHeight, tc.h);
        expectPoint(f.centerZoneOffset, tc.zoneCentre, "zone drop centre");
        expectPoint(f.at(P::leftEye), tc.eye, "eye");
        expectPoint(f.at(P::distanceSensor), tc.distance, "distance sensor");
        expectPoint(f.at(P::microphone), tc.microphone, "microphone");
        expectPoint(f.at(P::leftMotorForward), tc.leftForward, "left motor forward");
        expectPoint(f.at(P::leftMotorBackward), tc.leftBackward, "left motor backward");
        expectPoint(f.at(P::rightMotorForward), tc.rightForward, "right motor forward");
        expectPoint(f.at(P::rightMotorBackward), tc.rightBackward, "right motor backward");
        expectPoint(f.at(P::speaker), tc.speaker, "speaker");
        expectPoint(f.at(P::lights), tc.lights, "lights");
        // Besides the LEDs, the right eye and nodes 0 and 1 must also end at the origin; the
        // layout does not move them.
        for (const int parked : {int(P::redLed), int(P::greenLed), int(P::blueLed), int(P::rightEye), 0, 1})
            expectPoint(f.at(parked), QPointF(0, 0), "parked or untouched node");
    }
}

TEST(CanvasLayoutFit, UserNeuronsFollowTheEyeAndTheScale) {
    LayoutFixture f;
    // Without this flag the layout moves only the fixed nodes; the next test checks that case.
    f.geometry.isInitialized = true;
    const NodePtr neuron = f.addUserNeuron(QPointF(500, 300));

    // First layout: no scale recorded yet, so the neuron moves with the eye alone.
    f.layOut(870, 600);
    // The eye moves from (0, 0) to (430, 90) at scale 1, so the neuron at (500, 300) shifts by the
    // same amount to (930, 390).
    expectPoint(neuron->offset, QPointF(930, 390), "after the first layout");
    EXPECT_EQ(f.geometry.prevBrainScale, 1.0);
    EXPECT_EQ(f.notifications, 1);
    EXPECT_EQ(f.geometry.prevBrainWidth, std::optional<double>(600));

    // A larger window: the distance from the eye grows with the drawing.
    f.layOut(1200, 800);
    // The neuron's distance from the eye, (500, 300), is scaled by 4/3 and added to the new eye at
    // (595, 120), giving about (1261.67, 520).
    expectPoint(neuron->offset, QPointF(500 * 4.0 / 3 + 595, 300 * 4.0 / 3 + 120), "after growing");
    EXPECT_DOUBLE_EQ(f.geometry.prevBrainScale, 4.0 / 3);
    EXPECT_EQ(f.geometry.prevBrainWidth, std::optional<double>(600));
    // brainWidth follows the window (800), while prevBrainWidth keeps 600.
    EXPECT_EQ(f.geometry.brainWidth, 800);
    EXPECT_EQ(f.notifications, 2);

    // The same window again changes nothing and tells nobody.
    const QPointF before = neuron->offset;
    f.layOut(1200, 800);
    expectPoint(neuron->offset, before, "after an unchanged layout");
    // A layout at an unchanged size leaves the notification count at 2.
    EXPECT_EQ(f.notifications, 2);
}

TEST(CanvasLayoutFit, BeforeInitialisationOnlyTheFixedNodesMove) {
    LayoutFixture f;
    const NodePtr neuron = f.addUserNeuron(QPointF(500, 300));
    // The scale is still recorded and the eye placed, but with the geometry uninitialised the user
    // neuron stays put and no listener is called.
    f.layOut(1200, 800);
    expectPoint(neuron->offset, QPointF(500, 300), "user neuron");
    expectPoint(f.at(P::leftEye), QPointF(595, 120), "eye");
    EXPECT_DOUBLE_EQ(f.geometry.prevBrainScale, 4.0 / 3) << "the first scale is recorded";
    EXPECT_EQ(f.notifications, 0);
}

// ---- Loaded brains --------------------------------------------------------------------------

TEST(CanvasLayoutLoad, NeuronsOfADocumentSavedAtAnotherSizeKeepTheirPlaceOnTheDrawing) {
    struct Case {
        const char* name;
        nlohmann::ordered_json document;
        QPointF expected;  // the user neuron, saved at (530, 190)
    };
    // Takes the size values as JSON so a case can pass integers, floating-point numbers or other
    // types.
    const auto doc = [](nlohmann::ordered_json width, nlohmann::ordered_json height, nlohmann::ordered_json nodes) {
        return nlohmann::ordered_json{{"nodes", nodes}, {"windowWidth", width}, {"windowHeight", height}};
    };
    // The eye is the entry with index 1; the index -1 entry sits beside it. The index-0-only case
    // shows that a document without index 1 moves nothing.
    const nlohmann::ordered_json withEye = nlohmann::ordered_json::array(
        {{{"index", -1}, {"position", {0.0, 0.0}}}, {{"index", 1}, {"position", {430.0, 90.0}}}});
    const Case cases[] = {
        {"saved at 870 x 600, shown at 1200 x 800", doc(870.0, 600.0, withEye),
         QPointF((530 - 435) * 4.0 / 3 + 600, (190 - 90) * 4.0 / 3 + 120)},
        {"integer window sizes are read too", doc(870, 600, withEye),
         QPointF((530 - 435) * 4.0 / 3 + 600, (190 - 90) * 4.0 / 3 + 120)},
        {"saved at the same size", doc(1200.0, 800.0, nlohmann::ordered_json::array({{{"index", 1}, {"position", {595.0, 120.0}}}})),
         QPointF(530, 190)},
        {"without an eye nothing moves", doc(870.0, 600.0, nlohmann::ordered_json::array({{{"index", 0}, {"position", {1.0, 2.0}}}})),
         QPointF(530, 190)},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        LayoutFixture f;
        f.layOut(1200, 800);
        const NodePtr neuron = f.addUserNeuron(QPointF(530, 190));
        // The LEDs start away from the origin so the test can show that loading puts them back at
        // (0, 0).
        for (const int led : {P::redLed, P::greenLed, P::blueLed}) f.controller->nodes[led]->offset = QPointF(9, 9);

        // Loading must not notify listeners, as the assertion on notifications below checks.
        f.layout.silentRepositionNeurons(tc.document);

        // For the first case: x = (530 - 435) * 4/3 + 600 ≈ 726.67 and y = (190 - 90) * 4/3 + 120
        // ≈ 253.33.
        expectPoint(neuron->offset, tc.expected, "user neuron");
        // get<double> also reads the integer sizes, so both document forms record the same
        // previous size.
        EXPECT_EQ(f.geometry.prevScreenWidth, tc.document["windowWidth"].get<double>());
        EXPECT_EQ(f.geometry.prevScreenHeight, tc.document["windowHeight"].get<double>());
        for (const int led : {P::redLed, P::greenLed, P::blueLed}) expectPoint(f.at(led), QPointF(0, 0), "LED");
        EXPECT_EQ(f.notifications, 0);
    }
}

// A document is refused when a size is missing, is a string or is null, or when the eye's position
// has only one coordinate.
TEST(CanvasLayoutLoad, ADocumentWithoutAUsableWindowSizeOrEyePositionIsRefused) {
    const nlohmann::ordered_json eye = nlohmann::ordered_json::array({{{"index", 1}, {"position", {430.0, 90.0}}}});
    const nlohmann::ordered_json documents[] = {
        {{"nodes", eye}, {"windowHeight", 600.0}},
        {{"nodes", eye}, {"windowWidth", "870"}, {"windowHeight", 600.0}},
        {{"nodes", eye}, {"windowWidth", 870.0}, {"windowHeight", nullptr}},
        {{"nodes", nlohmann::ordered_json::array({{{"index", 1}, {"position", {430.0}}}})}, {"windowWidth", 870.0},
         {"windowHeight", 600.0}},
    };
    for (const auto& document : documents) {
        SCOPED_TRACE(document.dump());
        LayoutFixture f;
        f.layOut(1200, 800);
        const NodePtr neuron = f.addUserNeuron(QPointF(530, 190));
        // The throw must happen before anything is written: the neuron stays where it was.
        EXPECT_THROW(f.layout.silentRepositionNeurons(document), BrainLayoutError);
        expectPoint(neuron->offset, QPointF(530, 190), "user neuron");
        // After layOut(1200, 800) prevScreenWidth still holds 870, so this shows a refused
        // document does not overwrite it.
        EXPECT_EQ(f.geometry.prevScreenWidth, 870.0) << "left at its start value";
    }
}

// ---- Home view ------------------------------------------------------------------------------------

TEST(CanvasLayoutHome, TheHomeViewDependsOnTheWindowAndThePanel) {
    struct Case {
        const char* name;
        double w, h;
        bool expanded;
        CanvasWindowInsets insets;
        // dx and dy are checked as elements 12 and 13 of the matrix and the scale as elements 0
        // and 5. The immediate-move test confirms this for 870 x 600: -64, 0 and 1 match
        // Matrix4::translation(-64, 0).
        double dx, dy, scale;
    };
    const Case cases[] = {
        {"870 x 600: the brain clears the palette", 870, 600, false, {}, -64, 0, 1},
        {"1200 x 800", 1200, 800, false, {}, -147.33333333333337, 0, 1},
        // Nearly square: the frame's right edge is kept inside the window, the view scaled down about
        // the palette's edge and centred in height.
        {"870 x 850: the whole frame fits beside the palette", 870, 850, false, {}, 42.989206691851095,
         23.71559633027526, 0.9441985968699406},
        // Portrait: the whole design frame (its wheels, remote and lights reach its edges) centred
        // between the window's margins and the palette above the bottom edge.
        {"portrait", 600, 900, false, {}, 15, -33, 0.95},
        {"portrait with a bottom inset", 600, 900, false, {0, 0, 0, 30}, 15, -48, 0.95},
        {"870 x 600 with the panel", 870, 600, true, {}, 585.795918367347, 170.20408163265304, 0.4326530612244898},
        {"1200 x 800 with the panel", 1200, 800, true, {}, 739.8333333333333, 220, 0.45},
        {"portrait with the panel", 600, 900, true, {}, 165, -32.25, 0.45},
        {"compact with the panel", 1000, 560, true, {}, 409.1360544217686, 59.809523809523796, 0.7863945578231293},
        {"compact and wide: at most 0.85", 1600, 560, true, {}, 422.33333333333326, 42, 0.85},
        {"no room left: at least 0.1, never zero or mirrored", 620, 610, true, {0, 0, 100, 0}, 515, 274.5, 0.1},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        LayoutFixture f;
        f.layOut(tc.w, tc.h);
        // Set after the layout on purpose: homeTransform reads the panel and insets at call time.
        f.panelExpanded = tc.expanded;
        f.insets = tc.insets;
        const Matrix4 home = f.layout.homeTransform();
        EXPECT_NEAR(home[0], tc.scale, 1e-12);
        EXPECT_NEAR(home[5], tc.scale, 1e-12);
        EXPECT_EQ(home[10], 1.0);
        EXPECT_NEAR(home[12], tc.dx, 1e-9);
        EXPECT_NEAR(home[13], tc.dy, 1e-9);
        // homeTransform also resets the controller's lower zoom limit, which depends only on the
        // panel.
        EXPECT_EQ(f.controller->minScale, tc.expanded ? 0.15 : 0.85);
    }
}

// In portrait the whole robot and every fixed node stand inside the window,
// above the palette and the floating buttons along the bottom edge.
TEST(CanvasLayoutHome, APortraitHomeViewFitsTheWholeRobotAboveThePalette) {
    struct Case {
        double w, h;
        CanvasWindowInsets insets;
    };
    const Case cases[] = {{870, 890, {}}, {870, 1000, {}}, {600, 900, {0, 40, 0, 30}}, {600, 620, {}}, {420, 900, {}}};
    for (const auto& tc : cases) {
        SCOPED_TRACE(testing::Message() << tc.w << " x " << tc.h);
        LayoutFixture f;
        f.layOut(tc.w, tc.h);
        f.insets = tc.insets;
        const Matrix4 home = f.layout.homeTransform();
        // The robot is drawn in a square of the shorter side, centred in the window, at side/600
        // times its 600 x 600 design size.
        const double side = std::min(tc.w, tc.h), s = side / 600.0;
        const QPointF frame((tc.w - side) / 2.0, (tc.h - side) / 2.0);
        const QRectF robot(home.transformPoint(frame), home.transformPoint(frame + QPointF(600, 600) * s));
        // The room left after the insets and a 126 px strip along the bottom for the palette and
        // the floating buttons.
        const QRectF room(QPointF(tc.insets.left, tc.insets.top),
                          QPointF(tc.w - tc.insets.right, tc.h - tc.insets.bottom - 126));
        EXPECT_TRUE(room.contains(robot)) << "robot " << robot.left() << "," << robot.top() << " to " << robot.right()
                                          << "," << robot.bottom();
        // The right eye and the LEDs are skipped because the layout leaves them parked at the
        // origin.
        for (int i = P::distanceSensor; i < P::firstUserNeuron; ++i)
            if (i != P::rightEye && i != P::redLed && i != P::greenLed && i != P::blueLed) {
                EXPECT_TRUE(room.contains(home.transformPoint(f.at(i)))) << "fixed node " << i;
            }
        EXPECT_LE(home[0], 1.0);
        // Exact equality: the x and y scales must be identical, not merely close.
        EXPECT_EQ(home[0], home[5]) << "never stretched";
    }
}

TEST(CanvasLayoutHome, AnImmediateMoveSetsTheViewAndNotifies) {
    LayoutFixture f;
    f.layOut(870, 600);
    // Set up as if a move were already running, with the view at scale 2, so the test can show
    // that an immediate move both clears the flag and replaces the view.
    f.controller->isAnimating = true;
    f.controller->transform().setValue(Matrix4::scaling(2, 2));
    f.layout.animateCanvasToReset(false, [] { FAIL() << "an immediate move calls no completion"; });
    // The 870 x 600 home view: scale 1 and dx -64.
    EXPECT_EQ(f.controller->matrix(), Matrix4::translation(-64, 0));
    EXPECT_FALSE(f.controller->isAnimating);
    EXPECT_EQ(f.notifications, 1);
}

TEST(CanvasLayoutHome, AnAnimatedMoveEasesToTheHomeViewAndOnlyTheLatestCompletes) {
    LayoutFixture f;
    f.playing = false;  // the zoom follower would tell the controller of the zoom
    f.layOut(870, 600);
    // Started so the test can show that a home move stops the synapse animation.
    f.synapseAnimation->forward();
    const Matrix4 start = Matrix4::translation(100, 50).scaled(2, 2);
    f.controller->transform().setValue(start);
    int firstDone = 0, secondDone = 0;

    // Both moves run on the 1000 ms canvas animation. The second starts at 160 ms and ends at 1160
    // ms, so advancing 160 + 496 + 600 = 1256 ms passes its end.
    f.layout.animateCanvasToReset(true, [&] { ++firstDone; });
    EXPECT_TRUE(f.controller->isAnimating);
    EXPECT_FALSE(f.synapseAnimation->isAnimating()) << "flashes stop while the view moves";
    f.clock.advance(160);
    const double early = f.controller->getScale();
    EXPECT_LT(early, 2.0);
    // After 16% of the time the scale has dropped by less than 0.1 from its start of 2, so the
    // easing starts slowly.
    EXPECT_GT(early, 1.9) << "the move starts slowly";

    // A second move before the first ends cancels the first.
    f.layout.animateCanvasToReset(true, [&] { ++secondDone; });
    // Replacing the first move ends its future without a value, so the first completion never
    // runs.
    EXPECT_EQ(f.cancelledMoves, 1);
    f.clock.advance(496);
    const double midway = f.controller->getScale();
    EXPECT_GT(midway, 1.0);
    EXPECT_LT(midway, early);
    EXPECT_EQ(f.notifications, 0) << "the view moves without rebuilding the canvas";
    f.clock.advance(600);

    EXPECT_EQ(f.controller->matrix(), Matrix4::translation(-64, 0));
    EXPECT_FALSE(f.controller->isAnimating);
    EXPECT_EQ(firstDone, 0);
    EXPECT_EQ(secondDone, 1);
    // Only the finished move notifies, once, at its end.
    EXPECT_EQ(f.notifications, 1);
}

TEST(CanvasLayoutHome, AQuiescedPageDoesNotMoveOrComplete) {
    LayoutFixture f;
    f.layOut(870, 600);
    f.controller->transform().setValue(Matrix4::scaling(2, 2));
    f.quiesced = true;
    // While quiesced, even an immediate move leaves the view at scale 2.
    f.layout.animateCanvasToReset(false);
    EXPECT_EQ(f.controller->getScale(), 2.0);

    f.quiesced = false;
    int done = 0;
    f.layout.animateCanvasToReset(true, [&] { ++done; });
    f.quiesced = true;
    // The time passes the 1000 ms duration, yet a page quiesced mid-move neither completes nor
    // clears the animating flag.
    f.clock.advance(1100);
    EXPECT_EQ(done, 0);
    EXPECT_TRUE(f.controller->isAnimating) << "left to the teardown";
}

// ---- Zoom following -----------------------------------------------------------------------------

TEST(CanvasLayoutZoom, ZoomingOutActsAtOnceZoomingInWaitsAndOneIsIgnored) {
    struct Step {
        int afterMs;       // time that passes before the zoom
        double zoom;
    };
    struct Case {
        const char* name;
        std::vector<Step> zooms;
        // The follower holds the controller's scale at 1 until a zoom-in settles; the "zoom in"
        // case reads 1.0 at once and 2.0 after 3 ms.
        double scaleAtOnce;          // the controller's scale right after the last zoom
        double scaleAfter3ms;
        // A zoom of exactly 1 reports nothing. A burst reports only its last zoom, and a zoom-out
        // that follows a pending zoom-in drops the zoom-in.
        std::vector<double> circles;  // zooms handed to the nucleus layer, in the end
    };
    const Case cases[] = {
        {"zoom out", {{0, 0.5}}, 0.5, 0.5, {0.5}},
        {"zoom in", {{0, 2.0}}, 1.0, 2.0, {2.0}},
        {"exactly 1", {{0, 1.0}}, 1.0, 1.0, {}},
        {"a burst of zooming in", {{0, 1.5}, {1, 1.8}, {2, 2.2}}, 1.0, 2.2, {2.2}},
        {"a burst of zooming out", {{0, 0.9}, {1, 0.8}, {1, 0.6}}, 0.6, 0.6, {0.6}},
        {"in, then out before it settles", {{0, 2.0}, {1, 0.5}}, 0.5, 0.5, {0.5}},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        LayoutFixture f;
        for (const auto& step : tc.zooms) {
            f.clock.advance(step.afterMs);
            f.controller->transform().setValue(Matrix4::translation(10, 10).scaled(step.zoom, step.zoom));
        }
        EXPECT_DOUBLE_EQ(f.controller->scale(), tc.scaleAtOnce);
        f.clock.advance(3);
        EXPECT_DOUBLE_EQ(f.controller->scale(), tc.scaleAfter3ms);
        // The extra 10 ms lets any delayed report fire before the circles are counted.
        f.clock.advance(10);
        ASSERT_EQ(f.circles.size(), tc.circles.size());
        for (std::size_t i = 0; i < tc.circles.size(); ++i) {
            EXPECT_DOUBLE_EQ(f.circles[i].second, tc.circles[i]);
            // 15 is the number of nodes the fixture builds; no user neurons are added in these
            // tests.
            EXPECT_EQ(f.circles[i].first, 15) << "one point per canvas node";
        }
    }
}

TEST(CanvasLayoutZoom, TheFollowerRestsUnlessABrainPlaysOnAMountedPage) {
    enum class Gate { notPlaying, animating, quiesced, unmounted };
    // Each case breaks exactly one condition. Any one of them alone stops the follower: the scale
    // stays 1, no circles are reported and the last recorded transform scale stays 1.
    for (const Gate gate : {Gate::notPlaying, Gate::animating, Gate::quiesced, Gate::unmounted}) {
        SCOPED_TRACE(static_cast<int>(gate));
        LayoutFixture f;
        f.playing = gate != Gate::notPlaying;
        f.controller->isAnimating = gate == Gate::animating;
        f.quiesced = gate == Gate::quiesced;
        f.mounted = gate != Gate::unmounted;
        f.controller->transform().setValue(Matrix4::scaling(0.5, 0.5));
        f.clock.advance(20);
        EXPECT_EQ(f.controller->scale(), 1.0);
        EXPECT_TRUE(f.circles.empty());
        EXPECT_EQ(f.geometry._lastTransformScale, 1.0);
    }
}

TEST(CanvasLayoutZoom, TheSameZoomTwiceIsActedOnOnce) {
    LayoutFixture f;
    f.controller->transform().setValue(Matrix4::scaling(0.5, 0.5));
    f.clock.advance(10);
    // A pan at the same zoom changes the transform but not its scale, so it must not produce a
    // second report.
    f.controller->transform().setValue(Matrix4::translation(40, 0).scaled(0.5, 0.5));  // a pan at the same zoom
    f.clock.advance(10);
    EXPECT_EQ(f.circles.size(), 1u);
}
