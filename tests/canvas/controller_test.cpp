/*
 * Checks the canvas controller's link rules, listener notification, canvas bounds, synaptic weight
 * edits and visual-target index checks. Each test builds its own CanvasFixture and drives the
 * controller through f.c(). Results are read from the controller's public fields and from the
 * fixture's records: f.notifications counts listener runs, f.linked records the link callback and
 * f.frames pumps frame-scheduled work. Many tests zero f.notifications or reset connectionsDirty
 * after setup, so only the call being checked is counted. Table-driven tests wrap each row in
 * SCOPED_TRACE so a failure names its case.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "canvas_fixture.h"
#include "canvas/presentation/state/visual_target_contract.h"
#include "tests/support/fake_clock.h"
#include "tests/support/log_capture.h"

using namespace lv;
using canvastest::CanvasFixture;

namespace {

// Counts only edges running exactly from one node to the other, so a duplicate would show as 2
// while a reverse edge is not counted.
int edgesBetween(const InfiniteCanvasController& c, const NodePtr& from, const NodePtr& to) {
    return static_cast<int>(std::count_if(c.edges.begin(), c.edges.end(), [&](const EdgePtr& e) {
        return e->from == from->key && e->to == to->key;
    }));
}

}  // namespace

TEST(AddLink, RulesDecideWhetherAnEdgeIsMade) {
    // Each pair picks which source or target replaces the default a→b before addLink runs; the two
    // tail cases use the fixture's tail handle.
    enum class Pair { neurons, selfLink, blockedTarget, blockedSource, tailAsSource, tailAsTarget };
    struct Case {
        const char* name;
        Pair pair;
        // edgeMade is checked against controller.edges, callbackRuns against the fixture's linked
        // record, and notifies against whether any listener ran.
        bool edgeMade;
        bool callbackRuns;
        bool notifies;
    };
    const Case cases[] = {
        {"neuron to neuron", Pair::neurons, true, true, true},
        {"self link", Pair::selfLink, false, false, true},
        {"into an input", Pair::blockedTarget, false, false, true},
        {"out of an output", Pair::blockedSource, false, false, true},
        {"from the tail handle", Pair::tailAsSource, false, false, false},
        {"onto the tail handle", Pair::tailAsTarget, false, false, false},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        CanvasFixture f;
        const NodePtr a = f.addNeuron(QPointF(100, 100), 1);
        const NodePtr b = f.addNeuron(QPointF(200, 100), 2);
        const NodePtr eye = f.addNode(QPointF(300, 0));
        const NodePtr motor = f.addNode(QPointF(300, 300));
        // The eye may never be a link target and the motor may never be a link source, which is
        // what the two blocked cases depend on.
        f.c().linkTargetBlocklist = std::vector<NodeKey>{eye->key};
        f.c().linkSourceBlocklist = std::vector<NodeKey>{motor->key};
        // This stages a link gesture in progress from a, with a selected and b hovered, so each
        // outcome shows what it clears.
        f.c().linkStart = a->key;
        f.c().selectedKeys.insert(a->key);
        f.c().hoveredKeys.insert(b->key);
        // Reset so that a later true proves addLink itself marked the connections for rebuilding.
        f.c().connectionsDirty = false;
        f.notifications = 0;

        NodePtr from = a, to = b;
        switch (tc.pair) {
        case Pair::neurons: break;
        case Pair::selfLink: to = a; break;
        case Pair::blockedTarget: to = eye; break;
        case Pair::blockedSource: from = motor; break;
        case Pair::tailAsSource: from = f.tail; break;
        case Pair::tailAsTarget: to = f.tail; break;
        }
        f.c().addLink(from->key, to->key);

        EXPECT_EQ(f.c().edges.size(), tc.edgeMade ? 1u : 0u);
        EXPECT_EQ(f.linked.size(), tc.callbackRuns ? 1u : 0u);
        EXPECT_EQ(f.notifications > 0, tc.notifies);
        // There are two outcomes: when listeners ran, linkStart is kept while selection and hover
        // are cleared; in the two tail cases nothing notifies, linkStart is gone and the selection
        // stays.
        if (tc.notifies) {
            // Made or refused, the gesture ends with hover and selection cleared.
            EXPECT_TRUE(f.c().selectedKeys.empty());
            EXPECT_TRUE(f.c().hoveredKeys.empty());
            EXPECT_TRUE(f.c().connectionsDirty);
            EXPECT_TRUE(f.c().linkStart.has_value());
        } else {
            EXPECT_FALSE(f.c().linkStart.has_value());
            EXPECT_FALSE(f.c().selectedKeys.empty());
        }
    }
}

TEST(AddLink, DuplicateIsRefusedAndAReversePairBowsApart) {
    CanvasFixture f;
    const NodePtr a = f.addNeuron(QPointF(100, 100), 1);
    const NodePtr b = f.addNeuron(QPointF(200, 100), 2);
    f.c().addLink(a->key, b->key);
    // The second identical call must neither add an edge nor run the link callback again.
    f.c().addLink(a->key, b->key);
    EXPECT_EQ(edgesBetween(f.c(), a, b), 1);
    EXPECT_EQ(f.linked.size(), 1u);

    // A link in the opposite direction is allowed; once both directions exist, the first edge gets
    // curvature 1 and the new one -1, so the two lines bow to opposite sides instead of lying on
    // top of each other.
    f.c().addLink(b->key, a->key);
    ASSERT_EQ(f.c().edges.size(), 2u);
    EXPECT_EQ(f.c().edges[0]->curvature, 1);
    EXPECT_EQ(f.c().edges[1]->curvature, -1);
    EXPECT_EQ(f.linked.size(), 2u);
    // The callback record's first element is the source key, which is b for the reverse link.
    EXPECT_EQ(f.linked[1].first, b->key);
}

TEST(AddLink, ANewEdgeStartsUntyped) {
    CanvasFixture f;
    const NodePtr a = f.addNeuron(QPointF(100, 100), 1);
    const NodePtr b = f.addNeuron(QPointF(200, 100), 2);
    f.c().addLink(a->key, b->key);
    const EdgePtr& edge = f.c().edges.at(0);
    // Strength 0, no label and curvature 0 are what a fresh edge gets when it has no reverse
    // partner.
    EXPECT_EQ(edge->connectionStrength, 0.0);
    EXPECT_FALSE(edge->label);
    EXPECT_EQ(edge->curvature, 0);
}

TEST(ControllerNotification, ListenersRunInOrderAndMayReenter) {
    CanvasFixture f;
    std::vector<std::string> calls;
    int lateId = 0;
    bool nested = false;
    const int first = f.c().addListener([&] {
        calls.push_back("first");
        // The flag limits re-entry to the first call only, so the nested round happens once.
        if (!nested) {
            nested = true;
            f.c().setMouseDown(true);  // a notifying setter inside a listener runs the listeners again, nested
        }
    });
    f.c().addListener([&] {
        calls.push_back("second");
        // This registration happens inside the nested round, and the expected list shows the new
        // listener is called neither there nor in the rest of the outer round.
        if (lateId == 0) lateId = f.c().addListener([&] { calls.push_back("late"); });
    });
    f.c().notifyListeners();
    // fixture listener, first, (nested: fixture, first, second), second; "late" waits for the next round
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "first", "second", "second"}));
    calls.clear();
    // After the removal, the remaining listeners run in registration order, so second comes before
    // late.
    f.c().removeListener(first);
    f.c().notifyListeners();
    EXPECT_EQ(calls, (std::vector<std::string>{"second", "late"}));
}

TEST(ControllerNotification, SettersNotifyOnlyOnChange) {
    CanvasFixture f;
    struct Step {
        const char* name;
        std::function<void(InfiniteCanvasController&)> run;
        int notifications;
    };
    // NaN compares unequal to itself, so every NaN write counts as a change: two calls give two
    // notifications.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // All steps share one fixture, so each starts where the previous one left off: scale goes from
    // 1 to 2, and "linkEnd none twice" counts 1 only because the step before left the point (3,
    // 4).
    const Step steps[] = {
        {"scale unchanged", [](auto& c) { c.setScale(1.0); }, 0},
        {"scale changed", [](auto& c) { c.setScale(2.0); }, 1},
        {"scale NaN twice", [nan](auto& c) { c.setScale(nan); c.setScale(nan); }, 2},
        {"mouseDown same", [](auto& c) { c.setMouseDown(false); }, 0},
        {"controlPressed toggled", [](auto& c) { c.setControlPressed(true); c.setControlPressed(true); }, 1},
        {"spacePressed toggled", [](auto& c) { c.setSpacePressed(true); }, 1},
        {"map copies and drop targets", [](auto& c) {
             // None of these four calls notifies, even though a fresh map object is passed in.
             c.setMapSpeakerNeuron(std::make_shared<CanvasValueMap>());
             c.setDropTargets({});
             c.setCanvasMove(false);
             c.clearAnnotationHighlights();
         }, 0},
        {"linkEnd same point twice", [](auto& c) { c.setLinkEnd(QPointF(3, 4)); c.setLinkEnd(QPointF(3, 4)); }, 1},
        {"linkEnd none twice", [](auto& c) { c.setLinkEnd(std::nullopt); c.setLinkEnd(std::nullopt); }, 1},
        {"deselect of a key not selected", [](auto& c) { c.deselect(NodeKey::create()); }, 1},
        {"zoomReset", [](auto& c) { c.zoomReset(); }, 0},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        f.notifications = 0;
        step.run(f.c());
        EXPECT_EQ(f.notifications, step.notifications);
    }
}

TEST(ControllerNotification, DraggingNotifiesOncePerFrame) {
    CanvasFixture f;
    const NodePtr a = f.addNeuron(QPointF(100, 100));
    f.c().setSelection({a->key});
    f.notifications = 0;
    // Drag deltas (1,1) through (5,5) only schedule a notification. The offset ends at (105,105),
    // not 1+2+3+4+5 = 15 past the start, so the moves do not add up.
    for (int i = 1; i <= 5; ++i) f.c().moveSelection(QPointF(i, i));
    EXPECT_EQ(f.notifications, 0);
    EXPECT_TRUE(f.c().notifyScheduled());
    // One pumped frame delivers the single coalesced notification and clears the pending flag.
    EXPECT_EQ(f.frames.pump(), 1);
    EXPECT_EQ(f.notifications, 1);
    EXPECT_FALSE(f.c().notifyScheduled());
    EXPECT_EQ(a->offset, QPointF(105, 105));
}

TEST(ControllerNotification, WithoutAViewAZeroDelayTimerStandsInForTheFrame) {
    lvtest::FakeClock clock;
    CanvasFixture f;
    // With no frame scheduler, scheduling falls back to the fake clock's timers; two requests
    // before the clock runs still give one notification.
    f.c().setFrameScheduler(nullptr);
    f.c().setTimerFactory(&clock);
    f.notifications = 0;
    f.c()._scheduleNotify();
    f.c()._scheduleNotify();
    clock.runDue();
    EXPECT_EQ(f.notifications, 1);
}

TEST(ControllerNotification, AFrameAfterTheControllerIsGoneDoesNothing) {
    // Declared outside the inner scope so it outlives the fixture and still holds the queued
    // callback when it is pumped.
    ManualFrameScheduler frames;
    {
        CanvasFixture f;
        f.c().setFrameScheduler(&frames);
        f.c()._scheduleNotify();
    }
    EXPECT_EQ(frames.pump(), 1);  // runs the stale callback, which must not touch the dead controller
}

TEST(Controller, GetMaxSizeSpansTheOriginAndEveryNode) {
    CanvasFixture f;
    // With no nodes, the bounds collapse to the origin.
    f.c().nodes.clear();
    CanvasBounds empty = f.c().getMaxSize();
    EXPECT_EQ(empty.left, 0);
    EXPECT_EQ(empty.right, 0);
    f.addNode(QPointF(50, 60));
    // One node at (50, 60) gives right 70 and bottom 80, which is 20 past its point. Left and top
    // stay 0 because the origin is always included.
    CanvasBounds one = f.c().getMaxSize();
    EXPECT_EQ(one.left, 0);
    EXPECT_EQ(one.top, 0);
    EXPECT_EQ(one.right, 70);
    EXPECT_EQ(one.bottom, 80);
    // A NaN y coordinate spreads to top and bottom but leaves the x bounds intact: left becomes
    // -30 and right stays 70.
    f.addNode(QPointF(-30, std::numeric_limits<double>::quiet_NaN()));
    CanvasBounds poisoned = f.c().getMaxSize();
    EXPECT_EQ(poisoned.left, -30);
    EXPECT_TRUE(std::isnan(poisoned.top));
    EXPECT_TRUE(std::isnan(poisoned.bottom));
    EXPECT_EQ(poisoned.right, 70);
}

TEST(SynapticWeight, WritesTheSelectionWithATruncatedLabel) {
    struct Case {
        double weight;
        const char* label;
    };
    // The label is the weight truncated toward zero: 37.9 gives "37", -2.5 gives "-2" and 0.4
    // gives "0". Magnitudes as large as 1e300 or -1e19 are written in exponent form instead.
    for (const Case tc : {Case{37.9, "37"}, Case{-2.5, "-2"}, Case{25.0, "25"}, Case{0.4, "0"},
                          Case{1e300, "1e+300"}, Case{-1e19, "-1e+19"}}) {
        CanvasFixture f;
        const NodePtr a = f.addNeuron(QPointF(0, 0), 1), b = f.addNeuron(QPointF(50, 0), 2);
        const EdgePtr edge = f.connect(a, b);
        // This selects a single edge through isEdgeSelected and selectedEdge, with selectedEdges
        // left empty.
        f.c().isEdgeSelected = true;
        f.c().selectedEdge = edge;
        f.c().connectionsDirty = false;
        f.notifications = 0;
        f.c().setSynapticWeight(tc.weight);
        EXPECT_EQ(edge->connectionStrength, tc.weight);
        EXPECT_EQ(edge->label, QString::fromLatin1(tc.label));
        EXPECT_TRUE(f.c().connectionsDirty);
        EXPECT_EQ(f.notifications, 1);
    }
}

TEST(SynapticWeight, TrunkSelectionWinsOverTheSingleEdgeAndNonFiniteIsRefused) {
    CanvasFixture f;
    const NodePtr a = f.addNeuron(QPointF(0, 0), 1), b = f.addNeuron(QPointF(50, 0), 2), c = f.addNeuron(QPointF(90, 0), 3);
    // All three edges start at strength 10, so an edge the write skips is easy to spot.
    const EdgePtr ab = f.connect(a, b, 10), ac = f.connect(a, c, 10), bc = f.connect(b, c, 10);
    // With both selectedEdges filled and selectedEdge set, only the edges in selectedEdges get the
    // new weight, and bc keeps 10.
    f.c().selectedEdges.insert(ab);
    f.c().selectedEdges.insert(ac);
    f.c().isEdgeSelected = true;
    f.c().selectedEdge = bc;
    f.c().setSynapticWeight(40);
    EXPECT_EQ(ab->connectionStrength, 40);
    EXPECT_EQ(ac->connectionStrength, 40);
    EXPECT_EQ(bc->connectionStrength, 10);

    lvtest::LogCapture log;
    f.notifications = 0;
    // NaN and infinity are refused: weight and label stay at 40, no listener runs and a message is
    // logged.
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
        f.c().setSynapticWeight(bad);
    EXPECT_EQ(ab->connectionStrength, 40);
    EXPECT_EQ(ab->label, QStringLiteral("40"));
    EXPECT_EQ(f.notifications, 0);
    EXPECT_TRUE(log.contains(QStringLiteral("non-finite synaptic weight")));
}

TEST(VisualTargets, OnlyFiniteIntegralIndicesInsideTheListCount) {
    const QStringList labels{QStringLiteral("Red"), QStringLiteral("Blue"), QStringLiteral("Green")};
    struct Case {
        const char* name;
        QVariant value;
        std::optional<int> expected;
    };
    // Only whole, finite numbers within 0..2 for this three-entry list are accepted. So 2.0 and
    // int 0 pass, while 2.5, 3, -1, the non-finite values, text, a bool and an empty QVariant give
    // nothing.
    const Case cases[] = {
        {"2.0", QVariant(2.0), 2},
        {"int 0", QVariant(0), 0},
        {"2.5", QVariant(2.5), std::nullopt},
        {"3", QVariant(3), std::nullopt},
        {"-1", QVariant(-1), std::nullopt},
        {"infinity", QVariant(std::numeric_limits<double>::infinity()), std::nullopt},
        {"NaN", QVariant(std::numeric_limits<double>::quiet_NaN()), std::nullopt},
        {"text 2", QVariant(QStringLiteral("2")), std::nullopt},
        {"bool", QVariant(true), std::nullopt},
        {"nothing", QVariant(), std::nullopt},
    };
    CanvasFixture f;
    OrderedMap<QString, QString> icons;
    icons.insert({QStringLiteral("Green"), QStringLiteral("G")});
    // Only "Green" has an icon, so index 2 finds one and index 0 does not.
    f.c().setVisualTargetContract(icons, labels);
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        // The free function and the controller's three lookups must agree on every case for the
        // same list length.
        EXPECT_EQ(validatedVisualTargetIndex(tc.value, labels.size()), tc.expected);
        EXPECT_EQ(f.c().visualTargetIndexAt(tc.value), tc.expected);
        EXPECT_EQ(f.c().visualTargetLabelAt(tc.value).has_value(), tc.expected.has_value());
    }
    EXPECT_EQ(f.c().visualTargetLabelAt(2.0), QStringLiteral("Green"));
    EXPECT_EQ(f.c().visualTargetIconAt(2), QStringLiteral("G"));
    EXPECT_FALSE(f.c().visualTargetIconAt(0).has_value());  // a label without an icon
}

TEST(VisualTargets, SanitizingKeepsValidEntriesInOrder) {
    const std::vector<std::pair<QVariant, QVariant>> entries{
        {QStringLiteral("z"), 1},   {7, 1},  {QStringLiteral("a"), 2.0}, {QStringLiteral("b"), 5},
        {QStringLiteral("m"), 0.0}, {QStringLiteral("n"), QStringLiteral("1")},
    };
    // Entries with a string key and a valid index are kept in input order, with 2.0 read as 2. The
    // int key 7, the out-of-range 5 and the text "1" are dropped.
    const auto clean = sanitizedVisualTargetIndexMap(entries, 3);
    std::vector<std::pair<QString, int>> kept(clean.begin(), clean.end());
    EXPECT_EQ(kept, (std::vector<std::pair<QString, int>>{{"z", 1}, {"a", 2}, {"m", 0}}));
}
