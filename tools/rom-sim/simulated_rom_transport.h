#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "core/foundation/clock.h"
#include "robot/usb_flash/usb_flash_transport.h"
#include "tools/rom-sim/simulated_esp32s3_rom.h"

namespace lv::sim {

// What the simulated port throws, like a serial port's system errors.
class SimulatedPortError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A flash transport wired straight to a simulated ROM in memory: writes reach
// the device at once, its replies come back through the timer factory (after
// the device's reply delay, split into chunks when asked), so a test drives a
// whole flash run with a hand-advanced clock.
class SimulatedRomTransport final : public UsbFlashTransport {
public:
    SimulatedRomTransport(SimulatedEsp32S3Rom& rom, TimerFactory& timers);
    ~SimulatedRomTransport() override;

    UiFuture<void> open(int baudRate) override;
    std::unique_ptr<UsbFlashInputSubscription> input(std::function<void(const QByteArray&)> onChunk,
                                                     std::function<void(std::exception_ptr)> onError = {}) override;
    UiFuture<void> write(const QByteArray& bytes) override;
    UiFuture<void> setDtr(bool asserted) override;
    UiFuture<void> setRts(bool asserted) override;
    UiFuture<void> close() override;

    // Knobs for the port's own faults.
    void failOpen(QString message) { openError_ = std::move(message); }
    void failInput(QString message) { inputError_ = std::move(message); }
    void failClose(QString message) { closeError_ = std::move(message); }
    void splitRepliesInto(int chunkBytes) { chunkBytes_ = chunkBytes; }

    bool isOpen() const { return open_; }
    int opens() const { return opens_; }
    int closes() const { return closes_; }
    int listeners() const;
    int baudRate() const { return baudRate_; }
    // Every line state the device saw, as (dtr, rts).
    const std::vector<std::pair<bool, bool>>& lineLog() const { return lineLog_; }

private:
    void deliver(const QByteArray& bytes);
    void requireLive(const char* operation) const;
    UiFuture<void> lines();

    SimulatedEsp32S3Rom& rom_;
    TimerFactory& timers_;
    std::shared_ptr<std::vector<std::shared_ptr<UsbFlashInputListener>>> listeners_;
    std::vector<std::unique_ptr<TimerHandle>> pending_;
    std::optional<QString> openError_;
    std::optional<QString> inputError_;
    std::optional<QString> closeError_;
    int chunkBytes_ = 0;
    bool open_ = false;
    int opens_ = 0;
    int closes_ = 0;
    int baudRate_ = 0;
    bool dtr_ = false;
    bool rts_ = false;
    std::vector<std::pair<bool, bool>> lineLog_;
};

}  // namespace lv::sim
