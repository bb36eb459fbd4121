/*
 * Turns the transport's input stream into ROM reply frames and matches them to commands. The
 * subscription callbacks decode chunks into queue_ and wake the one pending next() through
 * waiter_. next() sleeps on a promise settled by new input, a stream error or its own timer.
 * espRomExchange writes a command, then pulls frames through next() until a reply to the same
 * opcode arrives.
 */
#include "robot/usb_flash/rom_frame_reader.h"

#include <stdexcept>

#include "core/foundation/ui_coroutine.h"

namespace lv {

namespace {
constexpr int kMaxFramesPerExchange = 100;
}

RomFrameReader::RomFrameReader(UsbFlashTransport& transport, const Clock& clock, TimerFactory& timers)
    : clock_(clock), timers_(timers) {
    subscription_ = transport.input([this](const QByteArray& chunk) { onChunk(chunk); },
                                    [this](std::exception_ptr error) { onStreamError(error); });
}

RomFrameReader::~RomFrameReader() = default;

void RomFrameReader::onChunk(const QByteArray& chunk) {
    for (auto& frame : decoder_.add(chunk)) {
        queue_.push_back(std::move(frame));
        // Past 128 queued frames, the oldest is dropped.
        if (queue_.size() > kMaxQueuedFrames) queue_.pop_front();
    }
    wake();
}

void RomFrameReader::onStreamError(std::exception_ptr error) {
    // Only the first error is kept. A null error is replaced so that next() always has something
    // to rethrow.
    if (!streamError_) streamError_ = error ? error : std::make_exception_ptr(std::runtime_error("the port failed"));
    wake();
}

void RomFrameReader::wake() {
    // waiter_ is cleared before it is settled, so a second wake in the same turn does nothing.
    if (auto waiter = std::exchange(waiter_, std::nullopt)) waiter->setValue();
}

UiFuture<void> RomFrameReader::drainUntilQuiet(std::int64_t quietMs, std::int64_t limitMs) {
    // Each wait ends quietMs from now or at the overall limit, whichever is sooner. An empty
    // result means the quiet period passed. A stream error from next() passes out of here.
    const std::int64_t limit = clock_.nowMs() + limitMs;
    while (clock_.nowMs() < limit) {
        const std::optional<QByteArray> late = co_await next(std::min(clock_.nowMs() + quietMs, limit));
        if (!late) break;
    }
    queue_.clear();
}

UiFuture<std::optional<QByteArray>> RomFrameReader::next(std::int64_t deadlineMs) {
    // This loops because a wake may come from the timer or an error rather than from a frame.
    while (queue_.empty()) {
        if (streamError_) std::rethrow_exception(streamError_);
        const std::int64_t remaining = deadlineMs - clock_.nowMs();
        if (remaining <= 0) co_return std::nullopt;
        UiPromise<void> waiter;
        waiter_ = waiter;
        // The remaining time is clamped to the int range that the timer takes.
        timer_ = timers_.singleShot(int(std::min<std::int64_t>(remaining, INT32_MAX)),
                                    [waiter]() mutable { waiter.setValue(); });
        co_await waiter.future();
        // The timer is cancelled whichever source woke the waiter.
        timer_->cancel();
        waiter_.reset();
    }
    QByteArray frame = std::move(queue_.front());
    queue_.pop_front();
    co_return frame;
}

UiFuture<void> RomFrameReader::cancel() {
    if (timer_) timer_->cancel();
    // A second cancel finds no subscription and completes at once.
    if (!subscription_) return readyFuture();
    auto subscription = std::move(subscription_);
    UiFuture<void> cancelled = subscription->cancel();
    // Keep the subscription alive until its cancellation has completed.
    cancelled.onSettled([kept = std::shared_ptr<UsbFlashInputSubscription>(std::move(subscription))] {});
    return cancelled;
}

std::int64_t romDeadlineAfter(const Clock& clock, std::chrono::microseconds timeout) {
    // Rounded up: 1500 µs becomes 2 ms, and 1000 µs stays 1 ms.
    return clock.nowMs() + (timeout.count() + 999) / 1000;
}

UiFuture<EspRomResponse> espRomExchange(UsbFlashTransport& transport, RomFrameReader& reader, std::uint8_t opcode,
                                        QByteArray data, std::chrono::microseconds timeout, std::uint32_t checksum) {
    co_await transport.write(slipEncode(encodeEspCommand(opcode, data, checksum)));
    // The deadline starts after the write completes, so time spent writing does not shorten the
    // wait for the reply.
    const std::int64_t deadline = romDeadlineAfter(reader.clock(), timeout);
    for (int taken = 0; taken < kMaxFramesPerExchange; ++taken) {
        const std::optional<QByteArray> frame = co_await reader.next(deadline);
        if (!frame) break;
        const auto reply = EspRomResponse::tryParse(*frame);
        if (reply && reply->command() == opcode) co_return *reply;
    }
    throw RomTimeout();
}

}  // namespace lv
