/*
 * Turns a failed USB flash into what the user reads, which is a headline, a body and a ranked list
 * of next steps, and also gives the text for each next step and the headline for each refused
 * file. describeUsbFlashFailure tests causes in a fixed order: a stop by the user, then a lost
 * connection, then a failure while resetting, then the failure's kind, and last, for a transport
 * error, why the port did not open. Each branch also decides from the phase whether writing had
 * begun. That choice picks between "Nothing was written" and a warning that firmware may need
 * installing again. Every result is built through info, so its detail is always the failure's own
 * message.
 */
#include "app/features/usb_flash/usb_flash_failure_info.h"

namespace lv {

namespace {

using Step = UsbFlashNextStep;

// Appended to each body where writing had begun. It starts with a space so it can follow the
// body's last sentence directly, as in "...installed again. Your robot's...".
const QString kKept = QStringLiteral(" Your robot's saved files and settings are kept.");

// Packs one result. It copies failure.message into detail, which lets the view hide the details
// line when the body already is that message.
UsbFlashFailureInfo info(const UsbFlashFailure& failure, QString headline, QString body, std::vector<Step> steps) {
    return UsbFlashFailureInfo{std::move(headline), std::move(body), std::move(steps), failure.message};
}

}  // namespace

// contactSupport breaks out of the switch and takes the final return. That return also covers any
// value not listed, so every call gets some text.
QString usbFlashNextStepLabel(UsbFlashNextStep step) {
    switch (step) {
        case Step::portAccess:
            return QStringLiteral("Ask whoever looks after this computer to let your account use its serial ports. On "
                                  "Linux that is membership of the group that owns the port (often \"dialout\"); log "
                                  "out and log in again afterwards, so that it counts.");
        case Step::retry: return QStringLiteral("Try again.");
        case Step::rescan: return QStringLiteral("Check that you picked the right robot, then search again.");
        case Step::anotherCableOrPort:
            return QStringLiteral(
                "Try another USB cable (it must carry data, not only charge) or another USB port on this computer.");
        case Step::replug: return QStringLiteral("Unplug the robot, plug it back in, and try again.");
        case Step::chooseAnotherFile:
            return QStringLiteral("Choose a different file, or install the official firmware instead.");
        case Step::contactSupport: break;
    }
    return QStringLiteral("If it keeps failing, contact Tallgrass Labs support.");
}

// The list of hardware remedies shared by the disconnect, timeout and port-opening branches:
// replug first, then another cable or port, then support.
UsbFlashFailureInfo describeUsbFlashFailure(const UsbFlashFailure& failure, bool connectionLost, bool interrupted) {
    const std::vector<Step> hardware{Step::replug, Step::anotherCableOrPort, Step::contactSupport};
    // True only when the phase is known and writing had not begun. A failure with no phase counts
    // as possibly written, so it gets the cautious "may not start" wording and never "Nothing was
    // written".
    const bool untouched = failure.phase && !usbFlashWritingBegun(*failure.phase);
    // A port that was not there to open is a robot that was unplugged.
    connectionLost = connectionLost || failure.portNotOpened == UsbSerialFailure::notFound;
    // A stop is checked before a lost connection. A stop during which the port also vanished
    // therefore reads as "stopped", with Retry as its only step.
    if (interrupted && untouched)
        return info(failure, QStringLiteral("The update was stopped"),
                    QStringLiteral("The update was stopped before it began. Nothing was written."), {Step::retry});
    if (interrupted)
        return info(failure, QStringLiteral("The update was stopped"),
                    QStringLiteral("The update did not finish, so the robot may not start until firmware is installed "
                                   "again.") + kKept,
                    {Step::retry});
    // A lost connection outranks the failure's kind. For example, a timeout or transport error
    // raised because the robot was unplugged is reported as a disconnect with the hardware
    // remedies.
    if (connectionLost && untouched)
        return info(failure, QStringLiteral("The robot was disconnected"),
                    QStringLiteral("The USB connection dropped before the update began. Nothing was written."),
                    hardware);
    if (connectionLost)
        return info(failure, QStringLiteral("The robot was disconnected"),
                    QStringLiteral("The USB connection dropped before the update finished, so the robot may not start "
                                   "until firmware is installed again.") + kKept,
                    hardware);
    // The optional is compared with a value, which is false when the phase is unknown. This branch
    // is reached only without a stop or a disconnect. Because writing and checking had finished,
    // it overrides whatever kind the failure carries.
    if (failure.phase == UsbFlashPhase::resetting)
        return info(failure, QStringLiteral("Written, but the restart was not confirmed"),
                    QStringLiteral("The firmware was written and checked, but the robot did not confirm that it "
                                   "restarted. Unplug it, plug it back in, and check that it joins Wi-Fi.") + kKept,
                    {Step::replug, Step::contactSupport});
    // Every kind but transportError returns here. transportError leaves the switch so that the
    // port's own failure can choose the remedy.
    switch (failure.kind) {
        case UsbFlashFailureKind::notDetected:
            return info(failure, QStringLiteral("The robot did not answer"),
                        QStringLiteral("The robot did not switch into update mode. Nothing was written."), hardware);
        case UsbFlashFailureKind::wrongChip:
            return info(failure, QStringLiteral("This is not a LumenVole"),
                        QStringLiteral("The device on this USB port is not a LumenVole. Nothing was written."),
                        {Step::rescan});
        case UsbFlashFailureKind::unsafePlan:
            return info(failure, QStringLiteral("The update was refused for safety"),
                        QStringLiteral("The app refused to write, because the update would have touched parts of the "
                                       "robot that must never change. Nothing was written."),
                        {Step::chooseAnotherFile, Step::contactSupport});
        // The body is failure.message, so body and detail are equal, and the view then shows no
        // separate details line.
        case UsbFlashFailureKind::bootDataUnclearable:
            // The sentence that says why is the flasher's own.
            return info(failure, QStringLiteral("The robot would not start this file"), failure.message,
                        {Step::chooseAnotherFile, Step::contactSupport});
        case UsbFlashFailureKind::writeFailed:
            return info(failure, QStringLiteral("Writing did not finish"),
                        QStringLiteral("The robot reported an error while the firmware was being written, so it may "
                                       "not start until firmware is installed again.") + kKept,
                        {Step::retry, Step::anotherCableOrPort, Step::contactSupport});
        case UsbFlashFailureKind::verifyMismatch:
            return info(failure, QStringLiteral("The check after writing failed"),
                        QStringLiteral("What the robot stored does not match what was sent, so it may not start until "
                                       "firmware is installed again.") + kKept,
                        {Step::retry, Step::anotherCableOrPort, Step::contactSupport});
        // A timeout is the one kind whose wording depends on whether writing had begun.
        case UsbFlashFailureKind::timeout:
            if (untouched)
                return info(failure, QStringLiteral("The robot stopped answering"),
                            QStringLiteral("The robot went quiet before the update began. Nothing was written."),
                            hardware);
            return info(failure, QStringLiteral("The robot stopped answering"),
                        QStringLiteral("The robot went quiet in the middle of the update, so it may not start until "
                                       "firmware is installed again.") + kKept,
                        hardware);
        // When portNotOpened is empty, value_or treats it as notFound, which falls through to the
        // generic wording below. A real notFound never gets this far: the line above the first if
        // has already turned it into connectionLost and returned.
        case UsbFlashFailureKind::transportError: break;
    }
    // The port did not open: nothing was sent, and the cause decides the remedy.
    switch (failure.portNotOpened.value_or(UsbSerialFailure::notFound)) {
        case UsbSerialFailure::permissionDenied:
            return info(failure, QStringLiteral("This computer does not let the app use the USB port"),
                        QStringLiteral("Your user account is not allowed to use this computer's serial ports, so the "
                                       "app could not talk to the robot. Nothing was written."),
                        {Step::portAccess, Step::retry});
        case UsbSerialFailure::timeout:
            return info(failure, QStringLiteral("The USB port did not open"),
                        QStringLiteral("The robot's USB port did not open in time. Nothing was written."), hardware);
        case UsbSerialFailure::io:
            return info(failure, QStringLiteral("The USB port could not be opened"),
                        QStringLiteral("This computer could not open the robot's USB port. If another app (such as the "
                                       "Arduino serial monitor) is using the robot, close it first. Nothing was "
                                       "written."),
                        hardware);
        case UsbSerialFailure::notFound: break;
    }
    // This is a transport error with no port reason: the port opened, then the link failed, and
    // the wording again depends on whether writing had begun.
    if (untouched)
        return info(failure, QStringLiteral("The USB connection had a problem"),
                    QStringLiteral("The USB connection to the robot failed before the update began. Nothing was "
                                   "written."),
                    hardware);
    return info(failure, QStringLiteral("The USB connection had a problem"),
                QStringLiteral("The USB connection to the robot failed during the update, so the robot may not start "
                               "until firmware is installed again.") + kKept,
                hardware);
}

// No refusal means the file was never examined, so the text says it can't be checked rather than
// naming a fault. foreignPartitionTable, and any value not listed, reaches the final return.
QString usbFileRefusalHeadline(std::optional<UsbFileRefusal> refusal) {
    if (!refusal) return QStringLiteral("This file can't be checked.");
    switch (*refusal) {
        case UsbFileRefusal::empty: return QStringLiteral("The file is empty.");
        case UsbFileRefusal::notFirmware: return QStringLiteral("This is not a firmware file.");
        case UsbFileRefusal::wrongChip: return QStringLiteral("This firmware is for a different kind of board.");
        case UsbFileRefusal::corrupt: return QStringLiteral("The file is damaged or incomplete.");
        case UsbFileRefusal::notAnApp: return QStringLiteral("This file is not a robot program (it may be a bootloader).");
        case UsbFileRefusal::tooLarge: return QStringLiteral("The file is too big for the robot.");
        case UsbFileRefusal::foreignPartitionTable: break;
    }
    return QStringLiteral("This firmware was built for a different memory layout.");
}

}  // namespace lv
