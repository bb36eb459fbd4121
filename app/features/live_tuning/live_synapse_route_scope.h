#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "app/features/live_tuning/live_synapse_inspector_controller.h"

namespace lv {

// The history of the route a view stands in: a local entry makes "back"
// remove that entry instead of leaving the route. `onRemove` runs whenever
// the entry goes, by "back" or by its removal.
class LocalHistoryRoute {
public:
    virtual ~LocalHistoryRoute() = default;
    virtual int addLocalHistoryEntry(std::function<void()> onRemove) = 0;
    virtual void removeLocalHistoryEntry(int entry) = 0;
};

// Wraps the whole page so that Escape, and "back" on a route that has one,
// close the live synapse inspector rather than anything else. Escape is
// answered only when nothing inside the page took the key press.
class PhoneLiveSynapseInspectorRouteScope final : public QWidget {
    Q_OBJECT
public:
    explicit PhoneLiveSynapseInspectorRouteScope(QWidget* child = nullptr, QWidget* parent = nullptr);
    ~PhoneLiveSynapseInspectorRouteScope() override;

    QWidget* child() const { return child_; }
    void setChild(QWidget* child);
    // None while the page has no inspector; Escape then goes on to the window.
    void setController(std::shared_ptr<PhoneLiveSynapseInspectorController> controller);
    const std::shared_ptr<PhoneLiveSynapseInspectorController>& controller() const { return controller_; }
    // The enclosing route, when there is one; this application has none.
    void setRoute(LocalHistoryRoute* route);
    bool hasHistoryEntry() const { return historyEntry_.has_value(); }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void _synchronizeHistory();
    void _removeHistoryEntry();
    void _stopListening();

    QPointer<QWidget> child_;
    std::shared_ptr<PhoneLiveSynapseInspectorController> controller_;
    int listenerId_ = 0;
    LocalHistoryRoute* route_ = nullptr;
    std::optional<int> historyEntry_;
    bool tornDown_ = false;
};

}  // namespace lv
