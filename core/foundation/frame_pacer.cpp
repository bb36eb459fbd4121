/*
 * Decides for each paint whether it may run now, from the start and period of the last tick and
 * the cost of the last frame. Frames that must wait sit in a list, which a finished or stopped
 * tick runs as a snapshot.
 */
#include "core/foundation/frame_pacer.h"

#include <algorithm>

namespace lv {

FramePacer::FramePacer(const Clock& clock) : clock_(clock) {}

void FramePacer::tickStarted(int periodMs) {
    periodMs_ = std::max(periodMs, 1);
    lastTickStart_ = clock_.nowMs();
}

void FramePacer::tickFinished() {
    if (waiting_.empty()) return;
    // After 15 dropped slots in a row, the waiting frames are drawn even if they overrun; the
    // count restarts only when a paint reports its cost.
    if (!fitsBeforeNextTick() && droppedInRow_ < kMaxDroppedInRow) {
        ++droppedInRow_;
        ++dropped_;
        return;
    }
    drawWaiting();
}

void FramePacer::ticksStopped() {
    lastTickStart_.reset();
    drawWaiting();
}

bool FramePacer::isTicking() const {
    return lastTickStart_ && clock_.nowMs() - *lastTickStart_ <= 2 * static_cast<std::int64_t>(periodMs_);
}

bool FramePacer::fitsBeforeNextTick() const {
    // A frame too quick to show on the clock holds no tick back.
    if (!isTicking() || frameCostMs_ <= 0.0) return true;
    const auto due = static_cast<double>(*lastTickStart_ + periodMs_);
    // Example: a 16 ms tick started at 100 and the last frame cost 5. At 108, 108 + 2 + 5 = 115 ≤
    // 116, so the frame draws now; at 110, 117 > 116, so it waits.
    return static_cast<double>(clock_.nowMs() + kMarginMs) + frameCostMs_ <= due;
}

void FramePacer::requestFrame(const void* owner, std::function<void()> draw) {
    withdraw(owner);
    if (fitsBeforeNextTick()) {
        draw();
        return;
    }
    waiting_.emplace_back(owner, std::move(draw));
}

void FramePacer::withdraw(const void* owner) {
    std::erase_if(waiting_, [owner](const auto& entry) { return entry.first == owner; });
}

void FramePacer::frameDrawn(double costMs) {
    frameCostMs_ = std::max(costMs, 0.0);
    droppedInRow_ = 0;
}

void FramePacer::drawWaiting() {
    // A draw may ask again or withdraw another owner: run a snapshot.
    const auto frames = std::exchange(waiting_, {});
    for (const auto& [owner, draw] : frames) draw();
}

}  // namespace lv
