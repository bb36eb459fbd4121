#include "robot/usb_flash/usb_serial_reader.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/foundation/app_log.h"
#include "robot/usb_flash/usb_serial_port.h"

namespace lv {

// What the worker thread and the UI side share. The worker holds its own
// reference, so a worker left behind never touches freed memory.
struct UsbSerialReader::Shared {
    std::atomic<int> stop{0};
    int wake[2] = {-1, -1};  // a byte here wakes the worker's poll at once
    int fd = -1;
    std::mutex mutex;  // guards exited and leftBehind
    bool exited = false;
    bool leftBehind = false;

    ~Shared() {
        for (int end : wake)
            if (end >= 0) ::close(end);
    }

    // A thread cannot be killed. Unless the worker has ended already, point
    // the descriptor at /dev/null so the device is let go, and leave closing
    // it to the worker, so the number cannot be reused under it. Answers
    // whether the worker was left behind.
    bool leaveBehindUnlessExited() {
        std::lock_guard lock(mutex);
        if (exited) return false;
        leftBehind = true;
        const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (devNull >= 0) {
            ::dup2(devNull, fd);
            ::close(devNull);
        }
        return true;
    }
};

// Lives on the UI thread; the worker reaches it only through queued calls that
// hold a weak reference, so deliveries after the reader is gone are dropped.
struct UsbSerialReader::UiSide {
    std::function<void(const QByteArray&)> onChunk;
    std::function<void(std::exception_ptr)> onError;
    std::function<void()> onExit;
    bool exited = false;
    bool closed = false;
};

namespace {

// Runs `fn` on the UI thread with the UI side, if it still exists then.
template <class Side, class F>
void post(const std::weak_ptr<Side>& side, F fn) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(
        app,
        [side, fn = std::move(fn)]() mutable {
            if (auto alive = side.lock()) fn(*alive);
        },
        Qt::QueuedConnection);
}

}  // namespace

UsbSerialReader::UsbSerialReader(QString path, int fd, TimerFactory& timers, TurnHook onTurn)
    : path_(std::move(path)), timers_(timers), onTurn_(std::move(onTurn)),
      shared_(std::make_shared<Shared>()), ui_(std::make_shared<UiSide>()) {
    shared_->fd = fd;
    if (::pipe2(shared_->wake, O_CLOEXEC | O_NONBLOCK) != 0) shared_->wake[0] = shared_->wake[1] = -1;
}

UsbSerialReader::~UsbSerialReader() {
    ui_->closed = true;
    if (!thread_.joinable()) return;
    // Dropped without a finished stop: never block the UI thread on a worker
    // that may be stuck, leave it behind the same safe way a stop would.
    shared_->stop.store(1);
    if (shared_->wake[1] >= 0) [[maybe_unused]] auto n = ::write(shared_->wake[1], "x", 1);
    if (!shared_->leaveBehindUnlessExited()) {
        thread_.join();
        return;
    }
    thread_.detach();
}

void UsbSerialReader::start(std::function<void(const QByteArray&)> onChunk,
                            std::function<void(std::exception_ptr)> onError) {
    if (thread_.joinable() || stopRequested_) return;
    ui_->onChunk = std::move(onChunk);
    ui_->onError = std::move(onError);
    std::weak_ptr<UiSide> side = ui_;
    thread_ = std::thread([shared = shared_, side, path = path_, onTurn = onTurn_] {
        auto fail = [&](int code, const QString& text) {
            post(side, [path, code, text](UiSide& ui) {
                if (ui.closed || !ui.onError) return;
                ui.onError(std::make_exception_ptr(UsbSerialException(
                    usbSerialFailureFor(code), path + QStringLiteral(": read: ") + text, code)));
            });
        };
        std::vector<char> buffer(kReadBufferBytes);
        while (shared->stop.load() == 0) {
            if (onTurn) onTurn();
            pollfd records[2] = {{shared->fd, POLLIN, 0}, {shared->wake[0], POLLIN, 0}};
            const int ready = ::poll(records, shared->wake[0] >= 0 ? 2 : 1, kPollPeriodMs);
            if (ready < 0) {
                const int code = errno;
                if (code == EINTR) continue;
                fail(code, QString::fromLocal8Bit(std::strerror(code)));
                break;
            }
            if (ready == 0) continue;
            const short events = records[0].revents;
            if (events & (POLLIN | POLLHUP)) {
                const ssize_t n = ::read(shared->fd, buffer.data(), buffer.size());
                if (n > 0) {
                    QByteArray chunk(buffer.data(), qsizetype(n));
                    post(side, [chunk](UiSide& ui) {
                        if (!ui.closed && ui.onChunk) ui.onChunk(chunk);
                    });
                    continue;
                }
                if (n == 0) {
                    fail(ENXIO, QStringLiteral("device disconnected"));
                    break;
                }
                const int code = errno;
                if (code == EAGAIN || code == EINTR) continue;
                // A terminal whose other end has hung up answers a read with
                // EIO, or with nothing: both are the device going away.
                if (code == EIO) {
                    fail(ENXIO, QStringLiteral("device disconnected"));
                    break;
                }
                fail(code, QString::fromLocal8Bit(std::strerror(code)));
                break;
            }
            if (events & (POLLERR | POLLNVAL)) {
                fail(ENXIO, QStringLiteral("device error"));
                break;
            }
        }
        {
            std::lock_guard lock(shared->mutex);
            shared->exited = true;
            // Left behind: the descriptor (now /dev/null) is this thread's to close.
            if (shared->leftBehind) ::close(shared->fd);
        }
        post(side, [](UiSide& ui) {
            ui.exited = true;
            if (auto onExit = std::move(ui.onExit)) onExit();
        });
    });
}

UiFuture<void> UsbSerialReader::stop() {
    if (stopped_) return stopped_->future();
    stopped_.emplace();
    stopRequested_ = true;
    if (!thread_.joinable()) {
        finish();
        return stopped_->future();
    }
    shared_->stop.store(1);
    if (shared_->wake[1] >= 0) [[maybe_unused]] auto n = ::write(shared_->wake[1], "x", 1);
    if (ui_->exited) {
        finish();
        return stopped_->future();
    }
    ui_->onExit = [this] { finish(); };
    stopTimer_ = timers_.singleShot(kStopTimeoutMs, [this] {
        if (!shared_->leaveBehindUnlessExited()) return;  // its exit notice is on the way
        thread_.detach();
        leftBehind_ = true;
        Logger::named(QStringLiteral("SerialUsbFlashTransport"))
            .warning(path_ + QStringLiteral(": reader did not stop in 2 s; killed"));
        finish();
    });
    return stopped_->future();
}

void UsbSerialReader::finish() {
    stopTimer_.reset();
    ui_->onExit = nullptr;
    if (thread_.joinable()) thread_.join();
    ui_->closed = true;
    stopped_->setValue();
}

}  // namespace lv
