/*
 * Tests a PhoneLiveSynapseInspectorRouteScope that wraps one child widget, sits on a fake route
 * and follows an inspector controller working over a canvas with a single edge. ScopeFixture
 * builds this set-up. FakeRoute records the local history entries the scope adds, so the tests can
 * simulate a back step. EscapeEater stands in for a child that consumes Escape itself. The tests
 * check three things: which Escape presses close the inspector, how the scope keeps exactly one
 * history entry while the inspector is open, and what happens when the controller is exchanged or
 * disposed or the scope is destroyed.
 */
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QTest>
#include <map>
#include <memory>

#include "app/features/live_tuning/live_synapse_route_scope.h"
#include "canvas/presentation/state/infinite_canvas_controller.h"
#include "canvas/presentation/view/node_renderer.h"

using namespace lv;

namespace {

// Passed to every showEdge call in these tests, as the availability under which the inspector may
// open.
constexpr LiveTuningAvailability kActive{LiveTuningAvailabilityKind::activeEditable, LiveTuningRouteMode::active, 2};

// A route whose "back" removes its newest local entry.
class FakeRoute final : public LocalHistoryRoute {
public:
    // Keys come from a counter that only grows, so a removed key is never handed out again. The
    // ordered map keeps the newest entry at rbegin().
    int addLocalHistoryEntry(std::function<void()> onRemove) override {
        entries[++last] = std::move(onRemove);
        return last;
    }
    // Unknown or already removed keys are ignored. The callback is moved out and its entry erased
    // before the callback runs, so a callback that calls back into removal finds nothing and
    // cannot fire twice.
    void removeLocalHistoryEntry(int entry) override {
        auto found = entries.find(entry);
        if (found == entries.end()) return;
        auto onRemove = std::move(found->second);
        entries.erase(found);
        onRemove();
    }
    // Returns false once no entry is left, which the tests read as back leaving the page.
    bool back() {
        if (entries.empty()) return false;
        removeLocalHistoryEntry(entries.rbegin()->first);
        return true;
    }
    std::map<int, std::function<void()>> entries;
    int last = 0;
};

// A child that keeps Escape for itself, as a text field being edited would.
class EscapeEater final : public QWidget {
protected:
    // Accepting Escape stops Qt from passing the event on to the parent. Other keys are ignored,
    // so they still travel upward.
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape) event->accept();
        else event->ignore();
    }
};

struct ScopeFixture {
    // Seventeen nodes are made and the one edge joins the last two. The inspector's first callback
    // accepts any edge, and its second copies the open state into synapseMenu.
    ScopeFixture() {
        std::vector<NodePtr> nodes;
        for (int i = 0; i < 17; ++i)
            nodes.push_back(std::make_shared<InfiniteCanvasNode>(std::make_shared<EmptyBox>(), NodeKey::create(),
                                                                 QPointF(0, 0), QSizeF(20, 20)));
        canvas = std::make_shared<InfiniteCanvasController>(nullptr, nodes, nullptr, nullptr, nullptr, nullptr);
        edge = std::make_shared<InfiniteCanvasEdge>(nodes[15]->key, nodes[16]->key);
        canvas->edges.push_back(edge);
        inspector = std::make_shared<PhoneLiveSynapseInspectorController>(
            canvas, [](const EdgePtr&) { return true; }, [this](bool open) { synapseMenu = open; });
        child = new QWidget;
        child->setFocusPolicy(Qt::StrongFocus);
        // The scope takes the child as its own child widget and sizes it to fill itself, as the
        // first test checks.
        scope = std::make_unique<PhoneLiveSynapseInspectorRouteScope>(child);
        scope->resize(300, 200);
        scope->setRoute(&route);
        scope->setController(inspector);
    }
    // A key press sent to the focused child, travelling up as the application delivers it.
    void press(QWidget* to, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool repeat = false) {
        // A QKeyEvent starts out accepted. Qt hands an ignored key event on to each parent in
        // turn, so an unhandled press reaches the scope.
        QKeyEvent event(QEvent::KeyPress, key, modifiers, QString(), repeat);
        QApplication::sendEvent(to, &event);
    }

    std::shared_ptr<InfiniteCanvasController> canvas;
    EdgePtr edge;
    std::shared_ptr<PhoneLiveSynapseInspectorController> inspector;
    // Starts true so the first test can see the close callback turn it false.
    bool synapseMenu = true;
    FakeRoute route;
    QWidget* child;
    std::unique_ptr<PhoneLiveSynapseInspectorRouteScope> scope;
};

}  // namespace

TEST(LiveSynapseRouteScope, EscapeUnhandledInsideThePageClosesTheInspector) {
    ScopeFixture f;
    f.scope->show();
    EXPECT_EQ(f.child->parentWidget(), f.scope.get());
    EXPECT_EQ(f.child->size(), f.scope->size());

    // Closed: Escape still closes, which clears the canvas's edge selection.
    f.canvas->isEdgeSelected = true;
    f.canvas->selectedEdge = f.edge;
    // The inspector has not been opened yet, yet Escape still runs the close path: the selection
    // is cleared and the callback reports closed.
    f.press(f.child, Qt::Key_Escape);
    EXPECT_FALSE(f.canvas->isEdgeSelected);
    EXPECT_EQ(f.canvas->selectedEdge, nullptr);
    EXPECT_FALSE(f.synapseMenu);

    // Open: Escape, its repeats included, closes.
    for (bool repeat : {false, true}) {
        ASSERT_TRUE(f.inspector->showEdge(f.edge, kActive));
        f.press(f.child, Qt::Key_Escape, Qt::NoModifier, repeat);
        EXPECT_FALSE(f.inspector->isOpen()) << "repeat " << repeat;
    }

    // With a modifier, or another key, nothing closes.
    ASSERT_TRUE(f.inspector->showEdge(f.edge, kActive));
    // Shift+Escape and Backspace both leave the inspector open.
    f.press(f.child, Qt::Key_Escape, Qt::ShiftModifier);
    f.press(f.child, Qt::Key_Backspace);
    EXPECT_TRUE(f.inspector->isOpen());

    // A child that takes Escape itself keeps it.
    auto* eater = new EscapeEater;
    eater->setParent(f.child);
    // The eater accepts the press, so it never reaches the scope. A press on the plain child still
    // does.
    f.press(eater, Qt::Key_Escape);
    EXPECT_TRUE(f.inspector->isOpen());
    f.press(f.child, Qt::Key_Escape);
    EXPECT_FALSE(f.inspector->isOpen());
}

TEST(LiveSynapseRouteScope, WithoutAnInspectorEscapeGoesOnToTheWindow) {
    ScopeFixture f;
    f.scope->setController(nullptr);
    QKeyEvent event(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Marked ignored before sending, so isAccepted afterwards shows only whether the scope took
    // it.
    event.ignore();
    QApplication::sendEvent(f.scope.get(), &event);
    EXPECT_FALSE(event.isAccepted());

    // A disposed inspector counts as none.
    f.inspector->dispose();
    f.scope->setController(f.inspector);
    EXPECT_EQ(f.scope->controller(), nullptr);
}

TEST(LiveSynapseRouteScope, BackClosesAnOpenInspectorInsteadOfLeavingThePage) {
    ScopeFixture f;
    EXPECT_FALSE(f.scope->hasHistoryEntry());
    ASSERT_TRUE(f.inspector->showEdge(f.edge, kActive));
    EXPECT_TRUE(f.scope->hasHistoryEntry());
    EXPECT_EQ(f.route.entries.size(), 1u);

    // The fake's back runs the entry's callback, which closes the inspector and clears the scope's
    // entry.
    EXPECT_TRUE(f.route.back());
    EXPECT_FALSE(f.inspector->isOpen());
    EXPECT_FALSE(f.scope->hasHistoryEntry());
    EXPECT_FALSE(f.route.back()) << "the next back leaves the page";

    // Closing by other means takes the entry away again.
    ASSERT_TRUE(f.inspector->showEdge(f.edge, kActive));
    EXPECT_EQ(f.route.entries.size(), 1u);
    // A close through the close button also removes the route entry.
    f.inspector->close(PhoneLiveSynapseInspectorCloseReason::closeButton);
    EXPECT_TRUE(f.route.entries.empty());

    // Exchanging the controller drops the old one's entry and follows the new one.
    ASSERT_TRUE(f.inspector->showEdge(f.edge, kActive));
    auto next = std::make_shared<PhoneLiveSynapseInspectorController>(f.canvas, [](const EdgePtr&) { return true; },
                                                                      nullptr);
    f.scope->setController(next);
    EXPECT_TRUE(f.route.entries.empty());
    ASSERT_TRUE(next->showEdge(f.edge, kActive));
    EXPECT_EQ(f.route.entries.size(), 1u);
    // After the exchange the old controller has no listeners left, so the scope no longer follows
    // it.
    const int oldListeners = f.inspector->listenerCount();
    EXPECT_EQ(oldListeners, 0);

    // Teardown takes its entry with it and leaves the inspector as it was.
    f.scope.reset();
    EXPECT_TRUE(f.route.entries.empty());
    EXPECT_TRUE(next->isOpen());
    EXPECT_EQ(next->listenerCount(), 0);
}
