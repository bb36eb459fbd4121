#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <functional>
#include <optional>

#include "app/components/snack_bar.h"
#include "app/dialogs/library_prompts.h"
#include "app/pages/designbrain_page.h"
#include "app/shell/app_shell.h"
#include "app/shell/first_frame_watcher.h"
#include "canvas/presentation/state/infinite_canvas_controller.h"
#include "core/brain_codec/brain_json.h"
#include "core/foundation/assets.h"
#include "app/shell/qt_host_platform.h"
#include "engine/engine_abi.h"
#include "engine/engine_runtime.h"
#include "persistence/brain_file_handler.h"
#include "tests/app/page_fakes.h"
#include "tests/app/unsaved_question.h"
#include "tests/support/engine_wedge.h"
#include "tests/support/log_capture.h"
#include "tests/support/screenshot.h"
#include "tests/support/wait_for.h"

using namespace lv;

using lvtest::waitFor;

namespace {

// Pages of earlier tests free their engine buffers once their asynchronous
// work settles on the event loop. Lets that finish, so that blocks counted from
// here on belong to this test alone: until the counts hold still for 200 ms,
// at most 5 s.
void letEarlierPagesDrain() {
    const auto counts = [] {
        return std::make_pair(MemoryAllocator::utilities().liveBlocks(), MemoryAllocator::nativeBindings().liveBlocks());
    };
    QElapsedTimer total, still;
    total.start();
    still.start();
    auto last = counts();
    while (still.elapsed() < 200 && total.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (const auto now = counts(); now != last) {
            last = now;
            still.restart();
        }
    }
}

}  // namespace

TEST(AppShell, WindowOpensAtItsSizeAndShowsThePageOnceTheStoreIsReady) {
    QTemporaryDir dir;
    MyApp app([&] { return std::make_unique<QSettings>(dir.filePath("prefs.ini"), QSettings::IniFormat); });
    EXPECT_EQ(app.windowTitle(), "LumenVole");
    EXPECT_EQ(app.minimumSize(), QSize(870, 600));
    EXPECT_EQ(app.home()->loadStep(), 0);
    app.showCentred();
    EXPECT_EQ(app.size(), QSize(1200, 800));
    ASSERT_TRUE(waitFor([&] { return app.home()->loadStep() == 2; }));
    ASSERT_NE(app.home()->page(), nullptr);
    EXPECT_TRUE(app.home()->page()->isVisible());
    lvtest::saveScreenshot(app, "app-window-1200x800");

    app.resize(400, 300);  // the minimum holds
    EXPECT_GE(app.width(), 870);
    EXPECT_GE(app.height(), 600);
}

TEST(AppShell, TheFirstFrameOfThePageSealsTheStartupTrace) {
    QTemporaryDir dir;
    StartupTrace trace;
    trace.phase("run_app");
    MyApp app([&] { return std::make_unique<QSettings>(dir.filePath("prefs.ini"), QSettings::IniFormat); });
    new FirstFrameWatcher(&app, trace);
    app.showCentred();
    // Built in one long step of the event loop: the frame has a wait of its own.
    ASSERT_TRUE(waitFor([&] { return app.home()->page() != nullptr; }));
    ASSERT_TRUE(waitFor([&] { return trace.isSealed(); })) << "the page painted, so the first frame was seen";
    EXPECT_EQ(app.home()->loadStep(), 2) << "the frame counted is the page's, not the box shown while waiting";
    ASSERT_EQ(trace.phases().size(), 2u);
    EXPECT_EQ(trace.phases().back().name, "first_frame");
    EXPECT_EQ(trace.toContext()["phase_count"], 2);

    app.home()->page()->update();
    waitFor([] { return false; }, 50);
    EXPECT_EQ(trace.phases().size(), 2u) << "later frames record nothing";
}

TEST(AppShell, AnUnreadableStoreStillShowsThePageWithAWarning) {
    const QByteArray corrupt("[General]\n\"unterminated=\x01\x02\n");
    struct Case {
        const char* name;
        bool opens;  // false: opening the store throws
        const char* reason;
    };
    const Case cases[] = {
        {"a store that cannot be opened", false, "store unavailable"},
        {"a store whose file is corrupt", true, "format error"},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        lvtest::LogCapture log;
        QTemporaryDir dir;
        const QString bad = dir.filePath("prefs.ini");
        QFile f(bad);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(corrupt);
        f.close();
        MyHomePage home([&]() -> std::unique_ptr<QSettings> {
            if (!tc.opens) throw std::runtime_error("store unavailable");
            return std::make_unique<QSettings>(bad, QSettings::IniFormat);
        });
        ASSERT_TRUE(waitFor([&] { return home.loadStep() == 2; }));
        EXPECT_NE(home.page(), nullptr);
        ASSERT_NE(home.prefs(), nullptr);
        EXPECT_TRUE(home.prefs()->fileName().isEmpty()) << "the page runs on defaults";
        EXPECT_TRUE(log.contains("Preferences store could not be opened"));
        EXPECT_TRUE(log.contains(tc.reason));
        home.prefs()->setValue("welcome", true);
        home.prefs()->sync();
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), corrupt) << "the user's file is left as it was";
    }
}

TEST(AppShell, UncaughtErrorInAnEventHandlerIsLoggedAndTheAppGoesOn) {
    lvtest::LogCapture log;
    EXPECT_FALSE(deliverGuarded([]() -> bool { throw std::runtime_error("boom in handler"); }));
    EXPECT_TRUE(log.contains("[SEVERE] lumenvole: Uncaught asynchronous error\nboom in handler"));
    EXPECT_TRUE(deliverGuarded([] { return true; }));
}

TEST(AppShell, SmallScreensAreLaidOutLargerAndScaledDown) {
    struct Case {
        double side;
        bool scaled;
    };
    for (const auto& c : std::vector<Case>{{599.9, true}, {320, true}, {600, false}, {1080, false}, {NAN, false}}) {
        const auto s = screenScalingFor(c.side);
        EXPECT_EQ(s.scaled(), c.scaled) << c.side;
        if (c.scaled) {
            EXPECT_DOUBLE_EQ(s.layoutFactor, 1.33);
            EXPECT_DOUBLE_EQ(s.textFactor, 1.15);
        }
    }
    EXPECT_DOUBLE_EQ(screenScalingFor(500, 2.0).textFactor, 2.3);
}

TEST(AppShell, PressOutsideAFocusedFieldTakesItsFocusButStillArrives) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit;
    auto* button = new QPushButton("go");
    layout->addWidget(field);
    layout->addWidget(button);
    TapUnfocusFilter filter;
    qApp->installEventFilter(&filter);
    window.show();
    QApplication::setActiveWindow(&window);
    field->setFocus();
    ASSERT_TRUE(waitFor([&] { return field->hasFocus(); }));
    QSignalSpy clicked(button, &QPushButton::clicked);
    QTest::mouseClick(button, Qt::LeftButton);
    qApp->removeEventFilter(&filter);
    EXPECT_FALSE(field->hasFocus());
    EXPECT_EQ(clicked.count(), 1);
}

namespace {

// The real window with the services the application runs with, the engine
// library among them and the application's own clocks and timers; only the
// documents folder is a temporary one.
struct RunningApp {
    lvtest::EngineBufferCount live;
    int wavesBefore = MemoryAllocator::nativeBindings().liveBlocks();
    std::shared_ptr<lvtest::ObservedEngineMemory::AtFree> atFree =
        std::make_shared<lvtest::ObservedEngineMemory::AtFree>();
    QTemporaryDir dir;
    std::unique_ptr<MyApp> app;
    DesignBrainPage* page = nullptr;

    RunningApp() {
        app = std::make_unique<MyApp>(
            [this] { return std::make_unique<QSettings>(dir.filePath("prefs.ini"), QSettings::IniFormat); },
            [this](QSettings* prefs) {
                auto host = std::make_shared<QtHostPlatform>(dir.filePath("Documents"));
                auto services = defaultDesignBrainServices(prefs, host);
                services.makeEngineMemory = [real = services.makeEngineMemory, atFree = atFree] {
                    return std::make_shared<lvtest::ObservedEngineMemory>(real(), atFree);
                };
                return services;
            });
        app->showCentred();
        if (waitFor([&] { return app->home()->page() != nullptr; })) page = app->home()->page();
    }

    // Two highly active user neurons, as an upload would write them, so that
    // every step reads the page's buffers; true once the engine thread steps.
    bool startRun() {
        EngineBuffers* buffers = lvtest::realEngineBuffers(page->state());
        if (!buffers) return false;
        const int neurons = DesignBrainPageStatics::instance().neuronSize + 2;
        buffers->recreateBufferViews(neurons);
        for (int m : {neurons - 2, neurons - 1}) {
            buffers->aBufView().set(m, 0.02);
            buffers->bBufView().set(m, 0.24);
            buffers->cBufView().set(m, -65);
            buffers->dBufView().set(m, 2);
            buffers->iBufView().set(m, 15.0);
            buffers->mapNeuronTypeBufView().set(m, 2);
        }
        auto& runtime = engine::EngineRuntime::instance();
        if (buffers->runNativeC(neurons) <= 0) return false;
        const auto simulatedAtStart = runtime.simulatedMs();
        return waitFor([&] { return runtime.simulatedMs() >= simulatedAtStart + 50; });
    }
};

// Counts the turns of a 5 ms timer of the event loop that come while `waiting`
// holds. A loop that waits for the engine turns none until the engine lets
// go, however long that takes; how long a turn may take is no concern here.
class LoopTurns {
public:
    explicit LoopTurns(std::function<bool()> waiting) : waiting_(std::move(waiting)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (waiting_()) ++turns_;
        });
        timer_.start(5);
    }
    int turns() const { return turns_; }

private:
    std::function<bool()> waiting_;
    QTimer timer_;
    int turns_ = 0;
};

// Starts a run on the window's page, then holds its engine thread inside a step.
::testing::AssertionResult wedgeARun(RunningApp& r, std::optional<lvtest::EngineWedge>& wedge) {
    if (!r.page) return ::testing::AssertionFailure() << "the window shows no page";
    if (!r.startRun()) return ::testing::AssertionFailure() << "the engine thread never stepped";
    wedge.emplace();
    if (!waitFor([&] { return wedge->entered(); }))
        return ::testing::AssertionFailure() << "the engine thread never reached the wedge";
    return ::testing::AssertionSuccess();
}

}  // namespace

// A run is live while the window closes, so freeing a buffer before the
// engine thread stopped would be a use after free in that thread, which the
// sanitiser reports.
TEST(AppClose, TheWindowShowsThePageAndClosingItStopsTheEngineBeforeFreeingItsMemory) {
    letEarlierPagesDrain();
    lvtest::LogCapture log;
    RunningApp r;
    ASSERT_NE(r.page, nullptr);
    DesignBrainPage* page = r.page;
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(r.live(), EngineBuffers::kBlockCount);
    EXPECT_TRUE(QFile::exists(r.dir.filePath("Documents/lumenvole/version/currentVersion.txt")));
    EXPECT_TRUE(waitFor([&] { return page->state().services._packageInfo.has_value(); }));
    EXPECT_TRUE(page->state().document._brainThumbnailBackground.has_value()) << "the thumbnail background asset loads";
    ASSERT_TRUE(r.startRun()) << "the engine thread steps over the page's buffers";

    QSignalSpy answered(r.app.get(), &MyApp::exitRequestAnswered);
    r.app->close();
    ASSERT_TRUE(waitFor([&] { return !r.app->isVisible() && answered.count() == 1; }));
    EXPECT_TRUE(answered.at(0).at(0).toBool());
    EXPECT_TRUE(page->state().lifecycle._isQuiesced);
    EXPECT_TRUE(page->state().lifecycle._capturedShutdownDrain);
    // The release waits for the page's asynchronous work, which settles on the event loop.
    EXPECT_TRUE(waitFor([&] { return r.live() == 0; })) << "every engine buffer is freed";
    ASSERT_TRUE(r.atFree->released);
    EXPECT_TRUE(r.atFree->engineRetired) << "the run stopped before anything was freed";
    EXPECT_FALSE(r.atFree->engineHoldsBuffers);
    EXPECT_FALSE(r.atFree->colourFinderHoldsBuffers);
    EXPECT_EQ(r.atFree->liveBlocks - r.live.baseline, EngineBuffers::kBlockCount);
    EXPECT_EQ(MemoryAllocator::nativeBindings().liveBlocks(), r.wavesBefore) << "the wave pair is freed too";
    EXPECT_TRUE(waitFor([&] { return nativeSimulationCallbackOutstanding() == 0; })) << "every payload is freed";
    EXPECT_FALSE(log.contains("quarantined"));
    EXPECT_FALSE(log.contains("macOS quit cleanup"));
}

// Closing asks the engine to stop and goes on at once: the window hides, the
// event loop keeps turning while the engine thread finishes its step, and the
// application ends when it has.
TEST(AppClose, AWindowClosedOverAWedgedEngineHidesAtOnceAndEndsWhenTheEngineLetsGo) {
    letEarlierPagesDrain();
    lvtest::LogCapture log;
    RunningApp r;
    std::optional<lvtest::EngineWedge> wedge;
    ASSERT_TRUE(wedgeARun(r, wedge));

    QSignalSpy answered(r.app.get(), &MyApp::exitRequestAnswered);
    LoopTurns whileWedged([&] { return answered.isEmpty() && !engine::EngineRuntime::instance().isRetired(); });
    r.app->close();
    EXPECT_FALSE(r.app->isVisible()) << "the window hides at once";
    EXPECT_TRUE(r.page->state().lifecycle._isQuiesced);
    // Turns count only while the engine is held: a loop that waited for it
    // would turn first once the wedge had let go by itself and the run was joined.
    ASSERT_TRUE(waitFor([&] { return whileWedged.turns() >= 3; }))
        << "the event loop turns while the engine holds its step";
    waitFor([] { return false; }, 400);
    EXPECT_EQ(answered.count(), 0) << "the exit waits for the engine";
    EXPECT_FALSE(engine::EngineRuntime::instance().isRetired()) << "still wedged";
    EXPECT_EQ(r.live(), EngineBuffers::kBlockCount) << "nothing is freed under a running step";

    wedge->release();
    ASSERT_TRUE(waitFor([&] { return answered.count() == 1; }));
    EXPECT_TRUE(answered.at(0).at(0).toBool()) << "the application ends";
    EXPECT_TRUE(waitFor([&] { return r.live() == 0; })) << "every engine buffer is freed";
    EXPECT_TRUE(r.atFree->engineRetired) << "the run stopped before anything was freed";
    EXPECT_FALSE(r.atFree->engineHoldsBuffers);
    EXPECT_FALSE(log.contains("quarantined"));
    EXPECT_FALSE(log.contains("macOS quit cleanup"));
}

// An engine that stays wedged past the stop deadline keeps its memory: the
// exit is cancelled and the window comes back rather than hanging hidden. Once
// the engine has let go, the next close ends the application.
TEST(AppClose, AnEngineWedgedPastTheDeadlineCancelsTheExitAndTheWindowComesBack) {
    letEarlierPagesDrain();
    lvtest::LogCapture log;
    RunningApp r;
    std::optional<lvtest::EngineWedge> wedge;
    ASSERT_TRUE(wedgeARun(r, wedge));

    QSignalSpy answered(r.app.get(), &MyApp::exitRequestAnswered);
    LoopTurns whileWaiting([&] { return answered.isEmpty() && !engine::EngineRuntime::instance().isRetired(); });
    r.app->close();
    EXPECT_FALSE(r.app->isVisible()) << "the window hides at once";
    ASSERT_TRUE(waitFor([&] { return answered.count() == 1; }));
    // A loop that waited out the deadline in one piece would turn once at most before the answer.
    EXPECT_GE(whileWaiting.turns(), 3) << "the event loop turns while the exit waits for the wedged engine";
    EXPECT_FALSE(answered.at(0).at(0).toBool()) << "the exit is cancelled";
    EXPECT_TRUE(r.app->isVisible()) << "the window comes back";
    EXPECT_TRUE(log.contains("macos_quit_native_retirement_quarantined"));
    EXPECT_EQ(r.live(), EngineBuffers::kBlockCount) << "the wedged run keeps the memory it reads";

    wedge->release();
    ASSERT_TRUE(waitFor([] { return engine::EngineRuntime::instance().isRetired(); }))
        << "the page reaps the stop when it comes";
    r.app->close();
    ASSERT_TRUE(waitFor([&] { return answered.count() == 2; }));
    EXPECT_TRUE(answered.at(1).at(0).toBool()) << "the application ends";
    EXPECT_FALSE(r.app->isVisible());
    r.app.reset();
    EXPECT_TRUE(waitFor([&] { return r.live() == 0; })) << "every engine buffer is freed";
}

// The window's close is the application's end: once the exit is allowed the
// application's own event loop returns, the window having gone from the
// screen before the engine let go.
TEST(AppClose, TheApplicationsEventLoopReturnsOnceTheClosedWindowMayExit) {
    letEarlierPagesDrain();
    RunningApp r;
    std::optional<lvtest::EngineWedge> wedge;
    ASSERT_TRUE(wedgeARun(r, wedge));

    QTimer::singleShot(0, r.app.get(), [&] { r.app->close(); });
    QTimer::singleShot(300, r.app.get(), [&] { wedge->release(); });
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    giveUp.start(10000);
    EXPECT_EQ(QApplication::exec(), 0) << "the application ends by itself";
    EXPECT_EQ(r.app->exitRequestsAnswered(), 1);
    EXPECT_TRUE(waitFor([&] { return r.live() == 0; })) << "every engine buffer is freed";
}

namespace {

UnsavedChangesDialog* shownQuestion() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<UnsavedChangesDialog*>(widget); dialog && dialog->isVisible()) return dialog;
    return nullptr;
}

QStringList savedBrains(const RunningApp& r) {
    return QDir(r.dir.filePath("Documents/lumenvole/text")).entryList({"*.brain"}, QDir::Files);
}

// A brain with a neuron of its own, named and not saved; edited once the
// fresh page has taken its clean baseline after its first frame.
void editTheBrain(RunningApp& r) {
    DesignBrainPageState& state = r.page->state();
    ASSERT_TRUE(waitFor([&] {
        return state.canvas.canvasController &&
               state.document.cleanNodeCount == static_cast<int>(state.canvas.canvasController->nodes.size());
    }));
    state._makeUserNeuron(QPointF(state.geometry.brainHomeX + 260, 300), 0);
    state._reuploadAfterNewNeuron();
    auto& statics = DesignBrainPageStatics::instance();
    statics.tecBrainName()->setText("Walker");
    statics.brainHasUnsavedChanges.setValue(true);
}

// The process-wide title and flag are left clean for the next test.
struct CleanBrainStatics {
    ~CleanBrainStatics() {
        DesignBrainPageStatics::instance().brainHasUnsavedChanges.setValue(false);
        DesignBrainPageStatics::instance().tecBrainName()->setText(QString());
    }
};

}  // namespace

// The window's close button over unsaved work shows the question: Save saves
// and closes, No closes, the cross keeps the window and the brain as they are.
TEST(AppClose, ClosingOverUnsavedChangesAsksAndEachAnswerDoesWhatItSays) {
    const struct {
        const char* answer;
        bool closes;
        bool saves;
    } cases[] = {{"cross", false, false}, {"No", true, false}, {"Save", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        letEarlierPagesDrain();
        CleanBrainStatics clean;
        RunningApp r;
        ASSERT_NE(r.page, nullptr);
        ASSERT_NO_FATAL_FAILURE(editTheBrain(r));
        const std::size_t nodes = r.page->state().canvas.canvasController->nodes.size();

        QSignalSpy answered(r.app.get(), &MyApp::exitRequestAnswered);
        r.app->close();
        ASSERT_TRUE(waitFor([] { return shownQuestion() != nullptr; })) << "the question shows";
        UnsavedChangesDialog* question = shownQuestion();
        EXPECT_TRUE(r.app->isVisible()) << "the window waits for the answer";
        EXPECT_FALSE(r.page->state().lifecycle._isQuiesced) << "and so does the brain";
        lvtest::saveScreenshot(*r.app, QStringLiteral("close_asks_%1").arg(c.answer));
        QTest::mouseClick(lvtest::answerButton(*question, c.answer), Qt::LeftButton);

        if (c.closes) {
            ASSERT_TRUE(waitFor([&] { return answered.count() == 1; }, 10000));
            EXPECT_TRUE(answered.at(0).at(0).toBool());
            EXPECT_FALSE(r.app->isVisible());
        } else {
            waitFor([] { return false; }, 300);
            EXPECT_EQ(answered.count(), 0) << "no exit was asked";
            EXPECT_TRUE(r.app->isVisible());
            EXPECT_FALSE(r.page->state().lifecycle._isQuiesced);
            EXPECT_EQ(r.page->state().canvas.canvasController->nodes.size(), nodes) << "the brain stays";
            EXPECT_TRUE(DesignBrainPageStatics::instance().brainHasUnsavedChanges.value());
        }
        const QStringList saved = savedBrains(r);
        ASSERT_EQ(saved.size(), c.saves ? 1 : 0) << saved.join(", ").toStdString();
        if (c.saves) {
            EXPECT_TRUE(saved[0].startsWith("Walker@@@_@@@")) << saved[0].toStdString();
            QFile file(r.dir.filePath("Documents/lumenvole/text/" + saved[0]));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(Json::parse(file.readAll().toStdString())["nodes"].size(), nodes) << "with the new neuron";
        }
        if (!c.closes) {
            // A later close with nothing unsaved ends the application as before.
            DesignBrainPageStatics::instance().brainHasUnsavedChanges.setValue(false);
            r.app->close();
            ASSERT_TRUE(waitFor([&] { return answered.count() == 1; }, 10000));
            EXPECT_EQ(shownQuestion(), nullptr);
        }
        EXPECT_TRUE(waitFor([&] { return r.live() == 0; })) << "every engine buffer is freed";
    }
}

// A playing brain is paused before the question, as its Pause button does
// it (the robot is told to stop); closing cancelled leaves it paused, with
// the button showing Play, and the button's next press plays again.
TEST(AppClose, ClosingOverUnsavedChangesPausesAPlayingBrainFirstAndACancelLeavesItPaused) {
    letEarlierPagesDrain();
    CleanBrainStatics clean;
    RunningApp r;
    ASSERT_NE(r.page, nullptr);
    ASSERT_NO_FATAL_FAILURE(editTheBrain(r));
    DesignBrainPageState& state = r.page->state();
    const auto artwork = [&] { return r.page->playButton()->iconView()->objectName(); };
    const auto pressPlay = [&] {
        ASSERT_TRUE(waitFor([&] { return !state._playControlBlocked(); }));
        QWidget* area = r.page->playButton()->gestureArea();
        QTest::mouseClick(area, Qt::LeftButton, {}, area->rect().center());
    };
    ASSERT_EQ(artwork(), "design-play-artwork");
    pressPlay();
    ASSERT_TRUE(waitFor([&] { return state.isPlayingMenu() && !state.play.playTransitionPending; }));
    ASSERT_TRUE(waitFor([&] { return artwork() == "design-pause-artwork"; }));
    DesignBrainPageStatics::instance().brainHasUnsavedChanges.setValue(true);

    QSignalSpy answered(r.app.get(), &MyApp::exitRequestAnswered);
    r.app->close();
    ASSERT_TRUE(waitFor([] { return shownQuestion() != nullptr; }));
    EXPECT_FALSE(state.isPlayingMenu()) << "paused before the question";
    QTest::mouseClick(shownQuestion()->crossButton(), Qt::LeftButton);
    waitFor([] { return false; }, 300);
    EXPECT_EQ(answered.count(), 0);
    EXPECT_TRUE(r.app->isVisible());
    EXPECT_FALSE(state.isPlayingMenu()) << "left paused";
    EXPECT_FALSE(state.lifecycle._isQuiesced);
    EXPECT_FALSE(state.play.pauseButtonShown);
    EXPECT_TRUE(waitFor([&] { return artwork() == "design-play-artwork"; })) << "the button shows Play";
    lvtest::saveScreenshot(*r.app, "close_cancelled_after_play");

    pressPlay();
    EXPECT_TRUE(waitFor([&] { return state.isPlayingMenu(); })) << "the next press plays";
    EXPECT_TRUE(waitFor([&] { return artwork() == "design-pause-artwork"; })) << "and the button shows Pause";
    EXPECT_TRUE(state.play.pauseButtonShown);

    DesignBrainPageStatics::instance().brainHasUnsavedChanges.setValue(false);
    r.app->close();
    ASSERT_TRUE(waitFor([&] { return answered.count() == 1; }, 10000));
    EXPECT_TRUE(answered.at(0).at(0).toBool());
    EXPECT_TRUE(waitFor([&] { return r.live() == 0; })) << "every engine buffer is freed";
}

// A second start while the close question is open is refused with a notice.
// The notice lies on the window under the question, not inside it over its
// text and buttons, and a click on it, where a person would click on the
// screen, answers nothing: the brain and its changes stay.
TEST(AppClose, ANoticeWhileTheCloseQuestionIsOpenLiesOutsideItAndAClickOnItAnswersNothing) {
    letEarlierPagesDrain();
    CleanBrainStatics clean;
    RunningApp r;
    ASSERT_NE(r.page, nullptr);
    ASSERT_NO_FATAL_FAILURE(editTheBrain(r));
    const std::size_t nodes = r.page->state().canvas.canvasController->nodes.size();
    QTemporaryDir elsewhere;
    const QString other = elsewhere.filePath("other.brain");
    ASSERT_TRUE(QFile::copy(assetPath("assets/example brains/Obstacle Avoider.brain"), other));

    QSignalSpy answered(r.app.get(), &MyApp::exitRequestAnswered);
    r.app->close();
    ASSERT_TRUE(waitFor([] { return shownQuestion() != nullptr; })) << "the question shows";
    UnsavedChangesDialog* question = shownQuestion();
    BrainFileHandler::instance().handleMethodCall(QStringLiteral("openFile"), other);
    const auto shownNotice = []() -> SnackBar* {
        for (QWidget* widget : QApplication::allWidgets())
            if (auto* bar = qobject_cast<SnackBar*>(widget); bar && bar->isVisible()) return bar;
        return nullptr;
    };
    ASSERT_TRUE(waitFor([&] { return shownNotice() != nullptr; })) << "the refusal is told";
    QPointer<SnackBar> notice = shownNotice();
    EXPECT_TRUE(notice->text().contains("\"other.brain\" was not opened")) << notice->text().toStdString();
    lvtest::saveScreenshot(*r.app, "close_question_with_a_notice");
    EXPECT_NE(notice->window(), question) << "the notice is painted inside the question";
    const QRect noticeOnScreen(notice->mapToGlobal(QPoint(0, 0)), notice->size());
    for (QWidget* part : std::initializer_list<QWidget*>{question->noButton(), question->saveButton(), question->crossButton()})
        EXPECT_FALSE(noticeOnScreen.intersects(QRect(part->mapToGlobal(QPoint(0, 0)), part->size())))
            << "the notice covers a button of the question";

    // Clicked where it shows: on its lower left, in its middle, and wherever
    // it lies over a button of the question.
    QList<QPoint> clicks{notice->mapToGlobal(QPoint(12, notice->height() - 6)), notice->mapToGlobal(notice->rect().center())};
    for (QWidget* button : std::initializer_list<QWidget*>{question->noButton(), question->saveButton()}) {
        const QRect under = noticeOnScreen & QRect(button->mapToGlobal(QPoint(0, 0)), button->size());
        if (!under.isEmpty()) clicks << under.center();
    }
    int clicked = 0;
    for (const QPoint& at : clicks) {
        if (!notice || !shownQuestion()) break;
        QWidget* window = notice->window();
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, window->mapFromGlobal(at));
        ++clicked;
    }
    EXPECT_GE(clicked, 1) << "the notice went before it was clicked: nothing was checked";
    EXPECT_EQ(shownQuestion(), question) << "a click on the notice answered the question";
    waitFor([] { return false; }, 300);
    EXPECT_EQ(answered.count(), 0) << "a click on the notice asked for the exit";
    EXPECT_TRUE(r.app->isVisible());
    EXPECT_EQ(r.page->state().canvas.canvasController->nodes.size(), nodes) << "the brain stays";
    EXPECT_TRUE(DesignBrainPageStatics::instance().brainHasUnsavedChanges.value());

    if (UnsavedChangesDialog* open = shownQuestion()) QTest::mouseClick(open->crossButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([] { return shownQuestion() == nullptr; }));
    DesignBrainPageStatics::instance().brainHasUnsavedChanges.setValue(false);
    r.app->close();
    ASSERT_TRUE(waitFor([&] { return answered.count() == 1; }, 10000));
    EXPECT_TRUE(waitFor([&] { return r.live() == 0; })) << "every engine buffer is freed";
}

TEST(HostKeys, EveryKeyOfTheApplicationReachesTheHandlersOnceWhicheverWidgetHasTheFocus) {
    QTemporaryDir dir;
    QtHostPlatform host(dir.filePath("Documents"));
    QWidget window;
    auto* field = new QLineEdit(&window);
    window.resize(200, 80);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    field->setFocus();

    QStringList seen;
    const int id = host.addKeyHandler([&](const QKeyEvent& event) {
        seen << QStringLiteral("%1 %2").arg(event.type() == QEvent::KeyPress ? "down" : "up", event.text());
        return false;
    });
    QTest::keyClick(window.windowHandle(), Qt::Key_X, Qt::NoModifier);
    EXPECT_EQ(seen, (QStringList{"down x", "up x"}));
    EXPECT_EQ(field->text(), "x") << "a handler that does not consume leaves the key to the focused widget";

    const int eater = host.addKeyHandler([](const QKeyEvent&) { return true; });
    QTest::keyClick(window.windowHandle(), Qt::Key_Y, Qt::NoModifier);
    EXPECT_EQ(field->text(), "x") << "a consumed key goes no further";
    EXPECT_EQ(seen.size(), 4) << "every handler still sees it";

    host.removeKeyHandler(eater);
    host.removeKeyHandler(id);
    QTest::keyClick(window.windowHandle(), Qt::Key_Z, Qt::NoModifier);
    EXPECT_EQ(seen.size(), 4);
    EXPECT_EQ(field->text(), "xz");
}
