#include "ui/common/soft_shadow.h"

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <list>
#include <utility>
#include <vector>

namespace lv {
namespace {

// One box pass over the alpha channel, along rows (horizontal) or columns.
void boxBlurAlpha(QImage& image, int radius, bool horizontal) {
    if (radius <= 0) return;
    const int w = image.width(), h = image.height();
    const int lines = horizontal ? h : w;
    const int length = horizontal ? w : h;
    // Pixels by stride from the first of each line: scanLine() would check the
    // image's sharing for every pixel of a column.
    auto* const bits = reinterpret_cast<QRgb*>(image.bits());
    const qsizetype row = image.bytesPerLine() / qsizetype(sizeof(QRgb));
    const qsizetype step = horizontal ? 1 : row;
    std::vector<int> source(static_cast<std::size_t>(length));
    for (int line = 0; line < lines; ++line) {
        QRgb* const first = bits + (horizontal ? line * row : line);
        for (int i = 0; i < length; ++i) source[static_cast<std::size_t>(i)] = qAlpha(first[i * step]);
        int sum = 0;
        const int window = 2 * radius + 1;
        for (int i = -radius; i <= radius; ++i) sum += i >= 0 && i < length ? source[static_cast<std::size_t>(i)] : 0;
        for (int i = 0; i < length; ++i) {
            first[i * step] = qRgba(0, 0, 0, sum / window);
            const int leaving = i - radius, entering = i + radius + 1;
            if (leaving >= 0) sum -= source[static_cast<std::size_t>(leaving)];
            if (entering < length) sum += source[static_cast<std::size_t>(entering)];
        }
    }
}

// A card's shadow is painted again with every frame of the canvas beneath it
// while its shape stays the same: the last few tinted shadows are kept, up to
// bounds in number and bytes, rather than blurred anew each time.
struct KeptShadow {
    QPainterPath shape;
    QPointF offset;
    double sigma;
    QRgb color;
    QRect bounds;
    QImage tinted;
};
constexpr int kKeptShadows = 32;
constexpr qsizetype kKeptShadowBytes = 16 * 1024 * 1024;

std::list<KeptShadow>& keptShadows() {
    // Painting onto images may happen off the UI thread.
    thread_local std::list<KeptShadow> kept;
    return kept;
}

std::pair<QRect, QImage> tintedShadow(const QPainterPath& shape, QPointF offset, double sigma, const QColor& color) {
    const int spread = static_cast<int>(std::ceil(3 * std::max(0.0, sigma))) + 1;
    const QRect bounds = shape.boundingRect().translated(offset).toAlignedRect().adjusted(-spread, -spread, spread, spread);
    QImage mask(bounds.size(), QImage::Format_ARGB32);
    mask.fill(Qt::transparent);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(offset - QPointF(bounds.topLeft()));
        p.fillPath(shape, Qt::black);
    }
    // Three box passes of this width come close to a normal blur of sigma.
    const int radius = static_cast<int>(std::lround((std::sqrt(4.0 * sigma * sigma + 1.0) - 1.0) / 2.0));
    for (int pass = 0; pass < 3; ++pass) {
        boxBlurAlpha(mask, radius, true);
        boxBlurAlpha(mask, radius, false);
    }
    QImage tinted(mask.size(), QImage::Format_ARGB32_Premultiplied);
    tinted.fill(color);
    {
        QPainter p(&tinted);
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        p.drawImage(0, 0, mask);
    }
    return {bounds, tinted};
}

}  // namespace

void paintSoftShadow(QPainter& painter, const QPainterPath& shape, QPointF offset, double sigma, const QColor& color) {
    if (shape.isEmpty()) return;
    auto& kept = keptShadows();
    const QRgb rgba = color.rgba();
    auto found = std::find_if(kept.begin(), kept.end(), [&](const KeptShadow& k) {
        return k.offset == offset && k.sigma == sigma && k.color == rgba && k.shape == shape;
    });
    if (found == kept.end()) {
        auto [bounds, tinted] = tintedShadow(shape, offset, sigma, color);
        kept.push_front({shape, offset, sigma, rgba, bounds, std::move(tinted)});
        qsizetype bytes = 0;
        int count = 0;
        for (auto it = kept.begin(); it != kept.end(); ++it) {
            bytes += it->tinted.sizeInBytes();
            if (++count > kKeptShadows || (bytes > kKeptShadowBytes && it != kept.begin())) {
                kept.erase(it, kept.end());
                break;
            }
        }
        found = kept.begin();
    } else if (found != kept.begin()) {
        kept.splice(kept.begin(), kept, found);
    }
    painter.drawImage(found->bounds.topLeft(), found->tinted);
}

}  // namespace lv
