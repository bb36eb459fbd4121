#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "app/state/simulation_controller.h"
#include "core/foundation/ordered.h"
#include "core/foundation/ui_future.h"

namespace lv {

// Stands between the page, the run control and the native run: it admits the
// engine's payload callbacks only while the run is alive and keeps track of
// those in flight, turns a structural edit into a stop of a parked run,
// retires the run at shutdown, and frees the engine memory only once the run
// has retired and every admitted callback has settled.
class DesignBrainSimulationSeam {
public:
    DesignBrainSimulationSeam(std::shared_ptr<SimulationController> simulationController,
                              std::function<void()> stopThreadAction, std::function<bool()> retireAction);

    // Runs `callback` at once and returns its future, or refuses it (runs
    // nothing, returns none) once retirement began.
    std::optional<UiFuture<void>> admitBufferCallback(const std::function<UiFuture<void>()>& callback);
    // A parking or parked run is stopped before the network changes shape.
    void upgradeForStructuralEdit();
    void runStructuralEdit(const std::function<void()>& edit);

    // Throws StateError "native run did not retire before shutdown deadline"
    // when the bounded stop fails; the seam then stays quarantined.
    void retireNativeRun();
    void retryNativeRetirement();

    // Runs `releaseAction` once, after retirement and after the callbacks
    // admitted before it settled; the same future on every later call.
    // Throws StateError before the run has retired.
    UiFuture<void> releaseEngineInputs(std::function<void()> releaseAction);

    bool isRetired() const { return isRetired_; }
    bool isRetirementFailed() const { return isRetirementFailed_; }
    bool isAdmitting() const { return isAdmitting_; }
    int inFlightCallbacks() const { return static_cast<int>(inFlightCallbacks_->size()); }
    // Completes once the callbacks admitted before retirement have settled.
    UiFuture<void> callbacksSettled() const { return callbacksSettled_; }

private:
    std::shared_ptr<SimulationController> simulationController_;
    std::function<void()> stopThreadAction_;
    std::function<bool()> retireAction_;
    std::uint64_t nextCallbackId_ = 0;
    // Shared so a callback settling after the seam is gone finds nothing to update.
    std::shared_ptr<OrderedMap<std::uint64_t, UiFuture<void>>> inFlightCallbacks_ =
        std::make_shared<OrderedMap<std::uint64_t, UiFuture<void>>>();
    bool isRetired_ = false;
    bool isRetirementFailed_ = false;
    bool isAdmitting_ = true;
    UiFuture<void> callbacksSettled_ = readyFuture();
    std::optional<UiFuture<void>> engineInputsRelease_;
};

}  // namespace lv
