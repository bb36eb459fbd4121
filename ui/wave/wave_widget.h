#pragma once

#include <QPointF>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "core/foundation/clock.h"
#include "core/sim_frame/sim_frame.h"
#include "ui/wave/wave_history.h"

namespace lv {

// True while the pointer is over an oscilloscope: the page's trackpad-scroll
// route then leaves scrolls to the oscilloscope's zoom.
extern bool isPointerOverWavePlot;

// The play mode's oscilloscope: the membrane potential of one or two pinned
// neurons, collected from the published simulation frames and redrawn at
// most once per 16 ms when the page's refresh fired and the frame moved.
class WaveWidget : public QWidget {
public:
    // Subscribes a listener; returns what unsubscribes it.
    using Listen = std::function<std::function<void()>(std::function<void()> listener)>;

    struct Parameters {
        int neuronIdx1 = -1;
        int neuronIdx2 = -1;
        std::function<const SimFrame&()> frameNotifier;  // the latest published frame
        Listen refreshNotifier;  // fires when new samples may be there
        double windowSeconds = 2.0;
        std::function<void(double)> onWindowChanged;
    };

    static constexpr int kTickMs = 16;
    static constexpr double kMinWindow = 0.5;
    static constexpr double kMaxWindow = 10.0;

    WaveWidget(Parameters parameters, TimerFactory& timers, QWidget* parent = nullptr);
    ~WaveWidget() override;

    // One refresh-clock tick.
    void onTick();
    void zoomByScroll(double verticalDelta);
    void pinchStart();
    void pinchUpdate(double scale);

    double window() const { return window_; }
    const WaveHistory& history1() const { return history1_; }
    const WaveHistory& history2() const { return history2_; }
    int windowSampleCount() const { return static_cast<int>(window_ * 1000); }

    struct Band {
        double top;
        double height;
    };
    // The band of trace 1 and of trace 2 for a view `h` high.
    static Band band(int trace, bool bothShown, double h);
    static double sampleY(double v, Band band) { return band.top + (30 - std::min(v, 30.0)) * band.height / 145; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool hasVisibleChange(const SimFrame& frame);
    void takeNewSamples(const SimFrame& frame);
    void setWindow(double seconds);
    void drawTrace(QPainter& painter, const std::vector<double>& samples, Band band, const QColor& colour);

    Parameters parameters_;
    WaveHistory history1_;
    WaveHistory history2_;
    bool dirty_ = false;
    int lastSeenHead_ = -2, lastSeenPin1_ = -2, lastSeenPin2_ = -2;
    double window_;
    double pinchBase_;
    double pinchScale_ = 1.0;
    std::function<void()> unlistenRefresh_;
    std::unique_ptr<TimerHandle> timer_;
    // Reused every frame so that drawing allocates nothing.
    std::vector<double> window1_, window2_;
    std::vector<QPointF> points_;
};

}  // namespace lv
