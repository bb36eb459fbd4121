/*
 * Tests the tune card's page handlers on an editing page over the real engine. The checks cover
 * what each handler writes to the document maps, the card fields, the text fields and the engine
 * buffers. TunedPage selects the fixture's neuron, keeps its engine slot, and installs sounds
 * named "pop" and "press" so the audio log shows which sound a handler played. Values are read by
 * the neuron's id in the document maps and by its slot index in the engine buffers and delay list.
 * settle is called before the steps whose unsaved mark is checked.
 */
#include <gtest/gtest.h>

#include "app/controllers/network_upload.h"
#include "canvas/presentation/state/infinite_canvas_controller.h"
#include "canvas/presentation/widgets/nucleus.h"
#include "native/engine_buffers.h"
#include "tests/app/brain_edit_fixture.h"
#include "ui/neuron_plot/embedded_neuron_plot_widget.h"

// The tune card's page operations on a started page over the real engine:
// what reaches the design maps, the card's fields and the engine's cells.

using namespace lv;

namespace {

// Fixture that selects the editing page's neuron and records the slot its engine values live in.
struct TunedPage : lvtest::EditingPage {
    NodePtr neuron;
    int index = -1;
    TunedPage() {
        neuron = lvtest::EditingPage::neuron();
        // The slot indexes the engine's per-neuron buffers and mapDelayNeuronList.
        index = slot(neuron);
        canvas->setSelection({neuron->key});
        // Distinct sound names let played() show which sound each handler started.
        page.sounds.buttonPopSound() = std::make_shared<AudioSource>(AudioSource{"pop"});
        page.sounds.buttonOnPressSound() = std::make_shared<AudioSource>(AudioSource{"press"});
        settle();
    }
    QStringList played() const { return harness.audio->played; }
};

TEST(TuneOperations, ChoosingABehaviourAppliesItsPresetDelayAndClosesTheMenu) {
    TunedPage t;
    auto& page = t.page;
    DesignBrainPageStatics::instance().isTuneCardExpanded = true;
    // A prior delay of 300 shows that choosing Delay overwrites the entry with the preset 1000.
    page.engine.mapDelayNeuronList.at(static_cast<std::size_t>(t.index)) = 300;

    page._handleTuneNeuronBehaviorSelected("Delay");
    // Choosing a behaviour plays the pop sound, closes the menu, stores the type, applies the
    // preset c of -37 and marks the design unsaved.
    EXPECT_EQ(t.played(), QStringList{"pop"});
    EXPECT_FALSE(DesignBrainPageStatics::instance().isTuneCardExpanded);
    EXPECT_EQ(page.cards.neuronMenuType, "Delay");
    EXPECT_EQ(page.document.neuronTypes->at(t.neuron->id()), "Delay");
    EXPECT_EQ(t.buffers().cBufView()[t.index], -37);
    EXPECT_TRUE(page.cards.isShowDelayTime);
    EXPECT_EQ(page.cards.sldTimeValue, 1000.0);
    EXPECT_EQ(page.textFields.tecTimeValue.text(), "1000");
    EXPECT_EQ(page.engine.mapDelayNeuronList[static_cast<std::size_t>(t.index)], 1000);
    EXPECT_TRUE(t.unsaved());

    page.engine.mapDelayNeuronList[static_cast<std::size_t>(t.index)] = 700;
    // After a manual change to 700, choosing Delay again resets the entry to 1000.
    page._handleTuneNeuronBehaviorSelected("Delay");
    EXPECT_EQ(page.engine.mapDelayNeuronList[static_cast<std::size_t>(t.index)], 1000) << "chosen again: 1000 again";

    // Leaving Delay sets the list entry to -1 and hides the delay time; the Highly active preset
    // gives i 15.
    page._handleTuneNeuronBehaviorSelected("Highly active");
    EXPECT_FALSE(page.cards.isShowDelayTime);
    EXPECT_EQ(page.engine.mapDelayNeuronList[static_cast<std::size_t>(t.index)], -1);
    EXPECT_DOUBLE_EQ(t.buffers().iBufView()[t.index], 15.0);
    EXPECT_EQ(page.textFields.tecTimeValue.text(), "1000") << "the delay text keeps the dial's value";
}

TEST(TuneOperations, TheDialsRoundAndReachTheMapsAndTheEngineCells) {
    TunedPage t;
    auto& page = t.page;
    struct Case {
        char parameter;
        double dragged, stored;
        const char* text;
    };
    // a and b keep two decimals while c and d keep whole numbers: 0.0734 gives 0.07, 0.155 gives
    // 0.16, 0.145 gives 0.14, -65.5 gives -66, 7.5 gives 8 and 0.4 gives 0, and a b of 0.0 is
    // shown as "0.0".
    const Case cases[] = {
        {'a', 0.0734, 0.07, "0.07"}, {'a', 0.155, 0.16, "0.16"}, {'a', 0.145, 0.14, "0.14"},
        {'b', 0.25, 0.25, "0.25"},   {'b', 0.0, 0.0, "0.0"},    {'c', -65.5, -66, "-66"},
        {'c', -30.2, -30, "-30"},    {'d', 7.5, 8, "8"},        {'d', 0.4, 0, "0"},
    };
    for (const auto& c : cases) {
        // Settling before each case means the unsaved check belongs to that case alone.
        t.settle();
        const QString key = t.neuron->id();
        switch (c.parameter) {
            case 'a':
                page._handleTuneNeuronAChanged(c.dragged);
                EXPECT_EQ(page.cards.sldAWeight, c.stored);
                EXPECT_EQ(page.textFields.tecAWeight.text(), c.text);
                EXPECT_EQ(page.document.aDesignArray.at(key).toDouble(), c.stored);
                EXPECT_EQ(t.buffers().aBufView()[t.index], c.stored);
                break;
            case 'b':
                page._handleTuneNeuronBChanged(c.dragged);
                EXPECT_EQ(page.cards.sldBWeight, c.stored);
                EXPECT_EQ(page.textFields.tecBWeight.text(), c.text);
                EXPECT_EQ(t.buffers().bBufView()[t.index], c.stored);
                break;
            case 'c':
                page._handleTuneNeuronCChanged(c.dragged);
                EXPECT_EQ(page.cards.sldCWeight, c.stored);
                EXPECT_EQ(page.textFields.tecCWeight.text(), c.text);
                // c and d are stored as int QVariants and as int16 engine cells.
                EXPECT_EQ(page.document.cDesignArray.at(key), QVariant(static_cast<int>(c.stored)));
                EXPECT_EQ(t.buffers().cBufView()[t.index], static_cast<std::int16_t>(c.stored));
                break;
            default:
                page._handleTuneNeuronDChanged(c.dragged);
                EXPECT_EQ(page.cards.sldDWeight, c.stored);
                EXPECT_EQ(page.textFields.tecDWeight.text(), c.text);
                EXPECT_EQ(page.document.dDesignArray.at(key), QVariant(static_cast<int>(c.stored)));
                EXPECT_EQ(t.buffers().dBufView()[t.index], static_cast<std::int16_t>(c.stored));
        }
        EXPECT_TRUE(t.unsaved()) << c.parameter << " " << c.dragged;
    }
    // Repeated edits leave the neuron with exactly one type entry.
    EXPECT_EQ(page.document.neuronTypes->count(t.neuron->id()), 1u);

    t.settle();
    // While a brain is loading, a dial change does not mark the design unsaved.
    page.document.isLoadingBrain = true;
    page._handleTuneNeuronAChanged(0.1);
    EXPECT_FALSE(t.unsaved()) << "a brain that loads is not marked";
    page.document.isLoadingBrain = false;
}

TEST(TuneOperations, TheDelayDialKeepsWholeHundredsInTheListAndTheEngine) {
    TunedPage t;
    auto& page = t.page;
    page._handleTuneNeuronBehaviorSelected("Delay");
    page.refreshNuclei();
    // The spike flag notifier is the one the knob listens to, so counting its listener calls
    // counts the knob's repaints.
    const auto notifier = page._selectedTuneNeuronSpikeFlag();
    ASSERT_TRUE(notifier);
    int repaints = 0;
    notifier->addListener([&repaints] { ++repaints; });
    struct Case {
        double dragged;
        int stored;
    };
    // Delays are cut down to whole hundreds: 1999.9 gives 1900 and 1350 gives 1300, while 100 and
    // 2500 stay as they are.
    for (const Case c : {Case{1999.9, 1900}, Case{100, 100}, Case{2500, 2500}, Case{1350, 1300}}) {
        page._handleTuneNeuronDelayChanged(c.dragged);
        EXPECT_EQ(page.cards.sldTimeValue, c.stored) << c.dragged;
        EXPECT_EQ(page.textFields.tecTimeValue.text(), QString::number(c.stored));
        EXPECT_EQ(page.engine.mapDelayNeuronList[static_cast<std::size_t>(t.index)], c.stored);
        EXPECT_EQ(t.buffers().mapDelayNeuronBufView()[t.index], c.stored);
        // The delay query never reports less than 100 ms.
        EXPECT_EQ(page._selectedTuneNeuronDelayMs(), std::max(c.stored, 100));
    }
    EXPECT_EQ(repaints, 4) << "every change repaints the knob's clock";
    page.engine.mapDelayNeuronList[static_cast<std::size_t>(t.index)] = -1;
    EXPECT_EQ(page._selectedTuneNeuronDelayMs(), 100);
}

// A Custom neuron's own b of 0.3 and c of -50 stay on the card and in the design, while the engine
// runs with the style's values.
TEST(TuneOperations, TogglingACustomNeuronsStyleRunsItWithTheStyleValuesWhileTheCardKeepsItsOwn) {
    TunedPage t;
    auto& page = t.page;
    page._handleTuneNeuronBehaviorSelected("Custom");
    page._handleTuneNeuronBChanged(0.3);
    page._handleTuneNeuronCChanged(-50);
    ASSERT_EQ(page.cards.neuronStyle, "Excitatory");
    t.settle();

    page._handleTuneNeuronStyleToggle();
    EXPECT_EQ(page.cards.neuronStyle, "Inhibitory");
    EXPECT_EQ(page.document.neuronStyles.at(t.neuron->id()), "Inhibitory");
    // Inhibitory is recorded on the node as isExcitatory 0, and toggling again restores 1.
    EXPECT_EQ(t.neuron->isExcitatory, 0);
    // The engine runs with b 0.18 and c -65, while sldBWeight, the c text and bDesignArray keep
    // 0.3 and -50.
    EXPECT_EQ(t.buffers().bBufView()[t.index], 0.18);
    EXPECT_EQ(t.buffers().cBufView()[t.index], -65);
    EXPECT_EQ(page.cards.sldBWeight, 0.3);
    EXPECT_EQ(page.textFields.tecCWeight.text(), "-50");
    EXPECT_EQ(page.document.bDesignArray.at(t.neuron->id()).toDouble(), 0.3);
    EXPECT_TRUE(t.unsaved());

    page._handleTuneNeuronStyleToggle();
    EXPECT_EQ(page.cards.neuronStyle, "Excitatory");
    EXPECT_EQ(t.neuron->isExcitatory, 1);
}

TEST(TuneOperations, MotionAndAuxMotorSettingsAreStoredForTheSelectedNeuron) {
    TunedPage t;
    auto& page = t.page;
    // A motion choice marks the design unsaved even while a brain is loading, unlike the dial
    // handlers.
    page.document.isLoadingBrain = true;
    t.neuron->label = "Motion";
    const int version = page.remote.remoteBindingVersion.value();
    page._handleTuneNeuronMotionSelected("Tilt");
    EXPECT_EQ(page.document.mapMotionNeuron.at(t.neuron->id()), "Tilt");
    EXPECT_TRUE(t.unsaved()) << "a motion choice is marked even while a brain loads";
    // Choosing a motion clears the neuron's label and bumps the remote binding version by exactly
    // one.
    EXPECT_EQ(t.neuron->label, "");
    EXPECT_EQ(page.remote.remoteBindingVersion.value(), version + 1);
    page.document.isLoadingBrain = false;

    t.settle();
    // Aux power is kept per neuron in mapAuxMotorPower, while the servo rest position is a single
    // document-wide value.
    page._handleTuneNeuronAuxMotorPowerChanged(-120);
    EXPECT_EQ(page.document.mapAuxMotorPower.at(t.neuron->id()), -120.0);
    page._handleTuneNeuronAuxServoRestPositionChanged(40);
    EXPECT_EQ(page.document.auxServoRestPosition, 40.0);
    EXPECT_TRUE(t.unsaved());
}

// With nothing selected, the queries return defaults (spike time 0, no flag, geometry {10, 10, 16,
// 16}, delay 100), and the motion and dial handlers change nothing.
TEST(TuneOperations, WithNothingSelectedTheQueriesGiveTheirDefaultsAndNothingChanges) {
    TunedPage t;
    auto& page = t.page;
    page.refreshNuclei();
    t.canvas->deselectAll();
    EXPECT_EQ(page._selectedTuneNeuronLastSpikeTime(), 0);
    EXPECT_EQ(page._selectedTuneNeuronSpikeFlag(), nullptr);
    EXPECT_EQ(page._selectedTuneNeuronSymbolGeometry(), (TuneNeuronSymbolGeometry{10, 10, 16, 16}));
    EXPECT_EQ(page._selectedTuneNeuronDelayMs(), 100);
    const int version = page.remote.remoteBindingVersion.value();
    page._handleTuneNeuronMotionSelected("Tap");
    EXPECT_TRUE(page.document.mapMotionNeuron.empty());
    EXPECT_EQ(page.remote.remoteBindingVersion.value(), version);
    page._handleTuneNeuronAChanged(0.05);
    // The entry made when the neuron was created stays and keeps its old value.
    EXPECT_EQ(page.document.aDesignArray.count(t.neuron->id()), 1u) << "the neuron's entry from its creation";
    EXPECT_NE(page.document.aDesignArray.at(t.neuron->id()).toDouble(), 0.05);
    EXPECT_FALSE(t.unsaved());
}

// The knob's size and centre are the selected neuron's nucleus geometry scaled by 1.6.
TEST(TuneOperations, TheSelectedNeuronsNucleusGivesTheKnobItsShape) {
    TunedPage t;
    auto& page = t.page;
    page.refreshNuclei();
    const auto& neuron = (*t.canvas->syntheticNeurons)[static_cast<std::size_t>(t.index)];
    ASSERT_TRUE(neuron && neuron->hasGeometry());
    const auto& g = neuron->newNeuron();
    const TuneNeuronSymbolGeometry shape = page._selectedTuneNeuronSymbolGeometry();
    EXPECT_DOUBLE_EQ(shape.width, g.widthNucleus * 1.6);
    EXPECT_DOUBLE_EQ(shape.height, g.heightNucleus * 1.6);
    EXPECT_DOUBLE_EQ(shape.centerX, g.xNucleus * 1.6);
    EXPECT_DOUBLE_EQ(shape.centerY, g.yNucleus * 1.6);
}

// A plot spike stamps the selected neuron with the wall-clock time at once and publishes it
// through the spike flag, but the synapse flash starts only on the next frame.
TEST(TuneOperations, APlotSpikeStampsTheNeuronAndFlashesTheSynapsesAfterTheFrame) {
    TunedPage t;
    auto& page = t.page;
    page.refreshNuclei();
    t.harness.frames.pump();
    auto synapses = *page.services._synapseAnimController;
    // Stopping the animation first lets the test see it start because of the spike.
    synapses->stop(false);
    const std::int64_t before = t.canvas->wallClock->nowMs();

    page.handleEmbeddedSpike();
    const std::int64_t stamp = page._selectedTuneNeuronLastSpikeTime();
    EXPECT_GE(stamp, before);
    EXPECT_EQ(page._selectedTuneNeuronSpikeFlag()->value(), stamp);
    EXPECT_FALSE(synapses->isAnimating()) << "not before the next frame";
    t.harness.frames.pump();
    EXPECT_TRUE(synapses->isAnimating());
}

// A standalone plot is installed as the shared embeddedPlot so the handlers can feed it, and it is
// cleared at the end so later tests do not see it.
TEST(TuneOperations, TheTestInputFeedsThePlotAndSoundsOnReleaseButNotOnCancel) {
    TunedPage t;
    auto& page = t.page;
    EmbeddedNeuronPlotWidget plot({QStringLiteral("Quiet")},
                                  EmbeddedNeuronPlotWidget::Services{&t.harness.clock, &TimerFactory::system(), nullptr, 3});
    DesignBrainPageStatics::instance().embeddedPlot = &plot;

    page._handleTuneNeuronTestInputPressed();
    EXPECT_TRUE(page.remote.isTestInputPressed);
    EXPECT_EQ(plot.inputMarkers().size(), 1u);
    EXPECT_GT(plot.pulseSteps(), 0);
    page._handleTuneNeuronTestInputReleased();
    EXPECT_FALSE(page.remote.isTestInputPressed);
    // A press plays "press" and a release plays "pop"; a cancel ends the press without playing
    // anything.
    EXPECT_EQ(t.played(), (QStringList{"press", "pop"}));

    page._handleTuneNeuronTestInputPressed();
    page._handleTuneNeuronTestInputCanceled();
    EXPECT_FALSE(page.remote.isTestInputPressed);
    EXPECT_EQ(t.played(), (QStringList{"press", "pop", "press"}));
    DesignBrainPageStatics::instance().embeddedPlot = nullptr;
}

// Expanding opens the menu and starts the press sound with handle 1; once the page is unmounted,
// both expanding and choosing a behaviour are ignored.
TEST(TuneOperations, TheMenuOpensAfterItsSoundAndNotOnceThePageIsGone) {
    TunedPage t;
    auto& page = t.page;
    DesignBrainPageStatics::instance().isTuneCardExpanded = false;
    page._handleTuneNeuronExpand();
    EXPECT_TRUE(DesignBrainPageStatics::instance().isTuneCardExpanded);
    EXPECT_EQ(page.sounds.buttonOnPressHandle, std::optional<AudioHandle>(1));

    DesignBrainPageStatics::instance().isTuneCardExpanded = false;
    page.unmount();
    page._handleTuneNeuronExpand();
    page._handleTuneNeuronBehaviorSelected("Highly active");
    EXPECT_FALSE(DesignBrainPageStatics::instance().isTuneCardExpanded);
    EXPECT_NE(page.cards.neuronMenuType, "Highly active");
}

}  // namespace
