/*
 * Draws one or two membrane-potential traces on black, taking new samples from the latest frame on
 * a 16 ms timer and resizing the visible time span from the wheel or a trackpad pinch. The refresh
 * listener only sets dirty_. onTick() then checks whether the head or pins moved, copies new
 * samples into the two WaveHistory rings and schedules a repaint. paintEvent() reads each
 * history's last windowSampleCount() samples into reused buffers and draws each trace within its
 * own band.
 */
#include "ui/wave/wave_widget.h"

#include <QDebug>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <exception>

namespace lv {

bool isPointerOverWavePlot = false;

namespace {
const QColor kTrace1(0xFF, 0x78, 0x5B);
const QColor kTrace2(0x00, 0xBF, 0xFF);
}  // namespace

WaveWidget::WaveWidget(Parameters parameters, TimerFactory& timers, QWidget* parent)
    : QWidget(parent), parameters_(std::move(parameters)), window_(parameters_.windowSeconds), pinchBase_(window_) {
    setAttribute(Qt::WA_AcceptTouchEvents);
    // Both this listener and the timer capture this, which is why the destructor drops them before
    // the widget is gone.
    if (parameters_.refreshNotifier) unlistenRefresh_ = parameters_.refreshNotifier([this] { dirty_ = true; });
    timer_ = timers.periodic(kTickMs, [this] { onTick(); });

    if (!parameters_.frameNotifier) return;
    const SimFrame& frame = parameters_.frameNotifier();
    if (frame.wave1().empty()) return;
    // Prefilling from the frame's current ring shows recent history at once and sets each
    // history's lastHead_, so the first take() continues from this head; the second wave is
    // rotated by the first wave's head.
    const int head = std::clamp(frame.waveHead(), 0, static_cast<int>(frame.wave1().size()));
    history1_.prefill(frame.wave1(), head);
    qDebug().noquote().nospace() << "WaveWidget INIT! Pre-Filled " << history1_.size() << " samples. Head: " << head;
    if (parameters_.neuronIdx2 != -1 && !frame.wave2().empty()) history2_.prefill(frame.wave2(), head);
}

WaveWidget::~WaveWidget() {
    if (unlistenRefresh_) unlistenRefresh_();
    timer_.reset();
    // A pointer that leaves with the oscilloscope is no longer over one.
    if (underMouse()) isPointerOverWavePlot = false;
}

void WaveWidget::onTick() {
    // dirty_ is cleared even when the frame turns out unchanged, so the next read waits for the
    // next refresh.
    if (!dirty_ || !parameters_.frameNotifier) return;
    dirty_ = false;
    const SimFrame& frame = parameters_.frameNotifier();
    if (!hasVisibleChange(frame)) return;
    takeNewSamples(frame);
    update();
}

bool WaveWidget::hasVisibleChange(const SimFrame& frame) {
    // The seen values start at -2, so a first frame whose head or either pin is not -2 always
    // counts as a change.
    if (frame.waveHead() == lastSeenHead_ && frame.pin1() == lastSeenPin1_ && frame.pin2() == lastSeenPin2_)
        return false;
    lastSeenHead_ = frame.waveHead();
    lastSeenPin1_ = frame.pin1();
    lastSeenPin2_ = frame.pin2();
    return true;
}

void WaveWidget::takeNewSamples(const SimFrame& frame) {
    const int head = frame.waveHead();
    const int n = static_cast<int>(frame.wave1().size());
    // A head outside wave1's range skips the frame and leaves both histories' lastHead_ as it was.
    if (head < 0 || head >= n) return;
    history1_.take(frame.wave1(), head, n);
    if (parameters_.neuronIdx2 != -1 && !frame.wave2().empty()) history2_.take(frame.wave2(), head, n);
}

void WaveWidget::setWindow(double seconds) {
    window_ = std::clamp(seconds, kMinWindow, kMaxWindow);
    if (parameters_.onWindowChanged) parameters_.onWindowChanged(window_);
    update();
}

void WaveWidget::zoomByScroll(double verticalDelta) {
    // Each step scales by 1.1 before setWindow() clamps to 0.5..10 s: 2 s becomes 2.2 s or about
    // 1.82 s.
    setWindow(verticalDelta > 0 ? window_ * 1.1 : window_ / 1.1);
}

void WaveWidget::pinchStart() {
    pinchBase_ = window_;
    pinchScale_ = 1.0;
}

void WaveWidget::pinchUpdate(double scale) {
    // Scales within 1% of 1 are ignored; otherwise the window is the starting window divided by
    // the scale, so 2 s at scale 1.25 becomes 1.6 s.
    if (std::abs(scale - 1) <= 0.01) return;
    setWindow(pinchBase_ / scale);
}

void WaveWidget::wheelEvent(QWheelEvent* event) {
    // Positive when the content would scroll down (fingers or wheel towards the user).
    const QPoint delta = event->pixelDelta().isNull() ? event->angleDelta() : event->pixelDelta();
    zoomByScroll(-delta.y());
    event->accept();
}

bool WaveWidget::event(QEvent* event) {
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        switch (gesture->gestureType()) {
            case Qt::BeginNativeGesture:
                pinchStart();
                break;
            case Qt::ZoomNativeGesture:
                // The trackpad reports each step's change; the pinch's scale is their product.
                pinchScale_ *= 1 + gesture->value();
                pinchUpdate(pinchScale_);
                break;
            default:
                break;
        }
        // Every native gesture is consumed here, including the types this switch ignores.
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void WaveWidget::enterEvent(QEnterEvent* event) {
    isPointerOverWavePlot = true;
    QWidget::enterEvent(event);
}

void WaveWidget::leaveEvent(QEvent* event) {
    isPointerOverWavePlot = false;
    QWidget::leaveEvent(event);
}

WaveWidget::Band WaveWidget::band(int trace, bool bothShown, double h) {
    // For h = 200, a single trace gets top 15 and height 170; with both, trace 1 gets 10 and 85,
    // trace 2 gets 105 and 85. Heights never drop below 10.
    if (!bothShown) return {15, std::max(h - 30, 10.0)};
    if (trace == 1) return {10, std::max(h / 2 - 15, 10.0)};
    const double top = h / 2 + 5;
    return {top, std::max(h - 10 - top, 10.0)};
}

void WaveWidget::drawTrace(QPainter& painter, const std::vector<double>& samples, Band band, const QColor& colour) {
    const int k = static_cast<int>(samples.size());
    if (k == 0) return;
    const double w = width();
    points_.clear();
    // sampleY maps 30 to the band's top and -115 to its bottom, as a 145-unit range spans
    // band.height; values above 30 are drawn at the top.
    points_.emplace_back(0.0, sampleY(0, band));
    // The newest sample is left out, as the trace has always been drawn.
    for (int i = 0; i <= k - 2; ++i) points_.emplace_back(i * w / k, sampleY(samples[static_cast<std::size_t>(i)], band));
    painter.setPen(QPen(colour, 1));
    painter.drawPolyline(points_.data(), static_cast<int>(points_.size()));
}

void WaveWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    const int idx1 = parameters_.neuronIdx1, idx2 = parameters_.neuronIdx2;
    // windowSampleCount() reads 1000 samples per second of window, so a 2 s window reads 2000.
    const int m = windowSampleCount();
    history1_.windowSamples(m, window1_);
    if (window1_.empty() && idx2 == -1) return;
    const bool both = idx1 != -1 && idx2 != -1;
    painter.setClipRect(rect());
    painter.setRenderHint(QPainter::Antialiasing, false);
    const double h = height();
    // Each trace is drawn in its own try block, so an exception from one still lets the other
    // draw.
    try {
        if (idx1 != -1) drawTrace(painter, window1_, band(1, both, h), kTrace1);
    } catch (const std::exception& error) {
        qDebug().noquote() << "errx" << error.what();
    }
    if (idx2 != -1) {
        history2_.windowSamples(m, window2_);
        try {
            // With only the second neuron pinned, its trace takes the full single band.
            drawTrace(painter, window2_, band(both ? 2 : 1, both, h), kTrace2);
        } catch (const std::exception& error) {
            qDebug().noquote() << "errx" << error.what();
        }
    }
}

}  // namespace lv
