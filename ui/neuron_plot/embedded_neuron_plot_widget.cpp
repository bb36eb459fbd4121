#include "ui/neuron_plot/embedded_neuron_plot_widget.h"

#include <QCoreApplication>
#include <QFont>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "core/foundation/shortcut_chord.h"
#include "core/izhikevich_sim/tuning_behaviour.h"
#include "ui/neuron_plot/wave_plot_painter.h"

namespace lv {

namespace {
const QColor kPlotPanel(0x18, 0x1A, 0x1B);
// The "reserved" usage of a physical key that the keyboard could not name.
bool hasUnknownPhysicalKey(const QKeyEvent& event) {
    return event.nativeScanCode() == 0 && (event.key() == 0 || event.key() == Qt::Key_unknown);
}
}  // namespace

EmbeddedNeuronPlotWidget::EmbeddedNeuronPlotWidget(Parameters parameters, QWidget* parent)
    : EmbeddedNeuronPlotWidget(std::move(parameters), Services{}, parent) {}

EmbeddedNeuronPlotWidget::EmbeddedNeuronPlotWidget(Parameters parameters, Services services, QWidget* parent)
    : QWidget(parent), parameters_(std::move(parameters)), services_(services) {
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    _initNetwork();
    // Key events reach the plot wherever the focus is, as remote-control keys do.
    QCoreApplication::instance()->installEventFilter(this);
    _controller = services_.timers->periodic(kFrameMs, [this] { onAnimationFrame(); });
    if (services_.gamepads)
        gamepadSubscription_ = services_.gamepads->listen([this](const GamepadEvent& e) { handleGamepadEvent(e); });
}

EmbeddedNeuronPlotWidget::~EmbeddedNeuronPlotWidget() {
    if (auto* app = QCoreApplication::instance()) app->removeEventFilter(this);
    if (services_.gamepads) services_.gamepads->unlisten(gamepadSubscription_);
    _controller.reset();
}

void EmbeddedNeuronPlotWidget::_initNetwork() {
    network_ = std::make_unique<NeuronChainNetwork>(buildTuningChain(services_.seed));
    _updateNeuron2();
}

void EmbeddedNeuronPlotWidget::_updateNeuron2() {
    const auto& p = parameters_;
    applyTuningBehaviour(network_->neurons()[1], p.behaviour, p.a, p.b, p.c, p.d);
}

void EmbeddedNeuronPlotWidget::setParameters(Parameters parameters) {
    parameters_ = std::move(parameters);
    _updateNeuron2();
    if (!isRemoteControl()) releaseHeld();
    update();
}

void EmbeddedNeuronPlotWidget::triggerInput() {
    inputMarkers_.push_back(kMarkerSteps);
    if (parameters_.behaviour == QLatin1String("Delay"))
        delayedPulses_.push_back(std::max(parameters_.delay, 10));
    else
        pulseSteps_ = 2;
}

void EmbeddedNeuronPlotWidget::onAnimationFrame() {
    const std::int64_t now = services_.clock->nowMs();
    if (!lastTick_) {
        lastTick_ = now;
        return;
    }
    const std::int64_t elapsed = now - *lastTick_;
    if (elapsed <= 0) return;
    // Simulated time follows real time, but a stalled frame drops what is
    // beyond 100 steps rather than catching up in one long frame.
    _runSimSteps(static_cast<int>(std::min<std::int64_t>(elapsed, kMaxStepsPerFrame)));
    lastTick_ = now;
    update();
}

void EmbeddedNeuronPlotWidget::_runSimSteps(int n) {
    bool tunedSpiked = false;
    for (int step = 0; step < n; ++step) {
        for (int& marker : inputMarkers_) --marker;
        std::erase_if(inputMarkers_, [](int marker) { return marker <= 0; });
        for (int& pulse : delayedPulses_) {
            if (--pulse <= 0) pulseSteps_ = 2;
        }
        std::erase_if(delayedPulses_, [](int pulse) { return pulse <= 0; });
        double current = 0.0;
        if (held_) {
            current = 100.0;
        } else if (pulseSteps_ > 0) {
            current = 100.0;
            --pulseSteps_;
        }
        stepInputs_[0] = current;
        tunedSpiked = network_->runStep(stepInputs_)[1] || tunedSpiked;
    }
    if (tunedSpiked && parameters_.onSpike) parameters_.onSpike();
}

bool EmbeddedNeuronPlotWidget::handleKeyEvent(const QKeyEvent& event) {
    if (!isRemoteControl()) return false;
    if (hasUnknownPhysicalKey(event)) return false;
    const bool chord = isPlatformShortcutChord(event);
    const bool down = event.type() == QEvent::KeyPress;
    if (event.isAutoRepeat()) return false;
    if (down && chord) return false;
    // A release is matched to the press that held by its physical key: Shift
    // pressed in between makes the same key read "@" instead of "2".
    const bool releasesHeldKey =
        !down && held_ && heldScanCode_ != 0 && event.nativeScanCode() == heldScanCode_;
    if (!releasesHeldKey && hasBoundLabel() &&
        logicalKeyLabel(event).toLower() != parameters_.remoteKeyLabel->toLower())
        return false;
    if (down) {
        held_ = true;
        heldScanCode_ = event.nativeScanCode();
        return true;
    }
    if (event.type() == QEvent::KeyRelease) {
        releaseHeld();
        return !chord;
    }
    return false;
}

void EmbeddedNeuronPlotWidget::releaseHeld() {
    held_ = false;
    heldScanCode_ = 0;
}

void EmbeddedNeuronPlotWidget::handleGamepadEvent(const GamepadEvent& event) {
    if (!isRemoteControl()) return;
    const QString base = QStringLiteral("Pad:") + event.gamepadId + QLatin1Char(':') + event.key;
    QString label = base;
    if (event.type == GamepadEvent::Type::analog || event.value < -0.5)
        label = base + QLatin1Char(':') + (event.value > 0 ? QLatin1Char('+') : QLatin1Char('-'));
    const bool pressed = std::abs(event.value) > 0.5;
    if (hasBoundLabel()) {
        const QString& bound = *parameters_.remoteKeyLabel;
        const bool matches = pressed ? label.compare(bound, Qt::CaseInsensitive) == 0
                                     : bound.startsWith(base, Qt::CaseInsensitive);
        if (!matches) return;
    }
    held_ = pressed;
    heldScanCode_ = 0;
}

bool EmbeddedNeuronPlotWidget::eventFilter(QObject* watched, QEvent* event) {
    // A key event is offered again to each receiver on its way (the window,
    // the focused widget, its parents); handleKeyEvent() changes nothing for
    // such events, so seeing one twice is harmless.
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            // The plot only listens. Application-wide filters installed later
            // are asked first, and the plot comes and goes with the card: a key
            // it kept would never reach the page's own key handlers nor the
            // widget with the keyboard (Delete on the canvas, a key being bound).
            handleKeyEvent(static_cast<QKeyEvent&>(*event));
            break;
        case QEvent::WindowDeactivate:
        case QEvent::WindowBlocked:
            // The keyboard went to another window: no release will come here.
            if (watched == window()) releaseHeld();
            break;
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

QRectF EmbeddedNeuronPlotWidget::markerToggleRect() const { return {4.0, height() - 4.0 - 24.0, 24.0, 24.0}; }

void EmbeddedNeuronPlotWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath panel;
    panel.addRoundedRect(QRectF(rect()), 15, 15);
    painter.fillPath(panel, kPlotPanel);
    painter.save();
    painter.setClipPath(panel);
    static const std::vector<int> kNoMarkers;
    WavePlotPainter(network_->neurons()[1], showMarkers_ ? inputMarkers_ : kNoMarkers).paint(painter, size());
    painter.restore();

    const QRectF toggle = markerToggleRect();
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(toggle);
    QFont font(QStringLiteral("Noto Color Emoji"));
    font.setPixelSize(18);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(toggle, Qt::AlignCenter, QString::fromUtf8("\U0001F3F4"));
    if (!showMarkers_) disabledIcon_.paint(painter, toggle);
}

void EmbeddedNeuronPlotWidget::mousePressEvent(QMouseEvent* event) {
    if (markerToggleRect().contains(event->position())) {
        showMarkers_ = !showMarkers_;
        update();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

}  // namespace lv
