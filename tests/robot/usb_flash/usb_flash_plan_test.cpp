/*
 * Pins down the rules of UsbFlashPlan and UsbFlashRegion with table-driven tests: how a region is
 * padded and how far its erase reaches, which offsets and sizes checkRegions accepts, what
 * checkBootDataClearing and a clearRobots plan allow, and that only the shipped boot parts pass
 * checkPinnedBootParts. Helpers build filler regions and turn a check's thrown
 * UsbFlashPlanException into an optional message, so each case compares one string or
 * std::nullopt. The official parts are read from the asset bundle. The bundled partition table is
 * compared byte for byte with v120PartitionTable and row by row with kV120PartitionLayout.
 */
#include <gtest/gtest.h>

#include "core/foundation/assets.h"
#include "robot/usb_flash/esp_image.h"
#include "robot/usb_flash/usb_flash_plan.h"
#include "robot/usb_flash/usb_robot_boot_data.h"

using namespace lv;

namespace {

// Reads a shipped part from the bundle's USB firmware folder. A missing asset yields an empty
// array, which later tests catch with ASSERT_FALSE(isEmpty) or a failed comparison.
QByteArray officialPart(const char* file) {
    const auto bytes = readAsset(QStringLiteral("assets/firmware/usb/") + file);
    return bytes.value_or(QByteArray());
}

// Builds size bytes of the filler 0x5A at offset. The filler is neither erased bytes (0xFF) nor
// any official part, so the pinned checks reject it in the boot windows. size passes through int,
// so it must fit in a QByteArray.
UsbFlashRegion region(std::int64_t size, std::int64_t offset, const char* name = "part") {
    return UsbFlashRegion(QByteArray(int(size), char(0x5A)), name, offset);
}

using Check = void (*)(const std::vector<UsbFlashRegion>&);

// Runs one static check and reports its outcome as a value: std::nullopt when the regions pass, or
// the message of a thrown UsbFlashPlanException. Any other exception escapes and fails the test.
std::optional<QString> problemOf(Check check, const std::vector<UsbFlashRegion>& regions) {
    try {
        check(regions);
        return std::nullopt;
    } catch (const UsbFlashPlanException& e) {
        return e.message();
    }
}

std::optional<QString> regionsProblem(const std::vector<UsbFlashRegion>& regions) {
    return problemOf(&UsbFlashPlan::checkRegions, regions);
}
std::optional<QString> pinProblem(const std::vector<UsbFlashRegion>& regions) {
    return problemOf(&UsbFlashPlan::checkPinnedBootParts, regions);
}

}  // namespace

// A 5-byte payload becomes 8 bytes with three 0xFF added. The erase end rounds up to the next 4 KB
// sector: 0x10000 + 0x1000 stays 0x11000, and one byte more reaches 0x12000. totalBytes counts the
// padded size, 8 rather than 5.
TEST(UsbFlashRegion, PadsToFourBytesWithFF) {
    const UsbFlashRegion padded(QByteArray("abcde"), "app", 0x10000);
    EXPECT_EQ(padded.data(), QByteArray("abcde\xFF\xFF\xFF"));
    EXPECT_EQ(padded.eraseEnd(), 0x11000);
    EXPECT_EQ(UsbFlashRegion(QByteArray(0x1000, 'x'), "exact", 0x10000).eraseEnd(), 0x11000);
    EXPECT_EQ(UsbFlashRegion(QByteArray(0x1001, 'x'), "over", 0x10000).eraseEnd(), 0x12000);

    const auto plan = UsbFlashPlan::create({UsbFlashRegion(QByteArray(5, 'a'), "a", 0x10000)}, "V1.2.0");
    EXPECT_EQ(plan.totalBytes(), 8);
    EXPECT_EQ(plan.versionLabel(), "V1.2.0");
}

TEST(UsbFlashPlan, CheckRegionsAcceptsOnlyTheWindowsAndSparesSavedData) {
    // Each case gives a region set and the exact message checkRegions returns, or null when
    // accepted. Worked numbers: 0x480000 bytes at 0x10000 end at 0x490000. One byte more pads and
    // rounds to an erase end of 0x491000, past app0. A 0x1001-byte table at 0x8000 erases through
    // 0xA000 and so reaches nvs. The flash-size case ends a sector past the 32 MB mark.
    const struct {
        const char* name;
        std::vector<UsbFlashRegion> regions;
        const char* problem;  // null: accepted
    } cases[] = {
        {"no regions", {}, "a flash plan needs at least one region"},
        {"empty region", {UsbFlashRegion(QByteArray(), "app", 0x10000)}, "app is empty"},
        {"inside nvs before any window test", {region(0x100, 0x9000)}, "part would erase the robot's saved data (nvs partition)"},
        {"table window exactly", {region(0xC00, 0x8000)}, nullptr},
        {"table spilling into nvs", {region(0x1001, 0x8000)}, "part would erase the robot's saved data (nvs partition)"},
        {"otadata is not saved data", {region(0x2000, 0xE000)}, nullptr},
        {"app fills app0", {region(0x480000, 0x10000)}, nullptr},
        {"app one byte too long",
         {region(0x480001, 0x10000, "app")},
         "app (0x10000..0x491000) is outside the bootloader, partition table, otadata and app0 areas"},
        {"app1", {region(0x1000, 0x490000)},
         "part (0x490000..0x491000) is outside the bootloader, partition table, otadata and app0 areas"},
        {"coredump", {region(0x1000, 0x1FF0000)}, "part would erase the robot's saved data (coredump partition)"},
        {"ffat", {region(0x1000, 0x910000)}, "part would erase the robot's saved data (ffat partition)"},
        {"unaligned", {region(0x100, 0x10001)}, "part at 0x10001 is not sector-aligned"},
        {"past the flash", {region(0x2000, 0x2000000 - 0x1000)},
         "part (offset 33550336, 8192 bytes) is outside the robot's 32 MB flash"},
        {"negative offset", {region(0x100, -0x1000)}, "part (offset -4096, 256 bytes) is outside the robot's 32 MB flash"},
        {"two regions in app0",
         {region(0x1000, 0x10000, "app"), region(0x1000, 0x20000, "extra")},
         "extra overlaps another region in the app0 area"},
        {"all four windows",
         {region(0x100, 0x0), region(0xC00, 0x8000), region(0x2000, 0xE000), region(0x1000, 0x10000)},
         nullptr},
        {"bootloader at 0x1000", {region(0x100, 0x1000)}, nullptr},
    };
    // SCOPED_TRACE tags any failure with the case name, since all cases share the same
    // expectations.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto problem = regionsProblem(c.regions);
        if (c.problem)
            EXPECT_EQ(problem, QString::fromLatin1(c.problem));
        else
            EXPECT_EQ(problem, std::nullopt);
    }
    // create runs the same checks, so an empty region list throws instead of building a plan.
    EXPECT_THROW(UsbFlashPlan::create({}), UsbFlashPlanException);
    EXPECT_EQ(UsbFlashPlanException("x").toString(), "UsbFlashPlanException: x");
}

// Without official boot data the flasher clears the robot's own: the only
// unpinned bytes that may reach the otadata area are erased ones, and a plan
// that asks for the clearing writes an app and nothing into that area itself.
TEST(UsbFlashPlan, ClearedBootDataIsErasedBytesInTheOtadataAreaAfterAnApp) {
    // Builds an all-0xFF region named "boot data". Such erased bytes are the only content
    // checkBootDataClearing accepts.
    const auto erased = [](std::int64_t size, std::int64_t offset) {
        return UsbFlashRegion(QByteArray(int(size), char(0xFF)), "boot data", offset);
    };
    const struct {
        const char* name;
        UsbFlashRegion region;
        const char* problem;
    } clearings[] = {
        {"the usual area", erased(0x2000, 0xE000), nullptr},
        {"one sector", erased(0x1000, 0xF000), nullptr},
        {"not erased", region(0x2000, 0xE000, "boot data"), "boot data is not erased bytes"},
        {"reaching into app0", erased(0x2000, 0xF000), "boot data at 0xf000 is outside the otadata area"},
        {"in the table window", erased(0x1000, 0x8000), "boot data at 0x8000 is outside the otadata area"},
    };
    // Calls checkBootDataClearing directly and keeps its message. 0x2000 bytes at 0xF000 run past
    // the otadata area into app0, and 0x8000 is the table window, so both are refused.
    for (const auto& c : clearings) {
        SCOPED_TRACE(c.name);
        std::optional<QString> problem;
        try {
            UsbFlashPlan::checkBootDataClearing(c.region);
        } catch (const UsbFlashPlanException& e) {
            problem = e.message();
        }
        EXPECT_EQ(problem, c.problem ? std::optional(QString::fromLatin1(c.problem)) : std::nullopt);
    }

    // Plans made with clearRobots must hold an app, and they may not write into the otadata area
    // themselves; create refuses either case.
    const struct {
        const char* name;
        std::vector<UsbFlashRegion> regions;
        const char* problem;
    } plans[] = {
        {"an app", {region(0x2000, 0x10000, "app")}, nullptr},
        {"no app", {erased(0x2000, 0xE000)}, "a plan that clears the robot's boot data needs an app to start"},
        {"boot data of its own", {region(0x2000, 0x10000, "app"), erased(0x2000, 0xE000)},
         "boot data would write the boot data that the plan clears"},
    };
    for (const auto& c : plans) {
        SCOPED_TRACE(c.name);
        std::optional<QString> problem;
        try {
            // On success the plan keeps the action and an app region at 0x10000. On refusal create
            // throws before these expectations run, and its message is compared below.
            const UsbFlashPlan plan = UsbFlashPlan::create(c.regions, std::nullopt, UsbBootDataAction::clearRobots);
            EXPECT_EQ(plan.appRegion()->offset(), 0x10000);
            EXPECT_EQ(plan.bootDataAction(), UsbBootDataAction::clearRobots);
        } catch (const UsbFlashPlanException& e) {
            problem = e.message();
        }
        EXPECT_EQ(problem, c.problem ? std::optional(QString::fromLatin1(c.problem)) : std::nullopt);
    }
}

// The table every robot carries is the one the chip maker's tools write (the
// test bundle's generator writes it with them): its digest is how the flasher
// knows it without reading it out.
TEST(UsbFlashPlan, TheRobotsTableIsTheOneTheGeneratorWrites) {
    // The generator's partitions.bin must equal the table built in code. Parsing it and encoding
    // it again must return the same bytes, so the row list and the encoder agree.
    EXPECT_TRUE(v120PartitionTable() == officialPart("partitions.bin"));
    const auto rows = tryParsePartitionTable(v120PartitionTable());
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->size(), kV120PartitionLayout.size());
    EXPECT_EQ(encodePartitionTable(*rows), v120PartitionTable());
}

// Every case first passes checkRegions, so any failure here comes only from checkPinnedBootParts.
// The bootloader, table and otadata windows take only the exact official bytes, while app0 takes
// anything, even the bootloader's bytes.
TEST(UsbFlashPlan, OnlyThePinnedOfficialPartsGoIntoTheBootWindows) {
    const QByteArray bootloader = officialPart("bootloader.bin");
    const QByteArray table = officialPart("partitions.bin");
    const QByteArray bootApp0 = officialPart("boot_app0.bin");
    ASSERT_FALSE(bootloader.isEmpty());
    ASSERT_FALSE(table.isEmpty());
    ASSERT_FALSE(bootApp0.isEmpty());
    QByteArray changedTable = table;
    // A single changed byte is enough for the table to stop matching the pinned part.
    changedTable[0x100] = 0;

    const struct {
        const char* name;
        std::vector<UsbFlashRegion> regions;
        const char* problem;
    } cases[] = {
        {"official boot parts and an app",
         {UsbFlashRegion(bootloader, "bootloader", 0x0), UsbFlashRegion(table, "partition table", 0x8000),
          UsbFlashRegion(bootApp0, "otadata (boot_app0)", 0xE000), region(0x2000, 0x10000, "app")},
         nullptr},
        {"any bytes in app0", {UsbFlashRegion(bootloader, "app", 0x10000)}, nullptr},
        {"stray bootloader", {region(0x100, 0x1000, "boot")}, "boot at 0x1000 is not the pinned official bootloader part"},
        {"foreign bootloader at 0", {region(0x100, 0x0, "boot")}, "boot at 0x0 is not the pinned official bootloader part"},
        {"changed table", {UsbFlashRegion(changedTable, "partition table", 0x8000)},
         "partition table at 0x8000 is not the pinned official partitionTable part"},
        {"bootloader in the table window", {UsbFlashRegion(bootloader, "x", 0x8000)},
         "x at 0x8000 is not the pinned official partitionTable part"},
        {"foreign otadata", {region(0x2000, 0xE000, "ota")}, "ota at 0xe000 is not the pinned official otadata part"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(regionsProblem(c.regions), std::nullopt);
        const auto problem = pinProblem(c.regions);
        if (c.problem)
            EXPECT_EQ(problem, QString::fromLatin1(c.problem));
        else
            EXPECT_EQ(problem, std::nullopt);
    }
}

// The shipped bootloader parses as an ESP32-S3 image whose length is the whole file, and it fits
// below the table at 0x8000. The table's rows match kV120PartitionLayout one by one, and boot_app0
// is 0x2000 erased bytes.
TEST(UsbFlashPlan, ShippedBootPartsAreWellFormed) {
    const QByteArray bootloader = officialPart("bootloader.bin");
    const auto info = parseEsp32S3Image(bootloader);
    EXPECT_EQ(info.length, bootloader.size());
    EXPECT_LE(bootloader.size(), 0x8000);

    const auto entries = tryParsePartitionTable(officialPart("partitions.bin"));
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), kV120PartitionLayout.size());
    // end keeps the end of the last row, so the check below holds only if the final partition
    // reaches exactly the end of flash.
    std::int64_t end = 0;
    for (std::size_t i = 0; i < entries->size(); ++i) {
        const auto& row = kV120PartitionLayout[i];
        EXPECT_EQ((*entries)[i], (EspPartitionEntry{row.name, row.type, row.subtype, row.offset, row.size, 0}));
        end = row.offset + row.size;
    }
    EXPECT_EQ(end, kRobotFlashSize);
    EXPECT_EQ(officialPart("boot_app0.bin"), QByteArray(0x2000, char(0xFF)));
}
