#pragma once

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "app/components/context_menu_widget.h"
#include "canvas/presentation/state/infinite_canvas_controller.h"

namespace lv {

// Floats the Clone/Delete menu above the selected neuron or the selected
// edges, as a child of the host over the canvas, and keeps it there through
// pan and zoom. Hidden while playing, in annotation mode, and whenever the
// page offers no delete menu.
class CanvasContextMenuOverlay : public QObject {
    Q_OBJECT
public:
    struct Setup {
        std::shared_ptr<InfiniteCanvasController> controller;
        double menuOffset = 20;
        bool isPlaying = false;
        bool isDeleteMenu = false;
        bool isAnnotationMode = false;
        bool showLabels = false;
        std::function<void()> onPressSound;
        std::function<void()> onClone;
        std::function<void()> onDelete;
    };

    explicit CanvasContextMenuOverlay(QWidget* host);
    ~CanvasContextMenuOverlay() override;
    void setUp(Setup setup);

    // Where the menu's bottom centre sits, in view coordinates: 20 screen
    // pixels above the first selected neuron, or just below the top of the
    // topmost end of the selected edges; none for a fixed robot node or
    // nothing selected.
    static std::optional<QPointF> menuAnchor(const InfiniteCanvasController& controller);
    ContextMenuWidget* menu() const { return menu_; }

private:
    void place();
    void listenTo(const std::shared_ptr<InfiniteCanvasController>& controller);

    QPointer<QWidget> host_;
    QPointer<ContextMenuWidget> menu_;
    Setup setup_;
    std::shared_ptr<InfiniteCanvasController> listened_;
    int transformListener_ = 0;
    int controllerListener_ = 0;
};

}  // namespace lv
