#pragma once

#include "app/services/audio_service.h"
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

// Comes up, but has no sounds to play: every asset load fails and is skipped.
class SilentAudioService final : public AudioService {
public:
    bool isInitialized() const override { return initialized_; }
    UiFuture<void> initialize() override {
        initialized_ = true;
        return readyFuture();
    }
    UiFuture<AudioSourcePtr> loadAsset(const QString& path) override;
    UiFuture<AudioHandle> play(const AudioSourcePtr&, bool) override;
    void stop(AudioHandle) override {}
    void fadeVolume(AudioHandle, int, double) override {}
    void scheduleStop(AudioHandle, int) override {}
    UiFuture<void> disposeSource(const AudioSourcePtr&) override { return readyFuture(); }

private:
    bool initialized_ = false;
};

class InertDetectorService final : public DetectorService {
public:
    UiFuture<void> start(const VisionModelPackage&) override { return readyFuture(); }
    void stop() override {}
};

}  // namespace lv
