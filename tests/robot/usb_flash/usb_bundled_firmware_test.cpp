/*
 * Tests the check of the bundled USB firmware: the test bundle verifying into the four-region
 * official plan and its label, each manifest or image mismatch being refused with its reason,
 * loader and format errors passing through, the committed bundle matching a fresh generator run,
 * build-id extraction, and the application carrying no official firmware. Bundle holds editable
 * copies of the six assets and the pins; each case changes one copy and runs
 * UsbBundledFirmware::verify on the whole set.
 */
#include "robot/usb_flash/usb_bundled_firmware.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "core/foundation/assets.h"
#include "robot/robot_firmware_build_id.h"
#include "tests/robot/usb_flash/esp_image_builder.h"
#include "tests/robot/usb_flash/flash_fixture.h"
#include "tests/support/firmware_test_bundle.h"

using namespace lv;
using Json = nlohmann::ordered_json;

namespace {

// A missing asset reads as empty bytes rather than failing here.
QByteArray asset(const char* name) { return readAsset(QLatin1String(name)).value_or(QByteArray()); }

std::string sha(const QByteArray& bytes) { return usbFlashSha256Hex(bytes).toStdString(); }

// The six assets of the test bundle and its pins, as copies a case may change.
struct Bundle {
    QByteArray app = asset(kUsbFirmwareAppAsset);
    QByteArray bootApp0 = asset(kUsbBootApp0Asset);
    QByteArray bootloader = asset(kUsbBootloaderAsset);
    // The manifests are parsed as ordered JSON so that a case can edit single fields.
    Json ota = Json::parse(asset(kOtaLayoutManifestAsset).toStdString());
    QByteArray table = asset(kUsbPartitionTableAsset);
    Json usb = Json::parse(asset(kUsbPartsManifestAsset).toStdString());
    PinnedBootParts pins = activePinnedBootParts();
    // A pin's sha256 is a C string pointer, so the digest strings a case pins must outlive the
    // pins; they are kept here.
    std::vector<std::string> ownedPins;

    // Swaps in another app image with manifests that describe it.
    void replaceApp(const QByteArray& bytes) {
        app = bytes;
        // Both manifests are updated to the new digest and length, so only the check aimed at the
        // image itself can fail.
        usb["app_sha256"] = sha(bytes);
        ota["program_sha256"] = sha(bytes);
        ota["program_bytes"] = bytes.size();
    }
    void pin(std::size_t index, const QByteArray& bytes) {
        // Reserving room for three keeps earlier c_str pointers valid, since a reallocation could
        // move short strings held inline.
        ownedPins.reserve(3);
        ownedPins.push_back(sha(bytes));
        pins[index].sha256 = ownedPins.back().c_str();
    }
    // Throws UsbFlashPlanException on any mismatch; the tests read its message.
    UsbBundledFirmware verify() const { return UsbBundledFirmware::verify(app, bootApp0, bootloader, ota, table, usb, pins); }
};

TEST(UsbBundledFirmware, TheTestBundleVerifiesIntoTheOfficialPlanAndLabel) {
    // The default load completes synchronously, so the future is finished right away.
    auto loaded = loadUsbOfficialFirmware();
    ASSERT_TRUE(loaded.isFinished());
    ASSERT_TRUE(loaded.hasValue());
    const UsbOfficialFirmware& official = loaded.value();
    const auto& regions = official.firmware.plan().regions();
    const std::vector<std::pair<QString, std::int64_t>> expected{
        {"bootloader", 0x0}, {"partition table", 0x8000}, {"otadata (boot_app0)", 0xE000}, {"app", 0x10000}};
    ASSERT_EQ(regions.size(), expected.size());
    for (std::size_t i = 0; i < regions.size(); ++i) {
        EXPECT_EQ(regions[i].name(), expected[i].first);
        EXPECT_EQ(regions[i].offset(), expected[i].second);
    }
    EXPECT_EQ(official.firmware.plan().versionLabel(), "V1.2.0");
    // Only the leading bytes, as many as the app asset holds, are compared.
    EXPECT_EQ(regions[3].data().left(asset(kUsbFirmwareAppAsset).size()), asset(kUsbFirmwareAppAsset));
    EXPECT_EQ(official.firmware.bootloader(), asset(kUsbBootloaderAsset));
    EXPECT_EQ(official.firmware.partitionTable(), asset(kUsbPartitionTableAsset));
    EXPECT_EQ(official.firmware.bootApp0(), asset(kUsbBootApp0Asset));
    // The plan's boot parts are the pinned ones, so the flasher takes them.
    EXPECT_NO_THROW(UsbFlashPlan::checkPinnedBootParts(regions));

    const QByteArray app = asset(kUsbFirmwareAppAsset);
    ASSERT_TRUE(official.info.buildId);
    // The build id is the hex of the four app bytes at offset 176.
    EXPECT_EQ(*official.info.buildId, QString::fromLatin1(app.mid(176, 4).toHex()));
    EXPECT_EQ(official.info.label(), "V1.2.0 · build " + *official.info.buildId);
    // With no build id the label is the version alone.
    EXPECT_EQ((UsbOfficialFirmwareInfo{"V1.2.0", std::nullopt}.label()), "V1.2.0");
}

TEST(UsbBundledFirmware, RefusesEveryMismatchWithItsReason) {
    // An app payload of 0x480000 bytes, which with its header is larger than the app slot.
    const QByteArray bigApp = lvtest::buildEspAppImage(0x480000);  // valid, 0x480000 + header bytes
    QByteArray changedBootApp0 = asset(kUsbBootApp0Asset);
    // One byte of boot_app0 changed, so its digest no longer matches.
    changedBootApp0[100] = 0;
    struct Case {
        const char* name;
        std::function<void(Bundle&)> change;
        const char* reason;  // empty: accepted
    };
    const std::vector<Case> cases{
        {"version first, whatever else differs",
         [](Bundle& b) {
             // The version is changed along with the app digest, so the expected reason shows that
             // the version is checked before the digest.
             b.usb["firmware_version"] = "V1.3.0";
             b.usb["app_sha256"] = std::string(64, '0');
         },
         "USB parts manifest is for a different firmware version"},
        {"program_bytes as text", [](Bundle& b) { b.ota["program_bytes"] = "16720"; },
         "manifest field program_bytes is missing or malformed"},
        {"missing parts", [](Bundle& b) { b.usb.erase("parts"); }, "manifest field parts is missing or malformed"},
        {"app digest", [](Bundle& b) { b.usb["app_sha256"] = std::string(64, 'a'); },
         "app image does not match app_sha256 / program_sha256"},
        {"program length", [](Bundle& b) { b.ota["program_bytes"] = b.app.size() + 1; },
         "app image does not match app_sha256 / program_sha256"},
        {"table digest", [](Bundle& b) { b.ota["partitions_sha256"] = std::string(64, 'b'); },
         "partition table does not match partitions_sha256"},
        {"a seventh partition",
         [](Bundle& b) { b.ota["partitions"]["spare"] = {{"type", 1}, {"subtype", 1}, {"offset", 0}, {"size", 1}}; },
         "OTA layout manifest partitions differ from the V1.2.0 layout"},
        {"ffat size", [](Bundle& b) { b.ota["partitions"]["ffat"]["size"] = 0x1000; },
         "OTA layout manifest partition ffat differs from V1.2.0"},
        {"four parts", [](Bundle& b) { b.usb["parts"].push_back(b.usb["parts"][0]); }, "USB parts manifest must list 3 parts"},
        {"the same part three times",
         [](Bundle& b) {
             b.usb["parts"][1] = b.usb["parts"][0];
             b.usb["parts"][2] = b.usb["parts"][0];
         },
         ""},
        {"a part that is no object", [](Bundle& b) { b.usb["parts"][1] = 7; }, "malformed part entry"},
        {"an unknown part", [](Bundle& b) { b.usb["parts"][2]["name"] = "other.bin"; }, "unexpected part other.bin"},
        {"a part at another offset", [](Bundle& b) { b.usb["parts"][1]["offset"] = 0x9000; },
         "partitions.bin does not match its pinned offset/size/sha256"},
        {"boot_app0 changed, manifest old", [&](Bundle& b) { b.bootApp0 = changedBootApp0; },
         "boot_app0.bin does not match its pinned offset/size/sha256"},
        {"boot_app0 changed, manifest new",
         [&](Bundle& b) {
             b.bootApp0 = changedBootApp0;
             b.usb["parts"][2]["sha256"] = sha(changedBootApp0);
         },
         "boot_app0.bin is not arduino-esp32 3.0.7 boot_app0"},
        {"bootloader pin", [](Bundle& b) { b.pin(0, "another bootloader"); },
         "bootloader/partition table differ from the pinned V1.2.0 parts"},
        {"an app one slot and 16 bytes long", [&](Bundle& b) { b.replaceApp(bigApp); }, "app image is not a valid app0 image"},
        {"an app without descriptor", [](Bundle& b) { b.replaceApp(lvtest::buildEspImage({})); },
         "app image is not a valid app0 image"},
        {"a corrupt app",
         [](Bundle& b) {
             // Flips one bit in byte 40; replaceApp updates both digests, so only the image's own
             // checksum catches it.
             QByteArray app = b.app;
             app[40] = char(app[40] ^ 1);
             b.replaceApp(app);
         },
         "the image checksum does not match (the file is corrupt)"},
    };
    // bigApp must really be larger than the 0x480000 payload for its case to test the slot bound.
    ASSERT_GT(bigApp.size(), 0x480000);
    for (const Case& c : cases) {
        // A fresh Bundle per case, so one case's change never leaks into the next.
        Bundle bundle;
        c.change(bundle);
        try {
            bundle.verify();
            // Reaching this line means verify accepted the bundle, which passes only for cases
            // whose reason is empty.
            EXPECT_STREQ(c.reason, "") << c.name << ": accepted";
        } catch (const UsbFlashPlanException& e) {
            // Every refusal has the same prefix before its reason.
            EXPECT_EQ(e.message(), QStringLiteral("bundled firmware check failed: ") + c.reason) << c.name;
        }
    }
}

TEST(UsbBundledFirmware, LoaderAndFormatErrorsPassThrough) {
    const auto bytes = [](const QString& name) { return readAsset(name).value_or(QByteArray()); };
    const auto text = [&](const QString& name) { return QString::fromUtf8(bytes(name)); };

    // The OTA layout manifest is served as a JSON array, which must be refused as not being an
    // object.
    auto notAnObject = verifyUsbOfficialFirmware(bytes, [&](const QString& name) {
        return name == QLatin1String(kOtaLayoutManifestAsset) ? QStringLiteral("[1, 2]") : text(name);
    });
    ASSERT_TRUE(notAnObject.hasError());
    try {
        std::rethrow_exception(notAnObject.error());
    } catch (const UsbFirmwareFormatException& e) {
        EXPECT_STREQ(e.what(), "assets/firmware/ota-layout-manifest.json is not a JSON object");
    }

    // An exception from the byte loader passes through unchanged, as the same runtime_error.
    auto missing = verifyUsbOfficialFirmware([&](const QString& name) -> QByteArray {
        if (name == QLatin1String(kUsbBootApp0Asset)) throw std::runtime_error("disk on fire");
        return bytes(name);
    }, text);
    ASSERT_TRUE(missing.hasError());
    try {
        std::rethrow_exception(missing.error());
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "disk on fire");
    }

    // Truncated JSON must fail; the exception type is not checked.
    auto badJson = verifyUsbOfficialFirmware(bytes, [&](const QString& name) {
        return name == QLatin1String(kUsbPartsManifestAsset) ? QStringLiteral("{") : text(name);
    });
    EXPECT_TRUE(badJson.hasError());
}

// The committed test bundle must be exactly what its generator writes, or its
// pins and manifests describe files nobody can make again.
TEST(UsbBundledFirmware, TheTestBundleIsWhatTheGeneratorWrites) {
    const QString root = lvtest::shippedAssetsRoot();
    QTemporaryDir out;
    QProcess generator;
    // Runs the generator script into a temporary directory, allowing it 60 s.
    generator.start(QStringLiteral("python3"), {root + "/tools/firmware-parts/make_boot_parts.py", out.path()});
    ASSERT_TRUE(generator.waitForFinished(60000));
    ASSERT_EQ(generator.exitCode(), 0) << generator.readAllStandardError().toStdString();
    for (const char* asset : {kUsbFirmwareAppAsset, kUsbPartsManifestAsset, kOtaLayoutManifestAsset, kUsbBootloaderAsset,
                              kUsbPartitionTableAsset, kUsbBootApp0Asset}) {
        // Strips the "assets/firmware/" prefix so the name matches the file the generator wrote.
        const QString name = QString::fromLatin1(asset).mid(QStringLiteral("assets/firmware/").size());
        QFile made(out.filePath(name));
        ASSERT_TRUE(made.open(QIODevice::ReadOnly)) << name.toStdString();
        EXPECT_TRUE(made.readAll() == readAsset(QLatin1String(asset)))
            << name.toStdString() << " differs from a fresh generator run";
    }
}

TEST(RobotFirmwareBuildId, ReadsTheDigestPrefixOfTheAppDescription) {
    QByteArray app = lvtest::buildEspAppImage(256);
    // Sets the four bytes at offset 176 that the build id is read from.
    app.replace(176, 4, QByteArray("\x1a\x2b\x3c\x4d", 4));
    QByteArray noMagic = app;
    noMagic[32] = 0;
    // 180 bytes still cover the id, while 179 end one byte short; zeroing byte 32 removes the
    // magic, and empty input has none.
    const std::vector<std::pair<QByteArray, std::optional<QString>>> cases{
        {app, QStringLiteral("1a2b3c4d")}, {app.left(180), QStringLiteral("1a2b3c4d")},
        {app.left(179), std::nullopt},     {noMagic, std::nullopt},
        {QByteArray(), std::nullopt}};
    for (const auto& [bytes, id] : cases) EXPECT_EQ(robotFirmwareBuildId(bytes), id) << bytes.size();
}

}  // namespace

// The application ships no official firmware: its own assets folder holds no
// part of a bundle, loading says so plainly, and with nothing pinned neither the
// bundle made for tests nor its boot parts pass as official, wherever they are.
TEST(UsbBundledFirmware, TheApplicationCarriesNoOfficialFirmwareAndPinsNoStandIn) {
    // The application's own asset root, as opposed to the test bundle root used further down.
    const QString shipped = lvtest::shippedAssetsRoot();
    ASSERT_TRUE(QFileInfo(shipped + "/assets").isDir());
    EXPECT_FALSE(hasBundledOfficialFirmware(shipped));
    auto loaded = loadUsbOfficialFirmware(shipped);
    ASSERT_TRUE(loaded.hasError());
    EXPECT_THROW(std::rethrow_exception(loaded.error()), UsbNoOfficialFirmwareException);

    EXPECT_TRUE(hasBundledOfficialFirmware(lvtest::firmwareTestBundleRoot()));
    // For this scope every boot-part pin is cleared, as the loop below confirms.
    const ScopedPinnedBootParts none(kPinnedBootPartSha256);
    for (const auto& pin : kPinnedBootPartSha256) EXPECT_EQ(pin.sha256, nullptr) << pin.windowStart;
    // With nothing pinned, the test bundle is refused by the bundled firmware check.
    auto standIn = loadUsbOfficialFirmware(lvtest::firmwareTestBundleRoot());
    ASSERT_TRUE(standIn.hasError());
    try {
        std::rethrow_exception(standIn.error());
    } catch (const UsbFlashPlanException& e) {
        EXPECT_TRUE(e.message().startsWith("bundled firmware check failed: ")) << e.message().toStdString();
    }
    // The Bundle takes its pins while the cleared pins are active.
    const Bundle bundle;
    const std::vector<UsbFlashRegion> bootParts{UsbFlashRegion(bundle.bootloader, "bootloader", 0x0),
                                                UsbFlashRegion(bundle.table, "partition table", 0x8000),
                                                UsbFlashRegion(bundle.bootApp0, "otadata (boot_app0)", 0xE000)};
    for (const auto& part : bootParts) {
        try {
            // Each boot part is checked alone, and each must be refused with a message ending in "
            // part".
            UsbFlashPlan::checkPinnedBootParts({part});
            ADD_FAILURE() << part.name().toStdString() << " passed as official";
        } catch (const UsbFlashPlanException& e) {
            EXPECT_TRUE(e.message().endsWith(" part")) << e.message().toStdString();
        }
    }
}
