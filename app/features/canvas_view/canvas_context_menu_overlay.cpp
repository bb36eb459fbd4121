/*
 * Keeps a delete/clone popup over the infinite canvas in step with the selection and the view. The
 * overlay listens to the controller and to its transform, and every change re-runs place().
 * place() decides from the current Setup whether a menu is offered, computes an anchor in host
 * coordinates from the selected node or edges, builds the menu through Setup::makeMenu when none
 * fits, and positions it. CanvasContextMenuLayer is the translucent page widget that hosts the
 * menu and shapes its mask to its visible children, so the canvas beneath gets every other press.
 */
#include "app/features/canvas_view/canvas_context_menu_overlay.h"

#include <QChildEvent>
#include <QRegion>
#include <algorithm>
#include <limits>

namespace lv {

CanvasContextMenuOverlay::CanvasContextMenuOverlay(QWidget* host) : QObject(host), host_(host) {}

CanvasContextMenuOverlay::~CanvasContextMenuOverlay() {
    // The listeners come off before the object goes, so no later controller change calls place()
    // on a destroyed overlay.
    listenTo(nullptr);
    dropMenu();
}

QWidget* CanvasContextMenuOverlay::menu() const { return menu_ && menu_->isVisibleTo(host_) ? menu_.data() : nullptr; }

void CanvasContextMenuOverlay::dropMenu() {
    if (!menu_) return;
    menu_->hide();
    // hide() takes the menu out of view at once; the object itself is freed later by the event
    // loop.
    menu_->deleteLater();
    menu_.clear();
}

void CanvasContextMenuOverlay::listenTo(const std::shared_ptr<InfiniteCanvasController>& controller) {
    // For the same controller there is nothing to do, which also keeps the listeners from being
    // added twice.
    if (listened_ == controller) return;
    if (listened_) {
        listened_->transform().removeListener(transformListener_);
        listened_->removeListener(controllerListener_);
    }
    listened_ = controller;
    if (listened_) {
        transformListener_ = listened_->transform().addListener([this] { place(); });
        controllerListener_ = listened_->addListener([this] { place(); });
    }
}

void CanvasContextMenuOverlay::setUp(Setup setup) {
    setup_ = std::move(setup);
    listenTo(setup_.controller);
    place();
}

std::optional<QPointF> CanvasContextMenuOverlay::menuAnchor(const InfiniteCanvasController& c) {
    const Matrix4& m = c.matrix();
    // m[0] serves as the zoom scale. Zero, a negative value or NaN gives no anchor, because the
    // negated comparison is also true for NaN.
    const double z = m[0];
    if (!(z > 0)) return std::nullopt;
    const auto selected = c.selection();
    if (!selected.empty()) {
        const NodePtr& node = selected.front();
        // Only the first selected node anchors the menu, and a sensory node gets none.
        if (!node || node->isSensory == 1) return std::nullopt;
        // Offsets are in canvas units, and 20/z becomes a fixed 20 screen pixels after the
        // transform; at z = 2, for example, the canvas step is 10.
        return m.transformPoint(node->offset + QPointF(10.0, -20.0 / z));
    }
    if (!c.isEdgeSelected) return std::nullopt;
    // The multi-edge selection wins, and the single selectedEdge is the fallback.
    std::vector<EdgePtr> edges(c.selectedEdges.begin(), c.selectedEdges.end());
    if (edges.empty() && c.selectedEdge) edges.push_back(c.selectedEdge);
    if (edges.empty()) return std::nullopt;
    // A found flag, not a zero x, tells that an end was seen: a node at x = -10
    // has its centre line at 0 and still deserves a menu.
    bool found = false;
    double minY = std::numeric_limits<double>::infinity(), topX = 0.0;
    double minX = std::numeric_limits<double>::infinity(), maxX = -std::numeric_limits<double>::infinity();
    for (const auto& edge : edges) {
        for (const NodeKey& end : {edge->from, edge->to}) {
            const NodePtr node = c.getNode(end);
            if (!node) continue;
            const QPointF p = node->offset;
            // The strict < keeps the first end seen when two ends tie in y.
            if (p.y() < minY) {
                minY = p.y();
                topX = p.x() + 10.0;
                found = true;
            }
            minX = std::min(minX, p.x());
            maxX = std::max(maxX, p.x());
        }
    }
    if (!found) return std::nullopt;
    // Moves a quarter of the way from the topmost end toward the middle of the span, both shifted
    // by 10. Ends at (0,50) and (100,0) give topX 110 and middle 60, so x = 110 + (60 - 110) ×
    // 0.25 = 97.5 and y = 0 + 5/z.
    const double x = topX + (minX + (maxX - minX) / 2.0 + 10.0 - topX) * 0.25;
    return m.transformPoint(QPointF(x, minY + 5.0 / z));
}

void CanvasContextMenuOverlay::place() {
    const bool offered = host_ && setup_.controller && setup_.makeMenu && !setup_.isPlaying && setup_.isDeleteMenu &&
                         !setup_.isAnnotationMode;
    const auto anchor = offered ? menuAnchor(*setup_.controller) : std::nullopt;
    if (!anchor) {
        dropMenu();
        return;
    }
    // Clone only makes sense for neurons, not for connections alone.
    const bool showClone = !setup_.controller->selection().empty();
    // A menu built for other clone or label options is thrown away and rebuilt.
    if (menu_ && (menuShowsClone_ != showClone || menuShowsLabels_ != setup_.showLabels)) dropMenu();
    if (!menu_) {
        // The menu calls through the overlay, so a page rebuild that hands
        // over new callbacks needs no new menu.
        QPointer<CanvasContextMenuOverlay> self(this);
        // Each action looks up its Setup member when it is called, through the pointer-to-member.
        // It does nothing once the overlay is deleted, since the QPointer then clears, or when
        // that member is empty.
        const auto through = [self](std::function<void()> Setup::*action) {
            return [self, action] {
                if (self && self->setup_.*action) (self->setup_.*action)();
            };
        };
        MenuActions actions;
        actions.onClone = through(&Setup::onClone);
        actions.onDelete = through(&Setup::onDelete);
        actions.onPressSound = through(&Setup::onPressSound);
        actions.showClone = showClone;
        actions.showLabels = setup_.showLabels;
        menu_ = setup_.makeMenu(actions, host_);
        menuShowsClone_ = showClone;
        menuShowsLabels_ = setup_.showLabels;
        // If makeMenu returns nothing, menu_ stays null and the next place() tries again.
        if (!menu_) return;
        menu_->adjustSize();
    }
    if (setup_.placeMenu) {
        setup_.placeMenu(*menu_, *anchor);
    } else {
        // The default placement centres the menu just above the anchor: a 120×40 menu at anchor
        // (200, 300) moves to (140, 260).
        menu_->move(QPointF(anchor->x() - menu_->width() / 2.0, anchor->y() - menu_->height()).toPoint());
    }
    menu_->show();
    // raise() lifts the menu over the host's other children.
    menu_->raise();
}

// ---- The page layer

CanvasContextMenuLayer::CanvasContextMenuLayer(QWidget* parent)
    : QWidget(parent), overlay_(new CanvasContextMenuOverlay(this)) {
    setObjectName(QStringLiteral("contextMenuLayer"));
    setAttribute(Qt::WA_TranslucentBackground);
    followMenu();
}

void CanvasContextMenuLayer::childEvent(QChildEvent* event) {
    // Filters go on widget children as they arrive, so their moves, resizes and visibility changes
    // reshape the mask.
    if (event->added() && event->child()->isWidgetType()) event->child()->installEventFilter(this);
    QWidget::childEvent(event);
    // A removed child is no longer listed in children(), so the mask shrinks to what remains.
    if (event->removed()) followMenu();
}

bool CanvasContextMenuLayer::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            followMenu();
            break;
        default:
            break;
    }
    // The base filter passes the event on; the layer only watches it.
    return QWidget::eventFilter(watched, event);
}

void CanvasContextMenuLayer::followMenu() {
    QRegion shown;
    for (QObject* child : children())
        if (auto* widget = qobject_cast<QWidget*>(child); widget && !widget->isHidden()) shown += widget->geometry();
    // Without a menu the canvas below gets every press; with one, only the menu's own area is this layer's.
    setAttribute(Qt::WA_TransparentForMouseEvents, shown.isEmpty());
    // The mask limits both drawing and mouse hits to the region covered by the children that are
    // not hidden.
    if (shown.isEmpty()) clearMask();
    else setMask(shown);
}

}  // namespace lv
