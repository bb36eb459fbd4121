/*
 * Owns the page's ticker and run state. startTicker replaces any earlier delegates, runs one robot
 * step, then calls tick every 16 ms. tick chooses between the full delegate tick and the robot
 * step alone from the run state. togglePlaying and registerStructuralEdit move that state, and
 * dispose ends the ticker for good.
 */
#include "app/controllers/simulation_controller.h"

#include "app/controllers/state_error.h"

namespace lv {

void SimulationController::startTicker(SimulationTickDelegates delegates) {
    if (disposed_) throw StateError("SimulationController was disposed");
    ticker_.reset();
    delegates_ = std::make_unique<SimulationTickDelegates>(std::move(delegates));
    delegates_->robotStep();
    ticker_ = timers_.periodic(kTickMs, [this] { tick(); });
}

void SimulationController::tick() {
    if (!delegates_) return;
    // The robot step runs alone while the engine is suspending or suspended, or stopped with an
    // edit pending. Playing, or stopped with no pending edit, runs the full tick.
    const bool parked = runState_ == SimulationRunState::suspending || runState_ == SimulationRunState::suspended;
    const bool editPending = runState_ == SimulationRunState::stopped && structuralEditPending_;
    if (parked || editPending)
        delegates_->robotStep();
    else
        delegates_->tick();
}

bool SimulationController::togglePlaying() {
    const bool playing = !isPlaying_.value();
    isPlaying_.setValue(playing);
    runState_ = playing ? SimulationRunState::playing : SimulationRunState::stopped;
    // Starting to play clears a pending edit; stopping leaves the flag as it was.
    if (playing) structuralEditPending_ = false;
    return playing;
}

void SimulationController::registerStructuralEdit(const std::function<void()>& stop) {
    // Only a parked run is affected: while playing or stopped, the call changes nothing and `stop`
    // is not called.
    if (runState_ != SimulationRunState::suspending && runState_ != SimulationRunState::suspended) return;
    stop();
    structuralEditPending_ = true;
    runState_ = SimulationRunState::stopped;
}

void SimulationController::dispose() {
    // A second dispose does nothing; after the first, startTicker throws StateError.
    if (disposed_) return;
    disposed_ = true;
    ticker_.reset();
    delegates_.reset();
    isPlaying_.dispose();
    runState_ = SimulationRunState::stopped;
}

}  // namespace lv
