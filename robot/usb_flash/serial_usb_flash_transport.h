#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "core/foundation/clock.h"
#include "robot/usb_flash/usb_flash_transport.h"
#include "robot/usb_flash/usb_flasher.h"
#include "robot/usb_flash/usb_serial_port.h"

namespace lv {

// The flash transport over one serial device: opened raw at the flasher's
// speed, written in chunks under a per-chunk deadline, read by the port's
// reader worker. One input listener per opening.
class SerialUsbFlashTransport final : public UsbFlashTransport {
public:
    using PortOpener = std::function<std::unique_ptr<PosixSerialPortHandle>(const QString& path)>;

    static constexpr int kChunkBytes = 4096;
    static constexpr int kWriteTimeoutMs = 5000;

    SerialUsbFlashTransport(QString path, int chunkBytes = kChunkBytes, int writeTimeoutMs = kWriteTimeoutMs,
                            PortOpener opener = openPlatformSerialPort, TimerFactory& timers = TimerFactory::system());
    ~SerialUsbFlashTransport() override;

    const QString& path() const { return path_; }
    bool isOpen() const { return handle_ != nullptr; }
    // For a device without modem lines (a pseudo-terminal): DTR and RTS
    // changes succeed without touching the port.
    void leaveModemLinesAlone() { modemLines_ = false; }

    UiFuture<void> open(int baudRate) override;
    std::unique_ptr<UsbFlashInputSubscription> input(std::function<void(const QByteArray&)> onChunk,
                                                     std::function<void(std::exception_ptr)> onError = {}) override;
    UiFuture<void> write(const QByteArray& bytes) override;
    UiFuture<void> setDtr(bool asserted) override;
    UiFuture<void> setRts(bool asserted) override;
    // Releases everything; never fails, also when called twice.
    UiFuture<void> close() override;

private:
    PosixSerialPortHandle& requireOpen() const;
    UiFuture<void> writeChunks(QByteArray bytes);
    UiFuture<void> releaseQuietly(std::unique_ptr<PosixSerialPortHandle> handle);

    QString path_;
    int chunkBytes_;
    int writeTimeoutMs_;
    PortOpener opener_;
    TimerFactory& timers_;
    std::unique_ptr<PosixSerialPortHandle> handle_;
    std::shared_ptr<UsbFlashInputListener> listener_;  // the one listener of this opening
    bool inputOpen_ = false;
    std::optional<bool> lastDtr_;
    bool modemLines_ = true;
};

// Wraps a transport for one flash attempt and notes whether the port went away
// before the run reached its reset: the sign of a pulled cable rather than an
// ordinary failure. Failures pass through unchanged.
class WatchedUsbFlashTransport final : public UsbFlashTransport {
public:
    using PortGoneTest = std::function<bool(std::exception_ptr)>;

    WatchedUsbFlashTransport(UsbFlashTransport& inner, PortGoneTest isPortGone);

    void setPhase(UsbFlashPhase phase) { phase_ = phase; }
    UsbFlashPhase phase() const { return phase_; }
    bool portGone() const { return portGone_; }

    UiFuture<void> open(int baudRate) override;
    std::unique_ptr<UsbFlashInputSubscription> input(std::function<void(const QByteArray&)> onChunk,
                                                     std::function<void(std::exception_ptr)> onError = {}) override;
    UiFuture<void> write(const QByteArray& bytes) override;
    UiFuture<void> setDtr(bool asserted) override;
    UiFuture<void> setRts(bool asserted) override;
    UiFuture<void> close() override;

private:
    UiFuture<void> watch(UiFuture<void> action);
    void saw(std::exception_ptr failure);

    UsbFlashTransport& inner_;
    PortGoneTest isPortGone_;
    UsbFlashPhase phase_ = UsbFlashPhase::connecting;
    bool portGone_ = false;
};

}  // namespace lv
