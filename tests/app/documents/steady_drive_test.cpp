#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "app/services/robot_motion_safety_interlock.h"
#include "app/state/robot_output_composer.h"
#include "core/foundation/assets.h"
#include "core/foundation/clock.h"
#include "engine/engine_runtime.h"
#include "native/simulation_callback_hub.h"
#include "robot/protocol_codec.h"
#include "tests/app/documents/document_page.h"
#include "tests/robot/link_fixture.h"
#include "tests/support/engine_wedge.h"

// Obstacle Avoider played on the real engine, on the page's own 16 ms ticker
// and clock, against the simulated robot on loopback: the engine's steps and
// the ticks run on two clocks that nothing aligns, as in the application.
// What is judged is what the application decides on its own clock and what
// the robot hears in order; how many milliseconds that takes on an idle
// machine is the robot link benchmark's figure.

using namespace lv;

namespace {

constexpr std::int64_t kGraceMs = RobotOutputComposer::kEngineSilenceGraceMs;
// Long enough for any loaded machine: only a test whose event never comes waits this long.
constexpr auto kWedgeBound = std::chrono::seconds(60);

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
// When the engine's latest payload left, on the page's clock.
std::atomic<std::int64_t> lastPayloadPageMs{0};

void timedTrampoline(const char* payload) {
    if (const int stall = stallNextPayloadMs.exchange(0); stall > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(stall));
    const std::int64_t now = steadyNs();
    lastPayloadPageMs = Clock::system().nowMs();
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

// A frame the robot heard, recorded on the robot's thread as it arrived,
// with how many stops the link had sent on its own by then.
struct Heard {
    std::int64_t ns;
    Motion motion;
    std::int64_t linkStops;
};

template <class Frames>
long countOf(const Frames& frames, Motion motion) {
    return std::count_if(frames.begin(), frames.end(), [motion](const auto& f) { return f.motion == motion; });
}

// The stops among `heard` that the link sent on its own. The link counts
// each before it writes it, and writes nothing between: its stop is the
// first stop heard at or after the first frame heard with the count moved on.
std::vector<std::size_t> linkStopsAmong(const std::vector<Heard>& heard, std::int64_t countedBefore) {
    std::vector<std::size_t> stops;
    std::int64_t counted = countedBefore;
    for (std::size_t k = 0; k < heard.size(); ++k) {
        if (heard[k].linkStops <= counted) continue;
        while (k < heard.size() && heard[k].motion != Motion::stop) ++k;
        if (k == heard.size()) break;
        stops.push_back(k);
        ++counted;
    }
    return stops;
}

// The simulated robot on the test's thread, or on a thread of its own where
// the test holds its own thread up as a busy window would: the robot must
// still hear what comes to it meanwhile.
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
    // How long the link lets the window be silent before it stops the robot
    // itself (0: the link's own limit).
    int windowSilenceLimitMs;
    RobotHost host;
    sim::SimulatedRobot* robot = host.robot.get();
    lvtest::StaticsGuard guard;
    lvtest::PageHarness h{options()};
    DesignBrainPageState& page = h.start();
    mutable std::mutex heardMutex;
    std::vector<Heard> heard;
    QMetaObject::Connection hearing;

    lvtest::PageHarness::Options options() const {
        lvtest::PageHarness::Options o;
        o.realEngine = true;
        o.realClocks = true;
        if (robot) o.robotUrl = QUrl(robot->webSocketUrl());
        o.robotLinkSettings = lvtest::fastLinkSettings();
        if (windowSilenceLimitMs > 0) o.robotLinkSettings.heldFrameLimitMs = windowSilenceLimitMs;
        return o;
    }
    explicit SteadyDrive(bool robotOnItsOwnThread = false, int windowSilenceLimitMs = 0)
        : windowSilenceLimitMs(windowSilenceLimitMs), host(robotOnItsOwnThread) {
        page._layOutCanvas(QSizeF(1200, 800));
        h.frames.pump();
        if (!robot) return;
        host.onThread([this] {
            robot->settings().telemetry.distanceCm = 150;
            hearing = QObject::connect(robot, &sim::SimulatedRobot::frameReceived, robot, [this](const sim::FrameRecord& f) {
                const Heard frame{steadyNs(), motionOf(f.text), h.robot->heldFallbacksSent()};
                const std::lock_guard lock(heardMutex);
                heard.push_back(frame);
            });
        });
    }
    ~SteadyDrive() {
        host.onThread([this] { QObject::disconnect(hearing); });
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
    // Plays on until `done`; the bound only ends a test whose event never comes.
    bool runUntil(const std::function<bool()>& done) {
        QDeadlineTimer bound(lvtest::kLinkWaitMs);
        while (!done() && !bound.hasExpired()) {
            h.frames.pump();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return done();
    }
    // Holds the window's thread, as a busy or hung window does, until `done`.
    bool holdWindowUntil(const std::function<bool()>& done) {
        QDeadlineTimer bound(lvtest::kLinkWaitMs);
        while (!done() && !bound.hasExpired()) QThread::msleep(1);
        return done();
    }
    std::int64_t linkStops() const { return h.robot->heldFallbacksSent(); }
    std::size_t heardCount() const {
        const std::lock_guard lock(heardMutex);
        return heard.size();
    }
    std::vector<Heard> heardSince(std::size_t from) const {
        const std::lock_guard lock(heardMutex);
        return {heard.begin() + std::min(from, heard.size()), heard.end()};
    }
    bool openAndPlay(const QString& example) {
        const QString file = assetPath("assets/example brains/" + example + ".brain");
        auto loaded = page.selectSavedBrain(example, file);
        if (!runUntil([&] { return loaded.isFinished(); }) || !loaded.hasValue() || !loaded.value()) return false;
        if (!lvtest::waitUntil([&] { return h.robot->transportState() == RobotConnectionState::ready; })) return false;
        page.rightToolbarCallback({{QStringLiteral("menuIdx"), 7}});
        const auto& controller = **page.services._simulationController;
        return runUntil([&] { return controller.state() == SimulationEngineState::playing; });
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
    const std::int64_t linkStopsBefore = d.linkStops();
    // The window's own silences: its frames, on the page's clock.
    std::vector<std::int64_t> sentMs;
    d.h.capture->onTx = [&](const QString&) { sentMs.push_back(Clock::system().nowMs()); };

    d.run(60'000);
    d.h.capture->onTx = nullptr;
    const std::int64_t linkStops = d.linkStops() - linkStopsBefore;
    int windowSilences = 0;
    for (std::size_t k = 1; k < sentMs.size(); ++k) windowSilences += sentMs[k] - sentMs[k - 1] >= kEngineSilenceNs / 1'000'000;
    const QList<sim::FrameRecord> drive = d.frames();
    int first = -1, last = -1, drives = 0;
    for (int k = 0; k < drive.size(); ++k)
        if (motionOf(drive[k].text) == Motion::drive) {
            if (first < 0) first = k;
            last = k;
            ++drives;
        }
    ASSERT_GE(first, 0) << "it drives";
    // Stops one after the other are one stop: every tick of a silence sends it.
    int stopsInside = 0;
    std::string where;
    Motion previous = Motion::drive;
    for (int k = first; k <= last; ++k) {
        const Motion motion = motionOf(drive[k].text);
        if (motion == Motion::other) continue;
        const bool stopBegins = motion == Motion::stop && previous == Motion::drive;
        previous = motion;
        if (stopBegins) {
            ++stopsInside;
            if (stopsInside <= 5)
                where += " at " + std::to_string(drive[k].elapsedMs) + " ms after " +
                         std::to_string(drive[k].elapsedMs - drive[k - 1].elapsedMs) + " ms;";
        }
    }
    std::cout << "[ measure ] " << drive.size() << " frames in 60 s, " << drives << " driving, " << stopsInside
              << " stops inside the drive, " << engineSilences.load() << " engine silences of 40 ms or more, "
              << windowSilences << " of the window, " << linkStops
              << " stops the link sent for a window silent past its limit\n";
    EXPECT_GT(drives, drive.size() / 2);
    // A stop has a reason the application saw: the engine fell silent, or the
    // window did (a loaded machine may hold either), late with the payloads
    // or past the link's limit.
    EXPECT_LE(stopsInside, engineSilences.load() + windowSilences + linkStops)
        << "stops between driving frames:" << where;

    // The engine's run thread held in its next payload: once the page has
    // been handed every payload posted before it, the page drives on through
    // its grace, then stops the robot (how soon: the test below).
    lvtest::EngineWedge wedge(kWedgeBound);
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
// thread for a few ticks (a dialog built, a view laid out again). The link
// keeps repeating the drive to the robot meanwhile; a window that hangs for
// good has the robot stopped by the link, nothing drives after that stop,
// and once the window is back the brain drives again.
TEST(SteadyDrive, AWindowHeldUpLeavesNoGapAtTheRobotAndAHungOneStopsIt) {
    SteadyDrive d(true);
    ASSERT_TRUE(d.robot);
    ASSERT_TRUE(d.openAndPlay(QStringLiteral("Obstacle Avoider")));
    // Plays on until the brain has driven a while and the last frame the
    // robot heard is a drive sent after the link's latest stop, then `from`
    // indexes the next frame heard and `linkStops` holds the link's count. A
    // stall of a crowded machine just before can have had the link stop the
    // robot already, and a hold that began then would wait for a drive or a
    // stop that never comes.
    const auto driving = [&d](std::size_t& from, std::int64_t& linkStops) {
        const std::size_t start = from;
        return d.runUntil([&] {
            linkStops = d.linkStops();
            const std::vector<Heard> heard = d.heardSince(start);
            from = start + heard.size();
            return countOf(heard, Motion::drive) >= 10 && heard.back().motion == Motion::drive &&
                   heard.back().linkStops == linkStops;
        });
    };
    std::size_t from = 0;
    std::int64_t linkStopsBefore = 0;
    ASSERT_TRUE(driving(from, linkStopsBefore)) << "the brain drives";

    // Held up for a few of the link's repeats, then playing on. On a crowded
    // machine the link's own thread may not get its turns in before the
    // link's limit passes: then its stop ends the hold, and what follows
    // checks it is the link's.
    ASSERT_TRUE(d.holdWindowUntil([&] {
        const std::vector<Heard> heard = d.heardSince(from);
        return heard.size() >= 6 || countOf(heard, Motion::stop) > 0;
    })) << "the robot went without a frame while the window was busy";
    const std::vector<Heard> held = d.heardSince(from);
    const std::int64_t linkStopsWhileHeld = d.linkStops() - linkStopsBefore;
    const auto heldStop = std::find_if(held.begin(), held.end(), [](const Heard& f) { return f.motion == Motion::stop; });
    EXPECT_GT(heldStop - held.begin(), 0) << "the link repeats the drive while the window is busy";
    EXPECT_EQ(countOf(std::vector<Heard>(held.begin(), heldStop), Motion::drive), heldStop - held.begin())
        << "and nothing but the drive";
    // The window cannot speak while it is held: a stop can only be the link's,
    // for a window silent past the link's limit on a loaded machine.
    EXPECT_LE(countOf(held, Motion::stop), linkStopsWhileHeld) << "a busy window is no reason to stop";
    ASSERT_TRUE(driving(from, linkStopsBefore)) << "the brain drives on once the window is back";

    // Hung: what reaches the robot while the window's thread does nothing at all.
    const auto stopHeard = [&] { return countOf(d.heardSince(from), Motion::stop) > 0; };
    ASSERT_TRUE(d.holdWindowUntil(stopHeard)) << "a hung window leaves the robot driving; "
                                              << d.heardSince(from).size() << " frames";
    // Hung on for a while after the stop: the link says nothing more.
    QThread::msleep(500);
    std::vector<Heard> hung = d.heardSince(from);
    const std::vector<std::size_t> linkStops = linkStopsAmong(hung, linkStopsBefore);
    ASSERT_FALSE(linkStops.empty()) << "the stop is the link's own";
    EXPECT_GT(linkStops.front(), 0u) << "it drives on for a while first";
    EXPECT_EQ(countOf(std::vector<Heard>(hung.begin() + linkStops.front(), hung.end()), Motion::drive), 0)
        << "nothing drives after the stop while the window hangs";

    // Back: the frames the window made before it hung never follow the stop.
    ASSERT_TRUE(d.runUntil([&] { return d.heardSince(from).size() > linkStops.front() + 1; }));
    hung = d.heardSince(from);
    EXPECT_NE(hung[linkStops.front() + 1].motion, Motion::drive) << "the frame after the link's stop drives";
    ASSERT_TRUE(d.runUntil([&] { return countOf(d.heardSince(from + linkStops.front()), Motion::drive) > 10; }))
        << "the brain drives again once the window is back";
}

// A busy machine stalls the engine for a tenth of a second now and then: the
// robot drives on through such a silence. An engine that stops answering has
// the page stop the robot at its first tick once the grace has run out on its
// own clock, and nothing moves after that stop.
TEST(SteadyDrive, AnEngineSilentForATenthOfASecondDrivesOnAndAHungOneStopsTheRobotAfterTheGrace) {
    // What the page sent, on its own clock.
    struct Sent {
        std::int64_t ms;
        Motion motion;
    };
    std::vector<Sent> sent;
    SteadyDrive d(true);
    ASSERT_TRUE(d.robot);
    d.h.capture->onTx = [&](const QString& text) { sent.push_back({Clock::system().nowMs(), motionOf(text)}); };
    ASSERT_TRUE(d.openAndPlay(QStringLiteral("Obstacle Avoider")));
    lastPayloadNs = 0;
    engine::EngineRuntime::instance().setReceiver(&timedTrampoline);
    const std::size_t playing = d.heardCount();
    ASSERT_TRUE(d.runUntil([&] { return countOf(d.heardSince(playing), Motion::drive) >= 10; })) << "the brain drives";

    // A hiccup: the engine silent for 120 ms while the brain drives.
    const std::size_t hiccupFrom = d.heardCount();
    const std::size_t hiccupSent = sent.size();
    const std::int64_t linkStopsBefore = d.linkStops();
    longestSilenceNs = 0;
    stallNextPayloadMs = 120;
    ASSERT_TRUE(d.runUntil([] { return longestSilenceNs.load() >= 120'000'000; })) << "the engine was held";
    const std::size_t spokeAgain = d.heardCount();
    ASSERT_TRUE(d.runUntil([&] { return countOf(d.heardSince(spokeAgain), Motion::drive) >= 10; }))
        << "the brain drives on after the silence";
    const std::vector<Heard> hiccup = d.heardSince(hiccupFrom);
    const std::int64_t silenceMs = longestSilenceNs.load() / 1'000'000;
    std::int64_t windowLateMs = 0;
    for (std::size_t k = hiccupSent + 1; k < sent.size(); ++k)
        windowLateMs = std::max(windowLateMs, sent[k].ms - sent[k - 1].ms);
    std::cout << "[ measure ] engine silent " << silenceMs << " ms, the window's frames at most " << windowLateMs
              << " ms apart: " << hiccup.size() << " frames, " << countOf(hiccup, Motion::stop) << " stops\n";
    // A loaded machine may stretch the silence, or hold the window so long
    // that the payloads after the silence come to it older than the grace, or
    // past the link's limit: then a stop is the application's due.
    if (silenceMs + windowLateMs < kGraceMs && d.linkStops() == linkStopsBefore)
        EXPECT_EQ(countOf(hiccup, Motion::stop), 0) << "a short silence of the engine is no reason to stop";

    // Hung: the run thread held in its next payload, the last one having left before it.
    lvtest::EngineWedge wedge(kWedgeBound);
    ASSERT_TRUE(lvtest::waitUntil([&] { return wedge.entered(); }));
    const std::int64_t lastWordMs = lastPayloadPageMs.load();
    const std::size_t wedgedFrom = d.heardCount();
    const auto pageStop = [&]() -> std::optional<std::int64_t> {
        for (const Sent& s : sent)
            if (s.ms >= lastWordMs && s.motion == Motion::stop) return s.ms;
        return std::nullopt;
    };
    ASSERT_TRUE(d.runUntil([&] { return pageStop().has_value(); })) << "a hung engine leaves the robot driving";
    std::cout << "[ measure ] hung engine: the page stopped the robot " << *pageStop() - lastWordMs
              << " ms after the engine's last payload, on its clock\n";
    // On the page's clock, to the millisecond the payload's age is rounded to.
    if (d.linkStops() == linkStopsBefore)
        EXPECT_GE(*pageStop() - lastWordMs, kGraceMs - 1) << "the page stopped the robot within its grace";
    for (const Sent& s : sent)
        if (s.ms > *pageStop())
            EXPECT_NE(s.motion, Motion::drive) << "the page drove " << s.ms - *pageStop()
                                               << " ms after its stop, with the engine still held";

    const auto stopHeard = [&]() -> std::optional<std::size_t> {
        const std::vector<Heard> heard = d.heardSince(wedgedFrom);
        for (std::size_t k = 0; k < heard.size(); ++k)
            if (heard[k].motion == Motion::stop) return wedgedFrom + k;
        return std::nullopt;
    };
    ASSERT_TRUE(d.runUntil([&] { return stopHeard().has_value(); })) << "the robot hears the stop";
    const std::size_t stoppedAt = *stopHeard();
    ASSERT_TRUE(d.runUntil([&] { return d.heardSince(stoppedAt).size() > 5; })) << "the robot still hears from the app";
    EXPECT_EQ(countOf(d.heardSince(stoppedAt), Motion::drive), 0) << "nothing moves after the stop";
}

// The window's thread and the engine's run thread held one after the other,
// in either order and at any lag: the engine's output is too old to drive
// once its grace has run out, so the robot is stopped then though the window
// be hung (the link is told how long the drive it repeats may stand; here it
// would wait a minute for the window alone). Once the window is back the
// payloads the engine posted before it stopped (they waited for the window)
// drive nothing: nothing moves after that stop while the engine is still held.
TEST(SteadyDrive, NoPayloadMadeBeforeAStopDrivesAfterIt) {
    enum class First { window, engine };
    const struct {
        First first;
        int lagMs;  // from the first hold to the second
    } cases[] = {{First::window, 15}, {First::engine, 15}, {First::engine, 100}, {First::engine, 200}, {First::engine, 240}};
    std::string measured;
    for (const auto& c : cases) {
        SCOPED_TRACE((c.first == First::window ? "the window held first, the engine " : "the engine held first, the window ") +
                     std::to_string(c.lagMs) + " ms later");
        SteadyDrive d(true, 60'000);
        ASSERT_TRUE(d.robot);
        ASSERT_TRUE(d.openAndPlay(QStringLiteral("Obstacle Avoider")));
        lastPayloadNs = 0;
        engine::EngineRuntime::instance().setReceiver(&timedTrampoline);
        const std::size_t from = d.heardCount();
        ASSERT_TRUE(d.runUntil([&] { return countOf(d.heardSince(from), Motion::drive) > 5; })) << "the brain drives";
        const std::int64_t linkStopsBefore = d.linkStops();

        // The window hung until the robot has heard a stop, or two seconds. A
        // loaded machine may have let the page stop it before the window hung.
        const std::size_t heldFrom = d.heardCount();
        std::optional<lvtest::EngineWedge> wedge;
        QElapsedTimer hung;
        const auto stopped = [&] { return countOf(d.heardSince(heldFrom), Motion::stop) > 0; };
        if (c.first == First::window) {
            hung.start();
            // The engine is held into the window's hold, from a thread of the test's own.
            std::thread engineHeld([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(c.lagMs));
                wedge.emplace(kWedgeBound);
            });
            engineHeld.join();
        } else {
            wedge.emplace(kWedgeBound);
            ASSERT_TRUE(lvtest::waitUntil([&] { return wedge->entered(); }));
            d.run(c.lagMs);
            hung.start();
        }
        const bool stoppedWhileHung = d.holdWindowUntil([&] { return stopped() || hung.elapsed() >= 2000; }) && stopped();
        const std::int64_t engineLastNs = lastPayloadNs.load();
        EXPECT_TRUE(stoppedWhileHung) << "the robot drove on a dead engine's output while the window hung";
        if (stoppedWhileHung) {
            const std::vector<Heard> held = d.heardSince(heldFrom);
            const auto stop = std::find_if(held.begin(), held.end(), [](const Heard& f) { return f.motion == Motion::stop; });
            measured += " " + std::to_string(c.lagMs) + (c.first == First::window ? " (window first): " : ": ") +
                        std::to_string((stop->ns - engineLastNs) / 1'000'000) + " ms" +
                        (d.linkStops() > linkStopsBefore ? "" : " (the page's stop)") + ";";
            EXPECT_EQ(countOf(std::vector<Heard>(held.begin(), stop), Motion::stop), 0);
        }

        // Back, with the engine still held: what the window finds waiting, and a few ticks more.
        const std::int64_t ticks = d.h.robotTicks();
        ASSERT_TRUE(d.runUntil([&] { return d.h.robotTicks() > ticks + 20; }));
        std::vector<Heard> heard;
        std::size_t stop = 0;
        ASSERT_TRUE(d.runUntil([&] {
            heard = d.heardSince(from);
            const auto found = std::find_if(heard.begin() + (heldFrom - from), heard.end(),
                                            [](const Heard& f) { return f.motion == Motion::stop; });
            stop = found - heard.begin();
            return found != heard.end() && heard.size() > stop + 5;
        })) << "the robot is stopped, and hears the window after it";
        wedge.reset();

        EXPECT_GT(countOf(std::vector<Heard>(heard.begin(), heard.begin() + stop), Motion::drive), 5)
            << "it drove until then";
        EXPECT_EQ(countOf(std::vector<Heard>(heard.begin() + stop, heard.end()), Motion::drive), 0)
            << "drive frames after the stop";
    }
    std::cout << "[ measure ] the robot heard its stop after the engine's last payload, by lag:" << measured << "\n";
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
    ASSERT_TRUE(d.openAndPlay(QStringLiteral("Obstacle Avoider")));

    int standstillsStopped = 0;
    for (int stall = 0; stall < 8; ++stall) {
        SCOPED_TRACE(stall);
        const std::size_t from = d.heardCount();
        ASSERT_TRUE(d.runUntil([&] { return countOf(d.heardSince(from), Motion::drive) >= 10; })) << "the brain drives";
        const std::int64_t linkStopsBefore = d.linkStops();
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
        // A few ticks after the resumption; then every stop of the link, a
        // loaded machine's too, and what the robot heard next.
        const std::int64_t ticks = d.h.robotTicks();
        ASSERT_TRUE(d.runUntil([&] { return d.h.robotTicks() > ticks + 10; }));
        if (d.linkStops() == linkStopsBefore) continue;  // the window's tick came first
        ++standstillsStopped;
        std::vector<Heard> heard;
        std::vector<std::size_t> stops;
        ASSERT_TRUE(d.runUntil([&] {
            heard = d.heardSince(from);
            stops = linkStopsAmong(heard, linkStopsBefore);
            return stops.size() == std::size_t(d.linkStops() - linkStopsBefore) && !stops.empty() &&
                   std::any_of(heard.begin() + stops.back(), heard.end(), [](const Heard& f) { return f.motion == Motion::drive; });
        })) << "the link's stops reach the robot, and the brain drives again after them";
        std::string seen;
        for (std::size_t k = stops.front() > 0 ? stops.front() - 1 : 0; k < heard.size(); ++k)
            seen += std::string(" ") + "dso"[int(heard[k].motion)];
        for (const std::size_t stop : stops)
            EXPECT_NE(heard[stop + 1].motion, Motion::drive)
                << "the frame " << (heard[stop + 1].ns - heard[stop].ns) / 1'000'000
                << " ms after the link's stop drives; from the frame before it:" << seen;
    }
    std::cout << "[ measure ] the link stopped the robot after " << standstillsStopped << " of 8 standstills\n";
    EXPECT_GT(standstillsStopped, 0) << "no standstill ended in a stop of the link's: nothing was checked";
}
