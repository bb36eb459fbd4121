/*
 * Tests how describeUsbFlashFailure turns a flash failure, plus flags for a lost connection and a
 * user stop, into a headline, a body, a detail and an ordered list of next steps. The first test
 * checks the order in which the cases win: the user's stop, then a lost connection, then the
 * resetting phase, then the failure kind. It also checks that the body promises "Nothing was
 * written." only before erasing begins. The second test covers the cause recorded when the port
 * never opened. The third pins the exact wording of the step labels and the file-refusal
 * headlines.
 */
#include "app/features/usb_flash/usb_flash_failure_info.h"

#include <gtest/gtest.h>

using namespace lv;

namespace {

using Kind = UsbFlashFailureKind;
using Phase = UsbFlashPhase;
using Step = UsbFlashNextStep;

// Every failure carries the same fixed message, so each case can check that it comes back
// unchanged as the detail.
UsbFlashFailure failure(Kind kind, std::optional<Phase> phase) {
    UsbFlashFailure f;
    f.kind = kind;
    f.phase = phase;
    f.message = QStringLiteral("the flasher's own sentence");
    return f;
}

TEST(UsbFlashFailureInfo, TheFirstRowThatAppliesDecides) {
    // `hardware` starts with replugging and `again` starts with retrying. Both end with
    // cable-or-port and support, so the cases differ only in what they try first.
    const std::vector<Step> hardware{Step::replug, Step::anotherCableOrPort, Step::contactSupport};
    const std::vector<Step> again{Step::retry, Step::anotherCableOrPort, Step::contactSupport};
    struct Case {
        Kind kind;
        std::optional<Phase> phase;
        bool connectionLost;
        bool interrupted;
        QString headline;
        std::vector<Step> steps;
    };
    // Rows run from the highest-priority cause to the lowest. For example, row two sets both flags
    // on a resetting failure, and the stop still wins over the lost connection and the restart
    // row.
    const std::vector<Case> cases{
        // The user's stop and a dropped port override kind and phase.
        {Kind::writeFailed, Phase::writing, false, true, "The update was stopped", {Step::retry}},
        {Kind::writeFailed, Phase::resetting, true, true, "The update was stopped", {Step::retry}},
        {Kind::transportError, Phase::writing, true, false, "The robot was disconnected", hardware},
        {Kind::unsafePlan, std::nullopt, true, false, "The robot was disconnected", hardware},
        // The restart row wins over every kind.
        {Kind::timeout, Phase::resetting, false, false, "Written, but the restart was not confirmed",
         {Step::replug, Step::contactSupport}},
        {Kind::transportError, Phase::resetting, false, false, "Written, but the restart was not confirmed",
         {Step::replug, Step::contactSupport}},
        {Kind::notDetected, Phase::connecting, false, false, "The robot did not answer", hardware},
        {Kind::wrongChip, Phase::identifying, false, false, "This is not a LumenVole", {Step::rescan}},
        {Kind::unsafePlan, std::nullopt, false, false, "The update was refused for safety",
         {Step::chooseAnotherFile, Step::contactSupport}},
        {Kind::bootDataUnclearable, Phase::identifying, false, false, "The robot would not start this file",
         {Step::chooseAnotherFile, Step::contactSupport}},
        {Kind::writeFailed, Phase::writing, false, false, "Writing did not finish", again},
        {Kind::verifyMismatch, Phase::verifying, false, false, "The check after writing failed", again},
        {Kind::timeout, Phase::erasing, false, false, "The robot stopped answering", hardware},
        {Kind::transportError, Phase::connecting, false, false, "The USB connection had a problem", hardware},
        {Kind::transportError, std::nullopt, false, false, "The USB connection had a problem", hardware},
    };
    for (const Case& c : cases) {
        const UsbFlashFailureInfo info = describeUsbFlashFailure(failure(c.kind, c.phase), c.connectionLost, c.interrupted);
        // Kinds repeat across rows, so the trace label adds the two flags to tell failing rows
        // apart. It leaves out the phase, so rows with the same kind and flags share a label.
        const std::string name = usbFlashFailureKindName(c.kind).toStdString() + (c.connectionLost ? " lost" : "") +
                                 (c.interrupted ? " stopped" : "");
        EXPECT_EQ(info.headline, c.headline) << name;
        EXPECT_EQ(info.nextSteps, c.steps) << name;
        EXPECT_EQ(info.detail, "the flasher's own sentence") << name;
        // Only a non-empty body is required here; its wording is checked further down.
        EXPECT_FALSE(info.body.isEmpty()) << name;
        // Only a refused plan, or a file the robot would not start, sends the user to another file.
        const bool offersFile = std::count(info.nextSteps.begin(), info.nextSteps.end(), Step::chooseAnotherFile) > 0;
        EXPECT_EQ(offersFile, c.headline == "The update was refused for safety" ||
                                  c.headline == "The robot would not start this file")
            << name;
    }
    // Called with the failure alone, so both flags take their default values. A transport error
    // with no phase gets the "may not start" wording, because nothing shows that the failure came
    // before erasing.
    EXPECT_EQ(describeUsbFlashFailure(failure(Kind::transportError, std::nullopt)).body,
              "The USB connection to the robot failed during the update, so the robot may not start until firmware "
              "is installed again. Your robot's saved files and settings are kept.");
    // Before the first erase the robot is untouched, and only then is it told so.
    const QString untouched = QStringLiteral("Nothing was written.");
    // The two markers are checked together below, so every body must contain exactly one of them.
    const QString mayNotStart = QStringLiteral("may not start");
    // `interrupted` defaults to false, so the rows below that give only four values test the
    // unstopped case.
    struct Early {
        Kind kind;
        std::optional<Phase> phase;
        bool connectionLost;
        bool nothingWritten;
        bool interrupted = false;
    };
    // Worked pattern: connecting or identifying gives "Nothing was written.", whether the port was
    // lost, the run was stopped, or neither. Erasing, verifying, writing, or no phase at all gives
    // "may not start". A stop in the erasing phase is still treated as after the first erase.
    const std::vector<Early> early{
        {Kind::transportError, Phase::connecting, false, true, true},
        {Kind::transportError, Phase::identifying, false, true, true},
        {Kind::transportError, Phase::erasing, false, false, true},
        {Kind::transportError, std::nullopt, false, false, true},
        {Kind::transportError, Phase::connecting, true, true},
        {Kind::timeout, Phase::identifying, true, true},
        {Kind::timeout, Phase::connecting, false, true},
        {Kind::timeout, Phase::identifying, false, true},
        {Kind::transportError, Phase::erasing, true, false},
        {Kind::transportError, Phase::writing, true, false},
        {Kind::transportError, std::nullopt, true, false},
        {Kind::timeout, Phase::erasing, false, false},
        {Kind::timeout, Phase::verifying, false, false},
    };
    for (const Early& e : early) {
        const QString body = describeUsbFlashFailure(failure(e.kind, e.phase), e.connectionLost, e.interrupted).body;
        const std::string name = usbFlashFailureKindName(e.kind).toStdString() + " in " +
                                 (e.phase ? usbFlashPhaseName(*e.phase).toStdString() : "no phase") +
                                 (e.connectionLost ? " lost" : "") + (e.interrupted ? " stopped" : "");
        // Together with the next expectation, this makes the untouched and may-not-start sentences
        // mutually exclusive. The body is printed so that a mismatch shows the real text.
        EXPECT_EQ(body.contains(untouched), e.nothingWritten) << name << ": " << body.toStdString();
        EXPECT_EQ(body.contains(mayNotStart), !e.nothingWritten) << name << ": " << body.toStdString();
    }
    // A stop during writing makes the body open with "did not finish", whatever the kind, here a
    // timeout. It keeps the same reassurance about saved files.
    EXPECT_EQ(describeUsbFlashFailure(failure(Kind::timeout, Phase::writing), false, true).body,
              "The update did not finish, so the robot may not start until firmware is installed again. Your robot's "
              "saved files and settings are kept.");
}

// Each row sets portNotOpened, or leaves it empty, on a transport error. The row's cause alone
// must choose the headline, the advice and a cause-specific phrase in the body.
TEST(UsbFlashFailureInfo, APortThatDidNotOpenIsToldByItsCauseWithAdviceThatFitsIt) {
    const std::vector<Step> hardware{Step::replug, Step::anotherCableOrPort, Step::contactSupport};
    struct Case {
        const char* name;
        std::optional<UsbSerialFailure> cause;  // none: the port opened and the connection failed later
        std::optional<Phase> phase;
        QString headline;
        std::vector<Step> steps;
        const char* bodyHas;  // a part of the body that only fits this cause
    };
    // Permission denied is the only cause that replaces the hardware steps, using port access and
    // then retry. A missing port reads as a disconnected robot. The two rows with no cause show
    // that a port which opened falls back to the generic USB-problem headline, and that the body
    // then depends on the phase.
    const Case cases[] = {
        {"not allowed", UsbSerialFailure::permissionDenied, Phase::connecting,
         "This computer does not let the app use the USB port", {Step::portAccess, Step::retry},
         "Your user account is not allowed to use this computer's serial ports"},
        {"not there", UsbSerialFailure::notFound, Phase::connecting, "The robot was disconnected", hardware,
         "before the update began"},
        {"no answer", UsbSerialFailure::timeout, Phase::connecting, "The USB port did not open", hardware, "in time"},
        {"busy or broken", UsbSerialFailure::io, Phase::connecting, "The USB port could not be opened", hardware,
         "close it first"},
        {"failed once open", std::nullopt, Phase::identifying, "The USB connection had a problem", hardware,
         "failed before the update began"},
        {"failed while writing", std::nullopt, Phase::writing, "The USB connection had a problem", hardware,
         "failed during the update"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The kind is always transportError here, so only the cause and the phase vary.
        UsbFlashFailure f = failure(Kind::transportError, c.phase);
        f.portNotOpened = c.cause;
        const UsbFlashFailureInfo info = describeUsbFlashFailure(f);
        EXPECT_EQ(info.headline, c.headline);
        EXPECT_EQ(info.nextSteps, c.steps);
        EXPECT_TRUE(info.body.contains(QLatin1String(c.bodyHas))) << info.body.toStdString();
        // The phases in this table are connecting, identifying and writing. Only writing comes
        // after erasing, so it alone loses the "Nothing was written." sentence. Comparing the
        // optional with a plain phase is true when the optional is empty or holds a different
        // value.
        EXPECT_EQ(info.body.contains("Nothing was written."), c.phase != Phase::writing) << info.body.toStdString();
        // Another app holding the port is the only cause that closing one mends.
        EXPECT_EQ(info.body.contains("close it first"), c.cause == UsbSerialFailure::io) << info.body.toStdString();
    }
}

// Pins the exact user-facing text, so any change to the wording has to change this test too.
TEST(UsbFlashFailureInfo, StepLabelsAndRefusalHeadlines) {
    const std::vector<std::pair<Step, QString>> steps{
        {Step::portAccess,
         "Ask whoever looks after this computer to let your account use its serial ports. On Linux that is membership "
         "of the group that owns the port (often \"dialout\"); log out and log in again afterwards, so that it "
         "counts."},
        {Step::retry, "Try again."},
        {Step::rescan, "Check that you picked the right robot, then search again."},
        {Step::anotherCableOrPort,
         "Try another USB cable (it must carry data, not only charge) or another USB port on this computer."},
        {Step::replug, "Unplug the robot, plug it back in, and try again."},
        {Step::chooseAnotherFile, "Choose a different file, or install the official firmware instead."},
        {Step::contactSupport, "If it keeps failing, contact Tallgrass Labs support."}};
    // Each step has one fixed label that does not depend on the failure it is shown for.
    for (const auto& [step, label] : steps) EXPECT_EQ(usbFlashNextStepLabel(step), label);

    // A refusal of std::nullopt maps to a generic "can't be checked" headline rather than any of
    // the specific causes.
    const std::vector<std::pair<std::optional<UsbFileRefusal>, QString>> headlines{
        {UsbFileRefusal::empty, "The file is empty."},
        {UsbFileRefusal::notFirmware, "This is not a firmware file."},
        {UsbFileRefusal::wrongChip, "This firmware is for a different kind of board."},
        {UsbFileRefusal::corrupt, "The file is damaged or incomplete."},
        {UsbFileRefusal::notAnApp, "This file is not a robot program (it may be a bootloader)."},
        {UsbFileRefusal::tooLarge, "The file is too big for the robot."},
        {UsbFileRefusal::foreignPartitionTable, "This firmware was built for a different memory layout."},
        {std::nullopt, "This file can't be checked."}};
    // Every listed refusal, including the empty one, must map to its own headline string exactly.
    for (const auto& [refusal, headline] : headlines) EXPECT_EQ(usbFileRefusalHeadline(refusal), headline);
}

}  // namespace
