#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>

#include "app/services/robot_motion_safety_interlock.h"
#include "core/foundation/assets.h"
#include "engine/engine_runtime.h"
#include "native/simulation_callback_hub.h"
#include "robot/protocol_codec.h"
#include "tests/app/documents/document_page.h"
#include "tests/robot/link_fixture.h"
#include "tests/support/engine_wedge.h"

// Obstacle Avoider played on the real engine, on the page's own 16 ms ticker
// and clock, against the simulated robot on loopback: the engine's steps and
// the ticks run on two clocks that nothing aligns, as in the application.

using namespace lv;

namespace {

// Silences of the engine itself, timed on its run thread as each payload
// leaves for the page: a stop may follow only these.
constexpr std::int64_t kEngineSilenceNs = 40'000'000;
std::atomic<std::int64_t> lastPayloadNs{0};
std::atomic<int> engineSilences{0};

std::int64_t steadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Holds the run thread once, in the next payload, this long: a stall of the
// engine such as a busy machine gives it. The payload goes on afterwards.
std::atomic<int> stallNextPayloadMs{0};
std::atomic<std::int64_t> longestSilenceNs{0};

void timedTrampoline(const char* payload) {
    if (const int stall = stallNextPayloadMs.exchange(0); stall > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(stall));
    const std::int64_t now = steadyNs();
    const std::int64_t last = lastPayloadNs.exchange(now);
    if (last != 0) {
        if (now - last >= kEngineSilenceNs) engineSilences.fetch_add(1);
        if (now - last > longestSilenceNs.load()) longestSilenceNs = now - last;
    }
    SimulationCallbackHub::trampoline(payload);
}

enum class Motion { drive, stop, other };

Motion motionOf(const QString& frame) {
    const RobotMotorFrameClassification motor = classifyRobotMotorFrame(frame);
    if (motor.kind == RobotMotorFrameKind::motor && (motor.l || motor.r)) return Motion::drive;
    return frame.startsWith(QStringLiteral("l:0;r:0;")) ? Motion::stop : Motion::other;
}

// The simulated robot on the test's thread, or on a thread of its own where
// the test holds its own thread up as a busy window would: the robot must
// still hear, and time, what comes to it meanwhile.
struct RobotHost {
    std::unique_ptr<QThread> thread;
    QObject* anchor = nullptr;
    std::unique_ptr<sim::SimulatedRobot> robot;

    explicit RobotHost(bool ownThread) {
        if (ownThread) {
            thread = std::make_unique<QThread>();
            thread->start();
            anchor = new QObject;
            anchor->moveToThread(thread.get());
        }
        onThread([this] { robot = lvtest::startRobot(); });
    }
    ~RobotHost() {
        onThread([this] {
            robot.reset();
            delete anchor;
        });
        if (thread) {
            thread->quit();
            thread->wait();
        }
    }
    template <class F>
    void onThread(F&& f) {
        if (thread)
            QMetaObject::invokeMethod(anchor, std::forward<F>(f), Qt::BlockingQueuedConnection);
        else
            f();
    }
};

struct SteadyDrive {
    RobotHost host;
    sim::SimulatedRobot* robot = host.robot.get();
    lvtest::StaticsGuard guard;
    lvtest::PageHarness h{options()};
    DesignBrainPageState& page = h.start();

    lvtest::PageHarness::Options options() const {
        lvtest::PageHarness::Options o;
        o.realEngine = true;
        o.realClocks = true;
        if (robot) o.robotUrl = QUrl(robot->webSocketUrl());
        o.robotLinkSettings = lvtest::fastLinkSettings();
        return o;
    }
    explicit SteadyDrive(bool robotOnItsOwnThread = false) : host(robotOnItsOwnThread) {
        page._layOutCanvas(QSizeF(1200, 800));
        h.frames.pump();
    }
    ~SteadyDrive() {
        engine::EngineRuntime::instance().setReceiver(&SimulationCallbackHub::trampoline);
        page.dispose();
        QCoreApplication::processEvents();
    }
    void run(int ms) {
        QElapsedTimer wall;
        wall.start();
        while (wall.elapsed() < ms) {
            h.frames.pump();
            lvtest::runFor(std::min<qint64>(50, ms - wall.elapsed()));
        }
    }
    bool openAndPlay(const QString& example) {
        const QString file = assetPath("assets/example brains/" + example + ".brain");
        auto loaded = page.selectSavedBrain(example, file);
        for (int k = 0; k < 200 && !loaded.isFinished(); ++k) run(10);
        if (!loaded.isFinished() || !loaded.hasValue() || !loaded.value()) return false;
        if (!lvtest::waitUntil([&] { return h.robot->transportState() == RobotConnectionState::ready; })) return false;
        page.rightToolbarCallback({{QStringLiteral("menuIdx"), 7}});
        const auto& controller = **page.services._simulationController;
        for (int k = 0; k < 100 && controller.state() != SimulationEngineState::playing; ++k) run(50);
        return controller.state() == SimulationEngineState::playing;
    }
    QList<sim::FrameRecord> frames() {
        QList<sim::FrameRecord> mine;
        host.onThread([&] {
            const int session = robot->sessions().isEmpty() ? 0 : robot->sessions().last().id;
            for (const auto& record : robot->frameLog())
                if (record.session == session) mine << record;
        });
        return mine;
    }
    void clearLog() {
        host.onThread([&] { robot->clearLog(); });
    }
};

}  // namespace

TEST(SteadyDrive, ObstacleAvoiderDrivesAMinuteWithoutAStopAndAWedgedEngineStopsIt) {
    SteadyDrive d;
    ASSERT_TRUE(d.robot);
    d.robot->settings().telemetry.distanceCm = 150;
    ASSERT_TRUE(d.openAndPlay(QStringLiteral("Obstacle Avoider")));
    // The page's binding registered the trampoline; the engine now reaches it through the timer.
    engineSilences = 0;
    lastPayloadNs = 0;
    engine::EngineRuntime::instance().setReceiver(&timedTrampoline);
    d.run(500);
    d.robot->clearLog();

    d.run(60'000);
    const QList<sim::FrameRecord> drive = d.frames();
    int first = -1, last = -1, drives = 0;
    for (int k = 0; k < drive.size(); ++k)
        if (motionOf(drive[k].text) == Motion::drive) {
            if (first < 0) first = k;
            last = k;
            ++drives;
        }
    ASSERT_GE(first, 0) << "it drives";
    int stopsInside = 0;
    std::string where;
    for (int k = first; k <= last; ++k)
        if (motionOf(drive[k].text) == Motion::stop) {
            ++stopsInside;
            if (stopsInside <= 5)
                where += " at " + std::to_string(drive[k].elapsedMs) + " ms after " +
                         std::to_string(drive[k].elapsedMs - drive[k - 1].elapsedMs) + " ms;";
        }
    std::cout << "[ measure ] " << drive.size() << " frames in 60 s, " << drives << " driving, " << stopsInside
              << " stops inside the drive, " << engineSilences.load() << " engine silences of 40 ms or more\n";
    EXPECT_GT(drives, drive.size() / 2);
    EXPECT_LE(stopsInside, engineSilences.load()) << "stop frames between driving frames:" << where;

    // The engine's run thread held in its next payload: once the page has
    // been handed every payload posted before it, the page drives on through
    // its grace, then stops the robot (how soon: the test below).
    lvtest::EngineWedge wedge(std::chrono::seconds(5));
    ASSERT_TRUE(lvtest::waitUntil([&] { return wedge.entered(); }));
    // The held payload is the only one the engine still counts as out.
    ASSERT_TRUE(lvtest::waitUntil([] { return engine::EngineRuntime::instance().outstandingPayloads() <= 1; }));
    const auto sentAtWedge = d.h.capture->robot.size();
    const auto stopSent = [&] {
        for (auto k = sentAtWedge; k < d.h.capture->robot.size(); ++k) {
            const QString& line = d.h.capture->robot[k];
            if (line.startsWith("tx ") && motionOf(line.mid(3)) == Motion::stop) return true;
        }
        return false;
    };
    ASSERT_TRUE(lvtest::waitUntil(stopSent));
    d.run(200);
    bool stopped = false;
    for (auto k = sentAtWedge; k < d.h.capture->robot.size(); ++k) {
        const QString& line = d.h.capture->robot[k];
        if (!line.startsWith("tx ")) continue;
        stopped = stopped || motionOf(line.mid(3)) == Motion::stop;
        if (stopped) {
            EXPECT_NE(motionOf(line.mid(3)), Motion::drive) << "nothing moves after the stop";
        }
    }
    EXPECT_TRUE(lvtest::waitUntil([&] {
        const auto frames = d.frames();
        return !frames.isEmpty() && motionOf(frames.last().text) == Motion::stop;
    })) << "and the robot hears it";
}

// What the user does runs on the window's thread, and some of it holds the
// thread for a few ticks (a dialog built, a view laid out again). The robot
// still hears its drive at the tick's pace meanwhile; a window that hangs
// for good stops it within a third of a second, and once the window is back
// the brain drives again.
TEST(SteadyDrive, AWindowHeldUpLeavesNoGapAtTheRobotAndAHungOneStopsIt) {
    SteadyDrive d(true);
    ASSERT_TRUE(d.robot);
    d.host.onThread([&] { d.robot->settings().telemetry.distanceCm = 150; });
    ASSERT_TRUE(d.openAndPlay(QStringLiteral("Obstacle Avoider")));
    d.run(1000);

    const auto worstGap = [](const QList<sim::FrameRecord>& frames) {
        qint64 worst = 0;
        for (int k = 1; k < frames.size(); ++k) worst = std::max(worst, frames[k].elapsedMs - frames[k - 1].elapsedMs);
        return worst;
    };
    const auto count = [](const QList<sim::FrameRecord>& frames, Motion motion) {
        return std::count_if(frames.begin(), frames.end(),
                             [motion](const sim::FrameRecord& f) { return motionOf(f.text) == motion; });
    };

    // Held up for twelve ticks, then playing on.
    d.clearLog();
    d.run(100);
    QThread::msleep(200);
    d.run(300);
    const auto held = d.frames();
    std::cout << "[ measure ] window held 200 ms: " << held.size() << " frames, worst gap " << worstGap(held)
              << " ms\n";
    EXPECT_LT(worstGap(held), 150) << "the robot went without a frame while the window was busy";
    EXPECT_EQ(count(held, Motion::stop), 0) << "a busy window is no reason to stop";
    EXPECT_GT(count(held, Motion::drive), 20);

    // Hung: what reaches the robot while the window's thread does nothing at all.
    d.clearLog();
    QThread::msleep(1500);
    const auto hung = d.frames();
    const auto firstStop = std::find_if(hung.begin(), hung.end(),
                                        [](const sim::FrameRecord& f) { return motionOf(f.text) == Motion::stop; });
    ASSERT_NE(firstStop, hung.end()) << "a hung window leaves the robot driving; " << hung.size() << " frames";
    ASSERT_GT(firstStop - hung.begin(), 0) << "it drives on for a while first";
    const qint64 stoppedAfter = firstStop->elapsedMs - hung.front().elapsedMs;
    std::cout << "[ measure ] window hung: the robot is stopped " << stoppedAfter << " ms after its first repeated frame\n";
    EXPECT_LT(stoppedAfter, 700);
    EXPECT_EQ(std::count_if(firstStop, hung.end(), [](const sim::FrameRecord& f) { return motionOf(f.text) == Motion::drive; }),
              0)
        << "nothing drives after the stop";

    d.clearLog();
    d.run(500);
    EXPECT_GT(count(d.frames(), Motion::drive), 10) << "the brain drives again once the window is back";
}

// A busy machine stalls the engine for a tenth of a second now and then: the
// robot drives on through such a silence. An engine that stops answering has
// the robot stopped before the link itself would take the window as hung,
// and nothing moves after that stop. Times are taken where they happen: the
// engine's on its run thread, the robot's on a thread of its own.
TEST(SteadyDrive, AnEngineSilentForATenthOfASecondDrivesOnAndAHungOneStopsTheRobotWithin300Ms) {
    // What the robot heard, when: filled on the robot's thread until the robot goes, after the page.
    struct Arrival {
        std::int64_t ns;
        Motion motion;
    };
    std::mutex arrivalsMutex;
    std::vector<Arrival> arrivals;
    SteadyDrive d(true);
    ASSERT_TRUE(d.robot);
    d.host.onThread([&] {
        d.robot->settings().telemetry.distanceCm = 150;
        QObject::connect(d.robot, &sim::SimulatedRobot::frameReceived, d.robot, [&](const sim::FrameRecord& f) {
            const std::lock_guard lock(arrivalsMutex);
            arrivals.push_back({steadyNs(), motionOf(f.text)});
        });
    });
    const auto arrivedSince = [&](std::int64_t ns) {
        const std::lock_guard lock(arrivalsMutex);
        std::vector<Arrival> since;
        for (const Arrival& a : arrivals)
            if (a.ns >= ns) since.push_back(a);
        return since;
    };
    const auto count = [](const std::vector<Arrival>& frames, Motion motion) {
        return std::count_if(frames.begin(), frames.end(), [motion](const Arrival& a) { return a.motion == motion; });
    };
    ASSERT_TRUE(d.openAndPlay(QStringLiteral("Obstacle Avoider")));
    lastPayloadNs = 0;
    longestSilenceNs = 0;
    engine::EngineRuntime::instance().setReceiver(&timedTrampoline);
    d.run(1000);

    // A hiccup: the engine silent for 120 ms while the brain drives.
    const std::int64_t hiccupFrom = steadyNs();
    d.run(200);
    ASSERT_GT(count(arrivedSince(hiccupFrom), Motion::drive), 5) << "the brain drives";
    longestSilenceNs = 0;
    stallNextPayloadMs = 120;
    d.run(600);
    const auto hiccup = arrivedSince(hiccupFrom);
    std::cout << "[ measure ] engine silent " << longestSilenceNs.load() / 1'000'000 << " ms: " << hiccup.size()
              << " frames, " << count(hiccup, Motion::stop) << " stops\n";
    ASSERT_GE(longestSilenceNs.load(), 120'000'000) << "the engine was held";
    EXPECT_EQ(count(hiccup, Motion::stop), 0) << "a short silence of the engine is no reason to stop";
    EXPECT_GT(count(hiccup, Motion::drive), 30);

    // Hung: the run thread held in its next payload, the last one having left before it.
    lvtest::EngineWedge wedge(std::chrono::seconds(3));
    ASSERT_TRUE(lvtest::waitUntil([&] { return wedge.entered(); }));
    const std::int64_t lastWord = lastPayloadNs.load();
    const auto firstStop = [&]() -> std::optional<std::int64_t> {
        for (const Arrival& a : arrivedSince(lastWord))
            if (a.motion == Motion::stop) return a.ns;
        return std::nullopt;
    };
    ASSERT_TRUE(lvtest::waitUntil([&] { return firstStop().has_value(); }, 2000))
        << "a hung engine leaves the robot driving";
    const std::int64_t stoppedAt = *firstStop();
    std::cout << "[ measure ] hung engine: the robot is stopped " << (stoppedAt - lastWord) / 1'000'000
              << " ms after the engine's last payload\n";
    EXPECT_LT(stoppedAt - lastWord, 300'000'000);
    d.run(300);
    const auto after = arrivedSince(stoppedAt);
    EXPECT_GT(after.size(), 5u) << "the robot still hears from the app";
    EXPECT_EQ(count(after, Motion::drive), 0) << "nothing moves after the stop";
}

// The window's thread and the engine's run thread held one after the other,
// in either order: the link stops the robot while the window is hung, and
// once the window is back the payloads the engine posted before it stopped
// (they waited for the window) drive nothing: nothing moves after that stop
// while the engine is still held.
TEST(SteadyDrive, NoPayloadMadeBeforeAStopDrivesAfterIt) {
    enum class First { window, engine };
    for (const First first : {First::window, First::engine}) {
        SCOPED_TRACE(first == First::window ? "the window held first" : "the engine held first");
        SteadyDrive d(true);
        ASSERT_TRUE(d.robot);
        d.host.onThread([&] { d.robot->settings().telemetry.distanceCm = 150; });
        ASSERT_TRUE(d.openAndPlay(QStringLiteral("Obstacle Avoider")));
        d.run(1000);
        d.clearLog();
        d.run(200);

        std::optional<lvtest::EngineWedge> wedge;
        if (first == First::window) {
            // The engine is held 15 ms into the window's hold, from a thread of the test's own.
            std::thread engineHeld([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(15));
                wedge.emplace(std::chrono::seconds(3));
            });
            QThread::msleep(1000);
            engineHeld.join();
        } else {
            wedge.emplace(std::chrono::seconds(3));
            ASSERT_TRUE(lvtest::waitUntil([&] { return wedge->entered(); }));
            d.run(15);
            QThread::msleep(1000);
        }
        d.run(600);
        const QList<sim::FrameRecord> frames = d.frames();
        wedge.reset();

        const auto stop = std::find_if(frames.begin(), frames.end(),
                                       [](const sim::FrameRecord& f) { return motionOf(f.text) == Motion::stop; });
        ASSERT_NE(stop, frames.end()) << "the robot is stopped";
        EXPECT_GT(std::count_if(frames.begin(), stop, [](const sim::FrameRecord& f) { return motionOf(f.text) == Motion::drive; }),
                  5)
            << "it drove until then";
        std::string after;
        for (auto f = stop; f != frames.end(); ++f)
            if (motionOf(f->text) == Motion::drive)
                after += " " + std::to_string(f->elapsedMs - stop->elapsedMs) + " ms after it;";
        EXPECT_TRUE(after.empty()) << "drive frames after the stop:" << after;
    }
}

// The whole process stands still for 300 ms (a machine that swaps, a
// debugger): at the resumption the link's watchdog may find the window
// silent past its limit and stop the robot before the window's first tick.
// That tick must not take the stop back with a drive: what the engine made
// before the standstill, and what the tick made before it knew of the stop,
// drive nothing; the brain drives again only with what the engine makes next.
TEST(SteadyDrive, AStopTheLinkSentAfterTheWholeProcessStoodStillIsNotTakenBack) {
    SteadyDrive d(true);
    ASSERT_TRUE(d.robot);
    d.host.onThread([&] { d.robot->settings().telemetry.distanceCm = 150; });
    ASSERT_TRUE(d.openAndPlay(QStringLiteral("Obstacle Avoider")));
    d.run(1000);

    int linkStops = 0;
    for (int stall = 0; stall < 8; ++stall) {
        SCOPED_TRACE(stall);
        d.clearLog();
        d.run(300);
        const std::int64_t stopsBefore = d.h.robot->heldFallbacksSent();
        // A child of the process stops every thread of it, and lets it go 300 ms later.
        const pid_t self = ::getpid();
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::kill(self, SIGSTOP);
            const timespec standstill{0, 300'000'000};
            ::nanosleep(&standstill, nullptr);
            ::kill(self, SIGCONT);
            ::_exit(0);
        }
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        d.run(400);
        QList<sim::FrameRecord> frames = d.frames();
        if (d.h.robot->heldFallbacksSent() == stopsBefore) continue;  // the window's tick came first
        ++linkStops;
        // The standstill is the longest gap between two frames; the link's stop comes first after it.
        int resumed = 1;
        for (int k = 1; k < frames.size(); ++k)
            if (frames[k].elapsedMs - frames[k - 1].elapsedMs > frames[resumed].elapsedMs - frames[resumed - 1].elapsedMs)
                resumed = k;
        int stop = resumed;
        while (stop < frames.size() && motionOf(frames[stop].text) != Motion::stop) ++stop;
        // On a busy machine the frame after it may still be on its way.
        lvtest::waitUntil([&] {
            frames = d.frames();
            return stop + 1 < frames.size();
        });
        ASSERT_LT(stop + 1, frames.size()) << "the link's stop, and a frame after it";
        EXPECT_NE(motionOf(frames[stop + 1].text), Motion::drive)
            << "the frame " << frames[stop + 1].elapsedMs - frames[stop].elapsedMs
            << " ms after the link's stop drives: " << frames[stop + 1].text.trimmed().toStdString();
        std::string seen;
        for (int k = resumed - 1; k < frames.size(); ++k)
            seen += " " + std::to_string(frames[k].elapsedMs - frames[resumed].elapsedMs) + ":" +
                    "dso"[int(motionOf(frames[k].text))];
        EXPECT_TRUE(std::any_of(frames.begin() + stop, frames.end(),
                                [](const sim::FrameRecord& f) { return motionOf(f.text) == Motion::drive; }))
            << "the brain drives again; after the standstill:" << seen;
    }
    std::cout << "[ measure ] the link stopped the robot after " << linkStops << " of 8 standstills\n";
}
