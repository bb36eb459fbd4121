/*
 * Judges a firmware file the user picked and, when it can be used, builds a flash plan that writes
 * only its app. validateUserFirmware refuses an empty file, then treats the file as a merged
 * whole-flash image only if it is long enough and carries two marker bytes at the partition-table
 * offset; every other file goes the plain-app path. Both paths parse the app through checkApp,
 * which turns an EspImageException into a refusal verdict instead of letting it escape. With
 * official firmware the plan also writes its bootloader, partition table and boot data; without it
 * the plan asks for the robot's own boot data to be cleared. Every verdict carries a sentence for
 * the user.
 */
#include "robot/usb_flash/usb_user_firmware.h"

#include <QStringList>

#include "robot/usb_flash/esp_image.h"

namespace lv {

namespace {

// Where a merged image keeps its partition table; mergedImage also writes the official table back
// at this address.
constexpr std::int64_t kTableOffset = 0x8000;
// The smallest file read as merged. It is larger than kTableOffset + 1, so the two marker bytes
// that validateUserFirmware reads with at() are always inside the file.
constexpr std::int64_t kMergedMinimumBytes = 0x8020;
constexpr std::int64_t kBootDataOffset = 0xE000;
constexpr std::int64_t kAppOffset = 0x10000;
// The robot's app slot. Both paths refuse an app larger than this, even when the whole file would
// fit the flash.
constexpr std::int64_t kAppSlotBytes = 0x480000;

// Without official boot data to write, the robot's own is cleared: an
// erased one makes its bootloader start the first app slot, where the app goes.
const QString kClearedBootData = QStringLiteral("the robot's boot data is cleared so that it starts this app");
// Added only when no official firmware is given, because only then does the plan depend on the
// robot's table naming boot data.
const QString kNoBootDataNothingWritten =
    QStringLiteral("If the robot's partition table has no boot data that the app can clear, nothing is written.");

// With official firmware, its boot data goes into the plan as a region of its own, so no action is
// needed. With a null pointer the robot's boot data must be cleared instead.
UsbBootDataAction bootDataAction(const UsbBundledFirmware* official) {
    return official ? UsbBootDataAction::none : UsbBootDataAction::clearRobots;
}

// Leaves plan and kind empty, which is what accepted() and the header's field rules expect of a
// refusal.
UsbUserFirmwareVerdict refused(UsbFileRefusal refusal, QString message) {
    return UsbUserFirmwareVerdict{std::nullopt, std::nullopt, refusal, std::move(message)};
}

// badMagic maps to notFirmware and wrongChip to wrongChip; every other problem counts as corrupt.
UsbUserFirmwareVerdict refusalFor(const EspImageException& e) {
    UsbFileRefusal refusal = UsbFileRefusal::corrupt;
    if (e.problem() == EspImageProblem::badMagic) refusal = UsbFileRefusal::notFirmware;
    if (e.problem() == EspImageProblem::wrongChip) refusal = UsbFileRefusal::wrongChip;
    QString detail = e.message();
    // Upper-cases the first character so the parser's detail reads as a sentence after the fixed
    // prefix. An empty detail is left as it is.
    if (!detail.isEmpty()) detail[0] = detail[0].toUpper();
    return refused(refusal, QStringLiteral("Not a usable LumenVole app: ") + detail + QLatin1Char('.'));
}

// The image's length when an app image starts at `start`, or the refusal.
std::variant<std::int64_t, UsbUserFirmwareVerdict> checkApp(const QByteArray& bytes, std::int64_t start) {
    try {
        // Parses from `start` up to the end of the whole buffer. The returned length lets the
        // callers tell the image apart from bytes that follow it.
        const EspImageInfo info = parseEsp32S3Image(bytes, start, bytes.size());
        if (!info.hasAppDescriptor)
            return refused(UsbFileRefusal::notAnApp,
                           QStringLiteral("The file is an ESP32-S3 image but not an app (no app descriptor) — perhaps a "
                                          "bootloader."));
        // The parsed image's length. appImage compares it with the file size, and mergedImage uses
        // it to cut the app out of the file.
        return info.length;
    } catch (const EspImageException& e) {
        return refusalFor(e);
    }
}

// The range is clipped to the file size. Bytes past the end of a short file therefore count as
// erased, and an empty range is erased.
bool isErased(const QByteArray& bytes, std::int64_t from, std::int64_t to) {
    for (std::int64_t i = from; i < std::min<std::int64_t>(to, bytes.size()); ++i)
        if (quint8(bytes[qsizetype(i)]) != 0xFF) return false;
    return true;
}

// The file's partition table is the official one, byte for byte; without
// official firmware, one that parses to the V1.2.0 layout.
bool hasOfficialTable(const QByteArray& bytes, const UsbBundledFirmware* official) {
    // Without official firmware, the 0x1000 bytes from kTableOffset are parsed and compared by
    // layout. Exact bytes are not needed.
    if (!official)
        return matchesV120PartitionLayout(tryParsePartitionTable(bytes.mid(kTableOffset, 0x9000 - kTableOffset)));
    const QByteArray& table = official->partitionTable();
    // The size check comes first, so a file that ends inside the table fails. Otherwise mid()
    // could return a shortened slice.
    return bytes.size() >= kTableOffset + table.size() && bytes.mid(kTableOffset, table.size()) == table;
}

UsbUserFirmwareVerdict mergedImage(const QByteArray& bytes, const UsbBundledFirmware* official,
                                   const std::optional<UsbFlashRegion>& bootData) {
    // Tested before the table, so an oversized file is called too large even when its table is
    // foreign.
    if (bytes.size() > kRobotFlashSize)
        return refused(UsbFileRefusal::tooLarge, QStringLiteral("The file is larger than the robot's 32 MiB flash."));
    if (!hasOfficialTable(bytes, official))
        return refused(UsbFileRefusal::foreignPartitionTable,
                       QStringLiteral("The file's partition table is not LumenVole's V1.2.0 partition table, so its app "
                                      "was built for a different layout. It is refused."));
    // At or below kAppOffset bytes, no byte of the file lies at the app's address.
    if (bytes.size() <= kAppOffset)
        return refused(UsbFileRefusal::notAnApp, QStringLiteral("The merged file contains no app at 0x10000."));
    const auto app = checkApp(bytes, kAppOffset);
    if (const auto* refusal = std::get_if<UsbUserFirmwareVerdict>(&app)) return *refusal;
    const std::int64_t appLength = std::get<std::int64_t>(app);
    // The app must fit its slot even though the file as a whole passed the flash-size check.
    if (appLength > kAppSlotBytes)
        return refused(UsbFileRefusal::tooLarge,
                       QStringLiteral("The app inside the merged file does not fit the robot's app slot."));

    // Collects the V1.2.0 partitions, other than app0, that hold any byte other than 0xFF. Only
    // the app goes into the plan, so these are named to the user as contents that are not written.
    QStringList skipped;
    for (const auto& row : kV120PartitionLayout)
        if (QLatin1String(row.name) != QLatin1String("app0") && !isErased(bytes, row.offset, row.offset + row.size))
            skipped << QLatin1String(row.name);

    std::vector<UsbFlashRegion> regions;
    QString message = QStringLiteral("Merged firmware image: only its app is used");
    // The caller sets bootData whenever official is non-null, so the dereference of *bootData
    // below relies on validateUserFirmware building both together.
    if (official) {
        regions = {UsbFlashRegion(official->bootloader(), QStringLiteral("bootloader"), 0x0),
                   UsbFlashRegion(official->partitionTable(), QStringLiteral("partition table"), kTableOffset), *bootData};
        message += QStringLiteral(". The bootloader, partition table and boot data come from the official ") +
                   official->plan().versionLabel().value_or(QString()) +
                   QStringLiteral(" firmware, and the robot keeps its saved data");
    } else {
        message += QStringLiteral(", and ") + kClearedBootData +
                   QStringLiteral(". The robot keeps its own bootloader, partition table and saved data");
    }
    // The app region comes last and holds only appLength bytes, so anything between the app's end
    // and the file's end is dropped.
    regions.emplace_back(bytes.mid(kAppOffset, appLength), QStringLiteral("app"), kAppOffset);
    UsbFlashPlan plan = UsbFlashPlan::create(std::move(regions), std::nullopt, bootDataAction(official));
    // The note about skipped partitions goes before the closing period, so the sentence stays
    // whole.
    if (!skipped.isEmpty())
        message += QStringLiteral(" (the file's ") + skipped.join(QStringLiteral(", ")) +
                   QStringLiteral(" contents are not written)");
    message += QLatin1Char('.');
    if (!official) message += QLatin1Char(' ') + kNoBootDataNothingWritten;
    return UsbUserFirmwareVerdict{std::move(plan), UsbUserFirmwareKind::mergedImage, std::nullopt, message};
}

// A size as people read it: "4.5 MiB", "12 KiB", "900 bytes".
QString sizeText(std::int64_t bytes) {
    // Uses one decimal and drops a trailing ".0". For example 4718592 bytes gives "4.5 MiB" and
    // 12288 bytes gives "12 KiB".
    const auto scaled = [bytes](double unit, const char* name) {
        QString number = QString::number(double(bytes) / unit, 'f', 1);
        if (number.endsWith(QLatin1String(".0"))) number.chop(2);
        return number + QLatin1Char(' ') + QLatin1String(name);
    };
    if (bytes >= 1024 * 1024) return scaled(1024.0 * 1024.0, "MiB");
    if (bytes >= 1024) return scaled(1024.0, "KiB");
    // Below 1024 the whole count is kept, for example "900 bytes".
    return QStringLiteral("%1 bytes").arg(bytes);
}

// The size of something larger than `limit`, never reading as the same size.
QString sizeOver(std::int64_t bytes, std::int64_t limit) {
    // Example: the slot is 4718592 bytes, which reads "4.5 MiB". A 4718600-byte file also rounds
    // to "4.5 MiB", so it is shown as "just over 4.5 MiB".
    const QString text = sizeText(bytes);
    return text == sizeText(limit) ? QStringLiteral("just over ") + text : text;
}

UsbUserFirmwareVerdict appImage(const QByteArray& bytes, const std::optional<UsbFlashRegion>& bootData) {
    // The size is checked before parsing, so an oversized file gets the size message even if it is
    // also malformed.
    if (bytes.size() > kAppSlotBytes)
        return refused(UsbFileRefusal::tooLarge, QStringLiteral("The file is %1; the robot's app slot holds %2.")
                                                     .arg(sizeOver(bytes.size(), kAppSlotBytes), sizeText(kAppSlotBytes)));
    const auto app = checkApp(bytes, 0);
    if (const auto* refusal = std::get_if<UsbUserFirmwareVerdict>(&app)) return *refusal;
    // The parsed length must equal the file size exactly. Any trailing bytes, padding included,
    // are refused as corrupt.
    if (std::get<std::int64_t>(app) != bytes.size())
        return refused(UsbFileRefusal::corrupt, QStringLiteral("The file has extra data after the firmware image."));
    std::vector<UsbFlashRegion> regions;
    // When the official boot data is present, its region goes before the app region; otherwise the
    // plan is marked to clear the robot's boot data.
    if (bootData) regions.push_back(*bootData);
    regions.emplace_back(bytes, QStringLiteral("app"), kAppOffset);
    const bool clears = !bootData;
    UsbFlashPlan plan = UsbFlashPlan::create(std::move(regions), std::nullopt,
                                             clears ? UsbBootDataAction::clearRobots : UsbBootDataAction::none);
    return UsbUserFirmwareVerdict{
        std::move(plan), UsbUserFirmwareKind::appImage, std::nullopt,
        clears ? QStringLiteral("App firmware image: it will replace the app in the robot's first app slot, and ") +
                     kClearedBootData +
                     QStringLiteral(". The bootloader, partition table and saved data are kept. ") +
                     kNoBootDataNothingWritten
               : QStringLiteral("App firmware image: it will replace the robot's app. The bootloader, partition table "
                                "and saved data are kept.")};
}

}  // namespace

// foreignPartitionTable breaks out to the return after the switch. That return also answers for
// any value outside the listed enumerators.
QString usbFileRefusalName(UsbFileRefusal refusal) {
    switch (refusal) {
        case UsbFileRefusal::empty: return QStringLiteral("empty");
        case UsbFileRefusal::notFirmware: return QStringLiteral("notFirmware");
        case UsbFileRefusal::wrongChip: return QStringLiteral("wrongChip");
        case UsbFileRefusal::corrupt: return QStringLiteral("corrupt");
        case UsbFileRefusal::notAnApp: return QStringLiteral("notAnApp");
        case UsbFileRefusal::tooLarge: return QStringLiteral("tooLarge");
        case UsbFileRefusal::foreignPartitionTable: break;
    }
    return QStringLiteral("foreignPartitionTable");
}

UsbUserFirmwareVerdict validateUserFirmware(const QByteArray& bytes, const UsbBundledFirmware* official) {
    // Refusing an empty file here keeps at() and the parser away from an empty buffer.
    if (bytes.isEmpty()) return refused(UsbFileRefusal::empty, QStringLiteral("The file is empty."));
    // A file shorter than kMergedMinimumBytes, or without 0xAA then 0x50 at kTableOffset, is
    // judged as a plain app image. The parser then decides whether it is firmware at all.
    const bool merged = bytes.size() >= kMergedMinimumBytes && quint8(bytes.at(kTableOffset)) == 0xAA &&
                        quint8(bytes.at(kTableOffset + 1)) == 0x50;
    std::optional<UsbFlashRegion> bootData;
    // Built only when official firmware exists. mergedImage dereferences it under the same
    // condition.
    if (official) bootData.emplace(official->bootApp0(), QStringLiteral("otadata (boot_app0)"), kBootDataOffset);
    return merged ? mergedImage(bytes, official, bootData) : appImage(bytes, bootData);
}

}  // namespace lv
