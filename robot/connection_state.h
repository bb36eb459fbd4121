#pragma once

#include <QMetaType>
#include <QString>

namespace lv {

// Declared in this order on purpose: callers compare positions (a state after
// `ready` means the link has been lost or closed).
enum class RobotConnectionState { idle, connecting, ready, reconnecting, disconnected };

QString robotConnectionStateName(RobotConnectionState state);

}  // namespace lv

Q_DECLARE_METATYPE(lv::RobotConnectionState)
