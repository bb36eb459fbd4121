/*
 * Stacks the camera preview: the stream widget sits at the bottom, reparented and sized to fill
 * the stack, with one raised Overlay child above it that paints everything else. setInputs stores
 * the page's inputs and decodes a debug picture only when its bytes differ from the last attempt.
 * It also swaps the shown stream and repaints the overlay only when something the overlay draws
 * has changed. The Overlay reads the stack's inputs_ and debugPicture_ at paint time, so it always
 * draws the latest inputs. resizeEvent keeps both children covering the whole stack.
 */
#include "app/features/live_panel/live_camera_preview_stack.h"

#include <QPainter>
#include <QPainterPath>

#include "app/components/settings_card_parts.h"

namespace lv {

// Everything above the stream, in one transparent layer that lets the pointer through.
class LiveCameraPreviewStack::Overlay final : public QWidget {
public:
    explicit Overlay(LiveCameraPreviewStack& stack) : QWidget(&stack), stack_(stack) {
        // The overlay takes no pointer events, so they reach the widgets beneath it. The
        // translucent background lets the stream show wherever nothing is painted.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF whole(rect());
        const auto& in = stack_.inputs_;
        // The debug picture is stretched over the whole overlay, and the highlight paints at the
        // same size, so the two line up. The painter state is saved around the highlight so its
        // settings cannot carry over into the frame and markers.
        if (stack_.showsDebugLayers()) {
            if (!stack_.debugPicture_.isNull()) p.drawImage(whole, stack_.debugPicture_);
            if (in.highlightPainter) {
                p.save();
                in.highlightPainter->paint(p, whole.size());
                p.restore();
            }
        }
        if (in.showOverlays) {
            p.setPen(QPen(Qt::black, kFrameWidth));
            p.setBrush(Qt::NoBrush);
            // A pen is centred on its path, so insetting the rect by half the width keeps the
            // whole 3-pixel frame inside the overlay.
            const double half = kFrameWidth / 2;
            p.drawRoundedRect(whole.adjusted(half, half, -half, -half), kFrameRadius, kFrameRadius);
        }
        using namespace live_panel_content;
        p.setPen(Qt::NoPen);
        for (const ColourDot& dot : in.dots) {
            p.setBrush(QColor::fromRgba(dot.colour));
            p.drawEllipse(QRectF(dot.topLeft, QSizeF(kDotSize, kDotSize)));
        }
        for (const ObjectMarker& marker : in.markers) paintMarker(p, marker);
    }

private:
    static void paintMarker(QPainter& p, const live_panel_content::ObjectMarker& marker) {
        using live_panel_content::kMarkerSize;
        const QRectF circle(marker.topLeft, QSizeF(kMarkerSize, kMarkerSize));
        // A soft shadow a little below (black at 20 %, blurred 5, spread 1).
        for (int ring = 0; ring < 4; ++ring) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, 14 - ring * 3));
            const double grow = 1 + ring * 1.2;
            p.drawEllipse(circle.translated(0, 2).adjusted(-grow, -grow, grow, grow));
        }
        p.setPen(QPen(Qt::white, 2));
        p.setBrush(Qt::white);
        p.drawEllipse(circle.adjusted(1, 1, -1, -1));
        p.setPen(Qt::black);
        p.setFont(cardstyle::emojiFont(15));
        // The glyph is centred in the circle minus its bottom 2 pixels, which places it slightly
        // above the circle's centre.
        p.drawText(circle.adjusted(0, 0, 0, -2), Qt::AlignCenter, marker.glyph);
    }

    LiveCameraPreviewStack& stack_;
};

LiveCameraPreviewStack::LiveCameraPreviewStack(QWidget* parent) : QWidget(parent), overlay_(new Overlay(*this)) {}

bool LiveCameraPreviewStack::showsDebugLayers() const {
    return inputs_.debugImage.has_value() && inputs_.showOverlays && inputs_.isStreamHealthy;
}

void LiveCameraPreviewStack::setInputs(LiveCameraPreviewInputs inputs) {
    // Every camera frame brings its colour result here, mostly with nothing new
    // to draw over the stream; the stream repaints itself. The debug picture,
    // new with each result, counts only where it is shown.
    const bool debugShownBefore = showsDebugLayers();
    // Painters are not compared, so a highlight painter in either the old or the new inputs always
    // forces a repaint.
    const bool overlayChanged = inputs.showOverlays != inputs_.showOverlays ||
                                inputs.isStreamHealthy != inputs_.isStreamHealthy || inputs.dots != inputs_.dots ||
                                inputs.markers != inputs_.markers || inputs.highlightPainter || inputs_.highlightPainter;
    inputs_ = std::move(inputs);
    // A debug change counts only if the layers were or are shown. For example, new bytes arriving
    // while info mode is off leave the overlay unpainted.
    const bool debugChanged = (debugShownBefore || showsDebugLayers()) && inputs_.debugImage != decodedFrom_;
    // Decoding runs whenever the bytes differ from the last attempt, shown or not. decodedFrom_
    // records the attempt even when it fails, so the same bad bytes are not tried again.
    if (inputs_.debugImage && inputs_.debugImage != decodedFrom_) {
        // A picture that does not decode leaves the previous one shown.
        QImage decoded;
        if (decoded.loadFromData(*inputs_.debugImage)) debugPicture_ = decoded;
        decodedFrom_ = inputs_.debugImage;
    }
    if (shownStream_ != inputs_.stream) {
        // The previous stream is only hidden, and only if it is still parented here. The stack
        // does not own it.
        if (shownStream_ && shownStream_->parent() == this) shownStream_->hide();
        shownStream_ = inputs_.stream;
        if (shownStream_) {
            // The stream fills the preview at whatever size the panel gives it.
            shownStream_->setMinimumSize(0, 0);
            shownStream_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
            shownStream_->setParent(this);
            shownStream_->show();
        }
    }
    // Children are placed on every call, so a new stream gets the full rect at once and the
    // overlay stays raised above it.
    placeChildren();
    if (overlayChanged || debugChanged) overlay_->update();
}

void LiveCameraPreviewStack::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeChildren();
}

void LiveCameraPreviewStack::placeChildren() {
    if (shownStream_) shownStream_->setGeometry(rect());
    overlay_->setGeometry(rect());
    overlay_->raise();
}

}  // namespace lv
