/*
 * Works out how a connected robot changes what live tuning may do, and gives the availability
 * value a hash so it can key std::hash-based containers.
 */
#include "app/features/live_tuning/live_tuning_availability.h"

namespace lv {

LiveTuningAvailability LiveTuningAvailability::withRobotLock(bool robotConnected) const {
    using Kind = LiveTuningAvailabilityKind;
    // Hidden tuning stays hidden whether or not a robot is connected.
    if (kind == Kind::hidden) return *this;
    // The route mode and revision are kept so that, once the robot is gone, the lock can be lifted
    // back to the run's own state.
    if (robotConnected) return {Kind::robotLocked, routeMode, runRevision};
    // Without a robot, only a locked value changes; any other kind is returned as it is.
    if (kind != Kind::robotLocked) return *this;
    switch (routeMode) {
        case LiveTuningRouteMode::starting:
            return starting();
        case LiveTuningRouteMode::active:
            // For example {robotLocked, active, 3} becomes {activeEditable, active, 3}, while a
            // revision of 0 falls through to hidden.
            if (runRevision > 0) return {Kind::activeEditable, LiveTuningRouteMode::active, runRevision};
            break;
        case LiveTuningRouteMode::suspended:
            if (runRevision > 0) return {Kind::suspendedEditable, LiveTuningRouteMode::suspended, runRevision};
            break;
        case LiveTuningRouteMode::hidden:
            break;
    }
    return hidden();
}

std::size_t LiveTuningAvailability::hash() const {
    std::size_t seed = std::hash<int>{}(static_cast<int>(kind));
    // Each field is mixed into the seed with shifts, so the same values in another field order
    // give a different hash.
    const auto combine = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    combine(std::hash<int>{}(static_cast<int>(routeMode)));
    combine(std::hash<std::int64_t>{}(runRevision));
    return seed;
}

}  // namespace lv
