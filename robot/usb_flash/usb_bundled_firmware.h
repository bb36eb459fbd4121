#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/foundation/ui_future.h"
#include "robot/usb_flash/esp_image.h"
#include "robot/usb_flash/usb_flash_plan.h"

// The official robot firmware that ships with the application, checked against
// its two manifests, the pinned boot-part digests and the V1.2.0 layout before
// anything may be flashed from it.
namespace lv {

inline constexpr const char* kUsbFirmwareAppAsset = "assets/firmware/lumenvole-V1.2.0.bin";
inline constexpr const char* kUsbPartsManifestAsset = "assets/firmware/usb/usb-parts-manifest.json";
inline constexpr const char* kOtaLayoutManifestAsset = "assets/firmware/ota-layout-manifest.json";
inline constexpr const char* kUsbBootloaderAsset = "assets/firmware/usb/bootloader.bin";
inline constexpr const char* kUsbPartitionTableAsset = "assets/firmware/usb/partitions.bin";
inline constexpr const char* kUsbBootApp0Asset = "assets/firmware/usb/boot_app0.bin";

// True when the parsed partition table is exactly the V1.2.0 layout, flags 0.
bool matchesV120PartitionLayout(const std::optional<std::vector<EspPartitionEntry>>& entries);

// The verified official firmware: its plan and its own copies of the three boot parts.
class UsbBundledFirmware {
public:
    // Throws UsbFlashPlanException ("bundled firmware check failed: <reason>")
    // with the first problem found. `pins` defaults to the shipped digests.
    static UsbBundledFirmware verify(const QByteArray& appImage, const QByteArray& bootApp0,
                                     const QByteArray& bootloader, const nlohmann::ordered_json& otaLayoutManifest,
                                     const QByteArray& partitionTable, const nlohmann::ordered_json& usbPartsManifest,
                                     const PinnedBootParts& pins = activePinnedBootParts());

    const UsbFlashPlan& plan() const { return plan_; }
    const QByteArray& bootloader() const { return bootloader_; }
    const QByteArray& partitionTable() const { return partitionTable_; }
    const QByteArray& bootApp0() const { return bootApp0_; }

private:
    UsbBundledFirmware(UsbFlashPlan plan, QByteArray bootloader, QByteArray partitionTable, QByteArray bootApp0)
        : plan_(std::move(plan)), bootloader_(std::move(bootloader)), partitionTable_(std::move(partitionTable)),
          bootApp0_(std::move(bootApp0)) {}

    UsbFlashPlan plan_;
    QByteArray bootloader_;
    QByteArray partitionTable_;
    QByteArray bootApp0_;
};

struct UsbOfficialFirmwareInfo {
    QString version;
    std::optional<QString> buildId;  // 8 lower-case hex digits

    // "V1.2.0 · build 1a2b3c4d", or the version alone without a build id.
    QString label() const;
};

struct UsbOfficialFirmware {
    UsbBundledFirmware firmware;
    UsbOfficialFirmwareInfo info;
};

// Asset name to bytes or text; each throws when the asset cannot be read.
using UsbAssetBytesLoader = std::function<QByteArray(const QString& asset)>;
using UsbAssetTextLoader = std::function<QString(const QString& asset)>;

// Loads the six assets in order and verifies them; loader and JSON errors pass
// through unchanged, a manifest that is no JSON object is a format error.
UiFuture<UsbOfficialFirmware> verifyUsbOfficialFirmware(const UsbAssetBytesLoader& loadBytes,
                                                        const UsbAssetTextLoader& loadText,
                                                        const PinnedBootParts& pins = activePinnedBootParts());
// The same over the application's assets, or over the "assets/" folder under
// `root` when one is given. Fails with UsbNoOfficialFirmwareException when none
// of the six assets is there at all.
UiFuture<UsbOfficialFirmware> loadUsbOfficialFirmware(const QString& root = {});

// True when any asset of the official bundle is present, under `root` as above.
bool hasBundledOfficialFirmware(const QString& root = {});

// A manifest or asset that is not what its format needs.
class UsbFirmwareFormatException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// This build carries no official robot firmware: a plain fact to tell the
// user, not a fault of the build.
class UsbNoOfficialFirmwareException : public std::runtime_error {
public:
    UsbNoOfficialFirmwareException() : std::runtime_error("this build carries no official robot firmware") {}
};

}  // namespace lv
