#include "app/features/usb_flash/usb_firmware_file_picker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <atomic>
#include <thread>

#include "tests/support/wait_for.h"

using namespace lv;

namespace {

// Chooses `path` in the real open panel, as the user would, and waits for the answer.
std::optional<UsbPickedFile> choose(const QString& path) {
    QWidget parent;
    auto picked = pickUsbFirmwareFile(&parent);
    auto* panel = parent.findChild<QFileDialog*>();
    if (!panel) return std::nullopt;
    panel->selectFile(path);
    static_cast<QDialog*>(panel)->accept();  // the panel's own accept, as its Open button does
    if (!lvtest::waitFor([&] { return picked.isFinished(); }, 20000) || !picked.hasValue()) return std::nullopt;
    return picked.value();
}

// Opens the pipe's writing end if anyone opens it for reading within two
// seconds, holds it a while as a slow writer would, then lets go; so a reader
// that waits on the pipe is released and the test ends either way.
struct PipeWriter {
    std::atomic<bool> done = false;
    std::thread thread;
    explicit PipeWriter(const QByteArray& path)
        : thread([this, path] {
              for (int tries = 0; tries < 200 && !done; ++tries) {
                  const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                  if (fd >= 0) {
                      for (int wait = 0; wait < 150 && !done; ++wait) ::usleep(10'000);
                      ::close(fd);
                      return;
                  }
                  ::usleep(10'000);
              }
          }) {}
    ~PipeWriter() {
        done = true;
        thread.join();
    }
};

}  // namespace

// A chosen file is read only when it is a regular file no larger than the
// robot's flash: a pipe or a huge file must not hold up the window.
TEST(UsbFirmwareFilePicker, ReadsOnlyARegularFileThatFitsTheFlash) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto sized = [&](const char* name, qint64 size) {
        QFile file(dir.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write("\xE9 firmware");
        file.resize(size);  // sparse: nothing of this is on disk
        return file.fileName();
    };
    const QString fifo = dir.filePath("fifo.bin");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    PipeWriter writer(QFile::encodeName(fifo));

    struct Case {
        const char* name;
        QString path;
        std::optional<qint64> readBytes;  // none: not read
        bool tooLarge;
    };
    const QString notRegular =
        "This is not a regular file (it may be a device or a pipe), so it is not a firmware file.";
    const std::vector<Case> cases{
        {"a small file", sized("small.bin", 4096), 4096, false},
        {"exactly the flash", sized("whole.bin", kUsbFirmwareFileMaxBytes), kUsbFirmwareFileMaxBytes, false},
        {"a byte more than the flash", sized("big.bin", kUsbFirmwareFileMaxBytes + 1), std::nullopt, true},
        {"3 GiB", sized("huge.bin", qint64(3) << 30), std::nullopt, true},
        {"a pipe", fifo, std::nullopt, false},
    };
    for (const Case& c : cases) {
        const std::optional<UsbPickedFile> picked = choose(c.path);
        ASSERT_TRUE(picked) << c.name;
        EXPECT_EQ(picked->name, QFileInfo(c.path).fileName()) << c.name;
        EXPECT_EQ(picked->bytes.has_value(), c.readBytes.has_value()) << c.name;
        if (c.readBytes && picked->bytes) {
            EXPECT_EQ(picked->bytes->size(), *c.readBytes) << c.name;
            EXPECT_TRUE(picked->bytes->startsWith("\xE9 firmware")) << c.name;
        }
        EXPECT_EQ(picked->tooLarge, c.tooLarge) << c.name;
        if (!c.readBytes) {
            EXPECT_EQ(picked->problem, c.tooLarge ? "The file is larger than the robot's 32 MiB flash." : notRegular)
                << c.name;
        }
    }
}
