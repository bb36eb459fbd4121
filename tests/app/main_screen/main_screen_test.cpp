// The main screen as one page: which side card shows for the open menu and
// the selected edge, the layers of design and play mode in their order, and
// pictures of the screen at the smallest and the usual window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QLabel>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include "app/components/context_menu_widget.h"
#include "app/features/firmware_badge/robot_firmware_badge_view.h"
#include "app/components/left_toolbar.h"
#include "app/features/canvas_view/canvas_context_menu_overlay.h"
#include "app/features/canvas_view/design_canvas_view.h"
#include "app/features/scaffold/design_scaffold.h"
#include "app/features/live_panel/live_panel_layers.h"
#include "app/features/live_panel/live_panel_body_widgets.h"
#include "app/components/main_screen_overlays.h"
#include "app/controllers/canvas_layout.h"
#include "app/controllers/neuron_behaviours.h"
#include "app/features/live_panel/animated_box.h"
#include "app/features/live_panel/live_panel_sizes.h"
#include "native/engine_buffers.h"
#include "app/features/robot_settings/camera_cards.h"
#include "app/features/robot_settings/distance_card.h"
#include "app/features/robot_settings/microphone_card.h"
#include "app/features/robot_settings/motor_card.h"
#include "app/pages/designbrain_page.h"
#include "app/shell/app_shell.h"
#include "canvas/presentation/state/infinite_canvas_controller.h"
#include "canvas/presentation/view/node_renderer.h"
#include "tests/app/page_fakes.h"
#include "tests/support/held_animations.h"
#include "tests/support/screenshot.h"
#include "ui/text/kel_highlighted_text.h"
#include "ui/text/typed_words.h"
#include "ui/wave/wave_widget.h"
#include "vision/model_package.h"
#include "vision/model_package_error.h"

using namespace lv;
using P = CanvasLayout::FixedNodePosition;

namespace {

// A page on screen at a window size, with user neurons and edges made by hand.
struct Screen {
    // Declared first, so it is built before the harness and the page and destroyed after them,
    // whatever the test leaves in the neuron size that addNeuron writes.
    lvtest::NeuronSizeGuard guard;
    lvtest::PageHarness harness;
    // The harness is declared before the page, so its services exist when the page is built. The
    // constructor's own initializer replaces this default one, handing the page the adjusted
    // services instead.
    DesignBrainPage page{harness.services()};
    // A reference into the page's state, bound once the page exists; the tests set flags on it
    // directly and then call rebuild to apply them.
    DesignBrainPageState& state = page.state();

    // Every test sizes the page through here, at 1200x800 unless told otherwise. The adjust hook
    // lets a test swap services, such as the vision model lookup, before the page first sees them.
    explicit Screen(QSize size = {1200, 800}, lvtest::PageHarness::Options options = {},
                    const std::function<void(DesignBrainServices&)>& adjust = {})
        : harness(options), page(adjusted(harness.services(), adjust)) {
        page.resize(size);
        page.show();
        // One frame is drawn before the clock moves, so the page has a layout before anything
        // time-based runs.
        harness.frames.pump();
        harness.clock.advance(20);  // the package information, for the badge
        // Delivers whatever the first frame and the clock step posted, so the page is settled when
        // the constructor returns.
        QApplication::processEvents();
    }
    // Takes the services by value, so the hook changes only the copy handed to this page and never
    // the harness's own.
    static DesignBrainServices adjusted(DesignBrainServices services,
                                        const std::function<void(DesignBrainServices&)>& adjust) {
        if (adjust) adjust(services);
        return services;
    }
    // Dereferences the controller without a check; every helper below relies on the page having
    // made one during construction.
    InfiniteCanvasController& canvas() { return *state.canvas.canvasController; }
    NodePtr addNeuron(QPointF at, const QString& behaviour = QStringLiteral("Quiet")) {
        // A bare 20x20 node with a fresh key, placed directly on the canvas rather than through
        // the page's own neuron factory.
        auto node = std::make_shared<InfiniteCanvasNode>(std::make_shared<EmptyBox>(), NodeKey::create(), at,
                                                         QSizeF(20, 20));
        canvas().nodes.push_back(node);
        // The behaviour is stored under the node's id. A test that erases this entry leaves edges
        // into the node with a target the page cannot resolve.
        state.document.neuronTypes->insert_or_assign(node->id(), behaviour);
        // Kept in step with the node list: the count of canvas nodes less two. For example, with
        // 30 nodes it becomes 28. The layout test later reads the last neuron at this value less
        // one.
        DesignBrainPageStatics::instance().neuronSize = static_cast<int>(canvas().nodes.size()) - 2;
        return node;
    }
    EdgePtr link(const NodePtr& from, const NodePtr& to) {
        // The edge is stored by the two node keys only. Nothing checks for a duplicate edge or
        // that the keys belong to nodes on the canvas.
        auto edge = std::make_shared<InfiniteCanvasEdge>(from->key, to->key);
        canvas().edges.push_back(edge);
        return edge;
    }
    void selectEdge(const EdgePtr& edge) {
        // Both the edge and the flag are set. The side card test later deselects by clearing only
        // the flag.
        canvas().selectedEdge = edge;
        canvas().isEdgeSelected = true;
    }
    // Applies whatever the test changed in the state and lets the page rebuild its layers.
    void rebuild() {
        state.setState();
        QApplication::processEvents();
        // processEvents does not delete widgets that were scheduled with deleteLater. Sending
        // DeferredDelete destroys the widgets the rebuild replaced, so lookups such as findChild
        // and sideCard see only the current ones.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The window takes a new size; the page lays itself out and the next frame is drawn.
    void resize(QSize size) {
        page.resize(size);
        QApplication::processEvents();
        // The frame is pumped between two rounds of events, so layout changes posted by the resize
        // are drawn and then whatever the drawing posted is delivered too.
        harness.frames.pump();
        QApplication::processEvents();
    }
    // Play mode is set in three places, the simulation controller, the canvas and the pause button
    // flag, before one rebuild. PlayModeHidesTheCards sets only the controller.
    void play() {
        (*state.services._simulationController)->setPlaying(true);
        canvas().isPlaying = true;
        state.play.pauseButtonShown = true;
        rebuild();
    }
    // The left eye's offset on the canvas. Tests place neurons relative to it and the layout test
    // checks where it lands after a resize.
    QPointF eye() { return canvas().nodes[P::leftEye]->offset; }
    // Lists only visible layers, in the scaffold's order, which the overlay test reads as bottom
    // to top. A PositionedLayer is unwrapped to the widget it holds, so callers see cards and
    // badges rather than their frames.
    std::vector<QWidget*> layerContents() {
        std::vector<QWidget*> contents;
        for (const auto& layer : page.scaffold()->layers()) {
            if (!layer || !layer->isVisible()) continue;
            auto* positioned = qobject_cast<PositionedLayer*>(layer.data());
            contents.push_back(positioned ? positioned->content() : layer.data());
        }
        return contents;
    }
    template <class T>
    T* shown() {
        for (QWidget* content : layerContents())
            if (auto* found = qobject_cast<T*>(content)) return found;
        return nullptr;
    }
};

}  // namespace

TEST(MainScreen, TheSideCardFollowsTheMenuTheEdgeKindAndTheMode) {
    // Each value stands for one menu flag on the card state. A case may list several, to show
    // which row wins when more than one is open.
    enum Menu { neuron, camera, colour, distance, microphone, speaker, motor, synapse, led };
    struct Case {
        const char* name;
        std::vector<Menu> menus;
        // Beyond the existing note: the value indexes the canvas node list directly, so it must be
        // a fixed robot position.
        int from;  // canvas position of the edge's source; -1 for the user neuron
        bool nodeSelected = false;
        bool unknownTarget = false;
        bool annotation = false;
        // The row the state's own row choice must report; it is checked apart from the widget, so
        // the choice and the page's card are tested separately.
        SideCardRow row;
        const char* card;  // class of the card shown, or "" for an empty slot
    };
    const Case cases[] = {
        {"camera area", {camera}, P::leftEye, false, false, false, SideCardRow::camera, "lv::RobotCameraAreaCard"},
        {"camera target picker", {camera, colour}, P::leftEye, false, false, false, SideCardRow::camera,
         "lv::RobotCameraTargetPickerCard"},
        {"distance", {distance}, P::distanceSensor, false, false, false, SideCardRow::distance,
         "lv::RobotDistanceSettingsCard"},
        {"microphone", {microphone}, P::microphone, false, false, false, SideCardRow::microphone,
         "lv::RobotMicrophoneSettingsCard"},
        {"motor", {motor}, -1, false, false, false, SideCardRow::motorOrSynapse, "lv::RobotMotorEdgeWeightCard"},
        {"synapse", {synapse}, -1, false, false, false, SideCardRow::motorOrSynapse, "lv::RobotMotorEdgeWeightCard"},
        {"speaker", {speaker}, -1, false, false, false, SideCardRow::speaker, "lv::RobotSpeakerSettingsCard"},
        {"LED", {led}, -1, false, false, false, SideCardRow::led, "lv::RobotLedSettingsCard"},
        {"the tuning card of the selected neuron", {neuron, camera}, P::leftEye, true, false, false,
         SideCardRow::tuneNeuron, "lv::TuneNeuronCard"},
        {"the neuron menu with nothing selected falls through", {neuron, distance}, P::distanceSensor, false, false,
         false, SideCardRow::distance, "lv::RobotDistanceSettingsCard"},
        {"an unresolvable camera edge shows nothing, not the later rows", {camera, distance, microphone},
         P::leftEye, false, true, false, SideCardRow::none, ""},
        {"an unresolvable distance edge too", {distance, led}, P::distanceSensor, false, true, false,
         SideCardRow::none, ""},
        {"the notebook hides every card", {distance}, P::distanceSensor, false, false, true, SideCardRow::none, ""},
    };
    // Each case gets a fresh Screen, so flags and selections from one case never carry into the
    // next.
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        Screen s;
        const NodePtr user = s.addNeuron(QPointF(600, 300));
        // A second user neuron, used as the edge's source when a case gives -1, so motor, synapse,
        // speaker and LED edges run between two user neurons.
        const NodePtr other = s.addNeuron(QPointF(640, 320));
        // A negative position picks the second user neuron; any other value is cast and used as an
        // index into the robot's fixed nodes.
        const NodePtr from = tc.from < 0 ? other : s.canvas().nodes[static_cast<std::size_t>(tc.from)];
        const EdgePtr edge = s.link(from, user);
        // Erasing the target's behaviour makes the edge unresolvable. The camera and distance
        // cases then expect no row at all, even though later menus such as microphone or LED are
        // also open.
        if (tc.unknownTarget) s.state.document.neuronTypes->erase(user->id());
        s.selectEdge(edge);
        // Only the tuning case selects a node as well as the edge. The fall-through case shows
        // that the neuron menu without a selected node yields to the distance row.
        if (tc.nodeSelected) s.canvas().setSelection({user->key});
        auto& cards = s.state.cards;
        for (Menu menu : tc.menus) {
            // Flags are only ever set, never cleared, because each case starts from a fresh page.
            switch (menu) {
                case neuron: cards.isNeuronMenu = true; break;
                case camera: cards.isCameraMenu = true; break;
                case colour: cards.isColorMenuOpen = true; break;
                case distance: cards.isDistanceMenu = true; break;
                case microphone: cards.isMicrophoneMenu = true; break;
                case speaker: cards.isSpeakerMenu = true; break;
                case motor: cards.isMotorMenu = true; break;
                case synapse: cards.isSynapseMenu = true; break;
                case led: cards.isLedMenu = true; break;
            }
        }
        s.state.notebook.isAnnotationMode = tc.annotation;
        s.rebuild();
        // The row is compared before the widget: a right row with the wrong card class, or the
        // reverse, fails on its own line.
        EXPECT_EQ(s.state._sideCardRow(), tc.row);
        QWidget* card = s.page.sideCard();
        // A missing card becomes an empty QString. Qt treats a null string and an empty one as
        // equal, so an empty class name in a case matches no card.
        EXPECT_EQ(card ? QString::fromLatin1(card->metaObject()->className()) : QString(), QString::fromLatin1(tc.card));
        // With no card there is nothing to place, keep or remove, so the rest of the iteration is
        // skipped.
        if (!card) continue;
        // Every side card stands at the top, 20 from the right edge.
        const QRect placed = card->parentWidget()->geometry();
        EXPECT_EQ(placed.top(), 0);
        // QRect::right() is one less than left plus width, hence the +1. At 1200 wide the frame's
        // right() must be 1179, so its outside edge is at 1180, 20 from the window's edge.
        EXPECT_EQ(placed.right() + 1, s.page.width() - 20);
        // Spaces in the case name become hyphens in the file name; for example "camera area" is
        // saved as main-screen-card-camera-area.
        lvtest::saveScreenshot(s.page, QStringLiteral("main-screen-card-%1").arg(QString::fromLatin1(tc.name).replace(' ', '-')));

        // The same card is kept, not remade, across rebuilds of the same selection.
        s.rebuild();
        // Compares pointers: a card remade with the same class would still fail here.
        EXPECT_EQ(s.page.sideCard(), card);
        // Deselecting the edge (or, for the tuning card, the neuron) takes the card away.
        s.canvas().isEdgeSelected = false;
        // The tuning card follows the node selection rather than the edge, so clearing only the
        // edge flag would leave it shown.
        if (tc.row == SideCardRow::tuneNeuron) s.canvas().deselectAll();
        s.rebuild();
        EXPECT_EQ(s.page.sideCard(), nullptr);
    }
}

TEST(MainScreen, ObjectTargetsFollowWhetherAModelPackageIsInstalled) {
    struct Case {
        const char* name;
        bool installed;
    };
    // Two runs of the same checks, one on an empty folder and one holding the canned package, each
    // with its own page.
    for (const Case c : {Case{"no package in assets/models", false}, Case{"a package dropped in", true}}) {
        SCOPED_TRACE(c.name);
        // The application's own lookup, on a folder the test fills or leaves empty.
        QTemporaryDir root;
        if (c.installed) {
            // The canned package folder comes from a build-time macro. Every file in it is copied,
            // so the test needs no knowledge of which files a package holds.
            const QDir from(QStringLiteral(LV_CANNED_MODEL_ROOT "/assets/models"));
            QDir().mkpath(root.filePath("assets/models"));
            // A failed copy ends the whole test, since checks against a half-copied package would
            // be meaningless.
            for (const QString& name : from.entryList(QDir::Files))
                ASSERT_TRUE(QFile::copy(from.filePath(name), root.filePath("assets/models/" + name)));
        }
        Screen s({1200, 800}, {}, [path = root.path()](DesignBrainServices& services) {
            // Replaces the page's model lookup with the application's own loader, pointed at the
            // temporary root instead of the usual location.
            services.loadVisionModel = [path] { return loadInstalledVisionModelPackage(path); };
        });
        // The harness logs service calls by name. The detector is started only when a package was
        // found.
        EXPECT_EQ(s.harness.log->calls.contains("detector.start"), c.installed);
        EXPECT_EQ(s.shown<VisionModelBanner>(), nullptr) << "an absent package is not a fault to show";
        // The built-in targets are the baseline. An installed package adds labels beyond them, so
        // the count alone tells whether object targets were loaded.
        const qsizetype builtIn = CardFields::builtInCameraTargets().size();
        EXPECT_EQ(s.state.cards.cameraTargetLabels.size() > builtIn, c.installed);

        const NodePtr user = s.addNeuron(QPointF(600, 300));
        // An edge from the left eye with the camera and colour menus open brings up the target
        // picker, as in the side card test's "camera target picker" case.
        s.selectEdge(s.link(s.canvas().nodes[P::leftEye], user));
        s.state.cards.isCameraMenu = true;
        s.state.cards.isColorMenuOpen = true;
        s.rebuild();
        auto* picker = qobject_cast<RobotCameraTargetPickerCard*>(s.page.sideCard());
        ASSERT_NE(picker, nullptr);
        // At least the built-in tiles in both runs, since colour targets never depend on the
        // package.
        EXPECT_GE(static_cast<qsizetype>(picker->tiles().size()), builtIn);
        QLabel* note = picker->objectTargetsNote();
        ASSERT_NE(note, nullptr);
        // The note under the object targets is shown only when no package is installed.
        EXPECT_EQ(note->isVisible(), !c.installed);
        if (!c.installed) {
            EXPECT_FALSE(note->isEnabled()) << "shown as unavailable";
            // The note's text carries word joiners, which are removed before it is searched for
            // the reason the exception type gives.
            EXPECT_TRUE(note->text().remove(QChar(kWordJoiner)).contains(VisionModelNotInstalledException::reason()))
                << note->text().toStdString();
            // Colour targets are there and chosen as before.
            EXPECT_EQ(static_cast<qsizetype>(picker->tiles().size()), builtIn);
        }
        lvtest::saveScreenshot(s.page, QStringLiteral("main-screen-camera-targets-%1").arg(c.installed ? "model" : "no-model"));
    }
}

TEST(MainScreen, TheEyeCardSaysWhyItsObjectCannotBeSeenAndTheBannerLeavesItsTitleClear) {
    const QString title = QStringLiteral("Select Camera Target and Area");
    struct Case {
        const char* name;
        const char* package;  // "none", "damaged" or "whole"
        // Beyond the existing note: 99 stands for an object the package does not list, and 2 for a
        // colour target that needs no detector.
        int target;           // the stored camera target; 7 is the package's first object
        QString sentence;
        bool banner;
        // When set, the package loads but the detector refuses to start with this error, so the
        // banner shows a runtime refusal rather than a package fault.
        std::exception_ptr startError = nullptr;  // the detector's, once the package loaded
    } const cases[] = {
        {"no package", "none", 7, VisionModelNotInstalledException::reason(), false},
        {"a damaged package", "damaged", 7,
         VisionModelPackageException(VisionModelPackageErrorCode::hashMismatch, {}).userMessage(), true},
        {"the package's own object", "whole", 7, "NEURON will SPIKE whenever Lumenvole sees a person.", false},
        {"an object the package lacks", "whole", 99,
         "NEURON will not SPIKE: the object detector does not know this target. Pick another one.", false},
        {"a model the runtime refuses", "whole", 7,
         VisionModelPackageException(VisionModelPackageErrorCode::modelRefused, {}).userMessage(), true,
         std::make_exception_ptr(VisionModelPackageException(VisionModelPackageErrorCode::modelRefused, "bytes"))},
        {"a colour while no detector runs", "none", 2, "NEURON will SPIKE whenever Lumenvole sees Color Green.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        // "none" leaves the folder empty; "damaged" and "whole" copy the canned package first.
        if (QString::fromLatin1(c.package) != "none") {
            const QDir from(QStringLiteral(LV_CANNED_MODEL_ROOT "/assets/models"));
            QDir().mkpath(root.filePath("assets/models"));
            for (const QString& name : from.entryList(QDir::Files))
                ASSERT_TRUE(QFile::copy(from.filePath(name), root.filePath("assets/models/" + name)));
            if (QString::fromLatin1(c.package) == "damaged") {
                // Only the .tflite files are cut to 10 bytes, leaving the rest of the package
                // intact, so the load fails on that file alone.
                for (const QString& name : QDir(root.filePath("assets/models")).entryList({"*.tflite"}))
                    ASSERT_TRUE(QFile::resize(root.filePath("assets/models/" + name), 10));
            }
        }
        // The case is captured by reference, which is sound here because the hook runs inside the
        // Screen constructor, within the same iteration.
        Screen s({1200, 800}, {}, [path = root.path(), &c](DesignBrainServices& services) {
            services.loadVisionModel = [path] { return loadInstalledVisionModelPackage(path); };
            if (c.startError)
                services.makeDetectorService = [error = c.startError] {
                    return std::make_shared<lvtest::RefusingDetector>(error);
                };
        });
        const NodePtr user = s.addNeuron(QPointF(600, 300));
        const EdgePtr edge = s.link(s.canvas().nodes[P::leftEye], user);
        // A map shared through the page's statics holds each sensory edge's target, keyed by the
        // edge's connection key.
        AnyMap& targets = *DesignBrainPageStatics::instance().mapSensoryNeuron;
        // The target is stored before the menu is chosen and the page rebuilt, so the eye card
        // reads it when it is built.
        targets.insert_or_assign(edge->connectionKey(), c.target);
        s.selectEdge(edge);
        // Lets the state pick the menu from the selected edge, as a real selection would, instead
        // of the test setting the camera flag.
        s.state.selectEdgeMenuType();
        s.rebuild();
        // Erased at once after the rebuild: the map is shared, so a stale entry would carry into
        // later cases and tests.
        targets.erase(edge->connectionKey());
        auto* card = qobject_cast<RobotCameraAreaCard*>(s.page.sideCard());
        ASSERT_NE(card, nullptr);
        // The sentence the card shows must match exactly the text the case expects: a named
        // object, an unknown target, a colour, or the error's own message.
        EXPECT_EQ(card->infoRow()->text()->text(), c.sentence);
        EXPECT_TRUE(card->infoRow()->isVisible());
        const KelHighlightedText* info = card->infoRow()->text();
        // Lines are laid out at the text's current width, the way the widget draws them.
        EXPECT_FALSE(info->shownLines(info->width()).join(' ').contains(QChar(0x2026))) << "shown whole";
        const RoundChoiceTile* tile = card->preview()->targetTile()->tile();
        // The tile's caption is split over lines; joined with spaces, it must equal the full
        // label.
        EXPECT_EQ(tile->captionLines().join(' '), tile->label()) << "the target's name is shown whole";

        auto* banner = s.shown<VisionModelBanner>();
        // An assert, not an expectation: a missing or unexpected banner makes the following checks
        // meaningless.
        ASSERT_EQ(banner != nullptr, c.banner);
        if (banner) {
            EXPECT_EQ(banner->message(), c.sentence) << "the banner says the same";
            QLabel* heading = nullptr;
            // Scans every label in the card for the title; if several match, the last one found is
            // used.
            for (QLabel* label : card->findChildren<QLabel*>())
                if (label->text() == title) heading = label;
            ASSERT_NE(heading, nullptr);
            // Both rectangles are mapped to page coordinates, since the banner and the card live
            // in different layers.
            const QRect bannerArea(banner->mapTo(&s.page, QPoint()), banner->size());
            const QRect titleArea(heading->mapTo(&s.page, QPoint()), heading->size());
            EXPECT_FALSE(bannerArea.intersects(titleArea));
        }
        lvtest::saveScreenshot(s.page,
                               QStringLiteral("main-screen-eye-card-%1").arg(QString::fromLatin1(c.name).replace(' ', '-')));
    }
}

namespace {

// A copy of the canned model package under `root` whose model file is cut
// short, as a damaged download leaves it.
void installDamagedModel(const QTemporaryDir& root) {
    // Copies the whole package like the other tests, but cuts each .tflite file to 10 bytes as it
    // goes. The package loads as damaged while its other files stay whole.
    const QDir from(QStringLiteral(LV_CANNED_MODEL_ROOT "/assets/models"));
    QDir().mkpath(root.filePath("assets/models"));
    for (const QString& name : from.entryList(QDir::Files)) {
        ASSERT_TRUE(QFile::copy(from.filePath(name), root.filePath("assets/models/" + name)));
        if (name.endsWith(".tflite")) ASSERT_TRUE(QFile::resize(root.filePath("assets/models/" + name), 10));
    }
}

// The eye card of an edge from the left eye whose stored target is the
// package's first object, on a page whose model package is the damaged one
// under `root`.
struct EyeCardScreen : Screen {
    // The model lookup is pointed at the given root, which the caller fills with
    // installDamagedModel, so the eye card and the banner both speak of the damaged package.
    explicit EyeCardScreen(QSize size, const QTemporaryDir& root)
        : Screen(size, {}, [path = root.path()](DesignBrainServices& services) {
              services.loadVisionModel = [path] { return loadInstalledVisionModelPackage(path); };
          }) {
        const NodePtr user = addNeuron(QPointF(600, 300));
        const EdgePtr edge = link(canvas().nodes[P::leftEye], user);
        AnyMap& targets = *DesignBrainPageStatics::instance().mapSensoryNeuron;
        // Target 7 is stored, as the existing comment says, and erased again once the rebuild has
        // read it, so the shared map is left as it was found.
        targets.insert_or_assign(edge->connectionKey(), 7);
        selectEdge(edge);
        state.selectEdgeMenuType();
        rebuild();
        targets.erase(edge->connectionKey());
    }
    // nullptr when the side card is not the eye card, which the callers assert against.
    RobotCameraAreaCard* card() { return qobject_cast<RobotCameraAreaCard*>(page.sideCard()); }
};

// The lines a word-wrapped label shows its text in, laid out as the label
// lays it out: its font, the width inside its margins, wrapped at words.
QStringList labelLines(const QLabel& label) {
    // A fresh document stands in for the label's own layout, which QLabel does not expose. It
    // copies the font, alignment and word wrapping, so its line breaks follow the label's.
    QTextDocument document;
    document.setDefaultFont(label.font());
    // Zero margin, so the text width set below is the whole layout width; otherwise the document's
    // default margin would narrow it.
    document.setDocumentMargin(0);
    QTextOption option(label.alignment());
    option.setWrapMode(QTextOption::WordWrap);
    document.setDefaultTextOption(option);
    document.setPlainText(label.text());
    // The label's margin applies on both sides, so twice it is taken off the contents width.
    document.setTextWidth(label.contentsRect().width() - 2 * label.margin());
    // Asking for the size forces the document to lay its text out, which lineCount and lineAt
    // need.
    document.size();  // lays the text out
    QStringList lines;
    // Each paragraph of plain text is a block; each block's layout holds the lines it wraps into,
    // whose start and length cut the shown text back out.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (int i = 0; i < block.layout()->lineCount(); ++i) {
            const QTextLine line = block.layout()->lineAt(i);
            lines << block.text().mid(line.textStart(), line.textLength());
        }
    return lines;
}

// Where the repair command stands among shown lines: every line that holds a
// piece of it, the invisible joiners that keep it whole left out.
QStringList linesWithTheCommand(const QStringList& lines) {
    QStringList found;
    // The line is taken by value, so removing joiners changes only the copy.
    for (QString line : lines) {
        line.remove(QChar(kWordJoiner));
        // Either half of the command is enough to match. A command split over two lines then
        // yields two matches, and the callers' count of exactly one shows it stands whole.
        if (line.contains(QLatin1String("scripts/"), Qt::CaseInsensitive) ||
            line.contains(QLatin1String("setup"), Qt::CaseInsensitive))
            found << line;
    }
    return found;
}

// The right edge of what a label draws of its text, in its own coordinates:
// a label may be wider than its text.
int textRightOf(const QLabel& label) {
    // The contents rectangle is shrunk by the label's margin on all four sides, matching where the
    // label actually draws.
    const QRect inside = label.contentsRect().adjusted(label.margin(), label.margin(), -label.margin(), -label.margin());
    // Word wrap is added only when the label wraps, so a one-line label is measured as one line.
    const int flags = static_cast<int>(label.alignment()) | (label.wordWrap() ? Qt::TextWordWrap : 0);
    // The measured rectangle's right edge, in label coordinates. Callers add 1 because
    // QRect::right is inclusive.
    return label.fontMetrics().boundingRect(inside, flags, label.text()).right();
}

}  // namespace

// A damaged model names the command that repairs it, on the note over the
// canvas, on the eye card and under the object targets. At the usual window
// sizes, each shows "scripts/setup" whole on one line and as typed, though the
// eye card sets the rest of its sentence in capitals.
TEST(MainScreen, TheModelNoteKeepsItsRepairCommandWholeAndAsTyped) {
    QTemporaryDir root;
    installDamagedModel(root);
    // ASSERT inside the lambda returns only from the lambda, so a failure at one place still lets
    // the others be checked.
    const auto expectWhole = [](const QStringList& lines, const char* where) {
        SCOPED_TRACE(where);
        const QStringList found = linesWithTheCommand(lines);
        // All lines are printed, joined with " | ", when the count is off, so the failure shows
        // where the command broke.
        ASSERT_EQ(found.size(), 1) << lines.join(QLatin1String(" | ")).toStdString();
        EXPECT_TRUE(found.front().contains(QLatin1String("scripts/setup"))) << found.front().toStdString();
    };
    // The command must stay whole at both window sizes the note is checked at.
    for (const QSize size : {QSize(1200, 800), QSize(1400, 900)}) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        EyeCardScreen s(size, root);
        const QString tag = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        lvtest::saveScreenshot(s.page, QStringLiteral("main-screen-model-note-eye-card-") + tag);

        auto* banner = s.shown<VisionModelBanner>();
        ASSERT_NE(banner, nullptr);
        const auto* note = banner->findChild<QLabel*>();
        ASSERT_NE(note, nullptr);
        // The banner's note is a plain label, so its lines are found with labelLines; the eye
        // card's text has its own shownLines.
        expectWhole(labelLines(*note), "the note over the canvas");

        RobotCameraAreaCard* card = s.card();
        ASSERT_NE(card, nullptr);
        const KelHighlightedText* info = card->infoRow()->text();
        expectWhole(info->shownLines(info->width()), "the eye card");
        // Shows that the capitals apply to the sentence while the command, as linesWithTheCommand
        // matches it, keeps its case.
        EXPECT_TRUE(info->shownLines(info->width()).join(' ').startsWith(QLatin1String("THE OBJECT DETECTOR")))
            << "the rest of the sentence stays in capitals";

        // Opening the colour menu on the same edge turns the eye card into the target picker,
        // whose note is checked next.
        s.state.cards.isColorMenuOpen = true;
        s.rebuild();
        auto* picker = qobject_cast<RobotCameraTargetPickerCard*>(s.page.sideCard());
        ASSERT_NE(picker, nullptr);
        ASSERT_TRUE(picker->objectTargetsNote()->isVisible());
        expectWhole(labelLines(*picker->objectTargetsNote()), "the note under the object targets");
        lvtest::saveScreenshot(s.page, QStringLiteral("main-screen-model-note-target-picker-") + tag);
    }
}

// The eye card's title and sentence keep the card's padding from the right
// edge of its white surface, at the usual window sizes, as its region buttons
// do: the surface is drawn inside the card's shadow, so text that runs out to
// the column's edge seems to touch it.
TEST(MainScreen, TheEyeCardsTitleAndSentenceKeepTheCardsPaddingOnTheRight) {
    // A damaged model's sentence, which fills its lines, in place of the usual one.
    QTemporaryDir root;
    // Shared by both window sizes; each EyeCardScreen points at the same damaged package.
    installDamagedModel(root);
    for (const QSize size : {QSize(1200, 800), QSize(1400, 900)}) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        EyeCardScreen s(size, root);
        RobotCameraAreaCard* card = s.card();
        ASSERT_NE(card, nullptr);
        lvtest::saveScreenshot(s.page, QStringLiteral("main-screen-eye-card-padding-%1x%2").arg(size.width()).arg(size.height()));

        const QLabel* title = nullptr;
        // The title is found by its text, since nothing else names it.
        for (QLabel* label : card->findChildren<QLabel*>())
            if (label->text() == QLatin1String("Select Camera Target and Area")) title = label;
        ASSERT_NE(title, nullptr);
        const KelHighlightedText* sentence = card->infoRow()->text();
        ASSERT_TRUE(sentence->isVisible());
        const int edge = card->width() - 3;  // where the card's white surface ends
        // The text's own right edge, not the label's, is mapped to the card: a wide label with
        // short text would otherwise fail.
        const int titleRight = title->mapTo(card, QPoint(textRightOf(*title) + 1, 0)).x();
        // The sentence's lines wrap anywhere up to its width: each sentence reaches a different extent.
        const int sentenceRight = sentence->mapTo(card, QPoint(sentence->width(), 0)).x();
        // The card's padding: its column's inset, seen from the surface's edge.
        const int padding = cardstyle::kInsetRight + 4;
        // The gap from the end of the white surface must be at least the column's inset plus the
        // shadow's width, for the title and the sentence alike.
        EXPECT_GE(edge - titleRight, padding) << "the title";
        EXPECT_GE(edge - sentenceRight, padding) << "the sentence";
    }
}

// The banner of a refused model stands where it covers no control in any
// state of the page, at the usual and at the smallest window, and takes no
// pointer event: a drag from the camera sensor still starts a connection,
// since colour targets still work.
TEST(MainScreen, TheModelBannerCoversNoControlAndLetsThePointerThrough) {
    QTemporaryDir root;
    // The same damaged package as installDamagedModel makes, built inline.
    const QDir from(QStringLiteral(LV_CANNED_MODEL_ROOT "/assets/models"));
    QDir().mkpath(root.filePath("assets/models"));
    for (const QString& name : from.entryList(QDir::Files)) {
        ASSERT_TRUE(QFile::copy(from.filePath(name), root.filePath("assets/models/" + name)));
        if (name.endsWith(".tflite")) ASSERT_TRUE(QFile::resize(root.filePath("assets/models/" + name), 10));
    }
    enum class Step { editing, cardOpen, playing, playingExpanded };
    // Each step is a page state the banner must keep clear of: editing alone, an eye card open,
    // play mode collapsed, and play mode with the panel expanded.
    const std::pair<const char*, Step> steps[] = {{"editing", Step::editing},
                                                  {"card-open", Step::cardOpen},
                                                  {"playing", Step::playing},
                                                  {"playing-expanded", Step::playingExpanded}};
    // The usual window and the smallest the window can be made.
    for (const QSize size : {QSize(1400, 900), QSize(MyApp::kMinWidth, MyApp::kMinHeight)}) {
        for (const auto& [name, step] : steps) {
            SCOPED_TRACE(QStringLiteral("%1 at %2x%3").arg(name).arg(size.width()).arg(size.height()).toStdString());
            // A fresh page per size and step, so one step's animations and placement never affect
            // another's.
            Screen s(size, {}, [path = root.path()](DesignBrainServices& services) {
                services.loadVisionModel = [path] { return loadInstalledVisionModelPackage(path); };
            });
            // A remote-control neuron brings the trigger in play mode; a colour target wires the eye.
            const NodePtr user = s.addNeuron(s.eye() + QPointF(-40, 120), QStringLiteral("Remote Control"));
            const EdgePtr edge = s.link(s.canvas().nodes[P::leftEye], user);
            if (step == Step::cardOpen) {
                s.selectEdge(edge);
                // With a menu chosen, the eye card opens on the right, one more layer the banner
                // must avoid.
                s.state.selectEdgeMenuType();
            }
            if (step == Step::playing || step == Step::playingExpanded) s.play();
            s.rebuild();
            // Resizing to the same size after the rebuild runs the resize path once, as a window
            // change would.
            s.resize(size);
            // As the expand button does it: the panel grows and the canvas makes room beside it.
            if (step == Step::playingExpanded) s.state._toggleLivePanelExpanded();
            // The panel expands, the trigger slides in and the canvas moves over
            // time: the page is looked at once every layer stands where it heads
            // and nothing has moved for a few turns.
            const auto places = [&] {
                std::vector<QRect> all;
                for (const auto& layer : s.page.scaffold()->layers())
                    if (layer) all.push_back(layer->geometry());
                for (const NodePtr& node : s.canvas().nodes) all.push_back(node->rect().toAlignedRect());
                const Matrix4& m = s.canvas().matrix();
                all.push_back(QRectF(m.transformPoint(QPointF(0, 0)), m.transformPoint(QPointF(100, 100))).toRect());
                return all;
            };
            // Layers that animate report a target; the page counts as arrived only when every such
            // layer stands on its target.
            const auto arrived = [&] {
                for (const auto& layer : s.page.scaffold()->layers()) {
                    if (auto* moving = qobject_cast<AnimatedPositionedLayer*>(layer.data()))
                        if (moving->geometry() != moving->targetGeometry()) return false;
                    if (auto* panel = qobject_cast<LivePanelLayer*>(layer.data()))
                        if (panel->geometry() != panel->targetGeometry()) return false;
                }
                return true;
            };
            std::vector<QRect> before;
            // Each turn advances the fake clock by 100, pumps a frame and waits 50 ms of real
            // time. The loop ends after three turns with no change and all targets reached, or
            // after 200 turns.
            for (int turn = 0, still = 0; turn < 200 && still < 3; ++turn) {
                before = places();
                s.harness.clock.advance(100);
                s.harness.frames.pump();
                QTest::qWait(50);
                still = places() == before && arrived() ? still + 1 : 0;
            }
            // The last snapshot must still match: a page that never settled fails here instead of
            // on a banner placed mid-move.
            ASSERT_EQ(places(), before) << "the layers settle";
            ASSERT_TRUE(arrived()) << "the layers stand where they head";
            if (QWidget* panel = s.page.livePanel())
                EXPECT_TRUE(s.page.rect().contains(QRect(panel->mapTo(&s.page, QPoint()), panel->size())))
                    << "the live panel lies inside the window";

            auto* banner = s.shown<VisionModelBanner>();
            ASSERT_NE(banner, nullptr);
            ASSERT_TRUE(banner->isVisible());
            // Clear of every other layer (the cards, the badge and its card, the live panel, the
            // palette, the buttons, the trigger) and of every sensor of the robot.
            const auto controls = [&] {
                std::vector<std::pair<QString, QRect>> all;
                for (QWidget* content : s.layerContents()) {
                    if (content == banner || qobject_cast<DesignCanvasView*>(content)) continue;
                    if (!qobject_cast<PositionedLayer*>(content->parentWidget())) continue;
                    all.emplace_back(QString::fromLatin1(content->metaObject()->className()),
                                     QRect(content->mapTo(&s.page, QPoint()), content->size()));
                }
                // All robot nodes from the distance sensor to the blue LED, inclusive, are counted
                // as controls.
                for (int node = P::distanceSensor; node <= P::blueLed; ++node) {
                    const QRectF scene = s.canvas().nodes[node]->rect();
                    const Matrix4& m = s.canvas().matrix();
                    all.emplace_back(QStringLiteral("robot node %1").arg(node),
                                     QRectF(m.transformPoint(scene.topLeft()), m.transformPoint(scene.bottomRight()))
                                         .normalized()
                                         .toAlignedRect());
                }
                return all;
            };
            const auto bannerArea = [&] { return QRect(banner->mapTo(&s.page, QPoint()), banner->size()); };
            // The note looks for its spot again by itself whenever a layer moves, and
            // again a moment later: what counts is where it comes to stand.
            // Its outcome is asserted below, control by control.
            static_cast<void>(QTest::qWaitFor(
                [&] {
                    const auto all = controls();
                    return std::none_of(all.begin(), all.end(),
                                        [&](const auto& control) { return bannerArea().intersects(control.second); });
                },
                5000));
            EXPECT_TRUE(s.page.rect().contains(bannerArea()));
            const auto* label = banner->findChild<QLabel*>();
            ASSERT_NE(label, nullptr);
            // The label must be at least as tall as its text needs at its width, so no line of the
            // message is cut off.
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << "the message is shown whole";
            // At least three layers plus every robot node from distanceSensor to blueLed. The
            // check cannot pass vacuously on a page that lost its controls.
            EXPECT_GE(controls().size(), 3u + (P::blueLed - P::distanceSensor + 1));
            for (const auto& [control, area] : controls())
                EXPECT_FALSE(bannerArea().intersects(area)) << control.toStdString() << " is covered";
            // The robot's sensors are drawn larger than their nodes, filled white; the
            // drawn body is tinted, so a white pixel under the note is a sensor covered.
            const QImage canvas = s.page.canvasView()->grab().toImage();
            const QRect under = bannerArea().intersected(canvas.rect());
            int white = 0;
            for (int y = under.top(); y <= under.bottom(); ++y)
                for (int x = under.left(); x <= under.right(); ++x) {
                    const QColor c = canvas.pixelColor(x, y);
                    // A pixel counts as white only when all three channels are at least 250.
                    white += c.red() >= 250 && c.green() >= 250 && c.blue() >= 250;
                }
            EXPECT_EQ(white, 0) << "the note covers a drawn sensor";

            // A press anywhere on it reaches what lies below.
            for (const QPoint at : {bannerArea().center(), bannerArea().topLeft() + QPoint(2, 2)}) {
                // childAt walks the page's children. A banner that lets the mouse through is never
                // returned, nor is any of its children.
                const QWidget* hit = s.page.childAt(at);
                EXPECT_TRUE(hit != banner && !banner->isAncestorOf(hit)) << "the banner takes the pointer";
            }
            lvtest::saveScreenshot(s.page, QStringLiteral("main-screen-model-banner-%1-%2x%3")
                                               .arg(name)
                                               .arg(size.width())
                                               .arg(size.height()));
        }
    }
}

TEST(MainScreen, PlayModeHidesTheCardsAndShowsTheLivePaletteAndPanel) {
    Screen s;
    const NodePtr user = s.addNeuron(QPointF(600, 300));
    // A distance sensor edge with its menu open gives design mode a side card to lose.
    s.selectEdge(s.link(s.canvas().nodes[P::distanceSensor], user));
    s.state.cards.isDistanceMenu = true;
    s.rebuild();
    ASSERT_NE(s.page.sideCard(), nullptr);
    EXPECT_NE(qobject_cast<LeftToolbar*>(s.page.palette()), nullptr);
    EXPECT_EQ(s.page.livePanel(), nullptr);

    (*s.state.services._simulationController)->setPlaying(true);
    s.rebuild();
    EXPECT_EQ(s.state._sideCardRow(), SideCardRow::none) << "cards belong to design mode";
    EXPECT_EQ(s.page.sideCard(), nullptr);
    EXPECT_NE(qobject_cast<LiveLeftToolbar*>(s.page.palette()), nullptr);
    ASSERT_NE(s.page.livePanel(), nullptr);
    EXPECT_TRUE(s.page.livePanel()->isVisible());
    EXPECT_NE(qobject_cast<LivePlotPlaceholder*>(s.page.wavePlot()), nullptr) << "no pin yet";

    // A plotted pin replaces the placeholder by the plot keyed by both pins; rebuilds keep it.
    s.state.play.plotNeuronIndex2 = 5;
    s.state._chooseLivePlot();
    s.rebuild();
    auto* plot = dynamic_cast<WaveWidget*>(s.page.wavePlot());
    ASSERT_NE(plot, nullptr);
    s.rebuild();
    // Same pointer after a rebuild: a new widget would lose the plotted history.
    EXPECT_EQ(s.page.wavePlot(), plot) << "the plot keeps its history across rebuilds";
    QWidget* panel = s.page.livePanel();
    s.state.play.isLivePanelExpanded = true;
    s.rebuild();
    EXPECT_EQ(s.page.livePanel(), panel) << "the panel lives on while it expands";
    // The panel's layer is found through its parent, to read where it is heading.
    auto* layer = qobject_cast<LivePanelLayer*>(panel->parentWidget());
    ASSERT_NE(layer, nullptr);
    // The expanded panel's layer heads for a left edge of 90 at the default 1200x800 window.
    EXPECT_EQ(layer->targetGeometry().left(), 90) << "large landscape window, expanded";

    (*s.state.services._simulationController)->setPlaying(false);
    s.rebuild();
    EXPECT_EQ(s.page.livePanel(), nullptr) << "the panel goes with play mode";
    EXPECT_NE(qobject_cast<LeftToolbar*>(s.page.palette()), nullptr);
}

TEST(MainScreen, OverlaysStackInTheirOrderAndShowOnlyWhileTheirConditionHolds) {
    Screen s;
    // Recording on brings up the recording badge among the overlays.
    s.harness.capture->recording = true;
    s.state.remote.isInputDebugShown = true;
    s.state.remote.inputDebugText = QStringLiteral("KeyA logical=0x61");
    s.state.canvas.isTooltipOverlay = true;
    s.state.canvas.tooltipOverlayMessage = QStringLiteral("Left eye");
    s.state.canvas.tooltipOverlayX = 300;
    s.state.canvas.tooltipOverlayY = 200;
    // A stored detector failure alone brings up the model banner, without any package on disk.
    s.state.cards._detectorFailure = std::make_exception_ptr(
        VisionModelPackageException(VisionModelPackageErrorCode::hashMismatch, QStringLiteral("no model file")));
    s.rebuild();

    std::vector<QString> order;
    // Object names, in stacking order, identify each visible layer.
    for (QWidget* content : s.layerContents()) order.push_back(content->objectName());
    const std::vector<QString> expected{"production_design_canvas_view", "recordingBadge", "robotFirmwareBadge",
                                        "liveToolbarKey", "",  // the floating buttons' group
                                        "inputDebugger", "canvasTooltip", "vision-model-degraded"};
    ASSERT_EQ(order.size(), expected.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        if (!expected[i].isEmpty()) {
            EXPECT_EQ(order[i], expected[i]) << "layer " << i;
        }
    auto* tooltip = s.shown<CanvasTooltipBox>();
    ASSERT_NE(tooltip, nullptr);
    // Asked for at (300, 200), the tooltip's frame stands at (280, 150): 20 to the left and 50
    // above that point.
    EXPECT_EQ(tooltip->parentWidget()->geometry().topLeft(), QPoint(280, 150));
    EXPECT_EQ(s.shown<InputDebuggerPanel>()->text(), "KeyA logical=0x61");
    EXPECT_FALSE(s.shown<VisionModelBanner>()->message().isEmpty());
    lvtest::saveScreenshot(s.page, "main-screen-overlays-1200x800");

    // Each goes with its condition.
    s.harness.capture->recording = false;
    s.state.remote.isInputDebugShown = false;
    s.state.canvas.isTooltipOverlay = false;
    s.state.cards._detectorFailure = nullptr;
    s.rebuild();
    EXPECT_EQ(s.shown<RecordingBadge>(), nullptr);
    EXPECT_EQ(s.shown<InputDebuggerPanel>(), nullptr);
    EXPECT_EQ(s.shown<CanvasTooltipBox>(), nullptr);
    EXPECT_EQ(s.shown<VisionModelBanner>(), nullptr);
}

TEST(MainScreen, WhileTheEngineParksNothingBelowTheBlockerGetsAPress) {
    Screen s;
    auto& controller = **s.state.services._simulationController;
    controller.setPlaying(true);
    // Starts a run in the controller so it has something to suspend.
    controller.beginEngineRun(5);
    s.state.play.pauseButtonShown = true;
    s.rebuild();
    *s.harness.nativeParks = false;  // the faked engine never parks
    // A toolbar press sent through the page's own callback. The next assert shows it leaves the
    // controller suspending, and the faked engine keeps it there.
    s.state.rightToolbarCallback({{QStringLiteral("menuIdx"), 7}});
    QApplication::processEvents();
    ASSERT_EQ(controller.state(), SimulationEngineState::suspending);
    // Rebuilt after the state change, so the page adds the blocker for the suspending engine.
    s.rebuild();
    auto* blocker = s.shown<InputBlocker>();
    ASSERT_NE(blocker, nullptr);
    // The last layer in the scaffold is the topmost one.
    EXPECT_EQ(s.page.scaffold()->layers().back(), blocker) << "the topmost layer";
    EXPECT_EQ(blocker->geometry(), s.page.rect());
    // A point 28 into the play button's gesture area, mapped to the page, stands on the button
    // itself.
    const QPoint onPlay = s.page.playButton()->gestureArea()->mapTo(&s.page, QPoint(28, 28));
    EXPECT_EQ(s.page.childAt(onPlay), blocker) << "a press on the play button lands on the blocker";
}

TEST(MainScreen, PicturesOfTheScreenInDesignAndPlayMode) {
    struct Case {
        QSize size;
        const char* name;
    };
    // Pictures at 870x600 and at 1200x800.
    for (const Case& tc : {Case{{870, 600}, "870x600"}, Case{{1200, 800}, "1200x800"}}) {
        SCOPED_TRACE(tc.name);
        {
            Screen s(tc.size);
            lvtest::saveScreenshot(s.page, QStringLiteral("main-screen-design-empty-%1").arg(tc.name));
            const QPointF eye = s.canvas().nodes[P::leftEye]->offset;
            // Two neurons made through the page's own factory, below and to either side of the
            // eye, with indices 0 and 1.
            const NodePtr a = s.state._makeUserNeuron(eye + QPointF(-60, 140), 0);
            const NodePtr b = s.state._makeUserNeuron(eye + QPointF(60, 200), 1);
            ASSERT_TRUE(a && b);
            // A chain from the left eye through both neurons to the left forward motor, so the
            // picture shows a wired brain.
            s.canvas().addLink(s.canvas().nodes[P::leftEye]->key, a->key);
            s.canvas().addLink(a->key, b->key);
            s.canvas().addLink(b->key, s.canvas().nodes[P::leftMotorForward]->key);
            // Time and a frame are given so the new links are drawn before the picture.
            s.harness.clock.advance(200);
            s.harness.frames.pump();
            s.rebuild();
            lvtest::saveScreenshot(s.page, QStringLiteral("main-screen-design-brain-%1").arg(tc.name));
        }
        {
            Screen s(tc.size);
            const NodePtr a = s.addNeuron(s.canvas().nodes[P::leftEye]->offset + QPointF(-40, 120), "Remote Control");
            (*s.state.services._simulationController)->setPlaying(true);
            s.canvas().isPlaying = true;
            s.state.play.pauseButtonShown = true;
            s.rebuild();
            // The trigger appears while any remote control neuron has no key bound.
            EXPECT_NE(s.page.remoteTrigger(), nullptr) << "an unbound remote-control neuron";
            lvtest::saveScreenshot(s.page, QStringLiteral("main-screen-play-collapsed-%1").arg(tc.name));
            s.state.play.isLivePanelExpanded = true;
            s.rebuild();
            lvtest::saveScreenshot(s.page, QStringLiteral("main-screen-play-expanded-%1").arg(tc.name));
            // Binding key "A" to the only remote control neuron leaves none unbound, so the
            // trigger goes.
            s.state.document.mapRemoteControlNeuron.insert_or_assign(a->id(), QStringLiteral("A"));
            s.rebuild();
            EXPECT_FALSE(s.page.remoteTrigger() && s.page.remoteTrigger()->isVisible()) << "every neuron bound";
        }
    }
}

TEST(MainScreen, TheContextMenuStandsAboveTheSelectedNeuronAndItsDeleteRemovesIt) {
    Screen s;
    // A neuron 200 below the eye, selected, with the delete menu on, brings up the context menu
    // pill.
    const NodePtr neuron = s.state._makeUserNeuron(s.canvas().nodes[P::leftEye]->offset + QPointF(0, 200), 0);
    s.canvas().setSelection({neuron->key});
    s.state.cards.isDeleteMenu = true;
    s.rebuild();
    auto* pill = s.page.findChild<ContextMenuWidget*>();
    ASSERT_NE(pill, nullptr);
    ASSERT_TRUE(pill->isVisible());
    EXPECT_FALSE(pill->cloneArea().isEmpty()) << "a neuron is selected: it can be cloned";
    const QPoint tip = pill->mapTo(&s.page, pill->tipPosition().toPoint());
    // The anchor comes from the overlay's own computation in canvas view coordinates and is mapped
    // to the page. It is dereferenced unchecked, so a selected neuron must yield one.
    const QPointF anchor = s.page.canvasView()->mapTo(&s.page, *CanvasContextMenuOverlay::menuAnchor(s.canvas()));
    // The sum of the x and y gaps must be at most one pixel, allowing for the rounding of the tip.
    EXPECT_LE((QPointF(tip) - anchor).manhattanLength(), 1.0) << "the pointer's tip on the anchor";
    lvtest::saveScreenshot(s.page, "main-screen-context-menu-1200x800");

    // The menu's layer stands above the badges' layers (the stack runs bottom to top).
    QWidget* menuLayer = pill->parentWidget();
    // A parent's children list in stacking order, first child at the bottom, so a higher index is
    // drawn above.
    const QObjectList stack = menuLayer->parentWidget()->children();
    int highestBadge = -1;
    for (int i = 0; i < stack.size(); ++i) {
        auto* layer = qobject_cast<QWidget*>(stack[i]);
        // Any layer holding either badge counts; the last such index is the highest badge.
        if (layer && (layer->findChild<RobotFirmwareBadgeView*>() || layer->findChild<RecordingBadge*>()))
            highestBadge = i;
    }
    ASSERT_GE(highestBadge, 0) << "the firmware badge is on the screen";
    EXPECT_GT(stack.indexOf(menuLayer), highestBadge);
    // Beside the menu, presses still reach the canvas.
    const QPoint beside = pill->mapTo(&s.page, QPoint(-40, pill->height() / 2));
    EXPECT_EQ(s.page.childAt(beside), s.page.canvasView()->canvas());

    // With info mode at 0 the pill is rebuilt, so it is looked up again.
    s.state.play.infoMode = 0;
    s.rebuild();
    pill = s.page.findChild<ContextMenuWidget*>();
    ASSERT_NE(pill, nullptr);
    // Without words the delete area is just the round button.
    EXPECT_EQ(pill->deleteArea().width(), ContextMenuWidget::kButtonDiameter) << "no words with info off";

    const std::size_t before = s.canvas().nodes.size();
    const QPoint onDelete = pill->deleteArea().center().toPoint();
    // The click lands at the delete area's centre, in the pill's own coordinates.
    QTest::mouseClick(pill, Qt::LeftButton, {}, onDelete);
    EXPECT_EQ(s.canvas().nodes.size(), before - 1) << "the selected neuron is deleted";
}

TEST(MainScreen, AWindowChangeLaysTheBrainOutAgainByTheLayoutsArithmetic) {
    struct Step {
        QSize size;
        bool unsavedBefore;
    };
    // Each step starts from the last size, and the flag presets the unsaved mark: 1200x800 clean,
    // 600x900 already unsaved, then back to 870x600.
    const Step steps[] = {{{1200, 800}, false}, {{600, 900}, true}, {{870, 600}, false}};
    for (const bool playing : {false, true}) {
        SCOPED_TRACE(playing ? "play mode" : "design mode");
        // A real engine, so its buffers and the rebuilt neuron views can be checked against each
        // other.
        Screen s({870, 600}, {.realEngine = true});
        auto& g = s.state.geometry;
        const NodePtr user = s.state._makeUserNeuron(s.eye() + QPointF(60, 200), 0);
        ASSERT_TRUE(user);
        s.state.document.neuronTypes->insert_or_assign(user->id(), QStringLiteral("Highly active"));
        // Sets up the engine for the page's neurons before any buffer is read.
        s.state.initNativeC(false);
        if (playing) s.play();
        s.harness.frames.pump();
        // The user neuron is taken to be the last one, at the neuron count less one.
        const int neuron = DesignBrainPageStatics::instance().neuronSize - 1;
        EngineBuffers* buffers = lvtest::realEngineBuffers(s.state);
        ASSERT_NE(buffers, nullptr);
        auto& unsaved = DesignBrainPageStatics::instance().brainHasUnsavedChanges;
        // A drag ended where the neuron stands: moving it from there would read as an edit.
        s.canvas().dragOrigins.insert_or_assign(user->key, user->offset);
        s.state.canvas.prevConstrainedFlag = false;
        s.state.canvas.prevConstrainedPos = QPointF(3, 4);

        for (const Step& step : steps) {
            SCOPED_TRACE(QStringLiteral("%1x%2").arg(step.size.width()).arg(step.size.height()).toStdString());
            const QPointF eye0 = s.eye(), brain0 = s.state.canvas.brainPosition, user0 = user->offset;
            const double side0 = g.brainHeight, scale0 = g.brainScale;
            const auto proto0 = s.state.engine.protoNeuron;
            // A marker value in the neuron's a buffer: play mode must overwrite it with the
            // preset, design mode must leave it.
            buffers->aBufView().set(neuron, 0.5);
            s.canvas().nuclei.reset();
            // Fixes the clean baseline right before the resize, so any change to the unsaved flag
            // comes from the layout.
            s.state._setCleanBaseline();
            unsaved.setValue(step.unsavedBefore);

            s.resize(step.size);
            ASSERT_EQ(g.screenWidth, step.size.width());
            const double W = step.size.width(), H = step.size.height(), side = std::min(W, H);
            // For example, at 600x900 the side is 600 and the scale is 1; homeY is 150 and the eye
            // lands at (295, 240). At 1200x800 the side is 800, the scale 4/3 and homeY 0, so the
            // eye lands at (595, 120).
            const double scale = side / 600, homeY = (H - side) / 2;
            const QPointF eye1(W / 2 - 5, homeY + std::ceil(90 * scale));
            EXPECT_EQ(s.eye(), eye1);
            EXPECT_NEAR(s.state.canvas.brainPosition.x(), W / 2 - 245 * scale, 1e-9) << "the drawing's left edge";
            // The brain's height below the eye is scaled by the ratio of new to old brain height.
            EXPECT_NEAR(s.state.canvas.brainPosition.y(), eye1.y() + (brain0.y() - eye0.y()) * side / side0, 1e-9);
            // The user neuron keeps its offset from the eye, scaled by the ratio of scales, then
            // placed from the new eye.
            const QPointF carried = (user0 - eye0) * (scale / scale0) + eye1;
            EXPECT_NEAR(user->offset.x(), carried.x(), 1e-9) << "carried along once, not twice";
            EXPECT_NEAR(user->offset.y(), carried.y(), 1e-9);
            // At 1200x800 this is (420, 286.67): half the side plus 20, a third of the side plus
            // 20.
            EXPECT_EQ(s.state.canvas.centerZoneOffset, QPointF(side / 2 + 20, side / 3 + 20));
            EXPECT_EQ(s.canvas().nodes[1]->offset, QPointF(W, H)) << "the viewport node at the far corner";
            EXPECT_EQ(s.canvas().nodes[0]->offset, QPointF(0, 0)) << "the tail handle";
            // Square windows count as portrait.
            EXPECT_EQ(*g.isPortrait, W <= H);
            EXPECT_FALSE(g.isResizingFlag);
            EXPECT_EQ(g.prevScreenWidth, W);
            EXPECT_EQ(g.prevScreenHeight, H);
            EXPECT_EQ(unsaved.value(), step.unsavedBefore) << "a layout is no edit";

            const auto& proto = s.state.engine.protoNeuron;
            if (playing) {
                ASSERT_TRUE(proto);
                // Play mode rebuilds the prototype, and its a values must be the engine buffer
                // itself, not a copy.
                EXPECT_NE(proto, proto0) << "made anew";
                EXPECT_EQ(proto->a.data(), buffers->aBufView().data()) << "over the engine's views";
                EXPECT_EQ(static_cast<int>(proto->neurons.size()), DesignBrainPageStatics::instance().neuronSize);
                // The marker 0.5 is replaced by the preset value for the neuron's behaviour.
                EXPECT_EQ(buffers->aBufView()[neuron], NeuronBehaviours::regeneratedPreset("Highly active")->a);
                ASSERT_TRUE(s.canvas().nuclei.has_value());
                EXPECT_EQ(static_cast<int>(s.canvas().nuclei->size()), DesignBrainPageStatics::instance().neuronSize);
            } else {
                // Design mode keeps the same prototype object, and the marker survives the resize.
                EXPECT_EQ(proto, proto0) << "design mode keeps the circles";
                EXPECT_EQ(buffers->aBufView()[neuron], 0.5);
            }
        }
        // The turn to 600x900 and back sets the flag and clears the stored point to the origin.
        EXPECT_TRUE(s.state.canvas.prevConstrainedFlag) << "the turns to portrait and back marked the layout stale";
        EXPECT_EQ(s.state.canvas.prevConstrainedPos, QPointF(0, 0));
    }
}

TEST(MainScreen, TheTriggerMovesAndResizesOverOneSecondAndChangesColourOverEightyMilliseconds) {
    // Animations are held so the test can read their start, end and state before they finish.
    lvtest::HeldAnimations held;
    Screen s({1200, 800});
    s.addNeuron(s.eye() + QPointF(-40, 120), QStringLiteral("Remote Control"));
    s.play();
    RemoteControlTriggerButton* trigger = s.page.remoteTrigger();
    ASSERT_NE(trigger, nullptr);
    auto* layer = qobject_cast<AnimatedPositionedLayer*>(trigger->parentWidget());
    ASSERT_NE(layer, nullptr);
    // Bottom is the window height less 20, less the button height plus 10. A portrait window
    // centres a 240-wide button, so 600x900 gives x 180. A landscape window sets it 50 from the
    // right edge, 60 narrower than the collapsed panel.
    const auto expected = [&](QSize window) {
        const int bottom = window.height() - 20 - (RemoteControlTriggerButton::kHeight + 10);
        if (window.width() <= window.height()) return QRect((window.width() - 240) / 2, bottom, 240, 58);
        const int w = static_cast<int>(LivePanelSizes::derive(QSizeF(window), false).collapsedWidth - 60);
        return QRect(window.width() - 50 - w, bottom, w, 58);
    };
    // No animation runs at first: the layer takes its place at once.
    EXPECT_EQ(layer->geometry(), expected({1200, 800})) << "its first place is taken at once";

    for (const QSize size : {QSize(870, 600), QSize(600, 900)}) {
        const QRect before = layer->geometry();
        s.resize(size);
        EXPECT_EQ(layer->targetGeometry(), expected(size));
        // Each resize starts a one-second move from the old frame to the new target.
        EXPECT_EQ(layer->move().state(), QAbstractAnimation::Running);
        EXPECT_EQ(layer->move().duration(), 1000);
        EXPECT_EQ(layer->move().startValue().toRect(), before);
        EXPECT_EQ(layer->move().endValue().toRect(), expected(size));
        // Held animations are run to their end, so the final frame can be checked.
        settleLivePanelAnimations(s.page);
        EXPECT_EQ(layer->geometry(), expected(size));
        EXPECT_EQ(trigger->width(), expected(size).width());
    }

    s.state.remote.isRemoteButtonPressed = true;
    s.rebuild();
    auto* colour = trigger->findChild<QVariantAnimation*>();
    ASSERT_NE(colour, nullptr);
    // Pressing starts an 80 ms colour animation that ends on the pressed colour.
    EXPECT_EQ(colour->duration(), 80);
    settleLivePanelAnimations(s.page);
    EXPECT_EQ(trigger->color(), QColor::fromRgba(RemoteControlTriggerButton::kPressedColor));

    // Gone and back: it stands at once where it belongs, no flight from its old place.
    s.state.document.mapRemoteControlNeuron.insert_or_assign(s.canvas().nodes.back()->id(), QStringLiteral("A"));
    s.rebuild();
    ASSERT_FALSE(layer->isVisible());
    // The window changes while the trigger is hidden, so its old frame no longer matches where it
    // belongs.
    s.resize({1200, 800});
    s.state.document.mapRemoteControlNeuron.clear();
    s.rebuild();
    EXPECT_TRUE(layer->isVisible());
    // Shown again, it takes its new place directly, with no move from the stale frame.
    EXPECT_NE(layer->move().state(), QAbstractAnimation::Running);
    EXPECT_EQ(layer->geometry(), expected({1200, 800}));
}

TEST(MainScreen, PicturesOfTheScreenAfterTheWindowChanges) {
    for (const bool playing : {false, true}) {
        Screen s({870, 600}, {.realEngine = true});
        const QPointF eye = s.eye();
        const NodePtr a = s.state._makeUserNeuron(eye + QPointF(-60, 140), 0);
        const NodePtr b = s.state._makeUserNeuron(eye + QPointF(60, 200), 1);
        ASSERT_TRUE(a && b);
        // One remote control neuron, so play mode shows the trigger in the pictures.
        s.state.document.neuronTypes->insert_or_assign(a->id(), QStringLiteral("Remote Control"));
        s.canvas().addLink(s.canvas().nodes[P::leftEye]->key, a->key);
        s.canvas().addLink(a->key, b->key);
        s.canvas().addLink(b->key, s.canvas().nodes[P::leftMotorForward]->key);
        s.state.initNativeC(false);
        if (playing) s.play();
        const QString mode = playing ? QStringLiteral("play") : QStringLiteral("design");
        for (const QSize size : {QSize(870, 600), QSize(1200, 800), QSize(600, 900)}) {
            s.resize(size);
            // 1100 covers the one-second home move and the panel's, with room to spare.
            s.harness.clock.advance(1100);  // the home move and the panel's
            s.harness.frames.pump();
            s.rebuild();
            // Runs any remaining panel animations to their end before the picture.
            settleLivePanelAnimations(s.page);
            lvtest::saveScreenshot(
                s.page, QStringLiteral("main-screen-%1-resized-%2x%3").arg(mode).arg(size.width()).arg(size.height()));
        }
    }
}
