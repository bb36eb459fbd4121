#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

// The robot's flash geometry and the plan of one flash run. The plan checks are
// the last guard before anything reaches the robot: they refuse whatever would
// erase the robot's saved data or put anything but the official boot parts (or
// erased boot data) into the boot windows.
namespace lv {

inline constexpr std::int64_t kRobotFlashSize = 0x2000000;  // 32 MiB
inline constexpr std::int64_t kFlashSectorSize = 0x1000;

class UsbFlashRegion {
public:
    // Copies the bytes and pads them with 0xFF to a multiple of 4.
    UsbFlashRegion(const QByteArray& bytes, QString name, std::int64_t offset);

    const QString& name() const { return name_; }
    std::int64_t offset() const { return offset_; }
    const QByteArray& data() const { return data_; }
    // offset + data length, rounded up to a whole sector.
    std::int64_t eraseEnd() const;

private:
    QString name_;
    std::int64_t offset_;
    QByteArray data_;
};

enum class UsbFlashWindow { bootloader, partitionTable, otadata, app0 };

struct UsbFlashWindowRange {
    UsbFlashWindow window;
    std::int64_t start;
    std::int64_t end;  // exclusive
};

// The four areas that may ever be written, in order.
inline constexpr std::array<UsbFlashWindowRange, 4> kUsbFlashWindows{{
    {UsbFlashWindow::bootloader, 0x0, 0x8000},
    {UsbFlashWindow::partitionTable, 0x8000, 0x9000},
    {UsbFlashWindow::otadata, 0xE000, 0x10000},
    {UsbFlashWindow::app0, 0x10000, 0x490000},
}};

QString usbFlashWindowName(UsbFlashWindow window);

struct UsbPartitionLayoutRow {
    const char* name;
    int type;
    int subtype;
    std::int64_t offset;
    std::int64_t size;
};

// The robot's partition layout (firmware V1.2.0); the rows end exactly at 32 MiB.
inline constexpr std::array<UsbPartitionLayoutRow, 6> kV120PartitionLayout{{
    {"nvs", 1, 2, 0x9000, 0x5000},
    {"otadata", 1, 0, 0xE000, 0x2000},
    {"app0", 0, 16, 0x10000, 0x480000},
    {"app1", 0, 17, 0x490000, 0x480000},
    {"ffat", 1, 129, 0x910000, 0x16E0000},
    {"coredump", 1, 3, 0x1FF0000, 0x10000},
}};

struct PinnedBootPart {
    std::int64_t windowStart;
    const char* sha256;  // 64 lower-case hex digits; null when nothing is pinned
};

using PinnedBootParts = std::array<PinnedBootPart, 3>;

// The SHA-256 digests of the official boot parts, keyed by window start:
// bootloader, partition table, boot_app0. This build carries no official robot
// firmware, so nothing is pinned and nothing may be written into the boot
// windows. A build that ships the real bundle in assets/firmware/ sets the
// digests of its three boot parts here; they are deliberately not read from
// files beside the assets they guard.
inline constexpr PinnedBootParts kPinnedBootPartSha256{{
    {0x0, nullptr},
    {0x8000, nullptr},
    {0xE000, nullptr},
}};

// The pins in force: kPinnedBootPartSha256 unless a ScopedPinnedBootParts
// replaces them.
const PinnedBootParts& activePinnedBootParts();
// The pinned digest for a window start, or an empty text when none is pinned.
QString pinnedBootPartSha256(const PinnedBootParts& pins, std::int64_t windowStart);

// Puts other pins in force for its lifetime, so that a firmware bundle made for
// tests can stand in for the official one. UI thread only; the application
// itself never uses it.
class ScopedPinnedBootParts {
public:
    explicit ScopedPinnedBootParts(const PinnedBootParts& pins);
    ~ScopedPinnedBootParts();
    ScopedPinnedBootParts(const ScopedPinnedBootParts&) = delete;
    ScopedPinnedBootParts& operator=(const ScopedPinnedBootParts&) = delete;

private:
    const PinnedBootParts* previous_;
};

class UsbFlashPlanException : public std::exception {
public:
    explicit UsbFlashPlanException(QString message);
    const QString& message() const { return message_; }
    // "UsbFlashPlanException: <message>"
    QString toString() const { return QStringLiteral("UsbFlashPlanException: ") + message_; }
    const char* what() const noexcept override { return what_.c_str(); }

private:
    QString message_;
    std::string what_;
};

// What a plan does about the robot's boot data beyond its own regions.
enum class UsbBootDataAction {
    none,
    // Once connected, the flasher reads the robot's partition table and, after
    // the app, erases the boot data area it names, so that the robot starts
    // the app just written; where the table does not allow that, it writes
    // nothing at all.
    clearRobots,
};

class UsbFlashPlan {
public:
    // Runs checkRegions first, so a plan never holds regions that fail it. A
    // plan that clears the robot's boot data writes an app into the app0 area
    // and nothing into the otadata area itself.
    static UsbFlashPlan create(std::vector<UsbFlashRegion> regions,
                               std::optional<QString> versionLabel = std::nullopt,
                               UsbBootDataAction bootData = UsbBootDataAction::none);

    const std::vector<UsbFlashRegion>& regions() const { return regions_; }
    // The official firmware's version; none for a plan made from a user's file.
    const std::optional<QString>& versionLabel() const { return versionLabel_; }
    UsbBootDataAction bootDataAction() const { return bootData_; }
    // The region written into the app0 area, if any.
    const UsbFlashRegion* appRegion() const;
    // The sum of the regions' padded lengths.
    std::int64_t totalBytes() const;

    // Each throws UsbFlashPlanException with the first problem found.
    static void checkRegions(const std::vector<UsbFlashRegion>& regions);
    static void checkPinnedBootParts(const std::vector<UsbFlashRegion>& regions);
    // The boot data clearing that the flasher adds to a plan: erased bytes,
    // inside the otadata area. They carry nothing but the bootloader's own
    // default, so they need no pin.
    static void checkBootDataClearing(const UsbFlashRegion& region);

private:
    friend struct UsbFlashPlanTestAccess;  // lets tests build a plan that the checks would refuse
    UsbFlashPlan(std::vector<UsbFlashRegion> regions, std::optional<QString> versionLabel, UsbBootDataAction bootData)
        : regions_(std::move(regions)), versionLabel_(std::move(versionLabel)), bootData_(bootData) {}
    explicit UsbFlashPlan(std::vector<UsbFlashRegion> regions) : regions_(std::move(regions)) {}

    std::vector<UsbFlashRegion> regions_;
    std::optional<QString> versionLabel_;
    UsbBootDataAction bootData_ = UsbBootDataAction::none;
};

// Lower-case hex SHA-256 of the bytes.
QString usbFlashSha256Hex(const QByteArray& bytes);

}  // namespace lv
