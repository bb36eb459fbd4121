#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>
#include <nlohmann/json.hpp>

#include "app/capture/capture_records.h"
#include "app/capture/capture_storage_base.h"
#include "core/foundation/ui_future.h"
#include "core/sim_frame/sim_frame.h"
#include "robot/telemetry.h"
#include "vision/provenance.h"

namespace lv {

// The options of one capture session, as the capture dialog gathers them.
struct CaptureStartOptions {
    QString appVersion;
    QString buildNumber;
    QString cameraSource = QStringLiteral("robot-mjpeg");
    int width = 320;
    int height = 240;
    // Saved frames per second; 0 saves every frame.
    int sampleFps = 5;
    bool robotConnected = false;
    QString colorDetectorImpl = QStringLiteral("native_opencv");
    VisionProvenance visionProvenance;
    // "training_candidate" or "debug_incident".
    QString captureProfile = QStringLiteral("training_candidate");
    QStringList labels;
    QString notes;
    // The incident window of a debug session: kept before the trigger, recorded after it.
    std::chrono::milliseconds preTrigger{15000};
    std::chrono::milliseconds postTrigger{15000};
    bool verboseInference = false;
    // Journal simulation summaries (debug sessions only).
    bool simState = false;
};

// The id under which a camera frame was journaled, whatever was decided for it.
struct CaptureFrameAdmission {
    int frameId = 0;
};

// One detection result as capture journals it.
struct CaptureInferenceResult {
    std::optional<int> frameId;
    nlohmann::ordered_json predictions = nlohmann::ordered_json::array();
    std::optional<QString> error;
    std::optional<double> confidenceThreshold;
    std::optional<double> nmsIouThreshold;
    nlohmann::ordered_json stats = nlohmann::ordered_json::object();
    nlohmann::ordered_json preNmsCandidates = nlohmann::ordered_json::array();
    nlohmann::ordered_json preprocessingDecisions = nlohmann::ordered_json::object();
};

// The one capture recorder of the process. The page, the robot link, vision
// and the simulation report to it; the capture dialog starts, marks and stops
// sessions and manages the stored ones. This base records nothing: each
// session operation does nothing and reports an idle, empty recorder.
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

    // Sessions. A start while a session records or stops does nothing.
    virtual UiFuture<void> start(const CaptureStartOptions& /*options*/) { return readyFuture(); }
    // {"type": "mark", "label", "note"}, then an operator-mark incident.
    virtual void mark(const QString& /*label*/, const QString& /*note*/) {}
    // Only the first incident of a debug session counts; it fixes the window
    // and stops the session once the time after the trigger has passed.
    virtual void triggerDebugIncident(DebugIncidentTrigger /*trigger*/) {}
    // Reads the stored sessions again (once storage is initialised) and notifies.
    virtual UiFuture<void> refreshSessions() { return readyFuture(); }
    // Both do nothing while a session records.
    virtual UiFuture<void> deleteSession(const QString& /*name*/) { return readyFuture(); }
    // Fails with the validation problem when the session cannot be finished.
    virtual UiFuture<void> recoverSession(const QString& /*name*/) { return readyFuture(); }
    // Newest first.
    virtual std::vector<CaptureSessionInfo> sessions() const { return {}; }
    // Empty until storage is initialised.
    virtual QString capturesPath() const { return {}; }
    virtual bool isInitialized() const { return false; }
    virtual bool isStopping() const { return false; }
    // The session clock: 0 when no session ever ran; it stands still once a session stops.
    virtual std::int64_t elapsedMilliseconds() const { return 0; }
    virtual std::int64_t frameCount() const { return 0; }
    virtual std::int64_t bytesUsed() const { return 0; }
    // The stored sessions together exceed 500 MiB.
    virtual bool capturesOverWarningSize() const { return false; }

    // The camera-frame hook's side. Without a recording session a frame gets
    // no admission, and a submission's answer passes through unchanged
    // (false after an error): that is all a recorder without sessions does.
    virtual bool isCapturing() const { return false; }
    // Whether inference records of the running session carry the detector's
    // candidates and preprocessing decisions.
    virtual bool verboseInference() const { return false; }
    virtual std::optional<CaptureFrameAdmission> observeFrame(const QByteArray& frame, bool inferenceBusy,
                                                              bool willInfer, bool validJpeg);
    virtual bool recordInferenceStart(int frameId);
    virtual UiFuture<bool> settleInferenceSubmission(std::optional<int> frameId, UiFuture<bool> submission);
    virtual void recordInferenceResult(const CaptureInferenceResult& result);
};

}  // namespace lv
