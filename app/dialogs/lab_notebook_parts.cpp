/*
 * Paints the lab notebook's shared parts with QPainter. paintNotebookGlyph draws each glyph as
 * strokes inside a square centred in the given box, and NotebookButton and NotebookAddPill call it
 * from their paintEvent for their icons. Both widgets derive from TapDarken: they read isPressed()
 * to darken their fill while held and take their action through onTap. NotebookButton works
 * entirely from its Look, sizing itself from the label and icon slots and shrinking its font at
 * paint time when the label would not fit. The pill fixes its size once, at construction, from its
 * own sizeHint.
 */
#include "app/dialogs/lab_notebook_parts.h"

#include <QPainter>
#include <QPainterPath>

#include "ui/common/svg_drawing.h"

namespace lv {

// Works on a copy, so the caller's font is left as it was.
QFont notebookFont(const QFont& base, int pixels, bool bold) {
    QFont f = base;
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

void paintNotebookGlyph(QPainter& p, NotebookGlyph glyph, const QRectF& box, const QColor& color) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The glyph is drawn in the largest square that fits in the box, centred; a 30×20 box gives s
    // = 20 and r is the 20×20 square in its middle.
    const double s = std::min(box.width(), box.height());
    const QRectF r(box.center() - QPointF(s / 2, s / 2), QSizeF(s, s));
    const QPointF c = r.center();
    // The stroke grows with the glyph but never drops below 1.5 px: s = 10 gives 1.5, s = 20 gives
    // 2.4.
    QPen pen(color, std::max(1.5, s * 0.12), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // k is the half-extent most glyphs use, so their lines span 60% of the square.
    const double k = s * 0.3;
    switch (glyph) {
        case NotebookGlyph::close:
            p.drawLine(c + QPointF(-k, -k), c + QPointF(k, k));
            p.drawLine(c + QPointF(k, -k), c + QPointF(-k, k));
            break;
        case NotebookGlyph::back:
        case NotebookGlyph::forward: {
            // dir mirrors the x coordinates so one set of lines draws both arrows: the shaft runs
            // from -dir*k to dir*k and both barbs lead back from the head at dir*k.
            const double dir = glyph == NotebookGlyph::back ? -1 : 1;
            p.drawLine(c + QPointF(-dir * k, 0), c + QPointF(dir * k, 0));
            p.drawLine(c + QPointF(dir * k, 0), c + QPointF(dir * k * 0.1, -k * 0.9));
            p.drawLine(c + QPointF(dir * k, 0), c + QPointF(dir * k * 0.1, k * 0.9));
            break;
        }
        case NotebookGlyph::edit: {
            // A pencil lying from bottom left to top right.
            pen.setWidthF(std::max(1.2, s * 0.09));
            p.setPen(pen);
            QPainterPath pencil;
            pencil.moveTo(c + QPointF(-k * 1.1, k * 1.1));
            pencil.lineTo(c + QPointF(-k * 0.95, k * 0.45));
            pencil.lineTo(c + QPointF(k * 0.55, -k * 1.05));
            pencil.lineTo(c + QPointF(k * 1.15, -k * 0.45));
            pencil.lineTo(c + QPointF(-k * 0.35, k * 1.05));
            pencil.closeSubpath();
            p.drawPath(pencil);
            // The short cross line marks off a band near the pencil's top right end.
            p.drawLine(c + QPointF(k * 0.25, -k * 0.75), c + QPointF(k * 0.85, -k * 0.15));
            break;
        }
        case NotebookGlyph::remove:
            // The bin comes from an SVG drawing, tinted to the colour and fitted to the square r
            // rather than to the whole box.
            SvgDrawing(QStringLiteral("assets/icons/Delete.svg")).paintTinted(p, r, color);
            break;
        case NotebookGlyph::plus:
            p.drawLine(c + QPointF(-k, 0), c + QPointF(k, 0));
            p.drawLine(c + QPointF(0, -k), c + QPointF(0, k));
            break;
        case NotebookGlyph::handle:
            pen.setWidthF(std::max(1.5, s * 0.1));
            p.setPen(pen);
            // Three bars, one through the centre and one 0.7k above and below it.
            for (double dy : {-k * 0.7, 0.0, k * 0.7}) p.drawLine(c + QPointF(-k, dy), c + QPointF(k, dy));
            break;
        case NotebookGlyph::noNotes: {
            // A notepad with its lines, struck through.
            pen.setWidthF(std::max(1.5, s * 0.05));
            p.setPen(pen);
            // The pad is 60% of s wide and 76% tall, centred on c.
            const QRectF pad(c.x() - s * 0.3, c.y() - s * 0.38, s * 0.6, s * 0.76);
            p.drawRoundedRect(pad, s * 0.06, s * 0.06);
            for (int line = 1; line <= 3; ++line) {
                // The lines sit at 1/4.5, 2/4.5 and 3/4.5 of the pad's height below its top,
                // pushed down by 5% of s; for s = 100 the pad is 76 tall, so the first line lies
                // about 16.9 + 5 below its top.
                const double y = pad.top() + pad.height() * line / 4.5 + s * 0.05;
                p.drawLine(QPointF(pad.left() + s * 0.1, y), QPointF(pad.right() - s * 0.1, y));
            }
            // The strike runs from the square's top left to its bottom right, inset 12% of s at
            // each end.
            p.drawLine(r.topLeft() + QPointF(s * 0.12, s * 0.12), r.bottomRight() - QPointF(s * 0.12, s * 0.12));
            break;
        }
    }
    // Restores the caller's pen, brush and render hints that save() kept.
    p.restore();
}

// ---- NotebookButton

NotebookButton::NotebookButton(Look look, std::function<void()> action, bool enabled, QWidget* parent)
    : TapDarken(parent), look_(std::move(look)) {
    // The label goes into the object name, so each button can be found by its text.
    setObjectName(QStringLiteral("notebookButton_") + look_.label);
    QFont f = font();
    f.setPixelSize(look_.fontSize);
    f.setBold(true);
    setFont(f);
    setEnabled(enabled);
    // A disabled button keeps no action, so that not even a direct tap runs one.
    if (enabled) onTap = std::move(action);
    setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(look_.height);
}

QSize NotebookButton::sizeHint() const {
    // Label width plus 24 px of padding, plus half the height and a 5 px gap for each icon; height
    // 38, a 100 px label and one icon give 100 + 24 + 19 + 5 = 148, raised to minWidth if that is
    // larger.
    const int icon = look_.height / 2;
    int width = fontMetrics().horizontalAdvance(look_.label) + 24;
    if (look_.iconBefore) width += icon + 5;
    if (look_.iconAfter) width += icon + 5;
    return {std::max(width, look_.minWidth), look_.height};
}

// Layouts may squeeze the button, but never below 40 px or its minWidth.
QSize NotebookButton::minimumSizeHint() const { return {std::max(look_.minWidth, 40), look_.height}; }

void NotebookButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts a 1 px border on pixel centres, so it is neither blurred nor cut
    // off by the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(look_.border ? QPen(*look_.border, 1) : QPen(Qt::NoPen));
    p.setBrush(isPressed() ? look_.background.darker(112) : look_.background);
    p.drawRoundedRect(box, look_.radius, look_.radius);

    const double icon = look_.height / 2.0;
    // Long labels on a narrow button get a smaller font before they are cut.
    QFont text = font();
    const double icons = (look_.iconBefore ? icon + 5 : 0) + (look_.iconAfter ? icon + 5 : 0);
    // The font shrinks one pixel at a time until the label and icon slots fit within the width
    // less 12 px of margin, stopping at 9 px.
    while (text.pixelSize() > 9 && QFontMetrics(text).horizontalAdvance(look_.label) + icons > width() - 12)
        text.setPixelSize(text.pixelSize() - 1);
    // The label's width is capped at the room left over, so a label still too long at 9 px is
    // elided to that room.
    const double labelWidth = std::min<double>(QFontMetrics(text).horizontalAdvance(look_.label), width() - 12 - icons);
    // Centres the whole run of icons and label across the button.
    double x = (width() - labelWidth - icons) / 2;
    const double midY = height() / 2.0;
    if (look_.iconBefore) {
        paintNotebookGlyph(p, *look_.iconBefore, QRectF(x, midY - icon / 2, icon, icon), look_.foreground);
        x += icon + 5;
    }
    p.setFont(text);
    p.setPen(look_.foreground);
    p.drawText(QRectF(x, 0, labelWidth, height()), Qt::AlignCenter,
               QFontMetrics(text).elidedText(look_.label, Qt::ElideRight, static_cast<int>(labelWidth) + 1));
    x += labelWidth + 5;
    if (look_.iconAfter)
        paintNotebookGlyph(p, *look_.iconAfter, QRectF(x, midY - icon / 2, icon, icon), look_.foreground);
}

// ---- NotebookAddPill

NotebookAddPill::NotebookAddPill(bool large, QWidget* parent) : TapDarken(parent), large_(large) {
    // The two sizes get different object names, so they can be told apart.
    setObjectName(large ? QStringLiteral("addAnnotationPillLarge") : QStringLiteral("addAnnotationPill"));
    QFont f = font();
    f.setPixelSize(large ? 16 : 13);
    f.setBold(true);
    setFont(f);
    // Fixed to its sizeHint, so the pill never stretches with its layout.
    setFixedSize(sizeHint());
}

QSize NotebookAddPill::sizeHint() const {
    const int height = large_ ? 46 : 34;
    // Width is the label, plus the height (which covers the left inset, an icon half as tall and
    // its 6 px gap), plus 30 or 20 px; the small pill is 34 tall, the large one 46.
    return {fontMetrics().horizontalAdvance(QStringLiteral("Add Annotation")) + height + (large_ ? 30 : 20), height};
}

void NotebookAddPill::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QColor fill(notebookstyle::kAccent);
    p.setPen(Qt::NoPen);
    p.setBrush(isPressed() ? fill.darker(115) : fill);
    // A radius of half the height makes both ends semicircles.
    p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    const double icon = height() * 0.5;
    const double left = large_ ? 16 : 11;
    // The "+" is half the pill's height, vertically centred, 16 or 11 px in from the left; the
    // label starts 6 px after it.
    paintNotebookGlyph(p, NotebookGlyph::plus, QRectF(left, (height() - icon) / 2, icon, icon), Qt::white);
    p.setPen(Qt::white);
    p.drawText(QRectF(left + icon + 6, 0, width() - left - icon - 6, height()), Qt::AlignVCenter | Qt::AlignLeft,
               QStringLiteral("Add Annotation"));
}

}  // namespace lv
