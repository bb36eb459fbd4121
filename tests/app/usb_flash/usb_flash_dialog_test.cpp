/*
 * Drives UsbFlashDialog through its real widgets, found by object name, on top of the
 * ControllerRig fakes. Every robot scan is held on a promise that the test answers by hand. The
 * tests walk the screens from searching to success or failure, checking titles, label texts,
 * tooltips and which buttons are enabled, and save a screenshot of each screen. They also check
 * the stop question: when it appears, what it says before and during writing, that its buttons
 * keep their place, and that it goes away when the flash ends. The last test checks that tearing
 * the dialog down closes the port.
 */
#include "app/features/usb_flash/usb_flash_dialog.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "core/foundation/assets.h"
#include "tests/app/usb_flash/usb_flash_fixture.h"
#include "tests/support/firmware_test_bundle.h"
#include "tests/support/screenshot.h"

using namespace lv;
using lvtest::stateAs;

namespace {

class UsbFlashDialogTest : public ::testing::Test, protected lvtest::ControllerRig {
protected:
    // Each scan returns this promise's future, so the dialog stays on Searching until answerScan
    // resolves it.
    void SetUp() override {
        scan.emplace();
        platform->onScan = [this] { return scan->future(); };
    }

    // The old view of a state goes on a later turn; let it go before looking.
    static void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // Settles first so findChild cannot return a widget of a view already queued for deletion.
    template <class W = QPushButton>
    W* find(QWidget& root, const QString& key) {
        settle();
        return root.findChild<W*>(key);
    }
    // Gives an empty string when the current view has no title label.
    QString title(QWidget& root) {
        auto* label = find<QLabel>(root, QStringLiteral("usb_flash_state_title"));
        return label ? label->text() : QString();
    }
    QStringList texts(QWidget& root) {
        settle();
        QStringList all;
        for (auto* label : root.findChildren<QLabel*>()) all << label->text();
        return all;
    }
    // Fails the test on a missing or disabled button instead of letting the click do nothing. A
    // failed ASSERT here returns only from this helper.
    void click(QWidget& root, const QString& key) {
        QAbstractButton* button = find<QAbstractButton>(root, key);
        ASSERT_TRUE(button) << key.toStdString();
        ASSERT_TRUE(button->isEnabled()) << key.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // The promise is replaced before it is resolved. A scan started by whatever the answer sets
    // off then gets a new pending promise, not the one already fulfilled.
    void answerScan(UsbRobotScan robots) {
        auto pending = *scan;
        scan.emplace();
        pending.setValue(std::move(robots));
    }
    // Repaints after settling so the saved image shows the current view, not the one just
    // replaced.
    void shoot(QWidget& widget, const QString& name) {
        settle();
        widget.repaint();
        lvtest::saveScreenshot(widget, QStringLiteral("usb_flash_") + name);
    }

    // Optional so it can be emplaced anew for each scan.
    std::optional<UiPromise<UsbRobotScan>> scan;
};

TEST_F(UsbFlashDialogTest, EveryStateShowsItsTextsAndButtonsFromSearchingToDone) {
    // Holding close keeps the stopped screen with Try again disabled until releaseClose. The reply
    // delay lets the flash be seen writing.
    holdClose = true;
    rom.faults().replyDelayMs = 1;
    UsbFlashDialog dialog(services());
    dialog.open();
    EXPECT_LE(dialog.width(), UsbFlashDialog::kMaxCardWidth);

    // Searching: a moving bar and no buttons.
    EXPECT_EQ(title(dialog), "Looking for your robot…");
    auto* searching = dialog.findChild<QProgressBar*>();
    ASSERT_TRUE(searching);
    // A maximum of 0, with the default minimum of 0, makes a QProgressBar show as busy rather than
    // as a fraction.
    EXPECT_EQ(searching->maximum(), 0);
    EXPECT_EQ(searching->accessibleName(), "Looking for a robot on USB");
    EXPECT_EQ(find<QToolButton>(dialog, "usb_flash_close")->toolTip(), "Close");
    shoot(dialog, "01_searching");

    UsbRobotScan none;
    none.message = QStringLiteral("The app could not list this computer's USB ports (list /dev: I/O error).");
    answerScan(none);
    EXPECT_EQ(title(dialog), "No robot found");
    EXPECT_TRUE(texts(dialog).contains(*none.message));
    EXPECT_EQ(find(dialog, "usb_flash_rescan")->toolTip(), "Look for a robot on USB again");
    shoot(dialog, "02_no_robot");

    click(dialog, "usb_flash_rescan");
    // The rescan waits on the new promise, and two robots lead to the pick list.
    answerScan(lvtest::robotsAt({"/dev/ttyACM0", "/dev/ttyACM1"}));
    EXPECT_EQ(title(dialog), "2 robots found");
    ASSERT_TRUE(find<QAbstractButton>(dialog, "usb_flash_robot_/dev/ttyACM0"));
    shoot(dialog, "03_pick_robot");

    click(dialog, "usb_flash_robot_/dev/ttyACM1");
    EXPECT_EQ(title(dialog), "Ready to update");
    EXPECT_TRUE(texts(dialog).contains("The robot on USB"));
    // Ready names the robot in words and shows no device path.
    for (const QString& text : texts(dialog))
        EXPECT_FALSE(text.contains("/dev/")) << "a device file name is shown: " << text.toStdString();
    EXPECT_TRUE(texts(dialog).contains("Version V1.2.0"));
    ASSERT_TRUE(find(dialog, "usb_flash_other_robot")) << "two robots: another can be picked";
    EXPECT_EQ(find(dialog, "usb_flash_install_official")->toolTip(), "Install official firmware V1.2.0");
    EXPECT_TRUE(find(dialog, "usb_flash_install_official")->isEnabled());
    shoot(dialog, "04_ready");

    click(dialog, "usb_flash_choose_file");
    EXPECT_EQ(title(dialog), "Choose a firmware file");
    // While the panel is open there is no back button.
    EXPECT_EQ(find(dialog, "usb_flash_back"), nullptr);
    shoot(dialog, "05_choosing_file");

    // The bundled bootloader is refused as not a robot program, with a line saying nothing was
    // written.
    answerPanel(UsbPickedFile{"bootloader.bin", readAsset(QLatin1String(kUsbBootloaderAsset))});
    EXPECT_EQ(title(dialog), "This file can't be installed");
    EXPECT_TRUE(texts(dialog).contains("This file is not a robot program (it may be a bootloader)."));
    EXPECT_TRUE(texts(dialog).contains("Nothing was written to your robot."));
    shoot(dialog, "06_file_refused");

    click(dialog, "usb_flash_choose_another_file");
    answerPanel(UsbPickedFile{"my-robot.bin", lvtest::userAppFile()});
    EXPECT_EQ(title(dialog), "Install a file that is not from Tallgrass Labs?");
    EXPECT_TRUE(texts(dialog).contains("File: my-robot.bin"));
    EXPECT_EQ(find(dialog, "usb_flash_confirm_custom")->toolTip(), "Install my-robot.bin on the robot");
    shoot(dialog, "07_custom_warning");

    // Cancelling shows the cancelled screen, and Start again returns to Ready with the same robot.
    click(dialog, "usb_flash_cancel_custom");
    EXPECT_EQ(title(dialog), "Update cancelled");
    shoot(dialog, "11_cancelled");
    click(dialog, "usb_flash_start_again");
    EXPECT_EQ(title(dialog), "Ready to update");

    click(dialog, "usb_flash_install_official");
    EXPECT_EQ(title(dialog), "Updating your robot");
    EXPECT_EQ(find<QLabel>(dialog, "usb_flash_percent")->text(), "0%") << "before the first report";
    EXPECT_EQ(find<QToolButton>(dialog, "usb_flash_close")->toolTip(), "Stop the update and close");
    // Waits for writing at 40% or more before checking the progress screen.
    ASSERT_TRUE(runUntil([&] {
        const auto* p = stateAs<UsbFlashInProgress>(dialog.controller());
        return p && p->stage == UsbFlashStage::writing && p->percent() >= 40;
    }));
    auto* bar = find<QProgressBar>(dialog, "usb_flash_progress");
    ASSERT_TRUE(bar);
    // The bar's accessible name carries the stage label, so a screen reader hears the stage.
    EXPECT_EQ(bar->accessibleName(), "Update progress: Writing the firmware…");
    EXPECT_EQ(find<QLabel>(dialog, "usb_flash_stage")->text(), "Writing the firmware…");
    shoot(dialog, "08_in_progress");

    // Closing during a flash asks first; keeping on changes nothing.
    click(dialog, "usb_flash_close");
    QMessageBox* confirm = dialog.stopConfirmation();
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->windowTitle(), "Stop the update?");
    EXPECT_EQ(confirm->informativeText(),
              "If you stop now, the robot may not start until firmware is installed again. Its saved files and "
              "settings are kept.");
    shoot(*confirm, "12_stop_confirmation");
    // Keep going dismisses the question; the flash goes on with the dialog open.
    click(*confirm, "usb_flash_keep_going");
    settle();
    EXPECT_TRUE(dialog.controller().isFlashing());
    EXPECT_TRUE(dialog.isVisible());

    // The Stop button opens the same question.
    click(dialog, "usb_flash_stop");
    ASSERT_TRUE(dialog.stopConfirmation());
    click(*dialog.stopConfirmation(), "usb_flash_confirm_stop");
    EXPECT_TRUE(dialog.isVisible()) << "the dialog stays open on the stopped state";
    EXPECT_EQ(title(dialog), "The update was stopped");
    EXPECT_TRUE(texts(dialog).contains("•  Try again."));
    EXPECT_TRUE(texts(dialog).contains("Details: Stopped by the user before the update finished."));
    EXPECT_FALSE(find(dialog, "usb_flash_try_again")->isEnabled()) << "the port is still being let go";
    shoot(dialog, "10_failed_stopped");
    // Once the port is released Try again becomes enabled. The run's own later close brings the
    // count to two.
    transport->releaseClose();
    EXPECT_TRUE(find(dialog, "usb_flash_try_again")->isEnabled());
    ASSERT_TRUE(runUntil([&] { return transport->closeRequests == 2; }));

    // Start over, and this time let it finish.
    holdClose = false;
    // Try again starts a fresh scan, answered here with one robot.
    click(dialog, "usb_flash_try_again");
    answerScan(lvtest::robotsAt({"/dev/ttyACM0"}));
    EXPECT_EQ(title(dialog), "Ready to update");
    EXPECT_EQ(find(dialog, "usb_flash_other_robot"), nullptr) << "one robot: nothing else to pick";
    click(dialog, "usb_flash_install_official");
    ASSERT_TRUE(runUntil([&] { return !dialog.controller().isFlashing(); }));
    EXPECT_EQ(title(dialog), "Robot updated — unplug and reconnect over Wi-Fi");
    EXPECT_EQ(find(dialog, "usb_flash_done")->toolTip(), "Close this window");
    shoot(dialog, "09_succeeded");
    click(dialog, "usb_flash_done");
    EXPECT_FALSE(dialog.isVisible());
    // Done accepts the dialog.
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(UsbFlashDialogTest, AFailurePicturesItsNextStepsAndARefusedPlanLeadsBack) {
    // With this chip value set in the ROM, the flash ends with the wrong-device headline checked
    // below.
    rom.faults().chipMagic = 0x000007C6;
    UsbFlashDialog dialog(services());
    dialog.open();
    answerScan(lvtest::robotsAt({"/dev/ttyACM0"}));
    click(dialog, "usb_flash_install_official");
    ASSERT_TRUE(runUntil([&] { return !dialog.controller().isFlashing(); }));
    EXPECT_EQ(title(dialog), "This is not a LumenVole");
    EXPECT_TRUE(texts(dialog).contains("•  Check that you picked the right robot, then search again."));
    EXPECT_TRUE(find(dialog, "usb_flash_try_again")->isEnabled());
    // A device failure offers Try again but no way back.
    EXPECT_EQ(find(dialog, "usb_flash_back"), nullptr);
    shoot(dialog, "10_failed");

    // Only a refused plan sends the user back to the official firmware.
    UsbFlashFailure unsafe;
    unsafe.kind = UsbFlashFailureKind::unsafePlan;
    unsafe.message = QStringLiteral("Refused before connecting: the region overlaps nvs. Nothing was written.");
    UsbFlashActions actions;
    actions.backToReady = [] {};
    // A bare view built from a failure with no robot, given only a backToReady action.
    UsbFlashView view(UsbFlashFailed{std::nullopt, describeUsbFlashFailure(unsafe)}, actions);
    // An unsafe plan offers the way back and no Try again.
    ASSERT_TRUE(find(view, "usb_flash_back"));
    EXPECT_TRUE(find(view, "usb_flash_back")->isEnabled());
    EXPECT_EQ(find(view, "usb_flash_try_again"), nullptr);
    EXPECT_FALSE(texts(view).join('\n').contains("Robot on")) << "no robot, no robot line";
}

TEST_F(UsbFlashDialogTest, ReadyWithoutOfficialFirmwareOffersOnlyAFile) {
    struct Case {
        const char* name;
        UsbFlashController::OfficialLoader load;
        QString problem;
    };
    const std::vector<Case> cases{
        {"a bundle that fails its checks",
         [] { return failedFuture<UsbOfficialFirmware>(std::make_exception_ptr(std::runtime_error("asset missing"))); },
         "The official firmware inside this app could not be checked, so it can't be installed. Reinstall the app, or "
         "contact Tallgrass Labs support."},
        {"the application as shipped", [] { return loadUsbOfficialFirmware(lvtest::shippedAssetsRoot()); },
         "This build of the app carries no official robot firmware, so there is none to install. You can still install "
         "a firmware file of your own."},
    };
    for (const Case& c : cases) {
        // A fresh scan promise for each case, since the previous case's one was fulfilled.
        scan.emplace();
        auto s = services();
        s.loadOfficial = c.load;
        UsbFlashDialog dialog(std::move(s));
        dialog.open();
        answerScan(lvtest::robotsAt({"/dev/ttyACM0"}));
        EXPECT_EQ(title(dialog), "Ready to update") << c.name;
        EXPECT_TRUE(texts(dialog).contains(c.problem)) << c.name;
        // The install button remains, disabled and without a tooltip, while choosing a file stays
        // enabled.
        QPushButton* install = find(dialog, "usb_flash_install_official");
        ASSERT_TRUE(install) << c.name;
        EXPECT_FALSE(install->isEnabled()) << c.name;
        EXPECT_TRUE(install->toolTip().isEmpty()) << c.name;
        EXPECT_TRUE(find(dialog, "usb_flash_choose_file")->isEnabled()) << c.name;
        // &c - cases.data() is the case's index, 0 or 1, which gives each screenshot its own name.
        shoot(dialog, QStringLiteral("04_ready_without_official_") + QString::number(&c - cases.data()));
    }
}

// Without official firmware the user is told what else to do; a refusal is
// said once; a stopped install tried again offers the same file again.
TEST_F(UsbFlashDialogTest, TheFileScreensSayWhatTheUserCanDoAndTryAgainKeepsTheFile) {
    // Same boot-part pin and shipped assets as the controller test, so no official firmware is
    // available.
    const ScopedPinnedBootParts shipped(kPinnedBootPartSha256);
    rom.faults().replyDelayMs = 1;
    auto s = services();
    s.loadOfficial = [] { return loadUsbOfficialFirmware(lvtest::shippedAssetsRoot()); };
    UsbFlashDialog dialog(std::move(s));
    dialog.show();
    answerScan(lvtest::robotsAt({"/dev/ttyACM0"}));

    click(dialog, "usb_flash_choose_file");
    // An empty byte array is read but refused. The reason must appear once, not in both the title
    // and the body.
    answerPanel(UsbPickedFile{"empty.bin", QByteArray()});
    EXPECT_EQ(texts(dialog).count("The file is empty."), 1) << texts(dialog).join('\n').toStdString();
    shoot(dialog, "refused_empty_file");

    click(dialog, "usb_flash_choose_another_file");
    answerPanel(UsbPickedFile{"mine.bin", lvtest::userAppFile()});
    ASSERT_TRUE(stateAs<UsbFlashCustomWarning>(dialog.controller()));
    // All labels are joined so the checks see the whole warning.
    const QString warning = texts(dialog).join('\n');
    EXPECT_FALSE(warning.contains("official firmware")) << warning.toStdString();
    EXPECT_TRUE(warning.contains("come back here and install a firmware file you know works.")) << warning.toStdString();
    shoot(dialog, "custom_warning_without_official");

    click(dialog, "usb_flash_confirm_custom");
    ASSERT_TRUE(runUntil([&] {
        const auto* p = stateAs<UsbFlashInProgress>(dialog.controller());
        return p && p->stage == UsbFlashStage::writing;
    }));
    // Stops during writing, then confirms. Without holdClose the port lets go and stopping ends.
    click(dialog, "usb_flash_stop");
    QMessageBox* confirm = dialog.stopConfirmation();
    ASSERT_TRUE(confirm);
    click(*confirm, "usb_flash_confirm_stop");
    ASSERT_TRUE(runUntil([&] { return !dialog.controller().isStopping(); }));
    ASSERT_TRUE(stateAs<UsbFlashFailed>(dialog.controller()));
    // Try again rescans. Answering it leads straight back to the warning for the same file, not to
    // Ready.
    click(dialog, "usb_flash_try_again");
    answerScan(lvtest::robotsAt({"/dev/ttyACM0"}));
    const auto* again = stateAs<UsbFlashCustomWarning>(dialog.controller());
    ASSERT_TRUE(again) << "state " << dialog.controller().state().index();
    EXPECT_EQ(again->fileName, "mine.bin");
    click(dialog, "usb_flash_confirm_custom");
    ASSERT_TRUE(runUntil([&] { return !dialog.controller().isFlashing(); }));
    ASSERT_TRUE(stateAs<UsbFlashSucceeded>(dialog.controller()));
    EXPECT_EQ(rom.readFlash(0x10000, lvtest::userAppFile().size()), lvtest::userAppFile());
    // The stopped run ends at its next step, at the latest when its reply is overdue.
    int steps = 0;
    // The predicate stays false for 5000 steps, so this only pumps events while the stopped run
    // winds down before the dialog goes. The result is not checked.
    runUntil([&] { return ++steps > 5000; });
}

// Progress reports keep coming while the user presses Stop: the button under
// the pointer must be the same one when the press ends, and keep the focus.
TEST_F(UsbFlashDialogTest, StopPressedWhileProgressStreamsInRegisters) {
    // Slows replies so progress reports keep arriving while the button is held.
    rom.faults().replyDelayMs = 1;
    UsbFlashDialog dialog(services());
    dialog.show();
    answerScan(lvtest::robotsAt({"/dev/ttyACM0"}));
    click(dialog, "usb_flash_install_official");
    int reports = 0;
    QObject::connect(&dialog.controller(), &UsbFlashController::changed, [&] { ++reports; });
    ASSERT_TRUE(runUntil([&] {
        const auto* p = stateAs<UsbFlashInProgress>(dialog.controller());
        return p && p->stage == UsbFlashStage::writing;
    }));
    // QPointer turns null if the button is deleted, which is how a replaced button would show.
    QPointer<QPushButton> stop = find(dialog, "usb_flash_stop");
    ASSERT_TRUE(stop);
    dialog.activateWindow();
    // The button has focus before the press, so losing it shows in the check below.
    stop->setFocus(Qt::TabFocusReason);

    for (int press = 0; press < 3; ++press) {
        // Presses without releasing, then lets five reports arrive, each republishing the progress
        // state.
        QTest::mousePress(stop, Qt::LeftButton, {}, stop->rect().center());
        const int before = reports;
        ASSERT_TRUE(runUntil([&] { return reports >= before + 5; }));  // the press lasts five reports
        settle();
        ASSERT_TRUE(stop) << "the pressed Stop button was replaced";
        EXPECT_EQ(dialog.focusWidget(), stop.data()) << press;
        EXPECT_EQ(find(dialog, "usb_flash_stop"), stop.data());
        // Releasing on the same button completes the click and opens the stop question.
        QTest::mouseRelease(stop, Qt::LeftButton, {}, stop->rect().center());
        QMessageBox* confirm = dialog.stopConfirmation();
        ASSERT_TRUE(confirm) << "press " << press << " did not register";
        // The first two questions are rejected so the flash goes on. The third press stops it.
        if (press < 2) {
            confirm->reject();  // keep updating
            settle();
            stop->setFocus(Qt::TabFocusReason);
            continue;
        }
        click(*confirm, "usb_flash_confirm_stop");
    }
    EXPECT_TRUE(stateAs<UsbFlashFailed>(dialog.controller()));
    EXPECT_FALSE(dialog.controller().isFlashing());
    const auto* bar = find<QProgressBar>(dialog, "usb_flash_progress");
    // The stopped screen has no progress bar.
    EXPECT_EQ(bar, nullptr);
    // The stopped run ends at its next step, at the latest when its reply is overdue.
    int steps = 0;
    runUntil([&] { return ++steps > 5000; });
}

TEST_F(UsbFlashDialogTest, TheStopQuestionClosesWhenTheFlashEndsBehindIt) {
    rom.faults().replyDelayMs = 1;  // so that the flash is seen writing
    UsbFlashDialog dialog(services());
    dialog.show();
    answerScan(lvtest::robotsAt({"/dev/ttyACM0"}));
    click(dialog, "usb_flash_install_official");
    ASSERT_TRUE(runUntil([&] {
        const auto* p = stateAs<UsbFlashInProgress>(dialog.controller());
        return p && p->stage == UsbFlashStage::writing;
    }));
    click(dialog, "usb_flash_stop");
    QPointer<QMessageBox> confirm = dialog.stopConfirmation();
    ASSERT_TRUE(confirm);
    // The question is left open while the flash runs on.
    ASSERT_TRUE(confirm->isVisible());
    // Left open, the question does not hold the flash up.
    ASSERT_TRUE(runUntil([&] { return !dialog.controller().isFlashing(); }));
    settle();
    EXPECT_TRUE(stateAs<UsbFlashSucceeded>(dialog.controller()));
    // Either deleted, so the QPointer is null, or hidden once the flash succeeds.
    EXPECT_TRUE(!confirm || !confirm->isVisible()) << "the stop question outlived the flash";
    EXPECT_FALSE(dialog.controller().isStopping());
    EXPECT_TRUE(title(dialog).startsWith("Robot updated")) << title(dialog).toStdString();
    shoot(dialog, "stop_question_gone_after_success");
}

// Until the first erase the robot keeps what it has: the stop question warns
// that it may not start only once writing has begun, and says so as soon as
// it begins while the question is open. Its buttons stay where they were,
// so a click aimed at Stop as the text switches still lands on Stop.
TEST_F(UsbFlashDialogTest, TheStopQuestionWarnsTheRobotMayNotStartOnlyOnceWritingHasBegun) {
    rom.faults().replyDelayMs = 1;
    UsbFlashDialog dialog(services());
    dialog.show();
    answerScan(lvtest::robotsAt({"/dev/ttyACM0"}));
    click(dialog, "usb_flash_install_official");
    // Checked right after the click: still entering update mode, before anything is erased.
    ASSERT_EQ(stateAs<UsbFlashInProgress>(dialog.controller())->stage, UsbFlashStage::enteringUpdateMode);
    click(dialog, "usb_flash_stop");
    QPointer<QMessageBox> confirm = dialog.stopConfirmation();
    ASSERT_TRUE(confirm);
    // The question as the user sees it: shown, active, and fitted again by
    // whatever layout requests its showing and its activation left behind.
    confirm->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(confirm));
    // Flushes pending layout work so the geometry measured next is the settled one.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(confirm->informativeText(), "Nothing has been written to the robot yet, so it keeps the firmware it has.");
    shoot(*confirm, "stop_confirmation_before_writing");
    // Button rectangle in screen coordinates, or an empty rect when the button is missing.
    const auto placeOf = [&](const char* key) {
        const auto* button = confirm->findChild<QPushButton*>(QLatin1String(key));
        return button ? QRect(button->mapToGlobal(QPoint()), button->size()) : QRect();
    };
    // The same rectangle relative to the question box, so a moved window can be told apart from a
    // moved button.
    const auto placeInBox = [&](const char* key) {
        const auto* button = confirm->findChild<QPushButton*>(QLatin1String(key));
        return button ? QRect(button->mapTo(confirm, QPoint()), button->size()) : QRect();
    };
    const QSize sizeBefore = confirm->size();
    const QRect stopBefore = placeOf("usb_flash_confirm_stop");
    const QRect keepBefore = placeOf("usb_flash_keep_going");
    const QRect stopInBoxBefore = placeInBox("usb_flash_confirm_stop");
    ASSERT_TRUE(stopBefore.isValid());

    // Waits, with the question still open, until writing begins and the text switches.
    ASSERT_TRUE(runUntil([&] {
        const auto* p = stateAs<UsbFlashInProgress>(dialog.controller());
        return p && p->stage == UsbFlashStage::writing;
    }));
    ASSERT_TRUE(confirm && confirm->isVisible());
    EXPECT_EQ(confirm->informativeText(),
              "If you stop now, the robot may not start until firmware is installed again. Its saved files and "
              "settings are kept.");
    QCoreApplication::processEvents();  // any layout the new text asks for
    QCoreApplication::sendPostedEvents();
    const auto describe = [](QRect r) {
        return QStringLiteral("%1x%2 at %3,%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y()).toStdString();
    };
    // After the text change, the box's size and each button's place, both inside the box and on
    // screen, must be unchanged.
    EXPECT_EQ(confirm->size(), sizeBefore)
        << "the question keeps its size: " << describe(QRect(QPoint(), sizeBefore)) << " became " << describe(confirm->rect());
    EXPECT_EQ(placeInBox("usb_flash_confirm_stop"), stopInBoxBefore) << describe(placeInBox("usb_flash_confirm_stop"));
    EXPECT_EQ(placeOf("usb_flash_confirm_stop"), stopBefore) << describe(stopBefore) << " became "
                                                             << describe(placeOf("usb_flash_confirm_stop"));
    EXPECT_EQ(placeOf("usb_flash_keep_going"), keepBefore) << describe(keepBefore) << " became "
                                                           << describe(placeOf("usb_flash_keep_going"));
    // QMessageBox's informative-text label, found by Qt's object name for it.
    const QLabel* text = confirm->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_TRUE(text);
    // The label must be at least as tall as its text needs at its width, so the longer text is not
    // clipped.
    EXPECT_GE(text->height(), text->heightForWidth(text->width())) << "the longer text is shown whole";
    shoot(*confirm, "stop_confirmation_while_writing");
    // Keep going lets the flash finish.
    click(*confirm, "usb_flash_keep_going");
    ASSERT_TRUE(runUntil([&] { return !dialog.controller().isFlashing(); }));
    EXPECT_TRUE(stateAs<UsbFlashSucceeded>(dialog.controller()));
}

TEST_F(UsbFlashDialogTest, GoingBackClosesOnlyWhileNoFlashRuns) {
    rom.faults().replyDelayMs = 1;
    UsbFlashDialog dialog(services());
    dialog.open();
    answerScan(lvtest::robotsAt({"/dev/ttyACM0"}));
    click(dialog, "usb_flash_install_official");
    ASSERT_TRUE(dialog.controller().isFlashing());

    // Escape during a flash asks; dismissing the question keeps the update going.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QMessageBox* confirm = dialog.stopConfirmation();
    ASSERT_TRUE(confirm);
    EXPECT_TRUE(dialog.isVisible());
    // Rejecting the question acts as keep going.
    confirm->reject();
    settle();
    EXPECT_TRUE(dialog.controller().isFlashing());
    EXPECT_TRUE(dialog.isVisible());

    ASSERT_TRUE(runUntil([&] { return !dialog.controller().isFlashing(); }));
    // Once no flash runs, reject closes the dialog at once with Rejected.
    dialog.reject();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST_F(UsbFlashDialogTest, TearingTheDialogDownDuringAFlashClosesThePort) {
    rom.faults().replyDelayMs = 1;
    auto dialog = std::make_unique<UsbFlashDialog>(services());
    dialog->open();
    answerScan(lvtest::robotsAt({"/dev/ttyACM0"}));
    click(*dialog, "usb_flash_install_official");
    // Waits until the port is actually open before destroying the dialog.
    ASSERT_TRUE(runUntil([&] { return transport->isOpen(); }));
    // Destroying the dialog mid-flash asks for one close synchronously and leaves the port closed.
    // The run's own later close makes two.
    dialog.reset();
    EXPECT_EQ(transport->closeRequests, 1);
    EXPECT_FALSE(transport->isOpen());
    ASSERT_TRUE(runUntil([&] { return transport->closeRequests == 2; }));
}

}  // namespace
