#include <gtest/gtest.h>

#include "app/controllers/network_upload.h"
#include "canvas/presentation/state/infinite_canvas_controller.h"
#include "canvas/presentation/view/node_renderer.h"
#include "tests/app/page_fakes.h"

// Editing on the real page over the real engine: a link drawn on its canvas
// is typed, a behaviour reaches the engine cells, taps and card closing.

using namespace lv;

namespace {

using lvtest::NeuronSizeGuard;

struct EditedPage {
    NeuronSizeGuard guard;
    lvtest::PageHarness harness{{.realEngine = true}};
    DesignBrainPageState& page = harness.start();
    std::shared_ptr<InfiniteCanvasController> canvas;

    EditedPage() {
        page._layOutCanvas(QSizeF(870, 600));
        canvas = page.canvas.canvasController;
    }
    // A user neuron at the next engine index, as far as the engine knows.
    NodePtr addNeuron() {
        auto node = std::make_shared<InfiniteCanvasNode>(std::make_shared<EmptyBox>(), NodeKey::create(),
                                                         QPointF(300, 300), QSizeF(20, 20));
        canvas->nodes.push_back(node);
        page.document.neuronTypes->insert_or_assign(node->id(), "Quiet");
        DesignBrainPageStatics::instance().neuronSize = static_cast<int>(canvas->nodes.size()) - 2;
        page.initNativeC(false);
        return node;
    }
};

TEST(PageEditing, ALinkDrawnOnTheCanvasIsTypedAndPlaysThePlacedSound) {
    EditedPage edited;
    auto& page = edited.page;
    ASSERT_TRUE(edited.canvas);
    const NodePtr a = edited.addNeuron();
    const NodePtr b = edited.addNeuron();
    page.sounds.objectPlacedSound() = std::make_shared<AudioSource>(AudioSource{"placed"});
    page.sounds._ownedSoundHandles.clear();

    edited.canvas->addLink(a->key, b->key);
    const QString k = a->id() + "_" + b->id();
    EXPECT_EQ(page.document.mapConnectome.at(k), QVariant(25.0));
    const int n = DesignBrainPageStatics::instance().neuronSize;
    EXPECT_EQ(lvtest::realEngineBuffers(page)->connectomeBufView()[(n - 2) * n + (n - 1)], 25.0);
    EXPECT_TRUE(page.sounds._ownedSoundHandles.empty()) << "not before 100 ms";
    edited.harness.clock.advance(100);
    EXPECT_EQ(page.sounds._ownedSoundHandles.size(), 1u);
}

TEST(PageEditing, AChosenBehaviourReachesTheEngineCells) {
    EditedPage edited;
    auto& page = edited.page;
    const NodePtr a = edited.addNeuron();
    const int index = engineIndexOf(*edited.canvas, a->key);
    edited.canvas->setSelection({a->key});
    page.neuronTypeChangeCallback("Generates bursts");
    EngineBuffers& buffers = *lvtest::realEngineBuffers(page);
    EXPECT_EQ(buffers.cBufView()[index], -20);
    EXPECT_DOUBLE_EQ(buffers.iBufView()[index], 5.0);
    EXPECT_EQ(page.textFields.tecCWeight.text(), "-20.0");
    EXPECT_EQ(page.document.neuronTypes->at(a->id()), "Generates bursts");
}

TEST(PageEditing, TapsOpenTheHoveredEdgesCardOnlyWhenNothingElseIsSelected) {
    EditedPage edited;
    auto& page = edited.page;
    const NodePtr a = edited.addNeuron();
    const NodePtr b = edited.addNeuron();
    edited.canvas->addLink(a->key, b->key);
    const EdgePtr edge = edited.canvas->edges.back();
    int cardsOpened = 0;
    page._openEdgeCard = [&cardsOpened] { ++cardsOpened; };

    struct Case {
        const char* name;
        bool annotation, drawTail;
        bool selected, deleteMenu;
        int cards;
    };
    const Case cases[] = {
        {"annotation mode", true, false, false, false, 0},
        {"designing", false, false, true, true, 1},
        {"tail shown", false, true, true, false, 0},
    };
    for (const auto& c : cases) {
        page.notebook.isAnnotationMode = c.annotation;
        page.canvas.isDrawTail = c.drawTail;
        page.cards.isDeleteMenu = false;
        edited.canvas->isEdgeSelected = false;
        edited.canvas->hoveredEdge = edge;
        edited.canvas->isEdgeHovered = true;
        cardsOpened = 0;
        page._handleCanvasTapUp();
        EXPECT_EQ(edited.canvas->isEdgeSelected, c.selected) << c.name;
        EXPECT_EQ(page.cards.isDeleteMenu, c.deleteMenu) << c.name;
        EXPECT_EQ(cardsOpened, c.cards) << c.name;
    }
}

TEST(PageEditing, ClosingTheCardsClearsEveryFlagButTheDelayField) {
    EditedPage edited;
    auto& page = edited.page;
    auto& cards = page.cards;
    cards.isDeleteMenu = cards.isNeuronMenu = cards.isSynapseMenu = cards.isCameraMenu = cards.isDistanceMenu =
        cards.isMotorMenu = cards.isMicrophoneMenu = cards.isSpeakerMenu = cards.isLedMenu = cards.isColorMenuOpen =
            true;
    cards.isShowDelayTime = true;
    page.canvas.isDrawTail = true;
    DesignBrainPageStatics::instance().isTuneCardExpanded = true;
    edited.canvas->isEdgeSelected = edited.canvas->isEdgeHovered = true;
    bool synapseMenuAtCommit = true;
    page._setDataOnLeave = [&] { synapseMenuAtCommit = cards.isSynapseMenu; };

    page.clearUIMenu();
    const bool flags[] = {cards.isDeleteMenu,    cards.isNeuronMenu,     cards.isSynapseMenu, cards.isCameraMenu,
                          cards.isDistanceMenu,  cards.isMotorMenu,      cards.isMicrophoneMenu,
                          cards.isSpeakerMenu,   cards.isLedMenu,        cards.isColorMenuOpen,
                          page.canvas.isDrawTail, edited.canvas->isEdgeSelected, edited.canvas->isEdgeHovered,
                          DesignBrainPageStatics::instance().isTuneCardExpanded};
    for (std::size_t i = 0; i < std::size(flags); ++i) EXPECT_FALSE(flags[i]) << "flag " << i;
    EXPECT_FALSE(synapseMenuAtCommit) << "the synapse card closes before the commit";
    EXPECT_TRUE(cards.isShowDelayTime);
}

}  // namespace
