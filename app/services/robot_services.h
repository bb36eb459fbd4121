#pragma once

#include <QString>
#include <QUrl>
#include <deque>
#include <functional>
#include <memory>

#include "app/services/robot_session_controller.h"
#include "app/services/subscription.h"
#include "robot/robot_ota_client.h"
#include "core/foundation/ui_future.h"

namespace lv {

}  // namespace lv
