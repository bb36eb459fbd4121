#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "app/controllers/simulation_controller.h"
#include "core/foundation/ordered.h"
#include "core/foundation/ui_future.h"

namespace lv {

// Stands between the page and the native run: structural edits, the
// retirement of the run at shutdown, and the release of the engine memory,
// which must wait until the run has retired and its callbacks have settled.
class DesignBrainSimulationSeam {
public:
    DesignBrainSimulationSeam(std::shared_ptr<SimulationController> controller, std::function<int()> stopNativeRun,
                              std::function<bool()> retireNativeRun);

    void runStructuralEdit(const std::function<void()>& action);
    void upgradeSuspendedForStructuralEdit();

    // An engine callback in flight; refused (false) once retirement began.
    bool admitEngineCallback(const UiFuture<void>& done);

    // Throws StateError "native run did not retire before shutdown deadline"
    // when the bounded stop fails; the seam then stays in its failed state.
    void retireNativeRun();
    void retryNativeRetirement();

    // Runs `action` once the retired run's callbacks have settled; the same
    // future on later calls. Throws StateError before the run has retired.
    UiFuture<void> releaseEngineInputs(std::function<void()> action);

    bool hasFailedRetirement() const { return failedRetirement_; }
    bool isRetired() const { return retired_; }
    bool isAdmitting() const { return admitting_; }
    UiFuture<void> inFlight() const { return inFlight_; }

private:
    std::shared_ptr<SimulationController> controller_;
    std::function<int()> stopNativeRun_;
    std::function<bool()> retireNativeRun_;
    bool admitting_ = true;
    bool retired_ = false;
    bool failedRetirement_ = false;
    std::uint64_t nextCallbackId_ = 0;
    // Shared so a callback settling after the seam is gone finds nothing to update.
    std::shared_ptr<OrderedMap<std::uint64_t, UiFuture<void>>> callbacks_ =
        std::make_shared<OrderedMap<std::uint64_t, UiFuture<void>>>();
    UiFuture<void> inFlight_ = readyFuture();
    std::optional<UiFuture<void>> release_;
};

}  // namespace lv
