#pragma once

#include <QString>
#include <QStringView>
#include <cstdint>

namespace lv {

enum class RobotMotionSafetyState { armed, latchedAfterDisconnect, reconnectedStopped };

enum class RobotMotorFrameKind { nonMotor, motor, malformedMotor };

// What a frame would make the robot do, as far as motion goes.
struct RobotMotorFrameClassification {
    RobotMotorFrameKind kind = RobotMotorFrameKind::nonMotor;
    std::int64_t l = 0, r = 0, s = 0, a = 0;

    // A motor frame that asks for any wheel, speaker or servo activity.
    bool carriesMotion() const { return kind == RobotMotorFrameKind::motor && (l || r || s || a); }
    bool operator==(const RobotMotorFrameClassification&) const = default;
};

// A frame starting with "l:" must be exactly
//   l:I;r:I;s:I;(a:I;)?(d:I,I,I,I;)* followed only by blanks
// with I a signed 64-bit decimal; anything else starting with "l:" is malformed.
RobotMotorFrameClassification classifyRobotMotorFrame(QStringView text);

// True for frames known to move nothing while the link is latched: robot
// requests and LED-only frames, and motor frames whose values are all 0.
// Anything unknown is treated as possible motion, so a frame that hides motor
// items behind another prefix (" l:5;", "d:0,0,0,0;l:200;") never slips past.
bool isKnownMotionFreeFrame(QStringView text);

// Blocks every frame that could move the robot after the link was lost while
// a brain played, until the user pauses and plays again on a working link.
class RobotMotionSafetyInterlock {
public:
    static inline const QString canonicalStopCommand = QStringLiteral("l:0;r:0;s:0;a:0;");

    RobotMotionSafetyState state() const { return state_; }
    bool isArmed() const { return state_ == RobotMotionSafetyState::armed; }
    int latchCount() const { return latchCount_; }
    bool explicitPauseNoted() const { return explicitPauseNoted_; }

    // Only from armed: latches and answers true.
    bool latchAfterDisconnect();
    // A reconnected-but-stopped link lost again is latched again.
    void markDisconnectedWhileLatched();
    // Only from latched: the link is back, output stays stopped; answers true.
    bool markReconnectedStopped();
    void noteExplicitPause(bool isReady);
    // Answers whether output is armed after this Play.
    bool rearmForExplicitPlay(bool isReady);
    void resetForNoSession();

private:
    RobotMotionSafetyState state_ = RobotMotionSafetyState::armed;
    int latchCount_ = 0;
    bool explicitPauseNoted_ = false;
};

QString robotMotionSafetyStateName(RobotMotionSafetyState state);

}  // namespace lv
