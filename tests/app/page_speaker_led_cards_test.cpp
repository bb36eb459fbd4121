/*
 * Builds the speaker and LED robot-settings cards through the page and taps their tiles and
 * checkboxes. Each tap is checked for what it writes to the page's maps, text field, selected edge
 * and unsaved flag, and for which sounds play. CardPage starts a page, lays out its canvas, adds
 * one neuron and clears the unsaved flag. Its select makes a fresh edge from that neuron the
 * canvas selection, and build asks the page for its current card and casts it to the expected
 * type. Each test sets a menu flag and selects an edge before building.
 */
#include <gtest/gtest.h>

#include "app/controllers/network_upload.h"
#include "app/features/robot_settings/speaker_led_cards.h"
#include "canvas/presentation/state/infinite_canvas_controller.h"
#include "canvas/presentation/view/node_renderer.h"
#include "tests/app/page_fakes.h"
#include "tests/app/robot_settings/card_test_support.h"

// The speaker and LED cards as the page builds them, tapped through to the
// page's fields, maps and sounds.

using namespace lv;

namespace {

const QString kPress = QStringLiteral("assets/audio/ButtonOnPress.mp3");
const QString kPop = QStringLiteral("assets/audio/ButtonPop.mp3");

struct CardPage {
    lvtest::PageHarness harness;
    // Initialised from harness, which is declared first and so is already constructed.
    DesignBrainPageState& page = harness.start();
    std::shared_ptr<InfiniteCanvasController> canvas;
    NodePtr neuron;

    CardPage() {
        harness.clock.advance(1000);  // the editing sounds load after start
        page._layOutCanvas(QSizeF(870, 600));
        canvas = page.canvas.canvasController;
        neuron = std::make_shared<InfiniteCanvasNode>(std::make_shared<EmptyBox>(), NodeKey::create(),
                                                      QPointF(300, 300), QSizeF(20, 20));
        canvas->nodes.push_back(neuron);
        page.document.neuronTypes->insert_or_assign(neuron->id(), "Quiet");
        // Cleared so a test can see a tap set it back to true.
        DesignBrainPageStatics::instance().brainHasUnsavedChanges.setValue(false);
    }
    // Selects a new edge from the neuron to a fixed node.
    EdgePtr select(int engineIndex) {
        // The target is the canvas node two places past the engine index; each call adds a new
        // edge and replaces the selection.
        auto edge = std::make_shared<InfiniteCanvasEdge>(neuron->key, canvas->nodes[engineIndex + 2]->key);
        canvas->edges.push_back(edge);
        canvas->selectedEdge = edge;
        canvas->isEdgeSelected = true;
        return edge;
    }
    template <class Card>
    std::unique_ptr<Card> build() {
        // The built card leaves this holder only after the cast succeeds; a card of another type
        // is deleted when built goes out of scope, and nullptr is returned.
        std::unique_ptr<QWidget> built(page.buildRobotSettingsCard(nullptr));
        auto* card = dynamic_cast<Card*>(built.get());
        if (!card) return nullptr;
        built.release();
        card->show();
        return std::unique_ptr<Card>(card);
    }
};

TEST(PageSpeakerCard, AVoiceTappedOnTheCardIsStoredForTheEdge) {
    CardPage p;
    p.page.cards.isSpeakerMenu = true;
    const EdgePtr edge = p.select(EngineIndex::speaker);
    auto card = p.build<RobotSpeakerSettingsCard>();
    ASSERT_TRUE(card);
    ASSERT_TRUE(p.page.sounds.buttonOnPressSound() && p.page.sounds.buttonPopSound());
    EXPECT_EQ(card->menu()->config().frequency, 40.0);
    const auto ownedBefore = p.page.sounds._ownedSoundHandles.size();
    p.harness.audio->played.clear();

    cardtest::tap(*card->menu()->voiceTile(35));
    EXPECT_EQ(p.page.document.mapSpeakerNeuron.at(edge->connectionKey()).toDouble(), 35.0);
    EXPECT_EQ(p.page.textFields.tecFrequencyWeight.text(), "35");
    EXPECT_EQ(edge->label, "35");
    // Strength is the voice value as a percentage of 4978: 35 / 4978 * 100 is about 0.703.
    EXPECT_DOUBLE_EQ(edge->connectionStrength, 35.0 / 4978.0 * 100.0);
    EXPECT_TRUE(DesignBrainPageStatics::instance().brainHasUnsavedChanges.value());
    // One tap plays the press sound and then the pop sound.
    EXPECT_EQ(p.harness.audio->played, (QStringList{kPress, kPop}));
    EXPECT_EQ(p.page.sounds._ownedSoundHandles.size(), ownedBefore) << "the picker keeps no handles";
    EXPECT_EQ(p.build<RobotSpeakerSettingsCard>()->menu()->state()._selectedVoice, 35) << "the next build shows it";
}

TEST(PageLedCard, TogglingLedThreeTwiceRestoresTheMask) {
    CardPage p;
    p.page.cards.isLedMenu = true;
    const EdgePtr edge = p.select(EngineIndex::lights);
    auto card = p.build<RobotLedSettingsCard>();
    ASSERT_TRUE(card);
    p.harness.audio->played.clear();
    const auto ownedBefore = p.page.sounds._ownedSoundHandles.size();
    // The LED position map is keyed by the neuron id, an underscore and the red LED's engine key
    // text.
    const QString red = p.neuron->id() + "_" + engineKeyText(*p.canvas, EngineIndex::redLed);

    // Checkbox 2 clears the third character of the mask, turning "1111" into "1101"; the second
    // tap sets it back.
    cardtest::tap(*card->control()->robotView()->checkBox(2));
    EXPECT_EQ(p.page.cards.ledMask, "1101");
    EXPECT_EQ(p.page.document.mapLedNeuronPosition.at(red).toString(), "1101");
    cardtest::tap(*card->control()->robotView()->checkBox(2));
    EXPECT_EQ(p.page.cards.ledMask, "1111");
    EXPECT_EQ(p.page.document.mapLedNeuronPosition.at(red).toString(), "1111");
    EXPECT_EQ(p.harness.audio->played, (QStringList{kPress, kPop, kPress, kPop}));
    EXPECT_EQ(p.page.sounds._ownedSoundHandles.size(), ownedBefore) << "the LED card's sounds keep no handles";

    // A card left over from that edge changes nothing once another edge is selected.
    p.select(EngineIndex::redLed);
    // After the new selection, a tap on the old card leaves the mask at "1111" and gives the old
    // edge no colour.
    cardtest::tap(*card->control()->robotView()->checkBox(0));
    EXPECT_EQ(p.page.cards.ledMask, "1111");
    EXPECT_FALSE(edge->color);
}

}  // namespace
