// Run control, the page's side: Play and Pause, the fresh engine run, the
// resume of a parked one, and the retirement of a run before a brain load.
#include <QDebug>
#include <cmath>
#include <stdexcept>

#include "core/foundation/error_text.h"
#include "app/pages/designbrain_page_state.h"
#include "canvas/presentation/state/infinite_canvas_controller.h"
#include "canvas/presentation/state/visual_target_contract.h"
#include "core/foundation/app_log.h"
#include "native/engine_buffers.h"

namespace lv {
namespace {

constexpr int kLedsOffDelayMs = 300;
constexpr int kInputLiveDelayMs = 1000;
// Canvas positions of the fixed nodes the fresh run looks at.
constexpr int kLeftEyePosition = 3;
constexpr int kRightEyePosition = 4;
constexpr int kLightsPosition = 11;
constexpr int kBlueLedPosition = 14;

const QString kLedsOff = RobotOutputFields::kDarkLeds;

// The index a toolbar command carries: a whole number, or none.
std::optional<int> wholeMenuIndex(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort: {
            bool ok = false;
            const int index = value.toInt(&ok);
            return ok ? std::optional<int>(index) : std::nullopt;
        }
        case QMetaType::Double: {
            const double number = value.toDouble();
            if (std::trunc(number) != number || std::abs(number) > 1e6) return std::nullopt;
            return static_cast<int>(number);
        }
        default:
            return std::nullopt;
    }
}

}  // namespace

void DesignBrainPageState::rightToolbarCallback(const QVariantMap& command) {
    // Nothing starts once teardown has begun or the page is no longer shown.
    if (!_captureContinuationEpoch()) return;
    const std::optional<int> menu = wholeMenuIndex(command.value(QStringLiteral("menuIdx")));
    _trackResourceFuture(QStringLiteral("right_toolbar_callback"), runAsFuture([this, menu] {
        // Read as 0, a bad index would switch a playing page to design mode.
        if (!menu) throw std::invalid_argument("the toolbar command has no whole-number \"menuIdx\"");
        _rightToolbarCallback(*menu);
    }));
}

void DesignBrainPageState::_rightToolbarCallback(int menu) {
    auto controller = *services._simulationController;
    // While the engine parks only Play/Pause itself is heard.
    if (controller->state() == SimulationEngineState::suspending && menu != kPlayMenuIdx) return;
    if (menu != canvas.menuIdx)
        _closePhoneLiveSynapseInspector(menu == kPlayMenuIdx ? PhoneLiveSynapseInspectorCloseReason::pauseOrStop
                                                             : PhoneLiveSynapseInspectorCloseReason::menuChange);
    canvas.menuIdx = menu;
    canvas.isCreatePoint = false;
    if (const auto canvasController = canvas.canvasController) {
        if (menu == 0) {
            // Designing: presses select, and a drag pans unless it starts on a selected neuron.
            canvasController->selectionEnabled = true;
            canvasController->canvasMoveEnabled = true;
            const bool selected = canvasController->hasSelection();
            if (canvasController->spacePressed() == selected) canvasController->setSpacePressed(!selected);
            if (selected) allowMoveNodes();
            else disallowMoveNodes();
        } else {
            canvasController->selectionEnabled = false;
            disallowMoveNodes();
        }
        if (menu == 1) {
            resetMouse();
            canvasController->deselectAll();
            clearUIMenu();
        }
    }
    if (menu == kPlayMenuIdx) _playControl();
    if (menu == kLibraryMenuIdx) {
        if (const auto epoch = _captureContinuationEpoch())
            _trackResourceFuture(QStringLiteral("library_entry"), _admitLoadBrainControl(*epoch));
    }
    if (menu == kSaveMenuIdx) _trackResourceFuture(QStringLiteral("save_dialog"), _openSaveDialog());
}

bool DesignBrainPageState::isPlayingMenu() const {
    return services._simulationController.isSet() && (*services._simulationController)->isPlaying();
}

void DesignBrainPageState::setIsPlayingMenu(bool) {
    auto controller = *services._simulationController;
    const bool wasPlaying = controller->isPlaying();
    if (wasPlaying) {
        // The screen shows paused from here on: a run left stepping behind it
        // would go on driving the robot unseen. It is retired, and the tick
        // goes on without it.
        _retirePlayForGraphReplacement();
        if (services._simulationTickDelegates.isSet()) controller->startTicker(**services._simulationTickDelegates);
    }
    controller->setPlaying(false);
    _syncLiveTuneGate();
    if (wasPlaying) DesignBrainPageStatics::instance().captureService()->recordModeTransition(QStringLiteral("pause"));
}

void DesignBrainPageState::_playControl() {
    auto controller = *services._simulationController;
    auto session = *services._robotSession;
    auto capture = DesignBrainPageStatics::instance().captureService();
    const auto& cc = canvas.canvasController;

    const bool wasPlaying = controller->isPlaying();
    if (!wasPlaying && _refusePlayWithoutEngine()) return;
    if (cc) {
        // A drag after the switch must not pan as if space were still held.
        cc->setSpacePressed(false);
        cc->isEdgeSelected = false;
    }
    if (notebook.isAnnotationMode) _exitAnnotationMode();

    if (wasPlaying) {
        // The ramp starts from the last frame's wheels; a latched link stays open after it.
        robotLink.rampL = robotLink.lastSentRightMotor;
        robotLink.rampR = robotLink.lastSentLeftMotor;
        robotLink.rampLatched = session->isMotionSafetyLatched();
        // The ramp takes the robot down from here; nothing held survives into the next run.
        RobotOutputComposer::resetCachedMotionOutputs(robotLink);
        robotLink.lastPayloadTickMs.reset();
    }
    // A run still going on the old network cannot be resumed: it starts afresh.
    const bool canResume = !wasPlaying && controller->state() == SimulationEngineState::suspended &&
                           !controller->structuralEditPending() && !engine._runLayoutStale;
    // The colour-busy flag is left alone: it is set only while a check runs,
    // and clearing it then would start a second native search beside it.
    if (!wasPlaying) session->rearmMotionSafetyForExplicitPlay();
    const bool playing = controller->togglePlaying();
    // Every road to play or pause comes through here (the button, the
    // window's close, the toolbar): the button shows what the run now does.
    play.pauseButtonShown = playing;
    countEyeSensorConnection();

    if (!playing) {
        _closePhoneLiveSynapseInspector(PhoneLiveSynapseInspectorCloseReason::pauseOrStop);
        if (services._canvasAnimController.isSet()) (*services._canvasAnimController)->stop(true);
        debouncers._snapNeuronDebouncer.cancel();
        if (cc) cc->isAnimating = false;
        session->noteExplicitMotionSafetyPause();
        services._playStartupGate.begin();
    }

    _syncLiveTuneGate();
    capture->recordModeTransition(playing ? QStringLiteral("play") : QStringLiteral("pause"));
    if (cc) cc->canvasMoveEnabled = false;
    if (!playing) play.isLivePanelExpanded = false;
    // A fresh run brings the canvas home below, and starts once it is there.
    if (!(playing && !canResume)) _animateCanvasToReset(true);
    // Where every node stood when the mode changed, in node order.
    if (cc) {
        document.rawPos.clear();
        for (const NodePtr& node : cc->nodes) document.rawPos.push_back(node->offset);
    }

    std::optional<int> token;
    if (playing && !canResume) {
        (*services._engineMutations)->prepareForRun();
        token = services._playStartupGate.begin();
        _syncLiveTuneGate();
    }
    // The delayed steps of this press; a Pause before they run voids them,
    // on a resume as on a fresh run.
    const int gateValue = services._playStartupGate.value();
    const int generation = document.loadGeneration;
    QPointer<DesignBrainPageState> self(this);
    auto stillWanted = [self, gateValue, generation] {
        return self && self->mounted() && !self->lifecycle._isQuiesced &&
               self->document.loadGeneration == generation && self->services._playStartupGate.holds(gateValue);
    };

    UiFuture<void> rampDown = readyFuture();
    if (playing) {
        play.playTransitionPending = true;
        controller->cancelRampDown();
        const UiFuture<void> started = runAsFuture([this] { return startWebSocket(); });
        _scheduleDelayed(kLedsOffDelayMs, [self, stillWanted, started] {
            if (!stillWanted() || started.hasError()) return;
            // A lost LEDs-off frame is harmless: the next LED command replaces it.
            self->sendToRobot(kLedsOff);
        });
        _scheduleDelayed(kInputLiveDelayMs, [self, stillWanted, started] {
            if (!stillWanted() || started.hasError()) return;
            self->play.isPlayingInputActive = true;
            self->_updateGamepadSubscription();
            self->play.playTransitionPending = false;
            self->setState();
        });
    } else {
        if (cc) cc->isPlaying = false;
        rampDown = controller->startRampDown([self](int step) {
            if (self) self->pauseRampDownStep(step);
        });
        play.isPlayingInputActive = false;
        _setSimulationKeyHandlerRegistered(false);
        _updateGamepadSubscription();
        remote.pressedKeys.clear();
        play.playTransitionPending = true;
    }

    if (playing) {
        if (cc) cc->deselectAll();
        canvas.isDrawTail = false;
        if (canResume) {
            auto nativec = *services.nativec;
            controller->resumeSameRun([nativec] { nativec->resumeEngine(); });
            _syncLiveTuneGate();
            if (cc) {
                cc->synapseShapesStale = true;
                cc->isPlaying = true;
            }
            initializeNucleus();
            play.isPlayingInputActive = true;
            _setSimulationKeyHandlerRegistered(true);
            _updateGamepadSubscription();
            play.playTransitionPending = false;
        } else if (cc) {
            _animateCanvasToReset(true, [self, token, generation] {
                if (self) self->completeFreshRun(*token, generation);
            });
        } else {
            // Nothing to bring home: the run starts at once.
            completeFreshRun(*token, generation);
        }
    } else {
        auto nativec = *services.nativec;
        const UiFuture<bool> parked = controller->suspendEngine([nativec] { return nativec->isEngineParked(); },
                                                                rampDown, [nativec] { nativec->requestEngineSuspend(); });
        setState();
        const auto epoch = _captureContinuationEpoch();
        parked.onComplete([self, epoch, generation, gateValue](const UiFuture<bool>& answer) {
            if (!self || !self->_isContinuationCurrent(epoch) || self->document.loadGeneration != generation) return;
            // A Play pressed since then owns the run and the canvas now.
            if (!self->services._playStartupGate.holds(gateValue)) return;
            auto controller = *self->services._simulationController;
            if (!(answer.hasValue() && answer.value()) && !controller->isDisposed())
                controller->registerStructuralEdit([self] { self->stopNativeThread(); });
            if (const auto& cc = self->canvas.canvasController) {
                cc->deselectAll();
                cc->canvasMoveEnabled = true;
                cc->selectionEnabled = true;
                cc->isPlaying = false;
            }
            self->play.playTransitionPending = false;
            self->play.liveToolbarRefreshKey = UniqueKey();
            self->_syncLiveTuneGate();
            self->setState();
        });
    }
    setState();
}

void DesignBrainPageState::completeFreshRun(int token, int loadGeneration) {
    auto controller = *services._simulationController;
    if (!services._playStartupGate.holds(token) || lifecycle._isQuiesced || !mounted() ||
        document.loadGeneration != loadGeneration || !controller->isPlaying())
        return;
    if (_isEngineStopPending()) {
        // The run before this one is still stopping: the new one starts after it.
        QPointer<DesignBrainPageState> self(this);
        _whenEngineStopped([self, token, loadGeneration](bool stopped) {
            if (!self) return;
            if (stopped) {
                self->completeFreshRun(token, loadGeneration);
                return;
            }
            auto controller = *self->services._simulationController;
            if (!self->services._playStartupGate.holds(token) || self->lifecycle._isQuiesced || !self->mounted() ||
                self->document.loadGeneration != loadGeneration || !controller->isPlaying())
                return;
            self->_endFailedFreshRun();
        });
        return;
    }
    if (!runSimulation()) {
        _endFailedFreshRun();
        return;
    }
    if (const auto& cc = canvas.canvasController) {
        cc->synapseShapesStale = true;
        cc->isPlaying = true;
    }
    play.plotScale = 2.0;

    auto nativec = *services.nativec;
    if (play.livePinNeurons.empty()) {
        nativec->changeIdxSelected(-1);
        nativec->changeIdxSelected2(-1);
        play.plotNeuronIndex1 = -1;
        play.plotNeuronIndex2 = -1;
    } else {
        int pin1 = -1, pin2 = -1;
        for (const auto& [neuron, pin] : play.livePinNeurons) {
            if (pin == PlayFields::kPin1) pin1 = neuron;
            if (pin == PlayFields::kPin2) pin2 = neuron;
        }
        play.plotNeuronIndex1 = pin1;
        play.plotNeuronIndex2 = pin2;
        nativec->changeIdxSelected(pin1);
        nativec->changeIdxSelected2(pin2);
    }
    _chooseLivePlot();
    play.isChartSelected = false;

    QPointer<DesignBrainPageState> self(this);
    debouncers._noResponseDebouncer.run([self] {
        if (!self || self->lifecycle._isQuiesced) return;
        try {
            self->sendToRobot(QStringLiteral("v:"));
        } catch (...) {
            // The version probe is asked again on the next fresh start.
        }
    });
    if (mounted()) setState();
}

void DesignBrainPageState::_endFailedFreshRun() {
    auto controller = *services._simulationController;
    // A brain that shows as playing with no run behind it helps nobody.
    AppLog::w(QStringLiteral("Play stopped: the engine run did not start"));
    // The LEDs-off and input steps of this Play are void too.
    services._playStartupGate.begin();
    controller->setPlaying(false);
    if (canvas.canvasController) canvas.canvasController->isPlaying = false;
    play.isPlayingInputActive = false;
    play.playTransitionPending = false;
    // The button shows Play again: nothing runs.
    play.pauseButtonShown = false;
    _setSimulationKeyHandlerRegistered(false);
    _updateGamepadSubscription();
    DesignBrainPageStatics::instance().captureService()->recordModeTransition(QStringLiteral("pause"));
    setState();
}

bool DesignBrainPageState::runSimulation() {
    qDebug().noquote() << "WEB_DBG: runSimulation() ENTERED";
    play.isPlayingInputActive = true;
    bool ok = true;
    try {
        auto& statics = DesignBrainPageStatics::instance();
        engine.colorChannelsShown.fill(false);
        engine.objectLabelsShown.fill(false);
        const auto& cc = canvas.canvasController;
        if (cc) statics.neuronSize = std::max(static_cast<int>(cc->nodes.size()) - 2, 0);

        if (cc && static_cast<int>(cc->nodes.size()) > kBlueLedPosition) {
            const NodeKey& leftEye = cc->nodes[kLeftEyePosition]->key;
            const NodeKey& rightEye = cc->nodes[kRightEyePosition]->key;
            const qsizetype targets = cc->visualTargetLabels().size();
            for (const EdgePtr& edge : cc->edges) {
                if (!(edge->from == leftEye || edge->from == rightEye)) continue;
                const auto entry = statics.mapSensoryNeuron->find(edge->connectionKey());
                if (entry == statics.mapSensoryNeuron->end()) continue;
                const std::optional<int> target = validatedVisualTargetIndex(entry->second, targets);
                if (!target) continue;
                if (*target <= 5)
                    engine.colorChannelsShown[*target / 2] = true;
                else if (*target >= 7 && *target < static_cast<int>(engine.objectLabelsShown.size()))
                    engine.objectLabelsShown[*target] = true;
            }
            for (const EdgePtr& edge : cc->edges) {
                bool toLight = false;
                for (int p = kLightsPosition; p <= kBlueLedPosition; ++p) toLight = toLight || edge->to == cc->nodes[p]->key;
                if (toLight) continue;
                edge->color.reset();
                edge->isLedEdge = false;
            }
        }

        _uploadNetworkForFreshRun();
        // The upload's fresh binding reset every microphone link's mode and
        // limits; they come back from the page's maps before the first step.
        linkMicrophoneConnection();

        qDebug().noquote() << "WEB_DBG: calling runNativeC";
        const double revision = runNativeC();
        qDebug().noquote() << "WEB_DBG: runNativeC done";

        auto controller = *services._simulationController;
        controller->beginEngineRun(static_cast<int>(std::trunc(revision)));
        engine._runLayoutStale = false;
        engine._malformedPayloadLogged = false;
        _syncLiveTuneGate();

        auto mutations = *services._engineMutations;
        mutations->attach(services.engineMemory->engineBuffers()->connectomeBufView(), statics.neuronSize);
        mutations->beginRun();
        _syncLiveTuneGate();

        _setSimulationKeyHandlerRegistered(true);
        _updateGamepadSubscription();
        remote.pressedKeys.clear();
    } catch (...) {
        ok = false;
        const auto error = std::current_exception();
        qDebug().noquote() << "WEB_DBG: runSimulation() CRASHED: " + errorText(error);
        qDebug().noquote() << "WEB_DBG: STACK: " + errorTypeName(error);
    }
    qDebug().noquote() << "WEB_DBG: runSimulation() EXITED";
    return ok;
}

double DesignBrainPageState::runNativeC() {
    EngineBuffers* buffers = services.engineMemory ? services.engineMemory->engineBuffers() : nullptr;
    if (!buffers) throw StateError("the engine has no buffers bound");
    return buffers->runNativeC(DesignBrainPageStatics::instance().neuronSize);
}

void DesignBrainPageState::_retirePlayForGraphReplacement() {
    services._playStartupGate.begin();
    if (services._canvasAnimController.isSet()) (*services._canvasAnimController)->stop(true);
    debouncers._snapNeuronDebouncer.cancel();
    const auto& cc = canvas.canvasController;
    if (cc) cc->isAnimating = false;

    auto controller = *services._simulationController;
    if (_runMayDriveRobot()) _stopRobotForRetiredRun();
    QPointer<DesignBrainPageState> self(this);
    controller->retireForGraphReplacement([self] {
        if (self) self->stopNativeThread();
    });
    (*services._liveTuningController)->retireForGraphReplacement();
    engine._runLayoutStale = false;

    play.isPlayingInputActive = false;
    if (cc) cc->isPlaying = false;
    play.pauseButtonShown = false;
    play.playTransitionPending = false;
    _setSimulationKeyHandlerRegistered(false);
    _updateGamepadSubscription();
    remote.pressedKeys.clear();
    _closePhoneLiveSynapseInspector(PhoneLiveSynapseInspectorCloseReason::brainLoadOrReset);
    if (cc) cc->deselectAll();
    _syncLiveTuneGate();
}

bool DesignBrainPageState::_runMayDriveRobot() const {
    if (!services._simulationController.isSet()) return false;
    const auto& controller = *services._simulationController;
    if (controller->isDisposed()) return false;
    return controller->isPlaying() || controller->isRampingDown() ||
           controller->state() != SimulationEngineState::stopped;
}

int DesignBrainPageState::stopNativeThread() {
    if (!services.nativec.isSet()) return -1;
    auto nativec = *services.nativec;
    // The engine is asked and left to stop on its own thread: a wait here
    // would freeze the window and the tick for as long as a wedged step lasts.
    nativec->requestEngineStop();
    if (!engineStopPoll_ && nativec->isEngineStopped()) return 0;
    if (!engineStopPoll_) {
        engineStopDeadline_ = deps_.clock->nowMs() + kEngineStopDeadlineMs;
        engineStopPoll_ = deps_.timers->periodic(kEngineStopPollMs, [this] { _pollEngineStop(); });
    }
    return -1;
}

void DesignBrainPageState::_pollEngineStop() {
    const bool stopped = !services.nativec.isSet() || (*services.nativec)->isEngineStopped();
    const bool late = deps_.clock->nowMs() >= engineStopDeadline_;
    if (!stopped && !late) return;
    if (!stopped && !afterEngineStop_.empty())
        AppLog::w(QStringLiteral("The engine thread has not stopped after %1 ms").arg(kEngineStopDeadlineMs));
    // Those waiting hear at the deadline; the stop itself is still reaped when it comes.
    const auto waiting = std::exchange(afterEngineStop_, {});
    if (stopped) engineStopPoll_.reset();
    for (const auto& then : waiting) then(stopped);
}

void DesignBrainPageState::_whenEngineStopped(std::function<void(bool)> then) {
    if (!_isEngineStopPending()) {
        then(true);
        return;
    }
    if (deps_.clock->nowMs() >= engineStopDeadline_) {
        then(false);
        return;
    }
    afterEngineStop_.push_back(std::move(then));
}

bool DesignBrainPageState::retireNativeRun() {
    if (!services.nativec.isSet()) return false;
    auto nativec = *services.nativec;
    nativec->suppressSimulationCallbacks();
    // A stop asked for already is reaped by its poll; a bounded wait on top of
    // it would freeze the window for as long as a wedged step lasts.
    if (_isEngineStopPending() && !nativec->isEngineStopped()) return false;
    return nativec->stopThreadProcessBounded();
}

}  // namespace lv
