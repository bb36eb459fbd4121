/*
 * Finds the serial ports that may be a robot and supplies transports for them. The lister reads
 * the device folder and keeps ttyACM and ttyUSB entries. scanForUsbRobots narrows those to USB CDC
 * names and turns every listing failure into a UsbRobotScanResult outcome, which usbRobotScanFrom
 * makes into options and a user sentence. DesktopUsbFlashPlatform adds the development device
 * named in the environment and builds serial transports, leaving that device's modem lines
 * untouched.
 */
#include "robot/usb_flash/usb_robot_discovery.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "robot/usb_flash/serial_usb_flash_transport.h"
#include "robot/usb_flash/usb_serial_port.h"

namespace lv {

namespace {

QString idText(const std::optional<int>& id) {
    // Four zero-padded lower-case hex digits: 42 reads "002a".
    return id ? QStringLiteral("%1").arg(*id, 4, 16, QLatin1Char('0')) : QStringLiteral("----");
}

}  // namespace

QString UsbSerialPortInfo::toString() const {
    return QStringLiteral("UsbSerialPortInfo(") + path + QStringLiteral(", ") + idText(vendorId) + QLatin1Char(':') +
           idText(productId) + QStringLiteral(", serial: ") + serialNumber.value_or(QStringLiteral("null")) +
           QStringLiteral(", \"") + description.value_or(QStringLiteral("null")) + QStringLiteral("\")");
}

SerialPortListException::SerialPortListException(QString message, bool permissionDenied)
    : message_(std::move(message)), permissionDenied_(permissionDenied), what_(toString().toStdString()) {}

std::vector<QString> serialDeviceEntries(const QString& devDir, const std::function<bool(const QString&)>& test) {
    std::vector<QString> paths;
    std::error_code error;
    // The error_code forms never throw, so the loop stops at the first failure, whether that comes
    // from opening the folder or from stepping to the next entry. The paths gathered so far are
    // then dropped by the throw below.
    std::filesystem::directory_iterator entries(devDir.toStdString(), error);
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        const QString name = QString::fromStdString(entries->path().filename().string());
        if (test(name)) paths.push_back(QString::fromStdString(entries->path().string()));
    }
    if (error) {
        const int code = error.value();
        throw SerialPortListException(
            QStringLiteral("list ") + devDir + QStringLiteral(": ") + QString::fromStdString(error.message()),
            error.category() == std::generic_category() || error.category() == std::system_category()
                ? (code == EPERM || code == EACCES)
                : false);
    }
    // Sorted, so the same devices come out in the same order whatever order the folder yields them
    // in.
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::vector<UsbSerialPortInfo> listPlatformSerialPorts(const QString& devDir) {
    // USB serial devices only: the fixed ttyS ports every machine has say
    // nothing about a plugged-in robot.
    const auto paths = serialDeviceEntries(devDir, [](const QString& name) {
        return name.startsWith(QStringLiteral("ttyACM")) || name.startsWith(QStringLiteral("ttyUSB"));
    });
    std::vector<UsbSerialPortInfo> ports;
    for (const QString& path : paths) ports.push_back(UsbSerialPortInfo{path, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
    return ports;
}

bool looksLikeUsbCdcPort(const QString& path) {
    // ttyUSB devices pass the lister but not this test, so a machine with only /dev/ttyUSB0 scans
    // as UsbNoRobotFound rather than UsbNoSerialPorts.
    return path.startsWith(QStringLiteral("/dev/cu.usbmodem")) || path.startsWith(QStringLiteral("/dev/ttyACM"));
}

UsbRobotScanResult scanForUsbRobots(const QString& devDir) {
    std::vector<UsbSerialPortInfo> ports;
    try {
        // SerialPortListException is caught before std::exception, its base, so a permission
        // problem keeps its own outcome.
        ports = listPlatformSerialPorts(devDir);
    } catch (const SerialPortListException& e) {
        if (e.permissionDenied()) return UsbScanPermissionDenied{};
        return UsbScanFailed{e.message()};
    } catch (const std::exception& e) {
        return UsbScanFailed{QString::fromUtf8(e.what())};
    }
    if (ports.empty()) return UsbNoSerialPorts{};
    std::vector<UsbSerialPortInfo> robots;
    for (const auto& port : ports) {
        // Judged by the device name alone, so a test folder elsewhere than
        // /dev is read as the real one would be.
        const QString name = port.path.mid(port.path.lastIndexOf(QLatin1Char('/')) + 1);
        if (looksLikeUsbCdcPort(QStringLiteral("/dev/") + name)) robots.push_back(port);
    }
    if (robots.empty()) return UsbNoRobotFound{};
    return UsbRobotsFound{std::move(robots)};
}

UsbRobotScan usbRobotScanFrom(const UsbRobotScanResult& result) {
    // UsbNoRobotFound and UsbNoSerialPorts both leave the list empty and the message unset.
    UsbRobotScan scan;
    if (const auto* found = std::get_if<UsbRobotsFound>(&result)) {
        for (const auto& port : found->ports) scan.robots.push_back(UsbRobotOption{port.path, false});
    } else if (const auto* failed = std::get_if<UsbScanFailed>(&result)) {
        scan.message = QStringLiteral("The app could not list this computer's USB ports (") + failed->message +
                       QStringLiteral(").");
    } else if (std::holds_alternative<UsbScanPermissionDenied>(result)) {
        scan.message = QStringLiteral(
            "This computer did not let the app look at its USB ports. On Windows, close any other app that uses the "
            "robot (such as the Arduino serial monitor) and try again.");
    }
    return scan;
}

std::optional<QString> developmentUsbFlashDevice() {
    const QString path = qEnvironmentVariable(kUsbFlashDeviceVariable);
    // An empty variable counts as unset.
    if (path.isEmpty()) return std::nullopt;
    return path;
}

UiFuture<UsbRobotScan> DesktopUsbFlashPlatform::scan() const {
    UsbRobotScan scan = usbRobotScanFrom(scanForUsbRobots(devDir_));
    if (const auto device = developmentUsbFlashDevice()) {
        const UsbRobotOption option{*device, false};
        // Options compare by path only, so a development device the scan already found is not
        // listed twice. When the device is added, the message explaining an empty list no longer
        // applies and is dropped.
        if (std::find(scan.robots.begin(), scan.robots.end(), option) == scan.robots.end()) {
            scan.robots.push_back(option);
            scan.message.reset();
        }
    }
    // The scan runs synchronously; the future is already settled when it is returned.
    return readyFuture(std::move(scan));
}

std::unique_ptr<UsbFlashTransport> DesktopUsbFlashPlatform::transportFor(const QString& path) const {
    auto transport = std::make_unique<SerialUsbFlashTransport>(
        path, SerialUsbFlashTransport::kChunkBytes, SerialUsbFlashTransport::kWriteTimeoutMs, openPlatformSerialPort);
    // With no development device the optional equals no path, so only the named device skips
    // modem-line changes.
    if (developmentUsbFlashDevice() == path) transport->leaveModemLinesAlone();
    return transport;
}

bool DesktopUsbFlashPlatform::isPortGone(std::exception_ptr failure) const {
    // No failure at all, or any exception other than a UsbSerialException of kind notFound, means
    // the port is still there.
    if (!failure) return false;
    try {
        std::rethrow_exception(failure);
    } catch (const UsbSerialException& e) {
        return e.kind() == UsbSerialFailure::notFound;
    } catch (...) {
        return false;
    }
}

}  // namespace lv
