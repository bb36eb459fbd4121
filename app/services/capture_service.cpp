/*
 * Gives the base recorder's camera-frame side: no frame gets an admission, no inference start is
 * recorded, results are dropped, and a submission's answer is passed on.
 */
#include "app/services/capture_service.h"

namespace lv {

std::optional<CaptureFrameAdmission> CaptureService::observeFrame(const QByteArray&, bool, bool, bool) {
    return std::nullopt;
}

bool CaptureService::recordInferenceStart(int) { return false; }

UiFuture<bool> CaptureService::settleInferenceSubmission(std::optional<int>, UiFuture<bool> submission) {
    UiPromise<bool> promise;
    submission.onComplete([promise](const UiFuture<bool>& settled) mutable {
        // A submission that settled without a value, as after an error, answers false instead of
        // passing the failure on.
        promise.setValue(settled.hasValue() && settled.value());
    });
    return promise.future();
}

void CaptureService::recordInferenceResult(const CaptureInferenceResult&) {}

}  // namespace lv
