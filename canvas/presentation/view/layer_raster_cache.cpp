#include "canvas/presentation/view/layer_raster_cache.h"

#include <QPaintDevice>
#include <QPainter>
#include <cmath>

#include "canvas/domain/model/paint_signature.h"

namespace lv {

void LayerRasterCache::paint(QPainter& target, QSize logicalSize, std::optional<std::uint64_t> signature,
                             const std::function<void(QPainter&)>& draw) {
    const double ratio = target.device() ? target.device()->devicePixelRatioF() : 1.0;
    if (!signature || logicalSize.isEmpty()) {
        invalidate();
        ++misses_;
        draw(target);
        return;
    }
    const QTransform world = target.worldTransform();
    PaintSignature key;
    key.add(static_cast<std::uint64_t>(*signature));
    for (const double v : {world.m11(), world.m12(), world.m13(), world.m21(), world.m22(), world.m23(), world.m31(),
                           world.m32(), world.m33(), ratio})
        key.add(v);
    key.add(logicalSize.width()).add(logicalSize.height()).add(static_cast<int>(target.renderHints()));

    if (signature_ != key.value()) {
        ++misses_;
        const QSize pixels(static_cast<int>(std::ceil(logicalSize.width() * ratio)),
                           static_cast<int>(std::ceil(logicalSize.height() * ratio)));
        if (picture_.size() != pixels) picture_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        picture_.setDevicePixelRatio(ratio);
        picture_.fill(Qt::transparent);
        QPainter painter(&picture_);
        painter.setRenderHints(target.renderHints());
        painter.setFont(target.font());
        painter.setTransform(world);
        draw(painter);
        painter.end();
        signature_ = key.value();
    } else {
        ++hits_;
    }
    target.save();
    target.resetTransform();
    target.drawImage(QPointF(0, 0), picture_);
    target.restore();
}

}  // namespace lv
