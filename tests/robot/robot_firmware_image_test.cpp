/*
 * Tests the bundled firmware image source, RobotFirmwareImage and RobotOtaEligibility::evaluate.
 * Every refusal from the source arrives as a RobotFirmwareFormatException, and refusal() turns it
 * into its message text so that each case is a plain string comparison. The manifest cases start
 * from the shipped manifest and break one rule each, and checkImage is fed the parsed shipped
 * manifest with altered image bytes. The build-identity cases build small synthetic images and
 * need no assets.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/foundation/asset_bundle.h"
#include "core/foundation/assets.h"
#include "core/foundation/error_text.h"
#include "robot/robot_firmware_image.h"
#include "tests/support/firmware_test_bundle.h"
#include "vision/sha256.h"

// The carried firmware image, its layout manifest's rules in their order, the
// build identity inside an image, and when a Wi-Fi update may start.

using namespace lv;
using Json = nlohmann::ordered_json;
using Source = BundledRobotFirmwareImageSource;

namespace {

// A missing asset becomes an empty array rather than a thrown error, so a test fails at its own
// comparison instead.
QByteArray asset(const char* name) { return readAsset(QLatin1String(name)).value_or(QByteArray()); }

// Parsed as ordered_json, so dump() keeps the shipped member order when a case serialises its
// changed copy.
Json shippedManifest() { return Json::parse(asset(kRobotFirmwareManifestAsset).toStdString()); }

// Returns the format exception's message, or "(accepted)" when the step throws nothing; an
// exception of any other type is not caught and fails the test.
QString refusal(const std::function<void()>& step) {
    try {
        step();
    } catch (const RobotFirmwareFormatException& e) {
        return e.message;
    }
    return QStringLiteral("(accepted)");
}

// The changed JSON is serialised back to text, so parseManifest reads it as it would read the
// asset.
QString manifestRefusal(const Json& manifest) {
    return refusal([&] { Source::parseManifest(QByteArray::fromStdString(manifest.dump())); });
}

// An image whose app description carries the magic word and the given build bytes.
QByteArray imageWithBuild(int size, std::array<char, 4> build, bool bigEndianMagic = false) {
    // Zero-filled, so that only the magic bytes and the build bytes are set.
    QByteArray image(size, '\0');
    const char magic[4] = {'\x32', '\x54', '\xCD', '\xAB'};
    // The magic sits at offsets 32..35; with bigEndianMagic its four bytes are written in reverse,
    // and the last build-identity case expects no build id for that layout.
    for (int k = 0; k < 4; ++k) image[32 + k] = bigEndianMagic ? magic[3 - k] : magic[k];
    // The build bytes sit at offsets 176..179, so an image needs at least 180 bytes to hold them.
    for (int k = 0; k < 4; ++k) image[176 + k] = build[k];
    return image;
}

}  // namespace

// The application ships no firmware image: a Wi-Fi update's image source says
// so plainly rather than failing to read an asset.
TEST(RobotFirmwareImage, TheApplicationAsShippedCarriesNoImage) {
    // Rooted at the shipped assets, which carry no image, so load() finishes with an error whose
    // text is kNoCarriedFirmwareText.
    Source source(std::make_shared<FileAssetBundle>(lvtest::shippedAssetsRoot()));
    const auto loaded = source.load();
    // The future is checked as finished before its value or error is read.
    ASSERT_TRUE(loaded.isFinished());
    ASSERT_TRUE(loaded.hasError());
    EXPECT_EQ(errorText(loaded.error()), kNoCarriedFirmwareText);
}

TEST(RobotFirmwareImage, TheShippedImageLoadsAgainstItsManifest) {
    Source source(std::make_shared<FileAssetBundle>());
    const auto loaded = source.load();
    ASSERT_TRUE(loaded.isFinished());
    ASSERT_TRUE(loaded.hasValue()) << errorText(loaded.error()).toStdString();
    const RobotFirmwareImage& image = loaded.value();
    EXPECT_EQ(image.version(), "V1.2.0");
    EXPECT_EQ(image.sha256(), QString::fromStdString(shippedManifest()["program_sha256"].get<std::string>()));
    EXPECT_EQ(image.bytes().size(), shippedManifest()["program_bytes"].get<int>());
    ASSERT_TRUE(image.buildId());
    // Eight characters: the four build bytes as lowercase hex, as the build-identity test below
    // shows with "1a2b3c4d".
    EXPECT_EQ(image.buildId()->size(), 8);
}

TEST(RobotFirmwareImage, TheManifestRulesApplyInOrderWithTheirMessages) {
    struct Case {
        const char* name;
        std::function<void(Json&)> change;
        const char* message;
    };
    // The rows follow the order of the checks: the member set, then member types, then schema
    // support, positive lengths and the program against the slot, then the approved values, then
    // the partitions. Because each row breaks a single rule, its message shows which check came
    // first. For example, "schema 2" passes the int check and fails the support check. "a member
    // missing" gives the same message as "a tenth member", which shows that the whole set is
    // compared, not only extra members.
    const Case cases[] = {
        {"shipped", [](Json&) {}, "(accepted)"},
        {"a tenth member", [](Json& m) { m["extra"] = 1; }, "Bundled firmware manifest has an unexpected field set"},
        {"a member missing", [](Json& m) { m.erase("schema"); }, "Bundled firmware manifest has an unexpected field set"},
        {"schema as text", [](Json& m) { m["schema"] = "1"; }, "Bundled firmware manifest field schema must be an int"},
        {"empty version", [](Json& m) { m["firmware_version"] = ""; },
         "Bundled firmware manifest field firmware_version must be a non-empty string"},
        {"upper-case digest", [](Json& m) { m["program_sha256"] = QString(64, 'A').toStdString(); },
         "Bundled firmware manifest field program_sha256 must be lowercase SHA-256"},
        {"short table digest", [](Json& m) { m["partitions_sha256"] = "abc"; },
         "Bundled firmware manifest field partitions_sha256 must be lowercase SHA-256"},
        {"schema 2", [](Json& m) { m["schema"] = 2; }, "Unsupported bundled firmware manifest schema 2"},
        {"no program", [](Json& m) { m["program_bytes"] = 0; },
         "Bundled firmware manifest program length must be positive"},
        {"no slot", [](Json& m) { m["ota_slot_bytes"] = 0; }, "Bundled firmware manifest OTA slot must be positive"},
        {"program beyond the slot", [](Json& m) { m["program_bytes"] = 4718593; },
         "Bundled firmware manifest program length 4718593 exceeds OTA slot 4718592"},
        {"another version", [](Json& m) { m["firmware_version"] = "V1.3.0"; },
         "Bundled firmware version V1.3.0 is not approved; expected V1.2.0"},
        {"protocol 1", [](Json& m) { m["protocol_version"] = 1; },
         "Bundled firmware protocol 1 is not approved; expected 2"},
        {"another scheme", [](Json& m) { m["partition_scheme"] = "default"; },
         "Bundled firmware partition scheme default is not approved"},
        {"another slot", [](Json& m) { m["ota_slot_bytes"] = 4718593; },
         "Bundled firmware OTA slot 4718593 is not approved; expected 4718592"},
        {"another table", [](Json& m) { m["partitions_sha256"] = QString(64, 'a').toStdString(); },
         "Bundled firmware partition-table SHA-256 is not approved"},
        {"a partition missing", [](Json& m) { m["partitions"].erase("coredump"); },
         "Bundled firmware manifest has an unexpected partition set"},
        {"app1 offset one above", [](Json& m) { m["partitions"]["app1"]["offset"] = 4784129; },
         "Bundled firmware manifest partition app1 field offset is not approved"},
        {"ffat without size", [](Json& m) { m["partitions"]["ffat"].erase("size"); },
         "Bundled firmware manifest partition ffat is malformed"},
    };
    // Each case starts from a fresh copy, so changes never carry over from one row to the next.
    for (const auto& c : cases) {
        Json manifest = shippedManifest();
        c.change(manifest);
        EXPECT_EQ(manifestRefusal(manifest), c.message) << c.name;
    }
    // Truncated JSON and an array at the top are both refused before any field is looked at.
    EXPECT_EQ(refusal([] { Source::parseManifest("{\"schema\":"); }), "Bundled firmware manifest is not valid JSON");
    EXPECT_EQ(refusal([] { Source::parseManifest("[1]"); }), "Bundled firmware manifest must be a JSON object");
}

TEST(RobotFirmwareImage, TheImageMustBeWhatTheManifestSays) {
    const auto manifest = Source::parseManifest(asset(kRobotFirmwareManifestAsset));
    const QByteArray image = asset(kRobotFirmwareImageAsset);
    const QString length = QString::number(image.size());
    QByteArray changed = image;
    // Flipping the low bit of one byte keeps the length but changes the digest, so the digest
    // check is the one that refuses.
    changed[100] = static_cast<char>(changed[100] ^ 1);
    // The order of checks is emptiness, then length against the manifest, then the digest.
    EXPECT_EQ(refusal([&] { Source::checkImage(manifest, QByteArray()); }), "Bundled firmware image is empty");
    EXPECT_EQ(refusal([&] { Source::checkImage(manifest, image.left(image.size() - 1)); }),
              "Bundled firmware length " + QString::number(image.size() - 1) + " does not match manifest " + length);
    EXPECT_EQ(refusal([&] { Source::checkImage(manifest, changed); }),
              "Bundled firmware SHA-256 mismatch: expected " + manifest.programSha256 + ", got " + sha256Hex(changed));
    // The manifest now names 4718593 bytes and the image has exactly that many, so the length
    // matches and only the slot limit of 4718592 can refuse it.
    auto big = manifest;
    big.programBytes = 4718593;
    EXPECT_EQ(refusal([&] { Source::checkImage(big, QByteArray(4718593, 'x')); }),
              "Bundled firmware length 4718593 exceeds OTA slot 4718592");
}

TEST(RobotFirmwareImage, AnImageNeedsAVersionAndBytes) {
    // Each of these misses the V<major>.<minor>.<patch> form: no patch, a lower-case v, a trailing
    // character, and an empty string.
    for (const char* version : {"V1.2", "v1.2.0", "V1.2.0;", ""}) {
        try {
            RobotFirmwareImage(QString::fromLatin1(version), "x");
            // Reached only when the constructor did not throw.
            ADD_FAILURE() << version;
        } catch (const RobotFirmwareArgumentException& e) {
            EXPECT_EQ(e.name, "version");
            EXPECT_EQ(e.message, "Expected V<major>.<minor>.<patch>");
        }
    }
    try {
        RobotFirmwareImage("V1.2.0", QByteArray());
        ADD_FAILURE();
    } catch (const RobotFirmwareArgumentException& e) {
        EXPECT_EQ(e.name, "bytes");
        EXPECT_EQ(e.message, "Firmware image must not be empty");
    }
    // The image's digest is the SHA-256 hex of its bytes, computed by the same sha256Hex helper.
    EXPECT_EQ(RobotFirmwareImage("V1.2.0", "abc").sha256(), sha256Hex("abc"));
}

TEST(RobotFirmwareImage, TheBuildIdentitySitsInTheAppDescription) {
    const std::array<char, 4> build{'\x1a', '\x2b', '\x3c', '\x4d'};
    // 179 bytes end one short of the build field, which ends at 179, so there is no build id.
    EXPECT_FALSE(RobotFirmwareImage("V1.2.0", imageWithBuild(180, build).left(179)).buildId());
    EXPECT_EQ(RobotFirmwareImage("V1.2.0", imageWithBuild(180, build)).buildId(), "1a2b3c4d");
    EXPECT_FALSE(RobotFirmwareImage("V1.2.0", imageWithBuild(180, build, true)).buildId()) << "magic stored big-endian";
}

TEST(RobotOtaEligibility, DecidesWhetherAWifiUpdateMayStart) {
    using R = RobotOtaIneligibility;
    // A receiver that passes every check; each copy below changes one member of it.
    RobotOtaCapability receiver;
    receiver.ota = true;
    receiver.version = "V1.2.0";
    receiver.protocol = 2;
    receiver.maxSize = 4718592;
    RobotOtaCapability oldProtocol = receiver;
    oldProtocol.protocol = 1;
    RobotOtaCapability off = receiver;
    off.ota = false;
    RobotOtaCapability newer = receiver;
    // V1.10.0 against V1.2.0 shows that the parts compare as numbers (10 > 2), not as text.
    newer.version = "V1.10.0";
    struct Case {
        const char* name;
        int battery;
        std::optional<RobotOtaCapability> capability;
        bool connected;
        const char* firmware;
        int protocol;
        std::optional<R> reason;
        bool hasImage = true;
    };
    // The rows fix the precedence of reasons. Disconnection and a receiver that is off outrank a
    // missing image, and a missing image outranks low battery. A battery of 26 passes while 25
    // fails. Firmware below V1.2.0, firmware that does not parse, a part too large to parse, and
    // protocol 1 all count as legacyProtocol. V2.0.0 passes the version test but is unavailable
    // against a receiver that advertises V1.2.0.
    const Case cases[] = {
        {"all in order, 26 %", 26, receiver, true, "V1.2.0", 2, std::nullopt},
        {"25 %", 25, receiver, true, "V1.2.0", 2, R::batteryTooLow},
        {"not connected", 90, receiver, false, "V1.2.0", 2, R::disconnected},
        {"protocol 1", 90, receiver, true, "V1.2.0", 1, R::legacyProtocol},
        {"V1.1.9", 90, receiver, true, "V1.1.9", 2, R::legacyProtocol},
        {"not a version", 90, receiver, true, "V1.2.0-beta", 2, R::legacyProtocol},
        {"huge number", 90, receiver, true, "V99999999999999999999.0.0", 2, R::legacyProtocol},
        {"V1.10.0 passes", 90, newer, true, "V1.10.0", 2, std::nullopt},
        {"V2.0.0 passes the version test", 90, receiver, true, "V2.0.0", 2, R::receiverUnavailable},
        {"no receiver", 90, std::nullopt, true, "V1.2.0", 2, R::receiverUnavailable},
        {"receiver off", 90, off, true, "V1.2.0", 2, R::receiverUnavailable},
        {"receiver on protocol 1", 90, oldProtocol, true, "V1.2.0", 2, R::receiverUnavailable},
        {"nothing to install", 90, receiver, true, "V1.2.0", 2, R::imageSourceUnavailable, false},
        {"nothing to install, battery low", 10, receiver, true, "V1.2.0", 2, R::imageSourceUnavailable, false},
        {"nothing to install, receiver off", 90, off, true, "V1.2.0", 2, R::receiverUnavailable, false},
        {"nothing to install, not connected", 90, receiver, false, "V1.2.0", 2, R::disconnected, false},
    };
    // Only the reason is compared; nullopt means the update may start.
    for (const auto& c : cases)
        EXPECT_EQ(RobotOtaEligibility::evaluate(c.battery, c.capability, c.connected, c.firmware, c.protocol, c.hasImage)
                      .reason,
                  c.reason)
            << c.name;
}
