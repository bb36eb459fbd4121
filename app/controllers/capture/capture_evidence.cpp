// Camera frames and detector evidence of a capture session: every observed
// frame is journaled under a frame id, a sample is saved, and every frame
// handed to the detector is closed by exactly one inference record, even when
// the session runs out of room or stops first.
#include "app/controllers/capture/capture_service.h"
#include "app/state/state_error.h"
#include "core/foundation/error_text.h"
#include "vision/sha256.h"

namespace lv {

namespace records = capture_records;
using Json = DefaultCaptureService::Json;

namespace {

// Anything that is not a string yields an empty string.
std::string textOf(const Json& value) { return value.is_string() ? value.get<std::string>() : std::string(); }

// The first of the keys the prediction carries as a non-null value.
Json firstPresent(const Json& prediction, std::initializer_list<const char*> keys) {
    // Returns a null value when no key is present, so entry fields built from it may be null.
    for (const char* key : keys)
        if (prediction.contains(key) && !prediction[key].is_null()) return prediction[key];
    return Json();
}

// A missing key, a non-number value or a non-object yields 0.
double numberOf(const Json& object, const char* key) {
    return object.is_object() && object.contains(key) && object[key].is_number() ? object[key].get<double>() : 0.0;
}

// A mask is kept only when its grid fills width x height exactly: a file of
// any other size could never be checked against its declared dimensions.
std::optional<QByteArray> packedMask(const Json& grid, const Json& width, const Json& height) {
    // Width and height must be integers; a float such as 4.0 is refused.
    if (!grid.is_array() || !width.is_number_integer() || !height.is_number_integer()) return std::nullopt;
    const std::int64_t w = width.get<std::int64_t>(), h = height.get<std::int64_t>();
    if (w < 1 || h < 1 || std::int64_t(grid.size()) != w * h) return std::nullopt;
    std::vector<bool> cells;
    cells.reserve(grid.size());
    // A cell is set when it is true or a nonzero number; strings, nulls and other values count as
    // unset.
    for (const Json& cell : grid) cells.push_back(cell.is_boolean() ? cell.get<bool>() : cell.is_number() && cell != 0);
    return capture_format::packMask(cells);
}

}  // namespace

bool DefaultCaptureService::reserveAdmission(std::int64_t frameId, std::int64_t bytes, bool withInference) {
    const std::int64_t extra = withInference ? kInferenceReserve : 0;
    // The comparison uses >=, so the budget can never be filled exactly: with budget 1000, used
    // 600, reserved tail 200, bytes 150 and an inference reserve of 50, the sum 1000 is refused.
    // Nothing is changed on refusal.
    if (bytesUsed_ + _reservedTail + bytes + extra >= env_.budgetBytes) return false;
    bytesUsed_ += bytes;
    if (withInference) {
        // The inference reserve stays in the tail until recordInferenceResult releases it for this
        // frame id.
        _reservedTail += kInferenceReserve;
        _pendingInference[frameId] = kInferenceReserve;
    }
    return true;
}

// Closes a frame that did not fit by spending the single terminal reserve, then calls stop(true);
// a second call finds the reserve gone and throws.
CaptureFrameAdmission DefaultCaptureService::journalCapacityTerminalFrame(std::int64_t frameId, std::int64_t t) {
    const QByteArray line = capture_format::encodeLine(records::stampRecord(t, records::sizeLimitFrame(frameId)));
    if (!_terminalFrameReserveHeld || line.size() > kTerminalFrameReserve)
        throw StateError("capture frame terminal reservation exhausted");
    _reservedTail -= kTerminalFrameReserve;
    _terminalFrameReserveHeld = false;
    bytesUsed_ += line.size();
    addToBatch(line);
    stop(true);
    // The frame is still reported as admitted, so the caller sees an id for it.
    return {int(frameId)};
}

std::optional<CaptureFrameAdmission> DefaultCaptureService::journalUnsavedFrame(std::int64_t frameId, std::int64_t t,
                                                                               CaptureFrameDecision decision,
                                                                               const QString& reason,
                                                                               bool withInference) {
    const QByteArray line =
        capture_format::encodeLine(records::stampRecord(t, records::unsavedFrame(frameId, decision, reason)));
    // A frame whose unsaved record does not fit is closed by the size-limit record instead.
    if (!reserveAdmission(frameId, line.size(), withInference)) return journalCapacityTerminalFrame(frameId, t);
    addToBatch(line);
    return CaptureFrameAdmission{int(frameId)};
}

std::optional<CaptureFrameAdmission> DefaultCaptureService::observeFrame(const QByteArray& frame, bool inferenceBusy,
                                                                         bool willInfer, bool validJpeg) {
    if (!isCapturing_) return std::nullopt;
    // Every observed frame gets a new id, even one that is then dropped or refused.
    const std::int64_t frameId = ++_lastFrameId;
    const std::int64_t t = elapsedMilliseconds();
    ++observedFrameCount_;
    // recordInferenceStart accepts only ids recorded here.
    _observedFrameIds.insert(frameId);
    // The checks run in order: invalid JPEG, then a busy detector, then the sampling interval;
    // only the last can keep an inference reserve.
    if (!validJpeg)
        return journalUnsavedFrame(frameId, t, CaptureFrameDecision::decodeError, QStringLiteral("invalid_jpeg"), false);
    if (inferenceBusy)
        return journalUnsavedFrame(frameId, t, CaptureFrameDecision::skippedBusy, QStringLiteral("inference_busy"),
                                   false);
    // The interval uses integer division: at sampleFps 3 it is 333 ms, so with a frame saved at
    // t=1000 a frame at t=1300 is not saved. A negative _lastSavedFrameT means nothing was saved
    // yet, and sampleFps 0 turns sampling off.
    if (options_.sampleFps != 0 && _lastSavedFrameT >= 0 && t - _lastSavedFrameT < 1000 / options_.sampleFps)
        return journalUnsavedFrame(frameId, t,
                                   willInfer ? CaptureFrameDecision::inferredUnsaved : CaptureFrameDecision::droppedSampling,
                                   QStringLiteral("sampling_interval"), willInfer);

    // The sequence number advances before admission, so a refused frame still uses one.
    ++_savedSeq;
    // A private copy: the viewer reuses its buffer for the next frame.
    const QByteArray jpeg(frame.constData(), frame.size());
    const QByteArray line =
        capture_format::encodeLine(records::stampRecord(t, records::savedFrame(frameId, _savedSeq, sha256Hex(jpeg))));
    // The room asked for covers both the JPEG bytes and its journal line.
    if (!reserveAdmission(frameId, jpeg.size() + line.size(), willInfer))
        return journalCapacityTerminalFrame(frameId, t);
    // Only an admitted frame restarts the sampling interval.
    _lastSavedFrameT = t;
    ++frameCount_;
    // The frame file is queued before the journal line that names it.
    flushBatch();
    // The queued write captures local copies of the storage handle and working name instead of
    // reading members when it runs.
    auto storage = storage_;
    const QString working = _workingName;
    const QString file = capture_format::frameFileName(frameId);
    enqueue([storage, working, file, jpeg] { return storage->write(working, file, jpeg); });
    addToBatch(line);
    return CaptureFrameAdmission{int(frameId)};
}

bool DefaultCaptureService::recordInferenceStart(int frameId) {
    // An id that was never observed, or any id while not capturing, is refused.
    if (!isCapturing_ || !_observedFrameIds.count(frameId)) return false;
    // A frame admitted with inference already holds its reserve; otherwise the reserve is taken
    // now under the same >= rule as reserveAdmission.
    if (!_pendingInference.contains(frameId)) {
        if (bytesUsed_ + _reservedTail + kInferenceReserve >= env_.budgetBytes) return false;
        _reservedTail += kInferenceReserve;
        _pendingInference[frameId] = kInferenceReserve;
    }
    // A second start for the same frame overwrites the first start time.
    _inferenceStartT[frameId] = elapsedMilliseconds();
    return true;
}

UiFuture<bool> DefaultCaptureService::settleInferenceSubmission(std::optional<int> frameId,
                                                                UiFuture<bool> submission) {
    std::weak_ptr<DefaultCaptureService> weak = weak_from_this();
    UiPromise<bool> answer;
    // The session serial is captured so that a submission settling after the session changed
    // writes nothing into the new session.
    const std::uint64_t session = sessionSerial_;
    submission.onComplete([weak, frameId, answer, session](const UiFuture<bool>& settled) mutable {
        auto self = weak.lock();
        // A destroyed service or a newer session drops self; the answer future still settles.
        if (self && self->sessionSerial_ != session) self.reset();
        CaptureInferenceResult refusal;
        refusal.frameId = frameId;
        if (settled.hasValue()) {
            // An accepted submission records nothing here, because the detector's own result will
            // close the frame; a rejection closes it at once with an error record.
            if (!settled.value() && frameId && self) {
                refusal.error = QStringLiteral("detector_submission_rejected");
                self->recordInferenceResult(refusal);
            }
            answer.setValue(settled.value());
            return;
        }
        if (frameId && self) {
            refusal.error = QStringLiteral("detector_submission_error: ") + errorText(settled.error());
            self->recordInferenceResult(refusal);
        }
        // A failed submission always answers false, whether or not a record could be written.
        answer.setValue(false);
    });
    return answer.future();
}

void DefaultCaptureService::journalTerminalInference(std::int64_t frameId, std::int64_t reservedBytes,
                                                     std::int64_t startT, const QString& error,
                                                     std::optional<double> confidenceThreshold,
                                                     std::optional<double> nmsIouThreshold, const Json& timingStats) {
    const std::int64_t now = elapsedMilliseconds();
    records::Inference record;
    record.frameId = frameId;
    record.startT = startT;
    record.endT = now;
    record.confidenceThreshold = confidenceThreshold;
    record.nmsIouThreshold = nmsIouThreshold;
    record.timingStats = timingStats.is_object() ? timingStats : Json::object();
    record.error = error;
    const QByteArray line = capture_format::encodeLine(records::stampRecord(now, records::inference(record)));
    // The terminal record must fit in the bytes this frame reserved, which were released just
    // before the call.
    if (line.size() > reservedBytes) throw StateError("capture inference terminal reservation exhausted");
    bytesUsed_ += line.size();
    addToBatch(line);
}

void DefaultCaptureService::recordInferenceResult(const CaptureInferenceResult& result) {
    // Results without a frame id are ignored.
    if (!result.frameId) return;
    const std::int64_t frameId = *result.frameId;
    const auto pending = _pendingInference.find(frameId);
    // A frame without a pending reserve was already closed or never reserved, so each frame gets
    // at most one inference record.
    if (pending == _pendingInference.end()) return;
    const std::int64_t reserved = pending->second;
    _pendingInference.erase(frameId);
    // The reserve is released before the full record is tried, so the terminal record on refusal
    // is written within those freed bytes.
    _reservedTail -= reserved;
    const std::int64_t end = elapsedMilliseconds();
    // Without a recorded start, the start equals the end and the record shows zero duration.
    std::int64_t start = end;
    if (const auto started = _inferenceStartT.find(frameId); started != _inferenceStartT.end()) {
        start = started->second;
        _inferenceStartT.erase(started);
    }

    Json entries = Json::array();
    std::vector<QByteArray> detectLines;
    std::vector<std::pair<QString, QByteArray>> masks;
    std::int64_t index = 0;
    const Json predictions = result.predictions.is_array() ? result.predictions : Json::array();
    for (const Json& given : predictions) {
        // The index counts every prediction, including non-objects, so mask file names and default
        // slots follow list positions.
        const std::int64_t i = index++;
        Json copy = given.is_object() ? given : Json::object();
        const Json grid = copy.contains("mask_grid") ? copy["mask_grid"] : Json();
        const Json width = copy.contains("mask_width") ? copy["mask_width"] : Json();
        const Json height = copy.contains("mask_height") ? copy["mask_height"] : Json();
        copy.erase("mask_grid");
        copy.erase("mask_width");
        copy.erase("mask_height");
        // A nested box object is used as given; otherwise one is built from flat x, y, w and h,
        // each null when absent.
        Json box = copy.contains("box") && copy["box"].is_object()
                       ? copy["box"]
                       : Json{{"x", firstPresent(copy, {"x"})}, {"y", firstPresent(copy, {"y"})},
                              {"w", firstPresent(copy, {"w"})}, {"h", firstPresent(copy, {"h"})}};
        Json entry = Json::object();
        // The entry prefers "class" over "label", while the detect record below prefers "label"
        // over "class".
        entry["class"] = firstPresent(copy, {"class", "label"});
        entry["score"] = firstPresent(copy, {"score"});
        entry["box"] = box;
        // A mask is written and referenced only when the grid fits its declared size; the
        // reference carries the hash of the packed bytes.
        if (const auto packed = packedMask(grid, width, height)) {
            const QString path = capture_format::maskFileName(frameId, i);
            entry["mask_ref"] = records::maskRef(frameId, i, width.get<std::int64_t>(), height.get<std::int64_t>(),
                                                 sha256Hex(*packed));
            masks.emplace_back(path, *packed);
        }
        entries.push_back(entry);

        records::Detect detect;
        detect.frameId = frameId;
        detect.label = QString::fromStdString(textOf(firstPresent(copy, {"label", "class"})));
        detect.color = QString::fromStdString(textOf(firstPresent(copy, {"color", "label", "class"})));
        const Json slot = firstPresent(copy, {"slot"});
        // Without a slot, the prediction's list position is used.
        detect.slot = slot.is_null() ? Json(i) : slot;
        detect.x = numberOf(box, "x");
        detect.y = numberOf(box, "y");
        detect.score = numberOf(copy, "score");
        detect.w = numberOf(box, "w");
        detect.h = numberOf(box, "h");
        const Json accepted = firstPresent(copy, {"accepted"});
        // A missing or non-boolean accepted value counts as accepted.
        detect.accepted = accepted.is_boolean() ? accepted.get<bool>() : true;
        detectLines.push_back(capture_format::encodeLine(records::stampRecord(end, records::detect(detect))));
    }

    records::Inference record;
    record.frameId = frameId;
    record.startT = start;
    record.endT = end;
    record.confidenceThreshold = result.confidenceThreshold;
    record.nmsIouThreshold = result.nmsIouThreshold;
    record.timingStats = result.stats.is_object() ? result.stats : Json::object();
    record.predictions = entries;
    record.error = result.error;
    // Candidates and preprocessing decisions go into the record only in verbose mode.
    if (options_.verboseInference) {
        record.preNmsCandidates = result.preNmsCandidates;
        record.preprocessingDecisions = result.preprocessingDecisions;
    }
    const QByteArray line = capture_format::encodeLine(records::stampRecord(end, records::inference(record)));

    // The total covers the inference line, every detect line and every mask file: a 300-byte line,
    // two 120-byte detect lines and one 64-byte mask need 604 bytes.
    std::int64_t total = line.size();
    for (const QByteArray& detectLine : detectLines) total += detectLine.size();
    for (const auto& [path, bytes] : masks) total += bytes.size();
    // On refusal the masks and detect lines are dropped and only an error record closes the frame.
    if (!reserve(total)) {
        journalTerminalInference(frameId, reserved, start, QStringLiteral("capture_size_limit"),
                                 result.confidenceThreshold, result.nmsIouThreshold, record.timingStats);
        return;
    }
    if (!masks.empty()) {
        // Lines already batched go out before the mask writes are queued, and the inference line
        // that names the masks is added after them.
        flushBatch();
        auto storage = storage_;
        const QString working = _workingName;
        for (const auto& [path, bytes] : masks)
            enqueue([storage, working, path = path, bytes = bytes] { return storage->write(working, path, bytes); });
    }
    // The inference line precedes its detect lines in the journal.
    addToBatch(line);
    for (const QByteArray& detectLine : detectLines) addToBatch(detectLine);
}

}  // namespace lv
