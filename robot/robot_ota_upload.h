#pragma once

#include <QObject>
#include <QUrl>

#include "core/foundation/ui_future.h"
#include "robot/robot_firmware_image.h"
#include "robot/robot_ota_client.h"

namespace lv {

// One streamed image upload to the receiver at `endpoint` (plain HTTP), on a
// connection of its own. Progress and the no-progress limit count the bytes
// the robot's end acknowledged, not the bytes handed to this computer's
// network stack, so a receiver that stops reading is seen as stalled whatever
// the image's size. Ends, failing, when `owner` is deleted first. Internal to
// the update client.
UiFuture<RobotOtaResult> uploadRobotFirmwareImage(const QUrl& endpoint, const RobotFirmwareImage& image,
                                                  RobotOtaClient::Progress progress, const RobotOtaTiming& timing,
                                                  QObject* owner);

}  // namespace lv
