#pragma once

#include "app/services/capture_service.h"
#include "app/services/engine_services.h"
#include "app/services/robot_services.h"
#include "app/services/vision_services.h"

// Stand-ins the application runs with until each subsystem brings its real
// service: they accept every call, report nothing and start nothing.
namespace lv {

class InertCaptureService final : public CaptureService {
public:
    int addListener(std::function<void()>) override { return ++lastId_; }
    void removeListener(int) override {}
    UiFuture<void> initialize() override { return readyFuture(); }
    void recordModeTransition(const QString&) override {}
    void recordVisual(int, double) override {}
    void recordSimFrameSummary(const SimFrame&) override {}
    UiFuture<void> stop(bool) override { return readyFuture(); }

private:
    int lastId_ = 0;
};

class InertFramePreprocessor final : public FramePreprocessor {
public:
    UiFuture<void> quiesce() override { return readyFuture(); }
    void clearMemory() override {}
};

class InertDetectorService final : public DetectorService {
public:
    UiFuture<void> start(const VisionModelPackage&) override { return readyFuture(); }
    void stop() override {}
};

}  // namespace lv
