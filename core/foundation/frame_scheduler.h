#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

namespace lv {

// "After the next frame" callbacks. The real one runs them once the watched
// widget has painted; tests use ManualFrameScheduler and pump by hand.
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

class WidgetFrameScheduler final : public QObject, public FrameScheduler {
public:
    explicit WidgetFrameScheduler(QWidget* widget);
    void postFrame(std::function<void()> callback) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void flush();
    QPointer<QWidget> widget_;
    ManualFrameScheduler queue_;
    bool flushQueued_ = false;
};

}  // namespace lv
