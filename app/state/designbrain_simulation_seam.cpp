/*
 * Admits engine payload callbacks only while the run is alive, and tracks each admitted callback's
 * future under a fresh id until it settles. At shutdown it retires the native run, disposes the
 * run control, and combines the still-pending futures into one. Releasing the engine memory is
 * chained onto that combined future. retireNativeRun must succeed before releaseEngineInputs may
 * be called. A failed retirement leaves the seam refusing callbacks, and it can be retried.
 */
#include "app/state/designbrain_simulation_seam.h"

#include <vector>

#include "app/state/state_error.h"

namespace lv {

DesignBrainSimulationSeam::DesignBrainSimulationSeam(std::shared_ptr<SimulationController> simulationController,
                                                     std::function<void()> stopThreadAction,
                                                     std::function<bool()> retireAction)
    : simulationController_(std::move(simulationController)),
      stopThreadAction_(std::move(stopThreadAction)),
      retireAction_(std::move(retireAction)) {}

std::optional<UiFuture<void>> DesignBrainSimulationSeam::admitBufferCallback(
    const std::function<UiFuture<void>()>& callback) {
    // isAdmitting_ is cleared at the start of retireNativeRun, before the retire action runs, so
    // even a failed retirement refuses every later callback.
    if (!isAdmitting_) return std::nullopt;
    const UiFuture<void> done = runAsFuture(callback);
    const auto id = nextCallbackId_++;
    // The tracked copy has its errors ignored, so a failing callback still counts as settled for
    // the retirement wait. The caller gets the original future, error included.
    inFlightCallbacks_->emplace(id, done.ignoringErrors());
    // Settled callbacks leave the set; retirement waits only for what is still out.
    done.onSettled([weak = std::weak_ptr(inFlightCallbacks_), id] {
        if (auto callbacks = weak.lock()) callbacks->erase(id);
    });
    return done;
}

void DesignBrainSimulationSeam::upgradeForStructuralEdit() {
    simulationController_->registerStructuralEdit(stopThreadAction_);
}

void DesignBrainSimulationSeam::runStructuralEdit(const std::function<void()>& edit) {
    upgradeForStructuralEdit();
    edit();
}

void DesignBrainSimulationSeam::retireNativeRun() {
    if (isRetired_) return;
    isAdmitting_ = false;
    bool retired = false;
    try {
        // An exception from the retire action is treated the same as a false answer.
        retired = retireAction_();
    } catch (...) {
        retired = false;
    }
    if (!retired) {
        // isRetired_ stays false, so retryNativeRetirement can run the whole retirement again.
        isRetirementFailed_ = true;
        throw StateError("native run did not retire before shutdown deadline");
    }
    isRetirementFailed_ = false;
    simulationController_->dispose();
    std::vector<UiFuture<void>> pending;
    // Nothing can be admitted any more, so this snapshot holds every callback the release must
    // wait for.
    for (const auto& [id, future] : *inFlightCallbacks_) pending.push_back(future);
    callbacksSettled_ = whenAll(pending);
    isRetired_ = true;
}

void DesignBrainSimulationSeam::retryNativeRetirement() {
    // Does nothing before any failed attempt, and nothing after success.
    if (isRetirementFailed_ && !isRetired_) retireNativeRun();
}

UiFuture<void> DesignBrainSimulationSeam::releaseEngineInputs(std::function<void()> releaseAction) {
    // Later calls return the first future, and their releaseAction is dropped.
    if (engineInputsRelease_) return *engineInputsRelease_;
    if (!isRetired_) throw StateError("native run must retire before engine inputs are freed");
    // For example, with two callbacks pending at retirement, releaseAction runs only after both
    // have settled.
    engineInputsRelease_ = callbacksSettled_.then([releaseAction = std::move(releaseAction)] { releaseAction(); });
    return *engineInputsRelease_;
}

}  // namespace lv
