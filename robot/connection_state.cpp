/*
 * Maps each connection state to its lowercase name, for example ready to "ready".
 */
#include "robot/connection_state.h"

namespace lv {

QString robotConnectionStateName(RobotConnectionState state) {
    switch (state) {
    case RobotConnectionState::idle: return QStringLiteral("idle");
    case RobotConnectionState::connecting: return QStringLiteral("connecting");
    case RobotConnectionState::ready: return QStringLiteral("ready");
    case RobotConnectionState::reconnecting: return QStringLiteral("reconnecting");
    case RobotConnectionState::disconnected: return QStringLiteral("disconnected");
    }
    // A value outside the five enumerators yields an empty string.
    return QString();
}

}  // namespace lv
