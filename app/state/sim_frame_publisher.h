#pragma once

#include <vector>

#include "app/state/change_notifier.h"
#include "core/sim_frame/sim_frame.h"

namespace lv {

// Observable frames, stamped with a tick counter that starts at 0 and only
// grows (a brain load does not reset it). One per page; the oscilloscope and
// capture read it.
class SimFramePublisher {
public:
    SimFramePublisher() : frame_(SimFrame::empty()) {}

    // An unstamped frame over copies of the lists (moved in, so one copy in all).
    static SimFrame buildLiveFrame(int pin1, int pin2, std::vector<int> spikeFlags, std::vector<double> wave1,
                                   std::vector<double> wave2, int waveHead) {
        return SimFrame(pin1, pin2, std::move(spikeFlags), std::move(wave1), std::move(wave2), waveHead);
    }

    // Stamps the frame with the next tick and makes it the observable value.
    SimFrame publish(const SimFrame& frame) {
        SimFrame stamped = frame.withTick(tick_++);
        frame_.setValue(stamped);
        return stamped;
    }

    ValueNotifier<SimFrame>& frame() { return frame_; }
    int tick() const { return tick_; }
    bool isDisposed() const { return frame_.isDisposed(); }
    void dispose() { frame_.dispose(); }

private:
    ValueNotifier<SimFrame> frame_;
    int tick_ = 0;
};

}  // namespace lv
