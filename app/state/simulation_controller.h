#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/state/change_notifier.h"
#include "core/foundation/clock.h"
#include "core/foundation/ui_future.h"

namespace lv {

class FramePacer;

// Where the engine run stands. The playing flag the screen shows is kept
// apart from it: Play and Pause flip the flag first and move the state after.
enum class SimulationEngineState { stopped, playing, suspending, suspended };

// "SimulationEngineState." and the value's name.
QString toString(SimulationEngineState state);

// The four callbacks one tick runs, set once by the page.
struct SimulationTickDelegates {
    std::function<void()> processRobotMessages;
    std::function<bool()> waveRefreshWanted;
    std::function<void()> waveRefresh;
    std::function<void()> publishFrame;

    // The robot step alone: empties what queued up before the ticker ran.
    void runStartupDrain() const { processRobotMessages(); }
    // Robot step, wave refresh when wanted, frame.
    void runTick() const;
};

// Counts fresh Play starts, so that a delayed step of an abandoned start can
// tell it is no longer wanted.
class DesignBrainPlayStartupGate {
public:
    int begin() { return ++generation_; }
    int value() const { return generation_; }
    bool holds(int token) const { return generation_ == token; }

private:
    int generation_ = 0;
};

// The engine run state, the playing flag and the 16 ms ticker that runs for
// the page's whole life. The engine itself is reached only through the
// actions handed in (park probe, suspend request, resume, stop).
class SimulationController {
public:
    static constexpr int kTickIntervalMs = 16;
    static constexpr int kRampDownStepMs = 50;
    static constexpr int kRampDownSteps = 10;
    static constexpr int kParkPollIntervalMs = 5;
    static constexpr int kSuspendDeadlineMs = 2000;

    explicit SimulationController(TimerFactory& timers = TimerFactory::system(),
                                  const Clock& clock = Clock::system());
    ~SimulationController();
    SimulationController(const SimulationController&) = delete;
    SimulationController& operator=(const SimulationController&) = delete;

    ValueNotifier<bool>& isPlayingNotifier() { return isPlayingNotifier_; }
    bool isPlaying() const { return isPlayingNotifier_.value(); }
    void setPlaying(bool playing);
    bool togglePlaying();

    SimulationEngineState state() const { return state_; }
    int runRevision() const { return runRevision_; }
    bool structuralEditPending() const { return structuralEditPending_; }
    bool isDisposed() const { return disposed_; }
    bool isTicking() const { return tickTimer_ != nullptr; }
    bool isRampingDown() const { return rampDownTimer_ != nullptr; }
    // Told of every tick, so that the canvas paints between ticks and never
    // holds one back; the canvas holds it too.
    const std::shared_ptr<FramePacer>& framePacer() const { return framePacer_; }

    // Runs the robot step at once, then every 16 ms the full tick, or only
    // the robot step while the run is parking, parked, or stopped with a
    // structural edit pending.
    void startTicker(SimulationTickDelegates delegates);
    void stopTicker();

    // A fresh engine run has started. Throws std::invalid_argument
    // ("revision: must be positive") for a revision of 0 or less.
    void beginEngineRun(int revision);
    // Parks a playing run: asks the engine to suspend, polls `parked` every
    // 5 ms for up to 2 s, then waits for `rampDown`. True once parked with
    // nothing pending; false in every other outcome. Never fails.
    UiFuture<bool> suspendEngine(std::function<bool()> parked, UiFuture<void> rampDown,
                                 const std::function<void()>& suspendRequest);
    // Continues a parked run that still matches the network.
    bool resumeSameRun(const std::function<void()>& resume);
    // A parking or parked run no longer matches the network: it is stopped
    // and the next Play starts afresh.
    void registerStructuralEdit(const std::function<void()>& stop);
    // Before a brain load or reset: stops any run, the ticker and the ramp,
    // and forgets the run. True when there was something to stop.
    bool retireForGraphReplacement(const std::function<void()>& stop);
    // Ten steps of 50 ms, `step` called with 1 to 10; completes after the
    // last one or at once when cancelled.
    UiFuture<void> startRampDown(std::function<void(int step)> step);
    void cancelRampDown();
    void dispose();

private:
    struct ParkPoll;
    void requireAlive() const;
    void tick();
    void poll(const std::shared_ptr<ParkPoll>& poll);
    void finishPoll(const std::shared_ptr<ParkPoll>& poll, bool parkedInTime);

    TimerFactory& timers_;
    const Clock& clock_;
    ValueNotifier<bool> isPlayingNotifier_{false};
    std::unique_ptr<TimerHandle> tickTimer_;
    std::shared_ptr<FramePacer> framePacer_;
    std::unique_ptr<SimulationTickDelegates> delegates_;
    std::unique_ptr<TimerHandle> rampDownTimer_;
    std::unique_ptr<UiPromise<void>> rampDownCompleter_;
    int rampDownGeneration_ = 0;
    std::vector<std::shared_ptr<ParkPoll>> parkPolls_;
    SimulationEngineState state_ = SimulationEngineState::stopped;
    int runRevision_ = 0;
    bool structuralEditPending_ = false;
    bool disposed_ = false;
    bool tickFailureLogged_ = false;
    // Continuations that may outlive the controller check this first.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace lv
