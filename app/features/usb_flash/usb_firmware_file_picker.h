#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include "core/foundation/ui_future.h"

class QWidget;

namespace lv {

struct UsbPickedFile {
    QString name;                     // without its folder
    std::optional<QByteArray> bytes;  // none when the file could not be read
    // Why the file was not read at all (no regular file, too large), if so.
    std::optional<QString> problem{};
    bool tooLarge = false;
};

// The largest file worth reading: the robot's whole flash.
inline constexpr qint64 kUsbFirmwareFileMaxBytes = 32 * 1024 * 1024;

// The host's open panel for one ".bin" file, shown without blocking the event
// loop; the chosen file is read by readUsbFirmwareFile. Nothing when the user
// cancels.
UiFuture<std::optional<UsbPickedFile>> pickUsbFirmwareFile(QWidget* parent);

// Reads the file on a worker thread, and only when it is a regular file of at
// most kUsbFirmwareFileMaxBytes: a device, a pipe or a huge file never holds up
// the window.
UiFuture<UsbPickedFile> readUsbFirmwareFile(const QString& path);

}  // namespace lv
