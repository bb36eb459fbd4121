#pragma once

#include <QByteArray>
#include <QImage>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <optional>
#include <vector>

#include "canvas/presentation/model/matrix4.h"

class QWidget;

namespace lv {

// The geometry of the lab notebook's two views of an annotation: the view
// that frames its items beside the annotation card, and the square cut from
// a screenshot for its thumbnail.
namespace annotation_framing {

// The window and its safe-area insets, in logical pixels.
struct Window {
    double width = 0, height = 0;
    double safeLeft = 0, safeTop = 0, safeRight = 0, safeBottom = 0;
    bool landscape() const { return width > height; }
};

// The part of the window the card and the toolbars leave free: right of the
// left toolbar and short of the 300-wide card in landscape; below the card
// and above the bottom toolbar in portrait.
QRectF freeArea(const Window& window);

struct Frame {
    Matrix4 target;
    double scale = 1.0;
};

// The view that centres the items' points, with 90 canvas units around
// them, in the free area; none without points or with an empty box.
std::optional<Frame> frame(const std::vector<QPointF>& points, const Window& window, double minScale);

inline constexpr int kThumbnailSide = 256;
inline constexpr double kThumbnailPixelRatio = 2.0;

// The square, in screenshot pixels, around a box of items in logical pixels:
// at least 160 logical pixels, 80 around the box, kept inside the image.
// Null for an empty image.
QRect sourceSquare(const QRectF& itemBox, QSize image, double pixelRatio = kThumbnailPixelRatio);

// The square of the screenshot scaled into a 256 x 256 image over an opaque
// light grey.
QImage renderThumbnail(const QImage& screenshot, const QRect& source);

// PNG bytes; empty when the image cannot be encoded.
QByteArray encodePng(const QImage& image);

// The widget rendered at the given pixel ratio (its top-left corner at the
// origin), as PNG bytes; empty for a widget without an area.
QByteArray screenshotPng(QWidget& widget, double pixelRatio);

}  // namespace annotation_framing
}  // namespace lv
