#pragma once

#include <QString>
#include <functional>

#include "app/components/settings_card_parts.h"
#include "ui/common/svg_drawing.h"

namespace lv {

class ArcSliderWidget;
class Clock;
class TimerFactory;
class TimerHandle;

QString _motorActionLabel(const QString& direction);
// The explanation of a motor or synapse weight.
QString robotDynamicSynapticText(const AppLocalizations& strings, bool isExcitatory, bool isMotor,
                                 const QString& side, const QString& direction, double weight);

// What the card shows for the selected edge or edges.
struct RobotMotorEdgeWeightConfig {
    double weight = 0;
    bool isMotor = false;
    bool isExcitatory = true;
    bool isMixed = false;
    QString side;       // "Left", "Right" or empty
    QString direction;  // "forward", "reverse" or empty
    QString title;
    QString valueLabel;
    int infoMode = 1;
    std::function<void(double)> onWeightChanged;
};

// The title, side and direction of a single edge by its target's kind number (5 to 8 are motors).
struct MotorEdgeLook {
    QString title, direction, side;
    bool isMotor = false;
};
MotorEdgeLook motorEdgeLook(std::optional<int> targetValue, bool isExcitatory);
// The weight and mixed state of several selected edges.
std::pair<double, bool> commonEdgeWeight(const std::vector<double>& strengths);

// Where the robot drawing stands for a phase of its sweep.
struct MotorPose {
    QPointF topLeft;
    double rotation = 0;  // radians
    double opacity = 1;
};
MotorPose motorPose(const QString& side, const QString& direction, bool isExcitatory, double weight, double phase);

// The state of the sweep, advanced once per frame.
struct MotorSweep {
    double phase = 0.5;
    std::int64_t lastElapsedMs = 0;
    // Advances by one frame; false when nothing is to be redrawn. `wallClockMs`
    // decides the hold of an inhibitory edge.
    bool tick(std::int64_t elapsedMs, std::int64_t wallClockMs, double weight, bool isExcitatory);
};

// A top-down robot that sweeps around the other wheel at a pace that follows
// the weight, beside a vertical arc slider.
class MotorAnimatedWidget final : public QWidget {
    Q_OBJECT
public:
    MotorAnimatedWidget(const RobotMotorEdgeWeightConfig* config, const Clock& clock, TimerFactory& timers,
                        QWidget* parent = nullptr);
    ~MotorAnimatedWidget() override;
    void refresh();
    ArcSliderWidget* slider() const { return slider_; }
    const MotorSweep& sweep() const { return sweep_; }
    // One frame of the ticker.
    void _onTick();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const RobotMotorEdgeWeightConfig* config_;
    const Clock& clock_;
    std::int64_t startMs_;
    std::unique_ptr<TimerHandle> ticker_;
    MotorSweep sweep_;
    SvgDrawing robot_;
    ArcSliderWidget* slider_;
};

// Edits one weight: a wheel's speed or brake strength, or a synapse's strength.
class RobotMotorEdgeWeightCard final : public SettingsCardSurface {
    Q_OBJECT
public:
    RobotMotorEdgeWeightCard(RobotMotorEdgeWeightConfig config, const Clock& clock, TimerFactory& timers,
                             QWidget* parent = nullptr);
    void setConfig(RobotMotorEdgeWeightConfig config);
    const RobotMotorEdgeWeightConfig& config() const { return config_; }
    MotorAnimatedWidget* motor() const { return motor_; }
    ArcSliderWidget* synapseSlider() const { return slider_; }
    CardInfoRow* infoRow() const { return info_; }

private:
    void refresh();

    RobotMotorEdgeWeightConfig config_;
    const Clock& clock_;
    TimerFactory& timers_;
    QLabel* title_ = nullptr;
    MotorAnimatedWidget* motor_ = nullptr;
    ArcSliderWidget* slider_ = nullptr;
    CardInfoRow* info_ = nullptr;
    QWidget* closingGap_ = nullptr;
};

}  // namespace lv
