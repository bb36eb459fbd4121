// The data capture dialog rendered offscreen with real widgets, driving the
// real capture service over a temporary documents folder.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "app/dialogs/data_capture_dialog.h"
#include "tests/app/capture/capture_service_fixture.h"
#include "tests/support/screenshot.h"
#include "tests/support/wait_for.h"

namespace {

using namespace capture_test;
using lv::DataCaptureDialog;

class DataCaptureDialogTest : public CaptureServiceTest {
protected:
    // Builds the dialog against the fixture's service with the fake clock as its timer source, a
    // provenance loader that is already resolved, and an openDirectory hook that only records the
    // path in opened. Version "1.4.0" and build "77" are what the manifest checks expect. The
    // dialog is shown and pumped before it is returned, so every isVisible check sees a laid-out
    // window.
    std::unique_ptr<DataCaptureDialog> open(bool robotConnected = true) {
        DataCaptureDialog::Environment env;
        env.timers = &clock;
        env.loadVisionProvenance = [] { return lv::readyFuture(lv::VisionProvenance()); };
        // Recording the path instead of opening a folder lets the show-in-folder test compare
        // against opened.
        env.openDirectory = [this](const QString& path) { opened << path; };
        auto dialog = std::make_unique<DataCaptureDialog>(service, QStringLiteral("1.4.0"), QStringLiteral("77"),
                                                          robotConnected, env);
        dialog->show();
        pump();
        return dialog;
    }
    template <class W>
    static W* child(QWidget& dialog, const QString& name) {
        // Lookup is by object name across the whole widget tree; a missing name fails the test
        // with that name and returns null.
        W* widget = dialog.findChild<W*>(name);
        EXPECT_TRUE(widget) << name.toStdString();
        return widget;
    }
    // Picks an entry by its item data rather than its visible text, so callers pass profile ids or
    // plain numbers such as 5 and 60.
    static void choose(QWidget& dialog, const QString& box, const QVariant& value) {
        auto* combo = child<QComboBox>(dialog, box);
        combo->setCurrentIndex(combo->findData(value));
    }
    // The pump after the click lets the dialog finish reacting before the caller makes its next
    // assertion.
    void press(QWidget& dialog, const QString& button) {
        child<QPushButton>(dialog, button)->click();
        pump();
    }
    // Session rows are recognised by the capture_session_ name prefix; only visible ones are kept,
    // and they come back in findChildren order.
    static std::vector<QWidget*> sessionRows(QWidget& dialog) {
        std::vector<QWidget*> rows;
        for (QWidget* w : dialog.findChildren<QWidget*>())
            if (w->objectName().startsWith(QStringLiteral("capture_session_")) && w->isVisible()) rows.push_back(w);
        return rows;
    }

    // Every path handed to the openDirectory hook, in call order.
    QStringList opened;
};

TEST_F(DataCaptureDialogTest, FormatsSizesAndProfiles) {
    // Sizes are shown in base-1024 units with one decimal place. For example, 1536 / 1024 gives
    // 1.5 KB, and 1048575 bytes is still shown as 1024.0 KB. Exactly 1048576 bytes (1024 × 1024)
    // switches the unit to MB, and 734003200 / 1048576 gives 700.0 MB.
    const std::vector<std::pair<std::int64_t, QString>> sizes{
        {0, "0.0 KB"}, {1536, "1.5 KB"}, {1048575, "1024.0 KB"}, {1048576, "1.0 MB"}, {734003200, "700.0 MB"}};
    for (const auto& [bytes, text] : sizes) EXPECT_EQ(DataCaptureDialog::_formatSize(bytes), text) << bytes;
    EXPECT_EQ(DataCaptureDialog::_profileLabel(QStringLiteral("training_candidate")), QStringLiteral("Training candidate"));
    EXPECT_EQ(DataCaptureDialog::_profileLabel(QStringLiteral("debug_incident")), QStringLiteral("Debug incident"));
    // Both a missing profile and an unknown id fall back to the generic "Capture profile" label.
    EXPECT_EQ(DataCaptureDialog::_profileLabel(std::nullopt), QStringLiteral("Capture profile"));
    EXPECT_EQ(DataCaptureDialog::_profileLabel(QStringLiteral("x")), QStringLiteral("Capture profile"));
}

TEST_F(DataCaptureDialogTest, StartsMarksAndStopsASessionFromTheChoicesMade) {
    auto dialog = open();
    // Before storage is ready the path is empty and cannot be opened.
    EXPECT_EQ(child<QLabel>(*dialog, "capture_path")->text(), QStringLiteral("Path: "));
    EXPECT_FALSE(child<QPushButton>(*dialog, "capture_show_in_folder")->isEnabled());
    // Path and show-in-folder only become usable once the service's storage has been initialised.
    await(service->initialize());
    pump();
    EXPECT_EQ(child<QLabel>(*dialog, "capture_path")->text(), QStringLiteral("Path: ") + service->capturesPath());
    EXPECT_TRUE(child<QPushButton>(*dialog, "capture_show_in_folder")->isEnabled());
    EXPECT_FALSE(child<QPushButton>(*dialog, "capture_mark")->isEnabled());
    EXPECT_EQ(child<QPushButton>(*dialog, "capture_start_stop")->text(), QStringLiteral("Start capture"));
    // The pre-trigger choice is hidden for the default profile and only appears once
    // debug_incident is chosen below.
    EXPECT_FALSE(child<QWidget>(*dialog, "capture_pre_trigger")->isVisible());
    lvtest::saveScreenshot(*dialog, QStringLiteral("data_capture_idle"));

    // robot_present starts out selected, so this click deselects it. The dialog keeps the other
    // two labels in click order, but the manifest stores them as color_target, other.
    child<QPushButton>(*dialog, "capture_label_robot_present")->click();
    child<QPushButton>(*dialog, "capture_label_other")->click();
    child<QPushButton>(*dialog, "capture_label_color_target")->click();
    EXPECT_EQ(dialog->labels(), (QStringList{"other", "color_target"}));
    // The surrounding spaces are trimmed before the notes reach the manifest.
    child<QLineEdit>(*dialog, "capture_notes")->setText(QStringLiteral("  left turn wobble  "));
    choose(*dialog, "capture_profile", QStringLiteral("debug_incident"));
    EXPECT_TRUE(child<QWidget>(*dialog, "capture_pre_trigger")->isVisible());
    EXPECT_EQ(child<QPushButton>(*dialog, "capture_mark")->text(), QStringLiteral("Freeze incident"));
    // A pre-trigger of 5 and a post-trigger of 60 are written to the manifest in milliseconds, as
    // pre_ms 5000 and post_ms 60000.
    choose(*dialog, "capture_pre_trigger", 5);
    choose(*dialog, "capture_post_trigger", 60);
    child<QCheckBox>(*dialog, "capture_verbose_inference")->setChecked(true);
    // A sample rate of 0 is stored as "all" in the manifest. When no rate is chosen, the manifest
    // gets 5.
    choose(*dialog, "capture_sample_rate", 0);
    pump();
    lvtest::saveScreenshot(*dialog, QStringLiteral("data_capture_debug_choices"));

    press(*dialog, "capture_start_stop");
    // Starting is asynchronous, so the test waits on the service itself rather than on the button.
    ASSERT_TRUE(lvtest::waitFor([&] { return service->isCapturing(); }));
    pump();
    EXPECT_EQ(child<QPushButton>(*dialog, "capture_start_stop")->text(), QStringLiteral("Stop capture"));
    EXPECT_TRUE(child<QPushButton>(*dialog, "capture_mark")->isEnabled());
    // While recording, cancel, notes, label buttons and sample rate are locked so the session's
    // settings cannot change.
    EXPECT_FALSE(child<QPushButton>(*dialog, "capture_cancel")->isEnabled());
    EXPECT_FALSE(child<QLineEdit>(*dialog, "capture_notes")->isEnabled());
    EXPECT_FALSE(child<QPushButton>(*dialog, "capture_label_other")->isEnabled());
    EXPECT_FALSE(child<QComboBox>(*dialog, "capture_sample_rate")->isEnabled());
    // Advancing the fake clock by 3000 ms fires the dialog's timer, and the status then reads 3s.
    clock.advance(3000);  // the dialog's own timer moves the seconds on
    EXPECT_EQ(child<QLabel>(*dialog, "capture_status")->text(),
              QStringLiteral("Recording: 3s \u00B7 0 frames \u00B7 0.0 KB"));
    lvtest::saveScreenshot(*dialog, QStringLiteral("data_capture_recording"));
    // The running session's manifest is already on disk in the working folder before the session
    // is stopped.
    const Json manifest = Json::parse(readFile(working() / "manifest.json"));
    EXPECT_EQ(manifest["labels"].dump(), R"(["color_target","other"])");
    EXPECT_EQ(manifest["notes"], "left turn wobble");
    EXPECT_EQ(manifest["sample_fps"], "all");
    EXPECT_EQ(manifest["robot_connected"], true);
    EXPECT_EQ(manifest["app_version"], "1.4.0");
    EXPECT_EQ(manifest["build_number"], "77");
    EXPECT_EQ(manifest["detector"]["color"]["impl"], "native_opencv");
    EXPECT_EQ(manifest["debug_window"].dump(),
              R"({"pre_ms":5000,"post_ms":60000,"trigger_t":null,"verbose_inference":true,"sim_state":false})");

    // With the debug profile, this single press journals both a mark and an incident_trigger, in
    // that order.
    press(*dialog, "capture_mark");
    press(*dialog, "capture_start_stop");
    ASSERT_TRUE(lvtest::waitFor([&] { return !service->isCapturing() && !service->isStopping(); }));
    pump();
    EXPECT_EQ(typesOf(zippedJournal()), (std::vector<std::string>{"mark", "incident_trigger"}));
    EXPECT_EQ(zippedJournal()[0]["label"], "other");
    EXPECT_EQ(zippedJournal()[0]["note"], "left turn wobble");
    EXPECT_EQ(child<QPushButton>(*dialog, "capture_start_stop")->text(), QStringLiteral("Start capture"));
    // After stopping, the status line is hidden and the finished session appears as a row.
    EXPECT_FALSE(child<QLabel>(*dialog, "capture_status")->isVisible());

    auto rows = sessionRows(*dialog);
    ASSERT_EQ(rows.size(), 1u);
    // A finished session has no recover button. The row's second label is its subtitle, which
    // begins with the profile's display name.
    EXPECT_FALSE(rows[0]->findChild<QToolButton*>(QStringLiteral("capture_recover")));
    const QString subtitle = rows[0]->findChildren<QLabel*>()[1]->text();
    EXPECT_TRUE(subtitle.startsWith(QStringLiteral("Debug incident \u00B7 "))) << subtitle.toStdString();
    lvtest::saveScreenshot(*dialog, QStringLiteral("data_capture_stopped"));
    press(*dialog, "capture_show_in_folder");
    EXPECT_EQ(opened, QStringList{service->capturesPath()});
    // Deleting through the row removes the session from the service and removes its zip from disk.
    rows[0]->findChild<QToolButton*>(QStringLiteral("capture_delete"))->click();
    ASSERT_TRUE(lvtest::waitFor([&] { return service->sessions().empty(); }));
    pump();
    EXPECT_TRUE(sessionRows(*dialog).empty());
    EXPECT_FALSE(fs::exists(zip()));
}

TEST_F(DataCaptureDialogTest, WithNoLabelAMarkSaysOther) {
    // Opens with the robot disconnected; deselecting the only default label leaves the label list
    // empty.
    auto dialog = open(false);
    child<QPushButton>(*dialog, "capture_label_robot_present")->click();
    press(*dialog, "capture_start_stop");
    ASSERT_TRUE(lvtest::waitFor([&] { return service->isCapturing(); }));
    press(*dialog, "capture_mark");
    // Stops through the service directly, not through the dialog; the zipped manifest and journal
    // are the same either way.
    await(service->stop());
    EXPECT_EQ(zippedManifest()["labels"].dump(), "[]");
    EXPECT_EQ(zippedManifest()["robot_connected"], false);
    EXPECT_EQ(zippedManifest()["sample_fps"], 5);
    EXPECT_EQ(zippedJournal()[0]["label"], "other");
}

TEST_F(DataCaptureDialogTest, InterruptedSessionsAreRecoveredOrDeletedAndARunningSessionShowsAgain) {
    // One interrupted session that can be finished, and one whose journal is damaged.
    startSession();
    service->recordTx(QStringLiteral("kept"));
    clock.advance(10000);
    pump();
    service.reset();
    pump();
    // A second partial folder reuses the real manifest, but its events journal has a non-JSON line
    // between two valid ones.
    const fs::path broken = captures() / "lumenvole-capture-v2-macos-20250101T000000Z-00000000.partial";
    fs::create_directories(broken / "frames");
    fs::copy_file(working() / "manifest.json", broken / "manifest.json");
    std::ofstream(broken / "events.jsonl") << "{\"t\":0,\"type\":\"tx\"}\nnot json\n{\"t\":1,\"type\":\"tx\"}\n";

    // A fresh service reads both leftover folders during initialize, before the dialog opens.
    service = make();
    await(service->initialize());
    auto dialog = open();
    pump();
    auto rows = sessionRows(*dialog);
    ASSERT_EQ(rows.size(), 2u);
    const auto subtitleOf = [](QWidget* row) { return row->findChildren<QLabel*>()[1]->text(); };
    EXPECT_TRUE(subtitleOf(rows[0]).endsWith(QStringLiteral(" \u00B7 Interrupted session")));
    // The damaged session's subtitle carries the validation error. It can be deleted but not
    // recovered.
    EXPECT_TRUE(subtitleOf(rows[1]).contains(QStringLiteral("partial validation failed: ")));
    EXPECT_TRUE(rows[0]->findChild<QToolButton*>(QStringLiteral("capture_recover"))->isEnabled());
    EXPECT_FALSE(rows[1]->findChild<QToolButton*>(QStringLiteral("capture_recover"))->isEnabled());
    EXPECT_TRUE(rows[1]->findChild<QToolButton*>(QStringLiteral("capture_delete"))->isEnabled());
    lvtest::saveScreenshot(*dialog, QStringLiteral("data_capture_interrupted"));

    // Recovery packs the interrupted session into a zip whose journal holds only the single tx
    // event recorded before the service was dropped.
    rows[0]->findChild<QToolButton*>(QStringLiteral("capture_recover"))->click();
    ASSERT_TRUE(lvtest::waitFor([&] { return fs::exists(zip()); }));
    EXPECT_EQ(typesOf(zippedJournal()), std::vector<std::string>{"tx"});
    rows = sessionRows(*dialog);
    // Rows are rebuilt on each refresh, so the list is fetched again on every poll until the
    // recovered row shows as finished, with no recover button.
    ASSERT_TRUE(lvtest::waitFor([&] {
        pump();
        rows = sessionRows(*dialog);
        return rows.size() == 2u && !rows[0]->findChild<QToolButton*>(QStringLiteral("capture_recover"));
    }));

    // A session started elsewhere shows on a new opening with the initial choices.
    lv::CaptureStartOptions debug = options(QStringLiteral("debug_incident"));
    debug.labels = {};
    // Starts a debug session with no labels directly on the service, so the dialog opened next
    // finds a capture already running.
    await(service->start(debug));
    dialog.reset();
    auto reopened = open();
    EXPECT_EQ(child<QPushButton>(*reopened, "capture_start_stop")->text(), QStringLiteral("Stop capture"));
    // The mark button reads "Mark" rather than "Freeze incident", and the labels show the default
    // selection, robot_present. Neither follows the running session's own profile or labels.
    EXPECT_EQ(child<QPushButton>(*reopened, "capture_mark")->text(), QStringLiteral("Mark"));
    EXPECT_TRUE(child<QLabel>(*reopened, "capture_status")->isVisible());
    EXPECT_EQ(reopened->labels(), QStringList{"robot_present"});
    // While capturing, every visible recover and delete button is disabled.
    for (QToolButton* button : reopened->findChildren<QToolButton*>()) {
        if (button->isVisible()) {
            EXPECT_FALSE(button->isEnabled()) << button->objectName().toStdString();
        }
    }
    reopened.reset();
    EXPECT_TRUE(service->isCapturing());  // closing never stops a session
    await(service->stop());
}

}  // namespace

namespace {

TEST_F(DataCaptureDialogTest, WhileASessionStopsNoStoredSessionCanBeRecoveredOrDeleted) {
    // An interrupted session from an earlier run, under a name of its own.
    startSession();
    service->recordTx(QStringLiteral("kept"));
    clock.advance(10000);
    pump();
    service.reset();
    pump();
    // Moving the interrupted folder out of working() to a distinct partial name keeps it apart
    // from the session started below.
    const std::string earlier = "lumenvole-capture-v2-macos-20250101T000000Z-11111111.partial";
    fs::rename(working(), captures() / earlier);

    service = make();
    await(service->initialize());
    auto dialog = open();
    startSession();
    service->recordTx(QStringLiteral("recording"));
    pump();
    // Rows replaced by a redraw are only marked for deletion, so deferred deletes are flushed
    // first; otherwise stale, still-enabled buttons would be counted.
    const auto buttons = [&] {
        // Rows replaced by a redraw go at the next turn of the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return dialog->findChildren<QToolButton*>();
    };

    // The stop is not awaited, which keeps the service in its stopping state while the checks run.
    const auto stopped = service->stop();
    ASSERT_TRUE(service->isStopping());
    const auto whileStopping = buttons();
    ASSERT_FALSE(whileStopping.empty());
    for (QToolButton* button : whileStopping)
        EXPECT_FALSE(button->isEnabled()) << button->objectName().toStdString() << " is enabled during the stop";
    // The start/stop button already reads "Start capture" while the stop is still in progress.
    EXPECT_EQ(child<QPushButton>(*dialog, "capture_start_stop")->text(), QStringLiteral("Start capture"));

    await(stopped);
    // Once the stop completes, a poll with pumping waits for the earlier interrupted session's
    // recover button to be enabled again.
    ASSERT_TRUE(lvtest::waitFor([&] {
        pump();
        for (QToolButton* button : buttons())
            if (button->objectName() == QStringLiteral("capture_recover") && button->isEnabled()) return true;
        return false;
    }));
    lvtest::saveScreenshot(*dialog, QStringLiteral("data_capture_after_stop"));
}

}  // namespace
