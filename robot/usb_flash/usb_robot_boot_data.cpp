/*
 * Decides, from the partition table read off the robot, the one region whose writing makes the
 * robot start a given app, and encodes the V1.2.0 layout as table bytes. robotBootDataClearing
 * finds the single boot data partition and checks that it lies inside the otadata write window. It
 * then asks slotStartedWithoutBootData which app the bootloader falls back to, and accepts only
 * when that slot is where the app goes and is big enough. Every refusal is a finished sentence for
 * the user, not an exception.
 */
#include "robot/usb_flash/usb_robot_boot_data.h"

#include <algorithm>

namespace lv {

namespace {

constexpr int kAppType = 0x00;
constexpr int kFactorySubtype = 0x00;
constexpr int kFirstOtaSubtype = 0x10;
constexpr int kLastOtaSubtype = 0x1F;
constexpr int kDataType = 0x01;
constexpr int kOtaDataSubtype = 0x00;

// Lower-case hex with no padding: 65536 reads "0x10000".
QString addressText(std::int64_t value) { return QStringLiteral("0x") + QString::number(value, 16); }

// The app the bootloader starts when the boot data is erased: the factory app
// when the table has one, else the OTA slot of the lowest number.
const EspPartitionEntry* slotStartedWithoutBootData(const std::vector<EspPartitionEntry>& table) {
    const EspPartitionEntry* chosen = nullptr;
    // A factory app wins at once, wherever it sits in the table. OTA slots are compared by
    // subtype, so a table listing kFirstOtaSubtype + 1 before kFirstOtaSubtype still yields the
    // latter. App entries with subtypes outside the OTA range are skipped.
    for (const auto& entry : table) {
        if (entry.type != kAppType) continue;
        if (entry.subtype == kFactorySubtype) return &entry;
        if (entry.subtype < kFirstOtaSubtype || entry.subtype > kLastOtaSubtype) continue;
        if (!chosen || entry.subtype < chosen->subtype) chosen = &entry;
    }
    return chosen;
}

}  // namespace

const QByteArray& v120PartitionTable() {
    // Encoded once, on the first call; later calls return the same bytes.
    static const QByteArray table = [] {
        std::vector<EspPartitionEntry> entries;
        for (const auto& row : kV120PartitionLayout)
            entries.push_back(EspPartitionEntry{QLatin1String(row.name), row.type, row.subtype, row.offset, row.size, 0});
        return encodePartitionTable(entries);
    }();
    return table;
}

std::variant<UsbFlashRegion, QString> robotBootDataClearing(
    const std::optional<std::vector<EspPartitionEntry>>& table, const UsbFlashRegion& app) {
    if (!table)
        return QStringLiteral("The robot's partition table could not be read, so the app cannot tell which app the "
                              "robot would start.");
    // Every match is collected rather than taking the first, so a table naming two boot data
    // partitions is refused instead of clearing one the bootloader may not read.
    std::vector<const EspPartitionEntry*> bootData;
    for (const auto& entry : *table)
        if (entry.type == kDataType && entry.subtype == kOtaDataSubtype) bootData.push_back(&entry);
    if (bootData.empty())
        return QStringLiteral("The robot's partition table has no boot data (otadata) partition, so the app cannot "
                              "make the robot start this file.");
    if (bootData.size() > 1)
        return QStringLiteral("The robot's partition table names more than one boot data (otadata) partition, so "
                              "the app cannot tell which one the robot reads.");
    const EspPartitionEntry& area = *bootData.front();
    const auto& window = kUsbFlashWindows[std::size_t(UsbFlashWindow::otadata)];
    // The region written covers the whole partition, so the partition needs a positive size, must
    // start on a sector boundary and must end inside the otadata window.
    if (area.size <= 0 || area.offset % kFlashSectorSize != 0 || area.offset < window.start ||
        area.offset + area.size > window.end)
        return QStringLiteral("The robot's boot data (otadata) partition at %1 lies outside the area this app may "
                              "write, so it cannot be cleared.")
            .arg(addressText(area.offset));
    const EspPartitionEntry* slot = slotStartedWithoutBootData(*table);
    if (!slot)
        return QStringLiteral("The robot's partition table has no app slot that the robot would start, so the app "
                              "cannot make it start this file.");
    if (slot->offset != app.offset())
        return QStringLiteral("With its boot data cleared the robot starts the app at %1 (%2), not the slot this "
                              "file is written to (%3).")
            .arg(addressText(slot->offset), slot->name, addressText(app.offset()));
    // The app's unpadded bytes are compared with the slot size: 1,200,000 bytes into a slot of
    // 1,048,576 is refused.
    if (app.data().size() > slot->size)
        return QStringLiteral("The file does not fit the robot's app slot %1 (%2 bytes).").arg(slot->name).arg(slot->size);
    // Every byte is 0xFF, the state of erased flash, across the partition's full size.
    return UsbFlashRegion(QByteArray(qsizetype(area.size), char(0xFF)), kUsbBootDataRegionName, area.offset);
}

}  // namespace lv
