// Deleting and cloning neurons and connections on the real page, over the
// real engine where the engine's cells are looked at.
#include <gtest/gtest.h>

#include "app/controllers/structural_edits.h"
#include "app/pages/designbrain_page.h"
#include "tests/app/brain_edit_fixture.h"
#include "tests/support/screenshot.h"

using namespace lv;
using lvtest::EditingPage;

namespace {

// Builds the three document keys that tie a neuron to the red, green and blue LED nodes, each the
// neuron's id, an underscore and the LED's id, so the tests can check that LED entries go with the
// neuron or with its edge to the lights.
QStringList ledKeys(const DesignBrainPageState& page, const NodePtr& source) {
    QStringList keys;
    for (const NodePtr& led : {page.fixedNodes.nodeRedLed, page.fixedNodes.nodeGreenLed, page.fixedNodes.nodeBlueLed})
        keys << source->id() + "_" + led->id();
    return keys;
}

}  // namespace

// Gives the deleted neuron a edges in and out, entries in several document maps and a plotting
// pin, then checks every store the delete must keep in step: canvas nodes and edges, document
// maps, engine lists, drawn neurons and pins.
TEST(DeletingNeurons, ANeuronGoesWithItsEdgesEntriesAndListEntriesAndThePinsFollow) {
    EditingPage e(false);
    auto& page = e.page;
    const NodePtr a = e.neuron();
    const NodePtr b = e.neuron(1);
    const NodePtr c = e.neuron();
    const NodePtr lights = page.fixedNodes.nodeLed;
    e.link(a, lights);
    e.link(c, lights);
    e.link(c, a);
    e.link(a, b);
    // Slots are read before the delete because the expectations are stated against the old
    // numbers, for example c moving from ic to ic - 1.
    const int ia = e.slot(a), ic = e.slot(c);
    // b is made after a, so a delay stored at b's slot shows whether the per-slot lists shift down
    // with the engine indices rather than just losing an entry.
    page.engine.mapDelayNeuronList[e.slot(b)] = 700;
    page.document.mapMotionNeuron.insert_or_assign(a->id(), "Forward");
    page.document.mapAuxMotorPower.insert_or_assign(a->id(), 40.0);
    // Pin 2 on the deleted neuron, pin 1 on one after it.
    page.play.plotNeuronIndex2 = ia;
    page.play.plotNeuronIndex1 = ic;
    page.play.livePinNeurons = {{ia, PlayFields::kPin2}, {ic, PlayFields::kPin1}};
    // Sizes are taken after setup, so each check below is a count relative to this moment.
    const auto listSize = page.engine.mapDelayNeuronList.size();
    const auto drawn = page.canvas.syntheticNeurons->size();
    const auto keysBefore = page.canvas.neuronsKey.size();
    // Clearing the log leaves only the native calls made by the delete, so each count checked
    // below can be exactly one.
    e.harness.log->calls.clear();
    e.settle();

    e.canvas->setSelection({a->key});
    // The tail flag is set so the test can see the delete turn it off.
    page.canvas.isDrawTail = true;
    page.onDeleteCallback();

    EXPECT_EQ(e.canvas->nodes.indexOf(a->key), -1);
    // The canvas holds two more nodes than the engine counts neurons, so the shared neuron count
    // must equal the node count less two after the delete.
    EXPECT_EQ(DesignBrainPageStatics::instance().neuronSize, static_cast<int>(e.canvas->nodes.size()) - 2);
    EXPECT_EQ(e.slot(c), ic - 1) << "every later neuron moves down one engine index";
    EXPECT_EQ(c->value, std::optional<int>(ic - 1)) << "a later neuron's number follows its slot";
    ASSERT_EQ(e.canvas->edges.size(), 1u) << "only the other neuron's edge to the lights stays";
    EXPECT_EQ(e.canvas->edges[0]->from, c->key);

    const auto& d = page.document;
    for (const QString& k : {EditingPage::key(c, a), EditingPage::key(a, b)})
        EXPECT_FALSE(d.mapConnectome.contains(k)) << k.toStdString();
    for (const QString& k : ledKeys(page, a)) {
        EXPECT_FALSE(d.mapLedNeuron.contains(k));
        EXPECT_FALSE(d.mapLedNeuronPosition.contains(k));
    }
    for (const QString& k : ledKeys(page, c)) EXPECT_TRUE(d.mapLedNeuron.contains(k)) << "another neuron's LED entries stay";
    EXPECT_TRUE(d.mapLedHex.contains(EditingPage::key(a, lights))) << "colour entries are kept by design";
    for (const auto* map : {&d.aDesignArray, &d.bDesignArray, &d.cDesignArray, &d.dDesignArray})
        EXPECT_FALSE(map->contains(a->id()));
    EXPECT_FALSE(d.neuronTypes->contains(a->id()));
    EXPECT_FALSE(d.neuronStyles.contains(a->id()));
    EXPECT_FALSE(d.mapMotionNeuron.contains(a->id()));
    // Not every per-neuron entry is cleared: aux motor power survives the delete and neuronsKey is
    // not shortened, while the motion entry goes.
    EXPECT_TRUE(d.mapAuxMotorPower.contains(a->id()));
    EXPECT_EQ(page.canvas.neuronsKey.size(), keysBefore);

    EXPECT_EQ(page.engine.mapDelayNeuronList.size(), listSize - 1);
    EXPECT_EQ(page.engine.mapDelayNeuronList[e.slot(b)], 700) << "the lists shift with the engine indices";
    EXPECT_EQ(page.canvas.syntheticNeurons->size(), drawn - 1);
    EXPECT_EQ(page.canvas.rawSyntheticNeurons.size(), drawn - 1);
    EXPECT_EQ((*page.canvas.syntheticNeurons)[e.slot(c)]->node(), c);

    // Pin 2 sat on the deleted neuron, so it is cleared to -1 and its pin entry dropped; pin 1 on
    // c follows c down to ic - 1, and each change is sent to the native side once.
    EXPECT_EQ(page.play.plotNeuronIndex2, -1);
    EXPECT_EQ(page.play.plotNeuronIndex1, ic - 1);
    EXPECT_EQ(page.play.livePinNeurons, (OrderedMap<int, int>{{ic - 1, PlayFields::kPin1}}));
    EXPECT_EQ(e.harness.log->count("nativec.changeIdxSelected2 -1"), 1);
    EXPECT_EQ(e.harness.log->count(QStringLiteral("nativec.changeIdxSelected %1").arg(ic - 1)), 1);

    EXPECT_TRUE(e.unsaved());
    EXPECT_FALSE(e.canvas->hasSelection());
    EXPECT_FALSE(page.canvas.isDrawTail);
}

// Each case starts a fresh page with one user neuron, 16 nodes before the press: with nothing
// selected nothing goes but the erase sound still plays, a fixed sensor is refused with no sound,
// and during a load the neuron goes without marking the brain unsaved.
TEST(DeletingNeurons, WhatADeleteKeyPressRemoves) {
    struct Case {
        const char* name;
        // 0: nothing selected, 1: the only user neuron, 2: a fixed input sensor with its tail shown,
        // 3: the same while a brain loads.
        int selection;
        std::size_t nodesAfter;
        bool unsaved;
        bool erased;
    };
    const Case cases[] = {
        {"nothing selected", 0, 16, false, true},
        {"the only user neuron", 1, 15, true, true},
        {"a fixed input sensor", 2, 16, false, false},
        {"while a brain loads", 3, 15, false, true},
    };
    for (const auto& c : cases) {
        EditingPage e(false);
        auto& page = e.page;
        // Giving the erase sound a source lets eraseHandle show whether the sound was started; the
        // handle is reset just before the press so only this press counts.
        page.sounds.eraseSound() = std::make_shared<AudioSource>(AudioSource{"erase"});
        const NodePtr only = e.neuron();
        if (c.selection == 1 || c.selection == 3) e.canvas->setSelection({only->key});
        if (c.selection == 2) e.canvas->setSelection({page.fixedNodes.nodeDistanceSensor->key});
        page.document.isLoadingBrain = c.selection == 3;
        page.canvas.isDrawTail = true;
        page.sounds.eraseHandle.reset();
        e.settle();

        page.onDeleteCallback();
        EXPECT_EQ(e.canvas->nodes.size(), c.nodesAfter) << c.name;
        // DesignBrainPageStatics is one instance for the whole process, so each case checks that
        // its count follows this page's node count.
        EXPECT_EQ(DesignBrainPageStatics::instance().neuronSize, static_cast<int>(c.nodesAfter) - 2) << c.name;
        EXPECT_EQ(e.unsaved(), c.unsaved) << c.name;
        EXPECT_EQ(page.sounds.eraseHandle.has_value(), c.erased) << c.name;
        page.document.isLoadingBrain = false;
    }
}

// Unlike most tests here, the page is built without the false argument and the engine's buffers
// are read: the weight between b and c must sit at its new row-major cell, slot(b) * n + slot(c),
// as soon as the delete of a returns.
TEST(DeletingNeurons, ADeleteReuploadsTheNetworkIntoTheEngine) {
    EditingPage e;
    auto& page = e.page;
    const NodePtr a = e.neuron();
    const NodePtr b = e.neuron();
    const NodePtr c = e.neuron();
    e.link(b, c);
    const int cell = e.cell(b, c);
    // 25.0 is the weight this link leaves in the buffer; it is checked before the delete, so a
    // match afterwards means the value moved to the new layout.
    ASSERT_EQ(e.buffers().connectomeBufView()[cell], 25.0);

    e.canvas->setSelection({a->key});
    // The delete goes through the context-menu handler here rather than onDeleteCallback.
    page._handleContextMenuDelete();
    const int n = DesignBrainPageStatics::instance().neuronSize;
    EXPECT_EQ(e.buffers().connectomeBufView()[e.slot(b) * n + e.slot(c)], 25.0)
        << "the kept synapse is laid out for the smaller network at once";
}

// Several edges are removed in one call, including a selected edge that is not on the canvas, then
// one more through the Delete key; LED and microphone entries tied to an edge go, while colour,
// microphone type and limit settings are kept.
TEST(DeletingEdges, ATrunkGoesWithItsEntriesWhileKeptSettingsStay) {
    EditingPage e(false);
    auto& page = e.page;
    page.sounds.eraseSound() = std::make_shared<AudioSource>(AudioSource{"erase"});
    const NodePtr a = e.neuron();
    const NodePtr b = e.neuron();
    const NodePtr c = e.neuron();
    const NodePtr mic = page.fixedNodes.nodeMicrophoneSensor;
    const EdgePtr ab = e.link(a, b);
    const EdgePtr ac = e.link(a, c);
    const EdgePtr lights = e.link(a, page.fixedNodes.nodeLed);
    const EdgePtr heard = e.link(mic, b);
    auto& d = page.document;
    d.mapMicrophoneTypeNeuron.insert_or_assign(EditingPage::key(mic, b), 1);
    d.mapMicrophoneLimitNeuron.insert_or_assign(EditingPage::key(mic, b), "300_@_900");

    // With nothing selected the delete does nothing, not even its sound.
    page.deleteEdgeCallback();
    EXPECT_EQ(e.canvas->edges.size(), 4u);
    EXPECT_FALSE(page.sounds.eraseHandle);

    // gone is a fresh edge between a and b that is not in the canvas edge list, so the delete must
    // cope with a selection naming an edge it cannot find.
    const auto gone = std::make_shared<InfiniteCanvasEdge>(a->key, b->key);
    e.selectEdge(ab);
    // selectEdge marks ab first; the list is then overwritten so the whole batch goes in one call.
    e.canvas->selectedEdges = {ab, ac, gone, lights};
    // The synapse card is open before the delete so the test can see the delete close it.
    page.cards.isSynapseMenu = true;
    page.deleteEdgeCallback();
    ASSERT_EQ(e.canvas->edges.size(), 1u);
    EXPECT_EQ(e.canvas->edges[0], heard);
    EXPECT_FALSE(d.mapConnectome.contains(EditingPage::key(a, b)));
    EXPECT_FALSE(d.mapConnectome.contains(EditingPage::key(a, c)));
    for (const QString& k : ledKeys(page, a)) EXPECT_FALSE(d.mapLedNeuron.contains(k));
    EXPECT_TRUE(d.mapLedHex.contains(EditingPage::key(a, page.fixedNodes.nodeLed)));
    EXPECT_FALSE(page.cards.isSynapseMenu);
    EXPECT_FALSE(e.canvas->isEdgeSelected);
    EXPECT_TRUE(e.canvas->selectedEdges.empty());
    EXPECT_TRUE(page.sounds.eraseHandle);

    // The last edge goes through onDeleteCallback, the Delete key's path, which removes a selected
    // edge as well as neurons.
    e.selectEdge(heard);
    page.onDeleteCallback();
    EXPECT_TRUE(e.canvas->edges.empty());
    EXPECT_FALSE(d.mapMicrophoneNeuron.contains(EditingPage::key(mic, b)));
    EXPECT_TRUE(d.mapMicrophoneTypeNeuron.contains(EditingPage::key(mic, b)));
    EXPECT_TRUE(d.mapMicrophoneLimitNeuron.contains(EditingPage::key(mic, b)));
    EXPECT_FALSE(e.canvas->selectedEdge) << "the Delete key ends every pointer gesture too";
}

// The clone takes the source's type, design values and remote binding, and copies of its per-slot
// delay and rhythm values, at a slot equal to the old neuron count; links, motion and aux motor
// power entries are not copied, and its counting value is -1.
TEST(CloningNeurons, TheCloneCopiesTheNeuronsSettingsButNotItsConnections) {
    EditingPage e(false);
    auto& page = e.page;
    page.sounds.objectPlacedSound() = std::make_shared<AudioSource>(AudioSource{"placed"});
    const NodePtr other = e.neuron();
    const NodePtr source = e.neuron(1, QPointF(260, 200));
    e.link(source, other);
    e.link(other, source);
    auto& d = page.document;
    d.neuronTypes->insert_or_assign(source->id(), "Delay");
    d.aDesignArray.insert_or_assign(source->id(), 0.1);
    d.dDesignArray.insert_or_assign(source->id(), 4.0);
    d.mapRemoteControlNeuron.insert_or_assign(source->id(), "KeyA");
    d.mapAuxMotorPower.insert_or_assign(source->id(), 30.0);
    const int sourceSlot = e.slot(source);
    page.engine.mapDelayNeuronList[sourceSlot] = 400;
    page.engine.mapRhytmicNeuronList[sourceSlot] = 3;
    const int before = DesignBrainPageStatics::instance().neuronSize;
    const auto edges = e.canvas->edges.size();
    // Handles are cleared so the placed sound can be counted; it only appears after 50 ms on the
    // test clock, so the sound starts after the clone call returns, not during it.
    page.sounds._ownedSoundHandles.clear();

    e.canvas->setSelection({source->key});
    page._cloneSelectedNeuronFromContextMenu();

    const NodePtr clone = e.canvas->nodes.back();
    ASSERT_NE(clone, source);
    EXPECT_EQ(e.slot(clone), before) << "the clone's engine index is the old neuron count";
    EXPECT_EQ(clone->value, std::optional<int>(before));
    EXPECT_EQ(DesignBrainPageStatics::instance().neuronSize, before + 1);
    EXPECT_EQ(page.canvas.neuronsKey.back(), clone->key);
    EXPECT_EQ(clone->isExcitatory, 0);
    EXPECT_EQ(clone->label, source->label);
    EXPECT_EQ(e.canvas->edges.size(), edges) << "a clone is unconnected";
    EXPECT_EQ(d.neuronTypes->at(clone->id()), "Delay");
    EXPECT_EQ(d.neuronStyles.at(clone->id()), "Inhibitory");
    EXPECT_EQ(d.aDesignArray.at(clone->id()), QVariant(0.1));
    EXPECT_EQ(d.dDesignArray.at(clone->id()), QVariant(4.0));
    EXPECT_EQ(d.mapRemoteControlNeuron.at(clone->id()), "KeyA");
    EXPECT_FALSE(d.mapMotionNeuron.contains(clone->id()));
    EXPECT_FALSE(d.mapAuxMotorPower.contains(clone->id()));
    EXPECT_EQ(page.engine.mapDelayNeuronList[before], 400);
    EXPECT_EQ(page.engine.mapRhytmicNeuronList[before], 3);
    EXPECT_EQ(page.engine.mapCountingNeuronList[before], -1);
    // The clone is a Delay neuron, so its delay card opens showing the copied 400 in both the
    // slider value and the text field.
    EXPECT_TRUE(page.cards.isShowDelayTime);
    EXPECT_EQ(page.cards.sldTimeValue, 400);
    EXPECT_EQ(page.textFields.tecTimeValue.text(), "400");
    EXPECT_EQ(page.canvas.syntheticNeurons->size(), static_cast<std::size_t>(before + 1));
    EXPECT_EQ(page.canvas.syntheticNeurons->back()->node(), clone);
    // The clone gets its own drawn neuron object rather than sharing the source's.
    EXPECT_NE(page.canvas.syntheticNeurons->back(), (*page.canvas.syntheticNeurons)[sourceSlot]);
    EXPECT_TRUE(e.canvas->isSelected(source->key)) << "the selection stays on the source";

    EXPECT_TRUE(page.sounds._ownedSoundHandles.empty());
    e.harness.clock.advance(50);
    EXPECT_EQ(page.sounds._ownedSoundHandles.size(), 1u);
}

// The clone steps 45 towards the brain centre, brainPosition plus (245, 240), then moves by a
// jitter in -15..14 on each axis; from (30, 40) off the centre, a distance of 50, the step is 45
// times (-0.6, -0.8), which is (-27, -36), and a source on the centre steps (45, 0).
TEST(CloningNeurons, TheCloneStandsTowardsTheBrainCentreWithinItsJitter) {
    EditingPage e(false);
    auto& page = e.page;
    const QPointF centre = page.canvas.brainPosition + QPointF(245, 240);
    struct Case {
        const char* name;
        QPointF source;
        QPointF step;  // before jitter
    };
    const Case cases[] = {
        {"left of the centre", centre - QPointF(100, 0), {45, 0}},
        {"below and right", centre + QPointF(30, 40), {-27, -36}},
        {"on the centre", centre, {45, 0}},
    };
    for (const auto& c : cases) {
        const NodePtr source = e.neuron(0, c.source);
        e.canvas->setSelection({source->key});
        // Eight rounds from one source sample the jitter several times; the 1e-9 margins absorb
        // floating point error in the subtraction.
        for (int round = 0; round < 8; ++round) {
            page._cloneSelectedNeuronFromContextMenu();
            const QPointF jitter = e.canvas->nodes.back()->offset - c.source - c.step;
            EXPECT_GE(jitter.x(), -15.0 - 1e-9) << c.name;
            EXPECT_LE(jitter.x(), 14.0 + 1e-9) << c.name;
            EXPECT_GE(jitter.y(), -15.0 - 1e-9) << c.name;
            EXPECT_LE(jitter.y(), 14.0 + 1e-9) << c.name;
        }
    }
    // With the jitter pinned, a source at (10, 10) and a centre at (10.5, 10.5) give (40, 24),
    // which is 10 + 45 - 15 and 10 + 0 + 14, the same rightward step of 45 as a source on the
    // centre.
    EXPECT_EQ(StructuralEdits::clonePlacement(QPointF(10, 10), QPointF(10.5, 10.5), -15, 14), QPointF(40, 24));
}

// Missing design values fall back to 0.02, 0.2, -65 and 8 with an Excitatory style, a missing type
// becomes Quiet, and a delay never set shows 1000; the second half fills the canvas up to the
// neuron limit.
TEST(CloningNeurons, DefaultsWithoutEntriesAndTheNeuronLimit) {
    EditingPage e(false);
    auto& page = e.page;
    const NodePtr bare = e.neuron();
    for (auto* map : {&page.document.aDesignArray, &page.document.bDesignArray, &page.document.cDesignArray,
                      &page.document.dDesignArray})
        map->erase(bare->id());
    page.document.neuronStyles.erase(bare->id());
    page.document.neuronTypes->insert_or_assign(bare->id(), "Delay");
    e.canvas->setSelection({bare->key});
    page._cloneSelectedNeuronFromContextMenu();
    const QString clone = e.canvas->nodes.back()->id();
    EXPECT_EQ(page.document.neuronStyles.at(clone), "Excitatory");
    EXPECT_EQ(page.document.aDesignArray.at(clone), QVariant(0.02));
    EXPECT_EQ(page.document.bDesignArray.at(clone), QVariant(0.2));
    EXPECT_EQ(page.document.cDesignArray.at(clone), QVariant(-65.0));
    EXPECT_EQ(page.document.dDesignArray.at(clone), QVariant(8.0));
    EXPECT_EQ(page.cards.sldTimeValue, 1000) << "a delay never set shows the default";
    page.document.neuronTypes->erase(bare->id());
    page._cloneSelectedNeuronFromContextMenu();
    EXPECT_EQ(page.document.neuronTypes->at(e.canvas->nodes.back()->id()), "Quiet");

    // Up to 218 neurons, a clone makes the 219th; then none is made.
    auto& statics = DesignBrainPageStatics::instance();
    // Neurons are added through the page's two-step begin and place calls until there are 218 user
    // neurons, 220 canvas nodes with the two extra nodes.
    while (static_cast<int>(e.canvas->nodes.size()) - 2 < 218) {
        const NodeKey key = page._beginUserNeuron();
        page.document.neuronTypes->insert_or_assign(key.text(), "Quiet");
        page._placeUserNeuron(key, QPointF(5, 5), QStringLiteral("Quiet"), 1);
    }
    // The shared count is set by hand to 218 so the limit check starts from a known value; one
    // clone makes 219 neurons and 221 nodes, and the next clone is refused with both counts
    // unchanged.
    statics.neuronSize = 218;
    e.canvas->setSelection({bare->key});
    page._cloneSelectedNeuronFromContextMenu();
    EXPECT_EQ(statics.neuronSize, 219);
    EXPECT_EQ(e.canvas->nodes.size(), 221u);
    // The notice is cleared so the text checked below can only come from the refused clone.
    page.document.lastNotice.clear();
    page._cloneSelectedNeuronFromContextMenu();
    EXPECT_EQ(statics.neuronSize, 219);
    EXPECT_EQ(e.canvas->nodes.size(), 221u);
    EXPECT_TRUE(page.document.lastNotice.contains("219 neurons, the most the robot can run"))
        << "the refused clone says why: " << page.document.lastNotice.toStdString();
}

// While the simulation plays, opening the synapse card, deleting a neuron, cloning and deleting an
// edge all leave the canvas and the document as they were; playing is switched off again at the
// end.
TEST(StructuralEdits, NothingChangesShapeOrOpensACardWhileABrainPlays) {
    EditingPage e(false);
    auto& page = e.page;
    const NodePtr a = e.neuron();
    const NodePtr b = e.neuron();
    const EdgePtr edge = e.link(a, b);
    (*page.services._simulationController)->setPlaying(true);
    const auto nodes = e.canvas->nodes.size();

    e.selectEdge(edge);
    page.cards.isSynapseMenu = true;
    page.selectEdgeMenuType();
    EXPECT_FALSE(page.cards.isSynapseMenu) << "no card opens while a brain plays";

    e.canvas->setSelection({a->key});
    page.canvas.isDrawTail = true;
    page.deleteNeuronCallback();
    page._cloneSelectedNeuronFromContextMenu();
    e.selectEdge(edge);
    page.deleteEdgeCallback();
    EXPECT_EQ(e.canvas->nodes.size(), nodes);
    EXPECT_EQ(e.canvas->edges.size(), 1u);
    EXPECT_TRUE(page.document.neuronTypes->contains(a->id()));
    (*page.services._simulationController)->setPlaying(false);
}

// On a shown widget over the real engine, two neurons are made and uploaded, the first is cloned
// and the second deleted, then 100 ms on the test clock and a frame pump let timed work run and a
// frame be drawn.
TEST(CloningNeurons, TheShownPageDrawsTheCloneBesideItsSourceAndForgetsADeletedNeuron) {
    lvtest::NeuronSizeGuard guard;
    lvtest::PageHarness harness{{.realEngine = true}};
    DesignBrainPage widget{harness.services()};
    widget.resize(870, 600);
    widget.show();
    harness.frames.pump();
    auto& page = widget.state();
    const auto& canvas = page.canvas.canvasController;
    const NodePtr source = page._makeUserNeuron(page.canvas.brainPosition + QPointF(140, 200), 0);
    const NodePtr doomed = page._makeUserNeuron(page.canvas.brainPosition + QPointF(330, 300), 1);
    page._reuploadAfterNewNeuron();
    canvas->setSelection({source->key});
    page._cloneSelectedNeuronFromContextMenu();
    canvas->setSelection({doomed->key});
    page._handleContextMenuDelete();
    harness.clock.advance(100);
    harness.frames.pump();

    // 15 nodes to begin with, plus source, doomed and the clone, less doomed, gives 17; the drawn
    // neurons number 17 - 2 = 15.
    ASSERT_EQ(canvas->nodes.size(), 17u);
    const NodePtr clone = canvas->nodes.back();
    // A jitter of at most 15 per axis is at most about 21.2 long on a diagonal, so the clone lies
    // within 45 + 21.2, under the 67.5 allowed.
    EXPECT_LT(QLineF(clone->offset, source->offset).length(), 45.0 + 15.0 * 1.5);
    EXPECT_EQ(page.canvas.syntheticNeurons->size(), 15u);
    const QImage picture = widget.grab().toImage();
    EXPECT_FALSE(picture.isNull());
    lvtest::saveScreenshot(widget, "clone-and-delete");
}
