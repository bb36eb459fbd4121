#pragma once

#include <QString>
#include <functional>
#include <optional>

#include "core/foundation/ui_future.h"
#include "core/sim_frame/sim_frame.h"
#include "robot/telemetry.h"

namespace lv {

// The one capture recorder, as far as the page's start-up and teardown use it.
class CaptureService {
public:
    virtual ~CaptureService() = default;
    virtual int addListener(std::function<void()> listener) = 0;
    virtual void removeListener(int id) = 0;
    // Initialises capture storage once, then refreshes the list of sessions.
    virtual UiFuture<void> initialize() = 0;
    // Journals {"type": "mode_transition", "domain": "simulation", "state": state}.
    virtual void recordModeTransition(const QString& state) = 0;
    // Journals {"type": "visual", "index": index, "value": value}: one write of a visual input.
    virtual void recordVisual(int index, double value) = 0;
    // Every published simulation frame; only a debug-incident capture keeps a summary of some.
    virtual void recordSimFrameSummary(const SimFrame& frame) = 0;

    // The robot link's journal. Each does nothing unless a session records;
    // a recorder that keeps no robot journal leaves them as they are.
    // {"type": "rx", "data": text}: one frame as the robot sent it.
    virtual void recordRx(const QString& /*text*/) {}
    // {"type": "tx", "data": text}: one frame as the application composed it.
    virtual void recordTx(const QString& /*text*/) {}
    // {"type": "robot_output", "intended", "transmitted" (null when not sent),
    // "suppressed", and "suppression_reason" when there is one}.
    virtual void recordRobotOutput(const QString& /*intended*/, const std::optional<QString>& /*reason*/,
                                   const std::optional<QString>& /*transmitted*/) {}
    // {"type": "robot_rx_decoded", ...}: one decoded telemetry frame.
    virtual void recordDecodedRobotRx(const TelemetryEvent& /*event*/) {}
    // {"type": "caught_error", "error", "stack"}; raises a debug incident.
    virtual void recordCaughtException(const QString& /*error*/, const QString& /*stack*/) {}
    // {"type": "state", "connection": name}; "disconnected" raises a debug incident.
    virtual void recordState(const QString& /*name*/) {}
    // {"type": "safety_stop", "reason": reason}; raises a debug incident.
    virtual void recordSafetyStop(const QString& /*reason*/) {}
    // {"type": "stream_health", "health": text}.
    virtual void recordStreamHealth(const QString& /*health*/) {}
    // Kept for the manifests of later sessions; a blank version is ignored.
    virtual void updateFirmwareVersion(const std::optional<QString>& /*version*/) {}
    virtual void updateProtocolVersion(std::optional<int> /*version*/) {}
    // The text of the brain now on the page, after a load or save; none for a
    // fresh brain. A recorder that keeps no brain digest ignores it.
    virtual void updateBrainFileContent(const std::optional<QString>& text) { (void)text; }
    // The stop already running when there is one; a finished future when no capture is active.
    virtual UiFuture<void> stop(bool endedClean = true) = 0;
};

}  // namespace lv
