/*
 * Checks the bundled official firmware before it becomes a flash plan. The app image, the three
 * boot parts and two JSON manifests must agree on version, sizes and SHA-256 digests. They must
 * also match the pinned boot-part digests and the V1.2.0 partition layout, and their images must
 * pass ESP32-S3 parsing. verify() raises the first mismatch through refuse and builds a
 * four-region plan. verifyUsbOfficialFirmware loads the six assets through caller-supplied loaders
 * and returns the outcome as a future. loadUsbOfficialFirmware supplies loaders that read the
 * application's assets or a folder, after checking that at least one asset exists.
 */
#include "robot/usb_flash/usb_bundled_firmware.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/foundation/assets.h"
#include "robot/robot_firmware_build_id.h"
#include "robot/usb_flash/esp_image.h"

namespace lv {

namespace {

using Json = nlohmann::ordered_json;

// The bootloader's parsed length must fit in the 0x8000 bytes before the partition table, which
// sits at 0x8000. The app image may be at most 0x480000 bytes.
constexpr std::int64_t kBootloaderWindowBytes = 0x8000;
constexpr std::int64_t kAppSlotBytes = 0x480000;

[[noreturn]] void refuse(const QString& reason) {
    throw UsbFlashPlanException(QStringLiteral("bundled firmware check failed: ") + reason);
}

enum class FieldKind { text, integer, object, list };

// Looks up the key and checks its JSON kind. A missing key or wrong kind refuses with the key's
// name, so the returned reference always points at an existing member. is_number_integer accepts
// both signed and unsigned JSON integers.
const Json& field(const Json& object, const char* key, FieldKind kind) {
    const auto it = object.find(key);
    bool ok = it != object.end();
    if (ok) {
        switch (kind) {
            case FieldKind::text: ok = it->is_string(); break;
            case FieldKind::integer: ok = it->is_number_integer(); break;
            case FieldKind::object: ok = it->is_object(); break;
            case FieldKind::list: ok = it->is_array(); break;
        }
    }
    if (!ok) refuse(QStringLiteral("manifest field ") + QLatin1String(key) + QStringLiteral(" is missing or malformed"));
    return *it;
}

// Text and integer reads go through field, so a wrong type is refused rather than thrown by get.
QString text(const Json& object, const char* key) {
    return QString::fromStdString(field(object, key, FieldKind::text).get<std::string>());
}

std::int64_t integer(const Json& object, const char* key) {
    return field(object, key, FieldKind::integer).get<std::int64_t>();
}

}  // namespace

// An empty optional, from a table that could not be parsed, fails here. Otherwise the entry count
// must equal the row count. Each entry's name must match a layout row with the same type, subtype,
// offset and size, and its flags must be zero.
bool matchesV120PartitionLayout(const std::optional<std::vector<EspPartitionEntry>>& entries) {
    if (!entries || entries->size() != kV120PartitionLayout.size()) return false;
    for (const auto& entry : *entries) {
        const auto row = std::find_if(kV120PartitionLayout.begin(), kV120PartitionLayout.end(),
                                      [&](const auto& r) { return entry.name == QLatin1String(r.name); });
        if (row == kV120PartitionLayout.end() || entry.type != row->type || entry.subtype != row->subtype ||
            entry.offset != row->offset || entry.size != row->size || entry.flags != 0)
            return false;
    }
    return true;
}

namespace {

// Json::parse throws on invalid text, and that error passes through unchanged. Valid JSON that is
// not an object becomes a UsbFirmwareFormatException naming the asset.
Json parseObject(const QString& textValue, const QString& asset) {
    Json value = Json::parse(textValue.toStdString());
    if (!value.is_object()) throw UsbFirmwareFormatException((asset + QStringLiteral(" is not a JSON object")).toStdString());
    return value;
}

}  // namespace

// Checks run in this order: version, app digest and byte count, table digest, OTA partitions, USB
// parts list, pins, parsed table, image parsing. The first failure is the one reported.
UsbBundledFirmware UsbBundledFirmware::verify(const QByteArray& appImage, const QByteArray& bootApp0,
                                              const QByteArray& bootloader, const Json& ota,
                                              const QByteArray& partitionTable, const Json& usb,
                                              const PinnedBootParts& pins) {
    const QString version = text(ota, "firmware_version");
    if (text(usb, "firmware_version") != version) refuse(QStringLiteral("USB parts manifest is for a different firmware version"));

    const QString appDigest = usbFlashSha256Hex(appImage);
    const QString appMismatch = QStringLiteral("app image does not match app_sha256 / program_sha256");
    if (text(usb, "app_sha256") != appDigest) refuse(appMismatch);
    if (text(ota, "program_sha256") != appDigest) refuse(appMismatch);
    if (integer(ota, "program_bytes") != appImage.size()) refuse(appMismatch);

    const QString tableDigest = usbFlashSha256Hex(partitionTable);
    const QString tableMismatch = QStringLiteral("partition table does not match partitions_sha256");
    if (text(usb, "partitions_sha256") != tableDigest) refuse(tableMismatch);
    if (text(ota, "partitions_sha256") != tableDigest) refuse(tableMismatch);

    // JSON object keys are unique, so equal member counts plus every row name being present means
    // there is no extra partition. Each member must be an object whose type, subtype, offset and
    // size are integers equal to the row's values.
    const Json& partitions = field(ota, "partitions", FieldKind::object);
    if (partitions.size() != kV120PartitionLayout.size())
        refuse(QStringLiteral("OTA layout manifest partitions differ from the V1.2.0 layout"));
    for (const auto& row : kV120PartitionLayout) {
        const auto it = partitions.find(row.name);
        const auto same = [&](const char* key, std::int64_t expected) {
            const auto member = it->find(key);
            return member != it->end() && member->is_number_integer() && member->get<std::int64_t>() == expected;
        };
        if (it == partitions.end() || !it->is_object() || !same("type", row.type) || !same("subtype", row.subtype) ||
            !same("offset", row.offset) || !same("size", row.size))
            refuse(QStringLiteral("OTA layout manifest partition ") + QLatin1String(row.name) +
                   QStringLiteral(" differs from V1.2.0"));
    }

    // Maps each manifest part name to its fixed flash offset and to the caller's buffer. Size and
    // digest are taken from that buffer through the reference.
    struct KnownPart {
        const char* name;
        std::int64_t offset;
        const QByteArray& bytes;
    };
    const KnownPart known[] = {{"bootloader.bin", 0x0, bootloader},
                               {"partitions.bin", 0x8000, partitionTable},
                               {"boot_app0.bin", 0xE000, bootApp0}};
    const Json& parts = field(usb, "parts", FieldKind::list);
    // Exactly three entries are required, and each must name a known part. Its offset, size and
    // sha256 must equal those of the part it names.
    if (parts.size() != 3) refuse(QStringLiteral("USB parts manifest must list 3 parts"));
    for (const Json& item : parts) {
        if (!item.is_object()) refuse(QStringLiteral("malformed part entry"));
        const QString name = text(item, "name");
        const auto part = std::find_if(std::begin(known), std::end(known),
                                       [&](const KnownPart& k) { return name == QLatin1String(k.name); });
        if (part == std::end(known)) refuse(QStringLiteral("unexpected part ") + name);
        if (integer(item, "offset") != part->offset || integer(item, "size") != part->bytes.size() ||
            text(item, "sha256") != usbFlashSha256Hex(part->bytes))
            refuse(name + QStringLiteral(" does not match its pinned offset/size/sha256"));
    }

    // The pins are looked up by the window start each part is flashed at: 0xE000 for boot_app0,
    // 0x0 for the bootloader and 0x8000 for the partition table.
    if (usbFlashSha256Hex(bootApp0) != pinnedBootPartSha256(pins, 0xE000))
        refuse(QStringLiteral("boot_app0.bin is not arduino-esp32 3.0.7 boot_app0"));
    if (usbFlashSha256Hex(bootloader) != pinnedBootPartSha256(pins, 0x0) || tableDigest != pinnedBootPartSha256(pins, 0x8000))
        refuse(QStringLiteral("bootloader/partition table differ from the pinned V1.2.0 parts"));
    if (!matchesV120PartitionLayout(tryParsePartitionTable(partitionTable)))
        refuse(QStringLiteral("partition table is not the V1.2.0 layout"));

    // The bootloader is judged by its parsed image length, not its file size. The app must carry
    // an app descriptor and fit the app slot. Parse errors become refusals that carry the parser's
    // message.
    try {
        if (parseEsp32S3Image(bootloader).length > kBootloaderWindowBytes) refuse(QStringLiteral("bootloader too large"));
        if (!parseEsp32S3Image(appImage).hasAppDescriptor || appImage.size() > kAppSlotBytes)
            refuse(QStringLiteral("app image is not a valid app0 image"));
    } catch (const EspImageException& e) {
        refuse(e.message());
    }

    // The app region goes at 0x10000. UsbFlashPlan::create then applies its own region checks and
    // takes the OTA manifest's version as the label.
    UsbFlashPlan plan = UsbFlashPlan::create({UsbFlashRegion(bootloader, QStringLiteral("bootloader"), 0x0),
                                              UsbFlashRegion(partitionTable, QStringLiteral("partition table"), 0x8000),
                                              UsbFlashRegion(bootApp0, QStringLiteral("otadata (boot_app0)"), 0xE000),
                                              UsbFlashRegion(appImage, QStringLiteral("app"), 0x10000)},
                                             version);
    // Detached copies: the caller's buffers may change afterwards.
    return UsbBundledFirmware(std::move(plan), QByteArray(bootloader.constData(), bootloader.size()),
                              QByteArray(partitionTable.constData(), partitionTable.size()),
                              QByteArray(bootApp0.constData(), bootApp0.size()));
}

QString UsbOfficialFirmwareInfo::label() const {
    // The build part is added only when a build id is present.
    return buildId ? version + QStringLiteral(" · build ") + *buildId : version;
}

// The app is loaded first, then the two manifests, then the boot parts. Any exception, whether
// from a loader, the JSON parser or verify, reaches the caller as a failed future rather than a
// throw.
UiFuture<UsbOfficialFirmware> verifyUsbOfficialFirmware(const UsbAssetBytesLoader& loadBytes,
                                                        const UsbAssetTextLoader& loadText,
                                                        const PinnedBootParts& pins) {
    try {
        const QByteArray app = loadBytes(QLatin1String(kUsbFirmwareAppAsset));
        const Json usb = parseObject(loadText(QLatin1String(kUsbPartsManifestAsset)), QLatin1String(kUsbPartsManifestAsset));
        const Json ota = parseObject(loadText(QLatin1String(kOtaLayoutManifestAsset)), QLatin1String(kOtaLayoutManifestAsset));
        const QByteArray bootloader = loadBytes(QLatin1String(kUsbBootloaderAsset));
        const QByteArray table = loadBytes(QLatin1String(kUsbPartitionTableAsset));
        const QByteArray bootApp0 = loadBytes(QLatin1String(kUsbBootApp0Asset));
        UsbBundledFirmware firmware = UsbBundledFirmware::verify(app, bootApp0, bootloader, ota, table, usb, pins);
        // The version comes from the plan's label, which is set from the OTA manifest. The build
        // id is derived from the app bytes.
        UsbOfficialFirmwareInfo info{firmware.plan().versionLabel().value_or(QString()), robotFirmwareBuildId(app)};
        return readyFuture(UsbOfficialFirmware{std::move(firmware), std::move(info)});
    } catch (...) {
        return failedFuture<UsbOfficialFirmware>(std::current_exception());
    }
}

namespace {

constexpr const char* kOfficialAssets[] = {kUsbFirmwareAppAsset,  kUsbPartsManifestAsset,  kOtaLayoutManifestAsset,
                                           kUsbBootloaderAsset,   kUsbPartitionTableAsset, kUsbBootApp0Asset};

// An empty root reads through the application's asset lookup. Otherwise the asset name is joined
// under root as a file path, and a file that cannot be opened gives nullopt.
std::optional<QByteArray> readOfficialAsset(const QString& root, const QString& asset) {
    if (root.isEmpty()) return readAsset(asset);
    QFile file(QDir(root).filePath(asset));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return file.readAll();
}

}  // namespace

// Returns true as soon as any one of the six assets is found. A partial bundle passes this test
// and fails later, when an asset is read or verified.
bool hasBundledOfficialFirmware(const QString& root) {
    for (const char* asset : kOfficialAssets) {
        const QString name = QLatin1String(asset);
        if (root.isEmpty() ? !assetPath(name).isEmpty() : QFileInfo::exists(QDir(root).filePath(name))) return true;
    }
    return false;
}

// The bytes loader throws a format error naming the asset when it cannot be read. The text loader
// reuses it and decodes the bytes as UTF-8.
UiFuture<UsbOfficialFirmware> loadUsbOfficialFirmware(const QString& root) {
    if (!hasBundledOfficialFirmware(root))
        return failedFuture<UsbOfficialFirmware>(std::make_exception_ptr(UsbNoOfficialFirmwareException()));
    const auto bytes = [root](const QString& asset) {
        auto data = readOfficialAsset(root, asset);
        if (!data) throw UsbFirmwareFormatException(("cannot read the asset " + asset).toStdString());
        return *data;
    };
    return verifyUsbOfficialFirmware(bytes, [bytes](const QString& asset) { return QString::fromUtf8(bytes(asset)); });
}

}  // namespace lv
