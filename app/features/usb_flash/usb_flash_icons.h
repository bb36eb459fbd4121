#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

// The small line icons of the USB repair dialog, drawn here so that the
// dialog needs no icon font or image files.
namespace lv {

enum class UsbFlashIcon {
    usb,
    usbOff,
    memoryChip,
    chevronRight,
    checkCircleOutline,
    checkCircle,
    folderOpen,
    block,
    warningRounded,
    errorOutline,
    close,
};

QPixmap usbFlashIconPixmap(UsbFlashIcon icon, const QColor& color, int size, qreal devicePixelRatio = 2.0);
QIcon usbFlashIcon(UsbFlashIcon icon, const QColor& color, int size = 24);

}  // namespace lv
