#pragma once

#include <QByteArray>
#include <QObject>
#include <memory>
#include <optional>

#include "core/foundation/clock.h"
#include "core/foundation/ui_future.h"
#include "vision/model_package.h"
#include "vision/recognition.h"

namespace lv {

class Detector;

// What the design page owns for object detection: it starts the detector from
// a loaded package, takes camera frames and publishes each frame's outcome on
// `results`. Lives on the UI thread.
class DetectorService : public QObject {
    Q_OBJECT
public:
    explicit DetectorService(TimerFactory& timers = TimerFactory::system(), QObject* parent = nullptr);
    ~DetectorService() override;

    // Starts the worker once; later calls complete at once. Fails with
    // VisionModelPackageException when the model is refused.
    virtual UiFuture<void> start(const VisionModelPackage& package);
    // True when the frame went to the worker. Without a detector it answers
    // false on a later turn of the event loop, never at once.
    virtual UiFuture<bool> processFrame(const QByteArray& frame, std::optional<int> frameId, bool verbose);
    // Stops the worker and closes `results`: nothing is published afterwards.
    virtual void stop();

    // How long a frame may take before it is answered with a timeout result;
    // read when the worker starts. Zero keeps the detector's own bound.
    void setAnswerTimeoutMs(int ms) { answerTimeoutMs_ = ms; }

    bool isStarted() const { return started_; }
    bool isClosed() const { return closed_; }

signals:
    void results(const lv::DetectionResult& result);

private:
    TimerFactory& timers_;
    std::unique_ptr<Detector> detector_;
    int answerTimeoutMs_ = 0;
    bool started_ = false;
    bool closed_ = false;
};

}  // namespace lv
