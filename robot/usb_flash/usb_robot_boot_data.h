#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <variant>
#include <vector>

#include "robot/usb_flash/esp_image.h"
#include "robot/usb_flash/usb_flash_plan.h"

// The robot's boot data (its OTA data partition) says which app slot its
// bootloader starts; each update over Wi-Fi writes the other slot and points
// the boot data at it. Erased boot data makes the bootloader start its factory
// app, or without one its first OTA slot, so an app written to that slot
// starts once the boot data is cleared.
namespace lv {

inline const QString kUsbBootDataRegionName = QStringLiteral("boot data (otadata)");

// The V1.2.0 layout's table, as every robot carries it at 0x8000.
const QByteArray& v120PartitionTable();

// The region that clears the boot data named by the robot's table, so that
// the robot starts `app`; or, when the table (none: unreadable) does not allow
// that, a sentence saying why.
std::variant<UsbFlashRegion, QString> robotBootDataClearing(
    const std::optional<std::vector<EspPartitionEntry>>& table, const UsbFlashRegion& app);

}  // namespace lv
