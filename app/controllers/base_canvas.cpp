/*
 * Draws the link-tail handle and limits where neurons can be dragged. AxonTailPainter reads its
 * page through hooks on every paint. headColor subscribes to the selected neuron's spike notifier
 * and switches when the selection changes. onSpike starts a 750 ms fade from the flash colour to
 * white and repaints every 16 ms until it ends. buildTail wraps the style, colour and a shared
 * TailHeadState in an InlinePainter, which caches the excitatory triangle in that state.
 * constrainToBrainOutline lets fixed nodes and nodes labelled after sensors or actuators move
 * freely, and tests eight probe points against the outline for the rest.
 */
#include "app/controllers/base_canvas.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "app/controllers/sensor_zone_painter.h"

namespace lv {
namespace {

QColor mix(const QColor& from, const QColor& to, double t) {
    // Linear blend per channel, alpha included: t = 0.5 between pure green and white gives red
    // 0.5, green 1, blue 0.5.
    const auto at = [t](double a, double b) { return a + (b - a) * t; };
    return QColor::fromRgbF(static_cast<float>(at(from.redF(), to.redF())),
                            static_cast<float>(at(from.greenF(), to.greenF())),
                            static_cast<float>(at(from.blueF(), to.blueF())),
                            static_cast<float>(at(from.alphaF(), to.alphaF())));
}

QPen strokePen(QColor colour, double width, bool round) {
    QPen pen(colour, width);
    if (round) {
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
    }
    return pen;
}

}  // namespace

AxonTailPainter::AxonTailPainter(std::shared_ptr<TailHeadState> head, AxonTailHooks hooks, const Clock& clock,
                                 TimerFactory& timers)
    : head_(std::move(head)), hooks_(std::move(hooks)), clock_(clock), timers_(timers) {}

AxonTailPainter::~AxonTailPainter() { stopFollowing(); }

void AxonTailPainter::stopFollowing() {
    // A disposed notifier is left alone; only a live one has the listener removed.
    if (notifier_ && !notifier_->isDisposed()) notifier_->removeListener(notifierListener_);
    notifier_.reset();
    // 0 marks that no listener is registered.
    notifierListener_ = 0;
    followedIndex_.reset();
    flashFrom_ = QColor();
    flashStartMs_.reset();
    flashTicker_.reset();
}

void AxonTailPainter::follow(std::optional<int> index) {
    std::shared_ptr<ValueNotifier<std::int64_t>> notifier;
    if (index && hooks_.spikeNotifier) notifier = hooks_.spikeNotifier(*index);
    // A disposed notifier counts as none, which stops following.
    if (notifier && notifier->isDisposed()) notifier.reset();
    // The same notifier and index keep the current listener and any fade under way.
    if (notifier == notifier_ && index == followedIndex_) return;
    stopFollowing();
    if (!notifier) return;
    followedIndex_ = index;
    notifier_ = notifier;
    // The listener holds only a weak reference to alive_, which dies with the painter, so a late
    // notification does not reach a destroyed painter.
    std::weak_ptr<int> alive = alive_;
    notifierListener_ = notifier_->addListener([this, alive] {
        if (!alive.expired()) onSpike();
    });
}

void AxonTailPainter::onSpike() {
    // With no style hook the neuron counts as excitatory.
    const bool excitatory = !hooks_.neuronStyle || hooks_.neuronStyle() == QLatin1String("Excitatory");
    flashFrom_ = excitatory ? QColor::fromRgba(kExcitatoryFlash) : QColor(Qt::red);
    flashStartMs_ = clock_.nowMs();
    std::weak_ptr<int> alive = alive_;
    // Assigning a new ticker drops the old one, so a new spike restarts the fade from full colour.
    flashTicker_ = timers_.periodic(16, [this, alive] {
        if (alive.expired()) return;
        if (hooks_.repaint) hooks_.repaint();
        // Once 750 ms have passed the ticker removes itself, after a last repaint that draws the
        // head at full white.
        if (flashStartMs_ && clock_.nowMs() - *flashStartMs_ >= kFlashMs) flashTicker_.reset();
    });
    if (hooks_.repaint) hooks_.repaint();
}

QColor AxonTailPainter::headColor() {
    const std::optional<int> index = hooks_.selectedIndex ? hooks_.selectedIndex() : std::nullopt;
    // Following is refreshed on each paint, so the subscription tracks selection changes without
    // separate notification.
    follow(index);
    if (!notifier_) return Qt::white;
    if (!flashFrom_.isValid()) {
        // Before the first spike the flash rests at its start.
        const bool excitatory = !hooks_.neuronStyle || hooks_.neuronStyle() == QLatin1String("Excitatory");
        return excitatory ? QColor::fromRgba(kExcitatoryFlash) : QColor(Qt::red);
    }
    const double elapsed = flashStartMs_ ? static_cast<double>(clock_.nowMs() - *flashStartMs_) : 0.0;
    // For example, 375 ms after a spike t is 0.5. Past 750 ms t is clamped to 1, which is white.
    return mix(flashFrom_, Qt::white, std::clamp(elapsed / kFlashMs, 0.0, 1.0));
}

void AxonTailPainter::paint(QPainter& painter, const QSizeF& size) {
    if (!hooks_.isDrawTail || !hooks_.isDrawTail()) return;
    buildTail(headColor()).paint(painter, size);
}

std::optional<std::uint64_t> AxonTailPainter::paintSignature() const {
    if (!hooks_.isDrawTail || !hooks_.isDrawTail()) return 0;
    return std::nullopt;
}

InlinePainter AxonTailPainter::buildTail(QColor colour) const {
    const QString style = hooks_.neuronStyle ? hooks_.neuronStyle() : QStringLiteral("Excitatory");
    // The lambda keeps its own reference to the shared state, so the cached path outlives this
    // painter if needed.
    const std::shared_ptr<TailHeadState> head = head_;
    auto draw = [head, style, colour](CanvasPaint&, QPainter& painter, const QRectF& box) {
        painter.setRenderHint(QPainter::Antialiasing, true);
        const QPen rim = strokePen(QColor::fromRgba(kRimColor), 10, true);
        const QPen outline = strokePen(Qt::black, 2, false);
        const QPointF centre = box.center();
        const QPointF tip = centre - QPointF(0, kTipRise);
        const auto stroke = [&painter](const QPen& pen, const auto& drawShape) {
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            drawShape();
        };
        // Any style other than these two draws nothing beyond setting the render hint.
        if (style == QLatin1String("Excitatory")) {
            if (!head->tailHeadReady) {
                // The apex is h above the centre and the base h below it, 3h wide.
                const double h = TailHeadState::kHalfSize;
                QPainterPath triangle;
                triangle.moveTo(centre.x(), centre.y() - h);
                triangle.lineTo(centre.x() - 1.5 * h, centre.y() + h);
                triangle.lineTo(centre.x() + 1.5 * h, centre.y() + h);
                triangle.closeSubpath();
                head->tailHeadPath = triangle;
                head->tailHeadReady = true;
            }
            const QPainterPath& triangle = head->tailHeadPath;
            // The wide rounded rims go first, then the black outlines over them, with the fill
            // placed before the last outline so the edge stays crisp.
            stroke(rim, [&] { painter.drawLine(centre, tip); });
            stroke(rim, [&] { painter.drawPath(triangle); });
            stroke(outline, [&] { painter.drawLine(centre, tip); });
            painter.fillPath(triangle, colour);
            stroke(outline, [&] { painter.drawPath(triangle); });
        } else if (style == QLatin1String("Inhibitory")) {
            // Marked ready although no path is cached, since the ring is drawn directly each time.
            head->tailHeadReady = true;
            const QPointF from = centre - QPointF(0, 12);
            // With the tip 40 above the centre, the stem runs from 12 to 33 above the centre,
            // stopping short of both the ring and the tip.
            const QPointF to = tip + QPointF(0, 7);
            stroke(rim, [&] { painter.drawLine(from, to); });
            stroke(rim, [&] { painter.drawEllipse(centre, 8, 8); });
            stroke(outline, [&] { painter.drawLine(from, to); });
            painter.setPen(Qt::NoPen);
            painter.setBrush(colour);
            // A 6-radius disc inside the 8-radius rim.
            painter.drawEllipse(centre, 6, 6);
            stroke(outline, [&] { painter.drawEllipse(centre, 6, 6); });
        }
    };
    return InlinePainter(CanvasPaint::filled(colour), std::make_shared<const InlinePainter::Callback>(std::move(draw)));
}

QPointF constrainToBrainOutline(const InfiniteCanvasNode& node, QPointF proposed, const GeneralSensorPainter* outline,
                                double brainHomeX, double brainScale, double zoneOffsetY) {
    if (node.isSensory == 1) return proposed;
    // Labels are compared in upper case as substrings, so "left eye" matches EYE.
    const QString label = node.label.value_or(QString()).toUpper();
    for (const char* word : {"EYE", "CAMERA", "MIC", "DISTANCE", "MOTOR", "LED"})
        if (label.contains(QLatin1String(word))) return proposed;
    // Without an outline the move is refused by keeping the current offset.
    if (!outline) return node.offset;

    static constexpr QPointF kProbes[] = {{0, -24}, {-24, 0}, {0, 24}, {24, 0},
                                          {-18, -18}, {18, -18}, {-18, 18}, {18, 18}};
    // 55 is the height of the 56 x 55 reference size the outline is shifted by.
    const QPointF frame(brainHomeX, 55.0 * brainScale + zoneOffsetY);
    for (const QPointF& probe : kProbes)
        if (!outline->contains(proposed + probe - frame)) return node.offset;
    return proposed;
}

}  // namespace lv
