#pragma once

#include <QMetaType>
#include <QString>

namespace lv {

// What the WebSocket worker reports to the UI thread. Control reports and robot
// frames are different kinds, so a robot that happens to send "RESTART" as a
// frame is still only a frame.
struct RobotTransportMessage {
    enum class Kind {
        frame,         // a text frame the robot sent, in `text`
        connected,     // "CONNECTED": open, and the two opening frames are sent
        disconnected,  // "DISCONNECTED": failed with an error, or a requested close finished
        restart,       // "RESTART": ended or could not be opened; should be reopened
    };

    Kind kind = Kind::frame;
    QString text;

    static RobotTransportMessage frame(const QString& text) { return {Kind::frame, text}; }
    static RobotTransportMessage control(Kind kind) { return {kind, QString()}; }

    bool isFrame() const { return kind == Kind::frame; }
    bool operator==(const RobotTransportMessage&) const = default;
    // The control word ("CONNECTED", ...) or the frame text itself, for logs.
    QString toString() const;
};

}  // namespace lv

Q_DECLARE_METATYPE(lv::RobotTransportMessage)
