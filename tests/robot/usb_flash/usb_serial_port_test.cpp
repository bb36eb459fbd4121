/*
 * Tests PosixSerialPortHandle against a pseudo-terminal from lvtest::PtyDevice. The calls under
 * test are open, configure, a write with a deadline, input callbacks and release. Each failure
 * becomes a UsbSerialException whose kind, message and OS error number the tests check. A handle
 * must be open before configure, write or input, and it cannot be opened twice. release returns a
 * future-like value that finishes once the handle is closed, after which the handle can be opened
 * again. The last test drives UsbSerialReader directly with a fake clock to show what stop does
 * when the worker thread will not end.
 */
#include "robot/usb_flash/usb_serial_port.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QTemporaryDir>
#include <cerrno>
#include <thread>

#include "robot/usb_flash/usb_serial_reader.h"
#include "tests/robot/usb_flash/serial_fixture.h"
#include "tests/support/fake_clock.h"
#include "tests/support/log_capture.h"

using lv::PosixSerialPortHandle;
using lv::SerialLineSettings;
using lv::UsbSerialException;
using lv::UsbSerialFailure;

namespace {

// Runs the action and returns the UsbSerialException it throws. If nothing is thrown, it records a
// test failure and returns an io exception with an empty message, so the caller's checks can still
// run.
template <class F>
UsbSerialException serialFailureOf(F&& action) {
    try {
        action();
    } catch (const UsbSerialException& e) {
        return e;
    }
    ADD_FAILURE() << "no UsbSerialException";
    return UsbSerialException(UsbSerialFailure::io, QString());
}

// Only the baud rate and the raw flag are set; every other setting keeps its default.
SerialLineSettings rawAt(int baud) {
    SerialLineSettings settings;
    settings.baud = baud;
    settings.raw = true;
    return settings;
}

TEST(UsbSerialPort, OpensAPseudoTerminalRawAt115200EightNOne) {
    lvtest::PtyDevice device;
    ASSERT_FALSE(device.slavePath().isEmpty());
    // Start from a cooked line with flow control, as a terminal would be.
    PosixSerialPortHandle port(device.slavePath());
    port.open();
    termios cooked{};
    ASSERT_EQ(::tcgetattr(port.fd(), &cooked), 0);
    cooked.c_lflag |= ICANON | ECHO;
    cooked.c_cflag |= CRTSCTS;
    // CLOCAL is cleared here so the test can show that configure sets it again.
    cooked.c_cflag &= ~tcflag_t(CLOCAL);
    ASSERT_EQ(::tcsetattr(port.fd(), TCSANOW, &cooked), 0);

    // configure is expected to undo every flag set above: canonical mode, echo and hardware flow
    // control.
    port.configure(rawAt(115200));

    // The read-write access mode and the non-blocking flag come from open itself, not from
    // configure.
    const int flags = ::fcntl(port.fd(), F_GETFL);
    EXPECT_EQ(flags & O_ACCMODE, O_RDWR);
    EXPECT_TRUE(flags & O_NONBLOCK);
    termios line{};
    ASSERT_EQ(::tcgetattr(port.fd(), &line), 0);
    EXPECT_EQ(::cfgetospeed(&line), speed_t(B115200));
    EXPECT_EQ(::cfgetispeed(&line), speed_t(B115200));
    EXPECT_EQ(line.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_FALSE(line.c_cflag & (PARENB | CSTOPB | CRTSCTS));
    EXPECT_TRUE(line.c_cflag & CLOCAL);
    EXPECT_TRUE(line.c_cflag & CREAD);
    EXPECT_FALSE(line.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_FALSE(line.c_oflag & OPOST);

    // Bytes pass unchanged in both directions, escapes and line ends included.
    const QByteArray bytes("\xC0\x00\x0D\x0A\x11\x13\xDB\xFF", 8);
    // write returns the number of bytes accepted before its 1000 ms deadline. Here that must be
    // all eight.
    EXPECT_EQ(port.write(bytes, 1000), bytes.size());
    EXPECT_EQ(device.receive(bytes.size()), bytes);
    port.release();
}

TEST(UsbSerialPort, ASpeedOutsideTheStandardTableIsSetThroughTheCustomSpeedRequest) {
    lvtest::PtyDevice device;
    PosixSerialPortHandle port(device.slavePath());
    port.open();
    port.configure(rawAt(250000));  // not in the C library's table
    const QByteArray bytes("after a custom speed");
    // A write that gets through after configure shows that the custom speed left the line usable.
    EXPECT_EQ(port.write(bytes, 1000), bytes.size());
    EXPECT_EQ(device.receive(bytes.size()), bytes);
    port.release();
}

// A pseudo-terminal rejects modem-line ioctls with ENOTTY, so each DTR or RTS request fails as an
// io failure named after the request.
TEST(UsbSerialPort, ModemLineRequestsOnAPseudoTerminalReportTheIoctlError) {
    lvtest::PtyDevice device;
    PosixSerialPortHandle port(device.slavePath());
    port.open();
    struct Case {
        SerialLineSettings settings;
        QString operation;
    };
    // Judging by the operation each case expects, the second and third fields set DTR and RTS, and
    // the others stay unset or false.
    const std::vector<Case> cases{
        {{std::nullopt, true, std::nullopt, false}, "set DTR=true"},
        {{std::nullopt, false, std::nullopt, false}, "set DTR=false"},
        {{std::nullopt, std::nullopt, true, false}, "set RTS=true"},
        {{std::nullopt, std::nullopt, false, false}, "set RTS=false"},
        // DTR comes first, so its failure is the one reported.
        {{std::nullopt, true, true, false}, "set DTR=true"},
    };
    for (const Case& c : cases) {
        const UsbSerialException e = serialFailureOf([&] { port.configure(c.settings); });
        EXPECT_EQ(e.kind(), UsbSerialFailure::io) << c.operation.toStdString();
        EXPECT_EQ(e.message(), c.operation + " " + device.slavePath() + ": Inappropriate ioctl for device");
        EXPECT_EQ(e.osError(), ENOTTY);
        // When an OS error is present, toString appends its number after "os error".
        EXPECT_EQ(e.toString(), "UsbSerialException(io: " + e.message() + ", os error 25)");
    }
    port.release();
}

TEST(UsbSerialPort, OpenAndAttributeFailuresNameTheCallThePathAndTheSystemText) {
    QTemporaryDir dir;
    const QString missing = dir.filePath("ttyACM9");
    PosixSerialPortHandle gone(missing);
    // A missing path fails as notFound with ENOENT, and the handle stays closed.
    const UsbSerialException openFailure = serialFailureOf([&] { gone.open(); });
    EXPECT_EQ(openFailure.kind(), UsbSerialFailure::notFound);
    EXPECT_EQ(openFailure.message(), "open " + missing + ": No such file or directory");
    EXPECT_EQ(openFailure.osError(), ENOENT);
    EXPECT_FALSE(gone.isOpen());

    // A plain file opens but is no terminal.
    const QString plain = dir.filePath("plain");
    QFile(plain).open(QIODevice::WriteOnly);
    PosixSerialPortHandle notATerminal(plain);
    notATerminal.open();
    // tcgetattr is the first call configure makes, so a non-terminal fails there and the message
    // names it.
    const UsbSerialException attributes = serialFailureOf([&] { notATerminal.configure(rawAt(115200)); });
    EXPECT_EQ(attributes.kind(), UsbSerialFailure::io);
    EXPECT_EQ(attributes.message(), "tcgetattr " + plain + ": Inappropriate ioctl for device");
    EXPECT_TRUE(notATerminal.isOpen()) << "closing after a failed configure is the caller's task";
    notATerminal.release();
}

TEST(UsbSerialPort, StateErrorsGuardAClosedOrDoublyOpenedHandle) {
    lvtest::PtyDevice device;
    PosixSerialPortHandle port(device.slavePath());
    const std::string notOpen = (device.slavePath() + " is not open").toStdString();
    // Before open, each of configure, write and input throws std::logic_error, not
    // UsbSerialException, with the text "<path> is not open".
    for (const auto& call : std::vector<std::function<void()>>{
             [&] { port.configure(rawAt(115200)); }, [&] { port.write("x", 100); },
             [&] { port.input([](const QByteArray&) {}, [](std::exception_ptr) {}); }}) {
        try {
            call();
            ADD_FAILURE() << "a closed handle was used";
        } catch (const std::logic_error& e) {
            EXPECT_EQ(e.what(), notOpen);
        }
    }
    port.open();
    try {
        port.open();
        ADD_FAILURE() << "opened twice";
    } catch (const std::logic_error& e) {
        EXPECT_EQ(e.what(), (device.slavePath() + " is already open").toStdString());
    }
    port.release();
}

TEST(UsbSerialPort, WriteStopsAtTheDeadlineAndFailsAfterAHangUp) {
    lvtest::PtyDevice device;
    PosixSerialPortHandle port(device.slavePath());
    port.open();
    port.configure(rawAt(115200));
    // An empty write returns 0 without waiting.
    EXPECT_EQ(port.write(QByteArray(), 1000), 0);

    // Nobody reads the master: the terminal's buffer fills and the rest waits
    // for the deadline, which is no failure at this level.
    const QByteArray flood(4 * 1024 * 1024, 'x');
    const qint64 written = port.write(flood, 100);
    EXPECT_GT(written, 0);
    EXPECT_LT(written, flood.size());
    // With the buffer still full, a second write returns 0 when its 50 ms deadline passes, instead
    // of throwing.
    EXPECT_EQ(port.write("more", 50), 0) << "a full line accepts nothing more";

    // A pseudo-terminal whose master has closed stays writable and fails the
    // write itself, so here the hang-up comes as the system's EIO.
    device.hangUp();
    const UsbSerialException gone = serialFailureOf([&] { port.write("after the cable is pulled", 1000); });
    EXPECT_EQ(gone.kind(), UsbSerialFailure::io);
    EXPECT_EQ(gone.message(), "write " + device.slavePath() + ": Input/output error");
    EXPECT_EQ(gone.osError(), EIO);
    port.release();
}

TEST(UsbSerialPort, ErrorNumbersMapToFailureKinds) {
    // Only the listed permission, not-found and timeout numbers map to their own kinds. Any other
    // number, including 0, maps to io.
    const std::vector<std::pair<int, UsbSerialFailure>> table{
        {EPERM, UsbSerialFailure::permissionDenied}, {EACCES, UsbSerialFailure::permissionDenied},
        {ENOENT, UsbSerialFailure::notFound},        {ENXIO, UsbSerialFailure::notFound},
        {ENODEV, UsbSerialFailure::notFound},        {ETIMEDOUT, UsbSerialFailure::timeout},
        {60, UsbSerialFailure::io},  // ENOSTR here, whatever it means elsewhere
        {111, UsbSerialFailure::io}, {EIO, UsbSerialFailure::io},
        {0, UsbSerialFailure::io},
    };
    for (const auto& [code, kind] : table) EXPECT_EQ(lv::usbSerialFailureFor(code), kind) << code;
    // Without an OS error, toString has no "os error" suffix.
    EXPECT_EQ(UsbSerialException(UsbSerialFailure::timeout, "late").toString(), "UsbSerialException(timeout: late)");
}

TEST(UsbSerialPort, ReleaseIsQuietWhenNeverOpenedOrCalledTwiceAndTheHandleReopens) {
    lvtest::LogCapture log;
    lvtest::PtyDevice device;
    PosixSerialPortHandle port(device.slavePath());
    // Releasing a handle that was never opened is already finished when it returns.
    EXPECT_TRUE(port.release().isFinished());
    port.open();
    const int fd = port.fd();
    auto released = port.release();
    EXPECT_TRUE(lvtest::pumpUntil([&] { return released.isFinished(); }));
    // fcntl returning -1 on F_GETFD shows that release closed the descriptor.
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << "the descriptor is closed";
    // A second release after the first is also finished at once, and the log capture shows it
    // writes nothing.
    EXPECT_TRUE(port.release().isFinished());
    port.open();
    EXPECT_TRUE(port.isOpen());
    released = port.release();
    EXPECT_TRUE(lvtest::pumpUntil([&] { return released.isFinished(); }));
    EXPECT_TRUE(log.entries().empty());
}

TEST(UsbSerialReader, DeliversReceivedBytesInOrderAndAHangUpAsDeviceDisconnected) {
    lvtest::PtyDevice device;
    PosixSerialPortHandle port(device.slavePath());
    port.open();
    port.configure(rawAt(115200));
    QByteArray received;
    std::vector<UsbSerialException> errors;
    // Chunks may arrive split differently from how they were sent, so they are joined before the
    // comparison.
    port.input([&](const QByteArray& chunk) { received += chunk; },
               [&](std::exception_ptr error) {
                   try {
                       std::rethrow_exception(error);
                   } catch (const UsbSerialException& e) {
                       errors.push_back(e);
                   }
               });
    QByteArray sent;
    // The numbers 0 to 199, each with a comma, make 20 + 270 + 400 = 690 bytes. They are sent as
    // 300 bytes and then 390.
    for (int i = 0; i < 200; ++i) sent += QByteArray::number(i) + ',';
    device.send(sent.left(300));
    device.send(sent.mid(300));
    EXPECT_TRUE(lvtest::pumpUntil([&] { return received.size() >= sent.size(); }));
    EXPECT_EQ(received, sent);

    // A hang-up is reported once, as a notFound failure with the text "read: device disconnected".
    device.hangUp();
    ASSERT_TRUE(lvtest::pumpUntil([&] { return !errors.empty(); }));
    EXPECT_EQ(errors.front().kind(), UsbSerialFailure::notFound);
    EXPECT_EQ(errors.front().message(), device.slavePath() + ": read: device disconnected");
    EXPECT_EQ(errors.front().osError(), 6);
    auto released = port.release();
    EXPECT_TRUE(lvtest::pumpUntil([&] { return released.isFinished(); }));
    // Releasing after the error must not cause a second error callback.
    EXPECT_EQ(errors.size(), 1u) << "nothing follows the error";
}

TEST(UsbSerialReader, AWorkerStuckPastTheStopDeadlineIsLeftBehindWithoutItsDescriptorBeingReused) {
    lvtest::LogCapture log;
    lvtest::FakeClock clock;
    lvtest::PtyDevice device;
    // The slave is opened directly, without PosixSerialPortHandle, so that the reader gets a bare
    // descriptor whose fate the test can check.
    const int fd = ::open(device.slavePath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::atomic<bool> stuck{false};
    std::atomic<bool> letGo{false};
    // The first call of the hook sets stuck and waits until letGo is true; any later call returns
    // at once.
    auto reader = std::make_unique<lv::UsbSerialReader>(device.slavePath(), fd, clock, [&] {
        // The second turn blocks as a driver call that never returns would.
        if (stuck.exchange(true)) return;
        while (!letGo) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    reader->start([](const QByteArray&) {}, [](std::exception_ptr) {});
    // Stopping is tried only once the worker is inside the blocking hook.
    ASSERT_TRUE(lvtest::pumpUntil([&] { return stuck.load(); }));

    auto stopped = reader->stop();
    QCoreApplication::processEvents();
    // While the worker is blocked, stop stays unfinished even after queued events have run.
    EXPECT_FALSE(stopped.isFinished());
    // Advancing the fake clock by kStopTimeoutMs ends the wait. The reader then finishes stop,
    // keeps owning the descriptor and logs that it killed the worker.
    clock.advance(lv::UsbSerialReader::kStopTimeoutMs);
    ASSERT_TRUE(stopped.isFinished());
    EXPECT_TRUE(reader->ownsDescriptor());
    EXPECT_TRUE(log.contains(device.slavePath() + ": reader did not stop in 2 s; killed"));

    // The number still names an open file, now /dev/null: no other file can
    // be given it while the worker may still touch it.
    struct stat onFd {}, devNull{};
    ASSERT_EQ(::fstat(fd, &onFd), 0);
    ASSERT_EQ(::stat("/dev/null", &devNull), 0);
    EXPECT_EQ(onFd.st_rdev, devNull.st_rdev);
    // Destroying the reader must not close the descriptor, since the worker may still use it.
    reader.reset();

    // Once let go, the worker ends and closes the descriptor itself.
    letGo = true;
    // Once the worker closes the descriptor, fstat fails or the number names some other device.
    EXPECT_TRUE(lvtest::pumpUntil([&] {
        struct stat now {};
        return ::fstat(fd, &now) != 0 || now.st_rdev != devNull.st_rdev;
    }));
}

}  // namespace
