/*
 * Checks how the design page drives the phone live synapse inspector. The tests cover its lifetime
 * with the page, the paths that close it and clear the edge selection, the gate that keeps live
 * tuning off, which edges count as tunable, refused weight edits, the feature flag and the card
 * setup. selectWithCard puts every edge-selection field and the synapse card flag into a selected
 * state. expectSelectionClosed checks that each of them was cleared. The EditingPage, ShownPage
 * and PageHarness fixtures supply the page, canvas controller and buffers.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <stdexcept>

#include "app/features/live_tuning/live_synapse_route_scope.h"
#include "tests/app/brain_edit_fixture.h"
#include "tests/app/shown_page.h"

using namespace lv;
using namespace lvtest;

namespace {

using Reason = PhoneLiveSynapseInspectorCloseReason;

// An edge selected and hovered on the canvas with its synapse card open.
void selectWithCard(DesignBrainPageState& page, const EdgePtr& edge) {
    // Sets the single-edge fields, the hover fields, the edge set and the card flag together. A
    // close that misses any one of them then fails expectSelectionClosed.
    auto& c = *page.canvas.canvasController;
    c.selectedEdge = edge;
    c.isEdgeSelected = true;
    c.hoveredEdge = edge;
    c.isEdgeHovered = true;
    c.selectedEdges.insert(edge);
    page.cards.isSynapseMenu = true;
}

// The what text is appended to each failure to name the closing path being checked.
void expectSelectionClosed(const DesignBrainPageState& page, const char* what) {
    const auto& c = *page.canvas.canvasController;
    EXPECT_FALSE(c.isEdgeSelected) << what;
    EXPECT_FALSE(c.isEdgeHovered) << what;
    EXPECT_EQ(c.selectedEdge, nullptr) << what;
    EXPECT_EQ(c.hoveredEdge, nullptr) << what;
    EXPECT_TRUE(c.selectedEdges.empty()) << what;
    EXPECT_FALSE(page.cards.isSynapseMenu) << what;
}

}  // namespace

TEST(PageLiveTuning, TheInspectorComesWithTheCanvasStaysHiddenAndGoesWithThePage) {
    EditingPage p;
    auto& page = p.page;
    const auto inspector = page.services._phoneLiveSynapseInspector;
    // ASSERT rather than EXPECT, because every later line dereferences the inspector.
    ASSERT_NE(inspector, nullptr);
    EXPECT_FALSE(inspector->isOpen());
    EXPECT_EQ(inspector->availability(), LiveTuningAvailability::hidden());
    // The freshly built inspector has exactly one listener.
    EXPECT_EQ(inspector->listenerCount(), 1);
    EXPECT_EQ(page._liveTuningAvailability(), LiveTuningAvailability::hidden());
    EXPECT_FALSE(page._liveTuneActive());
    EXPECT_FALSE(page._usesPhoneLiveSynapseInspector());
    EXPECT_FALSE(page.canvas.canvasController->liveTuneMode);
    EXPECT_FALSE((*page.services._liveTuningController)->isActive());

    // After dispose the page drops its handle, and the inspector object itself reports it is
    // disposed.
    page.dispose();
    EXPECT_EQ(page.services._phoneLiveSynapseInspector, nullptr);
    EXPECT_TRUE(inspector->isDisposed());
}

TEST(PageLiveTuning, EscapeOnThePageClearsTheEdgeSelectionWithoutARedraw) {
    ShownPage p;
    const NodePtr a = p.state._makeUserNeuron({300, 300}, 0);
    const NodePtr b = p.state._makeUserNeuron({360, 320}, 0);
    p.controller->addLink(a->key, b->key);
    const EdgePtr edge = p.controller->edges.back();
    // setState plus processEvents builds the shown page, so routeScope() exists for the check
    // below.
    p.page.state().setState();
    QApplication::processEvents();
    EXPECT_EQ(p.page.routeScope()->controller(), p.state.services._phoneLiveSynapseInspector);

    selectWithCard(p.state, edge);
    // Snapshots of the change and build counters, so the test can prove Escape closed the
    // selection silently.
    const auto notifications = p.controller->changeCount();
    const int builds = p.page.buildCount();
    // The canvas has the focus; it does not take Escape, so the key travels up to the scope.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(p.canvas, &escape);
    expectSelectionClosed(p.state, "escape");
    EXPECT_EQ(p.controller->changeCount(), notifications) << "the canvas is not notified";
    EXPECT_EQ(p.page.buildCount(), builds) << "the page is not rebuilt";
}

TEST(PageLiveTuning, MenuChangesAndBrainReplacementCloseThroughTheInspector) {
    EditingPage p;
    auto& page = p.page;
    const EdgePtr edge = p.link(p.neuron(), p.neuron());
    const std::vector<std::pair<const char*, std::function<void()>>> closers{
        {"clearUIMenu", [&] { page.clearUIMenu(); }},
        {"another menu", [&] { page._rightToolbarCallback(3); }},
        {"back to design", [&] { page._rightToolbarCallback(0); }},
        {"brain load or reset", [&] { page._retirePlayForGraphReplacement(); }},
        {"direct close", [&] { page._closePhoneLiveSynapseInspector(Reason::menuChange); }},
    };
    // Each path starts from a fresh selection, so one closer's effect cannot hide another's.
    for (const auto& [what, close] : closers) {
        selectWithCard(page, edge);
        close();
        expectSelectionClosed(page, what);
    }
    // The same menu again is no change: the selection stays.
    selectWithCard(page, edge);
    // The earlier "back to design" closer left menu 0 current, so selecting 0 again is a repeat
    // and must not close.
    page._rightToolbarCallback(0);
    EXPECT_TRUE(page.canvas.canvasController->isEdgeSelected);
}

TEST(PageLiveTuning, BrainReplacementResetsTheRunRevision) {
    EditingPage p;
    auto& mutations = **p.page.services._engineMutations;
    mutations.prepareForRun();
    // The buffers are attached but no run is started, so the revision starts at 0.
    mutations.attach(p.buffers().connectomeBufView(), DesignBrainPageStatics::instance().neuronSize);
    // No run yet: the revision stays 0 after the retirement as before.
    p.page._retirePlayForGraphReplacement();
    EXPECT_EQ(mutations.currentRevision(), 0);
    // The check compares addresses: the tuning controller must still hold this same mutations
    // object after the retirement.
    EXPECT_EQ(&(*p.page.services._liveTuningController)->mutations(), &mutations);
}

TEST(PageLiveTuning, BeforeTheCanvasExistsCloseAndGateDoNothing) {
    NeuronSizeGuard guard;
    PageHarness harness;
    DesignBrainPageState page(harness.services());
    // The card flag is set without a canvas controller. It staying true proves the close did not
    // touch page state.
    page.cards.isSynapseMenu = true;
    page._closePhoneLiveSynapseInspector(Reason::brainLoadOrReset);
    page._syncLiveTuneGate();
    EXPECT_EQ(page.services._phoneLiveSynapseInspector, nullptr);
    EXPECT_TRUE(page.cards.isSynapseMenu);
}

TEST(PageLiveTuning, TheGateKeepsLiveTuneOffAndDeselectsEverythingWhilePlaying) {
    EditingPage p;
    auto& page = p.page;
    auto& c = *p.canvas;
    const NodePtr a = p.neuron();
    const EdgePtr edge = p.link(a, p.neuron());

    c.liveTuneMode = c.liveTuneHoverOnly = c.playViewportGestures = true;
    selectWithCard(page, edge);
    c.setSelection({a->key});
    // Not playing: the gate switches off all three live-tune flags but leaves the edge selection
    // and the card in place.
    page._syncLiveTuneGate();
    EXPECT_FALSE(c.liveTuneMode);
    EXPECT_FALSE(c.liveTuneHoverOnly);
    EXPECT_FALSE(c.playViewportGestures);
    EXPECT_TRUE(c.isEdgeSelected) << "designing: the selection stays";
    EXPECT_TRUE(page.cards.isSynapseMenu);

    // Once playing, the same gate also clears the edge and node selections and the card. Unlike
    // Escape, it does notify the canvas.
    c.isPlaying = true;
    const auto notifications = c.changeCount();
    page._syncLiveTuneGate();
    EXPECT_FALSE(c.isEdgeSelected);
    EXPECT_EQ(c.selectedEdge, nullptr);
    EXPECT_FALSE(c.hasSelection());
    EXPECT_FALSE(page.cards.isSynapseMenu);
    EXPECT_GT(c.changeCount(), notifications) << "deselecting all tells the canvas";
}

TEST(PageLiveTuning, OnlyUserToUserEdgesCountAsLiveTuneEdges) {
    EditingPage p;
    auto& page = p.page;
    auto& c = *p.canvas;
    const NodePtr a = p.neuron();
    const NodePtr b = p.neuron();
    const EdgePtr user = p.link(a, b);
    EXPECT_TRUE(page._isLiveTuneNeuronEdge(user));
    EXPECT_TRUE(c.liveTuneEdgeFilter(user));
    EXPECT_TRUE(page._isCurrentEligibleLiveTuneEdge(user));
    // Canvas nodes at indices 2 to 14 are rejected in either direction. The canvas filter is only
    // checked for the outgoing case.
    for (int fixed = 2; fixed <= 14; ++fixed) {
        const auto in = std::make_shared<InfiniteCanvasEdge>(c.nodes[fixed]->key, a->key);
        const auto out = std::make_shared<InfiniteCanvasEdge>(a->key, c.nodes[fixed]->key);
        EXPECT_FALSE(page._isLiveTuneNeuronEdge(in)) << fixed;
        EXPECT_FALSE(page._isLiveTuneNeuronEdge(out)) << fixed;
        EXPECT_FALSE(c.liveTuneEdgeFilter(out)) << fixed;
    }
    // An edge whose end node does not exist is not a neuron edge.
    const auto missing = std::make_shared<InfiniteCanvasEdge>(a->key, NodeKey::create());
    EXPECT_FALSE(page._isLiveTuneNeuronEdge(missing));
    // Same endpoints as user, but a new edge object the controller does not hold. It counts as a
    // neuron edge but not as a current eligible one.
    const auto offCanvas = std::make_shared<InfiniteCanvasEdge>(a->key, b->key);
    EXPECT_TRUE(page._isLiveTuneNeuronEdge(offCanvas));
    EXPECT_FALSE(page._isCurrentEligibleLiveTuneEdge(offCanvas));

    // The selection offered for tuning keeps only user edges.
    const auto robot = std::make_shared<InfiniteCanvasEdge>(c.nodes[2]->key, a->key);
    c.selectedEdges.insert(robot);
    c.selectedEdges.insert(user);
    // From a mixed selection set only the user edge is offered. A lone robot selectedEdge yields
    // nothing.
    EXPECT_EQ(page._selectedLiveTuneEdges(), std::vector<EdgePtr>{user});
    c.selectedEdges.clear();
    c.selectedEdge = robot;
    EXPECT_TRUE(page._selectedLiveTuneEdges().empty());

    // A tap while playing with live input picks no edge: live tuning is off.
    c.hoveredEdge = user;
    c.isEdgeHovered = true;
    // With live input active a tap over the hovered edge selects nothing. Once input stops, the
    // same tap selects it.
    page.play.isPlayingInputActive = true;
    page._handleCanvasTapUp();
    EXPECT_FALSE(c.isEdgeSelected);
    page.play.isPlayingInputActive = false;
    page._handleCanvasTapUp();
    EXPECT_TRUE(c.isEdgeSelected);
    EXPECT_EQ(c.selectedEdge, user);
}

TEST(PageLiveTuning, WeightChangesAndCutsAreRefusedAndChangeNothing) {
    EditingPage p;
    auto& page = p.page;
    const NodePtr a = p.neuron();
    const NodePtr b = p.neuron();
    const EdgePtr edge = p.link(a, b);
    // The edge, the document map, the engine buffer cell and the slider all start at 30. The
    // checks below prove that no store moved.
    edge->connectionStrength = 30;
    const QString key = EditingPage::key(a, b);
    page.document.mapConnectome.insert_or_assign(key, 30.0);
    const int cell = p.cell(a, b);
    p.buffers().connectomeBufView().set(cell, 30.0);
    p.selectEdge(edge);
    p.settle();
    page.cards.sldSynapticWeight = 30;

    EXPECT_EQ(page._liveTuneEdgeKey(edge), key);
    // The direct apply returns false, and the weight and cut/restore calls also leave every store
    // as it was.
    EXPECT_FALSE(page._applyLiveTuneEdge(edge, 70));
    page._applyLiveTuneWeight(70.5);
    page._toggleLiveTuneCutRestore();
    EXPECT_DOUBLE_EQ(edge->connectionStrength, 30);
    EXPECT_DOUBLE_EQ(page.document.mapConnectome.at(key).toDouble(), 30);
    EXPECT_DOUBLE_EQ(p.buffers().connectomeBufView().get(cell), 30);
    EXPECT_DOUBLE_EQ(page.cards.sldSynapticWeight, 30);
    EXPECT_FALSE(p.unsaved());
    // The cut remembers the weight it would restore, though nothing was cut.
    EXPECT_DOUBLE_EQ(page.cards._liveTuneCutWeights.at(key), 30);
    EXPECT_FALSE(page._liveTuneSelectionIsCut());

    const auto dangling = std::make_shared<InfiniteCanvasEdge>(a->key, NodeKey::create());
    // Looking up the key of an edge with a missing end node throws, with a message starting
    // "Neuron not found: ".
    try {
        page._liveTuneEdgeKey(dangling);
        FAIL() << "a missing end node must be reported";
    } catch (const std::exception& error) {
        EXPECT_TRUE(QString::fromUtf8(error.what()).startsWith("Neuron not found: ")) << error.what();
    }
    // The same edge given to apply returns false instead of throwing, so eligibility must be
    // checked before the key look-up.
    EXPECT_FALSE(page._applyLiveTuneEdge(dangling, 10)) << "ineligible before any look-up";
}

TEST(PageLiveTuning, TheFeatureFlagReadsItsPreferenceWithoutEffect) {
    NeuronSizeGuard guard;
    PageHarness harness(PageHarness::Options{.realEngine = true});
    harness.prefs.setValue(QStringLiteral("dev.play_live_tuning.enabled"), true);
    auto& page = harness.start();
    page._layOutCanvas(QSizeF(870, 600));
    const auto& flag = page.services._liveTuningFeatureFlag;
    ASSERT_NE(flag, nullptr);
    EXPECT_TRUE(flag->isLoaded());
    // The preference is stored as true, yet the flag reports disabled after loading.
    EXPECT_FALSE(flag->enabled()) << "the preference is read but enables nothing";
    EXPECT_EQ(LiveTuningFeatureFlag::kKey, QStringLiteral("dev.play_live_tuning.enabled"));
    EXPECT_FALSE(page._liveTuneActive());

    // A notification runs the gate again: the canvas stays out of live-tune mode.
    page.canvas.canvasController->liveTuneMode = true;
    // Notifying the flag's listeners runs the gate again, which turns the forced liveTuneMode back
    // off.
    flag->notifyListeners();
    EXPECT_FALSE(page.canvas.canvasController->liveTuneMode);
}

TEST(PageLiveTuning, TheCardWouldNameTheConnectionAndCloseThroughThePage) {
    EditingPage p;
    auto& page = p.page;
    const NodePtr a = p.neuron();
    const NodePtr b = p.neuron();
    const EdgePtr edge = p.link(a, b);
    edge->connectionStrength = 61.6;
    a->label = QStringLiteral("Highly active");
    // b has no label, so the title falls back to b->id() after the " → " separator.
    b->label.reset();
    const PhoneLiveSynapseInspectorSnapshot snapshot{
        PhoneLiveSynapseInspectorState::editing(LiveSynapseEdgeIdentity::fromEdge(edge),
                                                {LiveTuningAvailabilityKind::activeEditable,
                                                 LiveTuningRouteMode::active, 1}),
        edge};
    // true is passed in as compact. cut is false because nothing was cut.
    auto setup = page._liveSynapseInspectorSetup(snapshot, true);
    EXPECT_EQ(setup.title, QStringLiteral("Highly active → ") + b->id());
    EXPECT_DOUBLE_EQ(setup.weight, 61.6);
    EXPECT_EQ(setup.availability.kind, LiveTuningAvailabilityKind::activeEditable);
    EXPECT_TRUE(setup.compact);
    EXPECT_FALSE(setup.cut);

    selectWithCard(page, edge);
    // The setup's onClose goes through the page, which clears the whole selection and the card
    // flag.
    setup.onClose();
    expectSelectionClosed(page, "close button");

    const auto stranger = std::make_shared<InfiniteCanvasEdge>(NodeKey::create(), NodeKey::create());
    const PhoneLiveSynapseInspectorSnapshot lost{PhoneLiveSynapseInspectorState::closed(), stranger};
    // An edge whose nodes are unknown to the page gets the "Neuron → Neuron" fallback title.
    EXPECT_EQ(page._liveSynapseInspectorSetup(lost, false).title, QStringLiteral("Neuron → Neuron"));
}
