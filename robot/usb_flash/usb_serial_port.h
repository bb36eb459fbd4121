#pragma once

#include <QByteArray>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/foundation/clock.h"
#include "core/foundation/ui_future.h"

// The robot's USB connector as the operating system shows it: a serial device
// opened, configured and written through the C library directly. Reading is
// done by a reader worker (UsbSerialReader) on its own thread.
namespace lv {

class UsbSerialReader;

// In declaration order; notFound is what a pulled cable produces.
enum class UsbSerialFailure { permissionDenied, notFound, timeout, io };
QString usbSerialFailureName(UsbSerialFailure kind);

// The kind of failure an error number stands for.
UsbSerialFailure usbSerialFailureFor(int code);

class UsbSerialException : public std::exception {
public:
    UsbSerialException(UsbSerialFailure kind, QString message, std::optional<int> osError = std::nullopt);

    UsbSerialFailure kind() const { return kind_; }
    const QString& message() const { return message_; }
    const std::optional<int>& osError() const { return osError_; }
    // "UsbSerialException(<kind>: <message>[, os error N])"
    QString toString() const;
    const char* what() const noexcept override { return what_.c_str(); }

private:
    UsbSerialFailure kind_;
    QString message_;
    std::optional<int> osError_;
    std::string what_;
};

// What configure changes; an absent field leaves that setting alone.
struct SerialLineSettings {
    std::optional<int> baud;
    std::optional<bool> dtr;
    std::optional<bool> rts;
    bool raw = false;
};

// One serial device. Closed (no descriptor) until open(); release() returns it
// to closed and can be followed by another open(). Calls on a closed handle
// (and open() on an open one) are program errors: std::logic_error.
class PosixSerialPortHandle {
public:
    explicit PosixSerialPortHandle(QString path, TimerFactory& timers = TimerFactory::system());
    virtual ~PosixSerialPortHandle();

    PosixSerialPortHandle(const PosixSerialPortHandle&) = delete;
    PosixSerialPortHandle& operator=(const PosixSerialPortHandle&) = delete;

    const QString& path() const { return path_; }
    int fd() const { return fd_; }
    bool isOpen() const { return fd_ >= 0; }

    // Read and write, no controlling terminal, non-blocking.
    void open();
    // Terminal attributes first (raw mode, speed), then DTR, then RTS.
    void configure(const SerialLineSettings& settings);
    // Writes as much as the deadline allows and returns the count written; a
    // count below the length means the deadline passed.
    qint64 write(const QByteArray& bytes, int timeoutMs);
    // The received bytes, from a reader worker created on the first call (one
    // per opening) and started at once. Errors arrive as UsbSerialException.
    void input(std::function<void(const QByteArray&)> onChunk, std::function<void(std::exception_ptr)> onError);
    // Stops the reader worker, then closes the descriptor. Never fails.
    UiFuture<void> release();

protected:
    // Raises or clears one modem-control bit. Pseudo-terminals have no modem
    // lines, so tests override this to reach a simulated device.
    virtual void modemLine(int bit, bool level, const char* name);
    // The exception for the call that just failed, with its errno.
    UsbSerialException error(const QString& operation) const;

private:
    void requireFd() const;
    void applyAttributes(const SerialLineSettings& settings);

    QString path_;
    TimerFactory& timers_;
    int fd_ = -1;
    std::unique_ptr<UsbSerialReader> reader_;
};

// The modem-control bits of the line-status word.
inline constexpr int kSerialDtrBit = 0x002;
inline constexpr int kSerialRtsBit = 0x004;

// A new, unopened handle for the path.
std::unique_ptr<PosixSerialPortHandle> openPlatformSerialPort(const QString& path);

}  // namespace lv
