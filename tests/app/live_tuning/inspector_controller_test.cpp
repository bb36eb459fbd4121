/*
 * Checks the live tuning availability value and the phone synapse inspector that opens on one user
 * connection. LiveTuningAvailability carries a kind, a route mode and a run revision.
 * withRobotLock derives the locked or unlocked value, and equality and hash use all three fields.
 * The inspector picks its state from an availability and an edge, keeps the canvas's selection and
 * hover in step, and reports menu changes through a callback. It tells its listeners only of real
 * transitions and closes on the canvas notification after its edge is deleted or rewired.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/features/live_tuning/live_synapse_inspector_controller.h"
#include "app/features/live_tuning/live_tuning_availability.h"
#include "canvas/presentation/state/infinite_canvas_controller.h"
#include "canvas/presentation/view/node_renderer.h"

using namespace lv;

namespace {

using Kind = LiveTuningAvailabilityKind;
using Mode = LiveTuningRouteMode;
using Reason = PhoneLiveSynapseInspectorCloseReason;
using StateKind = PhoneLiveSynapseInspectorStateKind;

// An editable run on the active route at revision 3; kSuspended is the suspended counterpart at
// revision 4.
constexpr LiveTuningAvailability kActive{Kind::activeEditable, Mode::active, 3};
constexpr LiveTuningAvailability kSuspended{Kind::suspendedEditable, Mode::suspended, 4};

// A canvas with the fifteen base nodes and two user neurons joined both ways,
// plus an edge from a fixed robot neuron to a user neuron.
struct InspectorCanvas {
    // Nodes 0 to 14 are the base nodes, and 15 and 16 are the user neurons a and b.
    InspectorCanvas() {
        std::vector<NodePtr> nodes;
        for (int i = 0; i < 17; ++i)
            nodes.push_back(std::make_shared<InfiniteCanvasNode>(std::make_shared<EmptyBox>(), NodeKey::create(),
                                                                 QPointF(0, 0), QSizeF(20, 20)));
        canvas = std::make_shared<InfiniteCanvasController>(nullptr, nodes, nullptr, nullptr, nullptr, nullptr);
        a = canvas->nodes[15];
        b = canvas->nodes[16];
        userEdge = edge(a, b);
        backEdge = edge(b, a);
        robotEdge = edge(canvas->nodes[2], a);
        // Reset before the listener is added, so only notifications after construction count.
        canvasNotifications = 0;
        canvas->addListener([this] { ++canvasNotifications; });
        // The inspector accepts an edge only if isUserEdge passes, and each menu open or close it
        // reports is appended to menus.
        inspector = std::make_shared<PhoneLiveSynapseInspectorController>(
            canvas, [this](const EdgePtr& e) { return isUserEdge(e); }, [this](bool open) { menus.push_back(open); });
        inspector->addListener([this] { ++transitions; });
    }
    // Appends to the canvas's edge list, so the list reads userEdge, backEdge, robotEdge, and
    // erasing the first entry later removes userEdge.
    EdgePtr edge(const NodePtr& from, const NodePtr& to) {
        auto e = std::make_shared<InfiniteCanvasEdge>(from->key, to->key);
        canvas->edges.push_back(e);
        return e;
    }
    // A user edge has both ends at index 15 or above; an end on a base node, such as robotEdge's
    // start at node 2, fails.
    bool isUserEdge(const EdgePtr& e) const {
        return canvas->nodes.indexOf(e->from) >= 15 && canvas->nodes.indexOf(e->to) >= 15;
    }
    // Marks e as hovered the way the canvas does, edge and flag together.
    void hover(const EdgePtr& e) {
        canvas->hoveredEdge = e;
        canvas->isEdgeHovered = true;
    }
    // Selected means selection and hover both on e, with e alone in selectedEdges.
    void expectSelected(const EdgePtr& e) const {
        EXPECT_TRUE(canvas->isEdgeSelected);
        EXPECT_TRUE(canvas->isEdgeHovered);
        EXPECT_EQ(canvas->selectedEdge, e);
        EXPECT_EQ(canvas->hoveredEdge, e);
        ASSERT_EQ(canvas->selectedEdges.size(), 1u);
        EXPECT_EQ(*canvas->selectedEdges.begin(), e);
    }
    void expectCleared() const {
        EXPECT_FALSE(canvas->isEdgeSelected);
        EXPECT_FALSE(canvas->isEdgeHovered);
        EXPECT_EQ(canvas->selectedEdge, nullptr);
        EXPECT_EQ(canvas->hoveredEdge, nullptr);
        EXPECT_TRUE(canvas->selectedEdges.empty());
    }

    std::shared_ptr<InfiniteCanvasController> canvas;
    NodePtr a, b;
    EdgePtr userEdge, backEdge, robotEdge;
    std::shared_ptr<PhoneLiveSynapseInspectorController> inspector;
    std::vector<bool> menus;
    int transitions = 0;
    int canvasNotifications = 0;
};

}  // namespace

TEST(LiveTuningAvailability, RobotLockFollowsTheRunAndGivesWayWhenTheRobotLeaves) {
    struct Case {
        LiveTuningAvailability given;
        bool robot;
        LiveTuningAvailability expected;
    };
    // With a robot, every non-hidden availability becomes robotLocked, keeping its mode and
    // revision. Without one, a lock gives way by route mode: active or suspended return editable
    // at their revision, or hidden at revision 0, and starting becomes starting(), dropping
    // revision 5. Hidden stays hidden, and an unlocked value without a robot is unchanged.
    const std::vector<Case> cases{
        {kActive, true, {Kind::robotLocked, Mode::active, 3}},
        {{Kind::robotLocked, Mode::active, 3}, false, kActive},
        {{Kind::robotLocked, Mode::active, 0}, false, LiveTuningAvailability::hidden()},
        {{Kind::robotLocked, Mode::starting, 5}, false, LiveTuningAvailability::starting()},
        {{Kind::robotLocked, Mode::suspended, 4}, false, kSuspended},
        {{Kind::robotLocked, Mode::suspended, 0}, false, LiveTuningAvailability::hidden()},
        {{Kind::robotLocked, Mode::hidden, 9}, false, LiveTuningAvailability::hidden()},
        {LiveTuningAvailability::hidden(), true, LiveTuningAvailability::hidden()},
        {LiveTuningAvailability::starting(), false, LiveTuningAvailability::starting()},
        {LiveTuningAvailability::starting(), true, {Kind::robotLocked, Mode::starting, 0}},
        {kSuspended, false, kSuspended},
    };
    for (const Case& c : cases) {
        const auto got = c.given.withRobotLock(c.robot);
        EXPECT_EQ(got, c.expected) << "kind " << int(c.given.kind) << " mode " << int(c.given.routeMode) << " rev "
                                   << c.given.runRevision << " robot " << c.robot;
    }
}

TEST(LiveTuningAvailability, EqualityAndHashTakeAllThreeFields) {
    EXPECT_FALSE(LiveTuningAvailability::hidden().interactionAvailable());
    EXPECT_TRUE(LiveTuningAvailability::starting().interactionAvailable());
    // starting() carries revision 0, which is why a locked starting value at revision 5 unlocks to
    // it.
    EXPECT_EQ(LiveTuningAvailability::starting().runRevision, 0);
    const LiveTuningAvailability other{Kind::activeEditable, Mode::active, 4};
    EXPECT_NE(kActive, other);
    EXPECT_NE(kActive, (LiveTuningAvailability{Kind::activeEditable, Mode::suspended, 3}));
    EXPECT_EQ(kActive, (LiveTuningAvailability{Kind::activeEditable, Mode::active, 3}));
    // Equal values hash alike; the inequality rests on revisions 3 and 4 giving different hashes.
    EXPECT_EQ(std::hash<LiveTuningAvailability>{}(kActive), std::hash<LiveTuningAvailability>{}(kActive));
    EXPECT_NE(std::hash<LiveTuningAvailability>{}(kActive), std::hash<LiveTuningAvailability>{}(other));
}

TEST(LiveSynapseEdgeIdentity, ResolvesOnlyTheSameEdgeObjectWithTheSameEnds) {
    InspectorCanvas f;
    const auto identity = LiveSynapseEdgeIdentity::fromEdge(f.userEdge);
    EXPECT_EQ(identity.resolve(f.canvas->edges), f.userEdge);

    // An equal-looking replacement is another edge.
    auto lookalike = std::make_shared<InfiniteCanvasEdge>(f.a->key, f.b->key);
    // Resolving looks for the very edge object, so an edge with the same two keys does not match.
    EXPECT_EQ(identity.resolve({lookalike, f.backEdge}), nullptr);
    EXPECT_FALSE(identity == LiveSynapseEdgeIdentity::fromEdge(lookalike));

    // The same object with a new key object at one end is no longer the inspected connection.
    f.userEdge->from = NodeKey::create();
    EXPECT_EQ(identity.resolve(f.canvas->edges), nullptr);
    f.userEdge->from = f.a->key;  // a copy of the original key is the same key
    EXPECT_EQ(identity.resolve(f.canvas->edges), f.userEdge);
    // Same object, but its end now differs from when the identity was taken, so it no longer
    // resolves.
    f.userEdge->to = f.a->key;
    EXPECT_EQ(identity.resolve(f.canvas->edges), nullptr);
}

TEST(PhoneLiveSynapseInspector, StartsClosedAndEveryCloseOfAClosedOneClearsTheCanvasQuietly) {
    InspectorCanvas f;
    EXPECT_FALSE(f.inspector->isOpen());
    EXPECT_EQ(f.inspector->state().kind(), StateKind::closed);
    EXPECT_EQ(f.inspector->availability(), LiveTuningAvailability::hidden());
    EXPECT_EQ(f.inspector->displayedEdge(), nullptr);

    // Each pass dirties the canvas first, so every reason is shown to clear it. Each close answers
    // false because no state changed, yet the menu is told closed every time.
    for (Reason reason : {Reason::escape, Reason::menuChange, Reason::brainLoadOrReset, Reason::pauseOrStop}) {
        f.canvas->selectedEdge = f.userEdge;
        f.canvas->isEdgeSelected = true;
        f.hover(f.backEdge);
        f.canvas->selectedEdges.insert(f.userEdge);
        EXPECT_FALSE(f.inspector->close(reason));
        f.expectCleared();
        ASSERT_FALSE(f.menus.empty());
        EXPECT_FALSE(f.menus.back());
    }
    // Closing what was already closed is no transition.
    EXPECT_EQ(f.transitions, 0);
    EXPECT_EQ(f.canvasNotifications, 0) << "the canvas is not told; it shows the change at its next redraw";
}

TEST(PhoneLiveSynapseInspector, HiddenAvailabilityNeverOpens) {
    InspectorCanvas f;
    f.hover(f.userEdge);
    EXPECT_FALSE(f.inspector->selectCanvasCandidate(false));
    EXPECT_FALSE(f.inspector->showEdge(f.userEdge, LiveTuningAvailability::hidden()));
    // With the stored availability hidden, these argument-free calls open nothing either.
    EXPECT_FALSE(f.inspector->setAvailability());
    EXPECT_FALSE(f.inspector->republishAvailability());
    EXPECT_FALSE(f.inspector->isOpen());
    EXPECT_EQ(f.transitions, 0);
    // Even while refusing, these calls clear the hover the test set.
    f.expectCleared();
}

TEST(PhoneLiveSynapseInspector, ShowEdgePicksTheStateByAvailabilityAndSynchronisesTheCanvas) {
    struct Case {
        LiveTuningAvailability availability;
        StateKind kind;
        LiveTuningAvailability carried;
    };
    // The state kind follows the availability's kind. A starting availability is carried as
    // starting(), so its revision 7 becomes 0, while the others are carried unchanged.
    const std::vector<Case> cases{
        {{Kind::starting, Mode::starting, 7}, StateKind::preparing, LiveTuningAvailability::starting()},
        {kActive, StateKind::editing, kActive},
        {kSuspended, StateKind::suspendedEditing, kSuspended},
        {{Kind::robotLocked, Mode::active, 2}, StateKind::robotLocked, {Kind::robotLocked, Mode::active, 2}},
    };
    for (const Case& c : cases) {
        InspectorCanvas f;
        EXPECT_TRUE(f.inspector->showEdge(f.userEdge, c.availability));
        EXPECT_EQ(f.inspector->state().kind(), c.kind);
        EXPECT_EQ(f.inspector->state().availability(), c.carried);
        EXPECT_TRUE(f.inspector->isOpen());
        EXPECT_EQ(f.inspector->displayedEdge(), f.userEdge);
        EXPECT_EQ(f.transitions, 1);
        f.expectSelected(f.userEdge);
        EXPECT_EQ(f.menus, std::vector<bool>{true});

        // The snapshot names the same edge and allows the compact surface while that edge is open
        // and still on the canvas.
        const auto snapshot = f.inspector->snapshot();
        EXPECT_EQ(snapshot.displayedEdge, f.userEdge);
        EXPECT_TRUE(snapshot.canComposeCompactSurface());
    }
}

TEST(PhoneLiveSynapseInspector, TransitionsNotifyOnlyWhenTheStateChanges) {
    InspectorCanvas f;
    ASSERT_TRUE(f.inspector->showEdge(f.userEdge, kActive));
    EXPECT_EQ(f.transitions, 1);

    // The same state again: the canvas is resynchronised, nobody is told.
    f.canvas->isEdgeSelected = false;
    // showEdge answers true only for a transition, yet still restores the canvas's selection.
    EXPECT_FALSE(f.inspector->showEdge(f.userEdge, kActive));
    EXPECT_EQ(f.transitions, 1);
    f.expectSelected(f.userEdge);

    // Another availability, another edge: each a transition.
    EXPECT_TRUE(f.inspector->showEdge(f.userEdge, {Kind::activeEditable, Mode::active, 4}));
    EXPECT_TRUE(f.inspector->showEdge(f.backEdge, {Kind::activeEditable, Mode::active, 4}));
    EXPECT_EQ(f.transitions, 3);
    f.expectSelected(f.backEdge);

    // A close of an open inspector is a transition; a second close is not.
    EXPECT_TRUE(f.inspector->close(Reason::closeButton));
    EXPECT_EQ(f.transitions, 4);
    f.expectCleared();
    EXPECT_FALSE(f.inspector->close(Reason::closeButton));
    EXPECT_EQ(f.transitions, 4);
    // None of these steps notifies the canvas listeners.
    EXPECT_EQ(f.canvasNotifications, 0);
}

TEST(PhoneLiveSynapseInspector, RefusedEdgesCloseAnOpenInspector) {
    InspectorCanvas f;
    ASSERT_TRUE(f.inspector->showEdge(f.userEdge, kActive));
    // A robot edge fails the predicate.
    EXPECT_TRUE(f.inspector->showEdge(f.robotEdge, kActive));
    EXPECT_FALSE(f.inspector->isOpen());
    f.expectCleared();

    ASSERT_TRUE(f.inspector->showEdge(f.userEdge, kActive));
    // Same keys as userEdge but not in canvas->edges, so it is refused.
    auto stranger = std::make_shared<InfiniteCanvasEdge>(f.a->key, f.b->key);
    EXPECT_TRUE(f.inspector->showEdge(stranger, kActive)) << "an edge not on the canvas closes";
    EXPECT_FALSE(f.inspector->isOpen());

    ASSERT_TRUE(f.inspector->showEdge(f.userEdge, kActive));
    EXPECT_FALSE(f.inspector->showEdge(f.userEdge, LiveTuningAvailability::hidden()));
    EXPECT_FALSE(f.inspector->isOpen()) << "a hidden availability closes and answers false";
}

TEST(PhoneLiveSynapseInspector, CanvasCandidateFollowsTheHoveredEdgeAndTheRobotLock) {
    InspectorCanvas f;
    // The stored availability is hidden, so a hover alone does not open it.
    f.hover(f.userEdge);
    EXPECT_FALSE(f.inspector->selectCanvasCandidate(false));

    // Opening through showEdge stores kActive, which the later candidate selections lock or
    // unlock.
    ASSERT_TRUE(f.inspector->showEdge(f.backEdge, kActive));
    f.hover(f.userEdge);
    // With a robot present, the hovered edge opens robotLocked.
    EXPECT_TRUE(f.inspector->selectCanvasCandidate(true));
    EXPECT_EQ(f.inspector->state().kind(), StateKind::robotLocked);
    EXPECT_EQ(f.inspector->displayedEdge(), f.userEdge);

    // Without a robot the lock gives way to the run's own state.
    f.hover(f.userEdge);
    EXPECT_TRUE(f.inspector->selectCanvasCandidate(false));
    EXPECT_EQ(f.inspector->state().kind(), StateKind::editing);

    // A robot edge under the pointer, or nothing under it, closes.
    f.hover(f.robotEdge);
    // Closing is a transition, so it answers true; once closed, nothing hovered answers false.
    EXPECT_TRUE(f.inspector->selectCanvasCandidate(false));
    EXPECT_FALSE(f.inspector->isOpen());
    f.canvas->isEdgeHovered = false;
    EXPECT_FALSE(f.inspector->selectCanvasCandidate(false));
}

TEST(PhoneLiveSynapseInspector, SetAvailabilityHidesAndClosesOnce) {
    InspectorCanvas f;
    ASSERT_TRUE(f.inspector->showEdge(f.userEdge, kActive));
    // Republishing with no arguments sets the stored availability to hidden, which closes the open
    // inspector as the second transition.
    EXPECT_TRUE(f.inspector->republishAvailability());
    EXPECT_EQ(f.inspector->availability(), LiveTuningAvailability::hidden());
    EXPECT_FALSE(f.inspector->isOpen());
    EXPECT_EQ(f.transitions, 2);
    // Already hidden and closed, so this changes nothing and tells nobody.
    EXPECT_FALSE(f.inspector->setAvailability());
    EXPECT_EQ(f.transitions, 2);
}

TEST(PhoneLiveSynapseInspector, ADeletedOrRewiredEdgeClosesAtTheCanvasNextNotification) {
    InspectorCanvas f;
    ASSERT_TRUE(f.inspector->showEdge(f.userEdge, kActive));
    f.canvas->notifyListeners();
    EXPECT_TRUE(f.inspector->isOpen()) << "an unchanged edge stays";

    // Removes userEdge, the first edge added.
    f.canvas->edges.erase(f.canvas->edges.begin());
    // displayedEdge resolves against the canvas at once and becomes null, but the inspector stays
    // open until the canvas notifies.
    EXPECT_EQ(f.inspector->displayedEdge(), nullptr);
    EXPECT_FALSE(f.inspector->snapshot().canComposeCompactSurface());
    f.canvas->notifyListeners();
    EXPECT_FALSE(f.inspector->isOpen());
    EXPECT_EQ(f.transitions, 2);
    f.expectCleared();

    ASSERT_TRUE(f.inspector->showEdge(f.backEdge, kActive));
    // Node 3 is a base node, so the rewired edge fails isUserEdge and no longer resolves.
    f.backEdge->to = f.canvas->nodes[3]->key;  // now ends on a robot neuron
    EXPECT_EQ(f.inspector->displayedEdge(), nullptr);
    f.canvas->notifyListeners();
    EXPECT_FALSE(f.inspector->isOpen());
}

TEST(PhoneLiveSynapseInspector, DisposeClosesSilentlyAndStopsFollowingTheCanvas) {
    InspectorCanvas f;
    ASSERT_TRUE(f.inspector->showEdge(f.userEdge, kActive));
    // Counted while open, so the drop by one shows that dispose removed the inspector's canvas
    // listener.
    const int listening = f.canvas->listenerCount();
    f.inspector->dispose();
    EXPECT_TRUE(f.inspector->isDisposed());
    EXPECT_FALSE(f.inspector->isOpen());
    EXPECT_EQ(f.transitions, 1) << "dispose tells nobody";
    f.expectCleared();
    EXPECT_EQ(f.canvas->listenerCount(), listening - 1);
    // A close after disposal still resynchronises, and notifies nobody.
    f.canvas->isEdgeSelected = true;
    EXPECT_FALSE(f.inspector->close(Reason::escape));
    EXPECT_FALSE(f.canvas->isEdgeSelected);
    f.inspector->dispose();  // twice is harmless
}

TEST(PhoneLiveSynapseInspector, DestroyingAnUndisposedInspectorLeavesTheCanvasListenerFree) {
    InspectorCanvas f;
    const int listening = f.canvas->listenerCount();
    // Releasing the fixture's reference destroys the inspector without dispose, and the listener
    // count shows it unregistered from the canvas anyway.
    f.inspector.reset();
    EXPECT_EQ(f.canvas->listenerCount(), listening - 1);
    f.canvas->notifyListeners();  // must not reach the destroyed inspector
}
