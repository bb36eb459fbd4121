#pragma once

#include <cstdint>

#include "app/controllers/change_notifier.h"

namespace lv {

// Publishes one simulation frame per tick to its listeners (the oscilloscope, capture).
class SimFramePublisher {
public:
    ValueNotifier<std::int64_t>& frameNotifier() { return frames_; }
    void publish() { frames_.setValue(frames_.value() + 1); }
    void dispose() { frames_.dispose(); }

private:
    ValueNotifier<std::int64_t> frames_;
};

}  // namespace lv
