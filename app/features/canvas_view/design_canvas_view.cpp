#include "app/features/canvas_view/design_canvas_view.h"

#include <QPainter>
#include <QSvgRenderer>
#include <algorithm>

#include "core/foundation/app_log.h"
#include "core/foundation/assets.h"

namespace lv {

DesignCanvasView::DesignCanvasView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("production_design_canvas_view"));
}

DesignCanvasView::~DesignCanvasView() = default;

QRectF DesignCanvasView::designFrameIn(QSizeF box) {
    const double side = std::min(box.width(), box.height());
    return QRectF((box.width() - side) / 2.0, (box.height() - side) / 2.0, side, side);
}

void DesignCanvasView::setUp(const Setup& setup) {
    setup_ = setup;
    if (!setup_.isInitialized || !setup_.controller) {
        if (canvas_) canvas_->hide();
        setup_.livePins.reset();
        setup_.contextMenu.reset();
        setUpOverlays();
        update();
        return;
    }
    auto background = [this](QPainter& painter, const QRectF& visible) {
        paintDrawing(painter, setup_.background, true, visible);
    };
    auto active = [this](QPainter& painter, const QRectF& visible) {
        paintDrawing(painter, setup_.activeComponent, false, visible);
    };
    if (!canvas_) {
        canvas_ = new InfiniteCanvas(setup_.controller, background, active, this);
        canvas_->setGeometry(rect());
    } else {
        canvas_->setController(setup_.controller);
        canvas_->setBuilders(background, active);
    }
    canvas_->setOnTapUp(setup_.onTapUp);
    canvas_->setDragPayloadFormat(setup_.dragPayloadFormat);
    canvas_->setFramePacer(setup_.framePacer);
    canvas_->show();
    canvas_->update();
    setUpOverlays();
}

void DesignCanvasView::setUpOverlays() {
    // The menu lies lowest among the overlays, the pins above it; both above the canvas.
    if (!contextMenu_) contextMenu_ = new CanvasContextMenuOverlay(this);
    if (!livePins_) livePins_ = new LivePinOverlay(this);
    contextMenu_->setUp(setup_.contextMenu.value_or(CanvasContextMenuOverlay::Setup{}));
    LivePinOverlay::Setup pins = setup_.livePins.value_or(LivePinOverlay::Setup{});
    pins.passThrough = canvas_;
    livePins_->setUp(pins);
}

QSvgRenderer* DesignCanvasView::drawing(const QString& asset) const {
    const auto found = drawings_.find(asset);
    if (found != drawings_.end()) return found->second.get();
    std::unique_ptr<QSvgRenderer> renderer;
    if (const auto bytes = readAsset(asset)) {
        renderer = std::make_unique<QSvgRenderer>(*bytes);
        if (!renderer->isValid()) {
            AppLog::w(QStringLiteral("Canvas: the drawing %1 is not a readable SVG; it is left out.").arg(asset));
            renderer.reset();
        }
    } else {
        AppLog::w(QStringLiteral("Canvas: the drawing %1 is missing; it is left out.").arg(asset));
    }
    return drawings_.emplace(asset, std::move(renderer)).first->second.get();
}

QRectF DesignCanvasView::drawnPart(const QString& id) const {
    QSvgRenderer* renderer = setup_.background.isEmpty() ? nullptr : drawing(setup_.background);
    if (!renderer || !renderer->elementExists(id)) return {};
    const QRectF frame = designFrameIn(QSizeF(setup_.width, setup_.height));
    const double scale = frame.width() / kFrameSide;
    const QRectF bounds = renderer->transformForElement(id).mapRect(renderer->boundsOnElement(id));
    return QRectF(frame.topLeft() + (bounds.topLeft() - renderer->viewBoxF().topLeft()) * scale,
                  bounds.size() * scale);
}

void DesignCanvasView::paintDrawing(QPainter& painter, const QString& asset, bool filled,
                                    const QRectF& visibleScene) const {
    const QSizeF box(setup_.width, setup_.height);
    if (filled) painter.fillRect(QRectF(QPointF(0, 0), box), QColor::fromRgba(kBackground));
    QSvgRenderer* renderer = drawing(asset);
    if (!renderer) return;
    // Every drawing shares the design frame's units, so it stays registered
    // with the fixed nodes and the drop zones at any window size.
    const QRectF frame = designFrameIn(box);
    const double scale = frame.width() / kFrameSide;
    const QRectF target(frame.topLeft(), renderer->viewBoxF().size() * scale);

    // Rendering the SVG costs more than a whole frame of a playing canvas, so
    // the part on screen is rasterised once for its place and shown again.
    const QTransform world = painter.worldTransform();
    if (world.type() > QTransform::TxScale) {
        renderer->render(&painter, target);  // never made by the canvas; drawn as it comes
        return;
    }
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QTransform toDevice = world * QTransform::fromScale(ratio, ratio);
    const QRectF shown = visibleScene.isValid() ? target.intersected(visibleScene) : target;
    if (shown.isEmpty()) return;
    const QRect pixels = toDevice.mapRect(shown).toAlignedRect();
    if (pixels.isEmpty()) return;
    DrawingPicture& picture = pictures_[asset];
    if (picture.image.isNull() || picture.target != target || picture.pixels != pixels ||
        picture.toDevice != toDevice) {
        picture.image = QImage(pixels.size(), QImage::Format_ARGB32_Premultiplied);
        picture.image.fill(Qt::transparent);
        QPainter raster(&picture.image);
        raster.setRenderHints(painter.renderHints());
        raster.setTransform(toDevice * QTransform::fromTranslate(-pixels.x(), -pixels.y()));
        renderer->render(&raster, target);
        raster.end();
        picture.target = target;
        picture.pixels = pixels;
        picture.toDevice = toDevice;
        ++drawingRasterCount_;
    }
    painter.save();
    painter.resetTransform();
    painter.drawImage(QRectF(pixels.x() / ratio, pixels.y() / ratio, pixels.width() / ratio, pixels.height() / ratio),
                      picture.image);
    painter.restore();
}

void DesignCanvasView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgba(kBackground));
}

void DesignCanvasView::resizeEvent(QResizeEvent* event) {
    if (canvas_) canvas_->setGeometry(rect());
    QWidget::resizeEvent(event);
}

}  // namespace lv
