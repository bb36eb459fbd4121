/*
 * Works out the view and the thumbnail for a lab-notebook annotation. frame grows the items'
 * bounding box by a margin, fits it into freeArea (the space the toolbars and the card leave,
 * which differs between landscape and portrait) and returns a transform that centres the box
 * there. For thumbnails, screenshotPng captures a widget as PNG bytes at a pixel ratio.
 * sourceSquare picks a square around the items in screenshot pixels, renderThumbnail scales that
 * square to 256 x 256, and encodePng turns an image into bytes.
 */
#include "app/controllers/annotation_framing.h"

#include <QBuffer>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace lv::annotation_framing {
namespace {

constexpr double kItemMargin = 90.0;
constexpr double kMaxScale = 2.5;
constexpr double kMinAvailable = 80.0;
constexpr double kGap = 16.0;
constexpr double kLeftToolbar = 70.0;
constexpr double kCardWidth = 300.0;
constexpr double kCardRightGap = 20.0;
constexpr double kCardTopGap = 20.0;
constexpr double kPortraitCardHeight = 270.0;
constexpr double kBottomToolbar = 70.0;
constexpr double kThumbnailMargin = 80.0;
constexpr QRgb kThumbnailBackground = 0xFFF8F8F8;

}  // namespace

QRectF freeArea(const Window& w) {
    double left, right, top, bottom;
    if (w.landscape()) {
        left = w.safeLeft + kLeftToolbar + kGap;
        // For example, a width of 1200 with no right inset gives 1200 - 20 - 300 - 16 = 864, and
        // the left edge is 70 + 16 = 86.
        right = w.width - (w.safeRight + kCardRightGap) - kCardWidth - kGap;
        top = w.safeTop + kGap;
        bottom = w.height - kGap;
    } else {
        left = kGap;
        right = w.width - kGap;
        // With no top inset the area starts at 20 + 270 + 16 = 306, under the card.
        top = w.safeTop + kCardTopGap + kPortraitCardHeight + kGap;
        bottom = w.height - kBottomToolbar - w.safeBottom - kGap;
    }
    // In a very small window the corners can cross and give a negative width or height; frame
    // raises those to its floor.
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

std::optional<Frame> frame(const std::vector<QPointF>& points, const Window& window, double minScale) {
    if (points.empty()) return std::nullopt;
    // Seeded from the first point, so a single point gives a box of zero size before the margin.
    double minX = points.front().x(), maxX = minX, minY = points.front().y(), maxY = minY;
    for (const QPointF& p : points) {
        minX = std::min(minX, p.x());
        maxX = std::max(maxX, p.x());
        minY = std::min(minY, p.y());
        maxY = std::max(maxY, p.y());
    }
    minX -= kItemMargin;
    maxX += kItemMargin;
    minY -= kItemMargin;
    maxY += kItemMargin;
    const double boxWidth = maxX - minX, boxHeight = maxY - minY;
    // The 90 margin makes every finite box at least 180 wide, so this check only rejects
    // non-finite coordinates.
    if (!(boxWidth > 0) || !(boxHeight > 0) || !std::isfinite(boxWidth) || !std::isfinite(boxHeight))
        return std::nullopt;

    const QRectF area = freeArea(window);
    // A window smaller than the clamp's floor still gets a sane range.
    const double availableWidth = std::clamp(area.width(), kMinAvailable, std::max(kMinAvailable, window.width));
    const double availableHeight = std::clamp(area.height(), kMinAvailable, std::max(kMinAvailable, window.height));
    // For example, a 400 x 200 box in 800 x 300 of space gives min(2, 1.5) = 1.5.
    const double fit = std::min(availableWidth / boxWidth, availableHeight / boxHeight);
    // minScale can force a zoom beyond the fit. Taking its min with 2.5 keeps the bounds ordered,
    // so a minScale of 3 pins the scale at 2.5.
    const double scale = std::clamp(fit, std::min(minScale, kMaxScale), kMaxScale);

    const double centreX = (minX + maxX) / 2.0, centreY = (minY + maxY) / 2.0;
    // Chosen so that the box centre, multiplied by scale and shifted by tx and ty, lands on the
    // centre of the free area.
    const double tx = (area.left() + area.right()) / 2.0 - centreX * scale;
    const double ty = (area.top() + area.bottom()) / 2.0 - centreY * scale;
    return Frame{Matrix4::translation(tx, ty) * Matrix4::scaling(scale, scale, scale), scale};
}

QRect sourceSquare(const QRectF& itemBox, QSize image, double pixelRatio) {
    const int w = image.width(), h = image.height();
    if (w <= 0 || h <= 0) return {};
    // Half the square's side is half the box's longer side plus 80: a 100 x 40 box gives 130.
    const double half = std::max(std::max(itemBox.width(), itemBox.height()) / 2.0 + kThumbnailMargin, kThumbnailMargin);
    const QPointF centre = itemBox.center();
    // At ratio 2 that box gives a 260-pixel side, capped at the image's shorter dimension and
    // never below 1.
    const double side = std::clamp(2.0 * pixelRatio * half, 1.0, static_cast<double>(std::min(w, h)));
    // Because side is at most the shorter dimension, w - side is never negative; an off-edge
    // square is shifted inside rather than shrunk.
    const double left = std::clamp(pixelRatio * centre.x() - pixelRatio * half, 0.0, w - side);
    const double top = std::clamp(pixelRatio * centre.y() - pixelRatio * half, 0.0, h - side);
    const int s = static_cast<int>(side);
    return QRect(static_cast<int>(left), static_cast<int>(top), s, s);
}

QImage renderThumbnail(const QImage& screenshot, const QRect& source) {
    QImage out(kThumbnailSide, kThumbnailSide, QImage::Format_ARGB32_Premultiplied);
    // Filled first, so transparent pixels in the screenshot show the grey.
    out.fill(QColor::fromRgba(kThumbnailBackground));
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.drawImage(QRectF(0, 0, kThumbnailSide, kThumbnailSide), screenshot, QRectF(source));
    // Ends painting before the image is returned.
    painter.end();
    return out;
}

QByteArray encodePng(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // A null image, a buffer that fails to open or a failed save all give empty bytes.
    if (image.isNull() || !buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) return {};
    return bytes;
}

QByteArray screenshotPng(QWidget& widget, double pixelRatio) {
    const QSize logical = widget.size();
    if (logical.isEmpty() || !(pixelRatio > 0)) return {};
    // The image is sized in device pixels, so a 400 x 300 widget at ratio 2 gives 800 x 600. The
    // ratio lets render draw in logical coordinates.
    QImage image(logical * pixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(pixelRatio);
    // Areas the widget does not paint stay transparent.
    image.fill(Qt::transparent);
    widget.render(&image);
    image.setDevicePixelRatio(1.0);
    return encodePng(image);
}

}  // namespace lv::annotation_framing
