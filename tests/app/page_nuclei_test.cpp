#include <gtest/gtest.h>

#include "canvas/presentation/state/infinite_canvas_controller.h"
#include "canvas/presentation/view/node_renderer.h"
#include "canvas/presentation/widgets/nucleus.h"
#include "app/state/animation_controller.h"
#include "app/state/robot_output_composer.h"
#include "app/controllers/network_upload.h"
#include "app/features/canvas_view/design_canvas_view.h"
#include "app/pages/designbrain_page.h"
#include "tests/app/page_fakes.h"
#include "tests/robot_sim/sim_fixture.h"
#include "tests/support/screenshot.h"

// The page's nuclei over its real canvas: the rebuild, the presets it
// re-applies to the real engine's buffers, and the two animations that drive
// the flash layer and the canvas's animating flag.

using namespace lv;

namespace {

struct NucleiPage {
    lvtest::NeuronSizeGuard guard;
    lvtest::PageHarness harness{{.realEngine = true}};
    DesignBrainPageState& page = harness.start();
    std::shared_ptr<InfiniteCanvasController> canvas;

    NucleiPage() {
        page._layOutCanvas(QSizeF(870, 600));
        harness.frames.pump();
        canvas = page.canvas.canvasController;
    }
    NodePtr add(QPointF at, const QString& behaviour) {
        auto node = std::make_shared<InfiniteCanvasNode>(std::make_shared<EmptyBox>(), NodeKey::create(), at,
                                                         QSizeF(20, 20));
        canvas->nodes.push_back(node);
        if (!behaviour.isEmpty()) page.document.neuronTypes->insert_or_assign(node->key.text(), behaviour);
        return node;
    }
    Nucleus* nucleus(int index) const {
        return dynamic_cast<Nucleus*>((*canvas->nuclei)[static_cast<std::size_t>(index)].get());
    }
    EngineBuffers& buffers() const { return *lvtest::realEngineBuffers(page); }
};

}  // namespace

TEST(PageNuclei, ARefreshRebuildsTheNucleiAndReappliesPresetsInNodeOrder) {
    NucleiPage p;
    ASSERT_TRUE(p.canvas);
    // Typed in another order than drawn, so map order and node order differ.
    const NodePtr custom = p.add({300, 300}, QString());
    const NodePtr driver = p.add({400, 300}, "Highly active");
    const NodePtr quiet = p.add({500, 300}, "Quiet");
    const NodePtr untyped = p.add({600, 300}, QString());
    p.page.document.neuronTypes->insert_or_assign(custom->key.text(), "Custom");
    p.page.document.neuronStyles.insert_or_assign(quiet->key.text(), "Inhibitory");
    p.page._uploadNetworkForFreshRun();  // makes the preset holder and the nuclei
    enum { kCustom = 13, kDriver = 14, kQuiet = 15, kUntyped = 16 };

    ASSERT_TRUE(p.canvas->nuclei);
    EXPECT_EQ(p.canvas->nuclei->size(), 17u);
    EXPECT_GE(p.page.engine.neuronSpikeNotifiers.size(), 17u);
    EXPECT_GE(p.page.engine.neuronWidgetKeys.size(), 17u);
    EXPECT_EQ(p.nucleus(kQuiet)->setup().activeColor, QColor::fromRgba(0xFFF44336)) << "inhibitory by its style";
    EXPECT_EQ(p.nucleus(kDriver)->setup().activeColor, QColor::fromRgba(0xFF00FF00));
    EXPECT_EQ(p.nucleus(3)->setup().activeColor.alpha(), 0) << "a fixed neuron's nucleus is transparent";

    // The neurons drift from their presets; a refresh (as the tune card's
    // behaviour change makes one) puts the presets back, but not over a
    // Custom neuron's own values nor a neuron with no behaviour.
    auto& b = p.buffers();
    b.aBufView().set(kCustom, 0.07);
    b.bBufView().set(kDriver, 0.9);
    b.iBufView().set(kDriver, 1);
    b.bBufView().set(kQuiet, 0.9);
    b.bBufView().set(kUntyped, 0.3);
    // A stale, larger neuron count: the neurons past the node list are left alone.
    DesignBrainPageStatics::instance().neuronSize = 18;
    b.bBufView().set(17, 0.33);
    p.page.refreshNuclei();
    EXPECT_DOUBLE_EQ(b.aBufView()[kCustom], 0.07);
    EXPECT_DOUBLE_EQ(b.bBufView()[kDriver], 0.24);
    EXPECT_DOUBLE_EQ(b.iBufView()[kDriver], 15);
    EXPECT_DOUBLE_EQ(b.bBufView()[kQuiet], 0.1);
    EXPECT_DOUBLE_EQ(b.bBufView()[kUntyped], 0.3);
    EXPECT_DOUBLE_EQ(b.bBufView()[17], 0.33);
    EXPECT_EQ(p.canvas->nuclei->size(), 17u) << "one nucleus per drawn neuron";
}

TEST(PageNuclei, ALivePinOverANeuronEnlargesItUntilItHoldsThePin) {
    NucleiPage p;
    p.add({300, 300}, "Quiet");
    p.add({400, 300}, "Quiet");
    DesignBrainPageStatics::instance().neuronSize = 15;
    p.page.play.livePinNeuronIndex = 14;
    p.page.initializeNucleus();
    EXPECT_EQ(p.nucleus(13)->setup().scale, 1.0);
    EXPECT_EQ(p.nucleus(14)->setup().scale, 1.65);
    p.page.play.livePinNeurons[14] = 10;
    p.page.initializeNucleus();
    EXPECT_EQ(p.nucleus(14)->setup().scale, 1.0);
    // The rebuild tells the canvas after a zero delay.
    const auto before = p.canvas->changeCount();
    p.harness.clock.advance(1);
    EXPECT_GT(p.canvas->changeCount(), before);
}

TEST(PageNuclei, TheSynapseAnimationRepaintsFlashesAndTheCanvasAnimationEndsTheAnimatingFlag) {
    NucleiPage p;
    auto& synapse = **p.page.services._synapseAnimController;
    auto& canvasAnimation = **p.page.services._canvasAnimController;

    synapse.forward(0.0);
    p.harness.clock.advance(160);
    const int repaints = p.canvas->synapseRepaint.value();
    EXPECT_GT(repaints, 0) << "each frame of the 750 ms flash repaints the synapse layer";
    p.canvas->isAnimating = true;
    p.harness.clock.advance(160);
    EXPECT_EQ(p.canvas->synapseRepaint.value(), repaints) << "not while the canvas itself animates";

    const auto before = p.canvas->changeCount();
    canvasAnimation.forward(0.0);
    p.harness.clock.advance(1100);
    EXPECT_FALSE(p.canvas->isAnimating);
    EXPECT_GT(p.canvas->changeCount(), before);

    // A new remote-control binding repaints the canvas, whose keycaps read the bindings.
    const auto beforeBinding = p.canvas->changeCount();
    p.page.remote.remoteBindingVersion.setValue(p.page.remote.remoteBindingVersion.value() + 1);
    EXPECT_GT(p.canvas->changeCount(), beforeBinding);
}

TEST(PageFlashes, OnTheApplicationsOwnClocksASpikeFlashesItsNucleusAndItsSynapse) {
    lvtest::NeuronSizeGuard guard;
    // No shared fake: the page stamps and the canvas paints on whatever the application gives them.
    lvtest::PageHarness harness{{.realEngine = true, .realClocks = true}};
    DesignBrainPage shown{harness.services()};
    shown.resize(870, 600);
    shown.show();
    harness.frames.pump();
    DesignBrainPageState& page = shown.state();
    const auto cc = page.canvas.canvasController;
    ASSERT_TRUE(cc);
    const NodePtr source = page._makeUserNeuron({380, 260}, 0);
    page._reuploadAfterNewNeuron();
    const NodePtr target = page._makeUserNeuron({560, 330}, 0);
    page._reuploadAfterNewNeuron();
    cc->addLink(source->key, target->key);
    ASSERT_TRUE(lvtest::waitUntil([&] { return !cc->isAnimating; }));

    // Playing, with the test posting the engine's payloads.
    auto controller = *page.services._simulationController;
    controller->setPlaying(true);
    controller->beginEngineRun(5);
    cc->isPlaying = true;
    cc->synapseShapesStale = true;
    shown.canvasView()->grab();
    ASSERT_FALSE(cc->synapseShapes.empty());

    const auto greener = [](const QColor& c) { return c.green() > c.red() + 25 && c.green() > c.blue() + 25; };
    const int sourceIndex = engineIndexOf(*cc, source->key);
    auto* nucleus = dynamic_cast<Nucleus*>((*cc->nuclei)[static_cast<std::size_t>(sourceIndex)].get());
    ASSERT_TRUE(nucleus);
    const QPointF oval = source->offset + QPointF(nucleus->setup().oval.x, nucleus->setup().oval.y);
    auto& publisher = *page.services._simFramePublisher;
    const auto sourceFlag = [&](const SimFrame& frame) {
        const auto user = static_cast<std::size_t>(sourceIndex - RobotOutputComposer::kFixedNeurons);
        return user < frame.spikeFlags().size() ? frame.spikeFlags()[user] : -1;
    };

    // The canvas is drawn in the very tick that reads the spike, when the page
    // has just stamped the flash: what the machine's load does between two
    // turns of the event loop cannot fade it first.
    bool armed = false;
    std::optional<QImage> drawn;
    struct Listening {
        ValueNotifier<SimFrame>& frames;
        int id;
        ~Listening() { frames.removeListener(id); }
    } listening{publisher.frame(), publisher.frame().addListener([&] {
        if (!armed || drawn || sourceFlag(publisher.frame().value()) != 1) return;
        drawn = shown.canvasView()->grab().toImage();
    })};
    // Posts the engine's payload again after every tick that did not take it as
    // `taken` says: a tick that comes later than the engine's grace drives
    // nothing with it, as the page means it to.
    const auto deliver = [&](const QString& payload, const std::function<bool()>& taken) {
        int postedAt = -1;
        return lvtest::waitUntil([&] {
            if (taken()) return true;
            if (publisher.tick() != postedAt) {
                postedAt = publisher.tick();
                page.updateFromSimulation(payload);
            }
            return false;
        });
    };

    // A tick that takes the spike after a silent one stamps a fresh flash; the
    // few further attempts are for a drawing the process was held up in.
    QColor nucleusColour;
    int green = 0;
    for (int attempt = 0; attempt < 5 && !(greener(nucleusColour) && green > 0); ++attempt) {
        armed = false;
        drawn.reset();
        ASSERT_TRUE(deliver(QStringLiteral("n:0|0;"), [&] { return nucleus->spikeState == -1; }));
        armed = true;
        ASSERT_TRUE(deliver(QStringLiteral("n:1|0;"), [&] { return drawn.has_value(); }))
            << "a 16 ms tick reads the spike";
        EXPECT_LE(nucleus->lastSpikeMs, cc->wallClock->nowMs()) << "the canvas's clock reads the stamp as past";
        lvtest::saveScreenshot(*drawn, QStringLiteral("page_flash_on_own_clocks"));
        nucleusColour = drawn->pixelColor(cc->matrix().transformPoint(oval).toPoint());
        green = 0;
        for (const SynapseShape& shape : cc->synapseShapes) {
            if (shape.neuronIndex != sourceIndex || !shape.triPath) continue;
            const QPointF at = cc->matrix().transformPoint(shape.triPath->boundingRect().center());
            if (greener(drawn->pixelColor(at.toPoint()))) ++green;
        }
    }
    EXPECT_TRUE(greener(nucleusColour)) << "the spiking nucleus flashes: " << nucleusColour.name().toStdString();
    EXPECT_GE(green, 1) << "its synapse flashes green";
}
