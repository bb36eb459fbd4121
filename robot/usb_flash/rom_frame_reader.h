#pragma once

#include <QByteArray>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>

#include "core/foundation/clock.h"
#include "core/foundation/ui_future.h"
#include "robot/usb_flash/esp_rom_protocol.h"
#include "robot/usb_flash/usb_flash_transport.h"

namespace lv {

// The reply frames of one flash run: decoded from the transport's input as the
// bytes arrive, queued, and taken one by one against a deadline. The reader
// must outlive every next() and exchange it hands out.
class RomFrameReader {
public:
    // Subscribes to the transport's input at once; throws what subscribing throws.
    RomFrameReader(UsbFlashTransport& transport, const Clock& clock, TimerFactory& timers);
    ~RomFrameReader();

    RomFrameReader(const RomFrameReader&) = delete;
    RomFrameReader& operator=(const RomFrameReader&) = delete;

    // The most frames kept waiting; a device that floods the line loses its
    // oldest ones first.
    static constexpr std::size_t kMaxQueuedFrames = 128;

    // The oldest queued frame, or none once `deadlineMs` (on the reader's
    // clock) has passed with the queue still empty. Once the input stream has
    // failed (the device went away) and the queue is empty, fails at once with
    // the stream's error instead of waiting out the deadline.
    UiFuture<std::optional<QByteArray>> next(std::int64_t deadlineMs);
    // Drops every queued frame (late replies to earlier tries).
    void clear() { queue_.clear(); }
    // Drops every frame that arrives until the line has been quiet for
    // `quietMs`, waiting at most `limitMs` in all: replies to a try given up
    // on must not be taken for replies to the next one.
    UiFuture<void> drainUntilQuiet(std::int64_t quietMs, std::int64_t limitMs);
    std::size_t queued() const { return queue_.size(); }
    // Ends the subscription; completes when the stream has let go.
    UiFuture<void> cancel();

    const Clock& clock() const { return clock_; }

private:
    void onChunk(const QByteArray& chunk);
    void onStreamError(std::exception_ptr error);
    void wake();

    const Clock& clock_;
    TimerFactory& timers_;
    SlipDecoder decoder_;
    std::deque<QByteArray> queue_;
    std::unique_ptr<UsbFlashInputSubscription> subscription_;
    std::optional<UiPromise<void>> waiter_;
    std::exception_ptr streamError_;
    std::unique_ptr<TimerHandle> timer_;
};

// Milliseconds on the reader's clock, rounded up so a wait is never cut short.
std::int64_t romDeadlineAfter(const Clock& clock, std::chrono::microseconds timeout);

// One command exchange: writes the command as one SLIP frame, then takes up to
// 100 frames until the deadline (write end + time-out) and returns the first
// reply to this opcode, whatever its status. Frames that do not parse or answer
// another opcode are skipped; the queue is never emptied here. Throws
// RomTimeout when nothing matches; write errors pass through unchanged.
UiFuture<EspRomResponse> espRomExchange(UsbFlashTransport& transport, RomFrameReader& reader, std::uint8_t opcode,
                                        QByteArray data, std::chrono::microseconds timeout,
                                        std::uint32_t checksum = 0);

}  // namespace lv
