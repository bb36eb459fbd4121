/*
 * Qt widget that shows and drives a zoomable, pannable scene held by an InfiniteCanvasController.
 * It paints the scene's layers through the controller's 4x4 transform, and it turns wheel,
 * trackpad, gesture, mouse, key, focus and drag-and-drop events into changes on that controller.
 * Listeners added by subscribe turn controller notifications and the synapse renderer's ticks into
 * repaints, either at once or through an optional FramePacer that gathers requested regions into
 * one waiting frame. The pan anchor, tap point and active interaction live in the widget, while
 * selection, link drawing and gesture points live on the controller.
 */
#include "canvas/presentation/view/infinite_canvas.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPointer>
#include <QPointingDevice>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <exception>

#include "canvas/presentation/view/node_renderer.h"
#include "canvas/presentation/view/positioned_drag_target.h"
#include "canvas/presentation/widgets/edge_renderer.h"
#include "canvas/presentation/widgets/nucleus.h"
#include "core/foundation/app_log.h"
#include "core/foundation/frame_pacer.h"

namespace lv {
namespace {

// Panning and zooming both divide by the scale, so zero, negative or non-finite scales stop them.
bool usableScale(double s) { return std::isfinite(s) && s > 0.0; }

// Trackpads report pixel deltas or scroll phases; a mouse wheel reports neither.
bool isMouseWheel(const QWheelEvent* event) {
    const QPointingDevice* device = event->pointingDevice();
    if (device && device->type() == QInputDevice::DeviceType::TouchPad) return false;
    // A notched wheel zooms in wheelEvent; everything else pans.
    return event->pixelDelta().isNull() && event->phase() == Qt::NoScrollPhase;
}

}  // namespace

InfiniteCanvas::InfiniteCanvas(std::shared_ptr<InfiniteCanvasController> controller, SceneBuilder backgroundBuilder,
                               SceneBuilder activeComponentBuilder, QWidget* parent)
    : QWidget(parent),
      controller_(std::move(controller)),
      background_(std::move(backgroundBuilder)),
      activeComponent_(std::move(activeComponentBuilder)) {
    // This throws before any listener is added, so a failed construction leaves no subscription
    // behind.
    if (!controller_) throw std::invalid_argument("InfiniteCanvas needs a controller");
    // Strong focus lets Delete reach keyReleaseEvent, and mouse tracking delivers hover moves so
    // pointerPosition follows the pointer with no button down.
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAcceptDrops(true);
    // A new edge renderer for every paint: what outlives a paint is in the controller.
    edgeLayer_ = [this](QPainter& painter, const QSizeF& box, const CanvasLinkPreview& link) {
        // The state the renderer keeps between paints lives in edgeRaster_, edgeInteriors_ and
        // edgeInProgress_, which are passed to build below.
        InfiniteCanvasEdgeRenderer renderer(*controller_, controller_->edges, link.linkEnd, link.sourceIsExcitatory,
                                            link.linkStartPoint);
        renderer.setFlashSprites(&flashSprites_);
        const bool unfinished = renderer.build(painter, box, &edgeRaster_, size(), &edgeInteriors_, &edgeInProgress_);
        // A picture drawn in slices goes on in the next frame.
        if (unfinished) update();
    };
    // synapses_ is empty between unsubscribe and subscribe, and this layer then draws nothing.
    synapseLayer_ = [this](QPainter& painter, const QSizeF& box) {
        if (synapses_) synapses_->paint(painter, box);
    };
    subscribe();
}

InfiniteCanvas::~InfiniteCanvas() {
    // Any frame still waiting with the pacer for this canvas is dropped before the widget goes.
    if (pacer_) pacer_->withdraw(this);
    unsubscribe();
}

void InfiniteCanvas::subscribe() {
    auto& c = *controller_;
    // Each listener handle is kept so that unsubscribe can remove exactly these.
    controllerListener_ = c.addListener([this] {
        // An animation drives the transform on its own; rebuilding for every
        // notification on the way would only slow it down.
        if (controller_->isAnimating) return;
        ++rebuildCount_;
        update();
    });
    transformListener_ = c.transform().addListener([this] { update(); });
    // A synapse repaint asks for the whole widget, while the renderer's tick below asks only for
    // the area it changed.
    synapseListener_ = c.synapseRepaint.addListener([this] { requestPacedFrame(); });
    // The flash layer ticks on its own while a brain plays, and the canvas repaints with it.
    synapses_ = std::make_unique<InfiniteCanvasSynapseRenderer>(c, *timers_);
    synapses_->setSprites(&flashSprites_);
    synapseTickListener_ = synapses_->tick().addListener([this] {
        if (synapses_) requestPacedFrame(synapses_->changedArea());
    });
    // The controller's focus node is made to match the widget's focus at once, since no focus
    // event follows a resubscribe.
    if (hasFocus()) c.focusNode.requestFocus();
}

void InfiniteCanvas::unsubscribe() {
    auto& c = *controller_;
    c.removeListener(controllerListener_);
    c.transform().removeListener(transformListener_);
    c.synapseRepaint.removeListener(synapseListener_);
    if (synapses_) synapses_->tick().removeListener(synapseTickListener_);
    // Resetting the renderer lets subscribe build a new one on the new controller or timers.
    synapses_.reset();
    c.focusNode.unfocus();
}

void InfiniteCanvas::setController(std::shared_ptr<InfiniteCanvasController> controller) {
    // A null or identical controller is ignored; otherwise every listener moves to the new one.
    if (!controller || controller == controller_) return;
    unsubscribe();
    controller_ = std::move(controller);
    subscribe();
    update();
}

void InfiniteCanvas::setTimerFactory(TimerFactory& timers) {
    timers_ = &timers;
    // Resubscribing rebuilds the synapse renderer on the new factory, and it re-adds the
    // controller listeners too.
    unsubscribe();
    subscribe();
}

void InfiniteCanvas::setFramePacer(std::shared_ptr<FramePacer> pacer) {
    if (pacer == pacer_) return;
    if (pacer_) {
        // A frame that may be waiting with the old pacer is drawn now rather than lost.
        pacer_->withdraw(this);
        update();
    }
    pacer_ = std::move(pacer);
}

void InfiniteCanvas::requestPacedFrame() { requestPacedRegion(QRegion(rect())); }

void InfiniteCanvas::requestPacedFrame(const QRectF& sceneArea) {
    // Antialiased edges reach a pixel past the shapes' bounds.
    const QRect area = sceneToViewport(controller_->matrix()).mapRect(sceneArea).toAlignedRect().adjusted(-2, -2, 2, 2);
    requestPacedRegion(QRegion(area & rect()));
}

void InfiniteCanvas::requestPacedRegion(const QRegion& region) {
    // An empty region, such as one lying wholly outside the widget, asks for no frame.
    if (region.isEmpty()) return;
    pacedRegion_ += region;
    if (!pacer_) {
        // With no pacer, the gathered region is painted straight away and cleared.
        update(std::exchange(pacedRegion_, QRegion()));
        return;
    }
    // One frame waits per canvas: it repaints everything asked for meanwhile.
    pacer_->requestFrame(this, [canvas = QPointer<InfiniteCanvas>(this)] {
        if (canvas) canvas->update(std::exchange(canvas->pacedRegion_, QRegion()));
    });
}

void InfiniteCanvas::setBuilders(SceneBuilder backgroundBuilder, SceneBuilder activeComponentBuilder) {
    background_ = std::move(backgroundBuilder);
    activeComponent_ = std::move(activeComponentBuilder);
    update();
}

bool InfiniteCanvas::panningEnabled() const {
    const auto& c = *controller_;
    // Panning stops while play gestures are on, while control is held, or while a link is being
    // drawn.
    return c.canvasMoveEnabled && !c.playViewportGestures && !c.controlPressed() && !c.linkStart;
}

bool InfiniteCanvas::scalingEnabled() const { return !controller_->playViewportGestures; }

QTransform InfiniteCanvas::sceneToViewport(const Matrix4& m) {
    // The 4x4 matrix is read column-major and its z row and column are dropped, so m[12] and m[13]
    // become the translation dx and dy.
    return QTransform(m[0], m[1], m[3], m[4], m[5], m[7], m[12], m[13], m[15]);
}

PointerDeviceKind InfiniteCanvas::deviceKind(const QPointingDevice* device) {
    // An event with no device counts as a mouse.
    if (!device) return PointerDeviceKind::mouse;
    switch (device->type()) {
        case QInputDevice::DeviceType::Mouse: return PointerDeviceKind::mouse;
        case QInputDevice::DeviceType::TouchScreen: return PointerDeviceKind::touch;
        case QInputDevice::DeviceType::TouchPad: return PointerDeviceKind::trackpad;
        case QInputDevice::DeviceType::Stylus:
        case QInputDevice::DeviceType::Airbrush:
            return device->pointerType() == QPointingDevice::PointerType::Eraser ? PointerDeviceKind::invertedStylus
                                                                                 : PointerDeviceKind::stylus;
        default: return PointerDeviceKind::unknown;
    }
}

QRectF InfiniteCanvas::visibleSceneRect() const {
    Matrix4 inverse;
    // A singular matrix, such as scale 0, has no visible area, so an empty rect is returned.
    try {
        inverse = controller_->matrix().inverted();
    } catch (const std::invalid_argument&) {
        return {};
    }
    const QRectF r = rect();
    // All four corners are mapped because the transform may rotate or skew; the result is their
    // bounding box.
    const QPointF corners[] = {inverse.transformPoint(r.topLeft()), inverse.transformPoint(r.topRight()),
                               inverse.transformPoint(r.bottomLeft()), inverse.transformPoint(r.bottomRight())};
    double left = corners[0].x(), right = left, top = corners[0].y(), bottom = top;
    for (const QPointF& p : corners) {
        left = std::min(left, p.x());
        right = std::max(right, p.x());
        top = std::min(top, p.y());
        bottom = std::max(bottom, p.y());
    }
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

// ---- Painting -------------------------------------------------------------------

void InfiniteCanvas::paintEvent(QPaintEvent* event) {
    if (!pacer_) {
        paintFrame();
        return;
    }
    // Held: a layer may hand the canvas another pacer.
    const std::shared_ptr<FramePacer> pacer = pacer_;
    // This paint shows what a waiting frame would have shown, where it covers it.
    pacedRegion_ -= event->region();
    // The waiting frame is withdrawn only when this paint covered all of it; a partial paint
    // leaves it waiting for the rest.
    if (pacedRegion_.isEmpty()) pacer->withdraw(this);
    pacer->frameStarted();
    paintFrame();
    pacer->frameFinished();
}

void InfiniteCanvas::paintFrame() {
    QPainter painter(this);
    const Matrix4& m = controller_->matrix();
    if (!m.isFinite()) {
        // paintFailureLogged_ keeps a failure that repeats every paint from flooding the log. It
        // is shared with the layer failure below, so whichever happens first gets logged.
        if (!paintFailureLogged_) AppLog::w(QStringLiteral("Canvas: the view transform is not finite; nothing drawn."));
        paintFailureLogged_ = true;
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The transform is set once here, so every layer draws in scene coordinates.
    painter.setTransform(sceneToViewport(m));
    try {
        paintScene(painter);
    } catch (const std::exception& error) {
        // One bad layer must not take the window down; the next paint tries again.
        if (!paintFailureLogged_) AppLog::e(QStringLiteral("Canvas: a layer failed to paint"), QString::fromUtf8(error.what()));
        paintFailureLogged_ = true;
    }
}

CanvasLinkPreview InfiniteCanvas::linkPreview() const {
    const auto& c = *controller_;
    CanvasLinkPreview link;
    link.linkEnd = c.linkEnd();
    // With no link being drawn, or with its source node gone, the preview keeps its defaults.
    if (const NodePtr source = c.getNode(c.linkStart)) {
        // Only the value 1 counts as excitatory.
        link.sourceIsExcitatory = source->isExcitatory == 1;
        link.linkStartPoint = source->rect().center();
    }
    return link;
}

void InfiniteCanvas::paintScene(QPainter& painter) {
    auto& c = *controller_;
    const CanvasBounds bounds = c.getMaxSize();
    const QSizeF box(bounds.width(), bounds.height());
    // The scene is a box at the origin just large enough for every node (the
    // viewport node keeps it at least window-sized); nothing outside it shows.
    if (std::isfinite(box.width()) && std::isfinite(box.height())) painter.setClipRect(QRectF(QPointF(0, 0), box));
    const QRectF visible = visibleSceneRect();

    // Each layer runs between save and restore, so a changed pen, brush, clip or transform stays
    // inside that layer.
    const auto layer = [&painter](const auto& paintLayer) {
        painter.save();
        paintLayer();
        painter.restore();
    };
    // Order sets stacking: background, active component, edges, nodes, synapse flashes, drop
    // targets, then nuclei on top.
    if (background_) layer([&] { background_(painter, visible); });
    if (activeComponent_) layer([&] { activeComponent_(painter, visible); });
    if (edgeLayer_) layer([&] { edgeLayer_(painter, box, linkPreview()); });
    layer([&] {
        // The node layer is told whether the edges are still being drawn in slices, and it returns
        // true when it needs another frame.
        if (paintNodeLayerBesideEdges(painter, nodeRaster_, size(), c, edgeRaster_.drawingInSlices())) update();
    });
    if (synapseLayer_) layer([&] { synapseLayer_(painter, box); });
    // Drop targets are not drawn while playing, matching dragTargetAt, which offers none then.
    if (!c.isPlaying && !c.dropTargets().empty())
        layer([&] { InfiniteDropTargetsRenderer(c.dropTargets()).paint(painter, box); });
    if (c.nuclei) {
        // Only the fading nuclei are painted again for their fades: a playing
        // brain flashes a few neurons, not the window. A nucleus without its
        // node paints nothing, so it has nothing to fade either.
        QRectF fadingArea;
        // With no wall clock, fades are judged at time 0.
        const std::int64_t now = c.wallClock ? c.wallClock->nowMs() : 0;
        for (const auto& view : *c.nuclei) {
            if (!view) continue;
            layer([&] { view->paint(painter, box); });
            const auto* nucleus = dynamic_cast<const Nucleus*>(view.get());
            // While the view animates, fades ask for no frames here, because the animation already
            // repaints.
            if (!nucleus || c.isAnimating || !nucleus->isFading(now)) continue;
            if (const std::optional<QRectF> bounds = nucleus->sceneBounds())
                fadingArea = fadingArea.isEmpty() ? *bounds : fadingArea.united(*bounds);
        }
        // A fading nucleus needs the next frames even when nothing else moves;
        // it rides the flashes' tick, so both are drawn in one frame.
        if (!fadingArea.isEmpty() && synapses_) synapses_->repaintWithNextTick(fadingArea);
    }
    // This runs once per paint, after every layer has filled with flashSprites_.
    flashSprites_.endFrame();
}

// ---- The viewport's own moves ----------------------------------------------------

void InfiniteCanvas::panViewBy(QPointF screenDelta) {
    auto& c = *controller_;
    const double s = c.getScale();
    if (!usableScale(s) || screenDelta.isNull()) return;
    // The translation is appended in scene units, so dividing by the scale
    // makes the scene follow the pointer one to one on screen.
    c.transform().setValue(c.matrix().translated(screenDelta.x() / s, screenDelta.y() / s));
}

void InfiniteCanvas::zoomAbout(QPointF viewportPoint, double factor) {
    auto& c = *controller_;
    const double s = c.getScale();
    if (!usableScale(s) || !std::isfinite(factor) || factor <= 0.0 || factor == 1.0) return;
    const bool zoomOut = factor < 1.0;
    // A zoom that pushes further past a bound it has already reached does nothing.
    if ((zoomOut && s <= c.minScale) || (!zoomOut && s >= c.maxScale)) return;
    // With scale 1.8, maximum 2 and factor 1.25, the target is 2.25, clamped to 2, which gives r
    // of about 1.11.
    const double target = std::clamp(factor * s, c.minScale, c.maxScale);
    if (target == s) return;
    const double r = target / s;
    // Scaling about the viewport point keeps the scene point under it in place.
    const QPointF v = viewportPoint;
    // A viewport point v maps to r·v plus v·(1 − r), which is v itself, so the point under the
    // cursor stays fixed.
    c.transform().setValue(Matrix4::translation(v.x() * (1.0 - r), v.y() * (1.0 - r)) * Matrix4::scaling(r, r, 1.0) *
                           c.matrix());
}

void InfiniteCanvas::wheelZoom(QWheelEvent* event) {
    if (!scalingEnabled()) return;
    const QPoint angle = event->angleDelta();
    // Away from the user zooms in; a purely sideways scroll zooms in as well.
    const int units = angle.y() != 0 ? angle.y() : std::abs(angle.x());
    // When the scroll changes direction, the leftover from the old direction is dropped, so a
    // reversal never finishes a notch that began the other way.
    if ((units > 0) != (wheelRemainder_ > 0)) wheelRemainder_ = 0;
    wheelRemainder_ += units;
    const QPointF at = event->position();
    // Partial notches add up across events, so two events of half a notch each make one zoom step.
    for (; wheelRemainder_ >= kWheelNotch; wheelRemainder_ -= kWheelNotch) zoomAbout(at, kZoomInFactor);
    for (; wheelRemainder_ <= -kWheelNotch; wheelRemainder_ += kWheelNotch) zoomAbout(at, kZoomOutFactor);
}

void InfiniteCanvas::wheelEvent(QWheelEvent* event) {
    auto& c = *controller_;
    // The event is always accepted, so it never reaches a parent widget.
    event->accept();
    if (isMouseWheel(event)) {
        wheelZoom(event);
        return;
    }
    // A two-finger trackpad scroll moves the view the way a scroll area would.
    const QPointF at = event->position();
    // The gesture start is set on the first phase and cleared on ScrollEnd at the bottom.
    if (event->phase() == Qt::ScrollBegin) c.gestureStart = at;
    c.pointerPosition = at;
    if (panningEnabled()) {
        const QPointF delta = !event->pixelDelta().isNull() ? QPointF(event->pixelDelta())
                                                            : QPointF(event->angleDelta()) / 4.0;
        panViewBy(delta);
    }
    if (event->phase() == Qt::ScrollEnd) c.gestureStart.reset();
}

void InfiniteCanvas::nativeGesture(QNativeGestureEvent* event) {
    auto& c = *controller_;
    const QPointF at = event->position();
    switch (event->gestureType()) {
        case Qt::BeginNativeGesture:
            c.gestureStart = at;
            c.pointerPosition = at;
            break;
        case Qt::ZoomNativeGesture:
            c.pointerPosition = at;
            // The value is a relative change in magnification: 0.1 gives the factor 1.1.
            if (scalingEnabled()) zoomAbout(at, 1.0 + event->value());
            break;
        case Qt::PanNativeGesture:
            c.pointerPosition = at;
            if (panningEnabled()) panViewBy(event->delta());
            break;
        case Qt::EndNativeGesture:
            c.gestureStart.reset();
            break;
        default:
            break;
    }
}

bool InfiniteCanvas::event(QEvent* event) {
    if (event->type() == QEvent::NativeGesture) {
        nativeGesture(static_cast<QNativeGestureEvent*>(event));
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

// ---- Pointer ------------------------------------------------------------------------

void InfiniteCanvas::mousePressEvent(QMouseEvent* event) {
    auto& c = *controller_;
    const QPointF at = event->position();
    event->accept();
    const Qt::MouseButtons buttons = event->buttons();
    // Only the right or middle button alone starts a pan; a combination with another button does
    // not.
    if (buttons == Qt::RightButton || buttons == Qt::MiddleButton) {
        panStart_ = at;
        lastPanPosition_ = at;
        return;
    }
    c.checkSelection(at, false, deviceKind(event->pointingDevice()));
    c.pointerPosition = at;
    c.setMouseDown(true);
    if (c.controlPressed() && c.hasSelection()) {
        // Deleting nodes leaves their keys selected, so a selection can name no node.
        const std::vector<NodePtr> selected = c.selection();
        if (!selected.empty()) {
            c.linkStart = selected.back()->key;
            c.setLinkEnd(std::nullopt);
        }
    }
    // event->button() is the button that changed, whereas buttons above is every button now held.
    if (event->button() == Qt::LeftButton) {
        interactionStart(at);
        tapDown_ = at;
    }
}

void InfiniteCanvas::mouseMoveEvent(QMouseEvent* event) {
    auto& c = *controller_;
    const QPointF at = event->position();
    event->accept();
    if (event->buttons() == Qt::NoButton) {
        c.pointerPosition = at;  // hover: nobody is told
        return;
    }
    // Moving past the start-drag distance turns the press into a drag, so its release is no tap.
    if (tapDown_ && (at - *tapDown_).manhattanLength() >= QApplication::startDragDistance()) tapDown_.reset();
    // A right or middle pan takes precedence over drawing a link.
    if (panStart_) {
        panViewBy(at - lastPanPosition_);
        lastPanPosition_ = at;
    } else if (c.linkStart) {
        c.setLinkEnd(at);
        if (c.linkEnd()) c.checkSelection(*c.linkEnd(), true);
    }
    if (interactionActive_) interactionUpdate(at);
}

void InfiniteCanvas::mouseReleaseEvent(QMouseEvent* event) {
    auto& c = *controller_;
    const QPointF at = event->position();
    event->accept();
    c.setMouseDown(false);
    if (panStart_) {
        panStart_.reset();
    } else {
        if (c.linkStart && c.linkEnd()) {
            // The source is copied first, and the link goes from it to the last node selected
            // under the link's end.
            const NodeKey from = *c.linkStart;
            c.checkSelection(*c.linkEnd());
            const auto selection = c.selection();
            if (!selection.empty()) c.addLink(from, selection.back()->key);
        }
        // Link drawing is cleared whether or not a link was added.
        c.linkStart.reset();
        c.setLinkEnd(std::nullopt);
    }
    // Only a left release ends the interaction or counts as a tap.
    if (event->button() != Qt::LeftButton) return;
    if (interactionActive_) interactionEnd();
    if (tapDown_) {
        tapDown_.reset();
        // A tap is a left press and release that stayed within the drag distance.
        if (onTapUp_) onTapUp_(at);
    }
}

void InfiniteCanvas::interactionStart(QPointF focal) {
    auto& c = *controller_;
    interactionActive_ = true;
    lastFocal_ = focal;
    c.pointerPosition = focal;
    c.gestureStart = focal;
}

void InfiniteCanvas::interactionUpdate(QPointF focal) {
    auto& c = *controller_;
    // A right or middle pan is moved in mouseMoveEvent, so it is skipped here.
    if (panStart_) return;
    const QPointF movement = focal - lastFocal_;
    lastFocal_ = focal;
    if (c.mouseDown()) {
        // One drag-pan path: a drag pans when panning is on and either the
        // page asked for panning (space) or the press selected nothing; a drag
        // that starts on a selection moves it instead.
        if (c.spacePressed() || !c.hasSelection()) {
            if (panningEnabled()) panViewBy(movement);
        } else if (!c.controlPressed()) {
            c.moveSelection(focal);
        }
    }
    c.pointerPosition = focal;
}

void InfiniteCanvas::interactionEnd() {
    interactionActive_ = false;
    controller_->gestureStart.reset();
}

void InfiniteCanvas::cancelPointer() {
    if (interactionActive_) interactionEnd();
    tapDown_.reset();
    controller_->setMouseDown(false);
}

// ---- Keyboard and focus -------------------------------------------------------------

void InfiniteCanvas::keyReleaseEvent(QKeyEvent* event) {
    auto& c = *controller_;
    const bool deleteKey = event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace;
    // Acting on the release, and skipping auto-repeats, means a held key deletes once; it does so
    // only while the controller's focus node has focus.
    if (deleteKey && !event->isAutoRepeat() && c.focusNode.hasFocus()) {
        event->accept();
        if (c.onDelete) c.onDelete();
        return;
    }
    QWidget::keyReleaseEvent(event);
}

void InfiniteCanvas::focusInEvent(QFocusEvent* event) {
    controller_->focusNode.requestFocus();
    QWidget::focusInEvent(event);
}

void InfiniteCanvas::focusOutEvent(QFocusEvent* event) {
    controller_->focusNode.unfocus();
    QWidget::focusOutEvent(event);
}

void InfiniteCanvas::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Focus is taken on show so that keys reach the canvas without a click.
    setFocus(Qt::OtherFocusReason);
}

void InfiniteCanvas::hideEvent(QHideEvent* event) {
    // A hidden canvas gets no release: end the press as a cancelled one.
    if (controller_->mouseDown() || interactionActive_) cancelPointer();
    QWidget::hideEvent(event);
}

// ---- Drag and drop ----------------------------------------------------------------------

std::optional<int> InfiniteCanvas::dragPayload(const QMimeData* mime) const {
    // The payload is an integer sent as UTF-8 text under payloadFormat_; an empty format refuses
    // every drag.
    if (!mime || payloadFormat_.isEmpty() || !mime->hasFormat(payloadFormat_)) return std::nullopt;
    bool ok = false;
    // " 42\n" reads as 42, while "4x" fails and yields nothing.
    const int value = QString::fromUtf8(mime->data(payloadFormat_)).trimmed().toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

std::shared_ptr<PositionedDragTarget> InfiniteCanvas::dragTargetAt(QPointF viewportPoint) const {
    const auto& c = *controller_;
    // The drop-target layer is only there while the brain is not playing.
    if (c.isPlaying) return nullptr;
    const auto scene = c._selectionScenePoint(viewportPoint);
    if (!scene) return nullptr;
    const auto& targets = c.dropTargets();
    // Targets are searched from the end, so the topmost one is found first.
    for (auto it = targets.rbegin(); it != targets.rend(); ++it) {  // the last one lies on top
        auto target = std::dynamic_pointer_cast<PositionedDragTarget>(it->child);
        if (target && target->box().contains(*scene)) return target;
    }
    return nullptr;
}

void InfiniteCanvas::leaveDragTarget() {
    const auto target = dragTarget_.lock();
    // The target and payload are copied before the state is cleared, so onLeave still gets the
    // payload and any state it sets afterwards is not wiped.
    const auto payload = dragTargetPayload_;
    dragTarget_.reset();
    dragTargetAccepted_ = false;
    dragTargetPayload_.reset();
    if (target && target->onLeave) target->onLeave(payload);
}

std::shared_ptr<PositionedDragTarget> InfiniteCanvas::enterDragTargetAt(QPointF viewportPoint,
                                                                         std::optional<int> payload) {
    const auto target = dragTargetAt(viewportPoint);
    // Staying over the same target calls neither leave nor willAccept again, and it keeps the
    // payload from when the drag entered.
    if (target != dragTarget_.lock()) {
        leaveDragTarget();
        if (target) {
            dragTarget_ = target;
            dragTargetPayload_ = payload;
            // A target with no willAccept refuses every drop.
            dragTargetAccepted_ = target->willAccept && target->willAccept(payload);
        }
    }
    return target;
}

void InfiniteCanvas::dragOver(QDropEvent* event, std::optional<int> payload) {
    const QPointF at = event->position();
    const auto target = enterDragTargetAt(at, payload);
    if (target && target->onMove) target->onMove({payload, at, mapToGlobal(at)});
}

void InfiniteCanvas::dragEnterEvent(QDragEnterEvent* event) {
    const auto payload = dragPayload(event->mimeData());
    if (!payload) {
        event->ignore();  // not a drag this canvas knows
        return;
    }
    // Accepting on entry, even outside any target, keeps the move events coming.
    event->acceptProposedAction();
    dragOver(event, payload);
}

void InfiniteCanvas::dragMoveEvent(QDragMoveEvent* event) {
    dragOver(event, dragPayload(event->mimeData()));
    // Whether a move is accepted follows the current target's willAccept.
    if (dragTargetAccepted_)
        event->acceptProposedAction();
    else
        event->ignore();
}

void InfiniteCanvas::dragLeaveEvent(QDragLeaveEvent* event) {
    leaveDragTarget();
    event->accept();
}

void InfiniteCanvas::dropEvent(QDropEvent* event) {
    const auto payload = dragPayload(event->mimeData());
    if (!payload) {
        leaveDragTarget();
        event->ignore();
        return;
    }
    const QPointF at = event->position();
    const auto target = enterDragTargetAt(at, payload);
    if (target && dragTargetAccepted_) {
        // An accepted drop clears the state without calling onLeave; the target hears onAccept
        // instead.
        dragTarget_.reset();
        dragTargetAccepted_ = false;
        dragTargetPayload_.reset();
        event->acceptProposedAction();
        if (target->onAccept) target->onAccept({payload, at, mapToGlobal(at)});
        return;
    }
    // A drop off every target, or on a target that refuses it, ends as a leave.
    leaveDragTarget();
    event->ignore();
}

}  // namespace lv
