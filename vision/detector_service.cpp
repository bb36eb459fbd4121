/*
 * A UI-thread front for the detector. start creates the Detector once and routes its raw results
 * through DetectionResult::fromRaw to the results signal. processFrame forwards frames. stop
 * detaches the listener, stops and drops the detector, and sets closed_, which silences any later
 * emit.
 */
#include "vision/detector_service.h"

#include <QTimer>

#include "vision/detector/detector.h"

namespace lv {

DetectorService::DetectorService(TimerFactory& timers, QObject* parent) : QObject(parent), timers_(timers) {}

DetectorService::~DetectorService() {
    if (detector_) detector_->stop();
}

UiFuture<void> DetectorService::start(const VisionModelPackage& package) {
    // Once started, later calls do nothing and complete at once.
    if (started_) return readyFuture();
    try {
        detector_ = answerTimeoutMs_ > 0 ? Detector::start(package, timers_, answerTimeoutMs_)
                                         : Detector::start(package, timers_);
    } catch (...) {
        started_ = false;
        return failedFuture(std::current_exception());
    }
    detector_->setRawResultListener([this](const nlohmann::ordered_json& raw) {
        if (!closed_) emit results(DetectionResult::fromRaw(raw));
    });
    started_ = true;
    return readyFuture();
}

UiFuture<bool> DetectorService::processFrame(const QByteArray& frame, std::optional<int> frameId, bool verbose) {
    if (!detector_) {
        UiPromise<bool> later;
        // A zero-delay timer delivers false on a later event-loop turn.
        QTimer::singleShot(0, [later]() mutable { later.setValue(false); });
        return later.future();
    }
    return readyFuture(detector_->processFrame(frame, frameId, verbose));
}

void DetectorService::stop() {
    if (detector_) {
        // The listener is cleared first so that no result reaches this object while the detector
        // stops.
        detector_->setRawResultListener(nullptr);
        detector_->stop();
        detector_.reset();
    }
    started_ = false;
    closed_ = true;
}

}  // namespace lv
