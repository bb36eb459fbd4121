#pragma once

#include <QByteArray>
#include <exception>
#include <functional>
#include <memory>

#include "core/foundation/ui_future.h"

namespace lv {

// A live subscription to the bytes a port receives. Destroying it stops the
// deliveries as well; cancel() says when the stream has really let go.
class UsbFlashInputSubscription {
public:
    virtual ~UsbFlashInputSubscription() = default;
    virtual UiFuture<void> cancel() = 0;
};

// One listener of a transport's input, shared by the transport and the
// subscription it hands out; the subscription switches it off.
struct UsbFlashInputListener {
    std::function<void(const QByteArray&)> onChunk;
    std::function<void(std::exception_ptr)> onError;
    bool active = true;
};

class UsbFlashListenerSubscription final : public UsbFlashInputSubscription {
public:
    explicit UsbFlashListenerSubscription(std::shared_ptr<UsbFlashInputListener> listener)
        : listener_(std::move(listener)) {}
    ~UsbFlashListenerSubscription() override { listener_->active = false; }
    UiFuture<void> cancel() override {
        listener_->active = false;
        return readyFuture();
    }

private:
    std::shared_ptr<UsbFlashInputListener> listener_;
};

// The byte pipe a flash run talks through, implemented over the serial port.
// Every operation completes on the UI thread; failures are thrown exceptions
// (std::exception subclasses whose what() reads as a sentence fragment).
class UsbFlashTransport {
public:
    virtual ~UsbFlashTransport() = default;

    // Opens and configures the port at the given line speed.
    virtual UiFuture<void> open(int baudRate) = 0;
    // Subscribes to the stream of received byte chunks, delivered on the UI
    // thread in arrival order. A failure of the stream (the device went away)
    // reaches `onError`; no data follows it. Throws when the stream cannot be had.
    virtual std::unique_ptr<UsbFlashInputSubscription> input(std::function<void(const QByteArray&)> onChunk,
                                                             std::function<void(std::exception_ptr)> onError = {}) = 0;
    // Completes once every byte has been sent.
    virtual UiFuture<void> write(const QByteArray& bytes) = 0;
    // Assert (true) or release (false) a modem line.
    virtual UiFuture<void> setDtr(bool asserted) = 0;
    virtual UiFuture<void> setRts(bool asserted) = 0;
    virtual UiFuture<void> close() = 0;
};

}  // namespace lv
