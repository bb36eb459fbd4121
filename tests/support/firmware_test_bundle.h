#pragma once

#include <QString>

#include "robot/usb_flash/usb_flash_plan.h"

// The firmware bundle made for tests (tests/firmware-test-bundle, written by
// tools/firmware-parts/make_boot_parts.py). It is a stand-in that would not boot
// a real robot and is never shipped. Test binaries that link it find its files
// as the application's "assets/firmware/..." and have its boot parts pinned.
namespace lvtest {

// The SHA-256 digests of the test bundle's bootloader, partition table and boot_app0.
inline constexpr lv::PinnedBootParts kFirmwareTestBundlePins{{
    {0x0, "6bbeca9dff9e262497301f2b89fc9ac9d8382be45c28fae919e86d28740cfe5f"},
    {0x8000, "79f32d2653156a80a7a246afc9120b22399c3ac68c7c64812d50249189892c82"},
    {0xE000, "7d2c7ac4888bfd75cd5f56e8d61f69595121183afc81556c876732fd3782c62f"},
}};

// The folder that holds the test bundle's "assets/firmware".
QString firmwareTestBundleRoot();
// The source tree, whose "assets/" folder is what the application ships.
QString shippedAssetsRoot();

}  // namespace lvtest
