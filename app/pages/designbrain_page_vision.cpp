/*
 * Starts the camera object detector and carries its detections into the brain's sensory inputs.
 * initImageDetector loads the vision model package, fills the camera target labels and icons from
 * it, starts the detector, and subscribes its results to _onDetectionResult. Both stages are
 * admitted through _asyncLifecycle. The vision session held by DesignBrainPageStatics is shared
 * throughout. Its detectorService marks which detector is current, and it also holds the latest
 * results and stats. _forgetCameraSight clears them and drives the inputs back to empty.
 */
#include <QDebug>
#include <QPointer>
#include <stdexcept>

#include "app/controllers/image_preprocessor.h"
#include "app/controllers/page_vision.h"
#include "app/features/live_panel/live_panel_builder.h"
#include "app/pages/designbrain_page_state.h"
#include "canvas/presentation/state/infinite_canvas_controller.h"
#include "vision/model_package.h"
#include "vision/model_package_error.h"

namespace lv {
namespace {

// An absent package is not a failure of the page's work: it settles as a
// package without a manifest, so quitting does not report it as one.
UiFuture<VisionModelPackage> absentAsEmpty(const UiFuture<VisionModelPackage>& loading) {
    // A loaded package passes through unchanged. Only VisionModelNotInstalledException becomes an
    // empty package, and every other error is passed on as it was.
    UiPromise<VisionModelPackage> promise;
    loading.onComplete([promise](const UiFuture<VisionModelPackage>& done) mutable {
        if (done.hasValue()) {
            promise.setValue(done.value());
            return;
        }
        try {
            std::rethrow_exception(done.error());
        } catch (const VisionModelNotInstalledException&) {
            promise.setValue(VisionModelPackage{});
        } catch (...) {
            promise.setError(std::current_exception());
        }
    });
    return promise.future();
}

// The sentence beside the object targets when the detector could not start.
QString detectorFailureReason(std::exception_ptr error) {
    // A package error gives its own user message, and another std::exception gives its text inside
    // a sentence. Anything else gives the plain sentence below.
    try {
        std::rethrow_exception(error);
    } catch (const VisionModelPackageException& e) {
        return e.userMessage();
    } catch (const std::exception& e) {
        return QStringLiteral("The object detector failed to start: %1").arg(QString::fromUtf8(e.what()));
    } catch (...) {
    }
    return QStringLiteral("The object detector failed to start.");
}

}  // namespace

void DesignBrainPageState::initImageDetector() {
    // A quiesced page starts no detector.
    if (lifecycle._isQuiesced) return;
    auto vision = DesignBrainPageStatics::instance().visionSession();
    auto detector = deps_.makeDetectorService();
    // The detector is recorded before loading begins. Later callbacks compare the session's
    // detector with this one, so a detector replaced by a later call stops itself instead of
    // taking over.
    vision->detectorService = detector;
    QPointer<DesignBrainPageState> self(this);

    // Either stage: the service stops and the page goes on without a
    // detector. An absent package is no fault: colour targets work as before
    // and object targets say why they cannot. A refused package or a detector
    // that would not start is shown on the banner and beside the object
    // targets, before anyone picks one that could never be seen.
    const auto onFailure = [self, detector](std::exception_ptr error) {
        // The detector stops before the page check, so it stops even when the page is gone.
        detector->stop();
        if (!self) return;
        bool absent = false;
        try {
            std::rethrow_exception(error);
        } catch (const VisionModelNotInstalledException&) {
            absent = true;
        } catch (...) {
        }
        self->setState([&] {
            // An absent package records no failure and gives the fixed not-installed reason. The
            // session's detector is cleared only if it is still this one.
            if (!absent) self->cards._detectorFailure = error;
            self->cards.objectTargetsUnavailableReason =
                absent ? VisionModelNotInstalledException::reason() : detectorFailureReason(error);
            auto session = DesignBrainPageStatics::instance().visionSession();
            if (session->detectorService == detector) session->detectorService.reset();
            DesignBrainPageStatics::instance().isDetectorBusy = false;
        });
    };
    // When the lifecycle retires the work, the detector stops whether it ended with a result or an
    // error.
    const auto stopWhenRetired = [detector](std::exception_ptr, const QString&) { detector->stop(); };

    DesignBrainAdmitOptions<VisionModelPackage> options;
    options.onError = [onFailure](std::exception_ptr error, const QString&) { onFailure(error); };
    options.retiredCallback = [detector](const VisionModelPackage&) { detector->stop(); };
    options.retiredOnError = stopWhenRetired;
    _asyncLifecycle->admit<VisionModelPackage>(
        absentAsEmpty(deps_.loadVisionModel()),
        [self, detector, onFailure, stopWhenRetired](const VisionModelPackage& package) {
            if (!self) return;
            // An empty package from absentAsEmpty arrives here as a value and is turned back into
            // the absent failure.
            if (!package.manifest) return onFailure(std::make_exception_ptr(VisionModelNotInstalledException()));
            self->cards.objectTargetsUnavailableReason.clear();
            // The first seven labels are kept as they are, and the rest are rebuilt from the
            // manifest. For example, ten labels keep the first seven.
            const QStringList fixed = self->cards.cameraTargetLabels.mid(0, 7);
            self->cards.cameraTargetLabels =
                package.manifest ? buildVisionCameraMenu(*package.manifest, fixed) : fixed + package.visualTargetLabels();
            const auto icons = package.visualTargetIcons();
            // Icons are merged into the existing map, so entries under other keys stay.
            for (auto it = icons.begin(); it != icons.end(); ++it) self->cards.cameraTargetIcons[it->first] = it->second;
            if (self->canvas._canvasControllerInitialized && self->canvas.canvasController)
                self->canvas.canvasController->setVisualTargetContract(self->cards.cameraTargetIcons,
                                                                       self->cards.cameraTargetLabels);
            DesignBrainAdmitOptions<void> startOptions;
            startOptions.onError = [onFailure](std::exception_ptr error, const QString&) { onFailure(error); };
            startOptions.retiredCallback = [detector](const std::monostate&) { detector->stop(); };
            startOptions.retiredOnError = stopWhenRetired;
            self->_asyncLifecycle->admit<void>(
                detector->start(package),
                [self, detector](const std::monostate&) {
                    if (!self) return;
                    auto session = DesignBrainPageStatics::instance().visionSession();
                    // A detector replaced while it was starting is stopped without subscribing.
                    if (session->detectorService != detector) {
                        detector->stop();
                        return;
                    }
                    self->setState([&] {
                        self->cards._detectorFailure = nullptr;
                        // The session keeps the subscription, replacing any earlier one. Results
                        // reach _onDetectionResult only while the page exists.
                        session->resultSubscription = std::make_unique<DetectorResultSubscription>(
                            *detector, [self](const DetectionResult& result) {
                                if (self) self->_onDetectionResult(result);
                            });
                    });
                },
                QStringLiteral("detector_start_callback"), std::move(startOptions));
        },
        QStringLiteral("vision_model_callback"), std::move(options));
}

bool DesignBrainPageState::containRecognition(const Recognition& recognition, const QStringList& areaParts) const {
    return page_vision::containRecognition(recognition, areaParts);
}

bool DesignBrainPageState::containImage(const QRectF& box, const QStringList& areaParts) const {
    return page_vision::containImage(box, areaParts);
}

// The label count comes from the canvas controller when there is one, otherwise from the card's
// labels.
void DesignBrainPageState::countEyeSensorConnection() {
    auto& statics = DesignBrainPageStatics::instance();
    const qsizetype labels =
        canvas.canvasController ? canvas.canvasController->visualTargetLabels().size() : cards.cameraTargetLabels.size();
    statics.eyeObjectTargetCount = page_vision::countEyeSensorConnection(
        *statics.mapSensoryNeuron, labels, statics.nodeLeftEyeSensor()->key.text(),
        fixedNodes.nodeRightEyeSensor->key.text());
}

void DesignBrainPageState::_refreshCameraPreview() {
    // The preview is refreshed only when the page is live, mounted, in the playing menu and has a
    // live panel builder.
    if (lifecycle._isQuiesced || !mounted() || !isPlayingMenu() || !livePanelBuilder_) return;
    livePanelBuilder_->refreshCamera(QSizeF(element_->size()));
}

QSet<QString> DesignBrainPageState::_activeAiLabelsForCameraOverlay() const {
    return page_vision::activeAiLabelsForCameraOverlay(*DesignBrainPageStatics::instance().mapSensoryNeuron,
                                                       cards.cameraTargetLabels);
}

void DesignBrainPageState::_onDetectionResult(const DetectionResult& result) {
    // A quiesced page ignores a result entirely, without recording it.
    if (lifecycle._isQuiesced) return;
    auto& statics = DesignBrainPageStatics::instance();
    // Only results carrying a frame id are recorded with the capture service.
    if (result.frameId) {
        CaptureInferenceResult record;
        record.frameId = result.frameId;
        record.error = result.error;
        record.confidenceThreshold = result.confidenceThreshold;
        record.nmsIouThreshold = result.nmsIouThreshold;
        for (const Recognition& r : result.recognitions) record.predictions.push_back(page_vision::recognitionRecord(r));
        for (auto it = result.stats.begin(); it != result.stats.end(); ++it)
            record.stats[it->first.toStdString()] = it->second.toStdString();
        record.preNmsCandidates = nlohmann::ordered_json(result.preNmsCandidates);
        record.preprocessingDecisions = result.preprocessingDecisions;
        statics.captureService()->recordInferenceResult(record);
    }
    auto vision = statics.visionSession();
    // With a degraded stream the earlier results stay in the session and no inputs are driven.
    if (_isCameraStreamDegraded()) {
        // Found in a picture the camera no longer shows: it drives nothing.
        statics.isDetectorBusy = false;
        return;
    }
    {
        statics.isDetectorBusy = false;
        vision->results = result.recognitions;
        vision->aiStats = result.stats;
        vision->aiObjectsInfo.clear();
        if (!result.recognitions.empty()) {
            const Recognition& first = result.recognitions.front();
            // The confidence stat uses the first recognition and is written only when the result
            // carried stats.
            if (vision->aiStats)
                vision->aiStats->insert_or_assign(QStringLiteral("Confidence Score"),
                                                  first.label + QStringLiteral(" - ") + QString::number(first.score));
            vision->aiObjectsInfo = result.recognitions;
        }
    }
    _refreshCameraPreview();

    const QStringList userNeurons =
        canvas.canvasController ? ImagePreprocessor::userNeuronKeys(*canvas.canvasController) : QStringList();
    // Missing results are applied as an empty list.
    page_vision::applyRecognitions(vision->results.value_or(std::vector<Recognition>{}), cards.cameraTargetLabels,
                                   *statics.mapSensoryNeuron, *statics.mapAreaSize,
                                   statics.nodeLeftEyeSensor()->key.text(), userNeurons, *statics.engineInputs());
}

// Clears the stored results and the centroids. The colour and object inputs are then driven from
// that empty state, so no input keeps firing on an old sight.
void DesignBrainPageState::_forgetCameraSight() {
    auto& statics = DesignBrainPageStatics::instance();
    auto vision = statics.visionSession();
    vision->results.reset();
    vision->aiObjectsInfo.clear();
    ImagePreprocessor::centroids().fill(0);
    if (const auto& controller = canvas.canvasController) {
        try {
            ImagePreprocessor::driveColourInputs(*controller, fixedNodes.nodeRightEyeSensor->key.text());
            page_vision::applyRecognitions({}, cards.cameraTargetLabels, *statics.mapSensoryNeuron,
                                           *statics.mapAreaSize, statics.nodeLeftEyeSensor()->key.text(),
                                           ImagePreprocessor::userNeuronKeys(*controller), *statics.engineInputs());
        } catch (const NullViewError&) {
            // No engine buffers yet: there is no sight to clear.
        } catch (const std::out_of_range& error) {
            // Buffers made for another brain than the one drawn: the next Play
            // sizes and clears them anew.
            qDebug().noquote() << "camera sight not cleared:" << error.what();
        }
    }
    _refreshCameraPreview();
}

}  // namespace lv
