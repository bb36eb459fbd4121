#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <optional>

#include "app/features/usb_flash/usb_flash_controller.h"
#include "robot/usb_flash/serial_usb_flash_transport.h"
#include "tests/robot/usb_flash/esp_image_builder.h"
#include "tests/robot/usb_flash/serial_fixture.h"
#include "tests/support/fake_clock.h"
#include "tools/rom-sim/pty_rom_server.h"
#include "tools/rom-sim/simulated_esp32s3_rom.h"
#include "tools/rom-sim/simulated_rom_transport.h"

namespace lvtest {

// The robots a scan finds, and the transport each flash gets. Whether a
// failure means a gone port is the desktop platform's own judgement.
class TestUsbFlashPlatform final : public lv::UsbFlashPlatform {
public:
    std::function<lv::UiFuture<lv::UsbRobotScan>()> onScan = [] { return lv::readyFuture(lv::UsbRobotScan{}); };
    std::function<std::unique_ptr<lv::UsbFlashTransport>(const QString&)> onTransport;
    mutable int scans = 0;
    mutable std::vector<QString> transportPaths;

    lv::UiFuture<lv::UsbRobotScan> scan() const override {
        ++scans;
        return onScan();
    }
    std::unique_ptr<lv::UsbFlashTransport> transportFor(const QString& path) const override {
        transportPaths.push_back(path);
        return onTransport(path);
    }
    bool isPortGone(std::exception_ptr failure) const override { return lv::DesktopUsbFlashPlatform().isPortGone(failure); }
};

inline lv::UsbRobotScan robotsAt(std::initializer_list<const char*> paths) {
    lv::UsbRobotScan scan;
    for (const char* path : paths) scan.robots.push_back(lv::UsbRobotOption{QString::fromLatin1(path), false});
    return scan;
}

// The simulated ROM's transport, whose close can be held back as a port
// stuck in its driver would hold it.
class HeldCloseTransport final : public lv::UsbFlashTransport {
public:
    HeldCloseTransport(lv::sim::SimulatedEsp32S3Rom& rom, lv::TimerFactory& timers, bool holdClose)
        : inner_(rom, timers), holdClose_(holdClose) {}

    lv::UiFuture<void> open(int baud) override { return inner_.open(baud); }
    std::unique_ptr<lv::UsbFlashInputSubscription> input(std::function<void(const QByteArray&)> onChunk,
                                                         std::function<void(std::exception_ptr)> onError) override {
        return inner_.input(std::move(onChunk), std::move(onError));
    }
    lv::UiFuture<void> write(const QByteArray& bytes) override { return inner_.write(bytes); }
    lv::UiFuture<void> setDtr(bool level) override { return inner_.setDtr(level); }
    lv::UiFuture<void> setRts(bool level) override { return inner_.setRts(level); }
    lv::UiFuture<void> close() override {
        ++closeRequests;
        if (!holdClose_) return inner_.close();
        return released_.future().then([this] { return inner_.close(); });
    }
    void releaseClose() { released_.setValue(); }
    bool isOpen() const { return inner_.isOpen(); }

    int closeRequests = 0;

private:
    lv::sim::SimulatedRomTransport inner_;
    bool holdClose_;
    lv::UiPromise<void> released_;
};

// A controller over the simulated ROM on a hand-driven clock, with the
// shipped official firmware and a file panel the test answers.
struct ControllerRig {
    FakeClock clock;
    lv::sim::SimulatedEsp32S3Rom rom;
    std::shared_ptr<TestUsbFlashPlatform> platform = std::make_shared<TestUsbFlashPlatform>();
    bool holdClose = false;
    HeldCloseTransport* transport = nullptr;  // of the latest flash
    std::optional<lv::UiPromise<std::optional<lv::UsbPickedFile>>> panel;
    int panelsOpened = 0;

    // A finished run lets go of its transport on a later turn of the event
    // loop; that turn must come while the simulated robot still exists.
    ~ControllerRig() { QCoreApplication::sendPostedEvents(); }

    lv::UsbFlashController::Services services() {
        platform->onTransport = [this](const QString&) {
            auto made = std::make_unique<HeldCloseTransport>(rom, clock, holdClose);
            transport = made.get();
            return made;
        };
        lv::UsbFlashController::Services s;
        s.platform = platform;
        s.pickFile = [this] {
            ++panelsOpened;
            panel.emplace();
            return panel->future();
        };
        s.makeFlasher = [this](lv::UsbFlashTransport& t) {
            return std::make_unique<lv::UsbFlasher>(t, lv::UsbFlashTimings{}, lv::UsbFlasher::Sleep{}, clock, clock);
        };
        s.timers = &clock;
        return s;
    }

    void answerPanel(std::optional<lv::UsbPickedFile> file) {
        ASSERT_TRUE(panel.has_value());
        panel->setValue(std::move(file));
    }

    // Runs simulated time in 1 ms steps until `done`, at most ten minutes of it.
    bool runUntil(const std::function<bool()>& done) {
        for (int step = 0; step < 600'000; ++step) {
            if (done()) return true;
            clock.advance(1);
        }
        return done();
    }
};

inline const QByteArray& userAppFile() {
    static const QByteArray app = buildEspAppImage(6000);
    return app;
}

template <class S>
const S* stateAs(const lv::UsbFlashController& controller) {
    return std::get_if<S>(&controller.state());
}

}  // namespace lvtest
