/*
 * Runs the detector's worker side. run opens an inbox on the worker thread, offers its port to the
 * main side through init, runs the event loop and closes the port afterwards. The main side's init
 * carries the interpreter and parameters, which init() stores in config_ and refines from the live
 * tensor shapes before the worker answers ready. On each detect the worker sends busy and then
 * exactly one result: a successful analysis, or an error object if anything throws. The analysis
 * decodes the image, letterboxes it and fills the input through the enhancement table, then runs
 * the interpreter, decodes, sorts, suppresses and masks. Running luminance carries from frame to
 * frame and sets the table and the confidence threshold for the next frame.
 */
#include "vision/detector/detector_server.h"

#include <QCoreApplication>
#include <QDebug>
#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "vision/detector/candidate_decode.h"
#include "vision/detector/letterbox.h"
#include "vision/detector/tflite_interpreter.h"
#include "vision/model_manifest.h"

namespace lv {
namespace {

using Json = nlohmann::ordered_json;

// Integer division truncates, so 1999 µs reads as "1".
QString msText(std::int64_t us) { return QString::number(us / 1000); }

// With channels 3, [1,3,640,640] is channel-first and [1,640,640,3] is not.
bool startsChannelFirst(const std::vector<int>& shape, int channels) { return shape.size() > 1 && shape[1] == channels; }

// Any JSON number is accepted, and a float such as 640.7 gives 640.
int intParam(const Json& params, const char* key, int fallback) {
    const auto it = params.find(key);
    return it != params.end() && it->is_number() ? it->get<int>() : fallback;
}

double doubleParam(const Json& params, const char* key, double fallback) {
    const auto it = params.find(key);
    return it != params.end() && it->is_number() ? it->get<double>() : fallback;
}

template <class T>
const T* payloadAt(const DetectorCommand& command, std::size_t index) {
    // Returns null both for an index past the payload and for a value of another type.
    return index < command.payload.size() ? std::any_cast<T>(&command.payload[index]) : nullptr;
}

}  // namespace

std::int64_t detectorNowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Writes the keys that DetectorServer::init reads. The input size is dimension 1 of the tflite
// input shape, for example 640 for [1,640,640,3], or 0 for a shape with fewer than 2 dimensions.
Json detectorInitParameters(const VisionModelManifest& m) {
    Json p = Json::object();
    Json classes = Json::array();
    for (const auto& name : m.detectorClassNames()) classes.push_back(name.toStdString());
    const auto& input = m.modelFor(QStringLiteral("tflite")).input.shape;
    p["classes"] = std::move(classes);
    p["box_channels"] = m.boxChannels;
    p["mask_coefficients"] = m.maskCoefficients;
    p["anchors"] = m.anchors;
    p["input_size"] = input.size() > 1 ? input[1] : 0;
    p["prototype_size"] = m.prototypeHeight;
    p["nms_iou_threshold"] = m.nmsIouThreshold;
    p["confidence_minimum"] = m.confidenceMinimum;
    p["confidence_maximum"] = m.confidenceMaximum;
    p["confidence_initial"] = m.confidenceInitial;
    return p;
}

QImage convertFramesToImage(const QByteArray& bytes) {
    QImage image = QImage::fromData(bytes);
    if (image.isNull()) throw std::runtime_error("the frame is not a decodable image");
    return image;
}

DetectorServer::DetectorServer(std::shared_ptr<DetectorPort> mainPort) : mainPort_(std::move(mainPort)) {}

// The server and inbox live on this stack, and the port's handler captures the server by
// reference. Closing the port after the loop ends means no handler can run once they are
// destroyed.
void DetectorServer::run(std::shared_ptr<DetectorPort> mainPort, const std::function<void()>& eventLoop) {
    QObject inbox;
    DetectorServer server(std::move(mainPort));
    auto port = DetectorPort::open(&inbox, [&server](const DetectorCommand& command) { server.handleCommand(command); });
    server.send(DetectorCode::init, {port});
    eventLoop();
    port->close();
}

bool DetectorServer::send(DetectorCode code, std::vector<std::any> payload) {
    return mainPort_->send(DetectorCommand{code, std::move(payload)});
}

void DetectorServer::handleCommand(const DetectorCommand& command) {
    switch (command.code) {
    case DetectorCode::init:
        init(command);
        // ready goes out even when set-up was incomplete, so frames are still accepted and each
        // one fails with its own error result.
        send(DetectorCode::ready);
        return;
    case DetectorCode::detect: {
        send(DetectorCode::busy);
        const auto* bytes = payloadAt<QByteArray>(command, 0);
        const auto* frameId = payloadAt<std::optional<int>>(command, 1);
        const auto* verbose = payloadAt<bool>(command, 2);
        // A missing or mistyped payload falls back to empty bytes, which fail to decode and
        // produce an error result, or to a null frame id and non-verbose output.
        convertCameraImage(bytes ? *bytes : QByteArray(), frameId ? *frameId : std::nullopt, verbose && *verbose);
        return;
    }
    default:
        qDebug().noquote() << "_DetectorService unrecognized command " + toString(command.code);
    }
}

void DetectorServer::init(const DetectorCommand& command) {
    // Payload 0 is the host token. A Qt worker thread needs no registration
    // with the application before it decodes images, so it is only carried.
    if (const auto* interpreter = payloadAt<std::shared_ptr<TfliteInterpreter>>(command, 1)) interpreter_ = *interpreter;
    static const Json empty = Json::object();
    const Json* paramsPtr = payloadAt<Json>(command, 2);
    // Parameters that are missing or not an object leave every count and threshold at 0.
    const Json& params = paramsPtr && paramsPtr->is_object() ? *paramsPtr : empty;

    DetectorWorkerConfig& c = config_;
    c.classLabels.clear();
    if (const auto it = params.find("classes"); it != params.end() && it->is_array())
        for (const auto& name : *it)
            if (name.is_string()) c.classLabels << QString::fromStdString(name.get<std::string>());
    c.boxChannels = intParam(params, "box_channels", 0);
    c.protoChannels = intParam(params, "mask_coefficients", 0);
    // The channel count comes from the manifest counts, not from the output tensor.
    c.numChannels = c.boxChannels + static_cast<int>(c.classLabels.size()) + c.protoChannels;
    c.numAnchors = intParam(params, "anchors", 0);
    c.mlModelInputSize = intParam(params, "input_size", 0);
    c.protoRes = intParam(params, "prototype_size", 0);
    c.iouThreshold = doubleParam(params, "nms_iou_threshold", 0);
    c.minimumConfidenceThreshold = doubleParam(params, "confidence_minimum", 0);
    c.maximumConfidenceThreshold = doubleParam(params, "confidence_maximum", 0);
    c.currentConfidenceThreshold = doubleParam(params, "confidence_initial", 0);

    // The live tensors refine what the manifest said; a failure here leaves the
    // values set so far, and the frames then fail one by one with error results.
    try {
        if (!interpreter_) throw std::runtime_error("no interpreter was handed over");
        interpreter_->allocateTensors();
        const auto input = interpreter_->inputShape(0);
        const auto output0 = interpreter_->outputShape(0);
        const auto output1 = interpreter_->outputShape(1);
        if (input.size() >= 3) {
            c.inputShapeGlobal = input;
            // Taking the larger of dimensions 1 and 2 works for both layouts: [1,640,640,3] and
            // [1,3,640,640] both give 640.
            c.mlModelInputSize = std::max(input[1], input[2]);
        }
        // Channels and anchors stay as the manifest counts them: which of the
        // two dimensions is larger says nothing about which is which.
        if (output0.size() >= 3) c.outputShape0Global = output0;
        if (output1.size() >= 4) {
            c.outputShape1Global = output1;
            // Example: [1,160,160,32] with 32 prototype channels gives a grid size of 160.
            c.protoRes = prototypeLayoutOf(output1, c.protoChannels).size;
        }
    } catch (const std::exception& e) {
        qDebug().noquote() << "Detector worker set-up incomplete: " + QString::fromUtf8(e.what());
    }
}

// The frame id is attached to both the success result and the error result, so the main side can
// match either one.
void DetectorServer::convertCameraImage(const QByteArray& bytes, std::optional<int> frameId, bool verbose) {
    const std::int64_t start = detectorNowUs();
    const Json id = frameId ? Json(*frameId) : Json(nullptr);
    try {
        Json result = analyseImage(convertFramesToImage(bytes), start, verbose);
        result["frame_id"] = id;
        send(DetectorCode::result, {std::move(result)});
    } catch (const std::exception& e) {
        const QString text = QString::fromUtf8(e.what());
        qDebug().noquote() << "err convert frames to image: " + text;
        Json error = Json::object();
        error["frame_id"] = id;
        error["recognitions"] = Json::array();
        error["stats"] = Json::object({{"Error", text.toStdString()}});
        error["error"] = text.toStdString();
        error["confidence_threshold"] = config_.currentConfidenceThreshold;
        error["nms_iou_threshold"] = config_.iouThreshold;
        send(DetectorCode::result, {std::move(error)});
    }
}

// This uses the luminance from earlier frames, because the current frame is measured only
// afterwards in fillModelInput.
void DetectorServer::buildDynamicEnhancementLut() {
    table_ = buildEnhancementTable(runningLuminance_);
    config_.currentConfidenceThreshold = adaptiveConfidenceThreshold(
        runningLuminance_, config_.minimumConfidenceThreshold, config_.maximumConfidenceThreshold);
}

Json DetectorServer::analyseImage(const QImage& image, std::int64_t startUs, bool verbose) {
    DetectorWorkerConfig& c = config_;
    if (!interpreter_) throw std::runtime_error("the detector has no interpreter");
    const std::int64_t preStart = detectorNowUs();
    const int s = c.mlModelInputSize;
    const auto g = VisionLetterboxGeometry::calculate(s, image.height(), image.width());
    // Scaling is skipped when the image already has the letterboxed size; FastTransformation keeps
    // nearest-neighbour sampling.
    const QImage resized = image.width() == g.resizedWidth && image.height() == g.resizedHeight
                               ? image
                               : image.scaled(g.resizedWidth, g.resizedHeight, Qt::IgnoreAspectRatio, Qt::FastTransformation);

    // The buffers are sized on the first frame and then reused; later changes to config_ do not
    // resize them.
    if (input_.empty()) {
        // An unconfigured worker throws here for every frame, which turns each one into an error
        // result.
        if (s <= 0 || c.numChannels <= 0 || c.numAnchors <= 0 || c.protoRes <= 0 || c.protoChannels <= 0)
            throw std::runtime_error("the detector was not configured");
        input_.assign(static_cast<std::size_t>(s) * s * 3, 0.0f);
        output0_.assign(static_cast<std::size_t>(c.numChannels) * c.numAnchors, 0.0f);
        output1_.assign(static_cast<std::size_t>(c.protoRes) * c.protoRes * c.protoChannels, 0.0f);
    }

    buildDynamicEnhancementLut();
    const bool channelFirst = startsChannelFirst(c.inputShapeGlobal, 3);
    const double lumaSum = fillModelInput(resized, g, s, channelFirst, table_, input_);
    // The luma sum and the pixel count of the resized image feed the running luminance used for
    // the next frame.
    runningLuminance_ =
        nextRunningLuminance(runningLuminance_, lumaSum, static_cast<long long>(g.resizedWidth) * g.resizedHeight);

    const std::int64_t inferenceStart = detectorNowUs();
    interpreter_->copyToInput(0, input_);
    interpreter_->invoke();
    interpreter_->copyFromOutput(0, output0_);
    interpreter_->copyFromOutput(1, output1_);
    const std::int64_t inferenceEnd = detectorNowUs();

    // Example: [1,8400,116] with 8400 anchors is read anchor by anchor, and [1,116,8400] channel
    // by channel.
    const bool transposed = c.outputShape0Global.size() > 1 && c.outputShape0Global[1] == c.numAnchors;
    auto decoded = decodeVisionCandidates(c.boxChannels, c.classLabels, g, transposed, c.protoChannels, s,
                                          c.currentConfidenceThreshold, c.numAnchors, c.numChannels, output0_);
    // The stable sort keeps anchor order among equal scores, so suppression picks the same box
    // every time.
    std::stable_sort(decoded.candidates.begin(), decoded.candidates.end(),
                     [](const Recognition& a, const Recognition& b) { return a.score > b.score; });
    const MaskPrototypes prototypes{c.protoRes, c.protoChannels,
                                    prototypeLayoutOf(c.outputShape1Global, c.protoChannels).channelFirst, output1_};
    const auto kept = suppressAndMask(decoded.candidates, c.iouThreshold, prototypes, g, s);
    const std::int64_t end = detectorNowUs();
    timings_ = {inferenceStart - preStart, inferenceEnd - inferenceStart, end - inferenceEnd};

    Json recognitions = Json::array();
    for (const auto& r : kept) recognitions.push_back(r.toJson());
    Json result = Json::object();
    result["recognitions"] = std::move(recognitions);
    result["confidence_threshold"] = c.currentConfidenceThreshold;
    result["nms_iou_threshold"] = c.iouThreshold;
    Json stats = Json::object();
    // Conversion time runs from the request's start, before the image was decoded, to the start of
    // preprocessing.
    stats["Conversion time:"] = msText(preStart - startUs).toStdString();
    stats["Pre-processing time:"] = msText(inferenceStart - preStart).toStdString();
    stats["Inference time:"] = msText(inferenceEnd - inferenceStart).toStdString();
    stats["Total time:"] = msText(end - startUs).toStdString();
    stats["Transposed"] = transposed ? "true" : "false";
    stats["Frame"] = QStringLiteral("%1x%2").arg(image.width()).arg(image.height()).toStdString();
    stats["MaxScore"] = QString::number(decoded.maxScore, 'f', 3).toStdString();
    result["stats"] = std::move(stats);
    // Verbose output adds all decoded candidates before suppression (at most
    // kMaxVisionCandidates), and names the layout from the input shape.
    if (verbose) {
        Json evidence = nativeVerboseInferenceEvidence(s, g.leftPadding, g.topPadding, decoded.candidates,
                                                       g.resizedHeight, g.resizedWidth, g.scale, image.height(),
                                                       image.width(), channelFirst ? "NCHW" : "NHWC");
        result["pre_nms_candidates"] = std::move(evidence["pre_nms_candidates"]);
        result["preprocessing_decisions"] = std::move(evidence["preprocessing_decisions"]);
    }
    return result;
}

}  // namespace lv
