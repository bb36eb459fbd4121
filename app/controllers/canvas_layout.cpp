#include "app/controllers/canvas_layout.h"

#include <QDebug>
#include <QEasingCurve>
#include <QLineF>
#include <algorithm>
#include <cmath>

#include "canvas/presentation/state/infinite_canvas_controller.h"

namespace lv {
namespace {

// Space the home view keeps on the left for the palette: its margin and its width.
constexpr double kPaletteMargin = 70.0;
constexpr double kPaletteWidth = 56.0;

// The home view shows the robot's whole design frame (the window's shorter
// side): the brain is 490 of its 600 units wide, but the wheels, the remote,
// the camera, the speaker and the lights reach out to the frame's edges. The
// view keeps this much room free along the window's edges.
constexpr double kEdgeMargin = 15.0;

// Each term of a fixed node's place is rounded up on its own, as the table of places was measured.
double up(double units, double s) { return std::ceil(units * s); }

double requiredNumber(const nlohmann::ordered_json& document, const char* key) {
    const auto it = document.find(key);
    if (it == document.end() || !it->is_number())
        throw BrainLayoutError(QStringLiteral("The brain document has no numeric \"%1\".").arg(QLatin1String(key)).toStdString());
    return it->get<double>();
}

// The first node entry of the left eye, if the document has one.
const nlohmann::ordered_json* savedEye(const nlohmann::ordered_json& document) {
    const auto nodes = document.find("nodes");
    if (nodes == document.end() || !nodes->is_array()) return nullptr;
    for (const auto& entry : *nodes) {
        if (!entry.is_object()) continue;
        const auto index = entry.find("index");
        if (index != entry.end() && index->is_number() && index->get<double>() == 1.0) return &entry;
    }
    return nullptr;
}

}  // namespace

CanvasLayout::CanvasLayout(GeometryFields& geometry, QPointF& centerZoneOffset, const bool& isLivePanelExpanded,
                           Debouncer& snapNeuronDebouncer, CanvasLayoutHooks hooks)
    : geometry_(geometry),
      centerZoneOffset_(centerZoneOffset),
      isLivePanelExpanded_(isLivePanelExpanded),
      snapNeuronDebouncer_(snapNeuronDebouncer),
      hooks_(std::move(hooks)) {}

CanvasLayout::~CanvasLayout() { detach(); }

void CanvasLayout::attach(std::shared_ptr<InfiniteCanvasController> controller,
                          std::shared_ptr<AnimationController> canvasAnimation,
                          std::shared_ptr<AnimationController> synapseAnimation) {
    detach();
    controller_ = std::move(controller);
    canvasAnimation_ = std::move(canvasAnimation);
    synapseAnimation_ = std::move(synapseAnimation);
    if (controller_) transformListener_ = controller_->transform().addListener([this] { transformNeuronListener(); });
    if (canvasAnimation_ && !canvasAnimation_->isDisposed())
        animationListener_ = canvasAnimation_->addListener([this] { applyTween(); });
}

void CanvasLayout::detach() {
    if (controller_) controller_->transform().removeListener(transformListener_);
    if (canvasAnimation_) canvasAnimation_->removeListener(animationListener_);
    controller_.reset();
    canvasAnimation_.reset();
    synapseAnimation_.reset();
    transformListener_ = animationListener_ = 0;
}

// ---- Fit and fixed nodes ----------------------------------------------------------------

void CanvasLayout::repositionContactNeurons() {
    auto& g = geometry_;
    const double W = g.screenWidth, H = g.screenHeight;
    g.layoutScreenWidth = W;
    g.layoutScreenHeight = H;
    const bool placesNodes = controller_ && controller_->nodes.size() >= firstUserNeuron;
    const NodeList* nodes = placesNodes ? &controller_->nodes : nullptr;
    const QPointF oldEye = nodes ? (*nodes)[leftEye]->offset : QPointF();

    // The design frame, fitted into the window with its shape kept.
    const QSizeF frame = g.frameSize;
    const double fit = std::min(W / frame.width(), H / frame.height());
    const double fittedWidth = frame.width() * fit, fittedHeight = frame.height() * fit;
    if (!g.prevBrainWidth) {
        g.prevBrainWidth = frame.width();
        g.prevBrainHeight = frame.height();
    } else {
        g.prevBrainWidth = g.brainWidth;
        g.prevBrainHeight = g.brainHeight;
    }
    g.brainWidth = fittedWidth;
    g.brainHeight = fittedHeight;

    const double s = fittedHeight / frame.height();
    g.brainScale = s;
    g.brainHomeX = W / 2.0 - kDrawingHalfWidth * s;
    g.brainHomeY = (H - fittedHeight) / 2.0;
    g.zoneOffsetY = g.brainHomeY;
    centerZoneOffset_ = QPointF(fittedWidth / 2.0 + 20.0, fittedHeight / 3.0 + 20.0);
    if (!nodes) return;

    // Every place is measured from the eye, which sits on the drawing's centre line.
    const double x0 = g.brainHomeX + kDrawingHalfWidth * s - 5.0;
    const double y0 = g.brainHomeY + up(90, s);
    const auto place = [&](int position, double x, double y) { (*nodes)[position]->offset = QPointF(x, y); };
    place(leftEye, x0, y0);
    place(distanceSensor, x0 - up(205, s), g.brainHomeY + 115.0 * s);
    place(microphone, x0 + up(210, s), y0 + up(50, s));
    place(leftMotorForward, x0 - up(225, s), y0 + up(165, s));
    place(leftMotorBackward, x0 - up(238, s), y0 + up(285, s));
    place(rightMotorForward, x0 + up(216, s), y0 + up(167, s));
    place(rightMotorBackward, x0 + up(224, s), y0 + up(287, s));
    place(speaker, x0 + up(140, s), y0 + up(406, s));
    place(lights, x0 - up(150, s), y0 + up(426, s));
    for (const int led : {redLed, greenLed, blueLed}) place(led, 0, 0);
    // The wiring and the synapse ends were laid out for the old places.
    controller_->connectionsDirty = true;
    controller_->synapseShapesStale = true;

    const double ratio = g.prevBrainScale > 0.0 ? s / g.prevBrainScale : 1.0;
    const QPointF newEye = (*nodes)[leftEye]->offset;
    if (g.isInitialized && (newEye != oldEye || ratio != 1.0)) {
        // The user's neurons keep their place on the drawing: same distance from the eye, in drawing units.
        for (std::size_t i = firstUserNeuron; i < nodes->size(); ++i) {
            auto& node = (*nodes)[i];
            node->offset = (node->offset - oldEye) * ratio + newEye;
        }
        g.prevBrainScale = s;
        controller_->notifyListeners();
        return;
    }
    if (g.prevBrainScale == 0.0) g.prevBrainScale = s;
}

void CanvasLayout::silentRepositionNeurons(const nlohmann::ordered_json& document) {
    auto& g = geometry_;
    const double a = requiredNumber(document, "windowWidth");
    const double b = requiredNumber(document, "windowHeight");
    const double W = g.screenWidth, H = g.screenHeight;
    const bool placesNodes = controller_ && controller_->nodes.size() >= firstUserNeuron;
    const auto finish = [&] {
        if (placesNodes)
            for (const int led : {redLed, greenLed, blueLed}) controller_->nodes[led]->offset = QPointF(0, 0);
        g.prevScreenWidth = a;
        g.prevScreenHeight = b;
    };

    const auto* eye = savedEye(document);
    if (!eye || !placesNodes) {
        finish();
        return;
    }
    const auto position = eye->find("position");
    if (position == eye->end() || !position->is_array() || position->size() < 2 || !(*position)[0].is_number() ||
        !(*position)[1].is_number())
        throw BrainLayoutError("The brain document's eye node has no numeric position.");
    const QPointF savedEyeOffset((*position)[0].get<double>(), (*position)[1].get<double>());
    const double c = savedEyeOffset.y();
    auto& nodes = controller_->nodes;
    const double eyeY = nodes[leftEye]->offset.y();
    const QPointF oldCenter(a / 2.0, c), newCenter(W / 2.0, eyeY);
    const double f = g.brainHeight / std::max(std::min(a, b), 1.0);

    qDebug().noquote().nospace() << "Window X Height : " << W << " x " << H << " | PREVIOUS : " << a << " x " << b
                                 << " | OFFSET: " << savedEyeOffset;
    qDebug().noquote().nospace() << "LOAD SCALE: " << f << "  old=" << oldCenter << "  new=" << newCenter;
    int moved = 0;
    for (std::size_t i = firstUserNeuron; i < nodes.size(); ++i, ++moved) {
        auto& node = nodes[i];
        node->offset = QPointF((node->offset.x() - a / 2.0) * f + W / 2.0, (node->offset.y() - c) * f + eyeY);
    }
    qDebug().noquote().nospace() << "silentReposition: " << moved << " nodes, scale=" << f << ", oldCenter=" << oldCenter
                                 << ", newCenter=" << newCenter << " error=" << (newCenter - oldCenter);
    finish();
}

// ---- Home view ------------------------------------------------------------------------------

Matrix4 CanvasLayout::homeTransform() {
    const auto& g = geometry_;
    const double W = g.screenWidth, H = g.screenHeight;
    const bool landscape = W > H;
    const CanvasWindowInsets insets = hooks_.insets ? hooks_.insets() : CanvasWindowInsets{};
    const double brainLeft = W / 2.0 - g.brainScale * kDrawingHalfWidth;

    if (!isLivePanelExpanded_) {
        // The drawing clears the palette: on the left in landscape, at the bottom in portrait.
        const double side = std::min(W, H);
        const double paletteClear = g.safePaddingLeft + kPaletteMargin + kPaletteWidth;
        if (landscape) {
            // The brain's outline starts right of the palette; a window nearly
            // as tall as wide then leaves too little room on the right for the
            // frame, and the view is scaled down until the frame's right edge fits.
            const double frameRight = W / 2.0 + side / 2.0;
            const double fit = std::max(kMinHomeScale, std::min(1.0, (W - insets.right - kEdgeMargin - paletteClear) /
                                                                         (frameRight - brainLeft)));
            if (fit == 1.0) return Matrix4::translation(paletteClear - brainLeft, 0);
            return Matrix4::translation(paletteClear - brainLeft * fit, H * (1.0 - fit) / 2.0).scaled(fit, fit, 1.0);
        }
        // Portrait: the robot is fitted between the window's sides and between
        // its top and the palette, as landscape fits it beside the palette. A
        // downward shift alone would leave it under the palette and the buttons.
        const QRectF robot((W - side) / 2.0, (H - side) / 2.0, side, side);
        const QRectF room(QPointF(insets.left + kEdgeMargin, insets.top + kEdgeMargin),
                          QPointF(W - insets.right - kEdgeMargin, H - insets.bottom - kPaletteMargin - kPaletteWidth));
        if (room.width() <= 0 || room.height() <= 0 || robot.isEmpty()) return Matrix4::translation(0, 0);
        const double fit = std::max(kMinHomeScale, std::min({1.0, room.width() / robot.width(), room.height() / robot.height()}));
        const QPointF shift = room.center() - robot.center() * fit;
        if (fit == 1.0) return Matrix4::translation(shift.x(), shift.y());
        return Matrix4::translation(shift.x(), shift.y()).scaled(fit, fit, 1.0);
    }

    if (controller_) controller_->minScale = kExpandedMinScale;
    const bool compact = std::min(W, H) < 600.0;
    double dx = 0, dy = 0, scale = 0.45;
    if (!landscape) {
        dx = W / 2.0 - scale * W / 2.0;
        dy = insets.top + 110.25 + (compact ? 20.0 : 60.0) - scale * H / 2.0;
    } else {
        // The live panel takes the left part of the window; the brain is fitted into what is left.
        double panelWidth = 0.7 * W - 140.0;
        if (0.75 * panelWidth * 1.6 + 30.0 > 0.85 * H) panelWidth = (0.85 * H - 30.0) / 1.6 * 1.3333333333333333;
        const double leftGap = compact ? insets.left + 85.0 : 90.0;
        const double used = panelWidth + 148.0 + leftGap;
        const double free = W - insets.right - used;
        const double centreX = used + free / 2.0 + (compact ? 0.0 : 20.0);
        if (compact)
            scale = std::max(std::min((free - 10.0) / 490.0, 0.85), kMinHomeScale);
        else
            scale = free >= 240.5 ? 0.45 : std::max((free - 20.0) / 490.0, kMinHomeScale);
        dx = centreX - scale * W / 2.0;
        dy = H / 2.0 - scale * H / 2.0;
    }
    return Matrix4::translation(dx, dy).scaled(scale, scale, 1.0);
}

void CanvasLayout::animateCanvasToReset(bool animate, std::function<void()> onComplete,
                                        std::function<void()> onCancelled) {
    if (quiesced() || !controller_) return;
    auto& c = *controller_;
    const Matrix4 target = homeTransform();
    if (!animate || !canvasAnimation_) {
        c.isAnimating = false;
        c.transform().setValue(target);
        c.notifyListeners();
        return;
    }
    std::weak_ptr<int> alive = alive_;
    animateCanvasTo(target, hooks_.admitHomeAnimation, [this, alive, onComplete = std::move(onComplete)] {
        if (alive.expired() || quiesced() || !controller_) return;
        controller_->isAnimating = false;
        controller_->notifyListeners();
        if (onComplete) onComplete();
    }, std::nullopt, std::move(onCancelled));
}

bool CanvasLayout::animateCanvasTo(const Matrix4& target, const AdmitAnimation& admit, std::function<void()> completed,
                                   std::optional<int> durationMs, std::function<void()> cancelled) {
    if (quiesced() || !controller_ || !canvasAnimation_) return false;
    auto& c = *controller_;
    const Matrix4 begin = c.matrix();
    c.isAnimating = true;
    if (synapseAnimation_ && !synapseAnimation_->isDisposed()) synapseAnimation_->stop();
    tween_ = std::make_pair(begin, target);
    // A move still under way is cancelled, so only the latest one completes.
    canvasAnimation_->stop(true);
    if (durationMs) canvasAnimation_->setDurationMs(*durationMs);
    UiFuture<void> run = canvasAnimation_->forward(0.0);
    if (admit) admit(run, std::move(completed));
    if (cancelled) {
        std::weak_ptr<int> alive = alive_;
        run.onSettledWith([this, alive, cancelled = std::move(cancelled)](std::exception_ptr error) {
            if (error && AnimationCanceled::matches(error) && !alive.expired() && !quiesced()) cancelled();
        });
    }
    return true;
}

Matrix4 CanvasLayout::tween(const Matrix4& begin, const Matrix4& end, double t) {
    static const QEasingCurve easeInOut = [] {
        QEasingCurve curve(QEasingCurve::BezierSpline);
        curve.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
        return curve;
    }();
    if (t <= 0.0) return begin;
    if (t >= 1.0) return end;  // lands exactly on the home view, not a rounding away from it
    const double k = easeInOut.valueForProgress(t);
    // Home views only translate and scale, so blending entry by entry blends
    // the translation and the scale on their own.
    std::array<double, 16> values{};
    for (int i = 0; i < 16; ++i) values[i] = begin[i] + (end[i] - begin[i]) * k;
    return Matrix4::fromColumnMajor(values);
}

void CanvasLayout::applyTween() {
    if (!controller_ || !tween_ || !canvasAnimation_) return;
    controller_->transform().setValue(tween(tween_->first, tween_->second, canvasAnimation_->value()));
}

// ---- Zoom following ----------------------------------------------------------------------------

double CanvasLayout::transformScale(const Matrix4& m) {
    return QLineF(m.transformPoint(QPointF(0, 0)), m.transformPoint(QPointF(1, 0))).length();
}

void CanvasLayout::transformNeuronListener() {
    if (quiesced() || (hooks_.isMounted && !hooks_.isMounted())) return;
    if (!hooks_.isPlaying || !hooks_.isPlaying() || !controller_ || controller_->isAnimating) return;
    const double z = transformScale(controller_->matrix());
    if (z == 1.0 || z == geometry_._lastTransformScale) return;
    geometry_._lastTransformScale = z;
    if (z < 1.0) {
        transformNeuronPosition(z);
        return;
    }
    // Zooming in waits for the gesture to settle before the circles are redrawn larger.
    std::weak_ptr<int> alive = alive_;
    snapNeuronDebouncer_.run([this, alive, z] {
        if (!alive.expired()) transformNeuronPosition(z);
    });
}

void CanvasLayout::transformNeuronPosition(double scale) {
    if (!controller_) return;
    controller_->setScale(scale);
    const double z = transformScale(controller_->matrix());
    controller_->setScale(z);
    std::weak_ptr<int> alive = alive_;
    snapNeuronDebouncer_.run([this, alive, z] {
        if (alive.expired() || !controller_ || !hooks_.setCirclesZoom) return;
        std::vector<QPointF> offsets;
        offsets.reserve(controller_->nodes.size());
        for (const auto& node : controller_->nodes) offsets.push_back(node->offset);
        hooks_.setCirclesZoom(offsets, z);
    });
}

}  // namespace lv
