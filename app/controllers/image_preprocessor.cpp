/*
 * Handles each camera frame. process copies the frame once, checks its JPEG markers, marks the
 * stream fresh and offers the frame to the capture service. When the detector is idle and an eye
 * targets objects or a capture records, detectorStep submits the frame to the detector; colourStep
 * then starts a colour check unless one is running. Busy flags in the page statics keep at most
 * one detector job and one colour check in flight. Each completion clears its flag and, if its
 * serial is still the latest, its pending future; alive_ lets completions that outlive the object
 * skip touching it.
 */
#include "app/controllers/image_preprocessor.h"

#include "app/state/designbrain_async_lifecycle.h"
#include "app/state/designbrain_page_statics.h"
#include "canvas/presentation/state/infinite_canvas_controller.h"
#include "canvas/presentation/state/visual_target_contract.h"
#include "vision/color_detection/color_detection.h"

namespace lv {
namespace {

// The camera card's label list starts with this many built-in targets; labels past them are object
// labels.
constexpr int kBuiltInTargets = 7;

// The colours eye connections look for (bits: 1 blue, 2 green, 4 red).
int activeColorsOf(const CameraFramePage* page) {
    auto& statics = DesignBrainPageStatics::instance();
    // Object labels are the label count minus the built-ins, never below zero; with no page only
    // built-in indices validate. Example: 10 labels give 3 object labels, so indices up to 9 are
    // valid.
    const qsizetype objectLabels =
        page ? std::max<qsizetype>(page->cards.cameraTargetLabels.size() - kBuiltInTargets, 0) : 0;
    int colours = 0;
    for (auto it = statics.mapSensoryNeuron->begin(); it != statics.mapSensoryNeuron->end(); ++it) {
        // Entries that fail validation add nothing. Targets 0 to 5 pair up into the three colours;
        // target 6 and object targets add no bit. Example: targets 1 and 4 give 1 | 4 = 5.
        const auto target = validatedVisualTargetIndex(it->second, kBuiltInTargets + objectLabels);
        if (!target) continue;
        if (*target == 0 || *target == 1) colours |= 1;
        if (*target == 2 || *target == 3) colours |= 2;
        if (*target == 4 || *target == 5) colours |= 4;
    }
    return colours;
}

}  // namespace

// An empty ColorCheck falls back to checkColorCV with no second argument. The frame buffer is
// zero-filled.
ImagePreprocessor::ImagePreprocessor(ColorCheck colorCheck)
    : colorCheck_(colorCheck ? std::move(colorCheck)
                             : ColorCheck([](const QByteArray& frame, int colours) {
                                   return checkColorCV(frame, std::nullopt, colours);
                               })),
      frameBuffer_(new std::uint8_t[frameQVGASize]()) {}

// Completions hold a weak pointer to alive_; once the object is destroyed they see it expired and
// leave the members alone.
ImagePreprocessor::~ImagePreprocessor() { *alive_ = false; }

QList<int>& ImagePreprocessor::centroids() {
    // One list shared by every preprocessor, 75 zeros until a colour result overwrites it in
    // place.
    static QList<int> list(kCentroidCount, 0);
    return list;
}

// A frame passes only with the JPEG start marker FF D8 and end marker FF D9; anything under four
// bytes fails. Nothing between them is checked.
bool ImagePreprocessor::isValidJpeg(const QByteArray& bytes) {
    const qsizetype n = bytes.size();
    return n >= 4 && static_cast<std::uint8_t>(bytes[0]) == 0xFF && static_cast<std::uint8_t>(bytes[1]) == 0xD8 &&
           static_cast<std::uint8_t>(bytes[n - 2]) == 0xFF && static_cast<std::uint8_t>(bytes[n - 1]) == 0xD9;
}

// A frame with nothing to show becomes an empty byte array.
QByteArray ImagePreprocessor::processFrame(const QByteArray& jpeg) { return process(jpeg).value_or(QByteArray()); }

std::optional<QByteArray> ImagePreprocessor::process(const QByteArray& frame) {
    auto& statics = DesignBrainPageStatics::instance();
    CameraFramePage* page = statics.activeCameraFramePage();
    // A disabled preprocessor, no active page or a quiesced page returns at once: no capture,
    // detector or colour work.
    if (!isEnabled_ || !page || page->lifecycle._isQuiesced) return std::nullopt;
    // Completions keep this guard so they can tell whether the page's async work is still active.
    const std::shared_ptr<DesignBrainAsyncLifecycle> guard = page->asyncGuard();

    // One copy, detached from the view's buffer, for capture, detector and colour check.
    const QByteArray copy(frame.constData(), frame.size());
    const bool valid = isValidJpeg(copy);
    if (valid) page->_markLiveMjpegStreamFresh();

    auto capture = statics.captureService();
    const bool busy = statics.isDetectorBusy;
    const std::optional<CaptureFrameAdmission> admission = capture->observeFrame(copy, busy, valid && !busy, valid);
    // The detector runs only for a valid frame while it is idle. The frame id comes from the
    // capture admission when there is one.
    if (valid && !statics.isDetectorBusy && (statics.eyeObjectTargetCount > 0 || capture->isCapturing())) {
        detectorStep(copy, admission ? std::optional<int>(admission->frameId) : std::nullopt, guard);
    }
    // Both the received frame and the copy go on: the view gets the received bytes, the checks use
    // the copy.
    return colourStep(frame, copy, guard);
}

void ImagePreprocessor::detectorStep(const QByteArray& copy, std::optional<int> frameId,
                                     const std::shared_ptr<DesignBrainAsyncLifecycle>& guard) {
    auto& statics = DesignBrainPageStatics::instance();
    auto capture = statics.captureService();
    // Set before the early exits, so each exit below must clear it.
    statics.isDetectorBusy = true;
    // Capture may refuse to record a start for this frame id; the frame is then dropped and the
    // detector stays idle. Frames without an id skip this check.
    if (frameId && !capture->recordInferenceStart(*frameId)) {
        statics.isDetectorBusy = false;
        return;
    }
    // Without a detector (its package failed to load) there is nothing to
    // wait for: the busy flag must not stay set.
    const std::shared_ptr<DetectorService> detector = statics.visionSession()->detectorService;
    if (!detector) {
        statics.isDetectorBusy = false;
        return;
    }
    const bool verbose = capture->isCapturing() && capture->verboseInference();
    UiFuture<bool> submission;
    // A throw becomes a failed future so the completion below still runs and clears the busy flag.
    try {
        submission = detector->processFrame(copy, frameId, verbose);
    } catch (...) {
        submission = failedFuture<bool>(std::current_exception());
    }
    const UiFuture<bool> tracked = capture->settleInferenceSubmission(frameId, submission);
    // Each submission replaces the pending future; the serial lets a completion tell whether it is
    // still the latest.
    const int serial = ++inferenceSerial_;
    UiPromise<void> settled;
    pendingInference_ = settled.future();
    std::weak_ptr<bool> alive = alive_;
    tracked.onComplete([this, alive, guard, serial, settled](const UiFuture<bool>& done) mutable {
        auto& flags = DesignBrainPageStatics::instance();
        const bool enabled = !alive.expired() && isEnabled_;
        // The flag stays set here only for a true result on an active guard while the preprocessor
        // lives and is enabled. Any error, false result, ended guard or disabled state clears it.
        if (done.hasError() || !guard->isActive() || !enabled || !done.value()) flags.isDetectorBusy = false;
        // An older submission finishing after a newer one leaves the newer pending future in
        // place.
        if (!alive.expired() && inferenceSerial_ == serial) pendingInference_.reset();
        // Always settled, so a quiesce waiting on it finishes.
        settled.setValue();
    });
}

std::optional<QByteArray> ImagePreprocessor::colourStep(const QByteArray& received, const QByteArray& copy,
                                                        const std::shared_ptr<DesignBrainAsyncLifecycle>& guard) {
    auto& statics = DesignBrainPageStatics::instance();
    // An invalid frame shows the last stored frame instead.
    if (!isValidJpeg(copy)) return statics.prevFrame;
    // While a check runs, the frame is still shown and stored as the previous frame, but it is not
    // checked.
    if (statics.isColorCheckBusy) {
        statics.prevFrame = received;
        return received;
    }
    statics.prevFrame = copy;
    statics.isColorCheckBusy = true;
    // The colours are read from the active page at the moment the check starts and travel with it
    // to its result.
    const int colours = activeColorsOf(statics.activeCameraFramePage());

    UiFuture<QVariantMap> check;
    try {
        check = colorCheck_(copy, colours);
    } catch (...) {
        check = failedFuture<QVariantMap>(std::current_exception());
    }
    const int serial = ++colorCheckSerial_;
    UiPromise<void> settled;
    pendingColorCheck_ = settled.future();
    std::weak_ptr<bool> alive = alive_;
    // The result is applied only when the check produced a value and the object lives; the busy
    // flag is cleared in every case.
    check.onComplete([this, alive, guard, colours, serial, settled](const UiFuture<QVariantMap>& done) mutable {
        // A failed check (a missing native finder, say) changes nothing but the busy flag.
        if (done.hasValue() && !alive.expired()) onColorResult(done.value(), colours, guard);
        DesignBrainPageStatics::instance().isColorCheckBusy = false;
        if (!alive.expired() && colorCheckSerial_ == serial) pendingColorCheck_.reset();
        settled.setValue();
    });
    // The view gets the frame at once; the colour result arrives later.
    return received;
}

void ImagePreprocessor::onColorResult(const QVariantMap& result, int activeColors,
                                      const std::shared_ptr<DesignBrainAsyncLifecycle>& guard) {
    auto& statics = DesignBrainPageStatics::instance();
    CameraFramePage* page = statics.activeCameraFramePage();
    // A result is dropped if its guard ended, the preprocessor is disabled, the page is gone,
    // remounted under a new guard, quiesced or unmounted.
    if (!guard->isActive() || !isEnabled_ || !page || page->asyncGuard() != guard || page->lifecycle._isQuiesced ||
        !page->mounted())
        return;
    // A check that outlived its stream would bring back the sight the page just cleared.
    if (page->isCameraStreamDegraded && page->isCameraStreamDegraded()) return;
    statics.lastActiveColors = activeColors;
    const QByteArray debugImage = result.value(QStringLiteral("debugImage")).toByteArray();
    // An empty debug image keeps the previous one.
    if (!debugImage.isEmpty()) statics.colorDebugImage = debugImage;
    if (statics.cameraRepaintHook) statics.cameraRepaintHook();

    const QVariant centroidValue = result.value(QStringLiteral("centroids"));
    const QVariantList list = centroidValue.toList();
    // The centroids are replaced only by a list of exactly 75 ints; any other shape keeps the
    // previous values.
    if (centroidValue.typeId() == QMetaType::QVariantList && list.size() == kCentroidCount) {
        bool allInts = true;
        for (const QVariant& value : list) allInts = allInts && value.typeId() == QMetaType::Int;
        if (allInts)
            for (int i = 0; i < kCentroidCount; ++i) centroids()[i] = list[i].toInt();
    }

    const auto& controller = page->canvas.canvasController;
    // Without a canvas controller the centroids are kept but no eye input is driven.
    if (!controller) return;
    driveColourInputs(*controller, page->fixedNodes.nodeRightEyeSensor->key.text());
}

QStringList ImagePreprocessor::userNeuronKeys(const InfiniteCanvasController& controller) {
    QStringList keys;
    // Canvas nodes from position 15 up to neuronSize + 1, capped at the last node. Example:
    // neuronSize 20 with 30 nodes takes nodes 15 to 21, which are engine neurons 13 to 19.
    const int last =
        std::min(DesignBrainPageStatics::instance().neuronSize + 1, static_cast<int>(controller.nodes.size()) - 1);
    for (int i = 15; i <= last; ++i) keys << controller.nodes[static_cast<std::size_t>(i)]->id();
    return keys;
}

void ImagePreprocessor::driveColourInputs(const InfiniteCanvasController& controller, const QString& rightEyeKey) {
    auto& statics = DesignBrainPageStatics::instance();
    // The three callbacks capture the engine inputs by value, so each uses the same inputs object.
    auto inputs = statics.engineInputs();
    driveColorVisualInputs(
        *statics.mapAreaSize, centroids(), [inputs](int index) { inputs->clearVisual(index); },
        statics.nodeLeftEyeSensor()->key.text(), userNeuronKeys(controller), rightEyeKey,
        controller.sanitizedVisualTargetIndices(*statics.mapSensoryNeuron),
        [inputs](int index, double value) { inputs->setVisual(index, value); },
        [inputs](int index, double value) { inputs->setVisualPreferenceValue(index, value); });
}

UiFuture<void> ImagePreprocessor::quiesce() {
    // Disabling first makes completions still in flight clear the detector flag and skip the
    // colour result.
    isEnabled_ = false;
    std::vector<UiFuture<void>> inFlight;
    if (pendingInference_) inFlight.push_back(*pendingInference_);
    if (pendingColorCheck_) inFlight.push_back(*pendingColorCheck_);
    // A pending future is absent when nothing is in flight or its completion already reset it.
    if (inFlight.empty()) return readyFuture();
    return whenAll(inFlight);
}

void ImagePreprocessor::clearMemory() {
    // Runs once: later calls do nothing. It also disables the hook but does not wait for work in
    // flight.
    if (isReleased_) return;
    isReleased_ = true;
    isEnabled_ = false;
    frameBuffer_.reset();
}

}  // namespace lv
