/*
 * Tests the firmware badge in three ways. RobotFirmwareBadgeState runs Wi-Fi updates against a
 * simulated robot's OTA receiver on loopback, with timers on a hand-driven clock and frames pumped
 * by hand. The presentation helpers are checked for their texts and value semantics.
 * RobotFirmwareBadgeView is checked for which widgets each surface shows, their contrast, their
 * wrapping, and the confirm dialog. BadgeRig keeps the inputs a page would hand the badge as plain
 * fields. values() turns them into a RobotFirmwareBadge, and rebuild() passes that through
 * didUpdateWidget, so a test changes fields and then rebuilds. Fake time moves only through
 * advance(), which also lets real time pass so the sockets can answer.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QSettings>
#include <QTemporaryDir>
#include <cmath>

#include "app/features/firmware_badge/developer_options_card.h"
#include "app/features/firmware_badge/robot_firmware_badge_state.h"
#include "app/features/firmware_badge/robot_firmware_badge_view.h"
#include "app/features/scaffold/design_scaffold.h"
#include "core/foundation/asset_bundle.h"
#include "tests/robot_sim/sim_fixture.h"
#include "tests/support/fake_clock.h"
#include "tests/support/screenshot.h"
#include "ui/theme/lumenvole_theme.h"

// The firmware badge's update flow against the simulated robot's receiver on
// loopback, its waits on the hand-driven clock; its presentation and look.

using namespace lv;
using Surface = RobotFirmwareOtaSurface;

namespace {

// A badge state wired to a running simulated robot. The constructor returns only after the first
// capability probe has finished.
struct BadgeRig {
    // Declared first so the robot is running before the constructor builds the OTA client from its
    // web port.
    std::unique_ptr<sim::SimulatedRobot> robot = lvtest::startRobot();
    lvtest::FakeClock clock;
    ManualFrameScheduler frames;
    QTemporaryDir folder;
    // Preferences live in the rig's own temporary folder, so no rig sees another's settings.
    QSettings prefs{folder.filePath("prefs.ini"), QSettings::IniFormat};
    std::shared_ptr<RobotOtaClient> ota;
    std::unique_ptr<RobotFirmwareBadgeState> state;
    // What the page would hand the badge.
    bool connected = true;
    QString firmware = QStringLiteral("V1.2.0");
    int battery = 80;
    int protocol = 2;
    int messages = 1;
    // nullopt stands for a network check that cannot tell; only false counts as being off the
    // robot's Wi-Fi.
    std::optional<bool> onRobotNetwork = true;
    // The answer the confirmation gives; confirmations counts how often it was asked.
    bool confirm = true;
    int confirmations = 0;
    int reconnects = 0;
    // The last confirmedAttempt already taken up, so each install changes the reported firmware
    // only once.
    int installsSeen = 0;
    // Set: the image the badge uploads instead of the one the application carries.
    std::shared_ptr<RobotFirmwareImageSource> imageSource;

    explicit BadgeRig(RobotOtaClient::Timing timing = {}) {
        ota = std::make_shared<RobotOtaClient>(QUrl(QStringLiteral("http://127.0.0.1:%1/ota").arg(robot->webPort())),
                                               nullptr, timing);
        // Sets the simulated receiver's restartRefuseMs to 100 ms, which keeps the restart that
        // tests wait through short.
        robot->ota().settings().restartRefuseMs = 100;
        RobotFirmwareBadgeState::Environment env;
        env.timers = &clock;
        env.clock = &clock;
        env.frames = &frames;
        env.prefs = &prefs;
        // The int argument is ignored; each call is counted and answered at once with confirm.
        env.confirmUpdate = [this](int) {
            ++confirmations;
            return readyFuture(confirm);
        };
        state = std::make_unique<RobotFirmwareBadgeState>(values(), env);
        state->initState();
        // One frame and a settled probe leave otaCapability known before any test starts.
        frames.pump();
        settleProbe();
    }
    // Builds a fresh snapshot of the fields on each call. The lambdas capture this, so they read
    // onRobotNetwork and the robot when the badge calls them, not when values() ran.
    RobotFirmwareBadge values() {
        RobotFirmwareBadge b;
        b.appVersion = "1.4.2";
        b.batteryPercent = battery;
        b.robotMessageCount = messages;
        b.firmwareImageSource = imageSource ? imageSource
                                            : std::make_shared<BundledRobotFirmwareImageSource>(std::make_shared<FileAssetBundle>());
        // A disconnected robot is handed an empty firmware version.
        b.firmwareVersion = connected ? firmware : QString();
        b.isOnRobotNetwork = [this] { return readyFuture(onRobotNetwork); };
        b.prepareRobotForUpdate = [] { return readyFuture(); };
        // The page reopens the link; a robot that restarted into a new image
        // answers with its version, as its hello would.
        b.reconnectAfterUpdate = [this] {
            ++reconnects;
            const int installs = robot->ota().installState().confirmedAttempt;
            // Only a robot that is accepting again and has confirmed a newer attempt answers with
            // its new version. The message count goes up so the badge sees a new hello, which it
            // receives only at the next rebuild().
            if (robot->isAccepting() && installs > installsSeen) {
                installsSeen = installs;
                firmware = robot->settings().firmwareVersion;
                ++messages;
            }
            return readyFuture();
        };
        b.otaClient = ota;
        b.protocolVersion = protocol;
        b.robotConnected = connected;
        return b;
    }
    void rebuild() { state->didUpdateWidget(values()); }
    void settleProbe() {
        frames.pump();
        lvtest::waitUntil([&] { return !state->probing(); });
    }
    // Runs the update until it waits for something the test must do.
    void waitForStatus(const QString& prefix, int ms = lvtest::kLinkWaitMs) {
        // Polls real time until the status begins with prefix, which lets the network and the
        // badge's work run meanwhile.
        lvtest::waitUntil([&] { return state->statusText() && state->statusText()->startsWith(prefix); }, ms);
    }
    QString status() const { return state->statusText().value_or(QStringLiteral("(none)")); }
    // Fake time in steps, letting the network answer between them.
    void advance(int ms) {
        // Moves in steps of at most 500 ms; for example, advance(1200) takes 500, 500 and 200.
        // Each step is followed by 5 ms of real time for loopback answers and a pumped frame.
        for (int t = 0; t < ms; t += 500) {
            clock.advance(std::min(500, ms - t));
            lvtest::runFor(5);
            frames.pump();
        }
    }
};

}  // namespace

TEST(FirmwareUpdateFlow, RunsFromTheBadgeToAConfirmedInstall) {
    BadgeRig rig;
    ASSERT_TRUE(rig.robot);
    ASSERT_TRUE(rig.state->otaCapability()) << rig.status().toStdString();
    EXPECT_EQ(rig.state->presentation().surface, Surface::controls);
    EXPECT_TRUE(rig.state->presentation().updateEnabled);
    lvtest::waitUntil([&] { return rig.state->appImageBuildId().has_value(); });
    EXPECT_TRUE(rig.state->presentation().buildIdentityText->contains("App carries build "));

    // One confirmation is asked for, and the upload then runs until the status reports the restart
    // with progress at 1.0.
    rig.state->startFirmwareUpdate();
    EXPECT_EQ(rig.confirmations, 1);
    EXPECT_TRUE(rig.state->updating());
    rig.waitForStatus(QStringLiteral("Restarting Lumenvole"));
    ASSERT_EQ(rig.status(), "Restarting Lumenvole\u2026");
    EXPECT_EQ(rig.state->updateProgress(), 1.0);
    ASSERT_EQ(rig.robot->ota().uploads().size(), 1);
    EXPECT_FALSE(rig.state->presentation().updateEnabled) << "no second update meanwhile";
    // A second start while updating neither asks again nor uploads again.
    rig.state->startFirmwareUpdate();
    EXPECT_EQ(rig.confirmations, 1);

    // The robot restarts; nothing is confirmed before its hello.
    ASSERT_TRUE(lvtest::waitUntil([&] { return !rig.robot->isAccepting(); }));
    ASSERT_TRUE(lvtest::waitUntil([&] { return rig.robot->isAccepting(); }));
    // Fake time only: the first reconnect is due at 8 s, so 7.5 s brings none and another 0.5 s
    // brings exactly one.
    rig.advance(7500);
    EXPECT_EQ(rig.reconnects, 0) << "the first reconnect comes after 8 s";
    rig.advance(500);
    EXPECT_EQ(rig.reconnects, 1);
    // Hands the badge the robot's new version and message count, which it needs before it can
    // report the install as confirmed.
    rig.rebuild();
    rig.waitForStatus(QStringLiteral("Firmware update installed"));
    EXPECT_EQ(rig.status(), "Firmware update installed and confirmed.");
    EXPECT_FALSE(rig.state->updating());
    EXPECT_FALSE(rig.state->showUsbRepairHint());
    rig.settleProbe();
    EXPECT_EQ(rig.state->otaCapability()->installGeneration, 1) << "probed again after success";
    // Forty fake seconds later the status has not changed, so no confirmation or retry timer is
    // still pending.
    rig.advance(40000);
    EXPECT_EQ(rig.status(), "Firmware update installed and confirmed.") << "no timer left running";
}

TEST(FirmwareUpdateFlow, EachFailureEndsInItsOwnText) {
    struct Case {
        const char* name;
        std::function<void(BadgeRig&)> setUp;
        int advanceMs;
        const char* text;
    };
    // advanceMs 0 means the failure comes during the upload. A positive value waits for the
    // restart and then moves fake time. A negative value does the same with its magnitude, but
    // first takes the device off the robot's Wi-Fi.
    const Case cases[] = {
        {"receiver busy",
         [](BadgeRig& r) { r.robot->ota().settings().upload = sim::OtaUploadMode::errorWithJson; }, 0,
         "Firmware update failed: Update receiver busy (HTTP 503)"},
        {"handshake mismatch",
         [](BadgeRig& r) { r.robot->ota().settings().upload = sim::OtaUploadMode::bytesOneShort; }, 0,
         "Firmware update failed: Invalid upload confirmation: Receiver SHA/length/version "
         "handshake mismatch"},
        {"bad JSON", [](BadgeRig& r) { r.robot->ota().settings().upload = sim::OtaUploadMode::badJson; }, 0,
         "Firmware update failed: Invalid upload confirmation: Malformed upload response"},
        {"image too large",
         [](BadgeRig& r) {
             // The slot is shrunk and the receiver probed again, so the badge knows the new limit
             // before the update starts and refuses without uploading.
             r.robot->ota().settings().maxSize = 1000;
             r.state->probeOtaReceiver();
             r.settleProbe();
         },
         0,
         "Firmware update failed: Firmware image does not fit the robot OTA slot."},
        {"unchanged install generation",
         [](BadgeRig& r) { r.robot->ota().settings().upload = sim::OtaUploadMode::unchangedGeneration; }, 8000,
         "The robot rebooted, but the installed firmware identity could not be confirmed. Check its firmware build "
         "before trying again."},
        {"no receipt schema",
         [](BadgeRig& r) { r.robot->ota().settings().capability = sim::OtaCapabilityMode::noReceiptSchema; }, 8000,
         "The robot rebooted, but this update has no complete install receipt."},
        {"silence after the body, still on the robot's Wi-Fi",
         [](BadgeRig& r) { r.robot->ota().settings().upload = sim::OtaUploadMode::silentAfterBody; }, 31000,
         "The robot did not report the expected firmware before the confirmation timeout. Reconnect to LumenVole "
         "and check its firmware version before trying again."},
        {"the robot stops taking the image part-way",
         [](BadgeRig& r) {
             // Far larger than the loopback buffers, so the stall comes before the last byte.
             struct Big final : RobotFirmwareImageSource {
                 UiFuture<RobotFirmwareImage> load() override {
                     // 64 << 20 is 67,108,864 bytes, much more than loopback buffers hold, so the
                     // receiver's stopping stalls the write.
                     return readyFuture(RobotFirmwareImage("V1.2.0", QByteArray(64 << 20, '\x5a')));
                 }
             };
             r.imageSource = std::make_shared<Big>();
             r.robot->ota().settings().maxSize = 64 << 20;
             r.robot->ota().settings().upload = sim::OtaUploadMode::stopReading;
             // The rebuild is needed for the badge to take the new image source; the re-probe is
             // needed for it to learn the larger slot.
             r.rebuild();
             r.state->probeOtaReceiver();
             r.settleProbe();
         },
         0,
         "Firmware update failed: the robot took no more of the image for 300 ms"},
        {"connection cut after the body, off the robot's Wi-Fi",
         [](BadgeRig& r) {
             r.robot->ota().settings().upload = sim::OtaUploadMode::resetAfterBody;
         },
         -31000,
         "This device is no longer on LumenVole Wi-Fi, so the firmware update could not be confirmed. Rejoin "
         "LumenVole in Wi-Fi settings and check its firmware version before trying again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // 300 ms stall and answer timeouts make the stalled write fail quickly, and that figure
        // appears in its text.
        BadgeRig rig({.writeStallTimeoutMs = 300, .answerTimeoutMs = 300});
        ASSERT_TRUE(rig.state->otaCapability());
        c.setUp(rig);
        rig.state->startFirmwareUpdate();
        const bool offNetworkLater = c.advanceMs < 0;
        const int advance = std::abs(c.advanceMs);
        if (advance > 0) {
            rig.waitForStatus(QStringLiteral("Restarting Lumenvole"));
            ASSERT_EQ(rig.status(), "Restarting Lumenvole\u2026");
            lvtest::waitUntil([&] { return rig.robot->isAccepting(); });
            // Both are done in one statement: the check now answers false, and the rebuild hands
            // that to the badge.
            if (offNetworkLater) rig.onRobotNetwork = false, rig.rebuild();
            // The first advance stops at 8 s, when the reconnect has run, and the rebuild delivers
            // the hello. The rest moves on from there; for example, 31000 gives 8000, a rebuild,
            // then 23000.
            rig.advance(std::min(advance, 8000));
            rig.rebuild();
            if (advance > 8000) rig.advance(advance - 8000);
        }
        // The first 20 characters of the expected text are enough to tell when the flow has ended.
        rig.waitForStatus(QString::fromLatin1(c.text).left(20));
        EXPECT_EQ(rig.status(), c.text);
        EXPECT_FALSE(rig.state->updating());
        // Every failure shows the USB repair hint, and the trailing widget built for a badge that
        // is not updating keeps its USB entry enabled.
        EXPECT_TRUE(rig.state->showUsbRepairHint());
        EXPECT_EQ(rig.state->presentation().usbRepairHintText, kUsbRepairHintText);
        const std::unique_ptr<QWidget> trailing(makeFirmwareBadgeTrailing(rig.state->updating(), [] {}, nullptr));
        const auto* usb = trailing->findChild<QAbstractButton*>(QStringLiteral("usb_flash_entry"));
        ASSERT_NE(usb, nullptr);
        EXPECT_TRUE(usb->isEnabled()) << "the USB repair is reachable after a failed update";
        if (QString::fromLatin1(c.name) == "image too large") {
            EXPECT_TRUE(rig.robot->ota().uploads().isEmpty());
        }
    }
}

TEST(FirmwareUpdateFlow, LeavingTheRobotsWifiDuringTheUploadFailsAtTheNextCheck) {
    // A 60 s answer timeout keeps the client's own timeout from ending the silent upload, so only
    // the network check can fail it.
    BadgeRig rig({.answerTimeoutMs = 60000});
    ASSERT_TRUE(rig.state->otaCapability());
    rig.robot->ota().settings().upload = sim::OtaUploadMode::silentAfterBody;
    rig.state->startFirmwareUpdate();
    rig.waitForStatus(QStringLiteral("Uploading firmware"));
    lvtest::waitUntil([&] { return rig.robot->ota().uploads().size() == 1; });
    // While the check cannot tell, two seconds pass with the upload still pending; only false ends
    // it, within the next 2 s.
    rig.onRobotNetwork = std::nullopt;  // a check that cannot tell
    rig.rebuild();
    rig.advance(2000);
    EXPECT_EQ(rig.status(), "Uploading firmware\u2026") << "no answer is not a failure";
    rig.onRobotNetwork = false;
    rig.rebuild();
    rig.advance(2000);
    EXPECT_EQ(rig.status(), "This device left LumenVole Wi-Fi during the firmware upload, so the update could not be "
                            "confirmed. Rejoin LumenVole in Wi-Fi settings and check its firmware version before "
                            "trying again.");
}

TEST(FirmwareUpdateFlow, CancelAndIneligibleRobotsStartNothing) {
    BadgeRig rig;
    ASSERT_TRUE(rig.state->otaCapability());
    // A declined confirmation starts nothing and leaves no status text.
    rig.confirm = false;
    rig.state->startFirmwareUpdate();
    EXPECT_FALSE(rig.state->updating());
    EXPECT_FALSE(rig.state->statusText());
    // At 25% the update is disabled, so the required charge is strictly above 25%. Starting then
    // does not even ask for confirmation.
    rig.battery = 25;
    rig.rebuild();
    EXPECT_FALSE(rig.state->presentation().updateEnabled);
    EXPECT_EQ(rig.state->presentation().unavailableText, "Charge Lumenvole above 25% before updating.");
    rig.state->startFirmwareUpdate();
    EXPECT_EQ(rig.confirmations, 1) << "the dialog is not even shown";

    // "V1.1.0" counts as legacy: it is not probed and gets the status-only surface. "V1.2.0-rc" is
    // neither eligible nor legacy and gets no surface.
    rig.firmware = "V1.1.0";
    rig.rebuild();
    rig.settleProbe();
    EXPECT_FALSE(rig.state->otaCapability()) << "no probe of a legacy robot";
    EXPECT_EQ(rig.state->presentation().surface, Surface::statusOnly);
    rig.firmware = "V1.2.0-rc";
    rig.rebuild();
    EXPECT_EQ(rig.state->presentation().surface, Surface::none) << "neither eligible nor legacy";
}

TEST(FirmwareUpdateFlow, ABuildWithoutFirmwareOffersNoUpdate) {
    BadgeRig rig;
    ASSERT_TRUE(rig.state->otaCapability());
    QTemporaryDir empty;
    // A bundle over an empty folder has no firmware image, so the controls stay but the update is
    // disabled with its own text.
    rig.imageSource = std::make_shared<BundledRobotFirmwareImageSource>(std::make_shared<FileAssetBundle>(empty.path()));
    rig.rebuild();
    rig.settleProbe();
    const RobotFirmwareBadgePresentation p = rig.state->presentation();
    EXPECT_EQ(p.surface, Surface::controls);
    EXPECT_FALSE(p.updateEnabled);
    EXPECT_EQ(p.unavailableText, "Firmware image source awaits approval.");
    rig.state->startFirmwareUpdate();
    EXPECT_EQ(rig.confirmations, 0) << "the confirmation is not even shown";
    EXPECT_FALSE(rig.state->updating());
    EXPECT_FALSE(rig.state->statusText());
    EXPECT_TRUE(rig.robot->ota().uploads().isEmpty());
    // The three callbacks are, in order, the badge tap, the update and the probe retry, as the
    // next test's counters show.
    RobotFirmwareBadgeView view(p, {[] {}, [] {}, [] {}});
    view.adjustSize();
    auto* update = view.findChild<QAbstractButton*>("firmware_update_button");
    ASSERT_TRUE(update);
    EXPECT_FALSE(update->isEnabled());
    lvtest::saveScreenshot(view, "badge-no-carried-firmware");
}

TEST(FirmwareUpdateFlow, AStaleProbeAnswerIsIgnored) {
    BadgeRig rig;
    // The receiver never answers. Disconnecting mid-probe ends probing at once, and 3.5 s of real
    // time lets the old probe fail late without effect.
    rig.robot->ota().settings().capability = sim::OtaCapabilityMode::silent;
    rig.state->probeOtaReceiver();
    EXPECT_TRUE(rig.state->probing());
    rig.connected = false;
    rig.rebuild();
    rig.frames.pump();
    EXPECT_FALSE(rig.state->probing());
    EXPECT_FALSE(rig.state->otaCapability());
    lvtest::runFor(3500);
    EXPECT_EQ(rig.state->presentation().surface, Surface::none) << "the late failure of the old probe changes nothing";
}

TEST(FirmwareBadgePresentation, TextsAndValueSemantics) {
    // A build identity needs the app's build; the robot's build, when known, comes first, joined
    // by a middle dot.
    EXPECT_EQ(robotFirmwareBuildIdentityText(std::nullopt, std::nullopt), std::nullopt);
    EXPECT_EQ(robotFirmwareBuildIdentityText(QString("1a2b3c4d"), std::nullopt), "App carries build 1a2b3c4d");
    EXPECT_EQ(robotFirmwareBuildIdentityText(QString("1a2b3c4d"), QString("99aa88bb")),
              "Robot build 99aa88bb \u00B7 App carries build 1a2b3c4d");
    EXPECT_EQ(robotFirmwareOtaUnavailableMessage(std::nullopt, true), "");
    EXPECT_EQ(robotFirmwareOtaUnavailableMessage(RobotOtaIneligibility::imageSourceUnavailable, true),
              "Firmware image source awaits approval.");
    EXPECT_TRUE(robotFirmwareOtaUnavailableMessage(RobotOtaIneligibility::legacyProtocol, false)
                    .startsWith("This robot can't update over Wi-Fi yet."));
    // Equal presentations hash alike; changing only progress breaks equality.
    RobotFirmwareBadgePresentation a{.appVersion = "1.0", .progress = 0.5};
    RobotFirmwareBadgePresentation b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<RobotFirmwareBadgePresentation>{}(a), std::hash<RobotFirmwareBadgePresentation>{}(b));
    b.progress = 0.6;
    EXPECT_NE(a, b);
    EXPECT_EQ(toString(Surface::probeRetry), "RobotFirmwareOtaSurface.probeRetry");
    EXPECT_EQ(a.toString(),
              "RobotFirmwareBadgePresentation(appVersion: 1.0, firmwareVersion: , surface: RobotFirmwareOtaSurface.none, "
              "updateEnabled: false, updating: false, progress: 0.5, statusText: null, unavailableText: null, "
              "buildIdentityText: null, usbRepairHintText: null)");
    // The app version gains a lowercase v. The firmware version is trimmed and a leading V
    // lowercased, and text that is not a version is kept as it is. The two are joined by a space
    // and a newline.
    EXPECT_EQ(RobotFirmwareBadgeView::badgeText("1.4.2", ""), "v1.4.2");
    // One spelling of versions: the robot's "V1.2.0" is written as the app's "v1.4.2".
    EXPECT_EQ(RobotFirmwareBadgeView::badgeText("1.4.2", "V1.2.0 "), "v1.4.2 \nv1.2.0");
    EXPECT_EQ(RobotFirmwareBadgeView::badgeText("1.4.2", "v1.2.0"), "v1.4.2 \nv1.2.0");
    EXPECT_EQ(RobotFirmwareBadgeView::badgeText("1.4.2", "Vendor build"), "v1.4.2 \nVendor build");
}

TEST(FirmwareBadgeView, EachSurfaceShowsItsControlsByKey) {
    // shown and hidden are object names that must and must not exist in the view; the probing case
    // lists none and checks only the badge.
    struct Case {
        const char* picture;
        RobotFirmwareBadgePresentation p;
        std::vector<const char*> shown;
        std::vector<const char*> hidden;
    };
    const QString hint = kUsbRepairHintText;
    const Case cases[] = {
        {"badge-none", {.appVersion = "1.4.2"}, {"app_version_badge"}, {"firmware_update_button"}},
        {"badge-status-only",
         {.appVersion = "1.4.2", .firmwareVersion = "V1.1.0", .surface = Surface::statusOnly,
          .statusText = robotFirmwareOtaUnavailableMessage(RobotOtaIneligibility::legacyProtocol, true)},
         {"app_version_badge"},
         {"firmware_update_button", "firmware_update_progress"}},
        {"badge-probing", {.appVersion = "1.4.2", .firmwareVersion = "V1.2.0", .surface = Surface::probing}, {}, {}},
        {"badge-probe-retry", {.appVersion = "1.4.2", .firmwareVersion = "V1.2.0", .surface = Surface::probeRetry},
         {"firmware_update_probe_retry"}, {"firmware_update_button"}},
        {"badge-controls",
         {.appVersion = "1.4.2", .firmwareVersion = "V1.2.0", .surface = Surface::controls, .updateEnabled = true,
          .buildIdentityText = QString("Robot build 99aa88bb \u00B7 App carries build 1a2b3c4d")},
         {"firmware_update_button", "firmware_build_identity"},
         {"firmware_update_progress", "firmware_usb_repair_hint"}},
        {"badge-controls-battery-low",
         {.appVersion = "1.4.2", .firmwareVersion = "V1.2.0", .surface = Surface::controls,
          .unavailableText = QString("Charge Lumenvole above 25% before updating.")},
         {"firmware_update_button"},
         {}},
        {"badge-updating",
         {.appVersion = "1.4.2", .firmwareVersion = "V1.2.0", .surface = Surface::controls, .updating = true,
          .progress = 0.4, .statusText = QString("Uploading firmware\u2026")},
         {"firmware_update_button", "firmware_update_progress"},
         {}},
        {"badge-failed",
         {.appVersion = "1.4.2", .firmwareVersion = "V1.2.0", .surface = Surface::controls, .updateEnabled = true,
          .statusText = QString("Firmware update failed: Update receiver busy (HTTP 503)"),
          .usbRepairHintText = hint},
         {"firmware_update_button", "firmware_usb_repair_hint"},
         {"firmware_update_progress"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.picture);
        int updates = 0, retries = 0, taps = 0;
        RobotFirmwareBadgeView view(c.p, {[&] { ++taps; }, [&] { ++updates; }, [&] { ++retries; }});
        view.adjustSize();
        for (const char* key : c.shown) EXPECT_TRUE(view.findChild<QWidget*>(key)) << key;
        for (const char* key : c.hidden) EXPECT_FALSE(view.findChild<QWidget*>(key)) << key;
        auto* badge = view.findChild<QAbstractButton*>("app_version_badge");
        ASSERT_TRUE(badge);
        // The accessible name drops the first character of the firmware version, so "V1.2.0" reads
        // as "1.2.0".
        EXPECT_EQ(badge->accessibleName(), c.p.firmwareVersion.isEmpty()
                                               ? QString("App version 1.4.2")
                                               : "App version 1.4.2; robot firmware " + c.p.firmwareVersion.mid(1));
        badge->click();
        EXPECT_EQ(taps, 1);
        if (auto* update = view.findChild<QAbstractButton*>("firmware_update_button")) {
            EXPECT_EQ(update->isEnabled(), c.p.updateEnabled);
            // QAbstractButton::click does nothing on a disabled button, so a disabled update
            // counts no press.
            update->click();
            EXPECT_EQ(updates, c.p.updateEnabled ? 1 : 0);
        }
        if (auto* retry = view.findChild<QAbstractButton*>("firmware_update_probe_retry")) {
            retry->click();
            EXPECT_EQ(retries, 1);
        }
        lvtest::saveScreenshot(view, c.picture);
    }
}

namespace {

// Relative luminance of an sRGB colour: each channel is linearised, then weighted, so white gives
// 1.0 and black gives 0.0.
double luminance(QColor c) {
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// The ratio runs from 1 for equal colours to (1 + 0.05) / (0 + 0.05) = 21 for white on black.
double contrast(QColor a, QColor b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace

// Each visible text in the view must reach a contrast of 4.5:1 against the pixel it stands on, on
// a page painted in the theme's accent.
TEST(FirmwareBadgeView, EveryTextReadsAtFourAndAHalfToOneOnThePagesBlue) {
    const QString hint = kUsbRepairHintText;
    const QString build = QStringLiteral("Robot build 99aa88bb \u00B7 App carries build 1a2b3c4d");
    const std::pair<const char*, RobotFirmwareBadgePresentation> cases[] = {
        {"badge-readable-retry", {.appVersion = "1.4.2", .firmwareVersion = "V1.2.0", .surface = Surface::probeRetry}},
        {"badge-readable-controls",
         {.appVersion = "1.4.2", .firmwareVersion = "V1.2.0", .surface = Surface::controls, .updateEnabled = true,
          .statusText = QString("Firmware update failed: RobotOtaException (503): Update receiver busy"),
          .buildIdentityText = build, .usbRepairHintText = hint}},
        {"badge-readable-unavailable",
         {.appVersion = "1.4.2", .firmwareVersion = "V1.2.0", .surface = Surface::controls,
          .unavailableText = QString("Charge Lumenvole above 25% before updating."), .buildIdentityText = build}},
        {"badge-readable-status-only",
         {.appVersion = "1.4.2", .firmwareVersion = "V1.1.0", .surface = Surface::statusOnly,
          .statusText = robotFirmwareOtaUnavailableMessage(RobotOtaIneligibility::legacyProtocol, true),
          .usbRepairHintText = hint}},
        // The way into the USB repair reads while the Wi-Fi update runs too, when it is turned off.
        {"badge-readable-updating",
         {.appVersion = "1.4.2", .firmwareVersion = "V1.2.0", .surface = Surface::controls, .updating = true,
          .progress = 0.4, .statusText = QString("Uploading firmware\u2026")}},
    };
    for (const auto& [picture, presentation] : cases) {
        SCOPED_TRACE(picture);
        // The page: the theme's palette and tokens over the accent blue.
        QWidget page;
        // The theme is set first because the accent is read from its tokens; autoFill makes the
        // page paint the Window colour behind the view.
        LumenvoleTheme::setOverride(page, LumenvoleTheme::light());
        const QColor blue = LumenvoleTheme::tokensOf(&page)->neuron.accent;
        page.setAutoFillBackground(true);
        QPalette colours = page.palette();
        colours.setColor(QPalette::Window, blue);
        page.setPalette(colours);
        // Under the badge as the page puts it: the way into the USB repair.
        QWidget* trailing = makeFirmwareBadgeTrailing(presentation.updating, [] {}, nullptr);
        // The view is parented to page, so it is deleted with the page at the end of each
        // iteration.
        auto* view = new RobotFirmwareBadgeView(presentation, {}, trailing, &page);
        view->adjustSize();
        page.resize(view->width() + 40, view->height() + 40);
        view->move(20, 20);
        page.show();
        const QImage shot = page.grab().toImage();
        lvtest::saveScreenshot(page, picture);

        const LumenvoleFirmwareBadgeStyle style = RobotFirmwareBadgeView::styleOf(view);
        int texts = 0;
        for (QWidget* widget : view->findChildren<QWidget*>()) {
            QString text;
            QColor ink;
            // Sampled one pixel left of labels and buttons, where the page or card shows through,
            // but 3 px inside the version badge, which paints its own ground.
            QPoint behind;  // a point of what the text stands on, outside its glyphs
            const QRect box(widget->mapTo(&page, QPoint(0, 0)), widget->size());
            if (auto* label = qobject_cast<QLabel*>(widget)) {
                text = label->text();
                ink = label->palette().color(QPalette::WindowText);
                behind = QPoint(box.left() - 1, box.center().y());
            } else if (widget->objectName() == "app_version_badge") {
                text = static_cast<QAbstractButton*>(widget)->text();
                ink = style.text;
                behind = QPoint(box.left() + 3, box.center().y());
            } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
                text = button->text();
                // A disabled button is measured with its Disabled ButtonText colour, since that is
                // what it draws.
                ink = button->palette().color(button->isEnabled() ? QPalette::Active : QPalette::Disabled,
                                              QPalette::ButtonText);
                behind = QPoint(box.left() - 1, box.center().y());
            }
            // Only widgets with text that are actually visible are counted and measured.
            if (text.isEmpty() || !widget->isVisible()) continue;
            ++texts;
            const QColor ground = shot.pixelColor(behind);
            EXPECT_GE(contrast(ink, ground), 4.5)
                << widget->objectName().toStdString() << " \"" << text.toStdString() << "\": " << ink.name().toStdString()
                << " on " << ground.name().toStdString();
        }
        // At least two texts must have been measured, so a view that hid everything cannot pass.
        EXPECT_GE(texts, 2);
        EXPECT_TRUE(view->findChild<QAbstractButton*>("usb_flash_entry")) << "measured too";
    }
}

// The card as the page shows it, in a layer anchored to the top right corner
// and sized by what the card asks for: each sentence is shown to its last line.
TEST(FirmwareBadgeView, EverySentenceIsShownWholeWhereThePagePutsTheCard) {
    // Each wrapping label must be at least as tall as it needs for its width and lie wholly inside
    // the card.
    const QString build = QStringLiteral("Robot build 99aa88bb \u00B7 App carries build 1a2b3c4d");
    const std::pair<const char*, RobotFirmwareBadgePresentation> cases[] = {
        {"badge-whole-awaits-approval",
         {.appVersion = "1.4.2", .firmwareVersion = "V1.2.0", .surface = Surface::controls,
          .unavailableText = robotFirmwareOtaUnavailableMessage(RobotOtaIneligibility::imageSourceUnavailable, true)}},
        {"badge-whole-awaits-approval-with-build",
         {.appVersion = "1.4.2", .firmwareVersion = "V1.2.0", .surface = Surface::controls,
          .unavailableText = robotFirmwareOtaUnavailableMessage(RobotOtaIneligibility::imageSourceUnavailable, true),
          .buildIdentityText = build}},
        {"badge-whole-status-only",
         {.appVersion = "1.4.2", .firmwareVersion = "V1.1.0", .surface = Surface::statusOnly,
          .statusText = robotFirmwareOtaUnavailableMessage(RobotOtaIneligibility::legacyProtocol, true),
          .usbRepairHintText = QString(kUsbRepairHintText)}},
    };
    for (const auto& [picture, presentation] : cases) {
        SCOPED_TRACE(picture);
        QWidget page;
        page.resize(1400, 900);
        QWidget* trailing = makeFirmwareBadgeTrailing(presentation.updating, [] {}, nullptr);
        // Left without a parent; the PositionedLayer takes the view and is itself parented to the
        // page.
        auto* view = new RobotFirmwareBadgeView(presentation, {}, trailing);
        LayerAnchor anchor;
        anchor.right = 5;
        anchor.top = 5;
        auto* layer = new PositionedLayer(view, anchor, &page);
        page.show();
        // The layer is sized before it is repositioned against the top-right anchor, and the
        // events run so the labels get their final geometry.
        layer->adjustSize();
        layer->reposition();
        QApplication::processEvents();
        int sentences = 0;
        for (const QLabel* label : view->findChildren<QLabel*>()) {
            if (!label->isVisible() || !label->wordWrap() || label->text().isEmpty()) continue;
            ++sentences;
            EXPECT_GE(label->height(), label->heightForWidth(label->width()))
                << "\"" << label->text().toStdString() << "\" is cut";
            const QRect area(label->mapTo(&page, QPoint()), label->size());
            const QRect card(view->mapTo(&page, QPoint()), view->size());
            EXPECT_TRUE(card.contains(area)) << "\"" << label->text().toStdString() << "\" runs past the card";
        }
        EXPECT_GE(sentences, 1);
        lvtest::saveScreenshot(page, picture);
    }
}

TEST(FirmwareBadgeView, TheConfirmDialogAsksWithTheBattery) {
    // The battery figure passed in, 64, appears in the text. Cancel rejects and Confirm accepts,
    // each on a fresh dialog so the results do not mix.
    RobotFirmwareUpdateConfirmDialog dialog(64);
    EXPECT_EQ(dialog.windowTitle(), "Update firmware");
    auto* text = dialog.findChild<QLabel*>("firmware_update_confirm_text");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text(),
              "Keep Lumenvole stationary and powered on. The update will restart the robot. Battery: 64%.");
    dialog.adjustSize();
    lvtest::saveScreenshot(dialog, "firmware-confirm-dialog");
    dialog.findChild<QAbstractButton*>("firmware_update_cancel")->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    RobotFirmwareUpdateConfirmDialog again(64);
    again.findChild<QAbstractButton*>("firmware_update_confirm")->click();
    EXPECT_EQ(again.result(), QDialog::Accepted);
}
