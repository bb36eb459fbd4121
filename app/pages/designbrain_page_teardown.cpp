// Page teardown: the synchronous quiesce and the drain it captures.
#include <algorithm>
#include <optional>

#include "app/controllers/canvas_layout.h"
#include "canvas/presentation/state/infinite_canvas_controller.h"
#include "core/foundation/error_text.h"
#include "app/pages/designbrain_page_state.h"
#include "core/foundation/app_log.h"

namespace lv {
namespace {

// Returns the value held by a Late field, or throws a StateError naming the field instead of
// reaching an unset value.
template <class T>
T& need(Late<T>& field) {
    if (!field.isSet()) throw StateError(std::string(field.name()) + " was never set");
    return field.get();
}

// Logs the failing stage and its error class; it is installed as the failure action only when the
// drain is built for Windows.
void logWindowsShutdownFailure(const WindowsShutdownFailure& failure) {
    AppLog::e(QStringLiteral("Windows shutdown cleanup error stage=") + failure.stage + QStringLiteral(" error_class=") +
              failure.errorClass());
}

// The lines around the retirement belong to the macOS quit; elsewhere they
// would only send a reader of the log looking for a platform that is not there.
void macRetirementWarning(const QString& line) {
#ifdef Q_OS_MACOS
    // Only macOS builds write the retirement markers to the log.
    AppLog::w(line);
#else
    Q_UNUSED(line);
#endif
}

// Runs `then` once the admitted work has settled; fails with its error when it failed.
CapturedShutdownDrainBuilder::Operation afterAdmitted(UiFuture<void> admitted, std::function<UiFuture<void>()> then) {
    // The returned operation does nothing until it is run; then it chains `then` onto the admitted
    // future, so its work starts only after the frame work, the async barrier and the simulation
    // callbacks have settled.
    return [admitted, then = std::move(then)] { return admitted.then([then] { return runAsFuture(then); }); };
}

}  // namespace

// The first call builds and stores the drain; any later call returns that same drain. So the
// forWindows flag of the first call decides how failures are logged and whether the window size is
// restored.
std::shared_ptr<CapturedShutdownDrain> DesignBrainPageState::_quiesceAndCapture(bool forWindows) {
    if (lifecycle._capturedShutdownDrain) return lifecycle._capturedShutdownDrain;
    auto& statics = DesignBrainPageStatics::instance();
    CapturedShutdownDrainBuilder builder(forWindows ? CapturedShutdownDrainBuilder::FailureAction(logWindowsShutdownFailure)
                                                    : CapturedShutdownDrainBuilder::FailureAction());

    // The page is marked quiesced and the continuation epoch is bumped before any step runs, so
    // the epoch now differs from any value read before the quiesce.
    lifecycle._isQuiesced = true;
    canvas._pendingConnectionEdit.reset();
    ++lifecycle._continuationEpoch;

    // The Windows live-thumbnail and capture-probe owners are not built on this platform.

    const auto asyncDrain = _asyncLifecycle->quiesce();
    // The barrier is taken now and becomes one of the inputs of the admitted future further down.
    const UiFuture<void> barrier = asyncDrain->barrier();

    // The shutdown surface is requested at most once, and only for a mounted page on the Windows
    // path.
    if (forWindows && mounted() && !lifecycle._showShutdownSurface) {
        lifecycle._showShutdownSurface = true;
        builder.step(QStringLiteral("activate_shutdown_surface"), [this] { emit changed(); });
    }

    if (_runMayDriveRobot()) builder.step(QStringLiteral("robot_stop"), [this] { _stopRobotForRetiredRun(); });
    // A missing seam is kept as null here; the retire step turns it into a StateError.
    std::shared_ptr<DesignBrainSimulationSeam> seam =
        services._simulationSeam.isSet() ? *services._simulationSeam : nullptr;
    // A run still in its step after the engine's short grace is not waited
    // for here: the window and everything else on this thread would freeze
    // for as long as the step lasts. Its stop is polled and the run retired
    // when it comes, or given up at the deadline.
    std::optional<UiFuture<void>> retiredLater;
    // True while the engine is still stopping after its short grace.
    const auto askEngineToStop = [this] {
        // With no native controller there is no engine to wait for, so the run is retired at once.
        // Simulation callbacks are suppressed before the thread is asked to stop.
        if (!services.nativec.isSet()) return false;
        (*services.nativec)->suppressSimulationCallbacks();
        return stopNativeThread() != 0;
    };
    const auto retireWhenEngineStopped = [this, seam] {
        // Closing gets the whole deadline, however long an earlier stop has
        // been pending; a Play that waited for that stop starts nothing now.
        engineStopDeadline_ = deps_.clock->nowMs() + kEngineStopDeadlineMs;
        afterEngineStop_.clear();
        UiPromise<void> retired;
        // The bool argument is ignored; the retirement is attempted either way, and any exception
        // it throws becomes the error of the returned future.
        _whenEngineStopped([seam, retired](bool) mutable {
            // Past the deadline the retirement fails without waiting, and the run stays quarantined.
            try {
                seam->retireNativeRun();
                macRetirementWarning(QStringLiteral("macos_quit_native_retirement_return"));
                retired.setValue();
            } catch (...) {
                retired.setError(std::current_exception());
            }
        });
        return retired.future();
    };
    // This step captures by reference. The reads of retiredLater just below rely on step running
    // its body at once.
    builder.step(QStringLiteral("retire_simulation"), [&] {
        macRetirementWarning(QStringLiteral("macos_quit_native_retirement_enter"));
        if (!seam) throw StateError("_simulationSeam was never set");
        if (askEngineToStop()) {
            retiredLater = retireWhenEngineStopped();
            return;
        }
        seam->retireNativeRun();
        macRetirementWarning(QStringLiteral("macos_quit_native_retirement_return"));
    });
    // With no seam, this is ready at once. If retirement is still pending, it waits for that
    // retirement, ignoring its errors, and then for the seam's callbacks to settle. Otherwise it
    // waits only for the callbacks to settle.
    const UiFuture<void> seamInFlight =
        !seam          ? readyFuture()
        : retiredLater ? retiredLater->ignoringErrors().then([seam] { return seam->callbacksSettled(); })
                       : seam->callbacksSettled();

    builder.step(QStringLiteral("engine_stop_poll"), [&] {
        // The retirement above has waited for the engine, or waits alone on its poll now.
        if (retiredLater) return;
        // Reached only when the run was retired directly, so the stop poll and its queued actions
        // are no longer needed.
        engineStopPoll_.reset();
        afterEngineStop_.clear();
    });
    builder.step(QStringLiteral("wifi_timer"), [this] {
        if (lifecycle._wifiNameTimer) lifecycle._wifiNameTimer->cancel();
    });
    // The timer is reset after its cancel step has run; the camera silence timer is reset with no
    // step.
    lifecycle._wifiNameTimer.reset();
    robotLink._cameraSilenceTimer.reset();

    const std::pair<const char*, Debouncer*> debouncerSteps[] = {
        {"debouncer_active_area", &debouncers._dropTargetDebouncer},
        {"debouncer_snap_neuron", &debouncers._snapNeuronDebouncer},
        {"debouncer_ai_classification", &debouncers._aiClassificationDebouncer},
        {"debouncer_no_response", &debouncers._noResponseDebouncer},
        {"debouncer_tooltip", &debouncers._tooltipDebouncer},
        {"debouncer_save", &debouncers._saveDebouncer},
        {"debouncer_hovering_neuron", &debouncers._hoveringNeuronDebouncer},
    };
    // Each debouncer gets its own labelled step. The structured binding is copied into the capture
    // because C++17 lambdas cannot capture structured bindings.
    for (const auto& [label, debouncer] : debouncerSteps)
        builder.step(QLatin1String(label), [debouncer = debouncer] { debouncer->cancel(); });

    builder.step(QStringLiteral("hardware_keyboard_handlers"), [this] { _unregisterHardwareKeyboardHandlers(); });
    builder.step(QStringLiteral("canvas_controller_listeners"), [this] { _unregisterCanvasControllerListeners(); });
    builder.step(QStringLiteral("widgets_observer"), [this] {
        if (lifecycleObserverRegistered_) deps_.host->removeLifecycleObserver(this);
        lifecycleObserverRegistered_ = false;
    });
    builder.step(QStringLiteral("capture_listener"),
                 [&] { statics.captureService()->removeListener(captureListenerId_); });
    builder.step(QStringLiteral("robot_ota_client"), [this] { need(services._robotOtaClient)->close(); });
    builder.step(QStringLiteral("file_open_callback"), [this] { deps_.host->unregisterFileOpenCallback(); });
    builder.step(QStringLiteral("global_scroll_route"),
                 [this] { deps_.host->removeGlobalPointerRoute(globalScrollRouteId_); });

    // These two are cleared directly rather than as labelled steps.
    statics.cameraRepaintHook = nullptr;
    robotLink.isRobotLinkOpen = false;

    if (lifecycle._windowListenerRegistered) {
        builder.step(QStringLiteral("remove_non_windows_listener"),
                     [this] { (*lifecycle._windowGateway)->removeListener(this); });
        lifecycle._windowListenerRegistered = false;
    }
    // The inspector is copied so the listener-removal and dispose lambdas keep it after the field
    // is reset just below.
    if (const auto inspector = services._phoneLiveSynapseInspector) {
        builder.step(QStringLiteral("phone_inspector_listener"),
                     [this, inspector] { inspector->removeListener(phoneInspectorListenerId_); });
        builder.step(QStringLiteral("phone_inspector"), [inspector] { inspector->dispose(); });
        services._phoneLiveSynapseInspector.reset();
    }

    builder.step(QStringLiteral("live_tuning_listener"),
                 [this] { services._liveTuningFeatureFlag->removeListener(liveTuningListenerId_); });
    builder.step(QStringLiteral("synapse_animation_stop"), [this] {
        if (services._synapseAnimController.isSet()) (*services._synapseAnimController)->stop(true);
    });
    builder.step(QStringLiteral("canvas_animation_stop"),
                 [this] { need(services._canvasAnimController)->stop(true); });

    auto vision = statics.visionSession();
    // The detector and the four subscriptions are moved out of their owners here. The
    // subscriptions are paused now and cancelled later in the capture phase, and the detector is
    // stopped in place.
    std::shared_ptr<DetectorService> detector = std::move(vision->detectorService);
    std::shared_ptr<Subscription> detectorResults = std::move(vision->resultSubscription);
    std::shared_ptr<Subscription> firmwareProbe = std::move(robotLink._firmwareProbeSubscription);
    std::shared_ptr<Subscription> protocolVersion = std::move(robotLink._protocolVersionSubscription);
    std::shared_ptr<Subscription> gamepad = std::move(remote._gamepadSubscription);
    const std::pair<const char*, std::shared_ptr<Subscription>> subscriptions[] = {
        {"firmware_probe_subscription", firmwareProbe},
        {"protocol_version_subscription", protocolVersion},
        {"gamepad_subscription", gamepad},
        {"image_detector_subscription", detectorResults},
    };
    for (const auto& [label, subscription] : subscriptions)
        if (subscription)
            builder.step(QLatin1String(label) + QStringLiteral("_pause"),
                         [subscription = subscription] { subscription->pause(); });
    builder.step(QStringLiteral("detector_stop"), [&] {
        if (detector) detector->stop();
    });

    // frameWork starts ready, so admitted can still complete if the processor step fails. In that
    // case processor stays null, and the memory-clearing capture is skipped.
    UiFuture<void> frameWork = readyFuture();
    std::shared_ptr<FramePreprocessor> processor;
    builder.step(QStringLiteral("frame_work_quiesce"), [&] {
        processor = need(services.processor);
        frameWork = processor->quiesce();
    });
    // Errors from the frame work are ignored here, so they do not fail the admitted work; they are
    // still reported through the separate frame_work capture.
    const UiFuture<void> admitted = whenAll({frameWork.ignoringErrors(), barrier, seamInFlight});

    std::function<void()> release;
    // The release function is stored on the page as well as captured. The engine_inputs capture is
    // added only when this step succeeded.
    const bool releaseCaptured = builder.step(QStringLiteral("capture_engine_inputs"), [&] {
        release = _captureEngineInputRelease();
        lifecycle._retiredSimulationSeam = seam;
        lifecycle._engineInputRelease = release;
    });

    _disposeSynchronousUiOwners(builder);
    statics.activeDesignPage = nullptr;

    // From here on, work is registered with capture as operations that return futures for the
    // drain to collect. Most of them are wrapped in afterAdmitted so they wait for the admitted
    // work.
    if (retiredLater) builder.capture(QStringLiteral("retire_simulation"), [retiredLater] { return *retiredLater; });
    // Every subscription label is captured, even when its subscription is null; the null ones
    // resolve ready.
    for (const auto& [label, subscription] : subscriptions)
        builder.capture(QLatin1String(label), [subscription = subscription] {
            return subscription ? subscription->cancel() : readyFuture();
        });
    builder.capture(QStringLiteral("frame_work"), [frameWork] { return frameWork; });
    builder.capture(QStringLiteral("admitted_work"), [admitted] { return admitted; });
    asyncDrain->captureFailures(builder);
    if (processor)
        builder.capture(QStringLiteral("processor_memory"), afterAdmitted(admitted, [processor] {
                            processor->clearMemory();
                            return readyFuture();
                        }));
    if (releaseCaptured && seam) {
        auto nativec = services.nativec.isSet() ? *services.nativec : nullptr;
        builder.capture(QStringLiteral("engine_inputs"), afterAdmitted(admitted, [seam, release, nativec] {
                            // The engine inputs are released first; the native simulation callback
                            // is closed only after that release completes.
                            return seam->releaseEngineInputs(release).then([nativec] {
                                return nativec ? nativec->closeSimulationCallbackWhenDrained() : readyFuture();
                            });
                        }));
    }
    auto capture = statics.captureService();
    builder.capture(QStringLiteral("capture_service"),
                    afterAdmitted(admitted, [capture] { return capture->stop(false); }));
    auto robotSession = services._robotSession.isSet() ? *services._robotSession : nullptr;
    // The robot session is disposed without waiting for the admitted work; a missing session fails
    // this capture.
    builder.capture(QStringLiteral("robot_session"), [robotSession] {
        if (!robotSession) throw StateError("_robotSession was never set");
        return robotSession->dispose();
    });
    auto liveTuningFlag = services._liveTuningFeatureFlag;
    builder.capture(QStringLiteral("live_tuning_flag"), afterAdmitted(admitted, [liveTuningFlag] {
                        liveTuningFlag->dispose();
                        return readyFuture();
                    }));

    // Sounds: every source and handle field is cleared whether or not there is a service to stop them.
    auto audio = std::move(services._audioService);
    // The sources are copied before the fill, so the captures below still see them. The handle
    // list merges the owned handles with the six named fields, without duplicates; for example, a
    // touch handle that is already owned is stopped only once.
    auto sources = sounds.sources;
    sounds.sources.fill(nullptr);
    std::vector<AudioHandle> handles(sounds._ownedSoundHandles.begin(), sounds._ownedSoundHandles.end());
    for (auto* field : {&sounds.neuronOnTouchHandle, &sounds.neuronSpikesHandle, &sounds.axonStretchHandle,
                        &sounds.buttonOnPressHandle, &sounds.buttonPopHandle, &sounds.eraseHandle}) {
        if (*field && std::find(handles.begin(), handles.end(), **field) == handles.end()) handles.push_back(**field);
        field->reset();
    }
    sounds._ownedSoundHandles.clear();
    // Without an audio service, the fields above are still cleared, but nothing is stopped or
    // disposed.
    if (audio) {
        for (std::size_t i = 0; i < handles.size(); ++i)
            builder.capture(QStringLiteral("audio_handle_") + QString::number(i), [audio, handle = handles[i]] {
                audio->stop(handle);
                return readyFuture();
            });
        for (int slot = 0; slot < SoundFields::kSoundCount; ++slot)
            if (sources[slot])
                builder.capture(QStringLiteral("audio_source_") + QString::number(slot),
                                afterAdmitted(admitted, [audio, source = sources[slot]] {
                                    return audio->disposeSource(source);
                                }));
    }

    // Only the non-Windows path puts the window back to the page's frame size.
    if (!forWindows) {
        auto host = deps_.host;
        builder.capture(QStringLiteral("restore_window_size"),
                        [host, width = geometry.frameWidth, height = geometry.frameHeight] {
                            host->setWindowSize(width, height);
                            return readyFuture();
                        });
    }

    // Stored so that a repeat call, such as dispose after a Windows quiesce, returns this drain.
    lifecycle._capturedShutdownDrain = builder.build();
    return lifecycle._capturedShutdownDrain;
}

void DesignBrainPageState::_disposeSynchronousUiOwners(CapturedShutdownDrainBuilder& builder) {
    // The flag makes the UI owners be disposed at most once, even if this is called again.
    if (lifecycle._uiOwnersDisposed) return;
    lifecycle._uiOwnersDisposed = true;
    auto& statics = DesignBrainPageStatics::instance();
    builder.step(QStringLiteral("synapse_animation"), [this] {
        if (services._synapseAnimController.isSet()) (*services._synapseAnimController)->dispose();
    });
    builder.step(QStringLiteral("remote_binding_version"), [this] { remote.remoteBindingVersion.dispose(); });
    const std::pair<const char*, ChangeNotifier*> owners[] = {
        {"tec_a_weight", &textFields.tecAWeight},
        {"tec_b_weight", &textFields.tecBWeight},
        {"tec_c_weight", &textFields.tecCWeight},
        {"tec_d_weight", &textFields.tecDWeight},
        {"tec_frequency_weight", &textFields.tecFrequencyWeight},
        {"tec_synaptic_weight", &textFields.tecSynapticWeight},
        {"tec_synaptic_weight_r", &textFields.tecSynapticWeightR},
        {"tec_synaptic_weight_g", &textFields.tecSynapticWeightG},
        {"tec_synaptic_weight_b", &textFields.tecSynapticWeightB},
        {"tec_time_value", &textFields.tecTimeValue},
        {"annotation_description", &textFields.tecAnnotationDescription},
        {"annotation_scroll", &textFields.annotationScrollController},
        {"annotation_focus", &textFields.annotationFocusNode},
    };
    for (const auto& [label, owner] : owners) builder.step(QLatin1String(label), [owner = owner] { owner->dispose(); });
    // The brain name and description notifiers belong to the shared statics, which is why these
    // steps capture by reference.
    builder.step(QStringLiteral("brain_description"), [&] { statics.tecBrainDescription()->dispose(); });
    builder.step(QStringLiteral("brain_name"), [&] { statics.tecBrainName()->dispose(); });
    builder.step(QStringLiteral("canvas_animation"), [this] { need(services._canvasAnimController)->dispose(); });
    builder.step(QStringLiteral("simulation_controller"),
                 [this] { need(services._simulationController)->dispose(); });
    builder.step(QStringLiteral("sim_frame_publisher"), [this] { services._simFramePublisher->dispose(); });
}

// The memory, its release function, the native controller and the detector factory are all taken
// now; the returned function only uses these copies.
std::function<void()> DesignBrainPageState::_captureEngineInputRelease() {
    // Everything allocated now is taken here, so a later re-allocation cannot change what is freed.
    auto memory = services.engineMemory;
    double* attachedCurrents = memory ? memory->inputViews().i.data() : nullptr;
    auto memoryRelease = memory ? memory->takeRelease() : std::function<void()>();
    auto nativec = services.nativec.isSet() ? *services.nativec : nullptr;
    auto makeDetector = deps_.makeColourDetector;
    return [memoryRelease, nativec, makeDetector, attachedCurrents] {
        // The native side lets go of the buffers before any of them is freed:
        // the colour detector first, then the engine, whose run has retired.
        makeDetector()->initialize(nullptr, nullptr, nullptr, nullptr);
        if (nativec) nativec->detachBuffers();
        // The sensor writer outlives the page; a late write must fail, not land in freed memory.
        auto engineInputs = DesignBrainPageStatics::instance().engineInputs();
        // The sensor writer is detached only while it still points at this page's current buffer;
        // if it has since been attached to other buffers, they are left alone.
        if (attachedCurrents && engineInputs->iBufView().data() == attachedCurrents)
            engineInputs->attach({}, {}, {}, {}, {});
        // The memory is freed last, after both the detector and the engine have let go of it.
        if (memoryRelease) memoryRelease();
    };
}

// Every key handler is unregistered, the pending binding keystroke is dropped, and the set of held
// keys is emptied, so no key counts as pressed afterwards.
void DesignBrainPageState::_unregisterHardwareKeyboardHandlers() {
    _setSimulationKeyHandlerRegistered(false);
    remote.bindingKeystroke.reset();
    _setRemoteKeyHandlerRegistered(false);
    _setDebugKeyHandlerRegistered(false);
    remote.pressedKeys.clear();
}

void DesignBrainPageState::dispose() {
    // Nothing waits here: the drain settles by itself after the page is gone.
    _quiesceAndCapture(false)->drain();
}

}  // namespace lv
