#pragma once

#include <QByteArray>
#include <QObject>
#include <QThread>
#include <deque>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/foundation/clock.h"
#include "vision/detector/detector_protocol.h"
#include "vision/model_package.h"

namespace lv {

class TfliteInterpreter;

// The main-thread half of the object detector: it loads and checks the model,
// starts the worker thread, hands it the interpreter and the model's
// parameters, keeps at most one frame in flight and forwards the worker's raw
// results to its one listener. Lives on the UI thread.
class Detector {
public:
    static constexpr int interpreterThreads = 4;
    // A worker that has not answered a frame by then is taken as lost for that
    // frame: the frame gets an error result and the next frame may go.
    static constexpr int defaultAnswerTimeoutMs = 5000;

    using RawResultListener = std::function<void(const nlohmann::ordered_json&)>;

    // Builds the interpreter (4 threads) and checks its live tensors against
    // the manifest. Throws VisionModelPackageException.
    static std::shared_ptr<TfliteInterpreter> loadModel(const VisionModelPackage& package);

    // Loads the model and starts the worker. Throws VisionModelPackageException.
    static std::unique_ptr<Detector> start(const VisionModelPackage& package,
                                           TimerFactory& timers = TimerFactory::system(),
                                           int answerTimeoutMs = defaultAnswerTimeoutMs);
    ~Detector();

    // Sends the frame when the worker is ready for one; false (nothing sent) otherwise.
    bool processFrame(const QByteArray& frame, std::optional<int> frameId, bool verbose);
    // Stops the worker; no result is forwarded afterwards.
    void stop();

    bool isReady() const { return ready_; }
    void setRawResultListener(RawResultListener listener) { listener_ = std::move(listener); }

private:
    struct Pending {
        std::optional<int> frameId;
        bool busySeen = false;
        bool abandoned = false;
    };

    Detector(std::shared_ptr<TfliteInterpreter> interpreter, std::shared_ptr<const VisionModelManifest> manifest,
             TimerFactory& timers, int answerTimeoutMs);
    void handleCommand(const DetectorCommand& command);
    void onAnswerTimeout();
    void publish(const nlohmann::ordered_json& result);

    std::unique_ptr<QThread> worker_;
    std::shared_ptr<TfliteInterpreter> interpreter_;
    std::shared_ptr<const VisionModelManifest> manifest_;
    std::shared_ptr<DetectorPort> sendPort_;  // the worker's inbox, set by its first init
    bool ready_ = false;
    RawResultListener listener_;

    QObject inbox_;
    std::shared_ptr<DetectorPort> inboxPort_;
    TimerFactory& timers_;
    int answerTimeoutMs_;
    std::unique_ptr<TimerHandle> answerTimer_;
    std::deque<Pending> pending_;
    double lastConfidenceThreshold_ = 0;
};

}  // namespace lv
