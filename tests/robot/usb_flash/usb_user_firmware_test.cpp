/*
 * Tests validateUserFirmware, which checks a user's firmware file against an optional bundled
 * official firmware and returns a verdict. A refused verdict has no kind and carries a refusal
 * reason and a sentence. An accepted one has the kind appImage or mergedImage and a UsbFlashPlan
 * of regions to write. With official firmware, a plain app is written after the official
 * boot_app0, and a merged image gives the official boot parts plus only its own app. Without
 * official firmware, the plan holds just the app and clears the robot's boot data. Every accepted
 * plan must pass UsbFlashPlan::checkPinnedBootParts.
 */
#include "robot/usb_flash/usb_user_firmware.h"

#include <gtest/gtest.h>

#include "tests/robot/usb_flash/esp_image_builder.h"
#include "tests/robot/usb_flash/flash_fixture.h"

using namespace lv;

namespace {

// The official firmware is loaded once and cached. If loading fails the process aborts, since
// every test here depends on it.
const UsbBundledFirmware& official() {
    static const UsbBundledFirmware firmware = [] {
        auto loaded = loadUsbOfficialFirmware();
        if (!loaded.hasValue()) std::abort();
        return loaded.value().firmware;
    }();
    return firmware;
}

const QByteArray& userApp() {
    // A single app image from the test image builder, built once and shared by all tests.
    static const QByteArray app = lvtest::buildEspAppImage(3000);
    return app;
}

// A whole-flash image: official boot parts, an app at 0x10000, 0xFF elsewhere.
QByteArray mergedImage(qsizetype size = 0x10000 + 0x2000) {
    // The default size is 0x12000, which leaves 0x2000 bytes for the app. Because the app is
    // placed only when it fits, mergedImage(0x10000) ends exactly where the app would begin.
    QByteArray bytes(size, char(0xFF));
    bytes.replace(0, official().bootloader().size(), official().bootloader());
    bytes.replace(0x8000, official().partitionTable().size(), official().partitionTable());
    if (size >= 0x10000 + userApp().size()) bytes.replace(0x10000, userApp().size(), userApp());
    return bytes;
}

// Takes its own copy and changes one byte, which is used to break a checksum, a digest or the
// partition table.
QByteArray withByte(QByteArray bytes, qsizetype at, char value) {
    bytes[at] = value;
    return bytes;
}

TEST(UsbUserFirmware, RefusesWhatIsNoUsableAppWithASentence) {
    // Bytes AA 51 at 0x8000 do not count as a table, so the file stays plain. Changing the second
    // byte to 0x50 in a later case makes it count as a partition table that is not the official
    // one.
    QByteArray plainAt8000(0x8020, char(0xFF));
    plainAt8000[0x8000] = char(0xAA);
    plainAt8000[0x8001] = char(0x51);
    struct Case {
        const char* name;
        QByteArray bytes;
        UsbFileRefusal refusal;
        QString message;
    };
    // Cases with an empty message check only the refusal reason, because startsWith with an empty
    // string always holds.
    const std::vector<Case> cases{
        {"empty", QByteArray(), UsbFileRefusal::empty, "The file is empty."},
        {"one byte", QByteArray(1, char(0xE9)), UsbFileRefusal::corrupt,
         "Not a usable LumenVole app: The file is too short to be a firmware image."},
        {"no image", QByteArray("\x7F" "ELF and more bytes than a header needs"), UsbFileRefusal::notFirmware,
         "Not a usable LumenVole app: The file is not an ESP firmware image (it does not start with 0xE9)."},
        {"another chip", lvtest::buildEspImage({{QByteArray(8, 1)}, false, 2}), UsbFileRefusal::wrongChip, ""},
        {"a bootloader", official().bootloader(), UsbFileRefusal::notAnApp,
         "The file is an ESP32-S3 image but not an app (no app descriptor) — perhaps a bootloader."},
        {"an unaligned segment", lvtest::buildEspImage({{QByteArray(6, 1)}}), UsbFileRefusal::corrupt, ""},
        {"a bad checksum", withByte(userApp(), 40, char(userApp()[40] ^ 1)), UsbFileRefusal::corrupt, ""},
        {"a bad digest", withByte(userApp(), userApp().size() - 1, char(userApp().back() ^ 1)), UsbFileRefusal::corrupt,
         ""},
        {"extra bytes", userApp() + QByteArray(16, 0), UsbFileRefusal::corrupt,
         "The file has extra data after the firmware image."},
        {"one byte over the slot", QByteArray(4718593, char(0xE9)), UsbFileRefusal::tooLarge,
         "The file is just over 4.5 MiB; the robot's app slot holds 4.5 MiB."},
        {"a 32 MiB app file", QByteArray(32 * 1024 * 1024, char(0xE9)), UsbFileRefusal::tooLarge,
         "The file is 32 MiB; the robot's app slot holds 4.5 MiB."},
        {"a 5 MiB and a bit app file", QByteArray(5 * 1024 * 1024 + 300 * 1024, char(0xE9)), UsbFileRefusal::tooLarge,
         "The file is 5.3 MiB; the robot's app slot holds 4.5 MiB."},
        {"exactly the slot is parsed", QByteArray(4718592, char(0)), UsbFileRefusal::notFirmware, ""},
        {"AA 51 is no table, so a plain file", plainAt8000, UsbFileRefusal::notFirmware, ""},
        {"a merged file with AA 50 but no official table", withByte(plainAt8000, 0x8001, char(0x50)),
         UsbFileRefusal::foreignPartitionTable,
         "The file's partition table is not LumenVole's V1.2.0 partition table, so its app was built for a different "
         "layout. It is refused."},
        {"one byte of the table changed", withByte(mergedImage(), 0x8000 + 40, 0x12), UsbFileRefusal::foreignPartitionTable,
         ""},
        {"merged, ending at the app", mergedImage(0x10000), UsbFileRefusal::notAnApp,
         "The merged file contains no app at 0x10000."},
        {"merged, a bootloader at 0x10000",
         [] {
             QByteArray bytes = mergedImage(0x10000);
             return bytes + official().bootloader();
         }(),
         UsbFileRefusal::notAnApp, ""},
        {"merged beyond 32 MiB", mergedImage(0x2000001), UsbFileRefusal::tooLarge,
         "The file is larger than the robot's 32 MiB flash."},
    };
    for (const Case& c : cases) {
        const UsbUserFirmwareVerdict verdict = validateUserFirmware(c.bytes, official());
        // A refused verdict never carries a kind.
        EXPECT_FALSE(verdict.accepted()) << c.name;
        EXPECT_EQ(verdict.kind, std::nullopt) << c.name;
        EXPECT_EQ(verdict.refusal, c.refusal) << c.name << ": " << verdict.message.toStdString();
        if (!c.message.isEmpty()) {
            EXPECT_EQ(verdict.message, c.message) << c.name;
        }
        EXPECT_TRUE(verdict.message.startsWith(c.message)) << c.name;
    }
}

TEST(UsbUserFirmware, APlainAppIsWrittenBesideTheOfficialBootData) {
    const UsbUserFirmwareVerdict verdict = validateUserFirmware(userApp(), official());
    ASSERT_TRUE(verdict.accepted()) << verdict.message.toStdString();
    EXPECT_EQ(verdict.kind, UsbUserFirmwareKind::appImage);
    EXPECT_EQ(verdict.message,
              "App firmware image: it will replace the robot's app. The bootloader, partition table and saved data "
              "are kept.");
    // The app region is compared only over the file's length, since the region data may run longer
    // than the file.
    const auto& regions = verdict.plan->regions();
    ASSERT_EQ(regions.size(), 2u);
    EXPECT_EQ(regions[0].name(), "otadata (boot_app0)");
    EXPECT_EQ(regions[0].offset(), 0xE000);
    EXPECT_EQ(regions[0].data(), official().bootApp0());
    EXPECT_EQ(regions[1].name(), "app");
    EXPECT_EQ(regions[1].offset(), 0x10000);
    EXPECT_EQ(regions[1].data().left(userApp().size()), userApp());
    // A user's firmware has no version label.
    EXPECT_EQ(verdict.plan->versionLabel(), std::nullopt);
    EXPECT_NO_THROW(UsbFlashPlan::checkPinnedBootParts(regions));
}

TEST(UsbUserFirmware, AMergedImageGivesOnlyItsAppAndNamesWhatIsNotWritten) {
    // Writes 0x42 at each offset, so those bytes are no longer the 0xFF of blank flash.
    const auto fill = [](QByteArray bytes, std::initializer_list<qsizetype> offsets) {
        for (qsizetype at : offsets) bytes[at] = 0x42;
        return bytes;
    };
    const QString base = "Merged firmware image: only its app is used. The bootloader, partition table and boot data "
                         "come from the official V1.2.0 firmware, and the robot keeps its saved data";
    struct Case {
        const char* name;
        QByteArray bytes;
        QString message;
    };
    // Non-blank bytes inside otadata, nvs or ffat are named in the message, in table order: nvs
    // before ffat, even though the offsets are given the other way round. A file that ends inside
    // ffat with only 0xFF there names nothing. Data after the app in its slot is neither named nor
    // written.
    const std::vector<Case> cases{
        {"nothing outside the app", mergedImage(), base + "."},
        {"otadata only", fill(mergedImage(), {0xE000 + 5}), base + " (the file's otadata contents are not written)."},
        {"nvs and ffat, in table order", fill(mergedImage(0x910000 + 0x100), {0x910000 + 0x80, 0x9000}),
         base + " (the file's nvs, ffat contents are not written)."},
        {"ending inside ffat, all erased there", mergedImage(0x910000 + 0x100), base + "."},
        {"more data after the app", fill(mergedImage(), {0x10000 + 0x1000}), base + "."},
    };
    for (const Case& c : cases) {
        const UsbUserFirmwareVerdict verdict = validateUserFirmware(c.bytes, official());
        ASSERT_TRUE(verdict.accepted()) << c.name << ": " << verdict.message.toStdString();
        EXPECT_EQ(verdict.kind, UsbUserFirmwareKind::mergedImage);
        EXPECT_EQ(verdict.message, c.message) << c.name;
        const auto& regions = verdict.plan->regions();
        ASSERT_EQ(regions.size(), 4u);
        EXPECT_EQ(regions[0].data(), official().bootloader());
        EXPECT_EQ(regions[1].data(), official().partitionTable());
        EXPECT_EQ(regions[2].data(), official().bootApp0());
        EXPECT_EQ(regions[3].offset(), 0x10000);
        // The app region holds exactly the app image, without any later bytes from the file.
        EXPECT_EQ(regions[3].data(), userApp()) << c.name << ": the app alone, not what follows it";
        EXPECT_NO_THROW(UsbFlashPlan::checkPinnedBootParts(regions));
    }
}

}  // namespace

// A build without official firmware still installs a user's own firmware, but
// writes nothing of the file into the boot windows: the robot keeps its
// bootloader and partition table, and the flasher clears the boot data that
// the robot's own table names, so the robot starts the app written.
TEST(UsbUserFirmware, WithoutOfficialFirmwareOnlyTheFilesAppIsWritten) {
    // The test bundle builds the files below; it loads only under the tests' own pins.
    (void)official();
    // Switches to the shipped pins for the rest of this test. The official firmware was loaded and
    // cached under the tests' pins before this line.
    const ScopedPinnedBootParts shipped(kPinnedBootPartSha256);
    QByteArray foreignTable = mergedImage();
    foreignTable[0x8000 + 10] = char(foreignTable[0x8000 + 10] ^ 1);  // another layout, and its MD5 row no longer fits
    struct Case {
        const char* name;
        QByteArray bytes;
        std::optional<UsbUserFirmwareKind> kind;  // none: refused
        QString message;
    };
    // This sentence is appended to every accepted message when no official firmware is given.
    const QString kNothing =
        " If the robot's partition table has no boot data that the app can clear, nothing is written.";
    const std::vector<Case> cases{
        {"a plain app", userApp(), UsbUserFirmwareKind::appImage,
         "App firmware image: it will replace the app in the robot's first app slot, and the robot's boot data is "
         "cleared so that it starts this app. The bootloader, partition table and saved data are kept." + kNothing},
        {"a merged image", mergedImage(), UsbUserFirmwareKind::mergedImage,
         "Merged firmware image: only its app is used, and the robot's boot data is cleared so that it starts this "
         "app. The robot keeps its own bootloader, partition table and saved data." + kNothing},
        {"a merged image with otadata", withByte(mergedImage(), 0xE000 + 5, 0x42), UsbUserFirmwareKind::mergedImage,
         "Merged firmware image: only its app is used, and the robot's boot data is cleared so that it starts this "
         "app. The robot keeps its own bootloader, partition table and saved data (the file's otadata contents are "
         "not written)." + kNothing},
        {"a merged image of another layout", foreignTable, std::nullopt,
         "The file's partition table is not LumenVole's V1.2.0 partition table, so its app was built for a different "
         "layout. It is refused."},
    };
    for (const Case& c : cases) {
        // Passing nullptr instead of official firmware selects the mode in which only the file's
        // app is written.
        const UsbUserFirmwareVerdict verdict = validateUserFirmware(c.bytes, nullptr);
        EXPECT_EQ(verdict.message, c.message) << c.name;
        EXPECT_EQ(verdict.kind, c.kind) << c.name;
        if (!c.kind) {
            // The refused case checks only its reason, because it has no plan.
            EXPECT_EQ(verdict.refusal, UsbFileRefusal::foreignPartitionTable) << c.name;
            continue;
        }
        ASSERT_TRUE(verdict.plan) << c.name;
        const auto& regions = verdict.plan->regions();
        ASSERT_EQ(regions.size(), 1u) << c.name;
        // The single app region at 0x10000 is paired with clearing the robot's own boot data, so
        // that the robot starts the app that was written.
        EXPECT_EQ(verdict.plan->bootDataAction(), UsbBootDataAction::clearRobots) << c.name;
        EXPECT_EQ(regions[0].name(), "app");
        EXPECT_EQ(regions[0].offset(), 0x10000);
        EXPECT_EQ(regions[0].data(), userApp()) << c.name;
        EXPECT_NO_THROW(UsbFlashPlan::checkPinnedBootParts(regions)) << c.name;
    }
}
