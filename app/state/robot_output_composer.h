#pragma once

#include <QString>
#include <QVariant>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "canvas/domain/model/node_list.h"
#include "core/foundation/ordered.h"
#include "core/sim_frame/engine_payload.h"

namespace lv {

// What the per-tick composer keeps between ticks, and this tick's values.
struct RobotOutputFields {
    static inline const QString kDarkLeds = QStringLiteral("d:0,0,0,0;d:1,0,0,0;d:2,0,0,0;d:3,0,0,0;");

    // Zeroed every tick; slot 2 holds the tick's largest speaker code.
    std::array<int, 7> robotOutputSlots{};
    // This tick's colour of LED 0..3, channels 0..255.
    std::array<std::array<int, 3>, 4> ledColorValues{};
    // This tick's spike flag per user neuron; the frame publisher reads it after the composer.
    std::vector<int> userNeuronValues;
    // LED drive per user neuron: 1.0 on a spike, then x 0.9 per tick with payloads.
    std::vector<double> userNeuronLevels;
    // Held wheel values from the left ("lf", "lb") and right ("rb", "rf") motor neurons.
    double leftWheelOutput = 0.0, rightWheelOutput = 0.0;
    // The last speaker code and for how many more ticks it is sent.
    int heldOutputValue = 0, heldOutputTicks = 0;
    double auxServoPosition = 0.0;
    int motorCommandCount = 0;
    // The "r:" and "l:" values of the last frame handed to the send gate.
    int lastSentLeftMotor = 0, lastSentRightMotor = 0;
    QString lastLedCommand = kDarkLeds;
    // The last frame composed from engine payloads and handed to the send
    // gate, and when the engine made the newest of them, on the page's clock.
    QString lastDriveFrame;
    std::int64_t lastDriveFrameMs = 0;
    // The stops the link has sent on its own for a silent window, as far as
    // the ticks know of them, and when a tick last learnt of a new one.
    std::int64_t linkStopsSeen = 0;
    std::optional<std::int64_t> linkStopNotedMs;
};

// The brain maps the composer reads.
struct RobotOutputBrain {
    const NodeList* nodes = nullptr;  // canvas order: user neuron u is node u + 15
    const OrderedMap<QString, QString>* neuronTypes = nullptr;
    const OrderedMap<QString, QVariant>* mapLedNeuron = nullptr;
    const OrderedMap<QString, QVariant>* mapLedNeuronPosition = nullptr;
    const OrderedMap<QString, double>* mapAuxMotorPower = nullptr;
    double auxServoRestPosition = 0.0;
    QString redLedKey, greenLedKey, blueLedKey;
};

// The composer's arithmetic, one step of the tick each, on the fields above.
namespace RobotOutputComposer {

constexpr int kFixedNeurons = 13;
constexpr int kFirstUserNode = 15;
constexpr int kSpeakerHoldTicks = 5;
// Held wheel, speaker and servo values outlive a gap in the engine's output
// only this long (the length of the pause ramp): after a longer silence the
// robot has been sent stops, and old drive must not come back.
constexpr std::int64_t kHeldOutputLimitMs = 500;
// The engine steps every 10 ms and the tick runs every 16 ms on another
// clock, so a tick can come before the step it waits for; and a busy machine
// stalls the engine for a tenth of a second now and then. A tick without
// payloads repeats the last frame instead of stopping the robot while the
// engine has been silent less than this, on the page's clock; the first tick
// after it sends the stop. Time, not ticks: on a busy machine the ticks come
// late too, and a grace counted in them would let a dead engine drive on for
// as long as they are slow. It ends before the link's own limit for a silent
// window (300 ms), so a dead engine stops the robot no later than a hung window;
// and the link holds each drive only until its grace ends (drivesForMs), so a
// window that hangs after the engine died does not stretch it.
constexpr std::int64_t kEngineSilenceGraceMs = 250;

// Whether a payload the engine made at `madeAtMs` may drive the tick at
// `nowMs`. A payload is fresh only by when the engine made it: one the
// window took late (it was held up) and that is older than the grace by now
// drives nothing; nor does one made before the tick learnt of a stop the
// link sent on its own. Nothing made before a stop drives after it.
bool drivesAt(const RobotOutputFields& out, std::int64_t madeAtMs, std::int64_t nowMs);
// How much longer, at `nowMs`, what the engine made at `madeAtMs` may drive
// (0 once its grace is over): the link is told, and stops the robot then
// should no tick come to replace the frame.
std::int64_t drivesForMs(std::int64_t madeAtMs, std::int64_t nowMs);
// Takes in the link's count of its own stops at the tick at `nowMs`: when it
// moved on, the robot was stopped behind the page's back, and the drive to
// repeat is forgotten.
void noteLinkStops(RobotOutputFields& out, std::int64_t linkStops, std::int64_t nowMs);

// The frame an idle tick at `nowMs` sends: the last drive frame within the
// grace, empty once it has run out (the caller sends its stop, and the drive
// is forgotten: it cannot come back from idle ticks).
QString takeIdleRepeatFrame(RobotOutputFields& out, std::int64_t nowMs);

// sign(x) x min(|x|, 255); 0 for 0.
double applyRawThrust(double x);
QString formatMotorCommand(int l, int r, int s, int a);
QString formatLedCommand(int index, int red, int green, int blue);

// 1.0 for a spike, else x 0.9 and 0 below 0.01.
void updateSpikeLevels(RobotOutputFields& out);
// The four LED colours from the levels; returns the LED text and keeps it in
// `lastLedCommand`. An unreadable stored percentage counts as 0 and is
// reported through `skipped`.
QString composeLeds(RobotOutputFields& out, const RobotOutputBrain& brain, QStringList* skipped = nullptr);
// Hold and decay of both wheels towards this tick's targets.
void updateWheels(RobotOutputFields& out, const EnginePayloadReduction& tick);
// The speaker code of the frame, holding a code for five ticks.
int speakerCode(RobotOutputFields& out);
// Moves the servo and answers the frame's "a:" value.
int servoValue(RobotOutputFields& out, const RobotOutputBrain& brain);

// Steps C to H of a tick with payloads: levels, LEDs, wheels, speaker, servo,
// and the frame text. `out.userNeuronValues` and slot 2 must hold this tick's reduction.
QString composeFrame(RobotOutputFields& out, const EnginePayloadReduction& tick, const RobotOutputBrain& brain,
                     QStringList* skipped = nullptr);

// The frame of pause ramp step 1..9 from the ramp's current wheel values.
QString pauseRampFrame(double rampL, double rampR, const QString& lastLedCommand, int step);
// The last ramp frame: stopped, the four LEDs dim green.
inline const QString kPauseStopFrame = QStringLiteral("l:0;r:0;s:0;d:0,0,25,0;d:1,0,25,0;d:2,0,25,0;d:3,0,25,0;");

// Forgets every held motion value; the servo goes to 0, not to its rest.
void resetCachedMotionOutputs(RobotOutputFields& out);

}  // namespace RobotOutputComposer

}  // namespace lv
