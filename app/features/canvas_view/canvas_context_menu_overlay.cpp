#include "app/features/canvas_view/canvas_context_menu_overlay.h"

#include <algorithm>
#include <limits>

#include "app/components/context_menu_widget.h"

namespace lv {

CanvasContextMenuOverlay::CanvasContextMenuOverlay(QWidget* host) : QObject(host), host_(host) {
    menu_ = new ContextMenuWidget(host);
    menu_->hide();
}

CanvasContextMenuOverlay::~CanvasContextMenuOverlay() {
    listenTo(nullptr);
    if (menu_) menu_->deleteLater();
}

void CanvasContextMenuOverlay::listenTo(const std::shared_ptr<InfiniteCanvasController>& controller) {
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
    const double z = m[0];
    if (!(z > 0)) return std::nullopt;
    const auto selected = c.selection();
    if (!selected.empty()) {
        const NodePtr& node = selected.front();
        if (!node || node->isSensory == 1) return std::nullopt;
        return m.transformPoint(node->offset + QPointF(10.0, -20.0 / z));
    }
    if (!c.isEdgeSelected) return std::nullopt;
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
    const double x = topX + (minX + (maxX - minX) / 2.0 + 10.0 - topX) * 0.25;
    return m.transformPoint(QPointF(x, minY + 5.0 / z));
}

void CanvasContextMenuOverlay::place() {
    if (!menu_) return;
    const bool offered = setup_.controller && !setup_.isPlaying && setup_.isDeleteMenu && !setup_.isAnnotationMode;
    const auto anchor = offered ? menuAnchor(*setup_.controller) : std::nullopt;
    if (!anchor) {
        menu_->hide();
        return;
    }
    ContextMenuWidget::Actions actions;
    actions.onClone = setup_.onClone;
    actions.onDelete = setup_.onDelete;
    actions.onTapDown = setup_.onPressSound;
    actions.showClone = setup_.controller->hasSelection() && !setup_.controller->selection().empty();
    actions.showLabels = setup_.showLabels;
    menu_->setActions(actions);
    // Bottom centre on the anchor.
    menu_->move(QPointF(anchor->x() - menu_->width() / 2.0, anchor->y() - menu_->height()).toPoint());
    menu_->show();
    menu_->raise();
}

}  // namespace lv
