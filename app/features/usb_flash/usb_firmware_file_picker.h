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
};

// The host's open panel for one ".bin" file, shown without blocking the event
// loop. Nothing when the user cancels.
UiFuture<std::optional<UsbPickedFile>> pickUsbFirmwareFile(QWidget* parent);

}  // namespace lv
