#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace lv {

// Whether and how the weight of one connection may be tuned while a brain plays.
enum class LiveTuningAvailabilityKind {
    hidden,             // tuning is not offered
    starting,           // the run is being prepared; editing unlocks once it is ready
    activeEditable,     // the running run's weights may be edited
    suspendedEditable,  // the simulation is paused; the parked run may be edited
    robotLocked,        // a robot is connected; tuning is offered only in simulation
};

// The state of the engine run that a tuning would address.
enum class LiveTuningRouteMode { hidden, starting, active, suspended };

// What live tuning may do right now, and which engine run an edit would address.
struct LiveTuningAvailability {
    LiveTuningAvailabilityKind kind = LiveTuningAvailabilityKind::hidden;
    LiveTuningRouteMode routeMode = LiveTuningRouteMode::hidden;
    std::int64_t runRevision = 0;

    static constexpr LiveTuningAvailability hidden() { return {}; }
    static constexpr LiveTuningAvailability starting() {
        return {LiveTuningAvailabilityKind::starting, LiveTuningRouteMode::starting, 0};
    }

    bool interactionAvailable() const { return kind != LiveTuningAvailabilityKind::hidden; }
    // Editing a run is refused while a robot drives from it; once the robot is
    // gone the run's own state decides again.
    LiveTuningAvailability withRobotLock(bool robotConnected) const;

    bool operator==(const LiveTuningAvailability&) const = default;
    std::size_t hash() const;
};

}  // namespace lv

template <>
struct std::hash<lv::LiveTuningAvailability> {
    std::size_t operator()(const lv::LiveTuningAvailability& value) const noexcept { return value.hash(); }
};
