#pragma once

#include <QByteArray>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "core/foundation/clock.h"
#include "core/foundation/ui_future.h"

namespace lv {

// The reader worker of one open serial port: a thread that polls the port's
// descriptor and hands every chunk it reads, and the error that ends it, to the
// UI thread as queued calls. The worker only polls and reads; the descriptor
// stays the port's, unless a stop had to leave the thread behind.
class UsbSerialReader {
public:
    // Called by the worker at the top of every turn; lets a test hold the
    // worker as a driver call that never returns would.
    using TurnHook = std::function<void()>;

    static constexpr int kStopTimeoutMs = 2000;
    static constexpr int kPollPeriodMs = 50;
    static constexpr int kReadBufferBytes = 65536;

    UsbSerialReader(QString path, int fd, TimerFactory& timers = TimerFactory::system(), TurnHook onTurn = {});
    ~UsbSerialReader();

    UsbSerialReader(const UsbSerialReader&) = delete;
    UsbSerialReader& operator=(const UsbSerialReader&) = delete;

    // Starts the worker; deliveries arrive on the UI thread in order. A read
    // failure reaches `onError` as a UsbSerialException; nothing follows it.
    void start(std::function<void(const QByteArray&)> onChunk, std::function<void(std::exception_ptr)> onError);
    // Asks the worker to stop and waits for it, at most kStopTimeoutMs; a
    // worker still blocked then is left behind (see ownsDescriptor). Never fails.
    UiFuture<void> stop();
    // True once a stop left the worker behind: the descriptor now reads from
    // /dev/null and the worker closes it when it ends, so the number cannot be
    // reused under it. The port must not close it.
    bool ownsDescriptor() const { return leftBehind_; }

private:
    struct Shared;
    struct UiSide;

    void finish();

    QString path_;
    TimerFactory& timers_;
    TurnHook onTurn_;
    std::shared_ptr<Shared> shared_;
    std::shared_ptr<UiSide> ui_;
    std::thread thread_;
    std::unique_ptr<TimerHandle> stopTimer_;
    std::optional<UiPromise<void>> stopped_;
    bool stopRequested_ = false;
    bool leftBehind_ = false;
};

}  // namespace lv
