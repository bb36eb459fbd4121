/*
 * Builds and checks flash plans. Each region is a named byte buffer at a flash offset, padded with
 * 0xFF to a multiple of four bytes and erased up to the next sector boundary. create() runs
 * checkRegions, which requires each region to be non-empty, inside the flash, sector-aligned,
 * clear of the layout's data partitions other than otadata, and alone in its window. A plan that
 * clears boot data must also have an app region and no region inside otadata. The pinned boot-part
 * digests come from a process-wide pointer that ScopedPinnedBootParts replaces for a scope and
 * restores afterwards.
 */
#include "robot/usb_flash/usb_flash_plan.h"

#include <QCryptographicHash>
#include <algorithm>

namespace lv {

namespace {

// An address already on a sector boundary stays where it is, including zero. Any address past a
// boundary moves up to the next one.
std::int64_t roundUpToSector(std::int64_t address) {
    return (address + kFlashSectorSize - 1) / kFlashSectorSize * kFlashSectorSize;
}

QString hex(std::int64_t value) { return QString::number(value, 16); }

[[noreturn]] void refuse(const QString& message) { throw UsbFlashPlanException(message); }

bool isErased(const QByteArray& bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return quint8(c) == 0xFF; });
}

}  // namespace

// A 10-byte buffer gets two bytes of 0xFF and becomes 12 bytes. A size that is already a multiple
// of four is unchanged. An empty buffer stays empty, and checkRegions refuses it.
UsbFlashRegion::UsbFlashRegion(const QByteArray& bytes, QString name, std::int64_t offset)
    : name_(std::move(name)), offset_(offset), data_(bytes) {
    if (data_.size() % 4 != 0) data_.append(4 - data_.size() % 4, char(0xFF));
}

// The end of the padded data is rounded up to a sector boundary, so the erase covers the whole
// last sector.
std::int64_t UsbFlashRegion::eraseEnd() const { return roundUpToSector(offset_ + data_.size()); }

QString usbFlashWindowName(UsbFlashWindow window) {
    switch (window) {
    case UsbFlashWindow::bootloader: return QStringLiteral("bootloader");
    case UsbFlashWindow::partitionTable: return QStringLiteral("partitionTable");
    case UsbFlashWindow::otadata: return QStringLiteral("otadata");
    case UsbFlashWindow::app0: return QStringLiteral("app0");
    }
    return {};
}

// what_ is built once here from toString, so what() returns stable storage.
UsbFlashPlanException::UsbFlashPlanException(QString message)
    : message_(std::move(message)), what_(toString().toStdString()) {}

UsbFlashPlan UsbFlashPlan::create(std::vector<UsbFlashRegion> regions, std::optional<QString> versionLabel,
                                  UsbBootDataAction bootData) {
    checkRegions(regions);
    UsbFlashPlan plan(std::move(regions), std::move(versionLabel), bootData);
    // The otadata test looks only at region offsets. A region that starts before otadata and runs
    // into it is left to checkRegions' single-window rule.
    if (bootData == UsbBootDataAction::clearRobots) {
        if (!plan.appRegion()) refuse(QStringLiteral("a plan that clears the robot's boot data needs an app to start"));
        const auto& otadata = kUsbFlashWindows[std::size_t(UsbFlashWindow::otadata)];
        for (const auto& region : plan.regions())
            if (region.offset() >= otadata.start && region.offset() < otadata.end)
                refuse(region.name() + QStringLiteral(" would write the boot data that the plan clears"));
    }
    return plan;
}

// Returns the first region whose start and erase end both lie inside app0, or nullptr when there
// is none.
const UsbFlashRegion* UsbFlashPlan::appRegion() const {
    const auto& app0 = kUsbFlashWindows[std::size_t(UsbFlashWindow::app0)];
    for (const auto& region : regions_)
        if (region.offset() >= app0.start && region.eraseEnd() <= app0.end) return &region;
    return nullptr;
}

// The total counts padded sizes, so it can exceed the sum of the caller's original buffers.
std::int64_t UsbFlashPlan::totalBytes() const {
    std::int64_t total = 0;
    for (const auto& region : regions_) total += region.data().size();
    return total;
}

void UsbFlashPlan::checkRegions(const std::vector<UsbFlashRegion>& regions) {
    if (regions.empty()) refuse(QStringLiteral("a flash plan needs at least one region"));
    std::vector<UsbFlashWindow> taken;
    for (const auto& region : regions) {
        const QString& name = region.name();
        const std::int64_t offset = region.offset();
        const std::int64_t length = region.data().size();
        if (length == 0) refuse(name + QStringLiteral(" is empty"));
        // Written as length > size - offset so the test cannot overflow when offset + length is
        // large.
        if (offset < 0 || length > kRobotFlashSize - offset)
            refuse(QStringLiteral("%1 (offset %2, %3 bytes) is outside the robot's 32 MB flash")
                       .arg(name)
                       .arg(offset)
                       .arg(length));
        if (offset % kFlashSectorSize != 0)
            refuse(name + QStringLiteral(" at 0x") + hex(offset) + QStringLiteral(" is not sector-aligned"));
        const std::int64_t eraseEnd = region.eraseEnd();
        // The overlap is tested against the erase span, not the data length. A region whose data
        // stops short of a data partition is still refused if its last sector reaches into it.
        for (const auto& row : kV120PartitionLayout) {
            if (row.type != 1 || QLatin1String(row.name) == QLatin1String("otadata")) continue;
            if (offset < row.offset + row.size && row.offset < eraseEnd)
                refuse(name + QStringLiteral(" would erase the robot's saved data (") + QLatin1String(row.name) +
                       QStringLiteral(" partition)"));
        }
        // A region must fit wholly inside one window, and each window may hold only one region.
        // Two regions in app0 are refused even if they do not overlap.
        const UsbFlashWindowRange* window = nullptr;
        for (const auto& candidate : kUsbFlashWindows)
            if (candidate.start <= offset && eraseEnd <= candidate.end) {
                window = &candidate;
                break;
            }
        if (!window)
            refuse(QStringLiteral("%1 (0x%2..0x%3) is outside the bootloader, partition table, otadata and app0 areas")
                       .arg(name, hex(offset), hex(eraseEnd)));
        if (std::find(taken.begin(), taken.end(), window->window) != taken.end())
            refuse(name + QStringLiteral(" overlaps another region in the ") + usbFlashWindowName(window->window) +
                   QStringLiteral(" area"));
        taken.push_back(window->window);
    }
}

// A region starting inside any window other than app0 must start exactly at the window's start and
// hash to the active pin. A window without a pin refuses every region in it.
void UsbFlashPlan::checkPinnedBootParts(const std::vector<UsbFlashRegion>& regions) {
    for (const auto& region : regions) {
        for (const auto& window : kUsbFlashWindows) {
            if (window.window == UsbFlashWindow::app0) continue;
            if (region.offset() < window.start || region.offset() >= window.end) continue;
            const QString pin = pinnedBootPartSha256(activePinnedBootParts(), window.start);
            if (region.offset() != window.start || pin.isEmpty() || usbFlashSha256Hex(region.data()) != pin)
                refuse(region.name() + QStringLiteral(" at 0x") + hex(region.offset()) +
                       QStringLiteral(" is not the pinned official ") + usbFlashWindowName(window.window) +
                       QStringLiteral(" part"));
        }
    }
}

// Refuses a clearing region that does not lie wholly inside otadata or whose bytes are not all
// 0xFF.
void UsbFlashPlan::checkBootDataClearing(const UsbFlashRegion& region) {
    const auto& otadata = kUsbFlashWindows[std::size_t(UsbFlashWindow::otadata)];
    if (region.offset() < otadata.start || region.eraseEnd() > otadata.end)
        refuse(region.name() + QStringLiteral(" at 0x") + hex(region.offset()) +
               QStringLiteral(" is outside the otadata area"));
    if (!isErased(region.data())) refuse(region.name() + QStringLiteral(" is not erased bytes"));
}

namespace {
// Defaults to the shipped digests and is changed only by ScopedPinnedBootParts.
const PinnedBootParts* activePins = &kPinnedBootPartSha256;
}  // namespace

const PinnedBootParts& activePinnedBootParts() { return *activePins; }

// Returns the first pin for this window start that has a digest, or an empty string when there is
// none.
QString pinnedBootPartSha256(const PinnedBootParts& pins, std::int64_t windowStart) {
    for (const auto& pin : pins)
        if (pin.windowStart == windowStart && pin.sha256) return QLatin1String(pin.sha256);
    return {};
}

// Scopes nest: each one restores the pointer it replaced. The pins passed in must outlive the
// scope.
ScopedPinnedBootParts::ScopedPinnedBootParts(const PinnedBootParts& pins) : previous_(activePins) { activePins = &pins; }

ScopedPinnedBootParts::~ScopedPinnedBootParts() { activePins = previous_; }

// toHex gives lower-case digits, and digests are compared as exact strings, so manifests and pins
// must use lower-case hex.
QString usbFlashSha256Hex(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

}  // namespace lv
