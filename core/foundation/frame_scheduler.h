#pragma once

#include <functional>
#include <vector>

namespace lv {

// "After the next frame" callbacks. The real one (WidgetFrameScheduler, beside
// the canvas view) runs them once the watched widget has painted; tests use
// ManualFrameScheduler and pump by hand.
class FrameScheduler {
public:
    virtual ~FrameScheduler() = default;
    virtual void postFrame(std::function<void()> callback) = 0;
};

// Callbacks posted while a frame's callbacks run wait for the following frame,
// so a callback that re-posts itself cannot spin.
class ManualFrameScheduler final : public FrameScheduler {
public:
    void postFrame(std::function<void()> callback) override;
    // Runs the callbacks of one frame; returns how many ran.
    int pump();
    int pending() const { return static_cast<int>(queue_.size()); }

private:
    std::vector<std::function<void()>> queue_;
};

}  // namespace lv
