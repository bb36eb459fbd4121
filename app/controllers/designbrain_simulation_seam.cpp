/*
 * Guards the native run's lifecycle around one SimulationController. A structural edit first
 * registers a stop of the native run with the controller, and engine callbacks are tracked by id
 * while admission is open. Retirement closes admission, calls the bounded retire function, and
 * only on success disposes the controller and gathers the callbacks still out into one future.
 * releaseEngineInputs must follow a successful retireNativeRun, and its action waits on that
 * future with errors ignored.
 */
#include "app/controllers/designbrain_simulation_seam.h"

#include <vector>

#include "app/controllers/state_error.h"

namespace lv {

DesignBrainSimulationSeam::DesignBrainSimulationSeam(std::shared_ptr<SimulationController> controller,
                                                     std::function<int()> stopNativeRun,
                                                     std::function<bool()> retireNativeRun)
    : controller_(std::move(controller)),
      stopNativeRun_(std::move(stopNativeRun)),
      retireNativeRun_(std::move(retireNativeRun)) {}

void DesignBrainSimulationSeam::upgradeSuspendedForStructuralEdit() {
    controller_->registerStructuralEdit([this] { stopNativeRun_(); });
}

void DesignBrainSimulationSeam::runStructuralEdit(const std::function<void()>& action) {
    upgradeSuspendedForStructuralEdit();
    action();
}

bool DesignBrainSimulationSeam::admitEngineCallback(const UiFuture<void>& done) {
    // Refused from the first retirement attempt on, a failed one included, because nothing turns
    // admitting_ back on.
    if (!admitting_) return false;
    const auto id = nextCallbackId_++;
    // Stored with errors ignored so that one failing callback cannot fail the whenAll that
    // retirement builds.
    callbacks_->emplace(id, done.ignoringErrors());
    // Settled callbacks leave the set; retirement waits only for what is still out.
    done.onSettled([weak = std::weak_ptr(callbacks_), id] {
        if (auto callbacks = weak.lock()) callbacks->erase(id);
    });
    return true;
}

void DesignBrainSimulationSeam::retireNativeRun() {
    if (retired_) return;
    // Admission closes before the retire call, so no callback can join after the pending set is
    // read below.
    admitting_ = false;
    bool stopped = false;
    try {
        stopped = retireNativeRun_();
    } catch (...) {
        stopped = false;
    }
    if (!stopped) {
        failedRetirement_ = true;
        throw StateError("native run did not retire before shutdown deadline");
    }
    failedRetirement_ = false;
    controller_->dispose();
    std::vector<UiFuture<void>> pending;
    for (const auto& [id, future] : *callbacks_) pending.push_back(future);
    inFlight_ = whenAll(pending);
    retired_ = true;
}

void DesignBrainSimulationSeam::retryNativeRetirement() {
    if (failedRetirement_ && !retired_) retireNativeRun();
}

UiFuture<void> DesignBrainSimulationSeam::releaseEngineInputs(std::function<void()> action) {
    if (release_) return *release_;
    if (!retired_) throw StateError("native run must retire before engine inputs are freed");
    // Built once; later calls return this future, and their action is dropped.
    release_ = inFlight_.ignoringErrors().then([action = std::move(action)] { action(); });
    return *release_;
}

}  // namespace lv
