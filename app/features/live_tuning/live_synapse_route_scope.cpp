/*
 * Keeps a local history entry on the enclosing route while the inspector controller reports itself
 * open, so that "back" closes the inspector, and turns an unmodified Escape into a close.
 * setController subscribes to the controller and resynchronizes the entry on each of its
 * notifications, and setRoute moves the entry to the new route. The tornDown_ flag, set first in
 * the destructor, stops listener and entry-removal callbacks from acting on the controller while
 * the widget is being destroyed.
 */
#include "app/features/live_tuning/live_synapse_route_scope.h"

#include <QKeyEvent>
#include <QVBoxLayout>

namespace lv {

PhoneLiveSynapseInspectorRouteScope::PhoneLiveSynapseInspectorRouteScope(QWidget* child, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("phone_live_synapse_route_scope"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    setChild(child);
}

PhoneLiveSynapseInspectorRouteScope::~PhoneLiveSynapseInspectorRouteScope() {
    // Set before the entry is removed, so the removal callback the route runs does not close the
    // controller during destruction.
    tornDown_ = true;
    _stopListening();
    _removeHistoryEntry();
}

void PhoneLiveSynapseInspectorRouteScope::setChild(QWidget* child) {
    if (child_) layout()->removeWidget(child_);
    child_ = child;
    if (child) layout()->addWidget(child);
}

void PhoneLiveSynapseInspectorRouteScope::setController(
    std::shared_ptr<PhoneLiveSynapseInspectorController> controller) {
    // A disposed inspector can no longer be listened to; it counts as none.
    if (controller && controller->isDisposed()) controller.reset();
    // The same controller, or no controller before and after, keeps the existing listener and
    // entry.
    if (controller == controller_) return;
    // Both helpers act on the current controller_ and route_, so they run before controller_ is
    // replaced.
    _stopListening();
    _removeHistoryEntry();
    controller_ = std::move(controller);
    if (controller_) {
        listenerId_ = controller_->addListener([this] { _synchronizeHistory(); });
    }
    _synchronizeHistory();
}

void PhoneLiveSynapseInspectorRouteScope::setRoute(LocalHistoryRoute* route) {
    if (route == route_) return;
    // The entry belongs to the old route, so it is removed there first; synchronizing afterwards
    // adds one to the new route if the inspector is open.
    _removeHistoryEntry();
    route_ = route;
    _synchronizeHistory();
}

void PhoneLiveSynapseInspectorRouteScope::keyPressEvent(QKeyEvent* event) {
    // Repeats close as well: holding Escape must not fall through to the window.
    if (controller_ && event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        controller_->close(PhoneLiveSynapseInspectorCloseReason::escape);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PhoneLiveSynapseInspectorRouteScope::_synchronizeHistory() {
    if (tornDown_) return;
    if (controller_ && controller_->isOpen()) {
        // At most one entry is kept, and without a route there is nothing to add it to.
        if (historyEntry_ || !route_) return;
        // The route hands back the id only after the callback is built, so the callback reads it
        // through this shared int, which is filled in afterwards.
        auto entry = std::make_shared<int>(0);
        QPointer<PhoneLiveSynapseInspectorRouteScope> self(this);
        *entry = route_->addLocalHistoryEntry([self, entry] {
            if (!self) return;
            // A callback from an earlier entry finds a different id and leaves the current entry
            // in place.
            if (self->historyEntry_ == *entry) self->historyEntry_.reset();
            if (!self->tornDown_ && self->controller_) self->controller_->close(PhoneLiveSynapseInspectorCloseReason::routeBack);
        });
        historyEntry_ = *entry;
        return;
    }
    _removeHistoryEntry();
}

void PhoneLiveSynapseInspectorRouteScope::_removeHistoryEntry() {
    if (!historyEntry_) return;
    const int entry = *historyEntry_;
    // Cleared before the route is asked to remove it, so the removal callback finds no matching
    // entry to clear.
    historyEntry_.reset();
    if (route_) route_->removeLocalHistoryEntry(entry);
}

void PhoneLiveSynapseInspectorRouteScope::_stopListening() {
    // A listener id of 0 means no listener is registered.
    if (controller_ && listenerId_ != 0) controller_->removeListener(listenerId_);
    listenerId_ = 0;
}

}  // namespace lv
