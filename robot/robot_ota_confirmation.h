#pragma once

#include <QByteArray>

#include "robot/robot_firmware_image.h"
#include "robot/robot_ota_client.h"

namespace lv {

// The receiver's answer to a whole upload of `image`: its verdict when the
// answer confirms exactly this image, else RobotOtaException. Internal to the
// update client; declared apart so the answer can be read on its own.
RobotOtaResult parseRobotOtaConfirmation(const QByteArray& body, const RobotFirmwareImage& image);

// "the answer is longer than <limit> bytes"
QString robotOtaOversizeText();
// "<n> s" for whole seconds, else "<n> ms".
QString robotOtaDurationText(int ms);

}  // namespace lv
