#pragma once

#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/foundation/ui_future.h"
#include "robot/usb_flash/usb_flash_transport.h"

// Which serial ports of this computer may be a robot, and the platform object
// through which the flash controller gets a transport for one.
namespace lv {

// The device folder the lister reads.
inline constexpr const char* kSerialDeviceDir = "/dev";

// One serial device; this platform's lister fills only the path.
struct UsbSerialPortInfo {
    QString path;
    std::optional<QString> description;
    std::optional<int> vendorId;
    std::optional<int> productId;
    std::optional<QString> serialNumber;

    // "UsbSerialPortInfo(<path>, <vid>:<pid>, serial: <sn>, "<description>")"; absent ids read "----".
    QString toString() const;
    bool operator==(const UsbSerialPortInfo&) const = default;
};

class SerialPortListException : public std::exception {
public:
    SerialPortListException(QString message, bool permissionDenied);
    const QString& message() const { return message_; }
    bool permissionDenied() const { return permissionDenied_; }
    // "SerialPortListException(<message>)"
    QString toString() const { return QStringLiteral("SerialPortListException(") + message_ + QLatin1Char(')'); }
    const char* what() const noexcept override { return what_.c_str(); }

private:
    QString message_;
    bool permissionDenied_;
    std::string what_;
};

struct UsbRobotsFound {
    std::vector<UsbSerialPortInfo> ports;  // at least one
};
struct UsbNoRobotFound {};
struct UsbNoSerialPorts {};
struct UsbScanPermissionDenied {};
struct UsbScanFailed {
    QString message;
};
using UsbRobotScanResult = std::variant<UsbRobotsFound, UsbNoRobotFound, UsbNoSerialPorts, UsbScanPermissionDenied, UsbScanFailed>;

struct UsbRobotOption {
    QString path;
    // Whether the port is known to be a robot; this platform cannot tell.
    bool confirmed = false;

    bool operator==(const UsbRobotOption& other) const { return path == other.path; }
};

struct UsbRobotScan {
    std::vector<UsbRobotOption> robots;
    std::optional<QString> message;  // why the list is empty, when there is something to say
};

// The sorted full paths of the folder's entries whose names pass `test`.
// Throws SerialPortListException when the folder cannot be listed.
std::vector<QString> serialDeviceEntries(const QString& devDir, const std::function<bool(const QString&)>& test);
// The USB serial devices of this computer (the ttyACM and ttyUSB devices).
std::vector<UsbSerialPortInfo> listPlatformSerialPorts(const QString& devDir = QString::fromLatin1(kSerialDeviceDir));
// A USB CDC serial device, the kind of port the robot presents.
bool looksLikeUsbCdcPort(const QString& path);
// Never fails: every listing failure becomes an outcome.
UsbRobotScanResult scanForUsbRobots(const QString& devDir = QString::fromLatin1(kSerialDeviceDir));
UsbRobotScan usbRobotScanFrom(const UsbRobotScanResult& result);

// What the flash controller needs of the computer.
class UsbFlashPlatform {
public:
    virtual ~UsbFlashPlatform() = default;
    virtual UiFuture<UsbRobotScan> scan() const = 0;
    // A new, unopened transport for the port.
    virtual std::unique_ptr<UsbFlashTransport> transportFor(const QString& path) const = 0;
    // Whether a failure means that the port went away (a pulled cable).
    virtual bool isPortGone(std::exception_ptr failure) const = 0;
};

// For development without a robot: a serial device named by this environment
// variable (a pseudo-terminal served by tools/rom-sim, say) is always offered
// as a robot, and its modem lines, which such a device lacks, are left alone.
inline constexpr const char* kUsbFlashDeviceVariable = "LUMENVOLE_USB_FLASH_DEVICE";
std::optional<QString> developmentUsbFlashDevice();

class DesktopUsbFlashPlatform final : public UsbFlashPlatform {
public:
    explicit DesktopUsbFlashPlatform(QString devDir = QString::fromLatin1(kSerialDeviceDir)) : devDir_(std::move(devDir)) {}

    UiFuture<UsbRobotScan> scan() const override;
    std::unique_ptr<UsbFlashTransport> transportFor(const QString& path) const override;
    bool isPortGone(std::exception_ptr failure) const override;

private:
    QString devDir_;
};

}  // namespace lv
