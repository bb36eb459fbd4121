/*
 * Gives a report's log text: the frame itself, or its control word; any other kind value falls
 * back to text.
 */
#include "robot/transport/transport_message.h"

namespace lv {

QString RobotTransportMessage::toString() const {
    switch (kind) {
    case Kind::frame: return text;
    case Kind::connected: return QStringLiteral("CONNECTED");
    case Kind::disconnected: return QStringLiteral("DISCONNECTED");
    case Kind::restart: return QStringLiteral("RESTART");
    }
    return text;
}

}  // namespace lv
