#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "core/foundation/clock.h"

namespace lv {

// The run tick and the canvas's frames share the UI thread, and the tick must
// keep its period: a late tick is a late wheel command on the robot. So a
// frame is started only when it can be finished before the next tick is due,
// judged by what the last frame cost. A frame that would overrun waits until
// just after a tick, when the whole period lies ahead; one too slow even for
// that is dropped for that slot (what is on screen stays) and asked for again
// after the next tick. Requests are coalesced: one frame per owner waits.
//
// A canvas that is always too slow would never be drawn again, so after a run
// of dropped slots one frame is drawn anyway: the view stays alive at a few
// frames a second, and the cost is measured afresh (a costly frame after an
// edit must not hold back the cheap flash frames that follow it).
class FramePacer {
public:
    // Room kept before a tick for the lateness of its own timer.
    static constexpr std::int64_t kMarginMs = 2;
    // About a quarter of a second of 16 ms slots.
    static constexpr int kMaxDroppedInRow = 15;

    explicit FramePacer(const Clock& clock = Clock::system());

    // The ticker's side. A tick that has not come for two periods no longer
    // holds frames back: the ticker stopped or something else stalls it.
    void tickStarted(int periodMs);
    // Runs the frames that waited for this tick, or keeps them waiting.
    void tickFinished();
    void ticksStopped();

    // The painter's side. `draw` asks for the frame (a widget update): it runs
    // at once when the frame fits before the next tick or no tick runs,
    // otherwise after a later tick. A second request of the same owner
    // replaces the waiting one.
    void requestFrame(const void* owner, std::function<void()> draw);
    // The owner painted anyway, or goes away: its waiting request is dropped.
    void withdraw(const void* owner);
    // Bracket every paint. The cost is read on the ticker's clock, the one the
    // ticks are judged by; on a hand-driven clock every frame is free.
    void frameStarted() { frameStart_ = clock_.nowMs(); }
    void frameFinished() { frameDrawn(static_cast<double>(clock_.nowMs() - frameStart_)); }
    void frameDrawn(double costMs);

    bool isTicking() const;
    bool fitsBeforeNextTick() const;
    double lastFrameCostMs() const { return frameCostMs_; }
    int waitingFrames() const { return static_cast<int>(waiting_.size()); }
    // Slots in which a waiting frame was passed over, since the pacer was made.
    int droppedFrames() const { return dropped_; }

private:
    void drawWaiting();

    const Clock& clock_;
    std::optional<std::int64_t> lastTickStart_;
    int periodMs_ = 0;
    std::int64_t frameStart_ = 0;
    double frameCostMs_ = 0.0;
    int droppedInRow_ = 0;
    int dropped_ = 0;
    std::vector<std::pair<const void*, std::function<void()>>> waiting_;
};

}  // namespace lv
