/*
 * Loads a named asset through `readAsset` into a `QSvgRenderer`, logging a warning when it cannot
 * be found or read; both paint methods then do nothing. `paint` renders straight onto the painter.
 * `paintTinted` first renders into an offscreen image at device scale, then replaces the drawing's
 * colours with one colour before drawing that image.
 */
#include "ui/common/svg_drawing.h"

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <algorithm>
#include <cmath>

#include "core/foundation/app_log.h"
#include "core/foundation/assets.h"

namespace lv {

SvgDrawing::SvgDrawing(QString assetName) : name_(std::move(assetName)) {
    const auto bytes = readAsset(name_);
    // The renderer exists only when the bytes were found; `isValid` covers both a missing renderer
    // and an unreadable file.
    if (bytes) renderer_ = std::make_unique<QSvgRenderer>(*bytes);
    if (!isValid()) AppLog::w(QStringLiteral("drawing %1 cannot be read").arg(name_));
}

SvgDrawing::~SvgDrawing() = default;
SvgDrawing::SvgDrawing(SvgDrawing&&) noexcept = default;
SvgDrawing& SvgDrawing::operator=(SvgDrawing&&) noexcept = default;

bool SvgDrawing::isValid() const { return renderer_ && renderer_->isValid(); }

void SvgDrawing::paint(QPainter& painter, const QRectF& target) const {
    if (isValid()) renderer_->render(&painter, target);
}

void SvgDrawing::paintTinted(QPainter& painter, const QRectF& target, const QColor& color) const {
    if (!isValid() || target.isEmpty()) return;
    // Rasterised at the size it lands on the device, so a zoomed canvas shows it sharp.
    const double world = std::sqrt(std::abs(painter.worldTransform().determinant()));
    const double scale = (painter.device() ? painter.device()->devicePixelRatioF() : 1.0) * std::clamp(world, 1.0, 8.0);
    // Example: a 24 × 24 target on a device ratio of 2 under a zoom of 1.5 has a scale of 3,
    // giving a 72 × 72 image.
    QImage shape(QSize(std::ceil(target.width() * scale), std::ceil(target.height() * scale)),
                 QImage::Format_ARGB32_Premultiplied);
    // With this ratio the image is drawn at the target's logical size.
    shape.setDevicePixelRatio(scale);
    shape.fill(Qt::transparent);
    {
        QPainter p(&shape);
        p.setRenderHint(QPainter::Antialiasing);
        renderer_->render(&p, QRectF(QPointF(0, 0), target.size()));
        // SourceIn keeps the rendered alpha and takes the colour from the fill.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(QRectF(QPointF(0, 0), target.size()), color);
    }
    painter.drawImage(target.topLeft(), shape);
}

}  // namespace lv
