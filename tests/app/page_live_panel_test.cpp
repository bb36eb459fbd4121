/*
 * Tests the robot rename dialog and the live panel of the playing page, some against the fake
 * harness alone and some against a simulated robot reached over loopback. SimPage starts the
 * robot, links the harness to its WebSocket with fast link settings, lays out the page, and can
 * wait until the link is ready and the robot's latest session holds a frame containing v:1;.
 * Renames go through the dialog's field and buttons; checks read the frames the robot received,
 * the snack bar text and the play fields the rename clears. LiveScreen builds the panel onto a
 * 1200 by 800 widget, places its layer and settles its animations, and tests check sizes, visible
 * parts and that the stream is kept across builds.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include "app/components/mjpeg_view.h"
#include "app/components/snack_bar.h"
#include "app/controllers/image_preprocessor.h"
#include "app/dialogs/rename_lumenvole_dialog.h"
#include "app/features/live_panel/animated_box.h"
#include "app/features/live_panel/live_panel.h"
#include "app/features/live_panel/live_panel_builder.h"
#include "app/features/live_panel/live_panel_header.h"
#include "app/features/live_panel/live_panel_layers.h"
#include "app/features/live_panel/live_panel_body_widgets.h"
#include "app/features/live_panel/live_panel_sizes.h"
#include "canvas/domain/model/infinite_canvas_node.h"
#include "canvas/presentation/state/infinite_canvas_controller.h"
#include "tests/app/page_fakes.h"
#include "tests/robot/link_fixture.h"
#include "tests/support/screenshot.h"

// The page's live panel and the robot's rename, against the simulated robot
// on loopback (its WebSocket and its camera stream) where a robot is needed.

using namespace lv;

namespace {

// Points the harness's robot link at the simulated robot's WebSocket URL, with the fast link
// settings.
lvtest::PageHarness::Options linkedTo(const sim::SimulatedRobot& robot) {
    lvtest::PageHarness::Options options;
    options.robotUrl = QUrl(robot.webSocketUrl());
    options.robotLinkSettings = lvtest::fastLinkSettings();
    return options;
}

// Puts the process-wide vision values back as a test found them.
struct VisionRestore {
    DesignBrainPageStatics& s = DesignBrainPageStatics::instance();
    // The tests below fill these process-wide values, which would otherwise outlive the test; each
    // is cleared or reset here.
    ~VisionRestore() {
        s.mapSensoryNeuron->clear();
        s.mapAreaSize->clear();
        s.lastActiveColors = 0;
        s.colorDebugImage.reset();
        s.visionSession()->aiObjectsInfo.clear();
        ImagePreprocessor::centroids().clear();
    }
};

struct SimPage {
    // Declared first, so it is destroyed last, after the harness and the robot are gone.
    VisionRestore restore;
    // The robot may be null; tests assert it before use.
    std::unique_ptr<sim::SimulatedRobot> robot = lvtest::startRobot();
    // Initialised after robot, by declaration order, so linkedTo can read the running robot's URL.
    lvtest::PageHarness h{linkedTo(*robot)};
    DesignBrainPageState& page = h.start();

    SimPage() {
        page._layOutCanvas(QSizeF(1200, 800));
        h.frames.pump();
    }
    bool waitReady() {
        return lvtest::waitUntil([&] {
            return h.robot->transportState() == RobotConnectionState::ready && atRobot().contains("v:1;");
        });
    }
    QStringList atRobot() const {
        const auto& sessions = robot->sessions();
        // Empty when the robot has had no session; otherwise the frames of the latest session.
        return sessions.isEmpty() ? QStringList() : robot->framesReceived(sessions.last().id);
    }
    // Null when no dialog is open, which tests use to see that the dialog closed.
    RenameLumenvoleDialog* dialog() const { return h.element->findChild<RenameLumenvoleDialog*>(); }
    QString bar() const {
        const auto* bar = h.element->findChild<SnackBar*>();
        return bar ? bar->text() : QString();
    }
    // Opens the dialog, types the name and presses "Rename!".
    void rename(const QString& typed) {
        page._showRenameDialog();
        ASSERT_NE(dialog(), nullptr);
        // The text goes in as given, leading and trailing spaces included.
        dialog()->nameField()->insert(typed);
        QTest::mouseClick(dialog()->renameButton(), Qt::LeftButton);
        // Pending events run so the click's effects, such as the dialog closing, happen before the
        // checks.
        QApplication::processEvents();
    }
};

TEST(PageRename, SendsTheNameThenTheRestartFrameAndLeavesPlayModeClean) {
    SimPage p;
    ASSERT_TRUE(p.robot);
    ASSERT_TRUE(p.waitReady());
    // Puts the controller into a playing run and fills the play fields, so the rename can be seen
    // to stop and clear them.
    auto& controller = **p.page.services._simulationController;
    controller.setPlaying(true);
    controller.beginEngineRun(5);
    p.page.canvas.canvasController->isPlaying = true;
    p.page.play.livePinNeurons.insert({3, PlayFields::kPin1});
    p.page.play.livePinNeuronIndex = 3;
    p.page.play.plotNeuronIndex1 = 3;
    p.page.play.plotNeuronIndex2 = 4;
    p.page.play.pauseButtonShown = true;
    p.page.canvas.isDrawTail = true;
    // Frames already received are counted so only the rename's frames are read afterwards.
    const auto before = p.atRobot().size();

    p.rename("  Rover 7  ");
    ASSERT_TRUE(lvtest::waitUntil([&] { return p.robot->robotName() == "Rover 7"; }));
    const QStringList sent = p.atRobot().mid(before);
    // Exactly three frames: the stop, the trimmed name, then the restart frame.
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(sent[0].trimmed(), "l:0;r:0;s:0;a:0;d:0,0,0,0;d:1,0,0,0;d:2,0,0,0;d:3,0,0,0;")
        << "the playing run is stopped first, while the robot still listens";
    EXPECT_EQ(sent.mid(1), (QStringList{"n:Rover 7;", "m:0;0;"})) << "trimmed, in this order";
    EXPECT_EQ(p.bar(), "Renaming to Rover 7... Lumenvole is rebooting.");
    EXPECT_FALSE(p.page.isPlayingMenu());
    EXPECT_FALSE(p.page.canvas.canvasController->isPlaying);
    EXPECT_TRUE(p.page.play.livePinNeurons.empty());
    EXPECT_EQ(p.page.play.livePinNeuronIndex, -1);
    EXPECT_EQ(p.page.play.plotNeuronIndex1, -1);
    EXPECT_EQ(p.page.play.plotNeuronIndex2, -1);
    EXPECT_FALSE(p.page.play.pauseButtonShown);
    EXPECT_FALSE(p.page.canvas.isDrawTail);
    // Both plotted neuron indices are sent to the engine as -1.
    EXPECT_GE(p.h.log->count("nativec.changeIdxSelected -1"), 1) << "the engine plots no neuron";
    EXPECT_GE(p.h.log->count("nativec.changeIdxSelected2 -1"), 1);
    EXPECT_EQ(p.h.capture->modes.count("pause"), 1);
    QApplication::processEvents();
    EXPECT_EQ(p.dialog(), nullptr) << "the dialog closed";
    EXPECT_TRUE(p.h.capture->robot.contains("output n:Rover 7; reason=- transmitted=yes"));
}

TEST(PageRename, RefusedBlankAndCancelledNamesSendNothing) {
    SimPage p;
    ASSERT_TRUE(p.robot);
    ASSERT_TRUE(p.waitReady());
    const auto before = p.atRobot().size();
    const struct {
        const char* typed;
        bool refused;
    } cases[] = {{"Rover;l:255", true}, {"a:b", true}, {"one,two", true}, {"Rov\u00e9r", true}, {"   ", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        p.rename(QString::fromUtf8(c.typed));
        ASSERT_NE(p.dialog(), nullptr) << "the dialog stays open";
        EXPECT_EQ(p.dialog()->refusalLine()->isVisible(), c.refused);
        if (c.refused) {
            EXPECT_FALSE(p.dialog()->refusalLine()->text().isEmpty());
        }
        QTest::mouseClick(p.dialog()->cancelButton(), Qt::LeftButton);
        QApplication::processEvents();
        EXPECT_EQ(p.dialog(), nullptr) << "Cancel closes it";
    }
    // Waits the quiet period so any late frame would have arrived before counting.
    lvtest::runFor(lvtest::kQuietMs);
    EXPECT_EQ(p.atRobot().size(), before) << "no name frame, no restart frame";
    EXPECT_TRUE(p.bar().isEmpty());
}

TEST(PageRename, TheFieldTakesTwentyTwoCharactersAndEachOpeningStartsEmpty) {
    lvtest::PageHarness h;
    auto& page = h.start();
    page._showRenameDialog();
    auto* dialog = h.element->findChild<RenameLumenvoleDialog*>();
    ASSERT_NE(dialog, nullptr);
    // 26 letters are typed and the field keeps the first 22; the keys past the limit are dropped.
    QTest::keyClicks(dialog->nameField(), "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    EXPECT_EQ(dialog->nameField()->text(), "ABCDEFGHIJKLMNOPQRSTUV");
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    QApplication::processEvents();
    // A second opening makes a new dialog whose field starts empty.
    page._showRenameDialog();
    dialog = h.element->findChild<RenameLumenvoleDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->nameField()->text().isEmpty());
    lvtest::saveScreenshot(*dialog, "rename-dialog");
}

TEST(PageRename, TheDialogGrowsToShowTheWholeRefusal) {
    lvtest::PageHarness h;
    auto& page = h.start();
    page._showRenameDialog();
    auto* dialog = h.element->findChild<RenameLumenvoleDialog*>();
    ASSERT_NE(dialog, nullptr);
    // The dialog must be shown and laid out before the refusal's height can be measured.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    QTest::keyClicks(dialog->nameField(), "Rover;One");
    QTest::mouseClick(dialog->renameButton(), Qt::LeftButton);
    QApplication::processEvents();
    auto* refusal = dialog->findChild<QLabel*>(QStringLiteral("renameRefusal"));
    ASSERT_NE(refusal, nullptr);
    ASSERT_TRUE(refusal->isVisible());
    lvtest::saveScreenshot(*dialog, "rename-dialog-refusal");
    // The label is at least as tall as its text needs at its width, so no wrapped line is clipped.
    EXPECT_GE(refusal->height(), refusal->heightForWidth(refusal->width())) << "every wrapped line has room";
    const QRect buttons = dialog->renameButton()->geometry();
    // The label's bottom edge, mapped into the dialog, lies at or above the buttons' top.
    EXPECT_LE(refusal->mapTo(dialog, QPoint(0, refusal->height())).y(), buttons.top()) << "above the buttons";
    EXPECT_LE(buttons.bottom(), dialog->height()) << "the buttons stay inside the dialog";
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    QApplication::processEvents();
}

TEST(PageRename, WithNoRobotTheUserIsToldItFailed) {
    lvtest::PageHarness h;
    auto& page = h.start();
    page._showRenameDialog();
    auto* dialog = h.element->findChild<RenameLumenvoleDialog*>();
    ASSERT_NE(dialog, nullptr);
    QTest::keyClicks(dialog->nameField(), "Rover");
    QTest::mouseClick(dialog->renameButton(), Qt::LeftButton);
    QApplication::processEvents();
    // With no open link no frame starting with n: or m: goes out, and the snack bar reports the
    // failure without the rebooting text.
    EXPECT_TRUE(h.robotSent().filter(QRegularExpression("^[nm]:")).isEmpty()) << "nothing for a link that is not open";
    const auto* bar = h.element->findChild<SnackBar*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->text().startsWith("Lumenvole could not be renamed to Rover")) << bar->text().toStdString();
    EXPECT_FALSE(bar->text().contains("rebooting"));
    EXPECT_FALSE(page.isPlayingMenu());
}

// The live panel on a 1200 x 800 screen while a brain plays against the simulated robot.
struct LiveScreen : SimPage {
    // The widget the panel's layer is placed on, 1200 by 800 with a blue background.
    QWidget screen;
    PersistentLivePanelSubtree* subtree = nullptr;
    int toggles = 0;

    LiveScreen() {
        screen.resize(1200, 800);
        screen.show();
        screen.setAutoFillBackground(true);
        QPalette blue = screen.palette();
        blue.setColor(QPalette::Window, QColor::fromRgba(0xFF1996FC));
        screen.setPalette(blue);
        // The camera URL points at the simulated robot's stream port, and a new MJPEG component is
        // made before any panel is built.
        page.robotLink.cameraStreamUrl = QStringLiteral("http://127.0.0.1:%1/stream").arg(robot->streamPort());
        page.services.mjpegComponent = page._createMjpegComponent();
        auto& controller = **page.services._simulationController;
        controller.setPlaying(true);
        controller.beginEngineRun(5);
    }
    ~LiveScreen() {
        // The screen's views go before the page they read.
        delete subtree;
    }
    void build() {
        // Each build goes through the page, which keeps the subtree, so repeated builds reuse it;
        // the callback counts presses of the expand toggle.
        subtree = page._buildLivePanel(QSizeF(1200, 800), [this] { ++toggles; });
        const auto sizes = LivePanelSizes::derive(QSizeF(1200, 800), page.play.isLivePanelExpanded);
        // Collapsed, the panel sits against the right edge with a 10 pixel margin, left = 1200 -
        // 10 - collapsedWidth; expanded, it starts at x 90.
        const double left = page.play.isLivePanelExpanded ? 90 : 1200 - 10 - sizes.collapsedWidth;
        // The layer is placed at that left edge, 10 from the top, with the derived panel width,
        // and reposition applies it.
        auto* layer = positionPlayLivePanelForTuning(subtree, std::nullopt, left, 10, sizes.panelWidth());
        layer->setParent(&screen);
        layer->show();
        layer->reposition();
        // The panel settles, then the layer follows its new height.
        settleLivePanelAnimations(screen);
        QApplication::processEvents();
        settleLivePanelAnimations(screen);
        QApplication::processEvents();
    }
    LivePanelBuilder& builder() { return page.livePanelBuilder(); }
};

TEST(PageLivePanel, CollapsedAndExpandedAgainstTheSimulatedRobotsCamera) {
    LiveScreen s;
    ASSERT_TRUE(s.robot);
    ASSERT_TRUE(s.waitReady());
    s.build();
    MjpegView* stream = s.builder().stream();
    ASSERT_NE(stream, nullptr);
    // At least three frames from the simulated camera must be shown before the stream counts as
    // live.
    ASSERT_TRUE(lvtest::waitUntil([&] { return stream->framesShown() >= 3; })) << "the robot's camera streams";
    s.h.robot->markStreamFresh();
    auto& statics = DesignBrainPageStatics::instance();
    // An eye that looks for red on the left and one for green anywhere; red seen twice.
    statics.mapSensoryNeuron->insert({"eye_a", 4});
    statics.mapAreaSize->insert({"eye_a", "Left_@_1_@_160"});
    statics.mapSensoryNeuron->insert({"eye_b", 2});
    statics.mapAreaSize->insert({"eye_b", "Any_@_1_@_320"});
    s.page.engine.colorChannelsShown[2] = true;
    statics.lastActiveColors = 4;
    // The centroid list becomes 75 zeros with six set values; VisionRestore clears it after the
    // test.
    ImagePreprocessor::centroids() = QList<int>(75, 0);
    ImagePreprocessor::centroids()[50] = 60;
    ImagePreprocessor::centroids()[51] = 80;
    ImagePreprocessor::centroids()[52] = 40;
    ImagePreprocessor::centroids()[55] = 200;
    ImagePreprocessor::centroids()[56] = 150;
    ImagePreprocessor::centroids()[57] = 30;
    // A cup the detector found, whose label an eye shows (the model's labels have loaded by now).
    s.page.cards.cameraTargetLabels << "cup";
    s.page.cards.cameraTargetIcons.insert({"cup", "\u2615"});
    // The cup's index in the label list selects which objectLabelsShown entry is turned on.
    s.page.engine.objectLabelsShown[static_cast<std::size_t>(s.page.cards.cameraTargetLabels.indexOf("cup"))] = true;
    Recognition cup;
    cup.label = "cup";
    cup.location = QRectF(140, 100, 40, 40);
    statics.visionSession()->aiObjectsInfo = {cup};

    // Rebuilt after the vision values are set, so the legend, bars and preview read them.
    s.build();

    LivePanel* panel = s.builder().panel();
    ASSERT_NE(panel, nullptr);
    // Collapsed at 1200 by 800: panel 359 wide, camera box 213 by 160, wave box 337 by 160, and
    // the stream takes the camera box's size.
    EXPECT_EQ(panel->width(), 359);
    EXPECT_EQ(s.builder().cameraColumn()->cameraBox()->currentSize(), QSizeF(213, 160));
    EXPECT_EQ(s.builder().wavePlotBox()->currentSize(), QSizeF(337, 160));
    EXPECT_EQ(stream->size(), QSize(213, 160)) << "the stream fills the camera box";
    EXPECT_TRUE(panel->batteryGauge()->isVisible()) << panel->inputs().statusText.toStdString();
    EXPECT_TRUE(panel->pencil()->isVisible());
    // The legend lists the detected object first, then the colour.
    ASSERT_EQ(s.builder().legend()->entries().size(), 2u) << "the cup, then red";
    EXPECT_EQ(s.builder().legend()->entries()[0].name, "cup");
    EXPECT_EQ(s.builder().legend()->entries()[1].name, "Red");
    EXPECT_EQ(s.builder().cameraColumn()->bars()->bars().size(), 2u);
    EXPECT_EQ(s.builder().cameraColumn()->preview()->inputs().dots.size(), 2u);
    lvtest::saveScreenshot(s.screen, "live-panel-sim-collapsed");

    // Expanding keeps the very same stream: its connection is not made again.
    s.page.play.isLivePanelExpanded = true;
    // A plotted neuron is chosen so the expanded build places the wave widget.
    s.page.play.plotNeuronIndex1 = 0;
    s.page._chooseLivePlot();
    // Frames are counted before the rebuild, so the later wait shows the same stream keeps
    // receiving.
    const int framesBefore = stream->framesShown();
    s.build();
    EXPECT_EQ(s.builder().stream(), stream);
    EXPECT_EQ(s.builder().panel(), panel);
    EXPECT_NE(s.builder().waveWidget(), nullptr) << "a pin is placed: the wave plot replaces the placeholder";
    const QSizeF camera = s.builder().cameraColumn()->cameraBox()->currentSize();
    // The expanded camera box is 541.67 by 406.25, a 4:3 shape; the stream widget is that size
    // rounded to whole pixels, 542 by 406.
    EXPECT_NEAR(camera.width(), 541.67, 0.01);
    EXPECT_NEAR(camera.height(), 406.25, 0.01);
    EXPECT_EQ(stream->size(), QSize(542, 406));
    EXPECT_NEAR(s.builder().wavePlotBox()->currentSize().height(), 243.75, 0.01);
    EXPECT_NEAR(panel->width(), 689.67, 1);
    ASSERT_TRUE(lvtest::waitUntil([&] { return stream->framesShown() > framesBefore + 2; }));
    QApplication::processEvents();
    lvtest::saveScreenshot(s.screen, "live-panel-sim-expanded");

    // Info mode 0: no frame, no bars, no hint.
    s.page.play.infoMode = 0;
    s.build();
    EXPECT_FALSE(s.builder().pinHint()->isVisible());
    EXPECT_FALSE(s.builder().cameraColumn()->bars()->isVisible());
    EXPECT_FALSE(s.builder().cameraColumn()->preview()->inputs().showOverlays);

    // The pencil opens the rename dialog.
    QTest::mouseClick(panel->pencil(), Qt::LeftButton);
    // The pencil's click opens the dialog under the harness element, where dialog() looks for it.
    EXPECT_NE(s.dialog(), nullptr);
    // The expand toggle calls the callback given to build, so the count becomes 1.
    QTest::mouseClick(panel->expandToggle(), Qt::LeftButton);
    EXPECT_EQ(s.toggles, 1);
}

TEST(PageLivePanel, ADroppedPanelIsMadeAnewWithAFreshStream) {
    lvtest::PageHarness h;
    auto& page = h.start();
    // An empty callback is passed; this test never presses the toggle.
    auto* first = page._buildLivePanel(QSizeF(870, 600), {});
    MjpegView* stream = page.livePanelBuilder().stream();
    ASSERT_NE(stream, nullptr);
    // A second build returns the same subtree.
    EXPECT_EQ(page._buildLivePanel(QSizeF(870, 600), {}), first) << "kept across builds";
    // Deleting the subtree drops the panel, so the next build must make a new one with its own
    // stream.
    delete first;
    auto* second = page._buildLivePanel(QSizeF(870, 600), {});
    EXPECT_NE(page.livePanelBuilder().stream(), nullptr);
    EXPECT_EQ(second->subtreeKey().label, "livePanelKey");
    // A new camera view (the link came back) replaces the stream.
    MjpegView* kept = page.livePanelBuilder().stream();
    // Replacing the component before the build makes the builder create a different stream widget.
    page.services.mjpegComponent = page._createMjpegComponent();
    page._buildLivePanel(QSizeF(870, 600), {});
    EXPECT_NE(page.livePanelBuilder().stream(), kept);
    // The test deletes the second subtree itself, as it did the first.
    delete second;
}

}  // namespace
