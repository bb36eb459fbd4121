#pragma once

#include "app/services/engine_services.h"
#include "app/services/robot_services.h"
#include "app/services/vision_services.h"

// Stand-ins the application runs with until each subsystem brings its real
// service: they accept every call, report nothing and start nothing.
namespace lv {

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
