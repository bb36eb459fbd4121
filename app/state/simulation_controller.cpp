/*
 * Runs the page's periodic tick and tracks the engine through stopped, playing, suspending and
 * suspended. startTicker runs the startup drain, then a periodic tick; while the engine is parked,
 * or stopped with a structural edit pending, each tick handles only robot messages. suspendEngine
 * moves from playing to suspending and polls a parked check until a deadline. Only after that does
 * it wait for the ramp-down future and then answer, moving to suspended if nothing intervened.
 * startRampDown runs a counted periodic step tagged with a generation, so that cancelling or
 * restarting invalidates older timers. After dispose, every method that calls requireAlive throws.
 */
#include "app/state/simulation_controller.h"

#include <algorithm>

#include "app/state/state_error.h"
#include "core/foundation/app_log.h"
#include "core/foundation/error_text.h"
#include "core/foundation/frame_pacer.h"

namespace lv {
QString toString(SimulationEngineState state) {
    switch (state) {
        case SimulationEngineState::stopped:
            return QStringLiteral("SimulationEngineState.stopped");
        case SimulationEngineState::playing:
            return QStringLiteral("SimulationEngineState.playing");
        case SimulationEngineState::suspending:
            return QStringLiteral("SimulationEngineState.suspending");
        case SimulationEngineState::suspended:
            return QStringLiteral("SimulationEngineState.suspended");
    }
    // Reached only for a value outside the enumerators.
    return {};
}

void SimulationTickDelegates::runTick() const {
    // Robot messages are handled first, waves are refreshed only when wanted, and the frame is
    // published last.
    processRobotMessages();
    if (waveRefreshWanted()) waveRefresh();
    publishFrame();
}

// One suspendEngine call between its request and its answer.
struct SimulationController::ParkPoll {
    // Given exactly once, by finishPoll or by dispose.
    UiPromise<bool> answer;
    std::function<bool()> parked;
    UiFuture<void> rampDown;
    // Clock time in milliseconds after which polling gives up.
    std::int64_t deadline = 0;
    // The pending single-shot timer; resetting it cancels the next poll.
    std::unique_ptr<TimerHandle> wait;
};

SimulationController::SimulationController(TimerFactory& timers, const Clock& clock)
    : timers_(timers), clock_(clock), framePacer_(std::make_shared<FramePacer>(clock)) {}

SimulationController::~SimulationController() {
    *alive_ = false;
    // The timers go with their handles; a pending answer is simply never given.
}

void SimulationController::requireAlive() const {
    if (disposed_) throw StateError("SimulationController has been disposed");
}

void SimulationController::setPlaying(bool playing) {
    requireAlive();
    isPlayingNotifier_.setValue(playing);
}

bool SimulationController::togglePlaying() {
    // Answers the new value.
    setPlaying(!isPlaying());
    return isPlaying();
}

void SimulationController::startTicker(SimulationTickDelegates delegates) {
    requireAlive();
    // Any earlier ticker is stopped before the delegates are replaced.
    stopTicker();
    delegates_ = std::make_unique<SimulationTickDelegates>(std::move(delegates));
    // The drain opens the ticker's period: the first tick is due one period after it.
    framePacer_->tickStarted(kTickIntervalMs);
    delegates_->runStartupDrain();
    tickTimer_ = timers_.periodic(kTickIntervalMs, [this] { tick(); });
    framePacer_->tickFinished();
}

void SimulationController::stopTicker() {
    tickTimer_.reset();
    framePacer_->ticksStopped();
}

void SimulationController::tick() {
    if (!delegates_) return;
    // The delegates stay with this tick even when it stops the ticker.
    const SimulationTickDelegates delegates = *delegates_;
    const bool parked =
        state_ == SimulationEngineState::suspending || state_ == SimulationEngineState::suspended;
    const bool editPending = state_ == SimulationEngineState::stopped && structuralEditPending_;
    // Frames that waited for this tick are drawn once it is done, with the
    // whole period ahead. Held here: the tick may retire this controller.
    const std::shared_ptr<FramePacer> pacer = framePacer_;
    pacer->tickStarted(kTickIntervalMs);
    try {
        if (parked || editPending)
            delegates.processRobotMessages();
        else
            delegates.runTick();
    } catch (...) {
        // A timer callback must not throw; the next tick tries again.
        if (!tickFailureLogged_) {
            // Only the first failure is logged for the controller's lifetime; later ones are
            // silent.
            tickFailureLogged_ = true;
            AppLog::w(QStringLiteral("SimulationController: a tick failed"), errorText(std::current_exception()));
        }
    }
    pacer->tickFinished();
}

void SimulationController::beginEngineRun(int revision) {
    requireAlive();
    // A revision of 0 means no run, which retireForGraphReplacement restores, so it cannot start
    // one.
    if (revision <= 0) throw ArgumentError("revision", "must be positive", revision);
    runRevision_ = revision;
    structuralEditPending_ = false;
    state_ = SimulationEngineState::playing;
}

UiFuture<bool> SimulationController::suspendEngine(std::function<bool()> parked, UiFuture<void> rampDown,
                                                   const std::function<void()>& suspendRequest) {
    requireAlive();
    // Outside playing, the answer is false at once and the state is unchanged.
    if (state_ != SimulationEngineState::playing) return readyFuture(false);
    state_ = SimulationEngineState::suspending;
    auto poll = std::make_shared<ParkPoll>();
    poll->parked = std::move(parked);
    poll->rampDown = std::move(rampDown);
    const UiFuture<bool> answer = poll->answer.future();
    parkPolls_.push_back(poll);
    try {
        // A failed request is only logged: polling still runs, so an answer arrives by the
        // deadline.
        suspendRequest();
    } catch (...) {
        AppLog::w(QStringLiteral("SimulationController: the engine suspend request failed"),
                  errorText(std::current_exception()));
    }
    // The deadline is set after the request returns, so time spent inside the request does not
    // count against it.
    poll->deadline = clock_.nowMs() + kSuspendDeadlineMs;
    this->poll(poll);
    return answer;
}

void SimulationController::poll(const std::shared_ptr<ParkPoll>& poll) {
    poll->wait.reset();
    // A state that left suspending (for example a structural edit) is passed on as "in time";
    // finishPoll's state check then answers false. After dispose, finishPoll answers false
    // directly.
    if (disposed_ || state_ != SimulationEngineState::suspending) {
        finishPoll(poll, true);
        return;
    }
    bool parked = false;
    try {
        // A check that throws counts as not parked, and polling continues.
        parked = poll->parked();
    } catch (...) {
        parked = false;
    }
    if (parked) {
        finishPoll(poll, true);
        return;
    }
    if (clock_.nowMs() > poll->deadline) {
        // The state stays suspending: the caller decides what a failed pause means.
        finishPoll(poll, false);
        return;
    }
    // The handle lives in the poll, which this controller holds: the wait
    // ends with the controller.
    poll->wait = timers_.singleShot(kParkPollIntervalMs, [this, weak = std::weak_ptr(poll)] {
        if (auto held = weak.lock()) this->poll(held);
    });
}

void SimulationController::finishPoll(const std::shared_ptr<ParkPoll>& poll, bool parkedInTime) {
    // Success alone does not answer true: the answer waits until the ramp-down settles, and then
    // holds only if the state is still suspending with no edit pending.
    std::erase(parkPolls_, poll);
    UiPromise<bool> answer = poll->answer;
    if (!parkedInTime || disposed_) {
        answer.setValue(false);
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    poll->rampDown.onSettled([this, alive, answer]() mutable {
        const auto living = alive.lock();
        if (!living || !*living || disposed_) {
            answer.setValue(false);
            return;
        }
        const bool parked = state_ == SimulationEngineState::suspending && !structuralEditPending_;
        if (parked) state_ = SimulationEngineState::suspended;
        answer.setValue(parked);
    });
}

bool SimulationController::resumeSameRun(const std::function<void()>& resume) {
    requireAlive();
    // resume is called only from suspended with no edit pending. If resume throws, the state stays
    // suspended.
    if (state_ != SimulationEngineState::suspended || structuralEditPending_) return false;
    resume();
    state_ = SimulationEngineState::playing;
    return true;
}

void SimulationController::registerStructuralEdit(const std::function<void()>& stop) {
    requireAlive();
    // Does nothing outside suspending and suspended. Afterwards resumeSameRun refuses until
    // beginEngineRun clears the flag.
    if (state_ != SimulationEngineState::suspended && state_ != SimulationEngineState::suspending) return;
    stop();
    structuralEditPending_ = true;
    state_ = SimulationEngineState::stopped;
}

bool SimulationController::retireForGraphReplacement(const std::function<void()>& stop) {
    requireAlive();
    // stop is called only when playing, when not stopped, or when a run revision is recorded. The
    // ticker, ramp, playing flag and state are reset in every case. The return value says whether
    // stop ran.
    const bool active = isPlaying() || state_ != SimulationEngineState::stopped || runRevision_ != 0;
    if (active) stop();
    stopTicker();
    cancelRampDown();
    setPlaying(false);
    runRevision_ = 0;
    structuralEditPending_ = false;
    state_ = SimulationEngineState::stopped;
    return active;
}

UiFuture<void> SimulationController::startRampDown(std::function<void(int)> step) {
    requireAlive();
    cancelRampDown();
    rampDownCompleter_ = std::make_unique<UiPromise<void>>();
    const UiFuture<void> done = rampDownCompleter_->future();
    // The step's timer callback clears the controller's timer and completer only while its
    // generation is still the current one, so an old callback cannot clear a newer ramp's timer or
    // promise. Steps are numbered 1 to kRampDownSteps, and the future completes after the last
    // one.
    const int generation = ++rampDownGeneration_;
    auto count = std::make_shared<int>(0);
    UiPromise<void> completer = *rampDownCompleter_;
    rampDownTimer_ = timers_.periodic(kRampDownStepMs, [this, generation, count, completer, step]() mutable {
        // Copies: the step may cancel this ramp or start another.
        const int n = ++*count;
        try {
            step(n);
        } catch (...) {
            AppLog::w(QStringLiteral("SimulationController: ramp-down step %1 failed").arg(n),
                      errorText(std::current_exception()));
        }
        if (n < kRampDownSteps) return;
        const bool current = generation == rampDownGeneration_;
        if (current) {
            rampDownTimer_.reset();
            rampDownCompleter_.reset();
        }
        completer.setValue();
    });
    return done;
}

void SimulationController::cancelRampDown() {
    rampDownTimer_.reset();
    ++rampDownGeneration_;
    if (rampDownCompleter_) {
        // Moved out before being completed, so a callback that starts a new ramp does not have its
        // promise destroyed. Cancelling completes the future rather than leaving waiters hanging.
        auto completer = std::move(rampDownCompleter_);
        completer->setValue();
    }
}

void SimulationController::dispose() {
    // Calling it again does nothing.
    if (disposed_) return;
    stopTicker();
    cancelRampDown();
    isPlayingNotifier_.dispose();
    state_ = SimulationEngineState::stopped;
    disposed_ = true;
    // A pause still polling gets its answer now rather than never.
    for (const auto& poll : std::exchange(parkPolls_, {})) {
        poll->wait.reset();
        poll->answer.setValue(false);
    }
    delegates_.reset();
}

}  // namespace lv
