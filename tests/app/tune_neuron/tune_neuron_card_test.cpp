/*
 * Tests the tune card widget on its own and again inside a shown page. The Card fixture builds one
 * config per behaviour whose callbacks only append a word to calls, so tests check the order of
 * those words after simulated clicks. show constructs the card on its first call and afterwards
 * hands each new config to the same card through setConfig, so later configs exercise the card's
 * update path rather than a fresh build. The last test reaches the card through the page's side
 * card, which the page builds again after its operations, so that pointer is fetched anew before
 * further use.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "app/components/settings_card_parts.h"
#include "app/features/tune_neuron/tune_neuron_card.h"
#include "app/features/tune_neuron/tune_neuron_parts.h"
#include "native/engine_buffers.h"
#include "tests/app/shown_page.h"
#include "tests/support/fake_clock.h"
#include "tests/support/screenshot.h"
#include "tests/support/wait_for.h"
#include "ui/arc_slider/arc_slider_widget.h"
#include "ui/neuron_plot/embedded_neuron_plot_widget.h"
#include "ui/radial_dial/radial_dial_widget.h"

// The tune card: its collapsed and open forms with each behaviour's settings,
// rendered offscreen, and its controls driving the page's operations.

using namespace lv;

namespace {

// Fixture holding a fake clock that serves as both clock and timer source, the plot key slot the
// card writes into, the card itself and the recorded callback words.
struct Card {
    lvtest::FakeClock clock;
    // The card puts its plot here while the plot is shown; the open-menu test expects it to stay
    // null once the plot is hidden.
    QPointer<EmbeddedNeuronPlotWidget> plotKey;
    std::unique_ptr<TuneNeuronCard> card;
    QStringList calls;

    // Delay time is shown only when the behaviour is exactly "Delay", and every config carries a
    // delay value of 1000 for the delay dial.
    TuneNeuronCardConfig config(const QString& behaviour) {
        TuneNeuronCardConfig c;
        c.neuronMenuType = behaviour;
        c.isShowDelayTime = behaviour == QLatin1String("Delay");
        c.delayValue = 1000;
        c.clock = &clock;
        c.timers = &clock;
        c.plotKey = &plotKey;
        c.onExpand = [this] { calls << "expand"; };
        c.onBehaviorSelected = [this](const QString& name) { calls << "behaviour " + name; };
        c.onTestInputPressed = [this] { calls << "test down"; };
        c.onTestInputReleased = [this] { calls << "test up"; };
        c.onTestInputCanceled = [this] { calls << "test cancelled"; };
        c.onStyleToggle = [this] { calls << "style"; };
        c.onToggleListening = [this] { calls << "listen"; };
        c.onMotionSelected = [this](const QString& m) { calls << "motion " + m; };
        return c;
    }
    // Processing events after show lets visibility and layout settle before any test checks what
    // is shown.
    TuneNeuronCard& show(TuneNeuronCardConfig c) {
        if (!card) card = std::make_unique<TuneNeuronCard>(std::move(c));
        else card->setConfig(std::move(c));
        card->show();
        QCoreApplication::processEvents();
        return *card;
    }
};

// Checks visibility relative to the widget's own window, so a hidden parent makes it count as not
// shown even when the window is offscreen; null counts as not shown.
bool shown(QWidget* w) { return w && w->isVisibleTo(w->window()); }

}  // namespace

// Collapsed Quiet card: the buttons, description, plot and style explanation show, while the menu
// panel, the dials and the remote box stay hidden.
TEST(TuneNeuronCard, TheCollapsedFormShowsTheButtonsDescriptionAndPlot) {
    Card t;
    auto& card = t.show(t.config("Quiet"));
    lvtest::saveScreenshot(card, "tune_card_quiet_collapsed");
    EXPECT_EQ(card.width(), TuneNeuronCard::kWidth);
    EXPECT_TRUE(shown(card.behaviourButton()));
    EXPECT_TRUE(shown(card.testInputButton()));
    EXPECT_TRUE(shown(card.descriptionRow()));
    EXPECT_TRUE(shown(card.plot()));
    EXPECT_FALSE(shown(card.menuPanel()));
    EXPECT_EQ(t.plotKey, card.plot()) << "the page finds the plot by its key";
    EXPECT_TRUE(shown(card.styleExplanation()));
    EXPECT_EQ(card.styleExplanation()->text(), "Makes other neurons\nspike!");
    EXPECT_FALSE(shown(card.dial(0)));
    EXPECT_FALSE(shown(card.delayDial()));
    EXPECT_FALSE(shown(card.remoteBox()));

    QTest::mouseClick(card.behaviourButton(), Qt::LeftButton);
    QTest::mousePress(card.testInputButton(), Qt::LeftButton);
    QTest::mouseRelease(card.testInputButton(), Qt::LeftButton);
    QTest::mousePress(card.testInputButton(), Qt::LeftButton);
    // Releasing at (-20, -20), outside the button, makes this second press end as a cancel instead
    // of a release.
    QTest::mouseRelease(card.testInputButton(), Qt::LeftButton, {}, QPoint(-20, -20));
    QTest::mouseClick(card.stylePill(), Qt::LeftButton);
    EXPECT_EQ(t.calls, (QStringList{"expand", "test down", "test up", "test down", "test cancelled", "style"}))
        << "dragged off the button before release: cancelled";

    // infoMode 0 hides the description row and style explanation, and the Inhibitory style moves
    // the pill's knob.
    auto info = t.config("Quiet");
    info.infoMode = 0;
    info.neuronStyle = "Inhibitory";
    t.show(info);
    // The knob slides over on the wall clock: a busy machine may take longer.
    const auto* pill = static_cast<StylePill*>(card.stylePill());
    // The check polls until the knob's left edge is within 1e-9 of 2 and reports where it stopped
    // if it never gets there.
    EXPECT_TRUE(lvtest::waitFor([&] { return std::abs(pill->knobLeft() - 2) < 1e-9; })) << "the knob ends at " << pill->knobLeft();
    lvtest::saveScreenshot(card, "tune_card_quiet_no_info_inhibitory");
    EXPECT_FALSE(shown(card.descriptionRow()));
    EXPECT_FALSE(shown(card.styleExplanation()));
}

// Open Custom menu: the menu panel and all four dials show, dial 0 carries aValue 0.07, and dial 2
// starts its range at -80.
TEST(TuneNeuronCard, TheOpenMenuReplacesTheButtonsAndPlotButKeepsTheSettings) {
    Card t;
    auto open = t.config("Custom");
    open.isMenuExpanded = true;
    open.aValue = 0.07;
    auto& card = t.show(open);
    lvtest::saveScreenshot(card, "tune_card_custom_menu_open");
    EXPECT_TRUE(shown(card.menuPanel()));
    EXPECT_FALSE(shown(card.behaviourButton()));
    EXPECT_FALSE(shown(card.testInputButton()));
    EXPECT_FALSE(shown(card.descriptionRow()));
    EXPECT_FALSE(shown(card.plot()));
    EXPECT_EQ(t.plotKey, nullptr) << "a hidden plot takes no test input";
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(shown(card.dial(i)));
    EXPECT_DOUBLE_EQ(card.dial(0)->config().value, 0.07);
    EXPECT_DOUBLE_EQ(card.dial(2)->config().min, -80);
    EXPECT_TRUE(shown(card.stylePill()));
    // Every name listed in the behaviour groups must have a tile, and only the current behaviour's
    // tile is marked current.
    for (const auto& [header, names] : TuneNeuronCard::behaviourGroups())
        for (const QString& name : names) {
            auto* tile = static_cast<BehaviourTile*>(card.behaviourTile(name));
            ASSERT_TRUE(tile) << name.toStdString();
            EXPECT_EQ(tile->isCurrent(), name == "Custom");
        }
    QTest::mouseClick(card.behaviourTile("Delay"), Qt::LeftButton);
    QTest::mouseClick(card.behaviourTile("Custom"), Qt::LeftButton);
    // Clicking the tile of the behaviour already chosen still reports a selection.
    EXPECT_EQ(t.calls, (QStringList{"behaviour Delay", "behaviour Custom"})) << "the current one too";
}

TEST(TuneNeuronCard, EachBehaviourShowsItsOwnSettings) {
    Card t;
    auto delay = t.config("Delay");
    delay.symbolDelayMs = 1350;
    auto& card = t.show(delay);
    lvtest::saveScreenshot(card, "tune_card_delay");
    EXPECT_TRUE(shown(card.delayDial()));
    EXPECT_DOUBLE_EQ(card.delayDial()->config().value, 1000);
    // The dial's value is 1000, yet its arc is drawn from 0.
    EXPECT_EQ(card.delayDial()->config().scaleStart(), 0.0) << "the arc starts at 0, not at 100";
    // 50, 100 and 3000 all give the same symbol, while 1350 gives a different one.
    EXPECT_EQ(TuneNeuronCard::delayClock(50), QString::fromUtf8("🕧"));
    EXPECT_EQ(TuneNeuronCard::delayClock(100), QString::fromUtf8("🕧"));
    EXPECT_EQ(TuneNeuronCard::delayClock(1350), QString::fromUtf8("🕡"));
    EXPECT_EQ(TuneNeuronCard::delayClock(3000), QString::fromUtf8("🕧"));

    auto remote = t.config("Remote Control");
    t.show(remote);
    lvtest::saveScreenshot(card, "tune_card_remote_unbound");
    EXPECT_TRUE(shown(card.remoteBox()));
    EXPECT_FALSE(shown(card.delayDial()));
    // The status text depends on whether a bound key label is set: empty gives "No input set", a
    // label gives "Input set".
    EXPECT_EQ(card.remoteStatus()->text(), "No input set");
    remote.remoteControlBoundKeyLabel = "Pad:0:button a";
    remote.isListeningForRemoteInput = true;
    t.show(remote);
    lvtest::saveScreenshot(card, "tune_card_remote_listening");
    EXPECT_EQ(card.remoteStatus()->text(), "Input set");
    QTest::mouseClick(card.listenButton(), Qt::LeftButton);
    EXPECT_EQ(t.calls.last(), "listen");

    auto motion = t.config("Motion");
    t.show(motion);
    lvtest::saveScreenshot(card, "tune_card_motion");
    // A Motion card with no stored motion marks Tap as chosen.
    EXPECT_TRUE(static_cast<MotionChoice*>(card.motionChoice("Tap"))->isChosen()) << "Tap when none is stored";
    QTest::mouseClick(card.motionChoice("Tilt"), Qt::LeftButton);
    EXPECT_EQ(t.calls.last(), "motion Tilt");

    auto aux = t.config("Aux Motor");
    aux.auxServoRestPosition = -40;
    t.show(aux);
    lvtest::saveScreenshot(card, "tune_card_aux_motor");
    EXPECT_TRUE(shown(card.auxSlider(0)));
    // Slider 0 shows power 255 when none is stored, while slider 1 shows the configured rest
    // position of -40.
    EXPECT_DOUBLE_EQ(card.auxSlider(0)->config().value, 255) << "255 when no power is stored";
    EXPECT_DOUBLE_EQ(card.auxSlider(1)->config().value, -40);
    EXPECT_FALSE(shown(card.remoteBox()));
}

// The page builds and owns the card here, so clicks go through the page's real tune operations and
// the engine buffers.
TEST(TuneNeuronCard, ThePagesCardDrivesThePageOperations) {
    lvtest::ShownPage shown;
    auto& page = shown.state;
    page.sounds.buttonPopSound() = std::make_shared<AudioSource>(AudioSource{"pop"});
    const NodePtr neuron = page._makeUserNeuron(QPointF(420, 300), 0);
    page._reuploadAfterNewNeuron();
    // The neuron just made is the last one, so its engine slot is neuronSize - 1.
    const int index = DesignBrainPageStatics::instance().neuronSize - 1;
    shown.controller->setSelection({neuron->key});
    shown.controller->selectedNode = neuron;
    page._loadNeuronCard(*shown.controller, neuron);
    shown.harness.frames.pump();
    auto* card = qobject_cast<TuneNeuronCard*>(shown.page.sideCard());
    ASSERT_TRUE(card);
    QCoreApplication::processEvents();
    lvtest::saveScreenshot(shown.page, "tune_card_on_page");

    QTest::mouseClick(card->behaviourButton(), Qt::LeftButton);
    EXPECT_TRUE(DesignBrainPageStatics::instance().isTuneCardExpanded);
    // Each page operation builds the side card again, so the old pointer is dropped and the new
    // card is looked up.
    card = qobject_cast<TuneNeuronCard*>(shown.page.sideCard());
    ASSERT_TRUE(card && card->menuPanel()->isVisible());
    QTest::mouseClick(card->behaviourTile("Custom"), Qt::LeftButton);
    EXPECT_EQ(page.document.neuronTypes->at(neuron->id()), "Custom");
    EXPECT_FALSE(DesignBrainPageStatics::instance().isTuneCardExpanded);
    card = qobject_cast<TuneNeuronCard*>(shown.page.sideCard());
    ASSERT_TRUE(card && card->dial(0)->isVisible());
    lvtest::saveScreenshot(shown.page, "tune_card_on_page_custom");

    // A drag to 0.0734 is stored rounded to 0.07 in the engine's a buffer and on the rebuilt dial.
    emit card->dial(0)->changed(0.0734);
    EXPECT_EQ(lvtest::realEngineBuffers(page)->aBufView()[index], 0.07);
    EXPECT_DOUBLE_EQ(card->dial(0)->config().value, 0.07) << "the page built the card again with the stored value";
    // Typed text takes the same path, so "-50.4" reaches the c buffer as -50.
    emit card->dial(2)->textSubmitted("-50.4");
    EXPECT_EQ(lvtest::realEngineBuffers(page)->cBufView()[index], -50);

    QTest::mousePress(card->testInputButton(), Qt::LeftButton);
    EXPECT_TRUE(page.remote.isTestInputPressed);
    card = qobject_cast<TuneNeuronCard*>(shown.page.sideCard());
    QTest::mouseRelease(card->testInputButton(), Qt::LeftButton);
    EXPECT_FALSE(page.remote.isTestInputPressed);

    // Toggling a Custom neuron to Inhibitory makes the engine use that style's b of 0.18.
    QTest::mouseClick(card->stylePill(), Qt::LeftButton);
    EXPECT_EQ(page.document.neuronStyles.at(neuron->id()), "Inhibitory");
    EXPECT_EQ(lvtest::realEngineBuffers(page)->bBufView()[index], 0.18) << "a custom neuron runs with the style's b";
}
