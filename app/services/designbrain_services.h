#pragma once

#include <QSettings>
#include <QUrl>
#include <functional>
#include <memory>

#include "core/foundation/asset_bundle.h"
#include "app/services/audio_service.h"
#include "app/services/capture_service.h"
#include "app/services/engine_services.h"
#include "app/services/gamepad_source.h"
#include "app/services/host_platform.h"
#include "app/services/robot_services.h"
#include "app/services/vision_services.h"
#include "app/services/wifi_name_provider.h"
#include "core/foundation/clock.h"
#include "core/foundation/frame_scheduler.h"

namespace lv {

// Everything the design page reaches outside itself, handed in at construction
// so that each subsystem can plug its real service in, and tests their fakes.
struct DesignBrainServices {
    const Clock* clock = &Clock::system();
    TimerFactory* timers = &TimerFactory::system();
    // Null: the page posts after-frame steps after its own paints.
    FrameScheduler* frames = nullptr;
    QSettings* prefs = nullptr;

    std::shared_ptr<HostPlatform> host;
    std::shared_ptr<WifiNameProvider> wifi;
    std::shared_ptr<AssetBundle> assets;

    std::function<std::shared_ptr<NativeEngine>()> makeNativec;
    std::function<std::shared_ptr<EngineMemory>()> makeEngineMemory;
    std::function<std::shared_ptr<ColourDetector>()> makeColourDetector;
    std::function<std::shared_ptr<FramePreprocessor>()> makePreprocessor;
    std::function<std::shared_ptr<RobotSessionController>()> makeRobotSession;
    std::function<std::shared_ptr<RobotOtaClient>(const QUrl& endpoint)> makeOtaClient;
    // The one audio service of the process.
    std::function<std::shared_ptr<AudioService>()> audioService;
    std::function<std::shared_ptr<DetectorService>()> makeDetectorService;
    std::function<UiFuture<VisionModelPackage>()> loadVisionModel;
    // The platform's gamepads; none: the page hears no gamepads.
    std::shared_ptr<GamepadSource> gamepads;
};

}  // namespace lv
