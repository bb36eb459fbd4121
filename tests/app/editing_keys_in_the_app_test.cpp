// Editing a neuron with its card open in the running application: clicks and
// keys go to its window through Qt's own delivery, so every application-wide
// event filter the app installs hears them in the order the app installs them.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

#include "app/features/canvas_view/design_canvas_view.h"
#include "app/features/tune_neuron/tune_neuron_card.h"
#include "app/state/designbrain_page_statics.h"
#include "canvas/presentation/view/infinite_canvas.h"
#include "tests/app/app_window.h"
#include "tests/app/palette_drop.h"
#include "tests/support/screenshot.h"

namespace {

using namespace lv;
using lvtest::click;
using lvtest::shownWidget;
using lvtest::waitFor;

// The application window with its design page, and the steps a person takes on it.
struct RunningApp {
    QTemporaryDir documents;
    std::unique_ptr<MyApp> app = lvtest::startApp(documents);
    DesignBrainPage* page = app->home()->page();
    DesignBrainPageState& state = page->state();
    InfiniteCanvasController& controller = *state.canvas.canvasController;
    InfiniteCanvas* canvas = page->canvasView()->canvas();

    ~RunningApp() {
        app.reset();
        auto& statics = DesignBrainPageStatics::instance();
        statics.isTuneCardExpanded = false;
        statics.brainHasUnsavedChanges.setValue(false);
        statics.tecBrainName()->setText(QString());
    }

    QWindow* window() const { return app->windowHandle(); }
    // Where a point of the canvas widget lies in the window.
    QPoint inWindow(QPointF onCanvas) const { return canvas->mapTo(app.get(), onCanvas.toPoint()); }

    NodePtr find(const NodeKey& key) const {
        const auto& nodes = controller.nodes;
        const auto it = std::find_if(nodes.begin(), nodes.end(), [&](const NodePtr& n) { return n->key == key; });
        return it == nodes.end() ? nullptr : *it;
    }

    // Drags the palette's first neuron onto the brain, `across` pixels right of its middle, and drops it.
    NodePtr dropNeuron(double across) {
        const std::size_t before = controller.nodes.size();
        const auto& g = state.geometry;
        const QPointF at = controller.matrix().transformPoint(
            QPointF(g.brainHomeX + 250 * g.brainScale + across, 300 * g.brainScale + g.zoneOffsetY));
        EXPECT_TRUE(lvtest::dropPaletteIcon(canvas, 0, at));
        EXPECT_TRUE(waitFor([&] { return controller.nodes.size() == before + 1; })) << "the neuron is made";
        const NodePtr neuron = controller.nodes.back();
        // The drop lets go of its neuron a moment later: a tap before that would be undone.
        lvtest::runFor(300);
        return neuron;
    }

    // Taps the neuron on the canvas, and waits for its card.
    TuneNeuronCard* openCard(const NodePtr& neuron) {
        QTest::mouseClick(window(), Qt::LeftButton, {}, inWindow(controller.matrix().transformPoint(neuron->center())));
        TuneNeuronCard* card = nullptr;
        EXPECT_TRUE(waitFor([&] {
            card = shownWidget<TuneNeuronCard>();
            const auto selected = controller.selection();
            return card && selected.size() == 1 && selected.front() == neuron;
        })) << "the tapped neuron is selected and its card shows";
        return card;
    }

    // Opens the card's behaviour menu, over its plot (it stays open from one card to the next).
    static void openMenu(TuneNeuronCard& card) {
        if (!card.menuPanel()->isVisible()) click(card.behaviourButton());
        ASSERT_TRUE(waitFor([&] { return card.menuPanel()->isVisible(); })) << "the menu opens";
    }
    // Picks a behaviour from the card's menu.
    static void chooseBehaviour(TuneNeuronCard& card, const QString& behaviour) {
        openMenu(card);
        click(card.behaviourTile(behaviour));
        ASSERT_TRUE(waitFor([&] { return !card.menuPanel()->isVisible(); })) << "the menu closes";
    }

    QString typeOf(const NodePtr& neuron) const {
        const auto& types = *state.document.neuronTypes;
        const auto it = types.find(neuron->id());
        return it == types.end() ? QString() : it->second;
    }
    QString bindingOf(const NodePtr& neuron) const {
        const auto& bindings = state.document.mapRemoteControlNeuron;
        const auto it = bindings.find(neuron->id());
        return it == bindings.end() ? QString() : it->second;
    }
};

// A neuron fresh from the palette, made a Remote Control one in its card, takes
// the key pressed after "Listen for input", and takes the same key again.
TEST(EditingKeysInTheApp, ANewRemoteControlNeuronIsBoundToThePressedKey) {
    RunningApp a;
    const NodePtr neuron = a.dropNeuron(0);
    TuneNeuronCard* card = a.openCard(neuron);
    ASSERT_TRUE(card);
    a.chooseBehaviour(*card, QStringLiteral("Remote Control"));
    ASSERT_EQ(a.typeOf(neuron), "Remote Control");
    ASSERT_TRUE(waitFor([&] { return card->remoteBox()->isVisible(); }));
    EXPECT_EQ(card->remoteStatus()->text(), "No input set");

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "a new neuron" : "listening again, the same key");
        click(card->listenButton());
        ASSERT_TRUE(waitFor([&] { return a.state.remote._isListeningForRemoteInput; })) << "Press any key...";
        QTest::keyClick(a.window(), 'w');
        EXPECT_TRUE(waitFor([&] { return !a.state.remote._isListeningForRemoteInput; }, 2000))
            << "the key ends the listening";
        EXPECT_EQ(a.bindingOf(neuron), "W");
        EXPECT_EQ(neuron->label.value_or(QString()), QStringLiteral("🎮 W")) << "the neuron shows its key";
        EXPECT_TRUE(waitFor([&] { return card->remoteStatus()->text() != "No input set"; }, 2000))
            << card->remoteStatus()->text().toStdString();
    }
    lvtest::saveScreenshot(*a.app, "editing_keys_new_neuron_bound_to_w");
}

// Delete and BackSpace remove a selected Remote Control neuron that has no key
// yet, with its card open and with the card's menu over its plot.
TEST(EditingKeysInTheApp, DeleteAndBackSpaceRemoveAnUnboundRemoteControlNeuron) {
    struct Case {
        const char* name;
        Qt::Key key;
        bool menuOpen;  // the plot is hidden behind the behaviour menu
    };
    const Case cases[] = {
        {"Delete, plot shown", Qt::Key_Delete, false},
        {"BackSpace, plot shown", Qt::Key_Backspace, false},
        {"Delete, plot hidden", Qt::Key_Delete, true},
        {"BackSpace, plot hidden", Qt::Key_Backspace, true},
    };
    RunningApp a;
    double across = -60;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const NodePtr neuron = a.dropNeuron(across += 30);
        TuneNeuronCard* card = a.openCard(neuron);
        ASSERT_TRUE(card);
        a.chooseBehaviour(*card, QStringLiteral("Remote Control"));
        ASSERT_EQ(a.typeOf(neuron), "Remote Control");
        ASSERT_TRUE(a.bindingOf(neuron).isEmpty());
        if (c.menuOpen) RunningApp::openMenu(*card);
        QTest::keyClick(a.window(), c.key);
        EXPECT_TRUE(waitFor([&] { return !a.find(neuron->key); }, 2000)) << "the neuron is removed";
        EXPECT_TRUE(waitFor([] { return !shownWidget<TuneNeuronCard>(); }, 2000)) << "its card closes";
        if (a.find(neuron->key)) {
            // Left as it is, the next case would start from this one's selection.
            lvtest::saveScreenshot(*a.app, QStringLiteral("editing_keys_not_deleted"));
            return;
        }
    }
}

// Delete or BackSpace pressed while listening binds that key, and the whole
// keystroke is the binding's: its release deletes nothing. The next press of
// the key, listening done, deletes the neuron as any key press would.
TEST(EditingKeysInTheApp, ABoundDeleteOrBackSpaceKeepsItsNeuron) {
    RunningApp a;
    double across = -40;
    for (const Qt::Key key : {Qt::Key_Delete, Qt::Key_Backspace}) {
        SCOPED_TRACE(key == Qt::Key_Delete ? "Delete" : "BackSpace");
        const NodePtr neuron = a.dropNeuron(across += 40);
        TuneNeuronCard* card = a.openCard(neuron);
        ASSERT_TRUE(card);
        a.chooseBehaviour(*card, QStringLiteral("Remote Control"));
        ASSERT_TRUE(waitFor([&] { return card->remoteBox()->isVisible(); }));
        click(card->listenButton());
        ASSERT_TRUE(waitFor([&] { return a.state.remote._isListeningForRemoteInput; })) << "Press any key...";

        QTest::keyPress(a.window(), key);
        EXPECT_TRUE(waitFor([&] { return !a.state.remote._isListeningForRemoteInput; }, 2000));
        // Held long enough to repeat, then let go.
        QKeyEvent repeat(QEvent::KeyPress, key, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(a.window(), &repeat);
        QTest::keyRelease(a.window(), key);
        lvtest::runFor(300);
        ASSERT_TRUE(a.find(neuron->key)) << "the neuron stays";
        const QString bound = a.bindingOf(neuron);
        EXPECT_FALSE(bound.isEmpty()) << "bound to the key";
        EXPECT_EQ(neuron->label.value_or(QString()), QStringLiteral("🎮 ") + bound);
        lvtest::saveScreenshot(*a.app, key == Qt::Key_Delete ? "editing_keys_bound_delete_kept"
                                                              : "editing_keys_bound_backspace_kept");

        // Listening is over: the key deletes the selected neuron again.
        QTest::keyClick(a.window(), key);
        EXPECT_TRUE(waitFor([&] { return !a.find(neuron->key); }, 2000)) << "a later press deletes it";
        EXPECT_TRUE(waitFor([] { return !shownWidget<TuneNeuronCard>(); }, 2000));
    }
}

// Closing the window while a neuron's card is open ends the card, its plot
// and what they listen to before the services they use go.
TEST(EditingKeysInTheApp, TheWindowClosesWithANeuronsCardOpen) {
    for (const char* behaviour : {"Remote Control", "Quiet"}) {
        SCOPED_TRACE(behaviour);
        auto a = std::make_unique<RunningApp>();
        const NodePtr neuron = a->dropNeuron(0);
        TuneNeuronCard* card = a->openCard(neuron);
        ASSERT_TRUE(card);
        a->chooseBehaviour(*card, QString::fromUtf8(behaviour));
        ASSERT_TRUE(card->plot());
        a.reset();
        EXPECT_FALSE(shownWidget<TuneNeuronCard>());
    }
}

}  // namespace
