/*
 * Tests USB robot discovery on the desktop. scanForUsbRobots lists a device folder and returns one
 * of several outcomes: robots found, no robot, no serial ports, a failed listing or a refused
 * listing. usbRobotScanFrom turns any outcome into a scan holding robot paths and an optional
 * sentence for the user. The folders are temporary ones filled with empty files named like device
 * nodes. Further tests check the port-info text, the name test for USB CDC ports, and how the
 * desktop platform builds serial transports and recognises a port that has gone.
 */
#include "robot/usb_flash/usb_robot_discovery.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "robot/usb_flash/serial_usb_flash_transport.h"
#include "robot/usb_flash/usb_serial_port.h"

using namespace lv;

namespace {

// Returns the robot paths in the order the scan lists them, and fails the test for any robot
// marked confirmed, because a folder scan is expected to leave every robot unconfirmed.
std::vector<QString> robotPaths(const UsbRobotScan& scan) {
    std::vector<QString> paths;
    for (const auto& robot : scan.robots) {
        EXPECT_FALSE(robot.confirmed);
        paths.push_back(robot.path);
    }
    return paths;
}

TEST(UsbRobotDiscovery, ScansADeviceFolderForUsbCdcPorts) {
    struct Case {
        const char* name;
        std::vector<const char*> entries;
        std::vector<const char*> robots;  // names, in order
        const char* outcome;
    };
    // In the first case the files are created out of order, but only the two ttyACM entries are
    // expected, in sorted order. A ttyUSB entry alone gives "none" rather than "no ports", so it
    // counts as a serial port but not as a robot.
    const std::vector<Case> cases{
        {"acm devices among others, sorted",
         {"ttyACM1", "cu.usbmodem1101", "ttyS0", "ttyACM0", "tty.usbmodem1101", "ttyUSB0", "null"},
         {"ttyACM0", "ttyACM1"},
         "found"},
        {"a usb serial adapter is no robot", {"ttyUSB0", "ttyS0"}, {}, "none"},
        {"no usb serial device at all", {"ttyS0", "ttyS1", "cu.Bluetooth-Incoming-Port"}, {}, "no ports"},
        {"an empty folder", {}, {}, "no ports"},
    };
    for (const Case& c : cases) {
        QTemporaryDir dev;
        // Opening a QFile write-only creates an empty file, and the temporary QFile closes it at
        // the end of the statement.
        for (const char* entry : c.entries) QFile(dev.filePath(entry)).open(QIODevice::WriteOnly);
        const UsbRobotScanResult result = scanForUsbRobots(dev.path());
        std::vector<QString> expected;
        // Expected paths are built with the same filePath call, so they match the full paths that
        // the scan reports.
        for (const char* name : c.robots) expected.push_back(dev.filePath(name));
        if (std::string(c.outcome) == "found") {
            ASSERT_TRUE(std::holds_alternative<UsbRobotsFound>(result)) << c.name;
        } else if (std::string(c.outcome) == "none") {
            EXPECT_TRUE(std::holds_alternative<UsbNoRobotFound>(result)) << c.name;
        } else {
            EXPECT_TRUE(std::holds_alternative<UsbNoSerialPorts>(result)) << c.name;
        }
        const UsbRobotScan scan = usbRobotScanFrom(result);
        EXPECT_EQ(robotPaths(scan), expected) << c.name;
        // None of these outcomes carries a message; only the failure outcomes in the next test
        // produce one.
        EXPECT_EQ(scan.message, std::nullopt) << c.name;
    }
}

TEST(UsbRobotDiscovery, ListingFailuresBecomeSentences) {
    QTemporaryDir dir;
    // The folder is named but never created, so listing it fails with the system's "No such file
    // or directory" text.
    const QString missing = dir.filePath("dev");
    const UsbRobotScanResult failed = scanForUsbRobots(missing);
    ASSERT_TRUE(std::holds_alternative<UsbScanFailed>(failed));
    EXPECT_EQ(std::get<UsbScanFailed>(failed).message, "list " + missing + ": No such file or directory");
    EXPECT_EQ(usbRobotScanFrom(failed).message,
              "The app could not list this computer's USB ports (list " + missing + ": No such file or directory).");
    EXPECT_TRUE(usbRobotScanFrom(failed).robots.empty());

    // A permission-denied outcome holds no detail, so its sentence is fixed text.
    EXPECT_EQ(usbRobotScanFrom(UsbScanPermissionDenied{}).message,
              "This computer did not let the app look at its USB ports. On Windows, close any other app that uses the "
              "robot (such as the Arduino serial monitor) and try again.");
    if (::geteuid() != 0) {  // the superuser reads any folder
        QDir(dir.path()).mkdir("locked");
        const QString locked = dir.filePath("locked");
        // Clearing every permission bit makes the listing fail with a refusal rather than a
        // missing folder.
        QFile::setPermissions(locked, QFileDevice::Permissions());
        EXPECT_TRUE(std::holds_alternative<UsbScanPermissionDenied>(scanForUsbRobots(locked)));
        // Owner rights are restored so that QTemporaryDir can delete the folder when it goes out
        // of scope.
        QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
}

TEST(UsbRobotDiscovery, PortInfoTextAndCdcTest) {
    // Absent vendor and product IDs print as ----:----, and an absent serial or name prints as
    // null.
    EXPECT_EQ((UsbSerialPortInfo{"/dev/ttyACM0", std::nullopt, std::nullopt, std::nullopt, std::nullopt}.toString()),
              "UsbSerialPortInfo(/dev/ttyACM0, ----:----, serial: null, \"null\")");
    // Present IDs print as four lowercase hex digits each, joined by a colon.
    EXPECT_EQ((UsbSerialPortInfo{"/dev/ttyACM0", "Robot", 0x303A, 0x1001, "AB12"}.toString()),
              "UsbSerialPortInfo(/dev/ttyACM0, 303a:1001, serial: AB12, \"Robot\")");
    const std::vector<std::pair<const char*, bool>> paths{{"/dev/cu.usbmodem1101", true}, {"/dev/ttyACM0", true},
                                                          {"/dev/tty.usbmodem1101", false}, {"/dev/ttyUSB0", false},
                                                          {"/dev/cu.Bluetooth-Incoming-Port", false}, {"", false}};
    for (const auto& [path, cdc] : paths) EXPECT_EQ(looksLikeUsbCdcPort(path), cdc) << path;
}

TEST(UsbRobotDiscovery, ThePlatformMakesSerialTransportsAndKnowsAGonePort) {
    const DesktopUsbFlashPlatform platform;
    // transportFor only builds the transport. The test expects it to be a SerialUsbFlashTransport
    // on the given path that is not yet open.
    const auto transport = platform.transportFor("/dev/ttyACM3");
    const auto* serial = dynamic_cast<const SerialUsbFlashTransport*>(transport.get());
    ASSERT_TRUE(serial);
    EXPECT_EQ(serial->path(), "/dev/ttyACM3");
    EXPECT_FALSE(serial->isOpen());

    // Only a UsbSerialException of kind notFound counts as a gone port. The other kinds, a
    // std::runtime_error whose text says "not found", and a null exception pointer all give false.
    const std::vector<std::pair<std::exception_ptr, bool>> failures{
        {std::make_exception_ptr(UsbSerialException(UsbSerialFailure::notFound, "gone")), true},
        {std::make_exception_ptr(UsbSerialException(UsbSerialFailure::io, "io")), false},
        {std::make_exception_ptr(UsbSerialException(UsbSerialFailure::timeout, "late")), false},
        {std::make_exception_ptr(UsbSerialException(UsbSerialFailure::permissionDenied, "no")), false},
        {std::make_exception_ptr(std::runtime_error("not found")), false},
        {nullptr, false},
    };
    for (const auto& [failure, gone] : failures) EXPECT_EQ(platform.isPortGone(failure), gone);
}

}  // namespace
