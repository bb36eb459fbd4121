#include <gtest/gtest.h>

#include "app/features/usb_flash/usb_flash_controller.h"
#include "tests/app/usb_flash/usb_flash_fixture.h"

using namespace lv;
using lvtest::stateAs;

namespace {

// The whole stack as on a user's machine, with a pseudo-terminal for the
// robot's port: real serial port, reader thread, transport, watch and flasher
// against the simulated ROM, with real time.
TEST(UsbFlashControllerOverSerial, ThePortGoingAwayIsToldApartFromAnOrdinaryFailure) {
    struct Case {
        const char* name;
        sim::RomFaults faults;
        std::size_t stateIndex;
        QString headline;  // of a failure
    };
    sim::RomFaults midWrite;
    midWrite.hangUpAtBlock = 2;
    sim::RomFaults atRestart;  // vanishing while it restarts is what a restart looks like
    atRestart.hangUpOnWriteTo = 0x6000812C;
    const std::vector<Case> cases{
        {"unplugged while writing", midWrite, 9, "The robot was disconnected"},
        {"gone at the restart", atRestart, 8, {}},
    };
    for (const Case& c : cases) {
        sim::PtyRomServer server(c.faults);
        ASSERT_FALSE(server.slavePath().isEmpty()) << server.error().toStdString();
        auto platform = std::make_shared<lvtest::TestUsbFlashPlatform>();
        platform->onScan = [&] { return readyFuture(UsbRobotScan{{UsbRobotOption{server.slavePath(), false}}, {}}); };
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
        controller.flashOfficial();
        ASSERT_TRUE(controller.isFlashing()) << c.name;
        ASSERT_TRUE(lvtest::pumpUntil([&] { return !controller.isFlashing(); })) << c.name;
        EXPECT_EQ(controller.state().index(), c.stateIndex) << c.name;
        if (const auto* failed = stateAs<UsbFlashFailed>(controller)) {
            EXPECT_EQ(failed->info.headline, c.headline) << c.name;
            EXPECT_EQ(failed->info.nextSteps,
                      (std::vector<UsbFlashNextStep>{UsbFlashNextStep::replug, UsbFlashNextStep::anotherCableOrPort,
                                                     UsbFlashNextStep::contactSupport}))
                << c.name;
            EXPECT_TRUE(failed->info.detail.contains(server.slavePath())) << failed->info.detail.toStdString();
        }
        QCoreApplication::sendPostedEvents();
    }
}

}  // namespace
