#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/foundation/clock.h"
#include "core/foundation/gamepad_events.h"
#include "core/izhikevich_sim/neuron_chain_network.h"
#include "ui/common/svg_drawing.h"

class QKeyEvent;

namespace lv {

// The tuning card's live plot: a chain of three neurons (a test-input neuron,
// the tuned neuron, a follower) simulated on the UI thread in 1 ms steps that
// follow real time, at most 100 steps per frame. It draws the tuned neuron.
class EmbeddedNeuronPlotWidget : public QWidget {
public:
    struct Parameters {
        QString behaviour;
        double a = 0.02, b = 0.2, c = -65.0, d = 8.0;
        int delay = 0;  // milliseconds, used as a step count
        std::optional<QString> remoteKeyLabel{};  // none or empty: any key
        std::function<void()> onSpike{};  // the tuned neuron spiked during a frame
    };
    struct Services {
        const Clock* clock = &Clock::system();
        TimerFactory* timers = &TimerFactory::system();
        GamepadEvents* gamepads = nullptr;  // none: gamepads are not heard
        std::optional<std::uint64_t> seed;  // none: a fresh random source
    };

    static constexpr int kHeight = 90;
    static constexpr int kFrameMs = 16;
    static constexpr int kMaxStepsPerFrame = 100;
    static constexpr int kMarkerSteps = 2000;

    // The real clock and frame timer, without gamepads.
    explicit EmbeddedNeuronPlotWidget(Parameters parameters, QWidget* parent = nullptr);
    EmbeddedNeuronPlotWidget(Parameters parameters, Services services, QWidget* parent = nullptr);
    ~EmbeddedNeuronPlotWidget() override;

    // The card was rebuilt with (possibly) other values: retune the tuned neuron.
    void setParameters(Parameters parameters);
    // The card's test-input button.
    void triggerInput();

    // One animation frame: runs the steps due since the last one.
    void onAnimationFrame();
    void _runSimSteps(int n);

    // A hardware key event; returns whether the plot handled it.
    bool handleKeyEvent(const QKeyEvent& event);
    void handleGamepadEvent(const GamepadEvent& event);

    const NeuronChainNetwork& network() const { return *network_; }
    bool held() const { return held_; }
    bool showMarkers() const { return showMarkers_; }
    const std::vector<int>& inputMarkers() const { return inputMarkers_; }
    int pulseSteps() const { return pulseSteps_; }
    QRectF markerToggleRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _initNetwork();
    void _updateNeuron2();
    bool isRemoteControl() const { return parameters_.behaviour == QLatin1String("Remote Control"); }
    void releaseHeld();
    bool hasBoundLabel() const { return parameters_.remoteKeyLabel && !parameters_.remoteKeyLabel->isEmpty(); }

    Parameters parameters_;
    Services services_;
    std::unique_ptr<NeuronChainNetwork> network_;
    std::unique_ptr<TimerHandle> _controller;
    std::optional<std::int64_t> lastTick_;
    int pulseSteps_ = 0;
    bool held_ = false;
    quint32 heldScanCode_ = 0;  // the physical key that holds, 0 when none or a gamepad holds
    bool showMarkers_ = true;
    std::vector<int> inputMarkers_;
    std::vector<int> delayedPulses_;
    int gamepadSubscription_ = 0;
    std::vector<double> stepInputs_ = std::vector<double>(3, 0.0);
    SvgDrawing disabledIcon_{QStringLiteral("assets/icons/Disabled.svg")};
};

}  // namespace lv
