// The batch load of the page's eight sounds, and the Qt Multimedia service on
// a machine without any audio output (a build machine), where it must come up
// quietly, load the real assets and hand out handles without ever starting a player.
#include <gtest/gtest.h>

#include <QFile>
#include <QAudioDevice>
#include <QMediaDevices>
#include <map>

#include "audio/audio_service.h"
#include "audio/qt_audio_service.h"
#include "core/foundation/assets.h"

namespace {

using namespace lv;

// A scripted engine: loads can be held, failed or answered at once.
struct ScriptedBatch {
    // Stands for the owner still being there; the batch asks it between steps.
    bool active = true;
    bool failInit = false;
    int initCalls = 0;
    QStringList loads;
    std::map<QString, bool> failing;  // path -> fails
    // -1 never equals a load count, so by default the owner never leaves.
    int retireAtLoad = -1;            // the owner leaves while this load runs
    std::vector<AudioAssetLoadFailure> reported;

    UiFuture<AudioAssetBatchResult> run() {
        // The batch gets four callbacks: start the engine, ask whether the owner is still active,
        // load one path, and report one failure.
        return loadIndexedAudioAssets(
            [this] {
                ++initCalls;
                return failInit ? failedFuture(std::make_exception_ptr(std::runtime_error("no engine"))) : readyFuture();
            },
            [this] { return active; },
            [this](const QString& path) {
                // loads.size() before the append is the index of the load now starting, so
                // retireAtLoad 3 makes the owner leave during the fourth load.
                if (loads.size() == retireAtLoad) active = false;
                loads << path;
                if (failing.count(path))
                    return failedFuture<AudioSourcePtr>(std::make_exception_ptr(std::out_of_range("gone")));
                // Every load answers at once, so the tests read the result straight after run().
                return readyFuture(std::make_shared<AudioSource>(AudioSource{path}));
            },
            [this](const AudioAssetLoadFailure& failure) { reported.push_back(failure); });
    }
};

TEST(AudioBatch, LoadsTheEightSoundsInIndexOrderAndSkipsOnlyTheOneThatFails) {
    ScriptedBatch batch;
    batch.failing["assets/audio/Erase.mp3"] = true;
    const auto result = batch.run();
    ASSERT_TRUE(result.hasValue());
    EXPECT_EQ(batch.loads, designBrainAudioAssets());
    ASSERT_EQ(result.value().sources.size(), 8u);
    // The failed sound keeps its slot as a null entry, so the indexes still match the asset list;
    // only index 6 is empty.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(result.value().sources[i] == nullptr, i == 6) << i;
    EXPECT_EQ(result.value().successfulSources().size(), 7u);
    ASSERT_EQ(batch.reported.size(), 1u);
    EXPECT_EQ(batch.reported[0].assetIndex, 6);
    // The report names the asset index, the phase the owner was in and the exception's class name.
    EXPECT_EQ(batch.reported[0].lifecyclePhase, AudioAssetLifecyclePhase::active);
    EXPECT_EQ(batch.reported[0].exceptionClass, "std::out_of_range");
}

TEST(AudioBatch, AnOwnerThatLeavesStopsTheLoadingAndHearsOfNoLaterFailure) {
    struct Case {
        const char* name;
        bool activeAtStart;
        int retireAtLoad;
        bool failRetiredLoad;
        int initCalls;
        int loads;
    };
    // Traced counts: an owner gone before the start gets no engine start and no load; one leaving
    // at index 3 sees loads 0 to 3 (four), and slots 4 to 7 stay null.
    for (const Case& c : {Case{"gone before the start", false, -1, false, 0, 0},
                          Case{"gone while index 3 loads", true, 3, false, 1, 4},
                          Case{"gone while a failing load runs", true, 3, true, 1, 4}}) {
        ScriptedBatch batch;
        batch.active = c.activeAtStart;
        batch.retireAtLoad = c.retireAtLoad;
        // This failure arrives after the owner has left, so it must not be reported.
        if (c.failRetiredLoad) batch.failing["assets/audio/ObjectPlaced.mp3"] = true;
        const auto result = batch.run();
        ASSERT_TRUE(result.hasValue()) << c.name;
        EXPECT_EQ(batch.initCalls, c.initCalls) << c.name;
        EXPECT_EQ(batch.loads.size(), c.loads) << c.name;
        EXPECT_EQ(result.value().sources.size(), 8u) << c.name;
        for (int i = c.loads; i < 8; ++i) EXPECT_FALSE(result.value().sources[i]) << c.name << " index " << i;
        EXPECT_TRUE(batch.reported.empty()) << c.name << ": a retired owner is not told";
    }
}

TEST(AudioBatch, AnEngineThatWillNotStartFailsTheBatchWithoutLoading) {
    ScriptedBatch batch;
    batch.failInit = true;
    const auto result = batch.run();
    // A failed engine start fails the whole result before any load is tried.
    ASSERT_TRUE(result.hasError());
    EXPECT_TRUE(batch.loads.isEmpty());
}

TEST(AudioAssets, EverySoundOfThePageIsAnMp3FileAmongTheAssets) {
    for (const QString& asset : designBrainAudioAssets()) {
        QFile file(assetPath(asset));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << asset.toStdString();
        const QByteArray head = file.read(2);
        ASSERT_EQ(head.size(), 2) << asset.toStdString();
        // An MPEG audio frame starts with eleven set bits.
        EXPECT_EQ(static_cast<unsigned char>(head[0]), 0xFF) << asset.toStdString();
        // Eight bits of the first byte plus the top three (0xE0) of the second make the eleven
        // sync bits.
        EXPECT_EQ(static_cast<unsigned char>(head[1]) & 0xE0, 0xE0) << asset.toStdString();
    }
}

class QtAudio : public ::testing::Test {
protected:
    void SetUp() override {
        // Runs only where no default audio output exists; on a machine with one, every test of
        // this fixture skips.
        if (!QMediaDevices::defaultAudioOutput().isNull()) GTEST_SKIP() << "this machine has an audio output";
    }
    // A fresh, not yet initialized service for each test.
    QtAudioService audio;
};

TEST_F(QtAudio, BeforeTheStartNothingLoadsOrPlays) {
    // Before initialize, a load succeeds with a null source and play returns kNoAudioHandle; the
    // later calls on handle 1 must simply return.
    const auto source = audio.loadAsset("assets/audio/PageFlip.mp3");
    ASSERT_TRUE(source.hasValue());
    EXPECT_FALSE(source.value());
    const auto handle = audio.play(std::make_shared<AudioSource>(AudioSource{"x", "y", 1}), false);
    ASSERT_TRUE(handle.hasValue());
    EXPECT_EQ(handle.value(), kNoAudioHandle);
    audio.stop(1);
    audio.fadeVolume(1, 500, 0);
    audio.scheduleStop(1, 500);
    audio.setLooping(1);
}

TEST_F(QtAudio, WithoutAnOutputItStartsQuietlyAndHandsOutSilentHandles) {
    ASSERT_TRUE(audio.initialize().hasValue());
    EXPECT_TRUE(audio.isInitialized());
    EXPECT_FALSE(audio.hasOutput());
    EXPECT_TRUE(audio.initialize().hasValue()) << "a second start does nothing";

    std::vector<AudioSourcePtr> sources;
    for (const QString& asset : designBrainAudioAssets()) {
        const auto loaded = audio.loadAsset(asset);
        ASSERT_TRUE(loaded.hasValue() && loaded.value()) << asset.toStdString();
        EXPECT_EQ(loaded.value()->asset, asset);
        EXPECT_TRUE(QFile::exists(loaded.value()->file));
        sources.push_back(loaded.value());
    }
    // The same source played twice, once looping, still gets two distinct handles although no
    // player starts.
    const auto first = audio.play(sources[2], true);
    const auto second = audio.play(sources[2], false);
    ASSERT_TRUE(first.hasValue() && second.hasValue());
    EXPECT_NE(first.value(), kNoAudioHandle);
    EXPECT_NE(first.value(), second.value()) << "every play is its own instance";
    EXPECT_EQ(audio.playingCount(), 0) << "no player starts without an output";
    audio.fadeVolume(first.value(), 500, 0.0);
    audio.scheduleStop(first.value(), 500);
    audio.setLooping(second.value());
    audio.stop(second.value());

    // A null source gets no handle; disposing of one still succeeds.
    EXPECT_EQ(audio.play(nullptr, false).value(), kNoAudioHandle);
    ASSERT_TRUE(audio.disposeSource(sources[0]).hasValue());
    // After disposeSource the released source plays no more and returns kNoAudioHandle.
    EXPECT_EQ(audio.play(sources[0], false).value(), kNoAudioHandle) << "a released source no longer plays";
    EXPECT_TRUE(audio.disposeSource(nullptr).hasValue());
}

TEST_F(QtAudio, AMissingSoundFileFailsItsLoad) {
    ASSERT_TRUE(audio.initialize().hasValue());
    // Once started, a path with no file fails its load instead of giving the null source seen
    // before the start.
    const auto loaded = audio.loadAsset("assets/audio/NoSuchSound.mp3");
    ASSERT_TRUE(loaded.hasError());
}

}  // namespace
