/*
 * Builds the JSON fields of each journal record kind and gives each frame decision and incident
 * trigger its fixed text. Every builder starts from an object holding only "type" and adds keys
 * one at a time. Json is an ordered_json, so insertion order becomes the key order on disk.
 * stampRecord then puts "t" in front, giving each record the layout t, type, fields. QStrings are
 * written as UTF-8 through toStdString.
 */
#include "app/capture/capture_records.h"

namespace lv {

// The switch names every enumerator. The empty return is reached only by a value outside the enum,
// such as a cast integer.
QString captureFrameDecisionText(CaptureFrameDecision decision) {
    switch (decision) {
        case CaptureFrameDecision::saved: return QStringLiteral("saved");
        case CaptureFrameDecision::inferredUnsaved: return QStringLiteral("inferred_unsaved");
        case CaptureFrameDecision::skippedBusy: return QStringLiteral("skipped_busy");
        case CaptureFrameDecision::droppedSampling: return QStringLiteral("dropped_sampling");
        case CaptureFrameDecision::decodeError: return QStringLiteral("decode_error");
    }
    return {};
}

QString debugIncidentTriggerText(DebugIncidentTrigger trigger) {
    switch (trigger) {
        case DebugIncidentTrigger::caughtException: return QStringLiteral("caught_exception");
        case DebugIncidentTrigger::operatorMark: return QStringLiteral("operator_mark");
        case DebugIncidentTrigger::robotDisconnect: return QStringLiteral("robot_disconnect");
        case DebugIncidentTrigger::safetyStop: return QStringLiteral("safety_stop");
    }
    return {};
}

namespace capture_records {

namespace {

std::string text(const QString& value) { return value.toStdString(); }

Json typed(const char* type) {
    Json fields = Json::object();
    fields["type"] = type;
    return fields;
}

// The records whose fields after "type" are texts, in the order given.
Json textRecord(const char* type, std::initializer_list<std::pair<const char*, QString>> texts) {
    Json fields = typed(type);
    for (const auto& [key, value] : texts) fields[key] = text(value);
    return fields;
}

// Absent becomes JSON null, so the key is written either way.
Json optionalReal(const std::optional<double>& value) { return value ? Json(*value) : Json(nullptr); }

}  // namespace

// A "t" among the fields is dropped rather than overriding the stamp. Example: t = 42 with
// {"type":"tx","data":"x"} gives {"t":42,"type":"tx","data":"x"}.
Json stampRecord(std::int64_t t, const Json& fields) {
    Json record = Json::object();
    record["t"] = t;
    for (const auto& [key, value] : fields.items())
        if (key != "t") record[key] = value;
    return record;
}

Json tx(const QString& frame) { return textRecord("tx", {{"data", frame}}); }

Json rx(const QString& message) { return textRecord("rx", {{"data", message}}); }

Json robotRxDecoded(const TelemetryEvent& event) {
    Json fields = typed("robot_rx_decoded");
    // firmware_version is always present, as null when absent. Each reading is written only when
    // the event has it.
    fields["firmware_version"] = event.version ? Json(text(*event.version)) : Json(nullptr);
    if (event.mic) fields["microphone"] = Json{{"frequency", event.mic->freq}, {"volume", event.mic->vol}};
    if (event.dist) fields["distance"] = Json{{"distance", event.dist->distance}};
    if (event.battery)
        fields["battery"] = Json{{"raw_adc", event.battery->rawAdc}, {"percent", event.battery->percent}};
    if (event.imu)
        fields["imu"] = Json{{"tap", event.imu->tap}, {"motion", event.imu->motion}, {"tilt", event.imu->tilt}};
    // An event carrying only a battery reading gives opaque = false; one with nothing gives true.
    fields["opaque"] = !event.version && !event.mic && !event.dist && !event.battery && !event.imu;
    return fields;
}

Json robotOutput(const QString& intended, const std::optional<QString>& transmitted,
                 const std::optional<QString>& suppressionReason) {
    Json fields = typed("robot_output");
    fields["intended"] = text(intended);
    fields["transmitted"] = transmitted ? Json(text(*transmitted)) : Json(nullptr);
    fields["suppressed"] = !transmitted;
    // suppression_reason is written whenever it is given, independent of transmitted.
    if (suppressionReason) fields["suppression_reason"] = text(*suppressionReason);
    return fields;
}

Json state(RobotConnectionState connection) {
    return textRecord("state", {{"connection", robotConnectionStateName(connection)}});
}

Json modeTransition(const QString& state) {
    // domain is always "simulation".
    return textRecord("mode_transition", {{"domain", QStringLiteral("simulation")}, {"state", state}});
}

Json streamHealth(const QString& health) { return textRecord("stream_health", {{"health", health}}); }

Json safetyStop(const QString& reason) { return textRecord("safety_stop", {{"reason", reason}}); }

Json caughtError(const QString& error, const QString& stack) {
    return textRecord("caught_error", {{"error", error}, {"stack", stack}});
}

Json mark(const QString& label, const QString& note) { return textRecord("mark", {{"label", label}, {"note", note}}); }

Json incidentTrigger(DebugIncidentTrigger trigger) {
    return textRecord("incident_trigger", {{"trigger", debugIncidentTriggerText(trigger)}});
}

Json visual(std::int64_t index, double value) {
    Json fields = typed("visual");
    fields["index"] = index;
    fields["value"] = value;
    return fields;
}

Json simFrameSummary(const SimFrameSummary& summary) {
    Json fields = typed("sim_frame_summary");
    fields["tick"] = summary.tick;
    fields["wave_head"] = summary.waveHead;
    fields["pin_1_neuron"] = summary.pin1Neuron;
    fields["pin_2_neuron"] = summary.pin2Neuron;
    fields["spike_count"] = summary.spikeCount;
    fields["wave_1_samples"] = summary.wave1Samples;
    fields["wave_2_samples"] = summary.wave2Samples;
    return fields;
}

Json unsavedFrame(std::int64_t frameId, CaptureFrameDecision decision, const QString& reason) {
    Json fields = typed("frame");
    fields["frame_id"] = frameId;
    // A saved decision belongs in savedFrame, because checkFirstPass requires saved records to
    // carry file, seq and jpeg_sha256.
    fields["decision"] = text(captureFrameDecisionText(decision));
    fields["reason"] = text(reason);
    return fields;
}

Json savedFrame(std::int64_t frameId, std::int64_t seq, const QString& jpegSha256) {
    Json fields = typed("frame");
    fields["frame_id"] = frameId;
    fields["decision"] = "saved";
    fields["reason"] = "sampling_admitted";
    // Frame id 7 gives "frames/f000007.jpg", which fits the validator's frames pattern.
    fields["file"] = text(capture_format::frameFileName(frameId));
    fields["seq"] = seq;
    // The digest is stored lower-cased, whatever case the caller passed.
    fields["jpeg_sha256"] = text(jpegSha256.toLower());
    return fields;
}

Json sizeLimitFrame(std::int64_t frameId) {
    return unsavedFrame(frameId, CaptureFrameDecision::droppedSampling, QStringLiteral("session_size_limit"));
}

Json maskRef(std::int64_t frameId, std::int64_t predictionIndex, std::int64_t width, std::int64_t height,
             const QString& sha256) {
    Json ref = Json::object();
    // Frame 7 with prediction 2 gives "masks/f000007_p002.bin". The encoding is the constant that
    // validMaskRef demands.
    ref["file"] = text(capture_format::maskFileName(frameId, predictionIndex));
    ref["encoding"] = capture_format::maskEncoding;
    ref["width"] = width;
    ref["height"] = height;
    ref["sha256"] = text(sha256.toLower());
    return ref;
}

Json prediction(const QString& className, double score, double x, double y, double w, double h,
                const std::optional<Json>& maskRef) {
    Json entry = Json::object();
    entry["class"] = text(className);
    entry["score"] = score;
    entry["box"] = Json{{"x", x}, {"y", y}, {"w", w}, {"h", h}};
    // With no mask the key is left out, and the validator skips a prediction that has none.
    if (maskRef) entry["mask_ref"] = *maskRef;
    return entry;
}

Json inference(const Inference& record) {
    Json fields = typed("inference");
    fields["frame_id"] = record.frameId;
    fields["start_t"] = record.startT;
    fields["end_t"] = record.endT;
    // The thresholds are written as null when unset. The two verbose fields below are left out
    // entirely when unset.
    fields["confidence_threshold"] = optionalReal(record.confidenceThreshold);
    fields["nms_iou_threshold"] = optionalReal(record.nmsIouThreshold);
    fields["timing_stats"] = record.timingStats;
    fields["predictions"] = record.predictions;
    fields["error"] = record.error ? Json(text(*record.error)) : Json(nullptr);
    if (record.preNmsCandidates) fields["pre_nms_candidates"] = *record.preNmsCandidates;
    if (record.preprocessingDecisions) fields["preprocessing_decisions"] = *record.preprocessingDecisions;
    return fields;
}

Json detect(const Detect& record) {
    Json fields = typed("detect");
    fields["frame_id"] = record.frameId;
    fields["label"] = text(record.label);
    fields["color"] = text(record.color);
    fields["slot"] = record.slot;
    fields["x"] = record.x;
    fields["y"] = record.y;
    fields["score"] = record.score;
    fields["w"] = record.w;
    fields["h"] = record.h;
    fields["accepted"] = record.accepted;
    return fields;
}

}  // namespace capture_records
}  // namespace lv
