#pragma once

#include <QString>
#include <optional>
#include <vector>

#include "robot/usb_flash/usb_flasher.h"
#include "robot/usb_flash/usb_user_firmware.h"

// What the user reads when a USB flash ends badly, and the headline of a
// refused firmware file. Pure functions of their inputs.
namespace lv {

// In the order the advice is ranked.
enum class UsbFlashNextStep { portAccess, retry, rescan, anotherCableOrPort, replug, chooseAnotherFile, contactSupport };
QString usbFlashNextStepLabel(UsbFlashNextStep step);

struct UsbFlashFailureInfo {
    QString headline;
    QString body;
    std::vector<UsbFlashNextStep> nextSteps;  // in the order shown
    QString detail;                           // the failure's own message

    bool operator==(const UsbFlashFailureInfo&) const = default;
};

// A stop by the user and a dropped port override whatever the failure says;
// a failure while restarting overrides its kind.
UsbFlashFailureInfo describeUsbFlashFailure(const UsbFlashFailure& failure, bool connectionLost = false,
                                            bool interrupted = false);

// No refusal: a file refused without being examined (unreadable, or nothing to
// check it against).
QString usbFileRefusalHeadline(std::optional<UsbFileRefusal> refusal);

}  // namespace lv
