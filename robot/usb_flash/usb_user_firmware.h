#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include "robot/usb_flash/usb_bundled_firmware.h"
#include "robot/usb_flash/usb_flash_plan.h"

// The judgement of a firmware file the user picked, before anything is
// written: a plain app image or a merged whole-flash image is accepted with a
// plan that writes only its app (beside the official boot parts when the
// application carries them, else with the robot's own boot data cleared);
// anything else is refused with a sentence saying why.
namespace lv {

enum class UsbUserFirmwareKind { appImage, mergedImage };

enum class UsbFileRefusal { empty, notFirmware, wrongChip, corrupt, notAnApp, tooLarge, foreignPartitionTable };
QString usbFileRefusalName(UsbFileRefusal refusal);

struct UsbUserFirmwareVerdict {
    std::optional<UsbFlashPlan> plan;      // none when refused
    std::optional<UsbUserFirmwareKind> kind;  // set with a plan
    std::optional<UsbFileRefusal> refusal;    // set without a plan
    QString message;                          // always set

    bool accepted() const { return plan.has_value(); }
};

// Never throws for any file content. Without official firmware (`official`
// null) only the file's app is written, at 0x10000, and the boot data that
// the robot's own partition table names is cleared, so the robot starts it:
// the robot keeps its own bootloader and partition table, and a merged file
// must carry the V1.2.0 partition layout.
UsbUserFirmwareVerdict validateUserFirmware(const QByteArray& bytes, const UsbBundledFirmware* official);
inline UsbUserFirmwareVerdict validateUserFirmware(const QByteArray& bytes, const UsbBundledFirmware& official) {
    return validateUserFirmware(bytes, &official);
}

}  // namespace lv
