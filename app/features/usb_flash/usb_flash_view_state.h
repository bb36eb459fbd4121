#pragma once

#include <QString>
#include <optional>
#include <variant>
#include <vector>

#include "app/features/usb_flash/usb_flash_failure_info.h"
#include "robot/usb_flash/usb_bundled_firmware.h"
#include "robot/usb_flash/usb_robot_discovery.h"

// What the USB flash dialog shows: one of eleven states, each a plain value.
namespace lv {

// What the user is told about the flasher's phase.
enum class UsbFlashStage { enteringUpdateMode, writing, verifying, restarting };
QString usbFlashStageLabel(UsbFlashStage stage);
UsbFlashStage usbFlashStageFromPhase(UsbFlashPhase phase);

struct UsbFlashSearching {};

struct UsbFlashNoRobot {
    std::optional<QString> message;  // why nothing was found, when there is something to say
};

struct UsbFlashPickRobot {
    std::vector<UsbRobotOption> robots;
};

struct UsbFlashReady {
    UsbRobotOption robot;
    std::optional<UsbOfficialFirmwareInfo> official;
    bool officialAvailable = false;
    std::optional<QString> officialProblem;
    bool canPickAnother = false;
};

struct UsbFlashChoosingFile {
    UsbRobotOption robot;
};

struct UsbFlashFileRefused {
    QString fileName;
    std::optional<UsbFileRefusal> refusal;  // none when the file could not be examined at all
    QString message;

    QString headline() const { return usbFileRefusalHeadline(refusal); }
};

struct UsbFlashCustomWarning {
    UsbRobotOption robot;
    QString fileName;
    QString message;  // the examiner's sentence about the file
    bool officialAvailable = false;  // whether there is official firmware to go back to
};

struct UsbFlashInProgress {
    UsbFlashStage stage = UsbFlashStage::enteringUpdateMode;
    double fraction = 0;  // bytes done over bytes in total
    QString label;        // what is being installed

    // The fraction within 0..1 as a whole percentage, halves away from zero.
    int percent() const;
};

struct UsbFlashSucceeded {
    QString label;
    bool bootDataCleared = false;  // the robot now starts the app just written
};

struct UsbFlashFailed {
    std::optional<UsbRobotOption> robot;
    UsbFlashFailureInfo info;
};

struct UsbFlashCancelled {};

using UsbFlashViewState =
    std::variant<UsbFlashSearching, UsbFlashNoRobot, UsbFlashPickRobot, UsbFlashReady, UsbFlashChoosingFile,
                 UsbFlashFileRefused, UsbFlashCustomWarning, UsbFlashInProgress, UsbFlashSucceeded, UsbFlashFailed,
                 UsbFlashCancelled>;

}  // namespace lv
