/*
 * Loads the firmware image the application carries and decides whether a Wi-Fi update may start.
 * load() reads the layout manifest asset first; parseManifest checks it field by field against
 * fixed approved values and the pinned partition-table digest; then the image asset is read and
 * checkImage matches its length and SHA-256 to the manifest before a RobotFirmwareImage is built.
 * Every rejection leaves through refuse as a RobotFirmwareFormatException, so the first rule
 * broken is the one reported. RobotOtaEligibility::evaluate orders its checks so the earliest
 * failing condition names the reason.
 */
#include "robot/robot_firmware_image.h"

#include <QRegularExpression>
#include <array>
#include <nlohmann/json.hpp>

#include "robot/robot_firmware_build_id.h"
#include "robot/usb_flash/usb_flash_plan.h"
#include "vision/sha256.h"

namespace lv {
namespace {

using Json = nlohmann::json;

// The only OTA slot size a manifest may name; checkImage also bounds the image by it.
constexpr qint64 kOtaSlotBytes = 4718592;
// The only partition scheme name a manifest may carry.
const QString kPartitionScheme = QStringLiteral("app5M_fat24M_32MB");

// The approved partition table's digest: the one the USB flasher pins for the
// same layout (none in a build that carries no official firmware).
QString approvedPartitionsSha256() { return pinnedBootPartSha256(activePinnedBootParts(), 0x8000); }

// Every manifest or image rejection in this file goes through here, so callers see one exception
// type whatever rule was broken.
[[noreturn]] void refuse(const QString& message) { throw RobotFirmwareFormatException(message); }

// Compiled once and shared by both version checks; captures 1 to 3 are the major, minor and patch
// digits. The anchors make "V1.2.0-rc" fail, and so does a lower-case "v".
const QRegularExpression& versionPattern() {
    static const QRegularExpression pattern(QStringLiteral("^V(\\d+)\\.(\\d+)\\.(\\d+)$"));
    return pattern;
}

// Exactly 64 lower-case hex digits. An upper-case digest is refused rather than lower-cased, since
// digests are compared as text.
bool isLowerSha256(const QString& text) {
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
    return hex.match(text).hasMatch();
}

// The .at call cannot miss here, because parseManifest checks the member set before any field is
// read. A whole float such as 3.0 passes through jsonInteger.
qint64 intField(const Json& manifest, const char* name) {
    const auto value = jsonInteger(manifest.at(name));
    if (!value) refuse(QStringLiteral("Bundled firmware manifest field %1 must be an int").arg(QLatin1String(name)));
    return *value;
}

// A non-string and an empty string get the same message.
QString textField(const Json& manifest, const char* name) {
    const Json& value = manifest.at(name);
    if (!value.is_string() || value.get<std::string>().empty())
        refuse(QStringLiteral("Bundled firmware manifest field %1 must be a non-empty string").arg(QLatin1String(name)));
    return QString::fromStdString(value.get<std::string>());
}

// A non-string becomes empty text, so it fails the same digest test as a badly spelled one.
QString digestField(const Json& manifest, const char* name) {
    const Json& value = manifest.at(name);
    const QString text = value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
    if (!isLowerSha256(text))
        refuse(QStringLiteral("Bundled firmware manifest field %1 must be lowercase SHA-256").arg(QLatin1String(name)));
    return text;
}

}  // namespace

bool isRobotFirmwareVersionText(const QString& version) { return versionPattern().match(version).hasMatch(); }

bool isRobotFirmwareAtLeastV120(const QString& version) {
    const auto match = versionPattern().match(version);
    if (!match.hasMatch()) return false;
    std::array<qint64, 3> numbers{};
    for (int k = 0; k < 3; ++k) {
        bool ok = false;
        numbers[k] = match.captured(k + 1).toLongLong(&ok);
        if (!ok) return false;  // too large for 64 bits counts as below
    }
    // The arrays compare element by element from the major number. V1.10.0 gives {1,10,0}, which
    // is above {1,2,0} because 10 > 2, while V0.99.0 gives {0,99,0} and is below.
    return numbers >= std::array<qint64, 3>{1, 2, 0};
}

// The digest is computed once, after both checks pass, so sha256() never hashes the bytes again.
RobotFirmwareImage::RobotFirmwareImage(QString version, QByteArray bytes)
    : version_(std::move(version)), bytes_(std::move(bytes)) {
    if (!isRobotFirmwareVersionText(version_))
        throw RobotFirmwareArgumentException(QStringLiteral("version"), QStringLiteral("Expected V<major>.<minor>.<patch>"));
    if (bytes_.isEmpty())
        throw RobotFirmwareArgumentException(QStringLiteral("bytes"), QStringLiteral("Firmware image must not be empty"));
    sha256_ = sha256Hex(bytes_);
}

std::optional<QString> RobotFirmwareImage::buildId() const { return robotFirmwareBuildId(bytes_); }

BundledRobotFirmwareImageSource::Manifest BundledRobotFirmwareImageSource::parseManifest(const QByteArray& text) {
    Json manifest;
    try {
        manifest = Json::parse(text.toStdString());
    } catch (const Json::exception&) {
        refuse(QStringLiteral("Bundled firmware manifest is not valid JSON"));
    }
    if (!manifest.is_object()) refuse(QStringLiteral("Bundled firmware manifest must be a JSON object"));
    // The member set must match exactly: all nine names, nothing extra. This is why none of the
    // .at calls below can throw for a missing member.
    static const std::array<const char*, 9> kMembers = {"schema",         "firmware_version", "protocol_version",
                                                       "partition_scheme", "ota_slot_bytes",  "program_bytes",
                                                       "program_sha256",  "partitions_sha256", "partitions"};
    bool exact = manifest.size() == kMembers.size();
    for (const char* name : kMembers) exact = exact && manifest.contains(name);
    if (!exact) refuse(QStringLiteral("Bundled firmware manifest has an unexpected field set"));

    // Every field's type is checked before any value, so a mistyped field is reported ahead of an
    // unapproved one.
    const qint64 schema = intField(manifest, "schema");
    const QString version = textField(manifest, "firmware_version");
    const qint64 protocol = intField(manifest, "protocol_version");
    const QString scheme = textField(manifest, "partition_scheme");
    const qint64 slot = intField(manifest, "ota_slot_bytes");
    const qint64 program = intField(manifest, "program_bytes");
    const QString programSha = digestField(manifest, "program_sha256");
    const QString partitionsSha = digestField(manifest, "partitions_sha256");

    // Range rules come before approval rules. For example, a program length of 0 is reported as
    // non-positive, not as differing from what is approved.
    if (schema != 1) refuse(QStringLiteral("Unsupported bundled firmware manifest schema %1").arg(schema));
    if (program < 1) refuse(QStringLiteral("Bundled firmware manifest program length must be positive"));
    if (slot < 1) refuse(QStringLiteral("Bundled firmware manifest OTA slot must be positive"));
    if (program > slot)
        refuse(QStringLiteral("Bundled firmware manifest program length %1 exceeds OTA slot %2").arg(program).arg(slot));
    if (version != kCarriedFirmwareVersion)
        refuse(QStringLiteral("Bundled firmware version %1 is not approved; expected %2").arg(version, kCarriedFirmwareVersion));
    if (protocol != 2) refuse(QStringLiteral("Bundled firmware protocol %1 is not approved; expected 2").arg(protocol));
    if (scheme != kPartitionScheme) refuse(QStringLiteral("Bundled firmware partition scheme %1 is not approved").arg(scheme));
    if (slot != kOtaSlotBytes)
        refuse(QStringLiteral("Bundled firmware OTA slot %1 is not approved; expected %2").arg(slot).arg(kOtaSlotBytes));
    // The manifest must name the same partition-table digest that the USB flasher pins, so the two
    // describe one layout.
    if (partitionsSha != approvedPartitionsSha256())
        refuse(QStringLiteral("Bundled firmware partition-table SHA-256 is not approved"));

    const Json& partitions = manifest.at("partitions");
    // The partition names must be exactly those of kV120PartitionLayout: the same count, with each
    // name present.
    bool sameSet = partitions.is_object() && partitions.size() == kV120PartitionLayout.size();
    for (const auto& row : kV120PartitionLayout) sameSet = sameSet && partitions.contains(row.name);
    if (!sameSet) refuse(QStringLiteral("Bundled firmware manifest has an unexpected partition set"));
    for (const auto& row : kV120PartitionLayout) {
        const Json& entry = partitions.at(row.name);
        const QString name = QLatin1String(row.name);
        const std::pair<const char*, qint64> fields[] = {
            {"type", row.type}, {"subtype", row.subtype}, {"offset", row.offset}, {"size", row.size}};
        // Each entry holds exactly type, subtype, offset and size. A missing or non-integer value
        // yields no jsonInteger, so it never equals the row's value and is refused below.
        bool wellFormed = entry.is_object() && entry.size() == 4;
        for (const auto& [member, expected] : fields) wellFormed = wellFormed && entry.contains(member);
        if (!wellFormed) refuse(QStringLiteral("Bundled firmware manifest partition %1 is malformed").arg(name));
        for (const auto& [member, expected] : fields) {
            if (jsonInteger(entry.at(member)) != expected)
                refuse(QStringLiteral("Bundled firmware manifest partition %1 field %2 is not approved")
                           .arg(name, QLatin1String(member)));
        }
    }
    // Only what checkImage needs is kept; the scheme, protocol and partitions were only checked.
    return Manifest{version, slot, program, programSha};
}

// This runs after parseManifest, so programBytes is already positive and at most the approved
// slot.
RobotFirmwareImage BundledRobotFirmwareImageSource::checkImage(const Manifest& manifest, const QByteArray& bytes) {
    if (bytes.isEmpty()) refuse(QStringLiteral("Bundled firmware image is empty"));
    if (bytes.size() != manifest.programBytes)
        refuse(QStringLiteral("Bundled firmware length %1 does not match manifest %2").arg(bytes.size()).arg(manifest.programBytes));
    if (bytes.size() > kOtaSlotBytes)
        refuse(QStringLiteral("Bundled firmware length %1 exceeds OTA slot %2").arg(bytes.size()).arg(manifest.otaSlotBytes));
    // Hashing comes last, after the cheap length checks.
    const QString digest = sha256Hex(bytes);
    if (digest != manifest.programSha256)
        refuse(QStringLiteral("Bundled firmware SHA-256 mismatch: expected %1, got %2").arg(manifest.programSha256, digest));
    // The version comes from the constant, which parseManifest has already required the manifest
    // to name.
    return RobotFirmwareImage(kCarriedFirmwareVersion, bytes);
}

// Manifest first, image second: a manifest broken in any way stops the load before the image is
// read.
UiFuture<RobotFirmwareImage> BundledRobotFirmwareImageSource::load() {
    // The bundle pointer is copied into the callbacks, so it stays alive until both reads finish
    // even if this source is destroyed.
    auto assets = assets_;
    UiPromise<RobotFirmwareImage> result;
    assets->load(QLatin1String(kRobotFirmwareManifestAsset)).onComplete([assets, result](const UiFuture<QByteArray>& text) mutable {
        if (text.hasValue()) {
            try {
                const Manifest manifest = parseManifest(text.value());
                assets->load(QLatin1String(kRobotFirmwareImageAsset))
                    .then([manifest](const QByteArray& bytes) { return checkImage(manifest, bytes); })
                    .forwardTo(result);
            } catch (...) {
                // A broken manifest rule surfaces as the future's error instead of escaping the
                // callback.
                result.setError(std::current_exception());
            }
            return;
        }
        // Neither file there: the build carries no official firmware, which
        // the user is told plainly instead of a read error.
        const std::exception_ptr unreadable = text.error();
        assets->load(QLatin1String(kRobotFirmwareImageAsset)).onComplete([result, unreadable](const UiFuture<QByteArray>& image) mutable {
            if (image.hasValue())
                result.setError(unreadable);
            else
                result.setError(std::make_exception_ptr(RobotFirmwareFormatException(kNoCarriedFirmwareText)));
        });
    });
    return result.future();
}

// The first failing check in this order wins. A disconnected robot at 10% battery reports
// disconnected, and a connected V1.1.9 robot reports legacyProtocol before its receiver is looked
// at.
RobotOtaEligibility RobotOtaEligibility::evaluate(int batteryPercent, const std::optional<RobotOtaCapability>& capability,
                                                  bool isConnected, const QString& firmwareVersion,
                                                  int protocolVersion, bool hasFirmwareImage) {
    using R = RobotOtaIneligibility;
    if (!isConnected) return {R::disconnected};
    if (protocolVersion < 2) return {R::legacyProtocol};
    if (!isRobotFirmwareAtLeastV120(firmwareVersion)) return {R::legacyProtocol};
    if (!capability || !capability->ota || capability->protocol < 2) return {R::receiverUnavailable};
    // The receiver must advertise the very version text the robot reports.
    if (capability->version != firmwareVersion) return {R::receiverUnavailable};
    // Ahead of the battery: charging would not give the user anything to install.
    if (!hasFirmwareImage) return {R::imageSourceUnavailable};
    // Only strictly above 25 is eligible: exactly 25% gives batteryTooLow.
    if (batteryPercent > 25) return {};
    return {R::batteryTooLow};
}

}  // namespace lv
