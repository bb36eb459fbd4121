#pragma once

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QString>
#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>

#include "robot/usb_flash/usb_serial_port.h"

namespace lvtest {

// Runs the event loop until `done` holds; a bounded loop that ends by itself
// (60 s) so a broken test fails instead of hanging.
inline bool pumpUntil(const std::function<bool()>& done, int boundMs = 60'000) {
    QDeadlineTimer bound(boundMs);
    while (!done()) {
        if (bound.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// A pseudo-terminal standing in for the robot's USB serial device: the code
// under test opens the slave path, the test plays the device on the master.
class PtyDevice {
public:
    PtyDevice() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
        char name[128] = {};
        if (::ptsname_r(master_, name, sizeof name) != 0) return;
        slavePath_ = QString::fromLocal8Bit(name);
        // The master side raw too, so bytes pass unchanged both ways.
        termios raw{};
        if (::tcgetattr(master_, &raw) == 0) {
            ::cfmakeraw(&raw);
            ::tcsetattr(master_, TCSANOW, &raw);
        }
    }
    ~PtyDevice() { hangUp(); }
    PtyDevice(const PtyDevice&) = delete;
    PtyDevice& operator=(const PtyDevice&) = delete;

    const QString& slavePath() const { return slavePath_; }
    int master() const { return master_; }

    void send(const QByteArray& bytes) {
        [[maybe_unused]] const ssize_t n = ::write(master_, bytes.constData(), size_t(bytes.size()));
    }
    // What the slave side wrote, until at least `count` bytes or a quiet `quietMs`.
    QByteArray receive(qsizetype count, int quietMs = 2000) {
        QByteArray got;
        char buffer[4096];
        while (got.size() < count) {
            pollfd record{master_, POLLIN, 0};
            if (::poll(&record, 1, quietMs) <= 0) break;
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n <= 0) break;
            got.append(buffer, qsizetype(n));
        }
        return got;
    }
    // Closes the master, as when the robot is unplugged.
    void hangUp() {
        if (master_ >= 0) ::close(std::exchange(master_, -1));
    }

private:
    int master_ = -1;
    QString slavePath_;
};

// A port whose modem lines go to a callback: pseudo-terminals have none.
class LineRecordingPort final : public lv::PosixSerialPortHandle {
public:
    using OnLine = std::function<void(int bit, bool level)>;
    LineRecordingPort(QString path, OnLine onLine, lv::TimerFactory& timers = lv::TimerFactory::system())
        : PosixSerialPortHandle(std::move(path), timers), onLine_(std::move(onLine)) {}

protected:
    void modemLine(int bit, bool level, const char*) override { onLine_(bit, level); }

private:
    OnLine onLine_;
};

// How many descriptors this process has open: a failed opening must not add one.
inline int openDescriptorCount() {
    int count = 0;
    for (int fd = 0; fd < 4096; ++fd)
        if (::fcntl(fd, F_GETFD) != -1) ++count;
    return count;
}

}  // namespace lvtest
