#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "app/features/usb_flash/usb_flash_controller.h"
#include "app/features/usb_flash/usb_flash_dialog.h"
#include "core/foundation/assets.h"
#include "robot/usb_flash/usb_robot_boot_data.h"
#include "tests/app/usb_flash/usb_flash_fixture.h"
#include "tests/support/screenshot.h"

using namespace lv;
using lvtest::stateAs;

namespace {

// The development setting names `device` for as long as this lives.
class DevelopmentDevice {
public:
    explicit DevelopmentDevice(const QString& device) : before_(qgetenv(kUsbFlashDeviceVariable)) {
        qputenv(kUsbFlashDeviceVariable, device.toLocal8Bit());
    }
    ~DevelopmentDevice() {
        if (before_.isNull())
            qunsetenv(kUsbFlashDeviceVariable);
        else
            qputenv(kUsbFlashDeviceVariable, before_);
    }
    DevelopmentDevice(const DevelopmentDevice&) = delete;
    DevelopmentDevice& operator=(const DevelopmentDevice&) = delete;

private:
    QByteArray before_;
};

// The desktop platform over a device folder that holds no USB serial device,
// so only the development device is offered; no file is ever picked.
UsbFlashController::Services desktopServices(const QString& noDevices) {
    UsbFlashController::Services services;
    services.platform = std::make_shared<DesktopUsbFlashPlatform>(noDevices);
    services.pickFile = [] { return readyFuture(std::optional<UsbPickedFile>()); };
    return services;
}

// The whole stack as on a user's machine, with a pseudo-terminal for the
// robot's port: real serial port, reader thread, transport, watch and flasher
// against the simulated ROM, with real time.
TEST(UsbFlashControllerOverSerial, ThePortGoingAwayIsToldApartFromAnOrdinaryFailure) {
    struct Case {
        const char* name;
        sim::RomFaults faults;
        std::size_t stateIndex;
        QString headline;  // of a failure
        bool goneBeforeInstall = false;
        bool nothingWritten = false;
    };
    sim::RomFaults midWrite;
    midWrite.hangUpAtBlock = 2;
    sim::RomFaults atRestart;  // vanishing while it restarts is what a restart looks like
    atRestart.hangUpOnWriteTo = 0x6000812C;
    const std::vector<Case> cases{
        {"unplugged while writing", midWrite, 9, "The robot was disconnected"},
        {"gone at the restart", atRestart, 8, {}},
        {"gone before the install", {}, 9, "The robot was disconnected", true, true},
    };
    for (const Case& c : cases) {
        sim::PtyRomServer server(c.faults);
        ASSERT_FALSE(server.slavePath().isEmpty()) << server.error().toStdString();
        // The robot's device node, as the system names a plugged-in robot and
        // removes it when unplugged. The pseudo-terminal's own name is freed
        // when it hangs up, and any pseudo-terminal opened meanwhile (another
        // test's) may take it: the port would then open after all.
        QTemporaryDir devices;
        const QString port = devices.filePath(QStringLiteral("ttyACM0"));
        ASSERT_TRUE(QFile::link(server.slavePath(), port));
        auto platform = std::make_shared<lvtest::TestUsbFlashPlatform>();
        platform->onScan = [&] { return readyFuture(UsbRobotScan{{UsbRobotOption{port, false}}, {}}); };
        platform->onTransport = [&](const QString& path) -> std::unique_ptr<UsbFlashTransport> {
            // Pseudo-terminals have no modem lines: the lines go to the device by hand.
            auto lines = std::make_shared<std::pair<bool, bool>>();
            return std::make_unique<SerialUsbFlashTransport>(
                path, SerialUsbFlashTransport::kChunkBytes, SerialUsbFlashTransport::kWriteTimeoutMs,
                [&server, lines](const QString& p) {
                    return std::make_unique<lvtest::LineRecordingPort>(p, [&server, lines](int bit, bool level) {
                        (bit == kSerialDtrBit ? lines->first : lines->second) = level;
                        server.setLines(lines->first, lines->second);
                    });
                });
        };
        UsbFlashController::Services services;
        services.platform = platform;
        services.pickFile = [] { return readyFuture(std::optional<UsbPickedFile>()); };
        UsbFlashController controller(services);
        controller.start();
        ASSERT_TRUE(lvtest::pumpUntil([&] { return stateAs<UsbFlashReady>(controller) != nullptr; })) << c.name;
        if (c.goneBeforeInstall) {
            server.hangUp();
            ASSERT_TRUE(QFile::remove(port));
        }
        controller.flashOfficial();
        // A port that is gone fails to open at once.
        if (!c.goneBeforeInstall) {
            ASSERT_TRUE(controller.isFlashing()) << c.name;
        }
        ASSERT_TRUE(lvtest::pumpUntil([&] { return !controller.isFlashing(); })) << c.name;
        EXPECT_EQ(controller.state().index(), c.stateIndex) << c.name;
        if (const auto* failed = stateAs<UsbFlashFailed>(controller)) {
            EXPECT_EQ(failed->info.headline, c.headline) << c.name;
            EXPECT_EQ(failed->info.nextSteps,
                      (std::vector<UsbFlashNextStep>{UsbFlashNextStep::replug, UsbFlashNextStep::anotherCableOrPort,
                                                     UsbFlashNextStep::contactSupport}))
                << c.name;
            // A port that does not open is told in a sentence that names no device (the log keeps it).
            if (c.goneBeforeInstall) {
                EXPECT_EQ(failed->info.detail,
                          QStringLiteral("Could not open the robot's USB port: the robot is no longer plugged in."));
            } else {
                EXPECT_TRUE(failed->info.detail.contains(port)) << failed->info.detail.toStdString();
            }
            EXPECT_EQ(failed->info.body.contains("Nothing was written."), c.nothingWritten)
                << c.name << ": " << failed->info.body.toStdString();
            EXPECT_EQ(failed->info.body.contains("may not start"), !c.nothingWritten)
                << c.name << ": " << failed->info.body.toStdString();
        }
        QCoreApplication::sendPostedEvents();
    }
}

// The development setting names a device that the application then offers as
// a robot and flashes without touching its modem lines: the dialog, as a user
// drives it, installs through the desktop platform onto tools/rom-sim on a
// pseudo-terminal.
TEST(UsbFlashControllerOverSerial, TheDialogFlashesTheRomSimulatorNamedByTheDevelopmentSetting) {
    struct Case {
        const char* name;
        int replyDelayMs;
        bool pressStop;
    };
    const std::vector<Case> cases{{"installed", 0, false}};
    QTemporaryDir noDevices;  // no USB serial device of this computer gets in the way
    for (const Case& c : cases) {
        sim::RomFaults faults;
        faults.replyDelayMs = c.replyDelayMs;
        sim::PtyRomServer server(faults);
        ASSERT_FALSE(server.slavePath().isEmpty()) << server.error().toStdString();
        server.enterDownloadMode();  // the device no line reaches starts there, as rom_sim does
        const DevelopmentDevice device(server.slavePath());
        {
            UsbFlashDialog dialog(desktopServices(noDevices.path()));
            dialog.show();
            const auto button = [&](const char* key) { return dialog.findChild<QPushButton*>(QLatin1String(key)); };
            ASSERT_TRUE(lvtest::pumpUntil([&] { return button("usb_flash_install_official") != nullptr; })) << c.name;
            const auto* ready = stateAs<UsbFlashReady>(dialog.controller());
            ASSERT_TRUE(ready) << c.name;
            EXPECT_EQ(ready->robot.path, server.slavePath());
            QTest::mouseClick(button("usb_flash_install_official"), Qt::LeftButton);
            ASSERT_TRUE(dialog.controller().isFlashing()) << c.name;

            if (c.pressStop) {
                ASSERT_TRUE(lvtest::pumpUntil([&] {
                    const auto* p = stateAs<UsbFlashInProgress>(dialog.controller());
                    return p && p->stage == UsbFlashStage::writing;
                }));
                QPointer<QPushButton> stop = button("usb_flash_stop");
                ASSERT_TRUE(stop);
                QTest::mousePress(stop, Qt::LeftButton, {}, stop->rect().center());
                int reports = 0;
                QObject::connect(&dialog.controller(), &UsbFlashController::changed, [&] { ++reports; });
                ASSERT_TRUE(lvtest::pumpUntil([&] { return reports >= 3 || !dialog.controller().isFlashing(); }));
                ASSERT_TRUE(stop) << "the pressed Stop button was replaced";
                QTest::mouseRelease(stop, Qt::LeftButton, {}, stop->rect().center());
                QMessageBox* confirm = dialog.stopConfirmation();
                ASSERT_TRUE(confirm) << "the press did not register";
                QTest::mouseClick(confirm->findChild<QPushButton*>("usb_flash_confirm_stop"), Qt::LeftButton);
                ASSERT_TRUE(lvtest::pumpUntil([&] { return !dialog.controller().isStopping(); }));
                const auto* stopped = stateAs<UsbFlashFailed>(dialog.controller());
                ASSERT_TRUE(stopped) << c.name;
                EXPECT_EQ(stopped->info.headline, "The update was stopped");
            } else {
                ASSERT_TRUE(lvtest::pumpUntil([&] { return !dialog.controller().isFlashing(); })) << c.name;
                ASSERT_TRUE(stateAs<UsbFlashSucceeded>(dialog.controller())) << "state " << dialog.controller().state().index();
                const QByteArray app = readAsset(QLatin1String(kUsbFirmwareAppAsset)).value_or(QByteArray());
                ASSERT_FALSE(app.isEmpty());
                server.withRom([&](sim::SimulatedEsp32S3Rom& rom) { EXPECT_EQ(rom.readFlash(0x10000, app.size()), app); });
            }
        }
        QCoreApplication::sendPostedEvents();
    }
}

// The words the dialog shows just now, one label a line.
QString shownText(const QWidget& dialog) {
    QStringList shown;
    for (const QLabel* label : dialog.findChildren<QLabel*>())
        if (label->isVisible()) shown << label->text();
    return shown.join('\n');
}

// The V1.2.0 table with `change` applied to its rows.
QByteArray robotTable(const std::function<void(std::vector<EspPartitionEntry>&)>& change) {
    std::vector<EspPartitionEntry> rows = *tryParsePartitionTable(v120PartitionTable());
    change(rows);
    return encodePartitionTable(rows);
}

// A user's own app, picked with "Choose a file…" in a build without official
// firmware, goes to the first app slot; a robot updated over Wi-Fi an odd
// number of times has boot data that selects its second slot, and would go on
// starting its old firmware there. The install clears the boot data its own
// partition table names, so the robot starts the app just written, or writes
// nothing and says why.
TEST(UsbFlashControllerOverSerial, AUsersAppIsTheAppTheRobotStartsOrNothingIsWritten) {
    const ScopedPinnedBootParts shipped(kPinnedBootPartSha256);
    const auto withoutBootData = [](std::vector<EspPartitionEntry>& rows) {
        std::erase_if(rows, [](const EspPartitionEntry& e) { return e.name == "otadata"; });
    };
    const auto smallerStorage = [](std::vector<EspPartitionEntry>& rows) {
        for (auto& e : rows)
            if (e.name == "ffat") e.size -= 0x100000;
    };
    // A factory app starts first when the boot data is erased, wherever it lies.
    const auto factoryAt = [](std::int64_t offset) {
        return [offset](std::vector<EspPartitionEntry>& rows) {
            for (auto& e : rows)
                if (e.name == "app1") e = EspPartitionEntry{"factory", 0, 0, offset, 0x480000, 0};
            if (offset != 0x10000) return;
            for (auto& e : rows)
                if (e.name == "app0") e = EspPartitionEntry{"app0", 0, 16, 0x490000, 0x480000, 0};
        };
    };
    struct Case {
        const char* name;
        std::optional<QByteArray> table;  // none: the V1.2.0 table every robot ships with
        bool noFlashRead = false;
        std::optional<QString> refusal;   // part of the sentence that says why nothing was written
    };
    const std::vector<Case> cases{
        {"the usual table", std::nullopt, false, std::nullopt},
        {"another layout, read out of the robot", robotTable(smallerStorage), false, std::nullopt},
        {"a factory app in the first slot", robotTable(factoryAt(0x10000)), false, std::nullopt},
        {"a table without boot data", robotTable(withoutBootData), false,
         "The robot's partition table has no boot data (otadata) partition"},
        {"another layout the robot will not read out", robotTable(smallerStorage), true,
         "The robot's partition table could not be read"},
        {"a factory app elsewhere", robotTable(factoryAt(0x490000)), false,
         "With its boot data cleared the robot starts the app at 0x490000 (factory)"},
    };
    QTemporaryDir noDevices;
    const QByteArray app = lvtest::userAppFile();
    for (const Case& c : cases) {
        sim::RomFaults faults;
        faults.noFlashRead = c.noFlashRead;
        sim::PtyRomServer server(faults);
        ASSERT_FALSE(server.slavePath().isEmpty()) << server.error().toStdString();
        const QByteArray secondSlot = sim::SimulatedEsp32S3Rom::bootDataSelecting(1);
        server.withRom([&](sim::SimulatedEsp32S3Rom& rom) {
            if (c.table) rom.preloadFlash(0x8000, *c.table);
            rom.preloadFlash(0xE000, secondSlot);
        });
        std::optional<std::int64_t> bootedBefore;
        server.withRom([&](sim::SimulatedEsp32S3Rom& rom) { bootedBefore = rom.bootAppOffset(); });
        server.enterDownloadMode();
        const DevelopmentDevice device(server.slavePath());
        UsbFlashController::Services services = desktopServices(noDevices.path());
        services.loadOfficial = [] { return loadUsbOfficialFirmware(lvtest::shippedAssetsRoot()); };
        services.pickFile = [&] { return readyFuture(std::optional<UsbPickedFile>(UsbPickedFile{"mine.bin", app})); };
        {
            UsbFlashDialog dialog(std::move(services));
            dialog.show();
            const auto button = [&](const char* key) { return dialog.findChild<QPushButton*>(QLatin1String(key)); };
            ASSERT_TRUE(lvtest::pumpUntil([&] { return button("usb_flash_choose_file") != nullptr; })) << c.name;
            QTest::mouseClick(button("usb_flash_choose_file"), Qt::LeftButton);
            ASSERT_TRUE(lvtest::pumpUntil([&] { return button("usb_flash_confirm_custom") != nullptr; })) << c.name;
            const QString before = shownText(dialog);
            EXPECT_TRUE(before.contains("the robot's boot data is cleared so that it starts this app"))
                << c.name << ": " << before.toStdString();
            lvtest::saveScreenshot(dialog, QStringLiteral("usb_flash_boot_data_before_%1").arg(&c - cases.data()));
            QTest::mouseClick(button("usb_flash_confirm_custom"), Qt::LeftButton);
            ASSERT_TRUE(lvtest::pumpUntil([&] { return !dialog.controller().isFlashing(); })) << c.name;
            const QString after = shownText(dialog);
            lvtest::saveScreenshot(dialog, QStringLiteral("usb_flash_boot_data_after_%1").arg(&c - cases.data()));
            server.withRom([&](sim::SimulatedEsp32S3Rom& rom) {
                if (c.refusal) {
                    const auto* failed = stateAs<UsbFlashFailed>(dialog.controller());
                    ASSERT_TRUE(failed) << c.name << ": state " << dialog.controller().state().index();
                    EXPECT_TRUE(failed->info.detail.contains(*c.refusal)) << c.name << ": " << after.toStdString();
                    EXPECT_TRUE(after.contains(*c.refusal)) << c.name << ": " << after.toStdString();
                    EXPECT_TRUE(after.contains("Nothing was written.")) << c.name << ": " << after.toStdString();
                    EXPECT_EQ(rom.readFlash(0x10000, app.size()), QByteArray(app.size(), char(0xFF))) << c.name;
                    EXPECT_EQ(rom.readFlash(0xE000, 0x2000), secondSlot) << c.name << ": the boot data is kept";
                    EXPECT_EQ(rom.bootAppOffset(), bootedBefore) << c.name;
                    return;
                }
                ASSERT_TRUE(stateAs<UsbFlashSucceeded>(dialog.controller()))
                    << c.name << ": state " << dialog.controller().state().index() << "\n" << after.toStdString();
                EXPECT_EQ(rom.readFlash(0x10000, app.size()), app) << c.name;
                EXPECT_EQ(rom.readFlash(0xE000, 0x2000), QByteArray(0x2000, char(0xFF))) << c.name << ": boot data cleared";
                EXPECT_NE(bootedBefore, std::optional<std::int64_t>(0x10000)) << c.name << ": the old firmware started before";
                EXPECT_EQ(rom.bootAppOffset(), std::optional<std::int64_t>(0x10000)) << c.name << ": the new app starts";
                EXPECT_TRUE(after.contains("Robot updated — unplug and reconnect over Wi-Fi")) << after.toStdString();
                EXPECT_TRUE(after.contains("The robot's boot data was cleared and checked, so it starts this app."))
                    << c.name << ": " << after.toStdString();
            });
        }
        QCoreApplication::sendPostedEvents();
    }
}

// A port this computer does not let the app open is a matter of the user's
// account, not of cables. The system's own refusal: a read-only kernel
// attribute refuses to be opened for reading and writing, root included, as
// a serial port refuses an account outside the group that owns it.
TEST(UsbFlashControllerOverSerial, APortTheSystemRefusesIsToldAsAMatterOfAccessNotOfCables) {
    QString refused;
    for (const char* path : {"/sys/devices/system/cpu/online", "/sys/kernel/notes"}) {
        const int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd >= 0) {
            ::close(fd);
        } else if (errno == EACCES) {
            refused = QString::fromLatin1(path);
            break;
        }
    }
    if (refused.isEmpty()) GTEST_SKIP() << "no file here refuses to be opened for writing";
    QTemporaryDir noDevices;
    const DevelopmentDevice device(refused);
    {
        UsbFlashDialog dialog(desktopServices(noDevices.path()));
        dialog.show();
        const auto button = [&](const char* key) { return dialog.findChild<QPushButton*>(QLatin1String(key)); };
        ASSERT_TRUE(lvtest::pumpUntil([&] { return button("usb_flash_install_official") != nullptr; }));
        QTest::mouseClick(button("usb_flash_install_official"), Qt::LeftButton);
        ASSERT_TRUE(lvtest::pumpUntil([&] { return !dialog.controller().isFlashing(); }));
        const auto* failed = stateAs<UsbFlashFailed>(dialog.controller());
        ASSERT_TRUE(failed) << "state " << dialog.controller().state().index();
        EXPECT_EQ(failed->info.headline, "This computer does not let the app use the USB port");
        EXPECT_EQ(failed->info.nextSteps,
                  (std::vector<UsbFlashNextStep>{UsbFlashNextStep::portAccess, UsbFlashNextStep::retry}));
        QStringList shown;
        for (const QLabel* label : dialog.findChildren<QLabel*>())
            if (label->isVisible()) shown << label->text();
        const QString all = shown.join('\n');
        EXPECT_TRUE(all.contains("the group that owns the port")) << all.toStdString();
        EXPECT_TRUE(all.contains("log in again")) << all.toStdString();
        for (const char* wrong : {"cable", "close it first", "Unplug"})
            EXPECT_FALSE(all.contains(QLatin1String(wrong))) << wrong << " in " << all.toStdString();
        lvtest::saveScreenshot(dialog, "usb_flash_port_refused");
    }
    QCoreApplication::sendPostedEvents();
}

}  // namespace
