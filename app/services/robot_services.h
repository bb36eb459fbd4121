#pragma once

#include <QString>
#include <QUrl>
#include <deque>
#include <functional>
#include <memory>

#include "app/controllers/robot_session_controller.h"
#include "app/services/subscription.h"
#include "core/foundation/ui_future.h"

namespace lv {

// The firmware-update client over Wi-Fi.
class RobotOtaClient {
public:
    virtual ~RobotOtaClient() = default;
    virtual void close() = 0;
};

}  // namespace lv
