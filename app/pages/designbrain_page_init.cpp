// Page initialisation: the services the page owns, in the order they start.
#include <QDateTime>
#include <QDir>
#include <QFile>

#include "core/foundation/error_text.h"
#include "app/pages/designbrain_page_state.h"
#include "canvas/presentation/state/infinite_canvas_controller.h"
#include "core/foundation/app_log.h"
#include "core/foundation/startup_trace.h"
#include "robot/robot_configuration.h"

namespace lv {

// Every callback registered here captures a QPointer to the page and checks it first, so a
// callback that fires after the page is destroyed does nothing. The services are built in
// dependency order: the simulation controller before the seam and the ticker, and nativec before
// runGuardedEngineBlock. Starting the ticker is the last step.
void DesignBrainPageState::initState() {
    auto& statics = DesignBrainPageStatics::instance();
    QPointer<DesignBrainPageState> self(this);
    initStarted_ = true;

    // This is created first because the simulation seam dereferences it below and the ticker is
    // started on it at the end.
    services._simulationController = std::make_shared<SimulationController>(*deps_.timers, *deps_.clock);

    // The two trace phases bracket the nativec construction, so its cost shows up as its own span
    // in the startup trace.
    StartupTrace::instance().phase(QStringLiteral("nativec_ctor_start"));
    services.nativec = deps_.makeNativec();
    StartupTrace::instance().phase(QStringLiteral("nativec_ctor_done"));

    services._robotSession = deps_.makeRobotSession();
    // The OTA client's address comes from the same environment configuration that the firmware
    // code reads for the robot host.
    services._robotOtaClient = deps_.makeOtaClient(RobotConfiguration::fromEnvironment().otaUrl());

    // The platform flags are fixed here: macOS is true and the other two are false.
    lifecycle._isWindows = false;
    lifecycle._isAndroid = false;
    lifecycle._isMacOS = true;

    // The live-thumbnail flag is loaded, but nothing on this platform acts on it.
    lifecycle._windowsLiveThumbnailFlag = std::make_shared<WindowsLiveThumbnailFeatureFlag>(deps_.prefs);
    {
        // Here onError discards the error and no retiredOnError is given, so a failed flag
        // initialisation is swallowed without a log.
        DesignBrainAdmitOptions<void> options;
        options.onError = [](std::exception_ptr, const QString&) {};
        _asyncLifecycle->admit<void>((*lifecycle._windowsLiveThumbnailFlag)->initialize(),
                                     [](const std::monostate&) {},
                                     QStringLiteral("windows_live_thumbnail_flag_callback"), std::move(options));
    }

    // The gateway is kept as a pointer into the host and dereferenced later, when the page
    // registers itself as a window listener.
    lifecycle._windowGateway = &deps_.host->windowGateway();
    statics.activeDesignPage = this;
    // The camera frame page gets the page's field groups plus callbacks for the async guard, the
    // mounted check, marking the MJPEG stream fresh and the degradation test.
    statics.cameraFramePage = std::make_shared<CameraFramePage>(CameraFramePage{
        lifecycle, cards, canvas, fixedNodes, [this] { return asyncGuard(); }, [this] { return mounted(); },
        [this] { _markLiveMjpegStreamFresh(); }, [this] { return _isCameraStreamDegraded(); }});

    // Both read the bindings when they run, so they reach the ones of the latest re-initialisation.
    services._simulationSeam = std::make_shared<DesignBrainSimulationSeam>(
        *services._simulationController,
        [self] {
            // The stop callback does nothing once the page is gone. The retire callback then
            // answers false.
            if (self) self->stopNativeThread();
        },
        [self] { return self && self->retireNativeRun(); });

    // The revision reader yields nullopt when the page is gone or the native engine was never set,
    // so callers can tell "no engine" apart from revision 0.
    services._engineMutations = std::make_shared<EngineMutations>([self]() -> std::optional<std::int64_t> {
        if (!self || !self->services.nativec.isSet()) return std::nullopt;
        return (*self->services.nativec)->runRevision();
    });
    // The queue callback returns -1 when there is no page or engine; otherwise it forwards the
    // kind and the three integer arguments with the value.
    services._liveTuningController = std::make_shared<PlayLiveTuningController>(
        **services._engineMutations,
        [self](std::uint32_t kind, std::int32_t a, std::int32_t b, std::int32_t c, double value) -> std::int32_t {
            if (!self || !self->services.nativec.isSet()) return -1;
            return (*self->services.nativec)->queueEngineMutation(kind, a, b, c, value);
        });

    // The listener id is kept in liveTuningListenerId_ so the registration can be identified
    // later.
    liveTuningListenerId_ = services._liveTuningFeatureFlag->addListener([self] {
        if (self) self->_onLiveTuningFlagChanged();
    });
    {
        DesignBrainAdmitOptions<void> options;
        options.onError = [](std::exception_ptr, const QString&) {};
        // An initialisation failure that arrives while the page is active is silent. One that
        // arrives on the retired path is logged with the error's type name.
        options.retiredOnError = [](std::exception_ptr error, const QString&) {
            AppLog::e(QStringLiteral("Live tuning initialization failed after teardown: ") + errorTypeName(error));
        };
        _asyncLifecycle->admit<void>(services._liveTuningFeatureFlag->initialize(), [](const std::monostate&) {},
                                     QStringLiteral("live_tuning_callback"), std::move(options));
    }

    deps_.host->addLifecycleObserver(this);
    // This records that the observer was registered, separately from the registration itself.
    lifecycleObserverRegistered_ = true;

    auto capture = statics.captureService();
    captureListenerId_ = capture->addListener([self] {
        if (self) self->_onCaptureChanged();
    });
    // The capture service's initialisation future is tracked under a name, the same way the other
    // start-up resources are.
    _trackResourceFuture(QStringLiteral("capture_service_initialize"), capture->initialize());

    globalScrollRouteId_ = deps_.host->addGlobalPointerRoute([self](QEvent& event) {
        if (self) self->_globalScrollRoute(event);
    });

    // The hook lives in the shared statics, so it is guarded both by the page's existence and by
    // its mounted state.
    statics.cameraRepaintHook = [self] {
        if (self && self->mounted()) self->_refreshCameraPreview();
    };

    // The synapse flash controller is built with 750 and the page's clock and timers. The canvas
    // tween below uses 1000.
    auto synapseAnimation = std::make_shared<AnimationController>(750, *deps_.clock, *deps_.timers);
    // Each frame of the flash repaints the synapse layer, unless the canvas is
    // itself animating; with no canvas yet there is nothing to repaint.
    synapseAnimation->addListener([self] {
        if (!self) return;
        const auto& controller = self->canvas.canvasController;
        // Bumping the counter is what triggers the repaint. The step is skipped while the canvas
        // animates, because that animation already repaints.
        if (controller && !controller->isAnimating) controller->synapseRepaint.setValue(controller->synapseRepaint.value() + 1);
    });
    services._synapseAnimController = synapseAnimation;

    auto canvasAnimation = std::make_shared<AnimationController>(1000, *deps_.clock, *deps_.timers);
    // The tween drives the canvas transform, which arrives with the canvas controller.
    canvasAnimation->addListener([] {});
    // Only the completed and dismissed statuses matter; forward and reverse runs are ignored.
    canvasAnimation->addStatusListener([self](AnimationStatus status) {
        if (!self || self->lifecycle._isQuiesced) return;
        if (status != AnimationStatus::completed && status != AnimationStatus::dismissed) return;
        // The canvas rebuilds on notifications again once its animation is over.
        const auto& controller = self->canvas.canvasController;
        // isAnimating is cleared only if it was set and the page is mounted, and the listeners are
        // notified so the canvas rebuilds once.
        if (controller && controller->isAnimating && self->mounted()) {
            controller->isAnimating = false;
            controller->notifyListeners();
        }
        if (self->mounted()) self->setState();
    });
    services._canvasAnimController = canvasAnimation;

    // The keycap and motion glyphs of the nuclei read the bindings when they
    // paint; a new binding only needs the canvas painted again.
    remote.remoteBindingVersion.addListener([self] {
        // A quiesced page ignores binding changes. Otherwise the canvas listeners are notified,
        // which repaints the glyphs.
        if (!self || self->lifecycle._isQuiesced) return;
        if (const auto& controller = self->canvas.canvasController) controller->notifyListeners();
    });

    _trackResourceFuture(QStringLiteral("wifi_name_initial"), _getWifiName());
    // The first Wi-Fi name read and the robot socket start run together, each tracked as its own
    // resource future.
    _trackResourceFuture(QStringLiteral("robot_websocket_start"), startWebSocket().asVoid());

    // Every 5000 on the timer, the Wi-Fi name is read again. Reads are skipped while the page is
    // quiesced or unmounted.
    lifecycle._wifiNameTimer = deps_.timers->periodic(5000, [self] {
        if (!self || self->lifecycle._isQuiesced || !self->mounted()) return;
        self->_trackResourceFuture(QStringLiteral("wifi_name_periodic"), self->_getWifiName());
    });

    _trackResourceFuture(QStringLiteral("thumbnail_background_load"), _loadBrainThumbnailBackground());

    deps_.host->registerFileOpenCallback(
        [self](const IncomingBrainFile& file) {
            // Files the system opens are handed to _openFileFromSystem and tracked. Sentences from
            // the host are spoken through _tellUser.
            if (self) self->_trackResourceFuture(QStringLiteral("file_open"), self->_openFileFromSystem(file));
        },
        [self](const QString& sentence) {
            if (self) self->_tellUser(sentence);
        });

    services._audioService = deps_.audioService();
    // Sound loading waits 1000 after the audio service is obtained. startSoundLoad itself stops if
    // the lifecycle is no longer active or there is no audio service.
    _scheduleDelayed(1000, [self] {
        if (self) self->startSoundLoad();
    });

    (*lifecycle._windowGateway)->addListener(this);
    // This marks the window listener as registered, separately from the addListener call itself.
    lifecycle._windowListenerRegistered = true;

    initImageDetector();

    (*document.brainStatusMap)[QStringLiteral("isSavingBrain")] = 1;
    (*document.brainStatusMap)[QStringLiteral("currentFileName")] = QStringLiteral("-");

    {
        // The same warning handles failures on both the active and the retired path, so a
        // directory problem is always logged but never stops start-up.
        DesignBrainAdmitOptions<DesignBrainDirectories> options;
        auto warn = [](std::exception_ptr error, const QString&) {
            AppLog::w(QStringLiteral("Brain directories could not be prepared"), errorText(error));
        };
        options.onError = warn;
        options.retiredOnError = warn;
        _asyncLifecycle->admit<DesignBrainDirectories>(_prepareDesignBrainDirectories(deps_.host->documentsDirectory()),
                                                       [](const DesignBrainDirectories&) {},
                                                       QStringLiteral("directories_callback"), std::move(options));
    }

    // The window size is not known yet: the zone box is centred in the constructor's 870 x 600.
    geometry.zoneRectLeft = (geometry.screenWidth - 370) / 2;
    // With the 870 x 600 size: left = (870 - 370) / 2 = 250, top = (600 - 390) / 2 + 10 = 115,
    // right = 435 + 185 = 620, bottom = (600 + 390) / 2 - 50 = 445. That gives a box 370 wide and
    // 330 tall.
    geometry.zoneRectTop = (geometry.screenHeight - 390) / 2 + 10;
    geometry.zoneRectRight = geometry.screenWidth / 2 + 185;
    geometry.zoneRectBottom = (geometry.screenHeight + 390) / 2 - 50;

    // The engine block has to run after nativec exists and before the preprocessor and the ticker.
    // A failure is recorded rather than thrown, so the rest of start-up still runs.
    runGuardedEngineBlock();

    services.processor = deps_.makePreprocessor();
    services.mjpegComponent = _createMjpegComponent();
    // The robot tick time is seeded with the current wall-clock time rather than left at zero.
    robotLink.lastRobotTickMs = QDateTime::currentMSecsSinceEpoch();

    SimulationTickDelegates delegates;
    delegates.processRobotMessages = [self] {
        if (self) self->processRobotMessages();
    };
    // A wave refresh is wanted only while a chart is selected or one of the two plot neuron
    // indexes is set; -1 means unset.
    delegates.waveRefreshWanted = [self] {
        return self && (self->play.isChartSelected || self->play.plotNeuronIndex1 != -1 ||
                        self->play.plotNeuronIndex2 != -1);
    };
    // A counter rather than a random number: a repeated value would tell no
    // listener and skip a repaint.
    delegates.waveRefresh = [self] {
        // The modulo keeps the counter bounded, so 9999 wraps to 0. That is still a change, so
        // listeners still hear it.
        if (self) self->engine.waveRefreshNotifier.setValue((self->engine.waveRefreshNotifier.value() + 1) % 10000);
    };
    delegates.publishFrame = [self] {
        if (self) self->_publishSimFrame();
    };
    // One copy of the delegates is kept on the page. The original is moved into the ticker.
    services._simulationTickDelegates = std::make_shared<SimulationTickDelegates>(delegates);
    (*services._simulationController)->startTicker(std::move(delegates));
}

void DesignBrainPageState::runGuardedEngineBlock() {
    // step names the stage that is running, so the catch block can report exactly where start-up
    // stopped. For example, a throw inside initNativeC records "initNativeC".
    QString step;
    try {
        step = QStringLiteral("initMemoryAllocation");
        initMemoryAllocation();
        step = QStringLiteral("initNativeC");
        initNativeC(true);
        step = QStringLiteral("initializeOpenCV");
        const auto buffers = services.engineMemory->colourDetectorBuffers();
        // All four colour detector buffers must be present. A missing one becomes a StateError,
        // and the catch block reports it as a failure at the initializeOpenCV step.
        if (!buffers.state || !buffers.visPrefsVals || !buffers.visPrefs || !buffers.neuronContacts)
            throw StateError("an engine buffer for the colour detector was never allocated");
        deps_.makeColourDetector()->initialize(buffers.state, buffers.visPrefsVals, buffers.visPrefs,
                                               buffers.neuronContacts);
        // Clearing the failure only on full success means a re-initialisation that succeeds erases
        // an earlier failure.
        services._engineStartFailure.reset();
    } catch (...) {
        // The views stay empty, so every "no views, do nothing" guard holds and Play refuses.
        services._engineStartFailure = step;
        AppLog::e(QStringLiteral("Engine start-up failed at ") + step, errorText(std::current_exception()));
    }
}

void DesignBrainPageState::startSoundLoad() {
    // A load requested after teardown, or before any audio service exists, never starts.
    if (!_asyncLifecycle->isActive()) return;
    auto audio = services._audioService;
    if (!audio) return;
    // A weak pointer lets the batch's cancellation check answer false once the lifecycle object is
    // gone, without keeping it alive.
    std::weak_ptr<DesignBrainAsyncLifecycle> guard = _asyncLifecycle;
    auto batch = loadDesignBrainAudioAssets(
        audio,
        [guard] {
            auto lifecycle = guard.lock();
            return lifecycle && lifecycle->isActive();
        },
        _recordAudioAssetLoadFailure);

    QPointer<DesignBrainPageState> self(this);
    DesignBrainAdmitOptions<AudioAssetBatchResult> options;
    // Sounds that finish loading after teardown are released instead of kept.
    options.retiredFutureCallback = [audio](const AudioAssetBatchResult& result) {
        // Each successfully loaded source is disposed through its own future, and whenAll joins
        // them into one future for the retired path.
        std::vector<UiFuture<void>> disposals;
        for (const auto& source : result.successfulSources())
            disposals.push_back(runAsFuture([&] { return audio->disposeSource(source); }));
        return whenAll(disposals);
    };
    auto report = [audio](std::exception_ptr error, const QString& stackTrace) {
        _recordAudioEngineInitFailure(error, stackTrace, audio->isInitialized());
    };
    options.onError = report;
    options.retiredOnError = report;
    _asyncLifecycle->admit<AudioAssetBatchResult>(
        batch,
        [self](const AudioAssetBatchResult& result) {
            // The sources are copied into the page only when the batch returned exactly
            // kSoundCount of them. A short or long result leaves the earlier sources in place.
            if (!self || result.sources.size() != SoundFields::kSoundCount) return;
            for (int i = 0; i < SoundFields::kSoundCount; ++i) self->sounds.sources[i] = result.sources[i];
        },
        QStringLiteral("audio_asset_completion"), std::move(options));
}

UiFuture<DesignBrainDirectories> DesignBrainPageState::_prepareDesignBrainDirectories(
    const UiFuture<QString>& documents) {
    // The directories are prepared only after the documents root resolves. A throw inside the
    // continuation fails the returned future, which the admit options log.
    return documents.then([](const QString& root) {
        const QString capture = root + QStringLiteral("/capture");
        const QString app = root + QStringLiteral("/lumenvole");
        const QString version = app + QStringLiteral("/version");
        auto makeDir = [](const QString& path) {
            // An existing directory is left alone. mkpath also creates missing parents, and its
            // failure is turned into an exception.
            if (!QDir(path).exists() && !QDir().mkpath(path))
                throw std::runtime_error(("cannot create directory " + path).toStdString());
        };
        // The order is app, version, the marker file, then capture. A failure stops the later
        // steps, so capture is created only when the version marker exists.
        makeDir(app);
        makeDir(version);
        const QString marker = version + QStringLiteral("/currentVersion.txt");
        // The marker is created empty by opening it for writing; the QFile closes it when it
        // leaves scope. An existing marker is not truncated.
        if (!QFile::exists(marker)) {
            QFile file(marker);
            if (!file.open(QIODevice::WriteOnly))
                throw std::runtime_error(("cannot create " + marker + ": " + file.errorString()).toStdString());
        }
        makeDir(capture);
        return DesignBrainDirectories{capture, version};
    });
}

void DesignBrainPageState::_schedulePackageInfoLoad() {
    QPointer<DesignBrainPageState> self(this);
    // The package info request is deferred by 10 and dropped if the page is gone when the delay
    // ends.
    _scheduleDelayed(10, [self] {
        if (!self) return;
        self->_asyncLifecycle->admit<PackageInfo>(
            self->deps_.host->packageInfo(),
            [self](const PackageInfo& info) {
                if (!self) return;
                // The info is stored on the page, then a subscription step that is already
                // complete is tracked under its own name.
                self->services._packageInfo = info;
                self->_trackResourceFuture(QStringLiteral("general_config_subscription"), readyFuture());
            },
            QStringLiteral("package_info_callback"));
    });
}

}  // namespace lv
