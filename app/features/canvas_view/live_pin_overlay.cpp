#include "app/features/canvas_view/live_pin_overlay.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QSvgRenderer>
#include <map>
#include <utility>

#include "core/foundation/app_log.h"
#include "core/foundation/assets.h"

namespace lv {

// ---- Drop target ------------------------------------------------------------------

LivePinDropTarget::LivePinDropTarget(int neuronIndex, int highlightedNeuron, Callbacks callbacks,
                                     QString payloadFormat, QWidget* parent)
    : QWidget(parent),
      neuronIndex_(neuronIndex),
      highlightedNeuron_(highlightedNeuron),
      callbacks_(std::move(callbacks)),
      payloadFormat_(std::move(payloadFormat)) {
    setObjectName(QStringLiteral("live_dt_%1").arg(neuronIndex));
    setAcceptDrops(true);
    setAttribute(Qt::WA_TranslucentBackground);
}

void LivePinDropTarget::reconfigure(int highlightedNeuron, Callbacks callbacks, QString payloadFormat) {
    highlightedNeuron_ = highlightedNeuron;
    callbacks_ = std::move(callbacks);
    payloadFormat_ = std::move(payloadFormat);
}

std::optional<int> LivePinDropTarget::payloadOf(const QMimeData* mime) const {
    if (!mime || payloadFormat_.isEmpty() || !mime->hasFormat(payloadFormat_)) return std::nullopt;
    bool ok = false;
    const int value = QString::fromUtf8(mime->data(payloadFormat_)).trimmed().toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

bool LivePinDropTarget::dragMoved(std::optional<int> payload) {
    if (!accepts(payload)) return false;
    // The highlighted neuron has been told already.
    if (neuronIndex_ != highlightedNeuron_ && callbacks_.onHover) callbacks_.onHover(neuronIndex_, *payload);
    return true;
}

void LivePinDropTarget::dragLeft() {
    if (neuronIndex_ == highlightedNeuron_ && callbacks_.onLeave) callbacks_.onLeave(neuronIndex_);
}

bool LivePinDropTarget::dropped(std::optional<int> payload) {
    if (!accepts(payload)) return false;
    if (callbacks_.onAccept) callbacks_.onAccept(neuronIndex_, *payload);
    return true;
}

void LivePinDropTarget::dragEnterEvent(QDragEnterEvent* event) {
    if (dragMoved(payloadOf(event->mimeData())))
        event->acceptProposedAction();
    else
        event->ignore();
}

void LivePinDropTarget::dragMoveEvent(QDragMoveEvent* event) {
    if (dragMoved(payloadOf(event->mimeData())))
        event->acceptProposedAction();
    else
        event->ignore();
}

void LivePinDropTarget::dragLeaveEvent(QDragLeaveEvent* event) {
    dragLeft();
    event->accept();
}

void LivePinDropTarget::dropEvent(QDropEvent* event) {
    if (dropped(payloadOf(event->mimeData())))
        event->acceptProposedAction();
    else
        event->ignore();
}

void LivePinDropTarget::passOn(QMouseEvent* event) {
    if (!below_) return;
    const QPointF at = below_->mapFromGlobal(mapToGlobal(event->position()));
    QMouseEvent copy(event->type(), at, at, event->globalPosition(), event->button(), event->buttons(),
                     event->modifiers(), event->pointingDevice());
    QCoreApplication::sendEvent(below_, &copy);
}

void LivePinDropTarget::mousePressEvent(QMouseEvent* event) {
    event->accept();
    passOn(event);
}

void LivePinDropTarget::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    const bool inside = rect().contains(event->position().toPoint());
    if (inside && callbacks_.onTap) callbacks_.onTap(neuronIndex_);
    passOn(event);
}

// ---- Placed pin -------------------------------------------------------------------------

PlacedPinView::PlacedPinView(int pin, QWidget* parent) : QWidget(parent), pin_(pin) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    const QString asset = LivePinOverlay::pinAsset(pin);
    if (const auto bytes = readAsset(asset)) drawing_ = std::make_unique<QSvgRenderer>(*bytes);
    if (!drawing_ || !drawing_->isValid()) {
        AppLog::w(QStringLiteral("Canvas: the pin drawing %1 is missing or unreadable; the pin is left out.").arg(asset));
        drawing_.reset();
    }
}

PlacedPinView::~PlacedPinView() = default;

void PlacedPinView::paintEvent(QPaintEvent*) {
    if (!drawing_) return;
    QPainter painter(this);
    // The widget is the picture's box scaled by two; the drawing is fitted in it, aspect kept.
    QSizeF size = drawing_->viewBoxF().size();
    if (size.isEmpty()) size = QSizeF(1, 1);
    size.scale(QSizeF(width(), height()), Qt::KeepAspectRatio);
    drawing_->render(&painter, QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size));
}

// ---- Overlay -------------------------------------------------------------------------------

LivePinOverlay::LivePinOverlay(QWidget* host) : QObject(host), host_(host) {}

LivePinOverlay::~LivePinOverlay() {
    listenTo(nullptr);
    clear();
}

QString LivePinOverlay::pinAsset(int pin) {
    return pin == kPin1 ? QStringLiteral("assets/icons/DragmenuPin1Placed.svg")
                        : QStringLiteral("assets/icons/DragmenuPin2Placed.svg");
}

QRectF LivePinOverlay::dropTargetRect(QPointF offset, const Matrix4& m, bool highlighted) {
    const double s = highlighted ? 60.0 : 40.0;
    const double z = m[0];
    const double side = 20.0 * z + s;
    return {offset.x() * z + m[12] - s / 2.0, offset.y() * z + m[13] - s / 2.0, side, side};
}

QRectF LivePinOverlay::placedPinBox(QPointF offset, const Matrix4& m) {
    const double z = m[0];
    return {offset.x() * z + m[12] + 10.0 * z - 32.0, offset.y() * z + m[13] + 10.0 * z - 32.0, 64.0, 64.0};
}

void LivePinOverlay::listenTo(const std::shared_ptr<InfiniteCanvasController>& controller) {
    if (listened_ == controller) return;
    if (listened_) listened_->transform().removeListener(transformListener_);
    listened_ = controller;
    if (listened_) transformListener_ = listened_->transform().addListener([this] { relayout(); });
}

void LivePinOverlay::setUp(Setup setup) {
    setup_ = std::move(setup);
    listenTo(setup_.controller);
    rebuild();
}

void LivePinOverlay::clear() {
    for (auto& t : targets_)
        if (t) t->deleteLater();
    for (auto& p : pins_)
        if (p) p->deleteLater();
    targets_.clear();
    pins_.clear();
}

void LivePinOverlay::rebuild() {
    if (!host_ || !setup_.controller) {
        clear();
        return;
    }
    // The page rebuilds often while a brain plays (every camera frame, every
    // hover): the widgets are kept and updated in place, since a drag or a tap
    // whose target is deleted under it is lost.
    std::map<int, QPointer<LivePinDropTarget>> oldTargets;
    for (const auto& t : std::exchange(targets_, {}))
        if (t) oldTargets[t->neuronIndex()] = t;
    std::map<int, QPointer<PlacedPinView>> oldPins;
    for (const auto& p : std::exchange(pins_, {}))
        if (p) oldPins[p->objectName().section(QLatin1Char('_'), -1).toInt()] = p;

    const auto& c = *setup_.controller;
    for (int n = setup_.firstNeuron; n < setup_.neuronCount; ++n) {
        const std::size_t nodeIndex = static_cast<std::size_t>(n) + 2;
        if (nodeIndex >= c.nodes.size()) continue;
        const auto pinned = setup_.pinnedNeurons.find(n);
        if (pinned != setup_.pinnedNeurons.end()) {
            QPointer<PlacedPinView> pin = oldPins[n];
            oldPins.erase(n);
            if (pin && pin->pin() != pinned->second) {
                pin->deleteLater();
                pin = nullptr;
            }
            if (!pin) {
                pin = new PlacedPinView(pinned->second, host_);
                pin->setObjectName(QStringLiteral("pin_placed_%1").arg(n));
                pin->show();
            }
            pins_.emplace_back(pin);
        }
        // A pinned neuron still takes the other pin: the latest pin wins.
        QPointer<LivePinDropTarget> target = oldTargets[n];
        oldTargets.erase(n);
        if (target) {
            target->reconfigure(setup_.highlightedNeuron, setup_.callbacks, setup_.payloadFormat);
        } else {
            target = new LivePinDropTarget(n, setup_.highlightedNeuron, setup_.callbacks, setup_.payloadFormat, host_);
            target->show();
        }
        target->refusePin(pinned != setup_.pinnedNeurons.end() ? std::optional<int>(pinned->second) : std::nullopt);
        target->setPassThrough(setup_.passThrough);
        targets_.emplace_back(target);
    }
    for (const auto& [n, target] : oldTargets)
        if (target) target->deleteLater();
    for (const auto& [n, pin] : oldPins)
        if (pin) pin->deleteLater();
    relayout();
}

void LivePinOverlay::relayout() {
    if (!setup_.controller) return;
    const auto& c = *setup_.controller;
    const Matrix4& m = c.matrix();
    const auto offsetOf = [&c](int n) -> std::optional<QPointF> {
        const std::size_t nodeIndex = static_cast<std::size_t>(n) + 2;
        if (nodeIndex >= c.nodes.size()) return std::nullopt;
        return c.nodes[nodeIndex]->offset;
    };
    for (auto& target : targets_) {
        if (!target) continue;
        const auto offset = offsetOf(target->neuronIndex());
        if (!offset) continue;
        target->setGeometry(
            dropTargetRect(*offset, m, target->neuronIndex() == setup_.highlightedNeuron).toAlignedRect());
        target->raise();
    }
    for (auto& pin : pins_) {
        if (!pin) continue;
        const int n = pin->objectName().section(QLatin1Char('_'), -1).toInt();
        const auto offset = offsetOf(n);
        if (!offset) continue;
        const QRectF box = placedPinBox(*offset, m);
        // Twice the box about its centre.
        pin->setGeometry(QRectF(box.center() - QPointF(64, 64), QSizeF(128, 128)).toAlignedRect());
        pin->raise();
    }
}

}  // namespace lv
