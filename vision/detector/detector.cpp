#include "vision/detector/detector.h"

#include <QCoreApplication>
#include <QDebug>

#include "vision/detector/detector_server.h"
#include "vision/detector/tflite_interpreter.h"
#include "vision/model_package_error.h"

namespace lv {
namespace {

using Json = nlohmann::ordered_json;
using Code = VisionModelPackageErrorCode;

// How long stop() waits for a frame that is being analysed; past that the
// worker is left to finish on its own and cleans up after itself.
constexpr int kStopWaitMs = 3000;

// The worker runs the thread's own event loop, so a quit asked for before the
// loop starts still ends it.
class DetectorWorkerThread final : public QThread {
public:
    explicit DetectorWorkerThread(std::shared_ptr<DetectorPort> mainPort) : mainPort_(std::move(mainPort)) {
        setObjectName(QStringLiteral("detector-worker"));
    }

protected:
    void run() override {
        DetectorServer::run(std::move(mainPort_), [this] { exec(); });
    }

private:
    std::shared_ptr<DetectorPort> mainPort_;
};

}  // namespace

std::shared_ptr<TfliteInterpreter> Detector::loadModel(const VisionModelPackage& package) {
    if (!package.manifest) throw VisionModelPackageException(Code::invalidManifest, QStringLiteral("No model manifest."));
    std::shared_ptr<TfliteInterpreter> interpreter;
    try {
        interpreter = std::make_shared<TfliteInterpreter>(package.modelBytes, interpreterThreads);
    } catch (const std::exception& e) {
        throw VisionModelPackageException(
            Code::modelRefused,
            QStringLiteral("TFLite interpreter refused the validated model bytes: ") + QString::fromUtf8(e.what()));
    }
    try {
        QStringList inputTypes, outputTypes;
        std::vector<Shape> inputShapes, outputShapes;
        for (int i = 0; i < interpreter->inputCount(); ++i) {
            inputShapes.push_back(interpreter->inputShape(i));
            inputTypes << interpreter->inputTypeName(i);
        }
        for (int i = 0; i < interpreter->outputCount(); ++i) {
            outputShapes.push_back(interpreter->outputShape(i));
            outputTypes << interpreter->outputTypeName(i);
        }
        package.manifest->validateRuntimeTensors(package.model.formatName, inputTypes, inputShapes, outputTypes,
                                                 outputShapes);
        qDebug().noquote() << "Tensor Input Shape: " + shapeText(inputShapes.at(0));
        qDebug().noquote() << "Tensor Output 0 Shape: " + shapeText(outputShapes.at(0));
        qDebug().noquote() << "Tensor Output 1 Shape: " + shapeText(outputShapes.at(1));
    } catch (const VisionModelPackageException&) {
        throw;
    } catch (const std::exception& e) {
        throw VisionModelPackageException(
            Code::shapeMismatch, QStringLiteral("Unable to inspect the TFLite tensor contract: ") + QString::fromUtf8(e.what()));
    }
    qDebug().noquote() << "Model loaded successfully";
    return interpreter;
}

std::unique_ptr<Detector> Detector::start(const VisionModelPackage& package, TimerFactory& timers, int answerTimeoutMs) {
    auto interpreter = loadModel(package);
    std::unique_ptr<Detector> detector(new Detector(std::move(interpreter), package.manifest, timers, answerTimeoutMs));
    // The inbox routes to the detector before the worker exists: what the
    // worker sends first waits in the UI thread's queue until it is handled.
    detector->worker_ = std::make_unique<DetectorWorkerThread>(detector->inboxPort_);
    detector->worker_->start();
    return detector;
}

Detector::Detector(std::shared_ptr<TfliteInterpreter> interpreter, std::shared_ptr<const VisionModelManifest> manifest,
                   TimerFactory& timers, int answerTimeoutMs)
    : interpreter_(std::move(interpreter)),
      manifest_(std::move(manifest)),
      timers_(timers),
      answerTimeoutMs_(answerTimeoutMs),
      lastConfidenceThreshold_(manifest_->confidenceInitial) {
    inboxPort_ = DetectorPort::open(&inbox_, [this](const DetectorCommand& command) { handleCommand(command); });
}

Detector::~Detector() { stop(); }

void Detector::handleCommand(const DetectorCommand& command) {
    switch (command.code) {
    case DetectorCode::init: {
        if (sendPort_) return;
        const auto* port = command.payload.empty() ? nullptr
                                                   : std::any_cast<std::shared_ptr<DetectorPort>>(&command.payload[0]);
        if (!port || !*port) return;
        sendPort_ = *port;
        // The worker attaches to the very interpreter checked here; from now
        // on only the worker touches it.
        const void* hostToken = QCoreApplication::instance();
        sendPort_->send(DetectorCommand{DetectorCode::init, {hostToken, interpreter_, detectorInitParameters(*manifest_)}});
        return;
    }
    case DetectorCode::busy:
        for (auto& p : pending_) {
            if (p.busySeen) continue;
            p.busySeen = true;
            if (!p.abandoned) ready_ = false;
            break;
        }
        return;
    case DetectorCode::ready:
        ready_ = true;
        return;
    case DetectorCode::result: {
        const auto* result = command.payload.empty() ? nullptr : std::any_cast<Json>(&command.payload[0]);
        if (!pending_.empty()) {
            const bool abandoned = pending_.front().abandoned;
            pending_.pop_front();
            // That frame already got its timeout result; this late answer is dropped.
            if (abandoned) return;
        }
        answerTimer_.reset();
        ready_ = true;
        if (result) publish(*result);
        return;
    }
    default:
        qDebug().noquote() << "Detector unrecognized command: " + toString(command.code);
    }
}

bool Detector::processFrame(const QByteArray& frame, std::optional<int> frameId, bool verbose) {
    if (!ready_ || !sendPort_) return false;
    if (!sendPort_->send(DetectorCommand{DetectorCode::detect, {frame, frameId, verbose}})) return false;
    // Not ready until this frame's result: a second frame offered before the
    // worker's busy arrives must be refused, not queued.
    ready_ = false;
    pending_.push_back(Pending{frameId});
    answerTimer_ = timers_.singleShot(answerTimeoutMs_, [this] { onAnswerTimeout(); });
    return true;
}

void Detector::onAnswerTimeout() {
    answerTimer_.reset();
    Pending* lost = nullptr;
    for (auto& p : pending_)
        if (!p.abandoned) lost = &p;
    if (!lost) return;
    lost->abandoned = true;
    ready_ = true;
    const QString text = QStringLiteral("The detector did not answer within %1 ms.").arg(answerTimeoutMs_);
    Json error = Json::object();
    error["frame_id"] = lost->frameId ? Json(*lost->frameId) : Json(nullptr);
    error["recognitions"] = Json::array();
    error["stats"] = Json::object({{"Error", text.toStdString()}});
    error["error"] = text.toStdString();
    error["confidence_threshold"] = lastConfidenceThreshold_;
    error["nms_iou_threshold"] = manifest_->nmsIouThreshold;
    publish(error);
}

void Detector::publish(const Json& result) {
    if (const auto it = result.find("confidence_threshold"); it != result.end() && it->is_number())
        lastConfidenceThreshold_ = it->get<double>();
    if (listener_) listener_(result);
}

void Detector::stop() {
    inboxPort_->close();
    answerTimer_.reset();
    ready_ = false;
    pending_.clear();
    if (sendPort_) sendPort_.reset();
    interpreter_.reset();
    if (!worker_) return;
    worker_->quit();
    if (!worker_->wait(kStopWaitMs)) {
        // Still inside an inference: the worker owns its interpreter and frees
        // it when it ends; the thread object goes once it has finished.
        QThread* running = worker_.release();
        QObject::connect(running, &QThread::finished, running, &QObject::deleteLater);
        running->quit();
    }
    worker_.reset();
}

}  // namespace lv
