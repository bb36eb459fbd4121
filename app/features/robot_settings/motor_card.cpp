/*
 * Builds the weight card for a selected edge and the animated drawing used for wheel edges. Pure
 * helpers turn a weight into explanatory text, a target kind number into a title, several
 * strengths into one shown value, and a sweep phase into a pose for the robot drawing. The card
 * owns the config, and for motor edges it creates a MotorAnimatedWidget that keeps a pointer to
 * that config. A periodic ticker drives MotorSweep::tick, and paintEvent turns the resulting phase
 * into a pose through motorPose. For other edges the card shows its own arc slider instead.
 */
#include "app/features/robot_settings/motor_card.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/foundation/clock.h"
#include "ui/arc_slider/arc_slider_widget.h"

namespace lv {
namespace {
constexpr int kFrameMs = 16;
constexpr double kPi = std::numbers::pi;
}  // namespace

// Only the exact text "forward" gives "Forward"; every other direction, the empty one included,
// reads as "Reverse".
QString _motorActionLabel(const QString& direction) {
    return direction == QLatin1String("forward") ? QStringLiteral("Forward") : QStringLiteral("Reverse");
}

QString robotDynamicSynapticText(const AppLocalizations& strings, bool isExcitatory, bool isMotor,
                                 const QString& side, const QString& direction, double weight) {
    // Every threshold below compares the rounded weight, so 60.4 becomes 60 and gets no pace word,
    // while 60.5 becomes 61 and reads fast.
    const long long w = roundHalfAway(weight);
    if (isMotor) {
        if (w == 0)
            return isExcitatory ? strings.robotSettingsMotorMoveExcitatoryZero(side)
                                : strings.robotSettingsMotorStopInhibitoryZero(side, _motorActionLabel(direction));
        if (isExcitatory) {
            const QString pace = w > 60 ? QStringLiteral(" fast") : w < 25 ? QStringLiteral(" slowly") : QString();
            return strings.robotSettingsMotorMoveExcitatory(side, direction, pace);
        }
        // Brake wording by rounded weight: 100 and above give always will, 51 to 99 give will, 11
        // to 50 give will likely, and 10 and below give may not.
        const QString likelihood = w > 99    ? QStringLiteral("always will")
                                   : w >= 51 ? QStringLiteral("will")
                                   : w >= 11 ? QStringLiteral("will likely")
                                             : QStringLiteral("may not");
        return strings.robotSettingsMotorStopInhibitory(side, likelihood, _motorActionLabel(direction));
    }
    if (w == 0)
        return isExcitatory ? QStringLiteral("The parent NEURON will not make the next NEURON SPIKE.")
                            : QStringLiteral("The parent NEURON will not make the next NEURON stop SPIKING.");
    // Only a rounded weight of exactly 100 ends in always. Weights from 50 to 99 and anything over
    // 100 end in most of the time, 25 to 49 in usually, and lower ones in help from other neurons.
    const QString ending = w == 100  ? QStringLiteral("always.")
                           : w >= 50 ? QStringLiteral("most of the time.")
                           : w >= 25 ? QStringLiteral("usually.")
                                     : QStringLiteral("with help from other NEURONS.");
    return isExcitatory ? strings.robotSettingsNeuronExcitatory(ending) : strings.robotSettingsNeuronInhibitory(ending);
}

MotorEdgeLook motorEdgeLook(std::optional<int> targetValue, bool isExcitatory) {
    struct Row {
        const char *excitatory, *inhibitory, *direction, *side;
    };
    // Rows follow the target kind numbers 5 to 8 in order: left forward, right forward, left
    // reverse, right reverse.
    static const Row rows[] = {
        {"Left Wheel Forward Speed", "Left Wheel Front Brake Strength", "forward", "Left"},
        {"Right Wheel Forward Speed", "Right Wheel Front Brake Strength", "forward", "Right"},
        {"Left Wheel Reverse Speed", "Left Wheel Rear Brake Strength", "reverse", "Left"},
        {"Right Wheel Reverse Speed", "Right Wheel Rear Brake Strength", "reverse", "Right"},
    };
    // No target value, or one outside 5 to 8, gives the default look: empty strings and isMotor
    // false.
    if (!targetValue || *targetValue < 5 || *targetValue > 8) return {};
    const Row& row = rows[*targetValue - 5];
    return {QString::fromUtf8(isExcitatory ? row.excitatory : row.inhibitory), QString::fromUtf8(row.direction),
            QString::fromUtf8(row.side), true};
}

std::pair<double, bool> commonEdgeWeight(const std::vector<double>& strengths) {
    // Examples: {} gives {50, false}, {30, 30} gives {30, false}, and {30, 40} gives {50, true}.
    // The comparison is exact, so 30 and 30.0001 count as mixed.
    if (strengths.empty()) return {50, false};
    const bool same = std::all_of(strengths.begin(), strengths.end(), [&](double s) { return s == strengths[0]; });
    return same ? std::pair{strengths[0], false} : std::pair{50.0, true};
}

MotorPose motorPose(const QString& side, const QString& direction, bool isExcitatory, double weight, double phase) {
    const bool left = side == QLatin1String("Left");
    const double s = direction == QLatin1String("reverse") ? -1 : 1;
    const QPointF pivot(left ? 180 : 120, 120);
    // The drawing swings on a circle of radius 90 around a pivot by up to π/8 either way. Phase 0
    // gives angle b, 0.5 gives 0 and 1 gives −b, and reverse flips the sign. The left side mirrors
    // the angle about π and uses pivot x 180 instead of 120.
    const double b = s * kPi / 8;
    double theta = b - 2 * b * phase;
    if (left) theta = kPi - theta;
    MotorPose pose;
    // 74.5 is half the 149-unit box the drawing stands in, so the box is centred on the circle.
    // For the right wheel going forward at phase 0.5 this gives top-left (135.5, 45.5) and centre
    // (210, 120).
    pose.topLeft = QPointF(pivot.x() + 90 * std::cos(theta) - 74.5, 120 + 90 * std::sin(theta) - 74.5);
    // Adding π on the left makes both sides read rotation 0 at mid-sweep, since the left angle
    // there is π.
    pose.rotation = left ? theta + kPi : theta;
    // Excitatory sweeps fade in over the first tenth of the phase and out over the last tenth,
    // which hides the jump when the phase wraps; phase 0.05 gives opacity 0.5. Inhibitory edges
    // and non-positive weights stay fully opaque.
    if (isExcitatory && weight > 0) {
        if (phase < 0.1) pose.opacity = phase / 0.1;
        else if (phase > 0.9) pose.opacity = (1 - phase) / 0.1;
    }
    return pose;
}

bool MotorSweep::tick(std::int64_t elapsedMs, std::int64_t wallClockMs, double weight, bool isExcitatory) {
    // An elapsed value of 0 marks that there is no earlier reading, so the first call only records
    // the time and asks for no redraw.
    if (lastElapsedMs == 0) {
        lastElapsedMs = elapsedMs;
        return false;
    }
    const double dt = (elapsedMs - lastElapsedMs) / 1000.0;
    lastElapsedMs = elapsedMs;
    // A zero excitatory weight keeps the drawing still, but the time is still recorded above, so a
    // later nonzero weight starts from a fresh dt.
    if (weight == 0 && isExcitatory) return false;
    // The phase advances by weight/100 × 1.5 per second, so weight 100 makes a whole sweep in
    // about 0.67 s. Inhibitory edges always move at the pace of weight 25, which is 0.375 per
    // second.
    const double speed = (isExcitatory ? weight : 25.0) / 100.0 * 1.5;
    // The double modulo keeps the fraction in [0, 1) even for a negative clock reading.
    const double secondFraction = static_cast<double>(((wallClockMs % 1000) + 1000) % 1000) / 1000.0;
    // An inhibitory edge stands still for the first weight-percent of each wall-clock second.
    // Weight 40 holds from 0 to 399 ms and moves from 400 ms on.
    const bool holding = !isExcitatory && weight > 0 && secondFraction < weight / 100.0;
    if (!holding) {
        phase += dt * speed;
        // Each check wraps the phase only once. A negative excitatory weight runs the phase
        // backwards, and the second check wraps it.
        if (phase > 1) phase -= 1;
        if (phase < 0) phase += 1;
    }
    // A held inhibitory frame still returns true, so it is redrawn.
    return true;
}

// ---- The animated robot

MotorAnimatedWidget::MotorAnimatedWidget(const RobotMotorEdgeWeightConfig* config, const Clock& clock,
                                         TimerFactory& timers, QWidget* parent)
    : QWidget(parent),
      config_(config),
      clock_(clock),
      startMs_(clock.nowMs()),
      robot_(QStringLiteral("assets/icons/LumenvoleTopDownBlue.svg")) {
    // The pose coordinates from motorPose are drawn straight into this fixed 300 × 250 area.
    setFixedSize(300, 250);
    setAttribute(Qt::WA_TranslucentBackground);
    ArcSliderConfig arc;
    arc.min = 0;
    arc.max = 100;
    arc.isPercent = true;
    arc.width = 140;
    arc.height = 250;
    arc.lowerLabel = QStringLiteral("From:");
    arc.upperLabel = QStringLiteral("To:");
    slider_ = new ArcSliderWidget(arc, this);
    // The slider writes back through the card's config pointer, so the callback used is whatever
    // the card holds at the moment of the change.
    connect(slider_, &ArcSliderWidget::changed, this, [this](double v) {
        if (config_->onWeightChanged) config_->onWeightChanged(v);
    });
    // Elapsed time counts from 1 ms on, so the first frame only takes its reading.
    ticker_ = timers.periodic(kFrameMs, [this] { _onTick(); });
    refresh();
}

MotorAnimatedWidget::~MotorAnimatedWidget() = default;

void MotorAnimatedWidget::_onTick() {
    // Adding 1 keeps elapsed above 0 even on the frame the widget was built, so MotorSweep never
    // mistakes a real reading for its no-reading marker. The raw clock reading is passed
    // separately and decides the inhibitory hold.
    const std::int64_t elapsed = clock_.nowMs() - startMs_ + 1;
    if (sweep_.tick(elapsed, clock_.nowMs(), config_->weight, config_->isExcitatory)) update();
}

void MotorAnimatedWidget::refresh() {
    const bool left = config_->side == QLatin1String("Left");
    ArcSliderConfig arc = slider_->config();
    arc.value = config_->weight;
    arc.isMixed = config_->isMixed;
    // The left wheel's slider arcs toward the right and runs in normal order; the right wheel's
    // slider arcs toward the left and is reversed.
    arc.orientation = left ? ArcSliderOrientation::verticalRight : ArcSliderOrientation::verticalLeft;
    arc.reversed = !left;
    slider_->setConfig(arc);
    // The 140-wide box stands against the right edge for the left wheel, the left edge for the right one.
    slider_->placeBox(QPointF(left ? width() - 140 : 0, 0));
    update();
}

void MotorAnimatedWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The pose is recomputed from the current phase and config on each paint, and none of it is
    // stored.
    const MotorPose pose =
        motorPose(config_->side, config_->direction, config_->isExcitatory, config_->weight, sweep_.phase);
    p.setOpacity(pose.opacity);
    // The rotation turns about the centre of the 149-unit box, and the 125-unit drawing is centred
    // on that point.
    const QPointF centre = pose.topLeft + QPointF(74.5, 74.5);
    p.translate(centre);
    p.rotate(pose.rotation * 180.0 / kPi);
    robot_.paint(p, QRectF(-62.5, -62.5, 125, 125));
}

// ---- The card

RobotMotorEdgeWeightCard::RobotMotorEdgeWeightCard(RobotMotorEdgeWeightConfig config, const Clock& clock,
                                                   TimerFactory& timers, QWidget* parent)
    : SettingsCardSurface(parent), config_(std::move(config)), clock_(clock), timers_(timers) {
    setObjectName(QStringLiteral("ordinary-design-synapse-card"));
    title_ = addTitle({});
    title_->setFixedWidth(300);
    ArcSliderConfig arc;
    arc.min = 0;
    arc.max = 100;
    arc.isPercent = true;
    arc.width = 300;
    arc.lowerLabel = std::nullopt;
    arc.upperLabel = QStringLiteral("To:");
    slider_ = new ArcSliderWidget(arc, this);
    connect(slider_, &ArcSliderWidget::changed, this, [this](double v) {
        if (config_.onWeightChanged) config_.onWeightChanged(v);
    });
    // refresh later inserts the motor spacing at index 1 and the drawing at index 2. When the
    // drawing goes away, it removes the spacing item again from index 1.
    column()->addWidget(slider_, 0, Qt::AlignHCenter);
    info_ = new CardInfoRow(36, 250, std::nullopt, this);
    column()->addWidget(info_);
    // This gap is shown only when the info row is hidden, so the card keeps 16 units below its
    // last visible part.
    closingGap_ = new QWidget(this);
    closingGap_->setFixedHeight(16);
    column()->addWidget(closingGap_);
    refresh();
}

void RobotMotorEdgeWeightCard::setConfig(RobotMotorEdgeWeightConfig config) {
    config_ = std::move(config);
    refresh();
}

void RobotMotorEdgeWeightCard::refresh() {
    title_->setText(config_.title);
    if (config_.isMotor && !motor_) {
        // The drawing keeps a pointer to config_. setConfig move-assigns into that same member, so
        // the pointer stays valid for the card's lifetime, and the drawing sees each new config at
        // its refresh.
        motor_ = new MotorAnimatedWidget(&config_, clock_, timers_, this);
        column()->insertSpacing(1, 5);
        column()->insertWidget(2, motor_, 0, Qt::AlignHCenter);
    } else if (!config_.isMotor && motor_) {
        // A different drawing is a new one: the next starts from the middle of its sweep.
        delete motor_;
        motor_ = nullptr;
        // Deleting the widget takes it out of the layout, which leaves the spacing at index 1 to
        // take and delete.
        delete column()->takeAt(1);
    }
    if (motor_) motor_->refresh();
    // Motor edges are edited through the drawing's own vertical slider, so this one is hidden for
    // them.
    slider_->setVisible(!config_.isMotor);
    ArcSliderConfig arc = slider_->config();
    arc.value = config_.weight;
    arc.isMixed = config_.isMixed;
    arc.label = config_.valueLabel;
    slider_->setConfig(arc);
    // infoMode 1 shows the explanation; any other value hides it and shows the closing gap
    // instead.
    info_->setVisible(config_.infoMode == 1);
    info_->setContentsMargins(0, 12, 0, 0);
    info_->setText(robotDynamicSynapticText(_strings(), config_.isExcitatory, config_.isMotor, config_.side,
                                            config_.direction, config_.weight));
    closingGap_->setVisible(config_.infoMode != 1);
}

}  // namespace lv
