// The byte budget of long incident-window sessions: what it counts against
// what the working directory really holds, over five minutes of a brain
// playing with the camera streaming, on the hand-driven clock and real files.
#include "tests/app/capture/capture_service_fixture.h"

#include "core/sim_frame/sim_frame.h"

namespace {

using namespace capture_test;

// What the budget accounts: the working directory without its manifest
// (and without a temporary of a write the storage thread has in hand).
std::int64_t accountedOnDisk(const fs::path& directory) {
    std::int64_t total = 0;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(directory, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name == "manifest.json" || name.ends_with(cf::temporarySuffix)) continue;
        std::error_code sizeError;
        if (fs::is_regular_file(it->symlink_status(sizeError))) {
            const auto size = fs::file_size(it->path(), sizeError);
            if (!sizeError) total += std::int64_t(size);
        }
    }
    return total;
}

// One playing brain's reports to the recorder: the 16 ms robot tick, telemetry,
// simulation summaries, camera frames handed to a detector that answers most
// of them (some with a mask, some refused, a few never), stream health.
class PlayingBrain {
public:
    PlayingBrain(lv::DefaultCaptureService& recorder, lvtest::FakeClock& clock) : recorder_(recorder), clock_(clock) {}

    void tick() {
        ++ticks_;
        const QString drive = QStringLiteral("l:%1;r:%2;s:0;a:0;").arg(ticks_ % 255).arg(-(ticks_ % 255));
        recorder_.recordTx(drive);
        recorder_.recordRobotOutput(drive, std::nullopt, drive);
        if (ticks_ % 3 == 0) {
            recorder_.recordRx(QStringLiteral("D:%1;B:900;").arg(ticks_ % 80));
            lv::TelemetryEvent event;
            event.dist = lv::DistanceReading{double(ticks_ % 80)};
            recorder_.recordDecodedRobotRx(event);
        }
        recorder_.recordSimFrameSummary(lv::SimFrame(3, -1, {1, 0, 1}, {0.1, 0.2}, {}, 7, ticks_));
        if (ticks_ % 1875 == 0) recorder_.recordStreamHealth(ticks_ % 3750 ? QStringLiteral("degraded") : QStringLiteral("healthy"));
        answer();
        if (ticks_ % 6 == 0) cameraFrame();
    }

private:
    void cameraFrame() {
        const bool busy = inferring_.has_value();
        const QByteArray jpeg = QByteArray("\xff\xd8", 2) + QByteArray(2500 + ticks_ % 700, char('a' + ticks_ % 26)) +
                                QByteArray("\xff\xd9", 2);
        const auto admission = recorder_.observeFrame(jpeg, busy, !busy, true);
        if (busy || !admission || !recorder_.recordInferenceStart(admission->frameId)) return;
        ++inferences_;
        if (inferences_ % 17 == 0) {
            recorder_.settleInferenceSubmission(admission->frameId, lv::readyFuture(false));
            return;
        }
        // A detector that loses a frame now and then: its reserve stays open.
        if (inferences_ % 41 == 0) return;
        inferring_ = admission->frameId;
        inferredAt_ = clock_.nowMs();
    }

    void answer() {
        if (!inferring_ || clock_.nowMs() - inferredAt_ < 40) return;
        lv::CaptureInferenceResult result;
        result.frameId = *inferring_;
        Json box{{"class", "cup"}, {"label", "cup"}, {"color", "cup"}, {"slot", 1}, {"score", 0.8},
                 {"box", {{"x", 10.0}, {"y", 20.0}, {"w", 30.0}, {"h", 40.0}}}, {"accepted", true}};
        result.predictions = Json::array({box});
        if (inferences_ % 3 == 0) {
            box["mask_grid"] = std::vector<bool>(16 * 16, inferences_ % 2 == 0);
            box["mask_width"] = 16;
            box["mask_height"] = 16;
            result.predictions.push_back(box);
        }
        result.confidenceThreshold = 0.5;
        result.nmsIouThreshold = 0.45;
        result.stats = Json{{"Inference Time", "38 ms"}};
        result.preNmsCandidates = Json::array({Json{{"score", 0.3}, {"class", "cup"}}});
        recorder_.recordInferenceResult(result);
        inferring_.reset();
    }

    lv::DefaultCaptureService& recorder_;
    lvtest::FakeClock& clock_;
    int ticks_ = 0;
    int inferences_ = 0;
    std::optional<int> inferring_;
    std::int64_t inferredAt_ = 0;
};

class CaptureBudgetTest : public CaptureServiceTest {
protected:
    void startRolling(std::int64_t budget) {
        service = make(budget);
        lv::CaptureStartOptions o = options(QStringLiteral("debug_incident"));
        o.simState = true;
        o.verboseInference = true;
        o.preTrigger = std::chrono::seconds(5);
        await(service->start(o));
        ASSERT_TRUE(service->isCapturing());
    }
    // A flush tick with nothing recorded before it, and the chain run dry:
    // every byte counted is now either on disk or given back.
    void settle() {
        clock.advance(100);
        pump();
    }
};

TEST_F(CaptureBudgetTest, AFiveMinuteRollingSessionCountsWhatItKeeps) {
    // Five minutes of this play record well over 4 MB, of which the 5 s
    // window keeps a small part: a 4 MB budget stops a counter that forgets trims.
    constexpr std::int64_t kBudget = 4 * 1024 * 1024;
    startRolling(kBudget);
    PlayingBrain brain(*service, clock);
    std::int64_t largest = 0;
    for (int second = 1; second <= 300; ++second) {
        for (int t = 0; t < 62; ++t) {
            brain.tick();
            clock.advance(16);
        }
        if (second % 2 == 0) pump();
        if (second % 20 != 0) continue;
        settle();
        ASSERT_TRUE(service->isCapturing()) << "stopped as over budget after " << second << " s";
        const std::int64_t onDisk = accountedOnDisk(working());
        EXPECT_EQ(service->bytesUsed(), onDisk) << "after " << second << " s";
        largest = std::max(largest, onDisk);
    }
    EXPECT_LT(largest, kBudget / 4);
    await(service->stop());
    EXPECT_EQ(zippedManifest()["ended_clean"], true);
}

TEST_F(CaptureBudgetTest, AWriteThatFailsEndsTheRecordingInsteadOfCountingWhatNeverReachesTheDisk) {
    // Once a storage step fails nothing queued after it is written: a recorder
    // that went on would count the rest of the session against a working
    // directory frozen at the failure, and stop as over budget with little on disk.
    constexpr std::int64_t kBudget = 4 * 1024 * 1024;
    startRolling(kBudget);
    PlayingBrain brain(*service, clock);
    const auto play = [&](int seconds) {
        for (int t = 0; t < seconds * 62; ++t) {
            brain.tick();
            clock.advance(16);
            if (t % 62 == 61) pump();
        }
    };
    play(60);
    settle();
    const std::int64_t keptBefore = accountedOnDisk(working());
    ASSERT_EQ(service->bytesUsed(), keptBefore);

    storage->failAppends = true;  // the disk refuses one flush of the journal
    play(1);
    pump();
    storage->failAppends = false;
    play(1);
    EXPECT_FALSE(service->isCapturing()) << "still recording after its journal could not be written";
    const std::int64_t counted = service->bytesUsed();
    play(238);
    EXPECT_EQ(service->bytesUsed(), counted) << "bytes counted for a session that writes nothing";
    EXPECT_FALSE(service->observeFrame(QByteArray("\xff\xd8\xff\xd9", 4), false, true, true));

    // What was kept before the failure stays, listed as an interrupted
    // session that can be finished.
    await(service->refreshSessions());
    ASSERT_EQ(service->sessions().size(), 1u);
    EXPECT_TRUE(service->sessions()[0].isPartial);
    EXPECT_TRUE(service->sessions()[0].isValid) << service->sessions()[0].problem.value_or(QString()).toStdString();
    EXPECT_FALSE(service->isStopping());
    await(service->recoverSession(service->sessions()[0].name));
    EXPECT_EQ(zippedManifest()["ended_clean"], false);
    EXPECT_FALSE(zippedJournal().empty());
}

}  // namespace
