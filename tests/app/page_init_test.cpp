#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "core/foundation/startup_trace.h"
#include "tests/app/page_fakes.h"
#include "tests/support/log_capture.h"

using namespace lv;

TEST(PageInit, StartsItsServicesInOrderAndTheTickerLast) {
    lvtest::PageHarness h;
    const auto phasesBefore = StartupTrace::instance().phases().size();
    auto& page = h.start();
    const QStringList expected{
        "nativec.new",                     // the bindings, between the two start-up phases
        "robot.new",
        "ota.new http://127.0.0.1:80/ota",  // the test run's robot is on loopback
        "host.addLifecycleObserver",
        "capture.addListener",
        "capture.initialize",
        "host.addGlobalPointerRoute",
        "wifi.name",                       // "wifi_name_initial"
        "robot.link.init",                 // "robot_websocket_start"
        "host.registerFileOpenCallback",
        "window.addListener",
        "vision.loadModel",
        "detector.start",
        "host.documentsDirectory",
        "engine.initMemoryAllocation",
        "nativec.new",                     // every engine initialisation makes fresh bindings
        "engine.bind",
        "colour.initialize",
        "processor.new",
    };
    EXPECT_EQ(h.log->calls, expected);
    EXPECT_EQ(h.robotTicks(), 1) << "the ticker runs the robot step at once";
    EXPECT_EQ(h.robot->streamHealth(), RobotStreamHealth::unknown) << "the camera view starts unjudged";

    const auto& phases = StartupTrace::instance().phases();
    ASSERT_GE(phases.size(), phasesBefore + 2);
    EXPECT_EQ(phases[phasesBefore].name, "nativec_ctor_start");
    EXPECT_EQ(phases[phasesBefore + 1].name, "nativec_ctor_done");

    EXPECT_EQ(page.document.brainStatusMap->at("isSavingBrain"), QVariant(1));
    EXPECT_EQ(page.document.brainStatusMap->at("currentFileName"), QVariant("-"));
    EXPECT_EQ(std::vector<double>({page.geometry.zoneRectLeft, page.geometry.zoneRectTop, page.geometry.zoneRectRight,
                                   page.geometry.zoneRectBottom}),
              std::vector<double>({250, 115, 620, 445}));
    EXPECT_EQ(DesignBrainPageStatics::instance().activeDesignPage, &page);
    EXPECT_TRUE(page.robotLink.isRobotLinkOpen);
    EXPECT_EQ(page.robotLink.wifiName, "RobotNet") << "stored without its quotes";
    EXPECT_GT(page.robotLink.lastRobotTickMs, 0);
    EXPECT_EQ(page.cards.cameraTargetLabels.size(), 8) << "seven built-in targets and the model's one";
    EXPECT_FALSE(page._refusePlayWithoutEngine());

    const QString docs = h.folder.filePath("Documents");
    EXPECT_TRUE(QDir(docs + "/capture").exists());
    EXPECT_TRUE(QFile::exists(docs + "/lumenvole/version/currentVersion.txt"));
}

TEST(PageInit, TheTickerRunsEvery16msAndRefreshesTheWaveOnlyWhenSomethingIsPlotted) {
    lvtest::PageHarness h;
    auto& page = h.start();
    int refreshes = 0;
    page.engine.waveRefreshNotifier.addListener([&] { ++refreshes; });
    h.clock.advance(16 * 3);
    EXPECT_EQ(h.robotTicks(), 4);
    EXPECT_EQ(refreshes, 0) << "no chart and no pinned neuron";
    page.play.plotNeuronIndex2 = 4;
    h.clock.advance(16 * 3);
    EXPECT_EQ(h.robotTicks(), 7);
    EXPECT_GE(refreshes, 2) << "a fresh random value each tick (two in a row may rarely match)";
}

TEST(PageInit, AFailedEngineBlockStillGivesAPageWithItsTickerAndALogLine) {
    struct Case {
        const char* step;
        lvtest::PageHarness::Options options;
        bool colourDetectorRan;
    };
    const Case cases[] = {
        {"initMemoryAllocation", {.failAllocationAt = 5}, false},
        {"initNativeC", {.failBind = true}, false},
        {"initializeOpenCV", {.failColourDetector = true}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        lvtest::EngineBufferCount live;
        lvtest::LogCapture log;
        {
            lvtest::PageHarness h(c.options);
            auto& page = h.start();
            EXPECT_TRUE(log.contains(QStringLiteral("[SEVERE] lumenvole: Engine start-up failed at ") + c.step));
            EXPECT_EQ(h.log->count("colour.initialize"), c.colourDetectorRan ? 1 : 0);
            EXPECT_TRUE(page.services.mjpegComponent.isSet()) << "the camera view is still made";
            h.clock.advance(16);
            EXPECT_EQ(h.robotTicks(), 2) << "the ticker still runs";
            EXPECT_TRUE(page._refusePlayWithoutEngine());
            EXPECT_TRUE(log.contains(QStringLiteral("Play refused: the engine did not start (failed at ") + c.step));
        }
        EXPECT_EQ(live(), 0) << "a partial allocation is freed at teardown";
    }
}

TEST(PageInit, ReadsTheWifiNameEveryFiveSecondsWhileLive) {
    lvtest::PageHarness h;
    auto& page = h.start();
    h.wifi->name = QStringLiteral("\"Lab \"2\"\"");
    h.clock.advance(4999);
    EXPECT_EQ(h.log->count("wifi.name"), 1);
    h.clock.advance(1);
    EXPECT_EQ(h.log->count("wifi.name"), 2);
    EXPECT_EQ(page.robotLink.wifiName, "Lab 2");
    h.wifi->name.reset();
    h.clock.advance(5000);
    EXPECT_EQ(page.robotLink.wifiName, "");
    page._quiesceAndCapture();
    h.clock.advance(20000);
    EXPECT_EQ(h.log->count("wifi.name"), 3);
}

TEST(PageInit, SoundsLoadOneSecondAfterStartAndOnlyWhileThePageLives) {
    {
        lvtest::PageHarness h;
        auto& page = h.start();
        h.clock.advance(999);
        EXPECT_EQ(h.log->count("audio.initialize"), 0);
        EXPECT_FALSE(page.sounds.neuronOnTouchSound());
        h.clock.advance(1);
        for (int i = 0; i < SoundFields::kSoundCount; ++i) {
            ASSERT_TRUE(page.sounds.sources[i]);
            EXPECT_EQ(page.sounds.sources[i]->asset, designBrainAudioAssets()[i]);
        }
    }
    {
        lvtest::PageHarness h;
        auto& page = h.start();
        h.clock.advance(500);
        page._quiesceAndCapture();
        h.clock.advance(1000);
        EXPECT_EQ(h.log->count("audio.initialize"), 0) << "torn down first: never loaded";
    }
    {
        lvtest::PageHarness h;
        h.audio->holdLoads = true;
        auto& page = h.start();
        h.clock.advance(1000);
        ASSERT_EQ(h.audio->heldLoads.size(), 1u);
        h.audio->releaseNext();  // the first sound arrives while live; the next load starts
        page._quiesceAndCapture()->drain();
        h.audio->releaseNext();
        EXPECT_EQ(h.log->count("audio.load assets/audio/NeuronSpikes.mp3"), 1);
        EXPECT_EQ(h.log->count("audio.load assets/audio/AxonStretch.mp3"), 0) << "the load stops once torn down";
        EXPECT_EQ(h.log->count("audio.dispose assets/audio/NeuronOnTouch.mp3"), 1);
        EXPECT_EQ(h.log->count("audio.dispose assets/audio/NeuronSpikes.mp3"), 1);
        EXPECT_FALSE(page.sounds.neuronOnTouchSound()) << "sources loaded after teardown are not kept";
    }
}

TEST(PageInit, AnAudioEngineThatWillNotStartIsReportedOnce) {
    lvtest::LogCapture log;
    lvtest::PageHarness h;
    h.audio->failInit = true;
    h.start();
    h.clock.advance(1000);
    EXPECT_TRUE(log.contains("AudioService init error platform=macOS engine_initialized=false "
                             "exception_class=std::runtime_error error=no audio device"));
}

TEST(PageInit, ASoundThatWillNotLoadIsReportedAndTheOthersStillLoad) {
    lvtest::LogCapture log;
    lvtest::PageHarness h;
    h.audio->missing << "assets/audio/Erase.mp3";
    auto& page = h.start();
    h.clock.advance(1000);
    EXPECT_TRUE(log.contains("Audio asset load failure asset_index=6 lifecycle_phase=active "
                             "exception_class=std::out_of_range"));
    for (int i = 0; i < SoundFields::kSoundCount; ++i) EXPECT_EQ(page.sounds.sources[i] == nullptr, i == 6) << i;
}

TEST(PageInit, ADocumentsFolderThatCannotHoldTheDirectoriesGivesAWarning) {
    lvtest::LogCapture log;
    QTemporaryDir dir;
    QFile blocker(dir.filePath("Documents"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    lvtest::PageHarness h({.documents = dir.filePath("Documents")});
    h.start();
    EXPECT_TRUE(log.contains("[WARNING] lumenvole: Brain directories could not be prepared"));
}

TEST(PageInit, PackageInformationArrivesTenMillisecondsAfterABuildAsks) {
    lvtest::PageHarness h;
    auto& page = h.start();
    page._schedulePackageInfoLoad();
    h.clock.advance(9);
    EXPECT_FALSE(page.services._packageInfo);
    h.clock.advance(1);
    ASSERT_TRUE(page.services._packageInfo);
    EXPECT_EQ(page.services._packageInfo->version, "1.0.0");
}
