/*
 * Keeps a layer's last drawing as a device-pixel image and shows it again while the caller's
 * signature and the view key (world transform, pixel ratio, size, render hints) are unchanged.
 * paint redraws the whole picture on any change; paintInSlices may instead draw items into a
 * second picture over several calls within a time budget, showing the old picture meanwhile, and
 * swaps it in once every item is drawn.
 */
#include "canvas/presentation/view/layer_raster_cache.h"

#include <QElapsedTimer>
#include <QPaintDevice>
#include <QPainter>
#include <cmath>
#include <utility>

#include "canvas/domain/model/paint_signature.h"

namespace lv {

// Any pan or zoom changes the key, so a cached picture is shown again only for the exact same
// view.
std::uint64_t LayerRasterCache::viewKey(const QPainter& target, QSize logicalSize) const {
    const double ratio = target.device() ? target.device()->devicePixelRatioF() : 1.0;
    const QTransform world = target.worldTransform();
    PaintSignature key;
    for (const double v : {world.m11(), world.m12(), world.m13(), world.m21(), world.m22(), world.m23(), world.m31(),
                           world.m32(), world.m33(), ratio})
        key.add(v);
    key.add(logicalSize.width()).add(logicalSize.height()).add(static_cast<int>(target.renderHints()));
    return key.value();
}

void LayerRasterCache::clearPicture(QImage& picture, const QPainter& target, QSize logicalSize) {
    const double ratio = target.device() ? target.device()->devicePixelRatioF() : 1.0;
    // Pixels are rounded up, e.g. a 101 by 50 size at ratio 1.5 gives 152 by 75.
    const QSize pixels(static_cast<int>(std::ceil(logicalSize.width() * ratio)),
                       static_cast<int>(std::ceil(logicalSize.height() * ratio)));
    // Reallocates only on a size change; the fill clears what the previous drawing left.
    if (picture.size() != pixels) picture = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
}

void LayerRasterCache::prepare(QPainter& painter, const QPainter& target) {
    painter.setRenderHints(target.renderHints());
    painter.setFont(target.font());
    painter.setTransform(target.worldTransform());
}

void LayerRasterCache::show(QPainter& target) const {
    target.save();
    // The picture already holds the world transform, so it is drawn at the device origin
    // untransformed.
    target.resetTransform();
    target.drawImage(QPointF(0, 0), picture_);
    target.restore();
}

void LayerRasterCache::paint(QPainter& target, QSize logicalSize, std::optional<std::uint64_t> signature,
                             const std::function<void(QPainter&)>& draw) {
    // Without a signature or on an empty size nothing is cached: the layer is drawn straight onto
    // the target and the old picture is dropped.
    if (!signature || logicalSize.isEmpty()) {
        invalidate();
        ++misses_;
        draw(target);
        return;
    }
    const std::uint64_t view = viewKey(target, logicalSize);
    if (signature_ == *signature && view_ == view) {
        ++hits_;
    } else {
        ++misses_;
        clearPicture(picture_, target, logicalSize);
        QPainter painter(&picture_);
        prepare(painter, target);
        draw(painter);
        painter.end();
        signature_ = *signature;
        view_ = view;
    }
    show(target);
}

bool LayerRasterCache::paintInSlices(QPainter& target, QSize logicalSize, std::uint64_t signature, bool redraw,
                                     const Items& items, std::chrono::nanoseconds budget, bool hold) {
    const auto drawAll = [&items](QPainter& painter) {
        for (std::size_t i = 0; i < items.count; ++i) items.draw(painter, i);
    };
    if (logicalSize.isEmpty()) {
        invalidate();
        ++misses_;
        items.begin();
        drawAll(target);
        items.finish();
        return false;
    }
    const std::uint64_t view = viewKey(target, logicalSize);
    const bool current = signature_ == signature && view_ == view;
    const bool jobCurrent = job_ && job_->signature == signature && job_->view == view;
    // Unchanged and no job running: the cached picture is shown as is.
    if (!redraw && current && !job_) {
        ++hits_;
        show(target);
        return false;
    }
    // A forced redraw or a job for another signature or view restarts; an interrupted job's image
    // is kept as spare to reuse its allocation.
    if (redraw || !jobCurrent) {
        ++misses_;
        if (job_) {
            ++interruptions_;
            spare_ = std::move(job_->picture);
            job_.reset();
        }
        // Slices need a whole picture of this view to show meanwhile.
        const bool inSlices = signature_ && view_ == view && interruptions_ <= kMaxInterruptions;
        if (!inSlices) {
            interruptions_ = 0;
            clearPicture(picture_, target, logicalSize);
            QPainter painter(&picture_);
            prepare(painter, target);
            items.begin();
            drawAll(painter);
            painter.end();
            items.finish();
            signature_ = signature;
            view_ = view;
            show(target);
            return false;
        }
        // The picture of the last slices, when there was one, is drawn over again.
        job_ = Job{signature, view, std::move(spare_), 0};
        clearPicture(job_->picture, target, logicalSize);
        items.begin();
    }

    if (job_->next < items.count) {
        QPainter painter(&job_->picture);
        prepare(painter, target);
        QElapsedTimer clock;
        clock.start();
        // Draws at least one item per call, then stops once the budget has elapsed, so each call
        // makes progress even with a tiny budget.
        do {
            items.draw(painter, job_->next);
            ++job_->next;
        } while (job_->next < items.count && clock.nsecsElapsed() < budget.count());
    }
    // With hold set, a finished job keeps its picture unshown until a later call without hold.
    if (job_->next >= items.count && !hold) {
        // The finished picture becomes current and the old one is kept as spare for the next job.
        spare_ = std::exchange(picture_, std::move(job_->picture));
        signature_ = job_->signature;
        view_ = job_->view;
        job_.reset();
        interruptions_ = 0;
        items.finish();
    }
    show(target);
    // True while a job remains, telling the caller to ask for another call.
    return job_.has_value();
}

}  // namespace lv
