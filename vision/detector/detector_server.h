#pragma once

#include <QByteArray>
#include <QImage>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "vision/detector/detector_protocol.h"
#include "vision/detector/frame_enhancement.h"

namespace lv {

class TfliteInterpreter;

// What the worker is told at init and learns from the live tensors.
struct DetectorWorkerConfig {
    QStringList classLabels;
    int boxChannels = 0;
    int protoChannels = 0;  // the mask coefficient count
    int numChannels = 0;
    int numAnchors = 0;
    int mlModelInputSize = 0;
    int protoRes = 0;
    double iouThreshold = 0;
    double minimumConfidenceThreshold = 0;
    double maximumConfidenceThreshold = 0;
    double currentConfidenceThreshold = 0;
    std::vector<int> inputShapeGlobal;
    std::vector<int> outputShape0Global;
    std::vector<int> outputShape1Global;
};

// Where the time of one analysed frame went, in microseconds.
struct AnalysisTimings {
    std::int64_t preprocessingUs = 0;  // letterbox, tone curve, saturation, tensor fill
    std::int64_t inferenceUs = 0;      // copy in, invoke, copy both outputs out
    std::int64_t postprocessingUs = 0; // decode, sort, suppression, masks
};

// The worker half of the detector: it owns the interpreter once handed over
// and analyses one frame per detect message, answering busy, then result.
// Everything here runs on the worker thread only.
class DetectorServer {
public:
    explicit DetectorServer(std::shared_ptr<DetectorPort> mainPort);

    // The worker thread's body: opens the worker's port, announces it with
    // init and handles messages while `eventLoop` runs the thread's loop.
    static void run(std::shared_ptr<DetectorPort> mainPort, const std::function<void()>& eventLoop);

    void handleCommand(const DetectorCommand& command);

    // One decoded frame through letterbox, enhancement, inference, decoding,
    // suppression and masks; throws on any failure. `startUs` is the frame's
    // start on the steady clock, in microseconds.
    nlohmann::ordered_json analyseImage(const QImage& image, std::int64_t startUs, bool verbose);

    const DetectorWorkerConfig& config() const { return config_; }
    const AnalysisTimings& lastTimings() const { return timings_; }
    double runningLuminance() const { return runningLuminance_; }

private:
    void init(const DetectorCommand& command);
    // Refreshes the tone curve and the adaptive threshold from the running luminance.
    void buildDynamicEnhancementLut();
    void convertCameraImage(const QByteArray& bytes, std::optional<int> frameId, bool verbose);
    bool send(DetectorCode code, std::vector<std::any> payload = {});

    std::shared_ptr<DetectorPort> mainPort_;
    std::shared_ptr<TfliteInterpreter> interpreter_;
    DetectorWorkerConfig config_;

    // Made at the first frame with the sizes of that moment, then reused.
    std::vector<float> input_;
    std::vector<float> output0_;
    std::vector<float> output1_;
    EnhancementTable table_{};
    double runningLuminance_ = 127.0;
    AnalysisTimings timings_;
};

// Decodes an encoded camera frame (JPEG in practice, any format by content);
// throws std::runtime_error when the bytes are not a decodable image.
QImage convertFramesToImage(const QByteArray& bytes);

// The parameter object the main side sends with init, keys in protocol order.
nlohmann::ordered_json detectorInitParameters(const class VisionModelManifest& manifest);

// Microseconds on the steady clock, the time base of a frame's stats.
std::int64_t detectorNowUs();

}  // namespace lv
