// Editing a brain in the running application with the mouse and the keyboard:
// every click and key goes to the application's window and reaches the
// widgets through Qt's own delivery, past every event filter the application
// installs, as a person's input does.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QLineF>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <algorithm>
#include <cmath>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

#include "app/components/context_menu_widget.h"
#include "app/controllers/network_upload.h"
#include "app/features/tune_neuron/tune_neuron_card.h"
#include "app/pages/designbrain_page.h"
#include "canvas/presentation/state/infinite_canvas_controller.h"
#include "native/engine_buffers.h"
#include "tests/app/app_window.h"
#include "tests/support/screenshot.h"
#include "tests/support/wait_for.h"
#include "ui/radial_dial/radial_dial_widget.h"

namespace {

using namespace lv;
using lvtest::clickAt;
using lvtest::pointOnLine;
using lvtest::shownWidget;
using lvtest::startApp;
using lvtest::waitFor;

// The running page, its canvas and where things on the canvas are on screen.
struct RunningPage {
    QTemporaryDir documents;
    std::unique_ptr<MyApp> app;
    DesignBrainPage* page = nullptr;
    DesignBrainPageState* state = nullptr;
    std::shared_ptr<InfiniteCanvasController> canvas;

    RunningPage() {
        auto& statics = DesignBrainPageStatics::instance();
        statics.tecBrainName()->setText(QString());
        app = startApp(documents);
        page = app->home()->page();
        state = &page->state();
        canvas = state->canvas.canvasController;
        // The fresh page takes its clean baseline after its first frame.
        waitFor([&] {
            return state->document.cleanNodeCount == static_cast<int>(canvas->nodes.size());
        });
    }
    ~RunningPage() {
        // Each case leaves the window with its cards closed: a window closed
        // with a card open is a matter of its own.
        if (app && canvas) {
            state->clearUIMenu();
            state->setState();
            waitFor([&] { return page->sideCard() == nullptr; }, 2000);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        QThreadPool::globalInstance()->waitForDone();
        waitFor([] { return false; }, 100);
        auto& statics = DesignBrainPageStatics::instance();
        statics.brainHasUnsavedChanges.setValue(false);
        statics.tecBrainName()->setText(QString());
    }

    QWidget& canvasWidget() const { return *page->canvasView()->canvas(); }
    QPointF onScreen(QPointF scene) const { return canvas->matrix().transformPoint(scene); }
    // A neuron dropped at `from` the middle of the brain.
    NodePtr neuron(QPointF from) const {
        const NodePtr node = state->_makeUserNeuron(state->canvas.brainPosition + QPointF(245, 240) + from, 0);
        state->_reuploadAfterNewNeuron();
        return node;
    }
    void tap(const NodePtr& node) { clickAt(canvasWidget(), onScreen(node->center())); }
    // A tap on the canvas where nothing is: no neuron, connection or drop zone.
    void tapNothing() {
        clickAt(canvasWidget(), onScreen(QPointF(state->geometry.brainHomeX + 150, 520)));
        ASSERT_FALSE(canvas->hasSelection());
        ASSERT_FALSE(canvas->isEdgeSelected);
    }
    TuneNeuronCard* card() const { return qobject_cast<TuneNeuronCard*>(page->sideCard()); }
    // Types `text` into the field of the card's `dial` and presses Enter.
    void type(RadialDialWidget* dial, const QString& text) {
        ASSERT_TRUE(dial);
        QLineEdit* field = dial->field();
        ASSERT_TRUE(field->isVisible());
        clickAt(*field, field->rect().center());
        ASSERT_TRUE(waitFor([field] { return field->hasFocus(); }, 2000)) << "a click puts the keyboard in the field";
        for (const QChar key : text) QTest::keyClick(app->windowHandle(), key.toLatin1());
        QTest::keyClick(app->windowHandle(), Qt::Key_Return);
        QCoreApplication::processEvents();
    }
    ContextMenuWidget* bubble() const { return shownWidget<ContextMenuWidget>(); }
    void press(ContextMenuWidget& menu, QRectF area) { clickAt(menu, area.center()); }

    int slot(const NodePtr& node) const { return engineIndexOf(*canvas, node->key); }
    EngineBuffers& buffers() const {
        EngineBuffers* buffers = state->_engineBuffers();
        EXPECT_TRUE(buffers) << "the engine's views";
        return *buffers;
    }
    double design(const AnyMap& map, const NodePtr& node) const {
        const auto found = map.find(node->id());
        return found == map.end() ? std::nan("") : found->second.toDouble();
    }
    // Saves the brain under `title` and reads the file written (null when none was).
    nlohmann::json save(const QString& title) {
        auto saved = state->saveCurrentBrain(title, QStringLiteral("two of a kind"));
        if (!waitFor([&] { return saved.isFinished(); }) || !saved.hasValue() || saved.value().isEmpty()) return nullptr;
        QFile file(saved.value());
        if (!file.open(QIODevice::ReadOnly)) return nullptr;
        return nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
    }
    // A neuron's value of the parameter `name` ("a", "b", "c", "d") as the file keeps it.
    static double inFile(const nlohmann::json& brain, const char* name, const NodePtr& node) {
        const auto& nodes = brain.at("nodes");
        for (std::size_t i = 0; i < nodes.size(); ++i)
            if (nodes[i].at("valKey") == node->id().toStdString()) return brain.at(name).at(i).get<double>();
        ADD_FAILURE() << "the file has no entry for " << node->id().toStdString();
        return std::nan("");
    }
};

// Two Custom neurons, X and its clone Y with their own C; the value typed
// into the card's field goes to the neuron whose card it is, wherever the
// selection was before, and so to the engine and into the saved file.
TEST(EditingValuesInTheApp, AValueTypedInTheCardGoesToTheCardsNeuronAlone) {
    RunningPage p;
    DesignBrainPageState& state = *p.state;
    // Left of the middle, so the clone lands beside X, clear of X's bubble.
    const NodePtr x = p.neuron(QPointF(-100, 0));
    p.tap(x);
    ASSERT_TRUE(p.canvas->hasSelection());
    auto custom = state._handleTuneNeuronBehaviorSelected(QStringLiteral("Custom"));
    ASSERT_TRUE(waitFor([&] { return custom.isFinished(); }));
    state._handleTuneNeuronCChanged(-40);
    ContextMenuWidget* menu = p.bubble();
    ASSERT_TRUE(menu) << "a tapped neuron shows its bubble";
    p.press(*menu, menu->cloneArea());
    const NodePtr y = p.canvas->nodes.back();
    ASSERT_NE(y, x) << "the bubble's Clone made Y";
    p.tap(y);
    state._handleTuneNeuronCChanged(-65);
    ASSERT_EQ(state.document.neuronTypes->at(y->id()), "Custom");
    ASSERT_EQ(p.design(state.document.cDesignArray, x), -40);
    ASSERT_EQ(p.design(state.document.cDesignArray, y), -65);

    p.tapNothing();
    p.tap(x);
    p.tap(y);
    ASSERT_TRUE(p.card());
    ASSERT_EQ(p.card()->dial(2)->config().value, -65) << "Y's card";
    p.type(p.card()->dial(2), QStringLiteral("-75"));
    lvtest::saveScreenshot(*p.app, "typed_value_goes_to_its_neuron");

    EXPECT_EQ(p.card()->dial(2)->config().value, -75);
    EXPECT_EQ(p.card()->dial(2)->field()->text(), p.card()->dial(2)->config().format(-75));
    EXPECT_EQ(p.design(state.document.cDesignArray, y), -75) << "Y takes the typed value";
    EXPECT_EQ(p.design(state.document.cDesignArray, x), -40) << "X keeps its own";
    EXPECT_EQ(p.buffers().cBufView()[p.slot(y)], NetworkUpload::toCell(-75));
    EXPECT_EQ(p.buffers().cBufView()[p.slot(x)], NetworkUpload::toCell(-40));
    EXPECT_TRUE(DesignBrainPageStatics::instance().brainHasUnsavedChanges.value());

    const nlohmann::json saved = p.save(QStringLiteral("Twins"));
    ASSERT_TRUE(saved.is_object()) << "the brain was saved";
    EXPECT_EQ(RunningPage::inFile(saved, "c", y), -75);
    EXPECT_EQ(RunningPage::inFile(saved, "c", x), -40);

    // Each card opens again on its own neuron's value.
    p.tapNothing();
    p.tap(x);
    ASSERT_TRUE(p.card());
    EXPECT_EQ(p.card()->dial(2)->config().value, -40);
    p.tap(y);
    ASSERT_TRUE(p.card());
    EXPECT_EQ(p.card()->dial(2)->config().value, -75);
}

// A Custom neuron picked when nothing was selected: the typed value is its
// own, in the engine the brain plays with, in the saved file and when its card
// opens again.
TEST(EditingValuesInTheApp, AValueTypedAfterPickingFromNothingIsKept) {
    struct Case {
        QString typed;
        double kept;
        // The card's field, the engine's cell and the file's entry of the value.
        std::function<RadialDialWidget*(TuneNeuronCard&)> dial;
        std::function<double(const RunningPage&, const NodePtr&)> inEngine;
        const char* fileEntry;
    };
    const Case cases[] = {
        {"0.5", 0.5, [](TuneNeuronCard& card) { return card.dial(1); },
         [](const RunningPage& p, const NodePtr& n) { return p.buffers().bBufView()[p.slot(n)]; }, "b"},
        {"7", 7, [](TuneNeuronCard& card) { return card.dial(3); },
         [](const RunningPage& p, const NodePtr& n) { return double(p.buffers().dBufView()[p.slot(n)]); }, "d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        RunningPage p;
        DesignBrainPageState& state = *p.state;
        const NodePtr n = p.neuron(QPointF(-100, 0));
        const NodePtr other = p.neuron(QPointF(100, 80));
        p.tap(n);
        auto custom = state._handleTuneNeuronBehaviorSelected(QStringLiteral("Custom"));
        ASSERT_TRUE(waitFor([&] { return custom.isFinished(); }));

        p.tapNothing();
        p.tap(n);
        ASSERT_TRUE(p.card());
        RadialDialWidget* dial = c.dial(*p.card());
        ASSERT_TRUE(dial->isVisible());
        p.type(dial, c.typed);
        EXPECT_EQ(c.dial(*p.card())->config().value, c.kept) << "the card shows it";
        EXPECT_EQ(c.inEngine(p, n), c.kept) << "the engine plays the neuron with it";

        // The card opens again on it after another neuron's card.
        p.tap(other);
        ASSERT_TRUE(p.canvas->hasSelection() && p.canvas->selection().front() == other);
        p.tap(n);
        ASSERT_TRUE(p.card());
        dial = c.dial(*p.card());
        EXPECT_EQ(dial->config().value, c.kept) << "the card opens again on the typed value";
        EXPECT_EQ(dial->field()->text(), dial->config().format(c.kept));
        const nlohmann::json saved = p.save(QStringLiteral("Picked"));
        ASSERT_TRUE(saved.is_object()) << "the brain was saved";
        EXPECT_EQ(RunningPage::inFile(saved, c.fileEntry, n), c.kept);
    }
}

// A tapped connection shows the bubble, whose Delete removes it; a tapped
// neuron still shows its own bubble, once.
TEST(EditingValuesInTheApp, ATappedConnectionShowsItsBubbleWhoseDeleteRemovesIt) {
    RunningPage p;
    DesignBrainPageState& state = *p.state;
    const NodePtr from = p.neuron(QPointF(-120, -60));
    const NodePtr to = p.neuron(QPointF(100, 80));
    p.canvas->addLink(from->key, to->key);
    const EdgePtr edge = p.canvas->edges.back();
    ASSERT_EQ(edge->from, from->key);
    const QString key = from->id() + "_" + to->id();
    ASSERT_TRUE(state.document.mapConnectome.count(key)) << "the link is in the brain";
    std::optional<QPointF> onLine;
    ASSERT_TRUE(waitFor([&] { return (onLine = pointOnLine(*p.canvas, from, to)).has_value(); }))
        << "the connection is drawn";
    p.tapNothing();
    const std::size_t edges = p.canvas->edges.size();
    const std::size_t nodes = p.canvas->nodes.size();

    clickAt(p.canvasWidget(), p.onScreen(*onLine));
    ASSERT_TRUE(p.canvas->isEdgeSelected) << "the tap picked the connection";
    EXPECT_TRUE(state.cards.isSynapseMenu) << "its card opened";
    ASSERT_TRUE(waitFor([&] { return p.bubble() != nullptr; }, 2000)) << "the tapped connection shows its bubble";
    ContextMenuWidget* menu = p.bubble();
    EXPECT_TRUE(menu->cloneArea().isEmpty()) << "a connection is not cloned";
    lvtest::saveScreenshot(*p.app, "tapped_connection_bubble");

    p.press(*menu, menu->deleteArea());
    EXPECT_EQ(p.canvas->edges.size(), edges - 1) << "the bubble's Delete removed the connection";
    EXPECT_TRUE(std::find(p.canvas->edges.begin(), p.canvas->edges.end(), edge) == p.canvas->edges.end());
    EXPECT_FALSE(state.document.mapConnectome.count(key));
    EXPECT_EQ(p.canvas->nodes.size(), nodes) << "its neurons stay";
    EXPECT_TRUE(waitFor([&] { return p.bubble() == nullptr; }, 2000)) << "the bubble went with it";

    // A tapped neuron shows its own bubble, and its Delete removes that neuron alone.
    p.tap(to);
    ASSERT_TRUE(waitFor([&] { return p.bubble() != nullptr; }, 2000)) << "a tapped neuron shows its bubble";
    EXPECT_FALSE(p.bubble()->cloneArea().isEmpty()) << "a neuron's bubble offers Clone";
    p.press(*p.bubble(), p.bubble()->deleteArea());
    EXPECT_EQ(p.canvas->nodes.size(), nodes - 1);
    EXPECT_FALSE(p.canvas->nodes.find(to->key));
    EXPECT_TRUE(p.canvas->nodes.find(from->key));
}

}  // namespace
