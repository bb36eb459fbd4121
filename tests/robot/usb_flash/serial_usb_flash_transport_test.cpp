/*
 * Exercises SerialUsbFlashTransport over pseudo-terminals: its state errors around open and close,
 * failed openings that must leave no descriptor behind, RTS changes that put the last DTR back,
 * chunked writes and their per-chunk timeout, port-gone detection by phase through
 * WatchedUsbFlashTransport, and whole flashing runs against the simulated ROM. Each async call is
 * settled by pumping the Qt event loop, and its exception is then read back either as a
 * UsbSerialException or as logic_error text. Because pseudo-terminals have no modem lines, some
 * tests inject a port opener whose DTR and RTS changes go to a callback.
 */
#include "robot/usb_flash/serial_usb_flash_transport.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTemporaryDir>

#include "robot/usb_flash/usb_robot_discovery.h"
#include "tests/robot/usb_flash/flash_fixture.h"
#include "tests/robot/usb_flash/serial_fixture.h"
#include "tests/support/log_capture.h"
#include "tools/rom-sim/pty_rom_server.h"

using lv::SerialUsbFlashTransport;
using lv::UsbFlashPhase;
using lv::UsbSerialException;
using lv::UsbSerialFailure;

namespace {

// Pumps the event loop until the future finishes, bounded by pumpUntil's 60 s default, and returns
// its error or null. A future that never finishes records a failed expectation instead of hanging
// the test.
template <class T>
std::exception_ptr settle(lv::UiFuture<T> future) {
    EXPECT_TRUE(lvtest::pumpUntil([&] { return future.isFinished(); }));
    return future.hasError() ? future.error() : nullptr;
}

// Rethrows the error and keeps it only if it is a UsbSerialException. A null pointer or any other
// exception gives nullopt, so a following ASSERT_TRUE fails both on success and on the wrong kind
// of failure.
std::optional<UsbSerialException> serialError(std::exception_ptr error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const UsbSerialException& e) {
        return e;
    } catch (...) {
    }
    return std::nullopt;
}

// Returns the what() text of a std::logic_error. A null error or any other exception gives a
// sentinel that matches no expected message, so the comparison fails visibly.
std::string logicError(std::exception_ptr error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::logic_error& e) {
        return e.what();
    } catch (...) {
    }
    return "(no state error)";
}

// A transport over a pty whose modem lines are written down in order.
struct LineLoggingRig {
    lvtest::PtyDevice device;
    std::vector<std::pair<QString, bool>> lines;
    // The members are built in declaration order, so the pty device and the line log exist before
    // the transport's opener can use them. Any bit other than the DTR bit is logged as "RTS".
    SerialUsbFlashTransport transport{device.slavePath(), SerialUsbFlashTransport::kChunkBytes, 5000,
                                      [this](const QString& path) {
                                          return std::make_unique<lvtest::LineRecordingPort>(path, [this](int bit, bool level) {
                                              lines.emplace_back(bit == lv::kSerialDtrBit ? "DTR" : "RTS", level);
                                          });
                                      }};
};

// The messages are compared exactly, and each names the device path.
TEST(SerialUsbFlashTransport, StateErrorsBeforeOpenAndAfterClose) {
    lvtest::PtyDevice device;
    SerialUsbFlashTransport transport(device.slavePath());
    const std::string notOpen = ("SerialUsbFlashTransport(" + device.slavePath() + ") is not open").toStdString();
    EXPECT_EQ(logicError(settle(transport.write("x"))), notOpen);
    EXPECT_EQ(logicError(settle(transport.setDtr(true))), notOpen);
    EXPECT_EQ(logicError(settle(transport.setRts(true))), notOpen);
    try {
        // Unlike write and the modem lines, input reports a missing open() by throwing
        // synchronously, not through a future.
        transport.input([](const QByteArray&) {});
        ADD_FAILURE() << "input before open";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "SerialUsbFlashTransport.input before open()");
    }

    ASSERT_EQ(settle(transport.open(115200)), nullptr);
    EXPECT_EQ(logicError(settle(transport.open(115200))),
              ("SerialUsbFlashTransport(" + device.slavePath() + ") is already open").toStdString());
    // The subscription is held in `first`; while it lives, a second listener on the same opening
    // is refused.
    auto first = transport.input([](const QByteArray&) {});
    EXPECT_THROW(transport.input([](const QByteArray&) {}), std::logic_error) << "one listener per opening";

    EXPECT_EQ(settle(transport.close()), nullptr);
    EXPECT_EQ(settle(transport.close()), nullptr) << "a second close does nothing";
    EXPECT_EQ(logicError(settle(transport.write("x"))), notOpen);
    // A closed transport opens again, with room for a new listener.
    ASSERT_EQ(settle(transport.open(115200)), nullptr);
    EXPECT_NO_THROW(transport.input([](const QByteArray&) {}));
    settle(transport.close());
}

// Each case expects a failure kind and an exact message: a path that does not exist gives
// notFound, a plain file gives io from tcgetattr, and an opener that throws a plain runtime_error
// is reported as notFound with the path prefixed.
TEST(SerialUsbFlashTransport, AFailedOpeningReleasesThePortAndLeaksNothing) {
    QTemporaryDir dir;
    const QString plain = dir.filePath("not-a-terminal");
    // Creates an empty regular file so that opening succeeds but terminal setup fails.
    QFile(plain).open(QIODevice::WriteOnly);
    struct Case {
        QString path;
        SerialUsbFlashTransport::PortOpener opener;
        UsbSerialFailure kind;
        QString message;
    };
    const std::vector<Case> cases{
        {dir.filePath("ttyACM7"), lv::openPlatformSerialPort, UsbSerialFailure::notFound,
         "open " + dir.filePath("ttyACM7") + ": No such file or directory"},
        {plain, lv::openPlatformSerialPort, UsbSerialFailure::io, "tcgetattr " + plain + ": Inappropriate ioctl for device"},
        {plain, [](const QString&) -> std::unique_ptr<lv::PosixSerialPortHandle> { throw std::runtime_error("no serial ports here"); },
         UsbSerialFailure::notFound, plain + ": no serial ports here"},
    };
    for (const Case& c : cases) {
        // The descriptor count (fds 0–4095) is taken before the transport exists and compared
        // after the failed open, so any descriptor the opening left open shows up as a difference.
        const int before = lvtest::openDescriptorCount();
        SerialUsbFlashTransport transport(c.path, 4096, 5000, c.opener);
        const auto error = serialError(settle(transport.open(115200)));
        ASSERT_TRUE(error) << c.message.toStdString();
        EXPECT_EQ(error->kind(), c.kind);
        EXPECT_EQ(error->message(), c.message);
        EXPECT_FALSE(transport.isOpen());
        EXPECT_EQ(lvtest::openDescriptorCount(), before) << c.message.toStdString();
    }
}

TEST(SerialUsbFlashTransport, RtsChangesPutTheLastDtrBack) {
    struct Case {
        const char* name;
        std::vector<std::function<lv::UiFuture<void>(SerialUsbFlashTransport&)>> steps;
        std::vector<std::pair<QString, bool>> lines;
    };
    // The transport records the last DTR level and sets it again after each RTS change. Before any
    // DTR call only the RTS change appears; after DTR true then false, the line set again is
    // false.
    const std::vector<Case> cases{
        {"rts before any dtr", {[](auto& t) { return t.setRts(true); }}, {{"RTS", true}}},
        {"rts after dtr",
         {[](auto& t) { return t.setDtr(true); }, [](auto& t) { return t.setRts(false); }},
         {{"DTR", true}, {"RTS", false}, {"DTR", true}}},
        {"the last dtr wins",
         {[](auto& t) { return t.setDtr(true); }, [](auto& t) { return t.setDtr(false); },
          [](auto& t) { return t.setRts(true); }},
         {{"DTR", true}, {"DTR", false}, {"RTS", true}, {"DTR", false}}},
    };
    for (const Case& c : cases) {
        // A fresh rig per case, so each line log starts empty.
        LineLoggingRig rig;
        ASSERT_EQ(settle(rig.transport.open(115200)), nullptr);
        for (const auto& step : c.steps) EXPECT_EQ(settle(step(rig.transport)), nullptr);
        EXPECT_EQ(rig.lines, c.lines) << c.name;
        settle(rig.transport.close());
    }
}

TEST(SerialUsbFlashTransport, WritesEveryChunkAndTimesOutWithTheCountWritten) {
    LineLoggingRig rig;
    ASSERT_EQ(settle(rig.transport.open(115200)), nullptr);
    // 4097 bytes, so the write cannot end on a 4096-byte boundary and the last, short piece must
    // go out too.
    const QByteArray bytes = lvtest::patternBytes(4097);
    auto written = rig.transport.write(bytes);
    QByteArray received;
    // Read the far end while the chunks go out, yielding between them.
    EXPECT_TRUE(lvtest::pumpUntil([&] {
        // A 1 ms quiet time keeps the read from blocking the event loop, which must keep running
        // to send the remaining chunks.
        received += rig.device.receive(1, 1);
        return written.isFinished() && received.size() >= bytes.size();
    }));
    EXPECT_EQ(received, bytes);
    EXPECT_EQ(settle(written), nullptr);
    settle(rig.transport.close());

    // Nobody reads the far end: a chunk stalls until its own deadline.
    lvtest::PtyDevice stalled;
    // 4096-byte chunks with a 100 ms timeout per chunk.
    SerialUsbFlashTransport slow(stalled.slavePath(), 4096, 100);
    ASSERT_EQ(settle(slow.open(115200)), nullptr);
    // 8 MiB is far more than the pty buffers hold, so with nobody reading a chunk stalls and hits
    // its deadline.
    const QByteArray flood(8 * 1024 * 1024, 'x');
    const auto error = serialError(settle(slow.write(flood)));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), UsbSerialFailure::timeout);
    // A timeout carries no OS error number.
    EXPECT_EQ(error->osError(), std::nullopt);
    const QRegularExpression sentence("^" + QRegularExpression::escape(stalled.slavePath()) +
                                      ": wrote (\\d+) of 8388608 bytes before a 100 ms timeout$");
    const auto match = sentence.match(error->message());
    ASSERT_TRUE(match.hasMatch()) << error->message().toStdString();
    // Some chunks fit in the pty buffer before it fills, so the count written before the timeout
    // is positive.
    EXPECT_GT(match.captured(1).toLongLong(), 0);
    settle(slow.close());
}

TEST(SerialUsbFlashTransport, ThePortGoingAwayIsNotedOnlyBeforeTheReset) {
    const lv::DesktopUsbFlashPlatform platform;
    struct Case {
        UsbFlashPhase phase;
        bool portGone;
    };
    const std::vector<Case> cases{{UsbFlashPhase::connecting, true}, {UsbFlashPhase::writing, true},
                                  {UsbFlashPhase::verifying, true},  {UsbFlashPhase::resetting, false},
                                  {UsbFlashPhase::done, false}};
    for (const Case& c : cases) {
        lvtest::PtyDevice device;
        SerialUsbFlashTransport serial(device.slavePath());
        // The watched transport asks the platform whether an error means the port is gone, and
        // records that as portGone.
        lv::WatchedUsbFlashTransport watched(serial, [&](std::exception_ptr e) { return platform.isPortGone(e); });
        ASSERT_EQ(settle(watched.open(115200)), nullptr);
        std::exception_ptr readError;
        auto subscription = watched.input([](const QByteArray&) {}, [&](std::exception_ptr e) { readError = e; });
        // The phase is set before any failure, since whether a disconnect counts as the port going
        // away depends on it.
        watched.setPhase(c.phase);
        // A modem-line failure (kind io) is an ordinary failure.
        EXPECT_NE(settle(watched.setDtr(true)), nullptr);
        EXPECT_FALSE(watched.portGone());
        device.hangUp();  // the reader reports the device disconnected
        ASSERT_TRUE(lvtest::pumpUntil([&] { return readError != nullptr; }));
        // The watcher forwards the read error to the listener unchanged, as notFound.
        EXPECT_EQ(serialError(readError)->kind(), UsbSerialFailure::notFound) << "passed on unchanged";
        // Only connecting, writing and verifying mark the port gone; in resetting and done the
        // disconnect is not noted.
        EXPECT_EQ(watched.portGone(), c.portGone) << lv::usbFlashPhaseName(c.phase).toStdString();
        settle(watched.close());
    }
}

// The whole stack against the simulated ROM on a real pseudo-terminal.
TEST(SerialUsbFlashTransport, Flashes64KiBOverAPseudoTerminalToTheSimulatedRom) {
    lv::sim::PtyRomServer server;
    ASSERT_TRUE(server.error().isEmpty()) << server.error().toStdString();
    // Both line levels are tracked here and sent to the server together on every change, so the
    // simulated ROM sees the DTR/RTS pair.
    bool dtr = false, rts = false;
    SerialUsbFlashTransport transport(server.slavePath(), SerialUsbFlashTransport::kChunkBytes,
                                      SerialUsbFlashTransport::kWriteTimeoutMs, [&](const QString& path) {
                                          return std::make_unique<lvtest::LineRecordingPort>(path, [&](int bit, bool level) {
                                              (bit == lv::kSerialDtrBit ? dtr : rts) = level;
                                              server.setLines(dtr, rts);
                                          });
                                      });
    // Default timings and the real clock, so the pump bound below is raised to 120 s.
    lv::UsbFlasher flasher(transport);
    const lv::UsbFlashPlan plan = lvtest::appPlan(64 * 1024);
    std::vector<lv::UsbFlashProgress> progress;
    auto result = flasher.flash(plan, [&](const lv::UsbFlashProgress& p) { progress.push_back(p); });
    ASSERT_TRUE(lvtest::pumpUntil([&] { return result.isFinished(); }, 120'000));
    ASSERT_TRUE(result.hasValue());
    const auto* success = std::get_if<lv::UsbFlashSuccess>(&result.value());
    // On failure the flasher's message is printed.
    ASSERT_TRUE(success) << std::get<lv::UsbFlashFailure>(result.value()).message.toStdString();
    ASSERT_EQ(success->regions.size(), 1u);
    EXPECT_EQ(success->regions[0].length, 64 * 1024);
    QByteArray flashed;
    // Reads the app region back from the simulated ROM at offset 0x10000 and compares it with the
    // planned bytes.
    server.withRom([&](auto& rom) { flashed = rom.readFlash(0x10000, 64 * 1024); });
    EXPECT_EQ(flashed, plan.regions()[0].data());
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().phase, UsbFlashPhase::done);
    EXPECT_FALSE(transport.isOpen()) << "the port is closed after the run";
}

// A port that does not open is told in a sentence, without the exception's
// name or the device's path; the log keeps both.
TEST(SerialUsbFlashTransport, APortThatDoesNotOpenIsToldInASentenceAndLoggedInFull) {
    QTemporaryDir dir;
    // The path lies inside an empty temporary directory, so it does not exist and opening it fails
    // as notFound.
    const QString device = dir.filePath("ttyACM7");
    const struct {
        const char* name;
        SerialUsbFlashTransport::PortOpener opener;
        const char* message;
    } cases[] = {
        {"the device is gone", lv::openPlatformSerialPort,
         "Could not open the robot's USB port: the robot is no longer plugged in."},
        // Tests run with every right, so the refusal is the system's answer played back.
        {"the system refuses it",
         [](const QString& path) -> std::unique_ptr<lv::PosixSerialPortHandle> {
             // Throws the exception a refused open would produce, errno 13 included, since a test
             // run is not refused by the system itself.
             throw UsbSerialException(UsbSerialFailure::permissionDenied, "open " + path + ": Permission denied", 13);
         },
         "Could not open the robot's USB port: this computer does not let the app use it."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh log capture per case, so the contains() checks see only this run.
        lvtest::LogCapture log;
        SerialUsbFlashTransport transport(device, SerialUsbFlashTransport::kChunkBytes,
                                          SerialUsbFlashTransport::kWriteTimeoutMs, c.opener);
        lv::UsbFlasher flasher(transport);
        // A null progress callback is accepted.
        auto result = flasher.flash(lvtest::appPlan(16), nullptr);
        ASSERT_TRUE(lvtest::pumpUntil([&] { return result.isFinished(); }));
        ASSERT_TRUE(result.hasValue());
        const auto* failure = std::get_if<lv::UsbFlashFailure>(&result.value());
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->message, QString(c.message));
        // An opening failure is reported in the connecting phase.
        EXPECT_EQ(failure->phase, UsbFlashPhase::connecting);
        EXPECT_TRUE(log.contains("UsbSerialException(")) << "the log names what failed";
        EXPECT_TRUE(log.contains(device)) << "and where";
    }
}

}  // namespace
