#include "app/features/usb_flash/usb_firmware_file_picker.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

namespace lv {

UiFuture<std::optional<UsbPickedFile>> pickUsbFirmwareFile(QWidget* parent) {
    UiPromise<std::optional<UsbPickedFile>> picked;
    auto* panel = new QFileDialog(parent, QStringLiteral("Choose a firmware file"));
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setFileMode(QFileDialog::ExistingFile);
    panel->setAcceptMode(QFileDialog::AcceptOpen);
    panel->setNameFilter(QStringLiteral("Firmware (*.bin)"));
    QObject::connect(panel, &QFileDialog::finished, panel, [panel, picked](int result) mutable {
        const QStringList files = panel->selectedFiles();
        if (result != QDialog::Accepted || files.size() != 1) {
            picked.setValue(std::nullopt);
            return;
        }
        UsbPickedFile file{QFileInfo(files.front()).fileName(), std::nullopt};
        QFile source(files.front());
        if (source.open(QIODevice::ReadOnly)) file.bytes = source.readAll();
        picked.setValue(std::move(file));
    });
    // A panel torn down with its parent counts as cancelled.
    QObject::connect(panel, &QObject::destroyed, [picked]() mutable { picked.setValue(std::nullopt); });
    panel->open();
    return picked.future();
}

}  // namespace lv
