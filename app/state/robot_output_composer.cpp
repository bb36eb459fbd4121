/*
 * Turns one tick's engine reduction and the brain's maps into the text frame sent to the robot,
 * keeping everything that carries over between ticks in the caller's RobotOutputFields.
 * composeFrame runs the steps in a fixed order: spike levels decay, the levels are summed into
 * four LED colours, both wheels hold or decay towards their targets, the speaker code is held, the
 * servo eases towards its target, and the motor command is put in front of the LED text.
 * pauseRampFrame fades the last LED text towards dim green. The remaining functions keep the time
 * rules that decide whether the last drive frame may still be repeated.
 */
#include "app/state/robot_output_composer.h"

#include <algorithm>
#include <cmath>

#include "robot/protocol_codec.h"

namespace lv::RobotOutputComposer {
namespace {

constexpr double kLevelDecay = 0.9;
constexpr double kLevelFloor = 0.01;
constexpr double kWheelDecay = 0.9;
// A held wheel that has decayed below this magnitude snaps to 0.
constexpr double kWheelFloor = 15.0;
// Raw wheel differences up to this magnitude count as no drive.
constexpr double kDeadBand = 5.0;
// Each tick closes this fraction of the gap to the target: 15% with neurons firing, 10% (the next
// constant) towards rest.
constexpr double kAuxApproach = 0.15;
constexpr double kAuxRestApproach = 0.1;
constexpr double kAuxSnap = 2.0;
// Power used for a firing aux motor neuron that has no stored finite power.
constexpr double kAuxDefaultPower = 255.0;

int sign(double x) { return (x > 0) - (x < 0); }

// Rounds, then clamps, so a sum of 300.4 gives 255 and a negative sum gives 0.
int roundChannel(double sum) { return static_cast<int>(std::clamp(std::round(sum), 0.0, 255.0)); }

// A stronger target, or any nonzero target of the other sign, takes over at once. Otherwise the
// held value decays: held 100 with target 40 gives 90; held 16 with target 0 gives 14.4, which is
// below 15 and so becomes 0.
double holdOrDecay(double held, double target) {
    if (std::abs(target) > std::abs(held)) return target;
    if (target != 0 && sign(target) != sign(held)) return target;
    held *= kWheelDecay;
    return std::abs(held) < kWheelFloor ? 0.0 : held;
}

// Raw 5 gives 0; raw 5.5 gives 5; raw -7.5 floors to -8; raw -300 is clamped to -255.
double wheelTarget(double raw) {
    if (std::abs(raw) <= kDeadBand) return 0.0;
    return std::floor(applyRawThrust(raw));
}

// A stored percentage; none when it is missing, `ok` false when unreadable.
double percentAt(const OrderedMap<QString, QVariant>* map, const QString& key, QStringList* skipped) {
    // A missing map or key gives 0 and is not reported. Only a value that does not convert, or is
    // NaN or infinite, is added to `skipped`.
    if (!map) return 0.0;
    const auto it = map->find(key);
    if (it == map->end()) return 0.0;
    bool ok = false;
    const double value = it->second.toDouble(&ok);
    if (ok && std::isfinite(value)) return value;
    if (skipped) *skipped << key;
    return 0.0;
}

}  // namespace

double applyRawThrust(double x) {
    if (x == 0) return 0.0;
    return sign(x) * std::min(std::abs(x), 255.0);
}

QString formatMotorCommand(int l, int r, int s, int a) { return RobotProtocolCodec::motorCommand(l, r, s, a); }

QString formatLedCommand(int index, int red, int green, int blue) {
    return RobotProtocolCodec::ledCommand(index, red, green, blue);
}

// When the neuron count changes, all levels restart at 0. A spike followed by silent ticks gives
// 1.0, 0.9, 0.81, and so on; the level reaches 0 on the 44th silent tick, once 0.9^44 is below
// 0.01.
void updateSpikeLevels(RobotOutputFields& out) {
    const std::size_t users = out.userNeuronValues.size();
    if (out.userNeuronLevels.size() != users) out.userNeuronLevels.assign(users, 0.0);
    for (std::size_t t = 0; t < users; ++t) {
        double& level = out.userNeuronLevels[t];
        if (out.userNeuronValues[t] == 1) {
            level = 1.0;
        } else {
            level *= kLevelDecay;
            if (level < kLevelFloor) level = 0.0;
        }
    }
}

QString composeLeds(RobotOutputFields& out, const RobotOutputBrain& brain, QStringList* skipped) {
    double sums[4][3] = {};
    const std::size_t users = out.userNeuronLevels.size();
    const std::size_t nodeCount = brain.nodes ? brain.nodes->size() : 0;
    // Each neuron's keys are built once; the per-LED sums still add the
    // neurons in engine order.
    for (std::size_t t = 0; t < users; ++t) {
        const double level = out.userNeuronLevels[t];
        // Skips silent neurons and neurons with no node. User neuron t is node t + kFirstUserNode.
        if (level <= 0 || t + kFirstUserNode >= nodeCount) continue;
        const QString neuron = (*brain.nodes)[t + kFirstUserNode]->key.text() + QLatin1Char('_');
        const QString redKey = neuron + brain.redLedKey;
        // Character i of the mask is '1' for each LED the neuron lights. With no stored position
        // the mask stays all '0', and the neuron lights nothing.
        QString mask = QStringLiteral("0000");
        if (brain.mapLedNeuronPosition) {
            const auto it = brain.mapLedNeuronPosition->find(redKey);
            if (it != brain.mapLedNeuronPosition->end()) mask = it->second.toString();
        }
        if (!mask.contains(QLatin1Char('1'))) continue;
        // Multiplying by 2.55 maps 100% to 255, scaled by the level. For example, 50% red at level
        // 0.9 adds 114.75 to each masked LED. Two neurons at 100% and level 1 sum to 510, which is
        // clamped to 255.
        const double red = percentAt(brain.mapLedNeuron, redKey, skipped) * 2.55 * level;
        const double green = percentAt(brain.mapLedNeuron, neuron + brain.greenLedKey, skipped) * 2.55 * level;
        const double blue = percentAt(brain.mapLedNeuron, neuron + brain.blueLedKey, skipped) * 2.55 * level;
        for (int i = 0; i < 4; ++i) {
            // A mask shorter than four characters leaves the remaining LEDs unlit.
            if (i >= mask.size() || mask[i] != QLatin1Char('1')) continue;
            sums[i][0] += red;
            sums[i][1] += green;
            sums[i][2] += blue;
        }
    }
    QString text;
    text.reserve(64);
    for (int i = 0; i < 4; ++i) {
        for (int c = 0; c < 3; ++c) out.ledColorValues[i][c] = roundChannel(sums[i][c]);
        text += formatLedCommand(i, out.ledColorValues[i][0], out.ledColorValues[i][1], out.ledColorValues[i][2]);
    }
    // Kept so that pauseRampFrame can fade from these colours.
    out.lastLedCommand = text;
    return text;
}

void updateWheels(RobotOutputFields& out, const EnginePayloadReduction& tick) {
    // The two sides take their differences in opposite order, so the same neuron pattern gives the
    // two wheels opposite signs.
    const double rawLeft = tick.leftForward - tick.leftBackward;
    const double rawRight = tick.rightBackward - tick.rightForward;
    out.leftWheelOutput = holdOrDecay(out.leftWheelOutput, wheelTarget(rawLeft));
    out.rightWheelOutput = holdOrDecay(out.rightWheelOutput, wheelTarget(rawRight));
}

int speakerCode(RobotOutputFields& out) {
    // A code of at least 1 restarts the hold. A code 3 followed by zeros sends 3 on that tick and
    // on the next five, then 0. A code below 1 passes through unchanged when nothing is held.
    const int s = out.robotOutputSlots[2];
    if (s >= 1) {
        out.heldOutputValue = s;
        out.heldOutputTicks = kSpeakerHoldTicks;
        return s;
    }
    if (out.heldOutputTicks > 0) {
        --out.heldOutputTicks;
        return out.heldOutputValue;
    }
    return s;
}

// Averages the stored power of the firing "Aux Motor" neurons. Two firing at 255 and 100 have a
// mean of 177.5; from position 0, one tick moves to 26.625, and 27 is sent. With none firing, the
// position moves towards the rest position and snaps to it within 2. Only the value sent is
// clamped; the stored position is not.
int servoValue(RobotOutputFields& out, const RobotOutputBrain& brain) {
    double total = 0.0;
    int firing = 0;
    const std::size_t nodeCount = brain.nodes ? brain.nodes->size() : 0;
    for (std::size_t t = 0; t < out.userNeuronValues.size(); ++t) {
        if (out.userNeuronValues[t] != 1 || t + kFirstUserNode >= nodeCount || !brain.neuronTypes) continue;
        const QString key = (*brain.nodes)[t + kFirstUserNode]->key.text();
        const auto type = brain.neuronTypes->find(key);
        if (type == brain.neuronTypes->end() || type->second != QStringLiteral("Aux Motor")) continue;
        double power = kAuxDefaultPower;
        if (brain.mapAuxMotorPower) {
            const auto it = brain.mapAuxMotorPower->find(key);
            if (it != brain.mapAuxMotorPower->end() && std::isfinite(it->second)) power = it->second;
        }
        total += power;
        ++firing;
    }
    if (firing > 0) {
        out.auxServoPosition += (total / firing - out.auxServoPosition) * kAuxApproach;
    } else {
        const double rest = brain.auxServoRestPosition;
        out.auxServoPosition += (rest - out.auxServoPosition) * kAuxRestApproach;
        if (std::abs(out.auxServoPosition - rest) < kAuxSnap) out.auxServoPosition = rest;
    }
    return static_cast<int>(std::round(std::clamp(out.auxServoPosition, -255.0, 255.0)));
}

QString composeFrame(RobotOutputFields& out, const EnginePayloadReduction& tick, const RobotOutputBrain& brain,
                     QStringList* skipped) {
    // Levels must be updated before the LEDs, which read them.
    updateSpikeLevels(out);
    const QString leds = composeLeds(out, brain, skipped);
    updateWheels(out, tick);
    const int speaker = speakerCode(out);
    const int servo = servoValue(out, brain);
    // Held wheel values can be fractional after decay; floor takes them towards negative infinity
    // before the frame text is built.
    return formatMotorCommand(static_cast<int>(std::floor(out.rightWheelOutput)),
                              static_cast<int>(std::floor(out.leftWheelOutput)), speaker, servo) +
           leds;
}

QString pauseRampFrame(double rampL, double rampR, const QString& lastLedCommand, int step) {
    QString leds;
    if (!lastLedCommand.isEmpty() && lastLedCommand.contains(QStringLiteral("d:"))) {
        // Each step moves red and blue towards 0 and green towards 25 by step/10. At step 5,
        // "d:0,200,100,0" becomes "d:0,100,62,0". Items that are not four integers are dropped,
        // and with no "d:" text at all the LEDs go dark.
        const double f = step / 10.0;
        for (QStringView item : QStringView(lastLedCommand).tokenize(u';')) {
            if (!item.startsWith(u"d:")) continue;
            const auto parts = item.mid(2).split(u',');
            if (parts.size() != 4) continue;
            bool ok[4] = {};
            const int index = parts[0].toInt(&ok[0]);
            const int red = parts[1].toInt(&ok[1]);
            const int green = parts[2].toInt(&ok[2]);
            const int blue = parts[3].toInt(&ok[3]);
            if (!(ok[0] && ok[1] && ok[2] && ok[3])) continue;
            leds += QStringLiteral("d:%1,%2,%3,%4;")
                        .arg(index)
                        .arg(static_cast<int>(std::floor(red - red * f)))
                        .arg(static_cast<int>(std::floor(green + (25 - green) * f)))
                        .arg(static_cast<int>(std::floor(blue - blue * f)));
        }
    } else {
        leds = RobotOutputFields::kDarkLeds;
    }
    return QStringLiteral("l:%1;r:%2;s:0;")
               .arg(static_cast<qlonglong>(std::floor(rampL)))
               .arg(static_cast<qlonglong>(std::floor(rampR))) +
           leds;
}

// The LED colours, spike levels, link-stop fields and lastDriveFrameMs are left unchanged.
void resetCachedMotionOutputs(RobotOutputFields& out) {
    out.lastSentRightMotor = 0;
    out.lastSentLeftMotor = 0;
    out.leftWheelOutput = 0.0;
    out.rightWheelOutput = 0.0;
    out.heldOutputValue = 0;
    out.heldOutputTicks = 0;
    out.auxServoPosition = 0.0;
    out.lastDriveFrame.clear();
}

bool drivesAt(const RobotOutputFields& out, std::int64_t madeAtMs, std::int64_t nowMs) {
    // With a grace of 250: a payload made at 1000 still drives at 1249 but not at 1250. After a
    // stop noted at 1100, a payload made at 1100 drives nothing and one made at 1101 does.
    if (nowMs - madeAtMs >= kEngineSilenceGraceMs) return false;
    // Strictly after: one made in the millisecond the tick learnt of the stop may have come before it.
    return !out.linkStopNotedMs || madeAtMs > *out.linkStopNotedMs;
}

std::int64_t drivesForMs(std::int64_t madeAtMs, std::int64_t nowMs) {
    // Made at 1000: at 1100 it may drive for 150 more; at 1300 the answer is 0, never negative.
    return std::max<std::int64_t>(0, madeAtMs + kEngineSilenceGraceMs - nowMs);
}

void noteLinkStops(RobotOutputFields& out, std::int64_t linkStops, std::int64_t nowMs) {
    // A count that went back belongs to a new link: its start is taken as a stop too.
    if (linkStops == out.linkStopsSeen) return;
    out.linkStopsSeen = linkStops;
    out.linkStopNotedMs = nowMs;
    out.lastDriveFrame.clear();
}

QString takeIdleRepeatFrame(RobotOutputFields& out, std::int64_t nowMs) {
    // Clearing the frame here, not only returning empty, keeps a stale drive from being repeated
    // by a later tick.
    if (!out.lastDriveFrame.isEmpty() && nowMs - out.lastDriveFrameMs >= kEngineSilenceGraceMs)
        out.lastDriveFrame.clear();
    return out.lastDriveFrame;
}

}  // namespace lv::RobotOutputComposer
