#pragma once

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "canvas/presentation/state/infinite_canvas_controller.h"

namespace lv {

// Floats the Clone/Delete menu above the selected neuron or the selected
// edges, as a child of the host over the canvas, and keeps it there through
// pan and zoom. Hidden while playing, in annotation mode, and whenever the
// page offers no delete menu. The menu itself is whatever widget the page's
// factory makes; the overlay only decides whether and where it shows.
class CanvasContextMenuOverlay : public QObject {
    Q_OBJECT
public:
    // What the menu is made with; a change makes a new menu.
    struct MenuActions {
        std::function<void()> onClone;
        std::function<void()> onDelete;
        std::function<void()> onPressSound;
        bool showClone = true;
        bool showLabels = false;
    };
    using MenuFactory = std::function<QWidget*(const MenuActions& actions, QWidget* parent)>;
    // Puts the menu's pointer on the anchor (host coordinates). Without one
    // the menu's bottom centre sits on the anchor.
    using MenuPlacer = std::function<void(QWidget& menu, QPointF anchor)>;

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
        MenuFactory makeMenu;
        MenuPlacer placeMenu;
    };

    explicit CanvasContextMenuOverlay(QWidget* host);
    ~CanvasContextMenuOverlay() override;
    void setUp(Setup setup);

    // Where the menu's bottom centre sits, in view coordinates: 20 screen
    // pixels above the first selected neuron, or just below the top of the
    // topmost end of the selected edges; none for a fixed robot node or
    // nothing selected.
    static std::optional<QPointF> menuAnchor(const InfiniteCanvasController& controller);
    // The menu while it is shown; null while it is hidden.
    QWidget* menu() const;

private:
    void place();
    void dropMenu();
    void listenTo(const std::shared_ptr<InfiniteCanvasController>& controller);

    QPointer<QWidget> host_;
    QPointer<QWidget> menu_;
    bool menuShowsClone_ = false;
    bool menuShowsLabels_ = false;
    Setup setup_;
    std::shared_ptr<InfiniteCanvasController> listened_;
    int transformListener_ = 0;
    int controllerListener_ = 0;
};

// The page's layer for the context menu, so that the menu stands above the
// badges laid over the canvas. It covers the canvas, with the same
// coordinates, but takes pointer events only where the menu is shown.
class CanvasContextMenuLayer : public QWidget {
    Q_OBJECT
public:
    explicit CanvasContextMenuLayer(QWidget* parent = nullptr);
    void setUp(CanvasContextMenuOverlay::Setup setup) { overlay_->setUp(std::move(setup)); }
    CanvasContextMenuOverlay& overlay() const { return *overlay_; }

protected:
    void childEvent(QChildEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void followMenu();

    CanvasContextMenuOverlay* overlay_;
};

}  // namespace lv
