/*
 * Exercises UsbFlashController against the ControllerRig fakes: a platform whose scan answer each
 * test sets, a file panel answered by hand, a simulated ROM with settable faults, a transport
 * whose close can be held, and a clock advanced by hand. Each test starts the controller, drives
 * it through its public calls and checks the state it publishes. Those states are searching, no
 * robot, picking a robot, Ready, choosing a file, file refused or warned about, cancelled, in
 * progress, succeeded and failed. ConsoleCapture swaps in a Qt message handler to count what is
 * logged. The last two tests check pure view-state helpers.
 */
#include "app/features/usb_flash/usb_flash_controller.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "core/foundation/assets.h"
#include "robot/robot_firmware_build_id.h"
#include "tests/app/usb_flash/usb_flash_fixture.h"
#include "tests/support/firmware_test_bundle.h"

using namespace lv;
using lvtest::stateAs;

namespace {

// Collects what the console got.
struct ConsoleCapture {
    // Static because a QtMessageHandler is a plain function pointer with nowhere to keep
    // per-object state. The constructor clears it so each capture starts empty.
    static inline QStringList lines;
    static void handler(QtMsgType, const QMessageLogContext&, const QString& text) { lines << text; }
    QtMessageHandler previous;
    ConsoleCapture() : previous(qInstallMessageHandler(&handler)) { lines.clear(); }
    // Puts back whichever handler was active before, so logging after the capture goes where it
    // went before.
    ~ConsoleCapture() { qInstallMessageHandler(previous); }
};

class UsbFlashControllerTest : public ::testing::Test, protected lvtest::ControllerRig {
protected:
    std::unique_ptr<UsbFlashController> make(lv::UsbFlashController::Services s) {
        return std::make_unique<UsbFlashController>(std::move(s));
    }
    // A controller started on one robot, at Ready.
    std::unique_ptr<UsbFlashController> ready() {
        // The scan resolves at once, so start() reaches Ready without running the event loop,
        // which the EXPECT below relies on.
        platform->onScan = [] { return readyFuture(lvtest::robotsAt({"/dev/ttyACM0"})); };
        auto controller = make(services());
        controller->start();
        EXPECT_TRUE(stateAs<UsbFlashReady>(*controller));
        return controller;
    }
    QString officialLabel() const {
        // A missing asset gives an empty array and a missing build id an empty suffix, so a label
        // is still built and compared.
        const QByteArray app = readAsset(QLatin1String(kUsbFirmwareAppAsset)).value_or(QByteArray());
        return QStringLiteral("Official firmware V1.2.0 · build ") + robotFirmwareBuildId(app).value_or(QString());
    }
};

TEST_F(UsbFlashControllerTest, TheScanLeadsToNoRobotReadyOrTheList) {
    struct Case {
        const char* name;
        std::function<UiFuture<UsbRobotScan>()> scan;
        std::size_t stateIndex;
        std::optional<QString> message;
    };
    UsbRobotScan refused;
    refused.message = QStringLiteral("This computer did not let the app look at its USB ports.");
    // State indices are positions in the controller's state variant. Every no-robot outcome
    // expects 1, one robot expects 3 (checked as Ready below) and two robots expect 2.
    const std::vector<Case> cases{
        {"nothing", [] { return readyFuture(UsbRobotScan{}); }, 1, std::nullopt},
        {"a sentence", [=] { return readyFuture(refused); }, 1, *refused.message},
        {"the scan itself fails",
         [] { return failedFuture<UsbRobotScan>(std::make_exception_ptr(std::runtime_error("udev is asleep"))); }, 1,
         QStringLiteral("The app could not look for robots (udev is asleep).")},
        {"one robot", [] { return readyFuture(lvtest::robotsAt({"/dev/ttyACM0"})); }, 3, std::nullopt},
        {"two robots", [] { return readyFuture(lvtest::robotsAt({"/dev/ttyACM0", "/dev/ttyACM1"})); }, 2, std::nullopt},
    };
    for (const Case& c : cases) {
        // The scan waits on this promise, so Searching can be seen before any result. setValue
        // then runs the case's own scan through then().
        UiPromise<void> scanned;
        platform->onScan = [&] { return scanned.future().then([&] { return c.scan(); }); };
        auto controller = make(services());
        controller->start();
        // The scan has not answered yet.
        EXPECT_TRUE(stateAs<UsbFlashSearching>(*controller)) << c.name;
        scanned.setValue();
        EXPECT_EQ(controller->state().index(), c.stateIndex) << c.name;
        if (const auto* none = stateAs<UsbFlashNoRobot>(*controller)) {
            // A thrown scan error is shown with its text in parentheses after a fixed sentence. An
            // empty scan carries no message at all.
            EXPECT_EQ(none->message, c.message) << c.name;
        }
        if (const auto* ready = stateAs<UsbFlashReady>(*controller)) {
            EXPECT_EQ(ready->robot.path, "/dev/ttyACM0");
            EXPECT_FALSE(ready->canPickAnother) << "one robot offers no other";
            EXPECT_TRUE(ready->officialAvailable);
            ASSERT_TRUE(ready->official);
            EXPECT_EQ(ready->official->version, "V1.2.0");
            EXPECT_EQ(ready->officialProblem, std::nullopt);
        }
    }
}

TEST_F(UsbFlashControllerTest, TwoRobotsArePickedAndTheListComesBack) {
    platform->onScan = [] { return readyFuture(lvtest::robotsAt({"/dev/ttyACM0", "/dev/ttyACM1"})); };
    auto controller = make(services());
    controller->start();
    ASSERT_TRUE(stateAs<UsbFlashPickRobot>(*controller));
    EXPECT_EQ(stateAs<UsbFlashPickRobot>(*controller)->robots.size(), 2u);

    // A path absent from the scan's list leaves the pick list showing.
    controller->selectRobot(UsbRobotOption{"/dev/ttyUSB7", false});
    EXPECT_TRUE(stateAs<UsbFlashPickRobot>(*controller)) << "a robot that is not listed is ignored";

    // The caller's copy says confirmed, but Ready takes the listed option, whose flag robotsAt
    // left false.
    controller->selectRobot(UsbRobotOption{"/dev/ttyACM1", true});
    ASSERT_TRUE(stateAs<UsbFlashReady>(*controller));
    EXPECT_EQ(stateAs<UsbFlashReady>(*controller)->robot.path, "/dev/ttyACM1");
    EXPECT_FALSE(stateAs<UsbFlashReady>(*controller)->robot.confirmed) << "the listed option, not the caller's copy";
    EXPECT_TRUE(stateAs<UsbFlashReady>(*controller)->canPickAnother);

    // Returning to the list clears the chosen robot.
    controller->showRobotList();
    EXPECT_TRUE(stateAs<UsbFlashPickRobot>(*controller));
    EXPECT_EQ(controller->selectedRobot(), std::nullopt);
    // Without a chosen robot, going back looks for robots again.
    const int scans = platform->scans;
    // The scan counter must rise by exactly one.
    controller->backToReady();
    EXPECT_EQ(platform->scans, scans + 1);
}

TEST_F(UsbFlashControllerTest, OfficialFirmwareThatCannotBeCheckedIsNeverOfferedNorUsedToJudgeFiles) {
    ConsoleCapture console;
    platform->onScan = [] { return readyFuture(lvtest::robotsAt({"/dev/ttyACM0"})); };
    auto s = services();
    // The loader fails with a plan exception, standing in for a bundle that fails its own checks.
    s.loadOfficial = [] {
        return failedFuture<UsbOfficialFirmware>(
            std::make_exception_ptr(UsbFlashPlanException("bundled firmware check failed: bootloader too large")));
    };
    auto controller = make(std::move(s));
    controller->start();
    const auto* ready = stateAs<UsbFlashReady>(*controller);
    ASSERT_TRUE(ready);
    EXPECT_FALSE(ready->officialAvailable);
    EXPECT_EQ(ready->official, std::nullopt);
    EXPECT_EQ(ready->officialProblem,
              "The official firmware inside this app could not be checked, so it can't be installed. Reinstall the "
              "app, or contact Tallgrass Labs support.");
    // Exactly one console line, carrying the exception's text after the fixed prefix.
    ASSERT_EQ(console.lines.size(), 1);
    EXPECT_TRUE(console.lines[0].startsWith("USB flash: official firmware unavailable: "));
    EXPECT_TRUE(console.lines[0].contains("bootloader too large"));

    // With no checked official firmware, flashOfficial starts nothing and opens no port.
    controller->flashOfficial();
    EXPECT_FALSE(controller->isFlashing());
    EXPECT_TRUE(platform->transportPaths.empty());

    controller->chooseFile();
    // A valid user app is still refused. With nothing to check it against, the refusal carries no
    // kind and the message gives the reason.
    answerPanel(UsbPickedFile{"mine.bin", lvtest::userAppFile()});
    const auto* refused = stateAs<UsbFlashFileRefused>(*controller);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->refusal, std::nullopt);
    EXPECT_EQ(refused->headline(), "This file can't be checked.");
    EXPECT_EQ(refused->message,
              "The official firmware inside this app could not be checked, so other files can't be checked against it "
              "either.");
}

// The application as shipped carries no official firmware: Ready says so in
// place of a version and offers no install, while a user's app is still
// examined and installed, written at 0x10000 alone.
TEST_F(UsbFlashControllerTest, WithoutOfficialFirmwareReadySaysSoAndAUsersAppIsInstalledAlone) {
    // Pins boot parts to kPinnedBootPartSha256 for as long as this object lives.
    const ScopedPinnedBootParts shipped(kPinnedBootPartSha256);
    platform->onScan = [] { return readyFuture(lvtest::robotsAt({"/dev/ttyACM0"})); };
    auto s = services();
    // Loads from the shipped assets root, which holds no official firmware, so Ready reports that
    // rather than a load failure.
    s.loadOfficial = [] { return loadUsbOfficialFirmware(lvtest::shippedAssetsRoot()); };
    auto controller = make(std::move(s));
    controller->start();
    const auto* ready = stateAs<UsbFlashReady>(*controller);
    ASSERT_TRUE(ready);
    EXPECT_FALSE(ready->officialAvailable);
    EXPECT_EQ(ready->officialProblem,
              "This build of the app carries no official robot firmware, so there is none to install. You can still "
              "install a firmware file of your own.");
    controller->flashOfficial();
    EXPECT_TRUE(platform->transportPaths.empty());

    controller->chooseFile();
    answerPanel(UsbPickedFile{"mine.bin", lvtest::userAppFile()});
    const auto* warning = stateAs<UsbFlashCustomWarning>(*controller);
    ASSERT_TRUE(warning) << "state " << controller->state().index();
    EXPECT_EQ(warning->message,
              "App firmware image: it will replace the app in the robot's first app slot, and the robot's boot data is "
              "cleared so that it starts this app. The bootloader, partition table and saved data are kept. If the "
              "robot's partition table has no boot data that the app can clear, nothing is written.");
    // Confirming starts the flash, and runUntil drives events until the run ends.
    controller->confirmCustomFile();
    ASSERT_TRUE(runUntil([&] { return !controller->isFlashing(); }));
    ASSERT_TRUE(stateAs<UsbFlashSucceeded>(*controller)) << "state " << controller->state().index();
    // The app reads back at 0x10000 byte for byte.
    EXPECT_EQ(rom.readFlash(0x10000, lvtest::userAppFile().size()), lvtest::userAppFile());
    int begins = 0;
    // Counts commands with opcode 0x02; the expected two match the two regions written.
    for (const auto& command : rom.commands()) begins += command.opcode == 0x02 ? 1 : 0;
    EXPECT_EQ(begins, 2) << "two regions, the app and then the cleared boot data";
    // The 0x2000 bytes from 0xE000 read back as 0xFF, the erased value, which is how the cleared
    // boot data shows here.
    EXPECT_EQ(rom.readFlash(0xE000, 0x2000), QByteArray(0x2000, char(0xFF)));
}

TEST_F(UsbFlashControllerTest, APickedFileIsExaminedBeforeAnythingIsWritten) {
    struct Case {
        const char* name;
        std::function<void(ControllerRig&)> answer;
        std::size_t stateIndex;
        QString text;  // the refusal's or warning's message
        std::optional<UsbFileRefusal> refusal;
    };
    // Empty if the asset is missing, in which case the bootloader case feeds an empty file.
    const QByteArray bootloader = readAsset(QLatin1String(kUsbBootloaderAsset)).value_or(QByteArray());
    const std::vector<Case> cases{
        {"cancelled", [](ControllerRig& r) { r.answerPanel(std::nullopt); }, 3, {}, std::nullopt},
        {"the panel fails",
         [](ControllerRig& r) { r.panel->setError(std::make_exception_ptr(std::runtime_error("portal gone"))); }, 3, {},
         std::nullopt},
        {"unreadable", [](ControllerRig& r) { r.answerPanel(UsbPickedFile{"locked.bin", std::nullopt}); }, 5,
         "The app could not read this file.", std::nullopt},
        {"larger than the flash",
         [](ControllerRig& r) {
             r.answerPanel(UsbPickedFile{"big.bin", std::nullopt, "The file is larger than the robot's 32 MB flash.", true});
         },
         5, "The file is larger than the robot's 32 MB flash.", UsbFileRefusal::tooLarge},
        {"a bootloader", [&](ControllerRig& r) { r.answerPanel(UsbPickedFile{"boot.bin", bootloader}); }, 5,
         "The file is an ESP32-S3 image but not an app (no app descriptor) — perhaps a bootloader.",
         UsbFileRefusal::notAnApp},
        {"an app", [](ControllerRig& r) { r.answerPanel(UsbPickedFile{"mine.bin", lvtest::userAppFile()}); }, 6,
         "App firmware image: it will replace the robot's app. The bootloader, partition table and saved data are "
         "kept.",
         std::nullopt},
    };
    // Each case gets a fresh console capture and controller, so log lines and state do not carry
    // over.
    for (const Case& c : cases) {
        ConsoleCapture console;
        auto controller = ready();
        controller->chooseFile();
        ASSERT_TRUE(stateAs<UsbFlashChoosingFile>(*controller)) << c.name;
        EXPECT_EQ(stateAs<UsbFlashChoosingFile>(*controller)->robot.path, "/dev/ttyACM0");
        // c.answer resolves or fails the panel's pending promise through the rig.
        c.answer(*this);
        // A cancelled or failing panel leads back to 3 (Ready). An unreadable, too large or
        // non-app file leads to 5 (refused), and a valid app to 6 (custom warning).
        EXPECT_EQ(controller->state().index(), c.stateIndex) << c.name;
        // Only the warning state holds a plan to install.
        EXPECT_EQ(controller->hasCustomPlan(), c.stateIndex == 6) << c.name;
        if (const auto* refused = stateAs<UsbFlashFileRefused>(*controller)) {
            EXPECT_EQ(refused->message, c.text) << c.name;
            EXPECT_EQ(refused->refusal, c.refusal) << c.name;
        }
        if (const auto* warning = stateAs<UsbFlashCustomWarning>(*controller)) {
            EXPECT_EQ(warning->fileName, "mine.bin");
            EXPECT_EQ(warning->message, c.text);
        }
        if (const auto* back = stateAs<UsbFlashReady>(*controller)) {
            EXPECT_EQ(back->robot.path, "/dev/ttyACM0");
        }
        // Only a failing panel logs, and it logs one line. Cancelling or a refused file logs
        // nothing.
        EXPECT_EQ(console.lines.size(), std::string(c.name) == "the panel fails" ? 1 : 0) << c.name;
        EXPECT_TRUE(platform->transportPaths.empty()) << c.name << ": nothing was opened";
    }
}

TEST_F(UsbFlashControllerTest, AnAcceptedFileCanBeCancelledAndALatePanelAnswerIsDropped) {
    auto controller = ready();
    controller->chooseFile();
    answerPanel(UsbPickedFile{"mine.bin", lvtest::userAppFile()});
    ASSERT_TRUE(stateAs<UsbFlashCustomWarning>(*controller));
    // Cancelling drops the plan, so the confirm below has nothing to install.
    controller->cancelCustomFile();
    EXPECT_TRUE(stateAs<UsbFlashCancelled>(*controller));
    EXPECT_FALSE(controller->hasCustomPlan());
    controller->confirmCustomFile();
    EXPECT_FALSE(controller->isFlashing()) << "a cancelled file cannot be installed";
    // backToReady returns to Ready with the robot chosen earlier.
    controller->backToReady();
    ASSERT_TRUE(stateAs<UsbFlashReady>(*controller));
    EXPECT_EQ(stateAs<UsbFlashReady>(*controller)->robot.path, "/dev/ttyACM0");

    // The user moves on while the panel is open: its answer comes too late.
    controller->chooseFile();
    // Keeps a handle to the open panel's promise so it can be answered after the controller has
    // moved on.
    auto stale = *panel;
    controller->rescan();
    ASSERT_TRUE(stateAs<UsbFlashReady>(*controller));
    // The late answer arrives after rescan; the controller drops it and stays at Ready with no
    // plan.
    stale.setValue(UsbPickedFile{"mine.bin", lvtest::userAppFile()});
    EXPECT_TRUE(stateAs<UsbFlashReady>(*controller));
    EXPECT_FALSE(controller->hasCustomPlan());
}

TEST_F(UsbFlashControllerTest, TheOfficialFirmwareIsInstalledThroughTheStagesToSuccess) {
    auto controller = ready();
    std::vector<UsbFlashStage> stages;
    std::vector<int> percents;
    // Records each stage once per run of consecutive reports, and every percent, to check order
    // and steady progress.
    QObject::connect(controller.get(), &UsbFlashController::changed, [&] {
        if (const auto* p = stateAs<UsbFlashInProgress>(*controller)) {
            if (stages.empty() || stages.back() != p->stage) stages.push_back(p->stage);
            percents.push_back(p->percent());
        }
    });
    controller->flashOfficial();
    ASSERT_TRUE(controller->isFlashing());
    const auto* first = stateAs<UsbFlashInProgress>(*controller);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->stage, UsbFlashStage::enteringUpdateMode);
    EXPECT_EQ(first->percent(), 0);
    EXPECT_EQ(first->label, officialLabel());
    // flashOfficial opens the port synchronously and publishes the first stage at 0%, before any
    // ROM reply.
    EXPECT_EQ(platform->transportPaths, std::vector<QString>{"/dev/ttyACM0"});

    ASSERT_TRUE(runUntil([&] { return !controller->isFlashing(); }));
    const auto* done = stateAs<UsbFlashSucceeded>(*controller);
    ASSERT_TRUE(done) << "state " << controller->state().index();
    EXPECT_EQ(done->label, officialLabel());
    // Each region is written, then checked.
    ASSERT_EQ(stages.size(), 2u + 2u * 4u);
    EXPECT_EQ(stages.front(), UsbFlashStage::enteringUpdateMode);
    EXPECT_EQ(stages.back(), UsbFlashStage::restarting);
    // Percents never go back, and the last report is 100.
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_EQ(percents.back(), 100);
    const QByteArray app = readAsset(QLatin1String(kUsbFirmwareAppAsset)).value_or(QByteArray());
    EXPECT_EQ(rom.readFlash(0x10000, app.size()), app);
    // The port is closed once the run ends.
    EXPECT_FALSE(transport->isOpen());
}

TEST_F(UsbFlashControllerTest, AConfirmedFileIsInstalledUnderItsName) {
    auto controller = ready();
    controller->chooseFile();
    answerPanel(UsbPickedFile{"mine.bin", lvtest::userAppFile()});
    controller->confirmCustomFile();
    ASSERT_TRUE(stateAs<UsbFlashInProgress>(*controller));
    // A custom file is labelled with its picked name, not with an official version.
    EXPECT_EQ(stateAs<UsbFlashInProgress>(*controller)->label, "Your file mine.bin");
    ASSERT_TRUE(runUntil([&] { return !controller->isFlashing(); }));
    ASSERT_TRUE(stateAs<UsbFlashSucceeded>(*controller));
    EXPECT_EQ(stateAs<UsbFlashSucceeded>(*controller)->label, "Your file mine.bin");
    EXPECT_EQ(rom.readFlash(0x10000, lvtest::userAppFile().size()), lvtest::userAppFile());
}

TEST_F(UsbFlashControllerTest, AFailedFlashIsPresentedWithItsNextSteps) {
    struct Case {
        const char* name;
        std::function<void(sim::RomFaults&)> fault;
        QString headline;
        std::vector<UsbFlashNextStep> steps;
    };
    using Step = UsbFlashNextStep;
    const std::vector<Case> cases{
        {"a charge-only cable", [](sim::RomFaults& f) { f.silent = true; }, "The robot did not answer",
         {Step::replug, Step::anotherCableOrPort, Step::contactSupport}},
        {"another chip", [](sim::RomFaults& f) { f.chipMagic = 0x00F01D83; }, "This is not a LumenVole", {Step::rescan}},
        {"a block the flash refuses", [](sim::RomFaults& f) { f.errorAtBlock = sim::RomFaults::BlockError{2, 8, -1}; },
         "Writing did not finish", {Step::retry, Step::anotherCableOrPort, Step::contactSupport}},
        {"a wrong checksum after writing", [](sim::RomFaults& f) { f.corruptMd5 = true; },
         "The check after writing failed", {Step::retry, Step::anotherCableOrPort, Step::contactSupport}},
    };
    for (const Case& c : cases) {
        // Faults are reset first so one case's fault does not leak into the next.
        rom.faults() = {};
        c.fault(rom.faults());
        auto controller = ready();
        controller->flashOfficial();
        ASSERT_TRUE(runUntil([&] { return !controller->isFlashing(); })) << c.name;
        const auto* failed = stateAs<UsbFlashFailed>(*controller);
        ASSERT_TRUE(failed) << c.name;
        // The failure keeps the listed robot option, with the confirmed flag false as robotsAt
        // left it.
        EXPECT_EQ(failed->robot, (UsbRobotOption{"/dev/ttyACM0", false})) << c.name;
        EXPECT_EQ(failed->info.headline, c.headline) << c.name;
        EXPECT_EQ(failed->info.nextSteps, c.steps) << c.name;
        // Every failure carries some detail besides its headline.
        EXPECT_FALSE(failed->info.detail.isEmpty()) << c.name;
        EXPECT_FALSE(transport->isOpen()) << c.name;
    }
}

TEST_F(UsbFlashControllerTest, StopShowsTheStoppedStateAtOnceAndDropsWhatTheRunStillReports) {
    // Holding close keeps the port from letting go until releaseClose, so the stopping phase can
    // be watched.
    holdClose = true;
    rom.faults().replyDelayMs = 1;  // so that time passes between the steps of the run
    auto controller = ready();
    QSignalSpy changes(controller.get(), &UsbFlashController::changed);
    controller->flashOfficial();
    // Waits until writing, so the stop lands in the middle of a run.
    ASSERT_TRUE(runUntil([&] {
        const auto* p = stateAs<UsbFlashInProgress>(*controller);
        return p && p->stage == UsbFlashStage::writing;
    }));

    // stop() publishes the stopped failure at once and asks for one port close, even though the
    // run has not ended.
    controller->stop();
    EXPECT_FALSE(controller->isFlashing());
    EXPECT_TRUE(controller->isStopping());
    const auto* stopped = stateAs<UsbFlashFailed>(*controller);
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->info.headline, "The update was stopped");
    EXPECT_EQ(stopped->info.nextSteps, std::vector<UsbFlashNextStep>{UsbFlashNextStep::retry});
    EXPECT_EQ(stopped->info.detail, "Stopped by the user before the update finished.");
    EXPECT_EQ(transport->closeRequests, 1);
    const UsbFlashFailed shown = *stopped;

    // The port is slow to let go: the run goes on reporting, and nothing of it
    // shows; neither a rescan nor a file choice starts meanwhile.
    changes.clear();
    const int scans = platform->scans;
    // 200 ms plus 2000 single-millisecond steps make 2.2 seconds, short of the five-second stop
    // timeout, so the controller is still stopping throughout.
    clock.advance(200);
    // Both calls are ignored while stopping: the scan count and opened panels stay as they were.
    controller->rescan();
    controller->chooseFile();
    for (int i = 0; i < 2000; ++i) clock.advance(1);
    EXPECT_EQ(changes.count(), 0);
    ASSERT_TRUE(stateAs<UsbFlashFailed>(*controller));
    EXPECT_EQ(stateAs<UsbFlashFailed>(*controller)->info, shown.info);
    EXPECT_EQ(platform->scans, scans);
    EXPECT_EQ(panelsOpened, 0);
    EXPECT_TRUE(controller->isStopping());

    // Releasing the close ends stopping and emits changed exactly once.
    transport->releaseClose();
    EXPECT_FALSE(controller->isStopping());
    EXPECT_EQ(changes.count(), 1) << "the end of the stop is told, so Try again comes back";
    ASSERT_TRUE(runUntil([&] { return !transport->isOpen(); }));
    ASSERT_TRUE(stateAs<UsbFlashFailed>(*controller));
    // Once stopping has ended, rescan leads back to Ready.
    controller->rescan();
    EXPECT_TRUE(stateAs<UsbFlashReady>(*controller));
}

TEST_F(UsbFlashControllerTest, AStopGivesUpWaitingForThePortAfterFiveSeconds) {
    holdClose = true;
    auto controller = ready();
    controller->flashOfficial();
    clock.advance(50);
    controller->stop();
    // One millisecond short of kStopCloseTimeoutMs the controller still waits. The next
    // millisecond ends the wait although the port never closed.
    clock.advance(UsbFlashController::kStopCloseTimeoutMs - 1);
    EXPECT_TRUE(controller->isStopping());
    clock.advance(1);
    EXPECT_FALSE(controller->isStopping());
    // Releases the held close so the rig's transport is not left waiting.
    transport->releaseClose();
}

TEST_F(UsbFlashControllerTest, DisposeDuringAFlashClosesThePortAndPublishesNothing) {
    rom.faults().replyDelayMs = 1;
    auto controller = ready();
    controller->flashOfficial();
    ASSERT_TRUE(runUntil([&] { return stateAs<UsbFlashInProgress>(*controller)->stage == UsbFlashStage::writing; }));
    QSignalSpy changes(controller.get(), &UsbFlashController::changed);
    // dispose asks for one close at once. After it the controller publishes nothing, whatever is
    // called on it.
    controller->dispose();
    EXPECT_EQ(transport->closeRequests, 1);
    ASSERT_TRUE(runUntil([&] { return !transport->isOpen(); }));
    // The run notices at its next step and ends, closing once more.
    ASSERT_TRUE(runUntil([&] { return transport->closeRequests == 2; }));
    EXPECT_EQ(changes.count(), 0);
    controller->rescan();
    controller->backToReady();
    EXPECT_EQ(changes.count(), 0);
    EXPECT_TRUE(stateAs<UsbFlashInProgress>(*controller)) << "the last state published stays";
}

TEST(UsbFlashViewState, PercentStaysWithinTheBarAndRoundsHalvesUp) {
    // Fractions are clamped to 0..1, with NaN taken as 0, before scaling. 0.005 gives 0.5 and
    // rounds up to 1, 0.004 gives 0.4 and rounds to 0, 0.995 reaches 100, and 1.7 is held at 100.
    const std::vector<std::pair<double, int>> table{{0.0, 0},   {-0.5, 0},  {0.004, 0},    {0.005, 1},
                                                    {0.994, 99}, {0.995, 100}, {1.0, 100}, {1.7, 100},
                                                    {std::nan(""), 0}};
    for (const auto& [fraction, percent] : table)
        EXPECT_EQ((UsbFlashInProgress{UsbFlashStage::writing, fraction, {}}.percent()), percent) << fraction;
}

TEST(UsbFlashViewState, EveryPhaseHasItsStage) {
    const std::vector<std::pair<UsbFlashPhase, QString>> table{
        {UsbFlashPhase::connecting, "Getting the robot ready…"}, {UsbFlashPhase::identifying, "Getting the robot ready…"},
        {UsbFlashPhase::erasing, "Writing the firmware…"},       {UsbFlashPhase::writing, "Writing the firmware…"},
        {UsbFlashPhase::verifying, "Checking what was written…"}, {UsbFlashPhase::resetting, "Restarting the robot…"},
        {UsbFlashPhase::done, "Restarting the robot…"}};
    // Connecting and identifying share a label, as do erasing and writing, and resetting and done.
    // Verifying has its own.
    for (const auto& [phase, label] : table)
        EXPECT_EQ(usbFlashStageLabel(usbFlashStageFromPhase(phase)), label) << usbFlashPhaseName(phase).toStdString();
}

}  // namespace
