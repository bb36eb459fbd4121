/*
 * Bridges a flash transport to an in-memory simulated ROM. Writes and modem-line changes go
 * straight into the ROM, while everything the ROM sends, and any hang-up it reports, is posted
 * through the timer factory. Active listeners hear posted replies in chunks. Listeners live in a
 * shared vector of shared pointers that subscriptions also hold; inactive ones are pruned when a
 * new listener subscribes.
 */
#include "tools/rom-sim/simulated_rom_transport.h"

namespace lv::sim {

SimulatedRomTransport::SimulatedRomTransport(SimulatedEsp32S3Rom& rom, TimerFactory& timers)
    : rom_(rom), timers_(timers), listeners_(std::make_shared<std::vector<std::shared_ptr<UsbFlashInputListener>>>()) {
    // Finished timers are pruned before each new one so pending_ stays small. The delay is the
    // fault's reply delay plus the ROM's late amount for this reply, which takeLateMs resets to 0.
    rom_.setOutput([this](const QByteArray& bytes) {
        std::erase_if(pending_, [](const auto& timer) { return !timer->isActive(); });
        const int delay = rom_.faults().replyDelayMs + rom_.takeLateMs();
        pending_.push_back(timers_.singleShot(delay, [this, bytes] { deliver(bytes); }));
    });
    // As the serial reader does, the input stream reports a vanished device.
    rom_.setHangUp([this] {
        // The error is raised from a zero-delay timer rather than inside the ROM's call, and only
        // while the port is open.
        pending_.push_back(timers_.singleShot(0, [this] {
            if (!open_) return;
            const auto error = std::make_exception_ptr(
                SimulatedPortError("reading failed: the device is gone (Input/output error)"));
            // Iterating a copy lets a callback subscribe or cancel without disturbing the loop.
            const auto snapshot = *listeners_;
            for (const auto& listener : snapshot)
                if (listener->active && listener->onError) listener->onError(error);
        }));
    });
}

// The ROM's callbacks capture this, so they are cleared before the transport goes away.
SimulatedRomTransport::~SimulatedRomTransport() {
    rom_.setOutput(nullptr);
    rom_.setHangUp(nullptr);
}

int SimulatedRomTransport::listeners() const {
    return int(std::count_if(listeners_->begin(), listeners_->end(), [](const auto& l) { return l->active; }));
}

// Replies posted before a close or hang-up are dropped here. With chunkBytes_ 0 each reply goes
// out whole; a 10-byte reply split into 4 arrives as 4, 4 and 2 bytes.
void SimulatedRomTransport::deliver(const QByteArray& bytes) {
    if (!open_ || rom_.hungUp()) return;
    const qsizetype step = chunkBytes_ > 0 ? chunkBytes_ : bytes.size();
    for (qsizetype at = 0; at < bytes.size(); at += step) {
        const QByteArray chunk = bytes.mid(at, step);
        const auto snapshot = *listeners_;
        for (const auto& listener : snapshot)
            if (listener->active) listener->onChunk(chunk);
    }
}

// The closed check comes first, so a closed port reports that even when the device is also gone.
void SimulatedRomTransport::requireLive(const char* operation) const {
    if (!open_) throw SimulatedPortError(std::string(operation) + " on a closed port");
    if (rom_.hungUp()) throw SimulatedPortError(std::string(operation) + " failed: the device is gone (Input/output error)");
}

// A set open error fails every open without marking the port open or counting it.
UiFuture<void> SimulatedRomTransport::open(int baudRate) {
    if (openError_) return failedFuture(std::make_exception_ptr(SimulatedPortError(openError_->toStdString())));
    open_ = true;
    ++opens_;
    baudRate_ = baudRate;
    return readyFuture();
}

std::unique_ptr<UsbFlashInputSubscription> SimulatedRomTransport::input(std::function<void(const QByteArray&)> onChunk,
                                                                        std::function<void(std::exception_ptr)> onError) {
    if (inputError_) throw SimulatedPortError(inputError_->toStdString());
    auto listener = std::make_shared<UsbFlashInputListener>(UsbFlashInputListener{std::move(onChunk), std::move(onError)});
    std::erase_if(*listeners_, [](const auto& l) { return !l->active; });
    listeners_->push_back(listener);
    return std::make_unique<UsbFlashListenerSubscription>(listener);
}

UiFuture<void> SimulatedRomTransport::write(const QByteArray& bytes) {
    try {
        requireLive("write");
    } catch (...) {
        return failedFuture(std::current_exception());
    }
    rom_.receive(bytes);
    return readyFuture();
}

UiFuture<void> SimulatedRomTransport::lines() {
    try {
        requireLive("setting a modem line");
    } catch (...) {
        return failedFuture(std::current_exception());
    }
    // Both lines go over together, so setting DTR and then RTS logs two pairs.
    lineLog_.emplace_back(dtr_, rts_);
    rom_.setLines(dtr_, rts_);
    return readyFuture();
}

UiFuture<void> SimulatedRomTransport::setDtr(bool asserted) {
    dtr_ = asserted;
    return lines();
}

UiFuture<void> SimulatedRomTransport::setRts(bool asserted) {
    rts_ = asserted;
    return lines();
}

// The port is closed and counted even when a close error is set.
UiFuture<void> SimulatedRomTransport::close() {
    ++closes_;
    open_ = false;
    pending_.clear();
    if (closeError_) return failedFuture(std::make_exception_ptr(SimulatedPortError(closeError_->toStdString())));
    return readyFuture();
}

}  // namespace lv::sim
