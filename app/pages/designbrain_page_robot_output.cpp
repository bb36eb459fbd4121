// The per-tick robot output: the frame composed from the engine payloads of
// the tick and its fate at the send gate, the motion neurons, the pause
// ramp, and the canvas flashes of what the robot senses and the brain does.
#include <QDeadlineTimer>
#include <cmath>

#include "app/controllers/canvas_activity_flashes.h"
#include "app/pages/designbrain_page_state.h"
#include "canvas/presentation/widgets/nucleus.h"
#include "canvas/presentation/state/infinite_canvas_controller.h"
#include "core/foundation/app_log.h"
#include "core/foundation/error_text.h"
#include "robot/protocol_codec.h"

namespace lv {
namespace {

// Engine indexes below this count belong to fixed neurons, and user neuron t sits at engine index
// t + kFixedNeurons, which is the offset that both the user-value sizing and the spike flags use.
constexpr int kFixedNeurons = RobotOutputComposer::kFixedNeurons;
// pauseRampDownStep sends this many decaying frames before the stop frame; at 0.6 per step, a ramp
// value of 100 goes to 60, then 36, and is about 0.6 after the tenth frame.
constexpr int kRampSteps = 10;
// Every motor field is zero, and the last LED command is appended to make a whole idle frame, so
// stopping never changes what the LEDs show.
const QString kIdleMotorItems = QStringLiteral("l:0;r:0;s:0;a:0;");

// Returns a copy of the value, or nullopt when the key is absent, so the flash helpers can tell a
// missing limit apart from a stored one.
std::optional<QVariant> entry(const OrderedMap<QString, QVariant>& map, const QString& key) {
    const auto it = map.find(key);
    return it == map.end() ? std::nullopt : std::optional<QVariant>(it->second);
}

}  // namespace

// Runs once per window tick. A quiesced page or an unset session returns before anything else, so
// the counter, the tick output and the queue stay untouched; in every other case the queue is
// emptied at the end, whether or not the menu is playing.
void DesignBrainPageState::processRobotMessages() {
    if (lifecycle._isQuiesced || !services._robotSession.isSet()) return;
    auto session = *services._robotSession;
    auto& statics = DesignBrainPageStatics::instance();
    // Counted before the playing check, so ticks that drive nothing still count.
    ++robotLink.robotTickCount;

    // Slots, LEDs and user values are zeroed first, so a tick that composes no frame publishes
    // zeros instead of the previous tick's values.
    robotLink.robotOutputSlots.fill(0);
    for (auto& led : robotLink.ledColorValues) led.fill(0);
    // Clamped at zero so that a neuron size below the fixed count never asks for a negative vector
    // size.
    const int users = std::max(statics.neuronSize - kFixedNeurons, 0);
    robotLink.userNeuronValues.assign(users, 0);
    EnginePayloadReduction tick;
    tick.spikeValues.assign(users, 0);

    // Outside the playing menu, nothing is composed or sent, and the zeroed tick below becomes the
    // tick output.
    if (isPlayingMenu()) {
        try {
            _updateMotionNeurons();
            const std::int64_t now = deps_.clock->nowMs();
            // Called before the loop, because drivesAt reads robotLink to decide which payloads
            // are still recent enough to drive.
            RobotOutputComposer::noteLinkStops(robotLink, session->heldFallbacksSent(), now);
            // Only what the engine made lately drives: a window held up takes
            // payloads long after they were made.
            EnginePayloadReducer reducer(users);
            // Holds the latest madeAtMs among the driving payloads, and stays empty when none
            // qualify; for payloads made at 100 and 140 it ends at 140, since value_or makes the
            // first one compare with itself.
            std::optional<std::int64_t> newestMadeMs;
            for (const QueuedEnginePayload& payload : session->commandList) {
                if (!RobotOutputComposer::drivesAt(robotLink, payload.madeAtMs, now)) continue;
                reducer.add(payload.text);
                newestMadeMs = std::max(newestMadeMs.value_or(payload.madeAtMs), payload.madeAtMs);
            }
            // After a structural edit under a live run the engine still reads its rows
            // with the old neuron count: nothing it computed may drive the robot.
            const bool hasPayloads = newestMadeMs && !engine._runLayoutStale;
            // With no payload to use, the tick either answers a colour check or keeps the link
            // alive with a repeat or an idle frame.
            if (!hasPayloads) {
                if (statics.isColorCheckBusy) {
                    // While a colour check is busy, the single "c" command goes out in place of
                    // any motor frame.
                    if (robotLink.isRobotLinkOpen) sendToRobot(QStringLiteral("c"));
                } else if (robotLink.isRobotLinkOpen) {
                    // Output of a run on the old layout drives nothing, not even again.
                    const QString repeat =
                        engine._runLayoutStale
                            ? QString()
                            : RobotOutputComposer::takeIdleRepeatFrame(robotLink, now);
                    // An empty repeat falls back to the idle frame sent without a hold; a repeat
                    // goes out held, and its grace is counted from the time the repeated frame's
                    // engine output was made.
                    if (repeat.isEmpty())
                        _sendCapturedPaddedMotorCommand(kIdleMotorItems + robotLink.lastLedCommand);
                    else
                        _sendCapturedPaddedMotorCommand(repeat, robotLink.lastDriveFrameMs);
                }
            } else {
                // When the previous payload tick is older than kHeldOutputLimitMs, the cached
                // motion outputs are cleared, so values held from before the gap do not feed this
                // frame.
                const auto& last = robotLink.lastPayloadTickMs;
                if (last && now - *last > RobotOutputComposer::kHeldOutputLimitMs)
                    RobotOutputComposer::resetCachedMotionOutputs(robotLink);
                robotLink.lastPayloadTickMs = now;
                // A copy of the malformed items, so that composeFrame can add its own unreadable
                // entries to the same list.
                tick = reducer.finish();
                QStringList skipped = tick.malformedItems;
                robotLink.userNeuronValues = tick.spikeValues;
                // Slot 2 carries the speaker value of the tick.
                robotLink.robotOutputSlots[2] = tick.speaker;

                RobotOutputBrain brain;
                // A null node list stands for a page without a canvas controller.
                brain.nodes = canvas.canvasController ? &canvas.canvasController->nodes : nullptr;
                brain.neuronTypes = document.neuronTypes.get();
                brain.mapLedNeuron = &document.mapLedNeuron;
                brain.mapLedNeuronPosition = &document.mapLedNeuronPosition;
                brain.mapAuxMotorPower = &document.mapAuxMotorPower;
                brain.auxServoRestPosition = document.auxServoRestPosition;
                brain.redLedKey = fixedNodes.nodeRedLed->key.text();
                brain.greenLedKey = fixedNodes.nodeGreenLed->key.text();
                brain.blueLedKey = fixedNodes.nodeBlueLed->key.text();
                // The wheel outputs read below come from robotLink once this call has run, so they
                // must not be read before it.
                const QString frame = RobotOutputComposer::composeFrame(robotLink, tick, brain, &skipped);
                if (!skipped.isEmpty() && !robotLink._composerSkipLogged) {
                    // Once per run: a bad entry repeats every tick.
                    robotLink._composerSkipLogged = true;
                    AppLog::w(QStringLiteral("Robot output skipped unreadable items: ") +
                              skipped.join(QStringLiteral(", ")));
                }

                // Checked again because the menu may have changed while the tick was being
                // composed.
                if (robotLink.isRobotLinkOpen && isPlayingMenu()) {
                    ++robotLink.motorCommandCount;
                    // floor rounds toward negative infinity, so 12.7 becomes 12 and -0.5 becomes
                    // -1.
                    robotLink.lastSentLeftMotor = static_cast<int>(std::floor(robotLink.leftWheelOutput));
                    robotLink.lastSentRightMotor = static_cast<int>(std::floor(robotLink.rightWheelOutput));
                    // Only what the robot was given may be repeated: a frame the gate held back is not.
                    const RobotSendDisposition sent = _sendCapturedPaddedMotorCommand(frame, *newestMadeMs);
                    robotLink.lastDriveFrame = sent == RobotSendDisposition::transmitted ? frame : QString();
                    // The grace runs from when the engine made it, not from when the window took it.
                    robotLink.lastDriveFrameMs = *newestMadeMs;
                } else {
                    // A frame that cannot be sent is still recorded, together with the reason it
                    // was held back.
                    _recordSuppressedRobotOutput(frame);
                }
                const auto& cc = canvas.canvasController;
                // Sensor edges flash only while the canvas is not animating and nuclei exist;
                // nuclei flash on every payload tick.
                if (cc && !cc->isAnimating && cc->nuclei) _flashSensorEdges();
                _flashNuclei();
            }
        } catch (...) {
            // Whatever went out this tick stays sent; the queue is emptied below all the same.
            if (!robotLink._composerSkipLogged) {
                // The same once-per-run flag as the composer log, so only the first of these
                // warnings in a run is written.
                robotLink._composerSkipLogged = true;
                AppLog::w(QStringLiteral("Robot output tick abandoned"), errorText(std::current_exception()));
            }
        }
    }
    // On ticks without payloads this is the zeroed tick built at the top.
    robotLink.tickOutput = std::move(tick);
    // Both lists are cleared on each tick that gets this far, so a payload never drives two ticks.
    session->commandList.clear();
    session->strCommandList.clear();
}

// Records the text before sending, pads it to the flush length and sends it. When a made-at time
// is given, it sends held, with the padded idle frame as fallback and a deadline set to the grace
// that is left; otherwise it sends once. The output record gets a reason only when one is
// non-empty, and echoes the text only when it was transmitted. The caller must make sure the
// session is set, because it is dereferenced.
RobotSendDisposition DesignBrainPageState::_sendCapturedPaddedMotorCommand(const QString& text,
                                                                          std::optional<std::int64_t> heldMadeAtMs) {
    auto capture = DesignBrainPageStatics::instance().captureService();
    capture->recordTx(text);
    auto session = *services._robotSession;
    // The ticks are the window's own: while it is busy with what the user
    // does, the link repeats the drive at their pace, and stops the robot
    // should they not come back, or once the engine's output it repeats is
    // past its grace (an engine that died just before the window hung).
    const RobotSendDisposition disposition =
        heldMadeAtMs
            ? session->sendHeld(RobotProtocolCodec::padToFlushLength(text),
                                RobotProtocolCodec::padToFlushLength(kIdleMotorItems + robotLink.lastLedCommand),
                                robotLink.linkStopsSeen,
                                QDeadlineTimer(RobotOutputComposer::drivesForMs(*heldMadeAtMs, deps_.clock->nowMs()),
                                               Qt::PreciseTimer))
            : session->send(RobotProtocolCodec::padToFlushLength(text));
    // An empty reason string is recorded as nullopt, not as an empty reason.
    const QString reason = robotSendDispositionReason(disposition);
    capture->recordRobotOutput(text, reason.isEmpty() ? std::nullopt : std::optional<QString>(reason),
                               disposition == RobotSendDisposition::transmitted ? std::optional<QString>(text)
                                                                                : std::nullopt);
    return disposition;
}

// The remembered LED, wheel and drive-frame state is cleared even when no link is open, so the
// next run starts dark and still; a failure to send is logged, not thrown.
void DesignBrainPageState::_stopRobotForRetiredRun() {
    // No tick speaks for a retired run: the robot would keep its last wheel
    // command, so the stop goes out now, before the ticker is stopped.
    robotLink.lastLedCommand = RobotOutputFields::kDarkLeds;
    robotLink.lastSentLeftMotor = 0;
    robotLink.lastSentRightMotor = 0;
    robotLink.lastDriveFrame.clear();
    if (!robotLink.isRobotLinkOpen || !services._robotSession.isSet()) return;
    try {
        // Sent without a made-at time, so it goes out once and is never held and repeated.
        _sendCapturedPaddedMotorCommand(kIdleMotorItems + RobotOutputFields::kDarkLeds);
    } catch (...) {
        AppLog::w(QStringLiteral("The stop frame for a retired run could not be sent"),
                  errorText(std::current_exception()));
    }
}

// The reasons are checked in order: a motion frame refused by the safety latch, then a malformed
// motor frame while latched, and otherwise whether the link is open (paused) or closed (no
// transport). The session must be set, because it is dereferenced.
void DesignBrainPageState::_recordSuppressedRobotOutput(const QString& text) {
    auto session = *services._robotSession;
    const RobotMotorFrameClassification frame = classifyRobotMotorFrame(text);
    QString reason;
    if (frame.carriesMotion() && session->isMotionSafetyLatched())
        reason = QStringLiteral("disconnect_safety_latch");
    else if (frame.kind == RobotMotorFrameKind::malformedMotor && session->isMotionSafetyLatched())
        reason = QStringLiteral("malformed_motor_frame_refused");
    else
        reason = robotLink.isRobotLinkOpen ? QStringLiteral("simulation_paused") : QStringLiteral("transport_unavailable");
    DesignBrainPageStatics::instance().captureService()->recordRobotOutput(text, reason, std::nullopt);
}

// Node i + 2 feeds engine input i, skipping the first two canvas nodes; the loop stops at the
// neuron size or at the end of the nodes, whichever comes first.
void DesignBrainPageState::_updateMotionNeurons() {
    const auto& cc = canvas.canvasController;
    if (!cc) return;
    auto session = *services._robotSession;
    auto inputs = DesignBrainPageStatics::instance().engineInputs();
    const int neurons = DesignBrainPageStatics::instance().neuronSize;
    for (int i = 0; i < neurons && i + 2 < static_cast<int>(cc->nodes.size()); ++i) {
        const QString key = cc->nodes[i + 2]->key.text();
        const auto type = document.neuronTypes->find(key);
        if (type == document.neuronTypes->end() || type->second != QStringLiteral("Motion")) continue;
        const auto motion = document.mapMotionNeuron.find(key);
        // A motion neuron with no mapped kind behaves as Tap.
        const QString kind = motion == document.mapMotionNeuron.end() ? QStringLiteral("Tap") : motion->second;
        bool active = false;
        if (kind == QStringLiteral("Tap"))
            active = session->imuTapActive;
        else if (kind == QStringLiteral("Tilt"))
            active = session->imuTiltActive;
        else if (kind == QStringLiteral("Motion"))
            active = session->imuMotionActive;
        // An active IMU flag drives a current of 50; an unknown kind or an inactive flag sets it
        // to 0.
        inputs->setCurrent(i, active ? 50.0 : 0.0);
    }
}

void DesignBrainPageState::_resetCachedMotionOutputsAfterDisconnect() {
    RobotOutputComposer::resetCachedMotionOutputs(robotLink);
}

void DesignBrainPageState::pauseRampDownStep(int step) {
    if (lifecycle._isQuiesced) return;
    if (step < kRampSteps) {
        robotLink.rampL *= 0.6;
        robotLink.rampR *= 0.6;
        sendToRobot(RobotOutputComposer::pauseRampFrame(robotLink.rampL, robotLink.rampR,
                                                        robotLink.lastLedCommand, step));
        return;
    }
    if (robotLink.isRobotLinkOpen) {
        sendToRobot(RobotOutputComposer::kPauseStopFrame);
        if (!robotLink.rampLatched) {
            try {
                sendToRobot(QStringLiteral("DISCONNECT"));
            } catch (...) {
                // Closing is a courtesy to the robot; the stop frame before it is what matters.
            }
        }
    }
    // This runs even when the link was already closed, so an unlatched ramp always ends with the
    // link flag false.
    if (!robotLink.rampLatched) robotLink.isRobotLinkOpen = false;
}

// Checks the distance, microphone and visual buffers. For each mapped sensor key that the readings
// light, it flashes the edge named by the key's first two underscore-separated parts. Keys whose
// limit could not be judged are collected and logged once.
void DesignBrainPageState::_flashSensorEdges() {
    const auto& cc = canvas.canvasController;
    if (!cc) return;
    auto inputs = DesignBrainPageStatics::instance().engineInputs();
    QStringList skipped;
    // Keys with fewer than two parts are ignored; "a_b_c" flashes the edge from a to b.
    auto flashKey = [](const QString& key) {
        const QStringList parts = key.split(QLatin1Char('_'));
        if (parts.size() >= 2) flashEdge(parts[0], parts[1]);
    };

    const BufView<double> distance = inputs->distanceBufView();
    if (!distance.isNull() && distance.length() >= 1 && !cc->mapDistanceNeuron()->empty()) {
        // Every distance neuron is judged against the same first distance sample.
        const double d = distance.get(0);
        for (const auto& [key, value] : *cc->mapDistanceNeuron()) {
            const auto lit = CanvasActivityFlashes::distanceFlashes(d, entry(document.mapDistanceLimitNeuron, key));
            // A nullopt result means the limit could not be judged; the key is listed as skipped
            // and nothing flashes.
            if (!lit) skipped << key;
            if (lit.value_or(false)) flashKey(key);
        }
    }

    const BufView<double> microphone = inputs->microphoneBufView();
    if (!microphone.isNull() && microphone.length() >= 1 && !cc->mapMicrophoneNeuron()->empty()) {
        for (const auto& [key, value] : *cc->mapMicrophoneNeuron()) {
            int mode = 0;
            if (const auto type = entry(*cc->mapMicrophoneTypeNeuron(), key)) mode = type->toInt();
            // Mode 1 reads the second microphone sample when there is one, and falls back to the
            // first when there is not.
            const double v = mode == 1 && microphone.length() >= 2 ? microphone.get(1) : microphone.get(0);
            const auto lit =
                CanvasActivityFlashes::microphoneFlashes(mode, v, entry(document.mapMicrophoneLimitNeuron, key));
            if (!lit) skipped << key;
            if (lit.value_or(false)) flashKey(key);
        }
    }

    const BufView<double> visual = inputs->visualInputBufView();
    if (!visual.isNull() && visual.length() >= 1 && !cc->mapSensoryNeuron()->empty()) {
        const QString leftEye = DesignBrainPageStatics::instance().nodeLeftEyeSensor()->key.text();
        const QString rightEye = fixedNodes.nodeRightEyeSensor->key.text();
        for (const auto& [key, value] : *cc->mapSensoryNeuron()) {
            // Only sensory keys that contain one of the eye sensor keys are considered.
            if (!key.contains(leftEye) && !key.contains(rightEye)) continue;
            const std::optional<int> target = cc->visualTargetIndexAt(value);
            if (!target) continue;
            const QStringList parts = key.split(QLatin1Char('_'));
            if (parts.size() < 2) continue;
            // h is the canvas index of the node named by the key's second part, found by a linear
            // scan; -1 means no such node exists.
            int h = -1;
            for (std::size_t n = 0; n < cc->nodes.size(); ++n)
                if (cc->nodes[n]->key.text() == parts[1]) {
                    h = static_cast<int>(n);
                    break;
                }
            if (h < 0) continue;
            // Each node owns 80 visual slots, counted from canvas index 2; h = 3 with target 5
            // gives slot 85. The bounds check drops indexes that fall outside the buffer.
            const int slot = (h - 2) * 80 + *target;
            if (slot < 0 || slot >= visual.length()) continue;
            if (visual.get(slot) > 0) flashKey(key);
        }
    }
    // This shares the once-per-run flag with the composer, so the warning is skipped if any
    // earlier warning has already been written this run.
    if (!skipped.isEmpty() && !robotLink._composerSkipLogged) {
        robotLink._composerSkipLogged = true;
        AppLog::w(QStringLiteral("Sensor edge limits that are not numbers were skipped: ") +
                  skipped.join(QStringLiteral(", ")));
    }
}

// Builds one flag per engine index, with fixed-neuron indexes always 0. A user index is flagged
// only when its value is exactly 1, and a value missing from the list counts as 0.
void DesignBrainPageState::_flashNuclei() {
    const auto& cc = canvas.canvasController;
    if (!cc) return;
    const int neurons = DesignBrainPageStatics::instance().neuronSize;
    // Engine index k spikes when the user-neuron value k - 13 of this tick's output is 1.
    std::vector<int> flags(static_cast<std::size_t>(std::max(neurons, 0)), 0);
    for (int k = kFixedNeurons; k < neurons; ++k) {
        const int t = k - kFixedNeurons;
        flags[static_cast<std::size_t>(k)] =
            t < static_cast<int>(robotLink.userNeuronValues.size()) && robotLink.userNeuronValues[t] == 1;
    }
    applySpikeFlags(*cc, flags, neurons, deps_.clock->nowMs(), [this](int k) {
        // Indexes past the notifier list, and notifiers that are null, are skipped.
        if (k >= static_cast<int>(engine.neuronSpikeNotifiers.size()) || !engine.neuronSpikeNotifiers[k]) return;
        auto& notifier = *engine.neuronSpikeNotifiers[k];
        // A counter, not a random number: a repeated value would not repaint.
        notifier.setValue((notifier.value() + 1) % 10000);
    });
}

// Works on the active design page, not on this one. Both parts match as substrings of the edge
// ends, so a single call can stamp several edges; the synapse animation restarts from 0 only when
// at least one edge was stamped.
void DesignBrainPageState::flashEdge(const QString& fromPart, const QString& toPart) {
    DesignBrainPageState* page = DesignBrainPageStatics::instance().activeDesignPage;
    if (!page || !page->canvas.canvasController) return;
    const std::int64_t now = page->deps_.clock->nowMs();
    bool stamped = false;
    for (const EdgePtr& edge : page->canvas.canvasController->edges) {
        if (edge->from.text().contains(fromPart) && edge->to.text().contains(toPart)) {
            edge->flashStamp = now;
            stamped = true;
        }
    }
    if (stamped && page->services._synapseAnimController.isSet()) (*page->services._synapseAnimController)->forward(0.0);
}

}  // namespace lv
