#pragma once

#include <QByteArray>

namespace lv {

// Timings of the robot link. The defaults are what the robot is tuned for;
// tests shorten them so the real worker runs quickly against a simulated robot.
struct RobotTransportSettings {
    // 16 bytes in base64, the same for every request: the robot's HTTP stack
    // recognises the probe by its upgrade headers, not by the key.
    static inline const QByteArray kProbeKey = QByteArrayLiteral("THVtZW52b2xlTGlua0tleQ==");

    int openDelayMs = 1400;  // the robot's access point settles before each opening
    int probeConnectTimeoutMs = 3000;
    int probeResponseTimeoutMs = 3000;  // the probe's answer is not needed, so never wait long
    int openTimeoutMs = 7000;
    int pingIntervalMs = 12000;
    int missedPongLimit = 2;    // pings in a row without a pong: the robot is gone
    int closeTimeoutMs = 2000;  // a requested close that hangs is cut off after this
    int disconnectReportDelayMs = 500;
    // Disposing closes the open link after the frames already queued (the
    // session's last stop frame among them); a robot that does not take them
    // within this time is cut off.
    int finishTimeoutMs = 500;
    // A held frame (the drive the application sends every tick) is sent again
    // when the next one is this late, and then once per tick: the robot keeps
    // its pace while the application's thread is busy with what the user does.
    int heldFrameLateMs = 20;
    int heldFrameRepeatMs = 16;
    // A sender silent this long is taken as hung: its stop goes out instead.
    int heldFrameLimitMs = 300;
    // The robot's frames are a few dozen characters. A frame or message above
    // this is refused before it is read in (the link is closed and reopened),
    // so a faulty peer cannot fill memory or hold up the UI thread.
    qint64 maxIncomingBytes = 64 * 1024;
    QByteArray probeKey = kProbeKey;
};

}  // namespace lv
