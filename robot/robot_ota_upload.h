#pragma once

#include <QObject>
#include <QUrl>
#include <optional>

#include "core/foundation/ui_future.h"
#include "robot/robot_firmware_image.h"
#include "robot/robot_ota_client.h"

namespace lv {

// How the upload measures what the robot has taken of the image, best first.
// Each stands in where those before it cannot be read on this system.
enum class RobotOtaTakenMeasure {
    acknowledged,          // the bytes the robot acknowledged, as the kernel counts them
    handedOverLessQueued,  // the bytes handed to the kernel less those it still holds unacknowledged
    handedOver,            // the bytes handed to the kernel
};

// One streamed image upload to the receiver at `endpoint` (plain HTTP), on a
// connection of its own. Progress and the no-progress limit count the bytes
// the robot's end acknowledged, not the bytes handed to this computer's
// network stack, so a receiver that stops reading is seen as stalled whatever
// the image's size; where that count cannot be read, by the best measure
// from `best` on that can. Ends, failing, when `owner` is deleted first.
// `tcpInfoBytes` is how much of its TCP_INFO record the kernel is asked for:
// all of it when none; an older kernel's record is shorter, and a test gives
// one by asking for less. Internal to the update client.
UiFuture<RobotOtaResult> uploadRobotFirmwareImage(const QUrl& endpoint, const RobotFirmwareImage& image,
                                                  RobotOtaClient::Progress progress, const RobotOtaTiming& timing,
                                                  QObject* owner,
                                                  RobotOtaTakenMeasure best = RobotOtaTakenMeasure::acknowledged,
                                                  std::optional<int> tcpInfoBytes = std::nullopt);

}  // namespace lv
