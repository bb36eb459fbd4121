#include "app/features/usb_flash/usb_firmware_file_picker.h"

#include <fcntl.h>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

#include "core/foundation/worker_future.h"

namespace lv {

namespace {

// Worker thread only. Opening never waits (a pipe without a writer would), and
// the checks look at what was opened, so the file cannot be swapped between
// the check and the read.
UsbPickedFile readFirmwareFile(const QString& path) {
    UsbPickedFile file{QFileInfo(path).fileName(), std::nullopt, std::nullopt, false};
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return file;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        ::close(fd);
        return file;
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        file.problem = QStringLiteral("This is not a regular file (it may be a device or a pipe), so it is not a "
                                      "firmware file.");
        return file;
    }
    if (info.st_size > kUsbFirmwareFileMaxBytes) {
        ::close(fd);
        file.problem = QStringLiteral("The file is larger than the robot's 32 MiB flash.");
        file.tooLarge = true;
        return file;
    }
    QByteArray bytes;
    bytes.reserve(qsizetype(info.st_size));
    char chunk[64 * 1024];
    bool failed = false;
    // A file that grows while it is read is cut one byte past the limit and refused.
    while (bytes.size() <= kUsbFirmwareFileMaxBytes) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) failed = true;
        if (got <= 0) break;
        bytes.append(chunk, qsizetype(got));
    }
    ::close(fd);
    if (failed) return file;
    if (bytes.size() > kUsbFirmwareFileMaxBytes) {
        file.problem = QStringLiteral("The file is larger than the robot's 32 MiB flash.");
        file.tooLarge = true;
        return file;
    }
    file.bytes = std::move(bytes);
    return file;
}

}  // namespace

UiFuture<UsbPickedFile> readUsbFirmwareFile(const QString& path) {
    return runOnWorkerThread<UsbPickedFile>([path] { return readFirmwareFile(path); });
}

UiFuture<std::optional<UsbPickedFile>> pickUsbFirmwareFile(QWidget* parent) {
    UiPromise<std::optional<UsbPickedFile>> picked;
    auto* panel = new QFileDialog(parent, QStringLiteral("Choose a firmware file"));
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setFileMode(QFileDialog::ExistingFile);
    panel->setAcceptMode(QFileDialog::AcceptOpen);
    panel->setNameFilter(QStringLiteral("Firmware (*.bin)"));
    auto chosen = std::make_shared<bool>(false);
    QObject::connect(panel, &QFileDialog::finished, panel, [panel, picked, chosen](int result) mutable {
        const QStringList files = panel->selectedFiles();
        if (result != QDialog::Accepted || files.size() != 1) {
            picked.setValue(std::nullopt);
            return;
        }
        *chosen = true;
        readUsbFirmwareFile(files.front()).onComplete([picked](const UiFuture<UsbPickedFile>& read) mutable {
            if (read.hasValue())
                picked.setValue(read.value());
            else
                picked.setError(read.error());
        });
    });
    // A panel torn down with its parent, before a file was chosen, counts as cancelled.
    QObject::connect(panel, &QObject::destroyed, [picked, chosen]() mutable {
        if (!*chosen) picked.setValue(std::nullopt);
    });
    panel->open();
    return picked.future();
}

}  // namespace lv
