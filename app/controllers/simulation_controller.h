#pragma once

#include <functional>
#include <memory>

#include "app/controllers/change_notifier.h"
#include "core/foundation/clock.h"

namespace lv {

enum class SimulationRunState { stopped, playing, suspending, suspended };

// The four callbacks one tick runs.
class SimulationTickDelegates {
public:
    SimulationTickDelegates(std::function<void()> robotStep, std::function<bool()> waveRefreshWanted,
                            std::function<void()> waveRefresh, std::function<void()> framePublisher)
        : robotStep_(std::move(robotStep)),
          waveRefreshWanted_(std::move(waveRefreshWanted)),
          waveRefresh_(std::move(waveRefresh)),
          framePublisher_(std::move(framePublisher)) {}

    void robotStep() const { robotStep_(); }
    void tick() const {
        robotStep_();
        if (waveRefreshWanted_()) waveRefresh_();
        framePublisher_();
    }

private:
    std::function<void()> robotStep_;
    std::function<bool()> waveRefreshWanted_;
    std::function<void()> waveRefresh_;
    std::function<void()> framePublisher_;
};

// Run state of the brain and the 16 ms ticker that runs for the page's life.
class SimulationController {
public:
    static constexpr int kTickMs = 16;

    explicit SimulationController(TimerFactory& timers = TimerFactory::system()) : timers_(timers) {}

    ValueNotifier<bool>& isPlaying() { return isPlaying_; }
    SimulationRunState runState() const { return runState_; }
    bool structuralEditPending() const { return structuralEditPending_; }
    bool isDisposed() const { return disposed_; }
    bool isTicking() const { return ticker_ != nullptr; }

    // Runs the robot step at once, then every 16 ms the full tick, or only the
    // robot step while the engine is parked or a structural edit is pending.
    void startTicker(SimulationTickDelegates delegates);
    bool togglePlaying();
    // A parked run is stopped by `stop`, so the next Play starts afresh.
    void registerStructuralEdit(const std::function<void()>& stop);
    void dispose();

private:
    void tick();

    TimerFactory& timers_;
    ValueNotifier<bool> isPlaying_{false};
    SimulationRunState runState_ = SimulationRunState::stopped;
    bool structuralEditPending_ = false;
    bool disposed_ = false;
    std::unique_ptr<SimulationTickDelegates> delegates_;
    std::unique_ptr<TimerHandle> ticker_;
};

}  // namespace lv
