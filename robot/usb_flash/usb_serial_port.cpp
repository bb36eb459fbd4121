/*
 * Opens and drives a serial device through POSIX calls and maps system errors onto
 * UsbSerialFailure kinds carried by UsbSerialException. A handle is opened, then configured with
 * terminal attributes before modem lines, then written under a deadline and read through a
 * UsbSerialReader that input() creates. release() stops that reader before the descriptor is
 * closed, and the handle can then be opened again.
 */
#include "robot/usb_flash/usb_serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "core/foundation/app_log.h"
#include "robot/usb_flash/serial_custom_speed.h"
#include "robot/usb_flash/usb_serial_reader.h"

namespace lv {

namespace {

QString systemText(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

}  // namespace

QString usbSerialFailureName(UsbSerialFailure kind) {
    switch (kind) {
        case UsbSerialFailure::permissionDenied: return QStringLiteral("permissionDenied");
        case UsbSerialFailure::notFound: return QStringLiteral("notFound");
        case UsbSerialFailure::timeout: return QStringLiteral("timeout");
        // io falls out of the switch to the final return, which also catches a value outside the
        // enumeration.
        case UsbSerialFailure::io: break;
    }
    return QStringLiteral("io");
}

UsbSerialFailure usbSerialFailureFor(int code) {
    switch (code) {
        case EPERM:
        case EACCES: return UsbSerialFailure::permissionDenied;
        case ENOENT:
        case ENXIO:
        case ENODEV: return UsbSerialFailure::notFound;
        // Only the symbolic value: the other system's number for it (60) is
        // ENOSTR here.
        case ETIMEDOUT: return UsbSerialFailure::timeout;
        default: return UsbSerialFailure::io;
    }
}

UsbSerialException::UsbSerialException(UsbSerialFailure kind, QString message, std::optional<int> osError)
    : kind_(kind), message_(std::move(message)), osError_(osError), what_(toString().toStdString()) {}

QString UsbSerialException::toString() const {
    QString text = QStringLiteral("UsbSerialException(") + usbSerialFailureName(kind_) + QStringLiteral(": ") + message_;
    if (osError_) text += QStringLiteral(", os error ") + QString::number(*osError_);
    return text + QLatin1Char(')');
}

PosixSerialPortHandle::PosixSerialPortHandle(QString path, TimerFactory& timers)
    : path_(std::move(path)), timers_(timers) {}

PosixSerialPortHandle::~PosixSerialPortHandle() {
    // A handle dropped without release(): the reader is stopped the same safe
    // way, but nobody waits for it.
    release();
}

void PosixSerialPortHandle::requireFd() const {
    if (fd_ < 0) throw std::logic_error((path_ + QStringLiteral(" is not open")).toStdString());
}

UsbSerialException PosixSerialPortHandle::error(const QString& operation) const {
    const int code = errno;  // first, before any other call can change it
    return UsbSerialException(usbSerialFailureFor(code),
                              operation + QLatin1Char(' ') + path_ + QStringLiteral(": ") + systemText(code), code);
}

void PosixSerialPortHandle::open() {
    if (fd_ >= 0) throw std::logic_error((path_ + QStringLiteral(" is already open")).toStdString());
    const QByteArray nativePath = path_.toUtf8();
    // Non-blocking, so neither open nor write waits on the device; not a controlling terminal and
    // not inherited by child processes. fd_ is set only on success, so a failed open leaves the
    // handle closed.
    const int fd = ::open(nativePath.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0) throw error(QStringLiteral("open"));
    fd_ = fd;
}

void PosixSerialPortHandle::applyAttributes(const SerialLineSettings& settings) {
    termios attributes{};
    if (::tcgetattr(fd_, &attributes) != 0) throw error(QStringLiteral("tcgetattr"));
    if (settings.raw) {
        ::cfmakeraw(&attributes);
        attributes.c_cflag |= CLOCAL | CREAD;
        // Raw bytes, receiver on, modem status lines ignored, hardware flow control off.
        attributes.c_cflag &= ~tcflag_t(CRTSCTS);
    }
    bool needsSpeedRequest = false;
    if (settings.baud) {
        // A speed that cfsetspeed rejects is replaced by B9600 for now and requested afterwards
        // through setCustomSerialSpeed. A rejected 921600 thus applies the attributes at 9600,
        // then asks for 921600 separately.
        if (::cfsetspeed(&attributes, speed_t(*settings.baud)) != 0) {
            ::cfsetspeed(&attributes, B9600);
            needsSpeedRequest = true;
        }
    }
    // If tcsetattr refuses a speed cfsetspeed accepted, it is retried once at B9600 and the real
    // speed is requested separately. With no baud, or with B9600 already in place, there is
    // nothing left to retry, so the error is thrown.
    if (::tcsetattr(fd_, TCSANOW, &attributes) != 0) {
        if (!settings.baud || needsSpeedRequest) throw error(QStringLiteral("tcsetattr"));
        ::cfsetspeed(&attributes, B9600);
        if (::tcsetattr(fd_, TCSANOW, &attributes) != 0) throw error(QStringLiteral("tcsetattr"));
        needsSpeedRequest = true;
    }
    if (needsSpeedRequest && setCustomSerialSpeed(fd_, *settings.baud) != 0)
        throw error(QStringLiteral("set speed ") + QString::number(*settings.baud));
}

void PosixSerialPortHandle::configure(const SerialLineSettings& settings) {
    requireFd();
    // The terminal attributes are read and written only for raw mode or a speed, so settings with
    // only dtr or rts touch just the modem lines.
    if (settings.raw || settings.baud) applyAttributes(settings);
    if (settings.dtr) modemLine(kSerialDtrBit, *settings.dtr, "DTR");
    if (settings.rts) modemLine(kSerialRtsBit, *settings.rts, "RTS");
}

void PosixSerialPortHandle::modemLine(int bit, bool level, const char* name) {
    int cell = bit;
    // TIOCMBIS raises the bits set in cell and TIOCMBIC clears them; a failure reads as "set
    // DTR=true" or similar.
    if (::ioctl(fd_, level ? TIOCMBIS : TIOCMBIC, &cell) != 0)
        throw error(QStringLiteral("set ") + QLatin1String(name) + QLatin1Char('=') +
                    (level ? QStringLiteral("true") : QStringLiteral("false")));
}

qint64 PosixSerialPortHandle::write(const QByteArray& bytes, int timeoutMs) {
    requireFd();
    if (bytes.isEmpty()) return 0;
    QElapsedTimer stopwatch;
    stopwatch.start();
    qint64 written = 0;
    while (written < bytes.size()) {
        // Each round waits only for what is left of timeoutMs. With 500 ms and a device that takes
        // 1,024 of 4,096 bytes and then stalls, the loop returns 1,024 when the time runs out.
        const qint64 left = timeoutMs - stopwatch.elapsed();
        if (left < 1) break;
        pollfd record{fd_, POLLOUT, 0};
        const int ready = ::poll(&record, 1, int(left));
        if (ready < 0) {
            if (errno == EINTR) continue;
            throw error(QStringLiteral("poll"));
        }
        if (ready == 0) break;
        // An error, hang-up or invalid descriptor without writability is reported as notFound
        // rather than as an io failure.
        if (!(record.revents & POLLOUT) && (record.revents & (POLLERR | POLLHUP | POLLNVAL)))
            throw UsbSerialException(UsbSerialFailure::notFound,
                                     QStringLiteral("write ") + path_ + QStringLiteral(": device gone"));
        const ssize_t n = ::write(fd_, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0) {
            // EAGAIN means the device's buffer filled after poll. Both it and EINTR go back to
            // poll under the same deadline.
            if (errno == EAGAIN || errno == EINTR) continue;
            throw error(QStringLiteral("write"));
        }
        written += n;
    }
    return written;
}

void PosixSerialPortHandle::input(std::function<void(const QByteArray&)> onChunk,
                                  std::function<void(std::exception_ptr)> onError) {
    requireFd();
    // One listener per opening: release() clears reader_, so input() may be called again after the
    // next open().
    if (reader_) throw std::logic_error((path_ + QStringLiteral(": input has a listener already")).toStdString());
    reader_ = std::make_unique<UsbSerialReader>(path_, fd_, timers_);
    reader_->start(std::move(onChunk), std::move(onError));
}

UiFuture<void> PosixSerialPortHandle::release() {
    // reader_ and fd_ are taken out first, so the handle reads as closed at once and a second
    // release() gets a settled future.
    auto reader = std::move(reader_);
    const int fd = std::exchange(fd_, -1);
    if (fd < 0 && !reader) return readyFuture();
    // The reader is stopped before the descriptor is closed, so it never polls
    // a descriptor that now belongs to another file. A reader that had to be
    // left behind keeps the descriptor (pointed at /dev/null) and closes it
    // itself when its thread ends.
    UiFuture<void> stopped = reader ? reader->stop() : readyFuture();
    UiPromise<void> released;
    stopped.onSettled([reader = std::shared_ptr<UsbSerialReader>(std::move(reader)), fd, path = path_, released]() mutable {
        // The reader is destroyed before the close, and a reader that still owns the descriptor
        // closes it itself. A failed close is only logged, so release() never fails.
        const bool keepsFd = reader && reader->ownsDescriptor();
        reader.reset();
        if (!keepsFd && fd >= 0 && ::close(fd) != 0)
            Logger::named(QStringLiteral("SerialUsbFlashTransport")).warning(path + QStringLiteral(": close failed"));
        released.setValue();
    });
    return released.future();
}

std::unique_ptr<PosixSerialPortHandle> openPlatformSerialPort(const QString& path) {
    // The handle's reader uses the system timer factory.
    return std::make_unique<PosixSerialPortHandle>(path);
}

}  // namespace lv
