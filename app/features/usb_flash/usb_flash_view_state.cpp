/*
 * Maps flasher phases to the four stages the user is told about, gives each stage its sentence,
 * and turns a progress fraction into a whole percentage. Several phases fold into one stage, so
 * the shown sentence stays the same while the flasher moves between them.
 */
#include "app/features/usb_flash/usb_flash_view_state.h"

#include <algorithm>
#include <cmath>

namespace lv {

QString usbFlashStageLabel(UsbFlashStage stage) {
    switch (stage) {
        case UsbFlashStage::enteringUpdateMode: return QStringLiteral("Getting the robot ready…");
        case UsbFlashStage::writing: return QStringLiteral("Writing the firmware…");
        case UsbFlashStage::verifying: return QStringLiteral("Checking what was written…");
        case UsbFlashStage::restarting: break;
    }
    // Reached by restarting and by any value outside the enum's cases.
    return QStringLiteral("Restarting the robot…");
}

UsbFlashStage usbFlashStageFromPhase(UsbFlashPhase phase) {
    switch (phase) {
        case UsbFlashPhase::connecting:
        case UsbFlashPhase::identifying: return UsbFlashStage::enteringUpdateMode;
        case UsbFlashPhase::erasing:
        case UsbFlashPhase::writing: return UsbFlashStage::writing;
        case UsbFlashPhase::verifying: return UsbFlashStage::verifying;
        case UsbFlashPhase::resetting:
        // Both resetting and done show as restarting.
        case UsbFlashPhase::done: break;
    }
    return UsbFlashStage::restarting;
}

int UsbFlashInProgress::percent() const {
    // A NaN fraction shows as 0, since clamping and rounding it give no usable integer.
    if (std::isnan(fraction)) return 0;
    // For example, 0.425 gives 42.5 and rounds to 43, and 1.3 is clamped to 100.
    return int(std::lround(std::clamp(fraction, 0.0, 1.0) * 100.0));
}

}  // namespace lv
