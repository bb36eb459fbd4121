#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QRegularExpression>
#include <functional>

#include "app/controllers/neuron_tuning.h"
#include "engine/engine_bindings.h"
#include "engine/engine_runtime.h"
#include "tests/app/upload_fixture.h"
#include "tests/robot_sim/sim_fixture.h"

// Connectome edits written while a run plays, through each writer of the
// shared cells, reaching the real engine's run.

using namespace lv;

namespace {

constexpr int kSource = 13;
constexpr int kFollower = 14;
constexpr int kThird = 15;
// Far more than a quiet neuron needs to fire in the millisecond it arrives.
constexpr double kStrongWeight = 5000;

class LiveConnectomeTest : public lvtest::UploadFixture {
protected:
    void SetUp() override {
        UploadFixture::SetUp();
        buffers.setHooks({{}, [this](const QString& text, std::int64_t) { payloads << text; }, [this] { attachInputs(); }});
        buffers.initNativeC(n(), true);
        // The user neurons have no behaviour, so the upload leaves their
        // parameters as written here. The source fires at almost every
        // millisecond: no recovery variable (a = b = d = 0) and a current far
        // past the threshold. Nothing else fires on its own.
        for (int m : {kSource, kFollower, kThird}) buffers.iBufView().set(m, 0.0);
        buffers.aBufView().set(kSource, 0.0);
        buffers.bBufView().set(kSource, 0.0);
        buffers.dBufView().set(kSource, 0);
        buffers.iBufView().set(kSource, 1e4);
    }

    void TearDown() override {
        Nativec* binding = buffers.nativec();
        binding->suppressSimulationCallbacks();
        EXPECT_TRUE(binding->stopThreadProcessBounded());
        QFuture<void> drained = binding->closeSimulationCallbackWhenDrained();
        EXPECT_TRUE(lvtest::waitUntil([&] { return drained.isFinished(); }));
        buffers.release();
    }

    static std::int64_t stepsSimulated() { return engine::EngineRuntime::instance().simulatedMs() / 10; }

    // Starts a run afresh, with none of an earlier run's payloads left.
    void play() {
        ASSERT_TRUE(buffers.nativec()->stopThreadProcessBounded());
        QCoreApplication::sendPostedEvents();
        payloads.clear();
        runStart = stepsSimulated();
        ASSERT_GT(buffers.runNativeC(n()), 0);
        ASSERT_TRUE(lvtest::waitUntil([&] { return payloads.size() >= 5; }));
    }

    // Runs `write` between two counts of the steps the run has finished:
    // those before the first began before the write; the one after the second
    // count (the step under way may have begun before the write) is the first
    // that surely began after it. Returns both as payload indices.
    std::pair<qsizetype, qsizetype> stepsAround(const std::function<void()>& write) {
        const auto before = static_cast<qsizetype>(stepsSimulated() - runStart);
        write();
        const auto next = static_cast<qsizetype>(stepsSimulated() - runStart) + 1;
        return {before, next};
    }

    bool followerFired(qsizetype step) const { return followerFlag.match(payloads.at(step)).hasMatch(); }
    bool followerFiredIn(qsizetype from, qsizetype to) const {
        for (qsizetype step = from; step < to; ++step)
            if (followerFired(step)) return true;
        return false;
    }

    QStringList payloads;
    std::int64_t runStart = 0;
    const QRegularExpression followerFlag{R"(;n:[01]\|1\|[01];)"};
};

TEST_F(LiveConnectomeTest, AWeightWrittenDuringPlayDrivesItsTargetFromTheNextStep) {
    struct Case {
        const char* writer;
        std::function<void()> write;
    };
    const Case cases[] = {
        // Every re-upload (a drop, a delete, a clone, a load) writes this way.
        {"upload",
         [&] {
             document.mapConnectome.insert_or_assign(conn(kSource, kFollower), kStrongWeight);
             upload().populateMatrix();
         }},
        // Every live edit of a synapse (cards, edge menus, connection kinds).
        {"live edit",
         [&] { upload().updateLiveConnectionBuffer(node(kSource), node(kFollower), "connectome", kStrongWeight); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.writer);
        document.mapConnectome.clear();
        upload().populateMatrix();
        play();
        ASSERT_FALSE(followerFiredIn(0, payloads.size())) << "no link yet";

        const auto [before, next] = stepsAround(c.write);
        ASSERT_TRUE(lvtest::waitUntil([&, next = next] { return payloads.size() > next; }));
        EXPECT_FALSE(followerFiredIn(0, before)) << "the steps begun before the write";
        EXPECT_TRUE(followerFired(next)) << "step " << next << " of " << payloads.size();
    }
}

TEST_F(LiveConnectomeTest, ARebindingDuringPlayClearsTheWeightsFromTheNextStep) {
    document.mapConnectome.insert_or_assign(conn(kSource, kFollower), kStrongWeight);
    upload().populateMatrix();
    play();
    ASSERT_TRUE(lvtest::waitUntil([&] { return followerFiredIn(0, payloads.size()); })) << "the link drives the follower";

    // A structural edit during play binds anew and writes the defaults,
    // an empty connectome among them, keeping the parameters.
    const auto [before, next] = stepsAround([&] { buffers.initNativeC(n(), false, true); });
    ASSERT_TRUE(lvtest::waitUntil([&, next = next] { return payloads.size() > next + 3; }));
    // A spike that reached its peak in the last millisecond of the step
    // before still fires in the first one of the next.
    EXPECT_FALSE(followerFiredIn(next + 1, payloads.size()));
}

TEST_F(LiveConnectomeTest, ASettingWrittenDuringPlayReachesTheRunFromTheNextStep) {
    // The run keeps its own copy of the parameters, links and contacts and
    // reads them again only when told; every view of those blocks tells it.
    RemoteControlFields remote;
    NeuronTuning tuning(document, cards, text, engine, remote, *canvas, &buffers, n(), {});
    canvas->setSelection({node(kSource)->key});
    const QRegularExpression sourceFlag{R"(;n:1\|[01]\|[01];)"};
    auto sourceFired = [&](qsizetype step) { return sourceFlag.match(payloads.at(step)).hasMatch(); };
    auto leftForward = [&](qsizetype step) { return payloads.at(step).section(';', 0, 0).mid(3).toInt(); };
    struct Case {
        const char* writer;
        std::function<void()> write;
        // Whether step k of the run shows the write, and the step after the
        // write's next step boundary that must show it first.
        std::function<bool(qsizetype)> shows;
        int lag = 0;
    };
    const Case cases[] = {
        // A recovery jump far past the drive silences the source after its
        // next spike, which may be the one that opens the next step.
        {"tune card", [&] { tuning.changeD(30000); }, [&](qsizetype k) { return !sourceFired(k); }, 1},
        {"live motor edit",
         [&] { upload().updateLiveConnectionBuffer(node(kSource), node(engine::kLeftForward), "motor", 60); },
         [&](qsizetype k) { return leftForward(k) > 0; }},
        {"live speaker edit",
         [&] { upload().updateLiveConnectionBuffer(node(kSource), node(engine::kSpeaker), "speaker", 440); },
         [&](qsizetype k) { return payloads.at(k).contains(";s:440;"); }},
        {"upload",
         [&] {
             document.mapSpeakerNeuron.insert_or_assign(conn(kSource, engine::kSpeaker), 440);
             upload().populateMatrix();
         },
         [&](qsizetype k) { return payloads.at(k).contains(";s:440;"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.writer);
        document.mapConnectome.clear();
        document.mapSpeakerNeuron.clear();
        upload().populateMatrix();
        buffers.aBufView().set(kSource, 0.0);
        buffers.bBufView().set(kSource, 0.0);
        buffers.dBufView().set(kSource, 0);
        play();

        const auto [before, next] = stepsAround(c.write);
        const qsizetype first = next + c.lag;
        ASSERT_TRUE(lvtest::waitUntil([&] { return payloads.size() > first; }));
        for (qsizetype k = 0; k < before; ++k) EXPECT_FALSE(c.shows(k)) << "step " << k << " began before the write";
        EXPECT_TRUE(c.shows(first)) << "step " << first << " of " << payloads.size();
    }
}

}  // namespace
