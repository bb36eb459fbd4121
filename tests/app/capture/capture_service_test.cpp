// The capture service against real files: sessions are recorded into a
// temporary documents folder and read back from their zips.
#include "tests/app/capture/capture_service_fixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QScopeGuard>
#include <atomic>
#include <thread>

#include "core/sim_frame/sim_frame.h"
#include "tests/support/wait_for.h"
#include "vision/sha256.h"

namespace {

using namespace capture_test;
using lv::DebugIncidentTrigger;
using lv::DefaultCaptureService;

TEST_F(CaptureServiceTest, BeforeInitialisationNothingIsListedAndThePathIsEmpty) {
    EXPECT_TRUE(service->sessions().empty());
    EXPECT_EQ(service->capturesPath(), QString());
    EXPECT_EQ(service->elapsedMilliseconds(), 0);
    int notified = 0;
    service->addListener([&] { ++notified; });
    await(service->initialize());
    EXPECT_TRUE(service->isInitialized());
    EXPECT_EQ(service->capturesPath(), QString::fromStdString(captures().string()));
    EXPECT_TRUE(fs::is_directory(captures()));
    EXPECT_EQ(notified, 1);
}

TEST_F(CaptureServiceTest, AFailedInitialisationIsTriedAgainByTheNextCaller) {
    // The documents "folder" is a file: no captures folder can be made in it.
    const QString blocked = documents.filePath(QStringLiteral("not-a-folder"));
    std::ofstream(blocked.toStdString()) << "x";
    storage = std::make_shared<ObservedStorage>(blocked);
    service = make();
    EXPECT_ANY_THROW(await(service->initialize()));
    EXPECT_ANY_THROW(await(service->start(options())));
    EXPECT_FALSE(service->isInitialized());
    EXPECT_FALSE(service->isCapturing());
    fs::remove(blocked.toStdString());
    await(service->initialize());
    EXPECT_TRUE(service->isInitialized());
}

TEST_F(CaptureServiceTest, ASessionJournalsRecordsInOrderAndEndsAsACleanZip) {
    service->recordTx(QStringLiteral("ignored while idle"));
    startSession();
    EXPECT_TRUE(fs::exists(working() / "manifest.json"));
    EXPECT_TRUE(fs::is_directory(working() / "frames"));
    EXPECT_EQ(readFile(working() / "events.jsonl"), "");

    service->recordTx(QStringLiteral("l:10;r:10;"));
    clock.advance(5);
    service->recordRx(QStringLiteral("M:440,3;D:20;B:900;"));
    lv::TelemetryEvent event;
    event.dist = lv::DistanceReading{20.0};
    service->recordDecodedRobotRx(event);
    service->recordRobotOutput(QStringLiteral("l:0;"), QStringLiteral("simulation_paused"), std::nullopt);
    service->recordState(QStringLiteral("ready"));
    service->recordModeTransition(QStringLiteral("play"));
    service->recordStreamHealth(QStringLiteral("degraded"));
    service->recordVisual(163, 50.0);
    service->recordSafetyStop(QStringLiteral("emergency_pause"));
    service->recordCaughtException(QStringLiteral("bad frame"), QStringLiteral("stack"));
    service->mark(QStringLiteral("other"), QStringLiteral("look here"));
    clock.advance(100);  // one flush tick
    pump();
    EXPECT_EQ(workingJournal().size(), 11u);

    clock.advance(1895);
    await(service->stop());
    EXPECT_FALSE(service->isCapturing());
    EXPECT_FALSE(service->isStopping());
    EXPECT_FALSE(fs::exists(working()));
    ASSERT_TRUE(fs::exists(zip()));
    const auto journal = zippedJournal();
    EXPECT_EQ(typesOf(journal),
              (std::vector<std::string>{"tx", "rx", "robot_rx_decoded", "robot_output", "state", "mode_transition",
                                        "stream_health", "visual", "safety_stop", "caught_error", "mark"}));
    EXPECT_EQ(journal[0].dump(), R"({"t":0,"type":"tx","data":"l:10;r:10;"})");
    EXPECT_EQ(journal[2].dump(), R"({"t":5,"type":"robot_rx_decoded","firmware_version":null,"distance":{"distance":20.0},"opaque":false})");
    EXPECT_EQ(journal[3].dump(), R"({"t":5,"type":"robot_output","intended":"l:0;","transmitted":null,"suppressed":true,"suppression_reason":"simulation_paused"})");
    EXPECT_EQ(journal[7].dump(), R"({"t":5,"type":"visual","index":163,"value":50.0})");
    const Json manifest = zippedManifest();
    EXPECT_EQ(manifest["ended_clean"], true);
    EXPECT_EQ(manifest["duration_ms"], 2000);
    EXPECT_EQ(manifest["session_id"], kSessionId.toStdString());
    EXPECT_EQ(manifest["created_utc"], "2026-12-13T19:16:25.123Z");
    EXPECT_EQ(manifest["os_version"], "Test OS 1");
    EXPECT_FALSE(manifest.contains("debug_window"));
    EXPECT_EQ(manifest["provenance"]["brain_file"]["source"], "canonical_fresh_brain_representation_v1");
    // The session stands as one zip in the listing; later records are ignored.
    ASSERT_EQ(service->sessions().size(), 1u);
    EXPECT_EQ(service->sessions()[0].name, kBase + ".zip");
    EXPECT_EQ(service->sessions()[0].captureProfile, QStringLiteral("training_candidate"));
    const std::int64_t used = service->bytesUsed();
    service->recordTx(QStringLiteral("late"));
    EXPECT_EQ(service->bytesUsed(), used);
    clock.advance(500);
    EXPECT_EQ(service->elapsedMilliseconds(), 2000);
}

TEST_F(CaptureServiceTest, ProvenanceUpdatesReachTheManifestsOfLaterSessions) {
    service->updateFirmwareVersion(QStringLiteral("  V1.2.0 \n"));
    service->updateFirmwareVersion(QStringLiteral("   "));
    service->updateFirmwareVersion(std::nullopt);
    service->updateProtocolVersion(2);
    service->updateProtocolVersion(std::nullopt);
    service->updateBrainFileContent(QStringLiteral("{\"version\":2}"));
    startSession();
    await(service->stop());
    const Json manifest = zippedManifest();
    EXPECT_EQ(manifest["firmware_version"], "V1.2.0");
    EXPECT_EQ(manifest["protocol_version"], 2);
    EXPECT_EQ(manifest["provenance"]["brain_file"]["sha256"],
              lv::sha256Hex(QByteArrayLiteral("{\"version\":2}")).toStdString());
    EXPECT_EQ(manifest["provenance"]["brain_file"]["persisted"], true);
    EXPECT_FALSE(manifest["provenance"]["brain_file"].contains("canonical_representation"));
}

TEST_F(CaptureServiceTest, TheManifestNamesTheBrainOnThePageWhenItIsWrittenNotWhenTheSessionBegan) {
    // The session's first manifest digests the brain loaded before it; a load
    // while it records must reach the manifest written at the stop.
    service->updateBrainFileContent(QStringLiteral("{\"version\":1}"));
    startSession();
    const Json first = Json::parse(readFile(working() / "manifest.json"));
    EXPECT_EQ(first["provenance"]["brain_file"]["sha256"], lv::sha256Hex(QByteArrayLiteral("{\"version\":1}")).toStdString());
    service->updateBrainFileContent(QStringLiteral("{\"version\":2}"));
    await(service->stop());
    EXPECT_EQ(zippedManifest()["provenance"]["brain_file"]["sha256"],
              lv::sha256Hex(QByteArrayLiteral("{\"version\":2}")).toStdString());
}

TEST_F(CaptureServiceTest, TheBudgetRefusesTheFirstRecordThatWouldReachItAndStopsCleanly) {
    // Room for exactly two records of 48 bytes beside the 512-byte terminal reserve.
    const QByteArray line = cf::encodeLine(
        lv::capture_records::stampRecord(0, lv::capture_records::tx(QStringLiteral("abcdefghijklmnopqr"))));
    ASSERT_EQ(line.size(), 48);
    service = make(512 + 2 * 48 + 1);
    startSession();
    service->recordTx(QStringLiteral("abcdefghijklmnopqr"));
    service->recordTx(QStringLiteral("abcdefghijklmnopqr"));
    EXPECT_TRUE(service->isCapturing());
    EXPECT_EQ(service->bytesUsed(), 96);
    service->recordTx(QStringLiteral("this one does not fit"));
    EXPECT_FALSE(service->isCapturing());
    EXPECT_TRUE(service->isStopping());
    await(service->stop());
    EXPECT_EQ(zippedJournal().size(), 2u);
    EXPECT_EQ(zippedManifest()["ended_clean"], true);
}

TEST_F(CaptureServiceTest, BatchesAreFlushedAtSixtyFourKibibytesAndOnTheTick) {
    startSession();
    // One record of 60,000 bytes, then one that would bring the batch past 65,536.
    const auto recordOfSize = [](int size) {
        const int overhead = cf::encodeLine(lv::capture_records::stampRecord(0, lv::capture_records::tx(""))).size();
        return QString(size - overhead, QLatin1Char('x'));
    };
    service->recordTx(recordOfSize(60000));
    EXPECT_TRUE(storage->appendSizes.empty());
    service->recordTx(recordOfSize(6000));
    pump();
    ASSERT_EQ(storage->appendSizes.size(), 1u);
    EXPECT_EQ(storage->appendSizes[0], 60000);
    // 6,000 + 59,536 reaches exactly 65,536: flushed at once.
    service->recordTx(recordOfSize(59536));
    pump();
    ASSERT_EQ(storage->appendSizes.size(), 2u);
    EXPECT_EQ(storage->appendSizes[1], 65536);
    service->recordTx(QStringLiteral("small"));
    pump();
    EXPECT_EQ(storage->appendSizes.size(), 2u);
    clock.advance(100);
    pump();
    EXPECT_EQ(storage->appendSizes.size(), 3u);
    await(service->stop());
    EXPECT_EQ(zippedJournal().size(), 4u);
}

TEST_F(CaptureServiceTest, OnlyOneSessionAtATime) {
    const auto first = service->start(options());
    const auto second = service->start(options());  // arrives before the first records
    await(first);
    await(second);
    EXPECT_TRUE(service->isCapturing());
    ASSERT_EQ(std::distance(fs::directory_iterator(captures()), fs::directory_iterator()), 1);
    await(service->start(options(QStringLiteral("debug_incident"))));
    EXPECT_EQ(service->_manifestSnapshot(false)["capture_profile"], "training_candidate");

    // Storage is left alone while recording.
    await(service->deleteSession(kBase + ".partial"));
    EXPECT_TRUE(fs::exists(working()));

    const auto stop = service->stop(false);
    EXPECT_TRUE(service->stop(true) == stop);
    await(service->start(options()));  // ignored while stopping
    await(stop);
    EXPECT_FALSE(service->isCapturing());
    EXPECT_EQ(zippedManifest()["ended_clean"], false);
    await(service->stop());  // nothing runs: completes at once
}

TEST_F(CaptureServiceTest, CheckpointsRewriteTheManifestAndTheSessionStopsItselfAfterFifteenMinutes) {
    startSession();
    service->recordTx(QStringLiteral("a"));
    clock.advance(10000);
    pump();
    Json manifest = Json::parse(readFile(working() / "manifest.json"));
    EXPECT_EQ(manifest["duration_ms"], 10000);
    EXPECT_EQ(manifest["ended_clean"], false);
    EXPECT_EQ(workingJournal().size(), 1u);
    clock.advance(890000);
    ASSERT_FALSE(service->isCapturing());
    await(service->stop());
    EXPECT_EQ(zippedManifest()["ended_clean"], true);
    EXPECT_EQ(zippedManifest()["duration_ms"], 900000);
}

TEST_F(CaptureServiceTest, OnlyTheFirstIncidentOfADebugSessionTriggersAndItsWindowEndsTheSession) {
    lv::CaptureStartOptions o = options(QStringLiteral("debug_incident"));
    o.preTrigger = std::chrono::seconds(5);
    o.postTrigger = std::chrono::seconds(15);
    int notified = 0;
    service->addListener([&] { ++notified; });
    await(service->start(o));
    const int afterStart = notified;
    clock.advance(6000);
    service->recordTx(QStringLiteral("before the window"));
    clock.advance(6000);
    service->recordTx(QStringLiteral("inside the window"));
    service->recordState(QStringLiteral("disconnected"));
    clock.advance(1000);
    service->recordSafetyStop(QStringLiteral("robot_disconnect"));
    service->mark(QStringLiteral("other"), QString());
    EXPECT_EQ(notified, afterStart + 1);
    EXPECT_EQ(service->_manifestSnapshot(false)["debug_window"]["trigger_t"], 12000);
    clock.advance(13999);
    EXPECT_TRUE(service->isCapturing());
    clock.advance(1);
    EXPECT_FALSE(service->isCapturing());
    await(service->stop());
    const auto journal = zippedJournal();
    EXPECT_EQ(typesOf(journal),
              (std::vector<std::string>{"tx", "state", "incident_trigger", "safety_stop", "mark"}));
    EXPECT_EQ(journal[2]["trigger"], "robot_disconnect");
    const Json window = zippedManifest()["debug_window"];
    EXPECT_EQ(window.dump(),
              R"({"pre_ms":5000,"post_ms":15000,"trigger_t":12000,"verbose_inference":false,"sim_state":false})");
    EXPECT_GT(storage->trims, 1);  // rolling trims ran while recording
}

TEST_F(CaptureServiceTest, ADebugSessionStoppedBeforeAnyIncidentKeepsTheLastWindow) {
    lv::CaptureStartOptions o = options(QStringLiteral("debug_incident"));
    o.preTrigger = std::chrono::seconds(5);
    o.simState = true;
    await(service->start(o));
    for (int i = 0; i < 20; ++i) {
        service->recordTx(QString::number(i));
        service->recordSimFrameSummary(lv::SimFrame(3, -1, {1, 0, 1}, {0.1, 0.2}, {}, 7, 100 + i));
        clock.advance(1000);
    }
    await(service->stop());
    const auto journal = zippedJournal();
    ASSERT_FALSE(journal.empty());
    EXPECT_GE(journal.front()["t"].get<int>(), 15000);
    EXPECT_EQ(journal.back()["t"], 19000);
    EXPECT_EQ(journal.back().dump(),
              R"({"t":19000,"type":"sim_frame_summary","tick":119,"wave_head":7,"pin_1_neuron":3,"pin_2_neuron":-1,"spike_count":2,"wave_1_samples":2,"wave_2_samples":0})");
    EXPECT_EQ(zippedManifest()["debug_window"]["trigger_t"], nullptr);
}

TEST_F(CaptureServiceTest, ATrainingSessionIgnoresIncidentsButKeepsMarks) {
    startSession();
    service->triggerDebugIncident(DebugIncidentTrigger::safetyStop);
    service->mark(QStringLiteral("robot_present"), QStringLiteral("n"));
    service->recordSimFrameSummary(lv::SimFrame::empty());
    clock.advance(60000);
    EXPECT_TRUE(service->isCapturing());
    await(service->stop());
    EXPECT_EQ(typesOf(zippedJournal()), std::vector<std::string>{"mark"});
}

TEST_F(CaptureServiceTest, AnInterruptedSessionListsAsInterruptedAndIsRecoveredThroughStorage) {
    startSession(QStringLiteral("debug_incident"));
    service->recordTx(QStringLiteral("kept"));
    service->mark(QStringLiteral("other"), QStringLiteral("incident"));
    clock.advance(10000);  // a checkpoint
    pump();
    service.reset();  // the application dies while recording
    pump();

    auto next = make();
    await(next->initialize());
    ASSERT_EQ(next->sessions().size(), 1u);
    const lv::CaptureSessionInfo info = next->sessions()[0];
    EXPECT_TRUE(info.isPartial);
    EXPECT_TRUE(info.isValid);
    await(next->recoverSession(info.name));
    ASSERT_EQ(next->sessions().size(), 1u);
    EXPECT_EQ(next->sessions()[0].name, kBase + ".zip");
    EXPECT_EQ(typesOf(zippedJournal()), (std::vector<std::string>{"tx", "mark", "incident_trigger"}));
    EXPECT_EQ(zippedManifest()["ended_clean"], false);
    EXPECT_EQ(zippedManifest()["debug_window"]["trigger_t"], 0);

    await(next->deleteSession(kBase + ".zip"));
    EXPECT_TRUE(next->sessions().empty());
    EXPECT_FALSE(fs::exists(zip()));
}

TEST_F(CaptureServiceTest, AFailedWriteLeavesTheSessionInterruptedUntilTheListingIsReadAgain) {
    startSession();
    clock.advance(10000);  // a clean checkpoint on disk
    pump();
    storage->failAppends = true;
    service->recordTx(QStringLiteral("lost"));
    const auto stop = service->stop();
    EXPECT_THROW(await(stop), std::runtime_error);
    EXPECT_TRUE(service->isStopping());
    EXPECT_TRUE(service->stop() == stop);
    await(service->start(options()));
    EXPECT_FALSE(service->isCapturing());
    EXPECT_TRUE(fs::exists(working()));
    EXPECT_EQ(Json::parse(readFile(working() / "manifest.json"))["ended_clean"], false);

    storage->failAppends = false;
    await(service->refreshSessions());
    EXPECT_FALSE(service->isStopping());
    ASSERT_EQ(service->sessions().size(), 1u);
    EXPECT_TRUE(service->sessions()[0].isPartial);
    EXPECT_TRUE(service->sessions()[0].isValid);
    await(service->recoverSession(service->sessions()[0].name));
    EXPECT_TRUE(fs::exists(zip()));
}

TEST_F(CaptureServiceTest, ListedSessionsOverFiveHundredMebibytesRaiseTheWarning) {
    fs::create_directories(captures());
    {
        std::ofstream big(captures() / "lumenvole-capture-v2-macos-20260101T000000Z-00000000.zip", std::ios::binary);
        big.seekp(DefaultCaptureService::kWarningBytes);
        big.put('\0');
    }
    await(service->initialize());
    EXPECT_TRUE(service->capturesOverWarningSize());
}

TEST_F(CaptureServiceTest, StorageWaitsOffTheEventLoopSoTheTickKeepsTurning) {
    // The application's own clock, timers and storage thread. The manifest is
    // a pipe nobody writes yet, so the incident window's first rolling trim,
    // which reads it back, waits inside open() as it would on a stalled disk.
    // Meanwhile the 16 ms tick beside the recorder must keep running.
    lv::DefaultCaptureService::Environment env;
    env.storage = storage;
    auto recorder = std::make_shared<lv::DefaultCaptureService>(env);
    await(recorder->start(options(QStringLiteral("debug_incident"))));
    ASSERT_TRUE(recorder->isCapturing());
    fs::path workingDir;
    for (const auto& entry : fs::directory_iterator(captures()))
        if (entry.path().extension() == ".partial") workingDir = entry.path();
    ASSERT_FALSE(workingDir.empty());
    const fs::path manifest = workingDir / "manifest.json";
    const std::string manifestBytes = readFile(manifest);
    fs::remove(manifest);
    ASSERT_EQ(::mkfifo(manifest.c_str(), 0600), 0);

    std::atomic<bool> release{false};
    std::atomic<bool> releasedByWatchdog{false};
    std::atomic<bool> released{false};
    std::thread writer([&] {
        QElapsedTimer waited;
        waited.start();
        while (!released && waited.elapsed() < 30000) {
            if (!release && waited.elapsed() > 10000) releasedByWatchdog = release = true;
            // Opens only once a reader waits on the other end.
            const int fd = release ? ::open(manifest.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC) : -1;
            if (fd >= 0) {
                (void)!::write(fd, manifestBytes.data(), manifestBytes.size());
                ::close(fd);
                released = true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const auto joinWriter = qScopeGuard([&] {
        release = true;
        if (writer.joinable()) writer.join();
    });

    int ticks = 0;
    auto tick = lv::TimerFactory::system().periodic(16, [&] {
        ++ticks;
        recorder->recordTx(QStringLiteral("tick %1").arg(ticks));
    });
    ASSERT_TRUE(lvtest::waitFor([&] { return ticks >= 40 || releasedByWatchdog; }, 20000));
    EXPECT_FALSE(releasedByWatchdog) << "the rolling trim held the event loop";
    EXPECT_TRUE(fs::is_fifo(manifest)) << "the trim was not waiting for the manifest";
    tick.reset();
    const int ticked = ticks;
    release = true;

    await(recorder->stop());
    writer.join();
    EXPECT_TRUE(released);
    // Every record made while the storage waited reached the journal, in order.
    ASSERT_EQ(recorder->sessions().size(), 1u);
    const auto zipped = cf::readZipEntry(captures() / recorder->sessions()[0].name.toStdString(), "events.jsonl");
    ASSERT_TRUE(zipped);
    std::vector<std::string> data;
    for (const Json& record : journalOf(zipped->toStdString()))
        if (record["type"] == "tx") data.push_back(record["data"]);
    ASSERT_EQ(data.size(), std::size_t(ticked));
    for (int i = 0; i < ticked; ++i) EXPECT_EQ(data[std::size_t(i)], "tick " + std::to_string(i + 1));
}

TEST_F(CaptureServiceTest, AStoppingSessionIsNeitherRecoveredNorDeletedUnderTheStop) {
    startSession();
    constexpr int kFrames = 100;
    const QByteArray jpeg = QByteArrayLiteral("\xff\xd8 frame \xff\xd9");
    for (int i = 0; i < kFrames; ++i) {
        service->observeFrame(jpeg, false, false, true);
        clock.advance(200);
        if (i == kFrames / 2) pump();  // half of them on disk when the stop begins
    }
    const QString workingName = kBase + ".partial";
    const auto stopped = service->stop();
    ASSERT_TRUE(service->isStopping());
    // The dialog's listing still shows the working directory as interrupted.
    const auto recovered = service->recoverSession(workingName);
    const auto deleted = service->deleteSession(workingName);
    await(stopped);
    await(recovered);
    await(deleted);
    pump();

    EXPECT_FALSE(fs::exists(working()));
    int frames = 0;
    for (const Json& record : zippedJournal()) frames += record["type"] == "frame";
    EXPECT_EQ(frames, kFrames);
    EXPECT_EQ(zippedManifest()["ended_clean"], true);
    EXPECT_EQ(zippedManifest()["frame_count"], kFrames);
}

}  // namespace
