#pragma once

#include <QString>
#include <cstdint>
#include <optional>

#include "app/capture/capture_session_format.h"
#include "robot/connection_state.h"
#include "robot/telemetry.h"

namespace lv {

// What became of one observed camera frame; each decision has its fixed text.
enum class CaptureFrameDecision { saved, inferredUnsaved, skippedBusy, droppedSampling, decodeError };
QString captureFrameDecisionText(CaptureFrameDecision decision);

// What opened the incident window of a debug session.
enum class DebugIncidentTrigger { caughtException, operatorMark, robotDisconnect, safetyStop };
QString debugIncidentTriggerText(DebugIncidentTrigger trigger);

// The journal records, each as the fields after "t" in the order they stand
// on disk: the recorder stamps them with `stampRecord` when it journals them.
// Keeping every key order here means a session sent in by a user always reads
// back with the same layout, whichever part of the application made it.
namespace capture_records {

using Json = capture_format::Json;

// "t" first, then the fields in their order.
Json stampRecord(std::int64_t t, const Json& fields);

Json tx(const QString& frame);
Json rx(const QString& message);
// "opaque" is true exactly when the message gave neither a firmware version nor any reading.
Json robotRxDecoded(const TelemetryEvent& event);
// A frame withheld from the robot has no transmitted text; "suppressed" follows from that.
Json robotOutput(const QString& intended, const std::optional<QString>& transmitted,
                 const std::optional<QString>& suppressionReason);
Json state(RobotConnectionState connection);
// "play" or "pause".
Json modeTransition(const QString& state);
// "healthy" or "degraded".
Json streamHealth(const QString& health);
// "emergency_pause" or "robot_disconnect".
Json safetyStop(const QString& reason);
Json caughtError(const QString& error, const QString& stack);
Json mark(const QString& label, const QString& note);
Json incidentTrigger(DebugIncidentTrigger trigger);
Json visual(std::int64_t index, double value);

struct SimFrameSummary {
    std::int64_t tick = 0;
    std::int64_t waveHead = 0;
    std::int64_t pin1Neuron = 0;
    std::int64_t pin2Neuron = 0;
    std::int64_t spikeCount = 0;
    std::int64_t wave1Samples = 0;
    std::int64_t wave2Samples = 0;
};
Json simFrameSummary(const SimFrameSummary& summary);

// A frame that was not saved, with the reason its decision was taken.
Json unsavedFrame(std::int64_t frameId, CaptureFrameDecision decision, const QString& reason);
// A saved frame: its file name follows from the id; the digest is of the JPEG bytes.
Json savedFrame(std::int64_t frameId, std::int64_t seq, const QString& jpegSha256);
// The one frame record a session writes when its byte budget is spent.
Json sizeLimitFrame(std::int64_t frameId);

// A prediction's packed mask, named after its frame and its place in the inference.
Json maskRef(std::int64_t frameId, std::int64_t predictionIndex, std::int64_t width, std::int64_t height,
             const QString& sha256);

// One element of an inference's "predictions": the box is the detected object's left, top, width and height.
Json prediction(const QString& className, double score, double x, double y, double w, double h,
                const std::optional<Json>& maskRef = std::nullopt);

struct Inference {
    std::int64_t frameId = 0;
    std::int64_t startT = 0;
    std::int64_t endT = 0;
    std::optional<double> confidenceThreshold = std::nullopt;
    std::optional<double> nmsIouThreshold = std::nullopt;
    Json timingStats = Json::object();
    Json predictions = Json::array();
    std::optional<QString> error = std::nullopt;
    // Written only by sessions that record verbose inference.
    std::optional<Json> preNmsCandidates = std::nullopt;
    std::optional<Json> preprocessingDecisions = std::nullopt;
};
Json inference(const Inference& record);

struct Detect {
    std::int64_t frameId = 0;
    QString label;
    QString color;
    Json slot;
    double x = 0, y = 0, score = 0, w = 0, h = 0;
    bool accepted = true;
};
Json detect(const Detect& record);

}  // namespace capture_records
}  // namespace lv
