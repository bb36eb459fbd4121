#pragma once

#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QTransform>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>

#include "app/features/canvas_view/canvas_context_menu_overlay.h"
#include "app/features/canvas_view/live_pin_overlay.h"
#include "canvas/presentation/view/infinite_canvas.h"

class QSvgRenderer;

namespace lv {

// The design-canvas area: a blue box holding the canvas, with the robot
// drawing as the canvas's background and the highlighted part above it.
// Before the page is initialised it is the empty blue box.
class DesignCanvasView : public QWidget {
    Q_OBJECT
public:
    static constexpr QRgb kBackground = 0xFF1996FC;
    // The frame the drawings and the fixed-node layout share.
    static constexpr double kFrameSide = 600.0;

    struct Setup {
        bool isInitialized = false;
        std::shared_ptr<InfiniteCanvasController> controller;
        double width = 0, height = 0;
        QString activeComponent;
        QString background;
        InfiniteCanvas::TapUp onTapUp;
        // Mime type of the palette's drags.
        QString dragPayloadFormat;
        // The run ticker's pacer, which the canvas's flash frames keep clear of.
        std::shared_ptr<FramePacer> framePacer;
        // In play mode the live-pin targets; in design mode the context menu.
        std::optional<LivePinOverlay::Setup> livePins;
        std::optional<CanvasContextMenuOverlay::Setup> contextMenu;
    };

    explicit DesignCanvasView(QWidget* parent = nullptr);
    ~DesignCanvasView() override;

    // The page's build hands over what the area shows.
    void setUp(const Setup& setup);
    InfiniteCanvas* canvas() const { return canvas_; }
    LivePinOverlay* livePinOverlay() const { return livePins_; }
    CanvasContextMenuOverlay* contextMenuOverlay() const { return contextMenu_; }

    // Where the square design frame lies in a box: fitted and centred, as the
    // fixed nodes and the drop zones are laid out. A drawing is drawn from the
    // frame's top-left corner at the frame's scale.
    static QRectF designFrameIn(QSizeF box);

    // Where the part of the robot drawing with the SVG id `id` is drawn, in the
    // canvas's scene units; empty when the drawing has no such part.
    QRectF drawnPart(const QString& id) const;

    // How many times a drawing was rasterised: once per size, scale and
    // position on screen, never per frame.
    int drawingRasterCount() const { return drawingRasterCount_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // A drawing rasterised for one place on the device; shown again while
    // the place and the transform stay.
    struct DrawingPicture {
        QRectF target;
        QTransform toDevice;
        QRect pixels;
        QImage image;
    };

    void paintDrawing(QPainter& painter, const QString& asset, bool filled, const QRectF& visibleScene) const;
    QSvgRenderer* drawing(const QString& asset) const;

    Setup setup_;
    QPointer<InfiniteCanvas> canvas_;
    QPointer<CanvasContextMenuOverlay> contextMenu_;
    QPointer<LivePinOverlay> livePins_;
    void setUpOverlays();
    // Parsed drawings by asset name; null for one that could not be read.
    mutable std::map<QString, std::unique_ptr<QSvgRenderer>> drawings_;
    mutable std::map<QString, DrawingPicture> pictures_;
    mutable int drawingRasterCount_ = 0;
};

}  // namespace lv
