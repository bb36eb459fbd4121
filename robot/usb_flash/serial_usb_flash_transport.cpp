/*
 * Drives a flash run over one serial device. open() gets a handle from the opener, opens it,
 * configures it raw at the requested speed and starts its reader at once; the reader passes chunks
 * and errors to whichever listener input() registers later. write() sends bytes in chunk-sized
 * pieces and yields to the event loop between pieces. close() or the destructor deactivates the
 * listener and releases the handle without reporting release errors. WatchedUsbFlashTransport
 * forwards each call to an inner transport and uses a caller-supplied test to note whether a
 * failure seen before the reset means the port is gone.
 */
#include "robot/usb_flash/serial_usb_flash_transport.h"

#include <stdexcept>

#include "core/foundation/app_log.h"
#include "core/foundation/error_text.h"
#include "core/foundation/ui_coroutine.h"

namespace lv {

namespace {

Logger& transportLog() { return Logger::named(QStringLiteral("SerialUsbFlashTransport")); }

// Rethrows the stored exception to choose its text: a UsbSerialException gives its own toString(),
// and anything else goes through errorText.
QString failureText(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const UsbSerialException& e) {
        return e.toString();
    } catch (...) {
        return errorText(failure);
    }
}

}  // namespace

// A chunk size of zero or less falls back to kChunkBytes. The write timeout is used as given and
// applies to each chunk, not to the whole write.
SerialUsbFlashTransport::SerialUsbFlashTransport(QString path, int chunkBytes, int writeTimeoutMs, PortOpener opener,
                                                 TimerFactory& timers)
    : path_(std::move(path)), chunkBytes_(chunkBytes > 0 ? chunkBytes : kChunkBytes), writeTimeoutMs_(writeTimeoutMs),
      opener_(std::move(opener)), timers_(timers) {}

// Clearing the active flag first means the listener's handlers get nothing more from this
// transport.
SerialUsbFlashTransport::~SerialUsbFlashTransport() {
    if (listener_) listener_->active = false;
    // A handle still open is released without waiting; its reader keeps
    // itself alive until it has stopped.
    if (handle_) handle_->release();
}

PosixSerialPortHandle& SerialUsbFlashTransport::requireOpen() const {
    if (!handle_)
        throw std::logic_error(("SerialUsbFlashTransport(" + path_ + ") is not open").toStdString());
    return *handle_;
}

// A second open while a handle is held fails instead of replacing it. An opener failure that is
// not a UsbSerialException, including a null handle, becomes a notFound failure that carries the
// path.
UiFuture<void> SerialUsbFlashTransport::open(int baudRate) {
    if (handle_)
        return failedFuture(std::make_exception_ptr(
            std::logic_error(("SerialUsbFlashTransport(" + path_ + ") is already open").toStdString())));
    std::unique_ptr<PosixSerialPortHandle> handle;
    try {
        handle = opener_(path_);
        if (!handle) throw std::runtime_error("no port");
    } catch (const UsbSerialException&) {
        return failedFuture(std::current_exception());
    } catch (const std::exception& e) {
        return failedFuture(std::make_exception_ptr(
            UsbSerialException(UsbSerialFailure::notFound, path_ + QStringLiteral(": ") + QString::fromUtf8(e.what()))));
    }
    // A failure in open or configure is captured instead of returned at once, so the half-open
    // handle can be released first. The returned future fails with the original error only after
    // that release settles.
    std::exception_ptr failure;
    try {
        handle->open();
        SerialLineSettings settings;
        settings.baud = baudRate;
        settings.raw = true;
        handle->configure(settings);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Nothing of a failed opening stays open.
        UiPromise<void> failed;
        releaseQuietly(std::move(handle)).onSettled([failed, failure]() mutable { failed.setError(failure); });
        return failed.future();
    }

    // Fresh state for this opening: there is no listener yet, input is allowed, and no DTR level
    // is remembered. setRts therefore has nothing to restore until a setDtr succeeds.
    handle_ = std::move(handle);
    listener_.reset();
    inputOpen_ = true;
    lastDtr_.reset();
    // The reader starts now, so no byte the robot sends after the open is lost
    // before the flasher listens; chunks before a listener are dropped like
    // line noise.
    handle_->input(
        [this](const QByteArray& chunk) {
            if (listener_ && listener_->active && listener_->onChunk) listener_->onChunk(chunk);
        },
        [this](std::exception_ptr error) {
            if (listener_ && listener_->active && listener_->onError) listener_->onError(error);
        });
    return readyFuture();
}

// Only one listener is allowed per opening, and open() or close() clears it. The subscription
// shares the listener object, and the reader callbacks check its active flag on every chunk and
// every error.
std::unique_ptr<UsbFlashInputSubscription> SerialUsbFlashTransport::input(
    std::function<void(const QByteArray&)> onChunk, std::function<void(std::exception_ptr)> onError) {
    if (!inputOpen_) throw std::logic_error("SerialUsbFlashTransport.input before open()");
    if (listener_) throw std::logic_error(("SerialUsbFlashTransport(" + path_ + ") input has a listener already").toStdString());
    listener_ = std::make_shared<UsbFlashInputListener>(UsbFlashInputListener{std::move(onChunk), std::move(onError)});
    return std::make_unique<UsbFlashListenerSubscription>(listener_);
}

UiFuture<void> SerialUsbFlashTransport::write(const QByteArray& bytes) { return writeChunks(bytes); }

// Coroutine: bytes is taken by value so the buffer outlives each suspension, and every chunk is a
// fromRawData view into it. For example, 10000 bytes in 4096-byte chunks become writes of 4096,
// 4096 and 1808 bytes with two yields between them. requireOpen runs again for each chunk, so a
// close during a yield makes the next chunk throw. A short write, such as 1000 bytes of the second
// chunk, reports "wrote 5096 of 10000".
UiFuture<void> SerialUsbFlashTransport::writeChunks(QByteArray bytes) {
    qint64 total = 0;
    for (qsizetype at = 0; at < bytes.size(); at += chunkBytes_) {
        if (at > 0) {
            // Let the UI breathe between chunks; a close meanwhile ends the write.
            UiPromise<void> yielded;
            // The zero-delay timer resumes the coroutine on a later event-loop turn. The timer
            // object stays in scope across the await.
            auto timer = timers_.singleShot(0, [yielded]() mutable { yielded.setValue(); });
            co_await yielded.future();
        }
        const QByteArray chunk = QByteArray::fromRawData(bytes.constData() + at, std::min<qsizetype>(chunkBytes_, bytes.size() - at));
        const qint64 written = requireOpen().write(chunk, writeTimeoutMs_);
        total += written;
        if (written < chunk.size())
            throw UsbSerialException(UsbSerialFailure::timeout,
                                     path_ + QStringLiteral(": wrote ") + QString::number(total) + QStringLiteral(" of ") +
                                         QString::number(bytes.size()) + QStringLiteral(" bytes before a ") +
                                         QString::number(writeTimeoutMs_) + QStringLiteral(" ms timeout"));
    }
}

// requireOpen runs before the modem-line check, so a closed port fails even when modem lines are
// left alone. lastDtr_ is recorded only after configure returns.
UiFuture<void> SerialUsbFlashTransport::setDtr(bool asserted) {
    return runAsFuture([&] {
        PosixSerialPortHandle& handle = requireOpen();
        if (!modemLines_) return;
        SerialLineSettings settings;
        settings.dtr = asserted;
        handle.configure(settings);
        lastDtr_ = asserted;
    });
}

// The DTR level is restored only when a setDtr has succeeded during this opening.
UiFuture<void> SerialUsbFlashTransport::setRts(bool asserted) {
    return runAsFuture([&] {
        PosixSerialPortHandle& handle = requireOpen();
        if (!modemLines_) return;
        SerialLineSettings settings;
        settings.rts = asserted;
        handle.configure(settings);
        // Some USB serial drivers drop DTR when RTS changes; put it back.
        if (lastDtr_) {
            SerialLineSettings again;
            again.dtr = *lastDtr_;
            handle.configure(again);
        }
    });
}

// State is moved out before anything else, so a second close finds no handle and returns a ready
// future.
UiFuture<void> SerialUsbFlashTransport::close() {
    auto handle = std::move(handle_);
    auto listener = std::move(listener_);
    inputOpen_ = false;
    lastDtr_.reset();
    if (listener) listener->active = false;
    if (!handle) return readyFuture();
    return releaseQuietly(std::move(handle));
}

// The handle becomes shared and the callback captures it, which keeps the port object alive until
// release() settles. A release error is only logged with the path, and the returned future still
// succeeds.
UiFuture<void> SerialUsbFlashTransport::releaseQuietly(std::unique_ptr<PosixSerialPortHandle> handle) {
    if (!handle) return readyFuture();
    // release() never fails; the handle is kept until it has finished.
    auto owned = std::shared_ptr<PosixSerialPortHandle>(std::move(handle));
    UiPromise<void> released;
    owned->release().onSettledWith([owned, released, path = path_](std::exception_ptr error) mutable {
        if (error) transportLog().warning(path + QStringLiteral(": releasing the port failed: ") + failureText(error));
        released.setValue();
    });
    return released.future();
}

WatchedUsbFlashTransport::WatchedUsbFlashTransport(UsbFlashTransport& inner, PortGoneTest isPortGone)
    : inner_(inner), isPortGone_(std::move(isPortGone)) {}

// Only failures outside the resetting and done phases are tested. Once portGone_ is set, it stays
// true for this wrapper.
void WatchedUsbFlashTransport::saw(std::exception_ptr failure) {
    const bool beforeReset = phase_ != UsbFlashPhase::resetting && phase_ != UsbFlashPhase::done;
    if (beforeReset && isPortGone_ && isPortGone_(failure)) portGone_ = true;
}

// The action's outcome is passed on unchanged. A failure goes through saw first, so portGone() is
// already updated when the caller sees the error.
UiFuture<void> WatchedUsbFlashTransport::watch(UiFuture<void> action) {
    UiPromise<void> result;
    action.onSettledWith([this, result](std::exception_ptr error) mutable {
        if (!error) {
            result.setValue();
            return;
        }
        saw(error);
        result.setError(error);
    });
    return result.future();
}

UiFuture<void> WatchedUsbFlashTransport::open(int baudRate) { return watch(runAsFuture([&] { return inner_.open(baudRate); })); }
UiFuture<void> WatchedUsbFlashTransport::write(const QByteArray& bytes) {
    return watch(runAsFuture([&] { return inner_.write(bytes); }));
}
UiFuture<void> WatchedUsbFlashTransport::setDtr(bool asserted) {
    return watch(runAsFuture([&] { return inner_.setDtr(asserted); }));
}
UiFuture<void> WatchedUsbFlashTransport::setRts(bool asserted) {
    return watch(runAsFuture([&] { return inner_.setRts(asserted); }));
}
// close is not watched, so its outcome never marks the port as gone.
UiFuture<void> WatchedUsbFlashTransport::close() { return inner_.close(); }

// Errors from the inner reader go through saw before the flasher's own handler, which may be
// empty.
std::unique_ptr<UsbFlashInputSubscription> WatchedUsbFlashTransport::input(
    std::function<void(const QByteArray&)> onChunk, std::function<void(std::exception_ptr)> onError) {
    return inner_.input(std::move(onChunk), [this, onError = std::move(onError)](std::exception_ptr error) {
        saw(error);
        if (onError) onError(error);
    });
}

}  // namespace lv
