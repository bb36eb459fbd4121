/*
 * Draws one annotation row and turns pointer input on it into taps, delete taps and handle drags.
 * Every part's position comes from box(): the badge and thumbnail are laid from its left edge, the
 * handle and delete zones from its right edge, and the text fills the space between them, so
 * painting and hit-testing use the same rectangles. A press records which zone it hit. Moving from
 * the handle zone past the drag distance becomes a drag reported through the drag callbacks;
 * otherwise the release fires the delete or tap callback. A non-interactive row lets mouse events
 * pass through, and a ghosted row paints nothing.
 */
#include "app/dialogs/lab_notebook_annotation_row.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include "app/dialogs/lab_notebook_parts.h"
#include "ui/common/soft_shadow.h"

namespace lv {
namespace {

using namespace notebookstyle;

// kPad is the inner padding of the box, kBadge the badge diameter, and kIcon the side of the
// square delete and handle zones.
constexpr int kPad = 10;
constexpr int kBadge = 26;
constexpr int kIcon = 30;

// Lays `text` out in `width` and keeps at most `maxLines`, ending the last kept one with an ellipsis when cut.
QStringList clampLines(const QString& text, const QFont& font, double width, int maxLines) {
    QStringList lines;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // Once maxLines - 1 lines are kept, the current line is the last one allowed. With
        // maxLines 1 this is the very first line, so the whole text is elided onto it. Text that
        // fits in fewer lines ends the loop when createLine returns an invalid line.
        if (lines.size() == maxLines - 1) {
            // The last allowed line takes the rest of the text, cut to fit.
            const QString rest = text.mid(line.textStart()).simplified();
            lines << QFontMetricsF(font).elidedText(rest, Qt::ElideRight, width);
            break;
        }
        // Trimming drops the spaces that word wrapping leaves at line edges.
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    // Reached after the loop ends or after the break, so every beginLayout is paired with this
    // call.
    layout.endLayout();
    return lines;
}

}  // namespace

LabNotebookAnnotationRow::LabNotebookAnnotationRow(std::shared_ptr<const BrainAnnotation> annotation, int index,
                                                   Options options, QWidget* parent)
    : QWidget(parent), annotation_(std::move(annotation)), index_(index), options_(options) {
    // The index also appears on the badge, one-based.
    setObjectName(QStringLiteral("annotationRow%1").arg(index));
    // Bytes that are not a picture show the plain square, like no bytes at all.
    if (annotation_ && !annotation_->thumbnail.isEmpty()) thumbnail_ = QImage::fromData(annotation_->thumbnail);
    // For a list row this is 72 + 8 + 0 = 80. For the raised copy the panel builds (margin 0,
    // shadow room 10) it is 72 + 0 + 20 = 92.
    setFixedHeight(kBoxHeight + options_.marginBelow + 2 * options_.shadowRoom);
    // Mouse events pass through to the widgets underneath, so a non-interactive copy under the
    // pointer does not take the drag's events.
    if (!options_.interactive) setAttribute(Qt::WA_TransparentForMouseEvents);
    else setCursor(Qt::PointingHandCursor);
}

// Each noun drops its "s" only for exactly one. For example, (2, 1) gives "2 neurons  •  1
// synapse".
QString LabNotebookAnnotationRow::countsText(int neurons, int synapses) {
    return QStringLiteral("%1 neuron%2  \u2022  %3 synapse%4")
        .arg(neurons)
        .arg(neurons == 1 ? QString() : QStringLiteral("s"))
        .arg(synapses)
        .arg(synapses == 1 ? QString() : QStringLiteral("s"));
}

QRectF LabNotebookAnnotationRow::box() const {
    const double room = options_.shadowRoom;
    // The box is inset by the shadow room on every side, plus 2 px on each side and 1 px at the
    // top. Example: width 400 with no room gives (2, 1, 396, 70).
    return QRectF(room + 2, room + 1, width() - 2 * room - 4, kBoxHeight - 2);
}

QRect LabNotebookAnnotationRow::handleZone() const {
    const QRectF b = box();
    // A 30 px square, kPad in from the box's right edge and vertically centred. With box right 398
    // it spans x 358 to 388.
    return QRectF(b.right() - kPad - kIcon, b.center().y() - kIcon / 2.0, kIcon, kIcon).toAlignedRect();
}

QRect LabNotebookAnnotationRow::deleteZone() const {
    const QRect handle = handleZone();
    // Sits one icon plus a 6 px gap to the left of the handle.
    return handle.translated(-kIcon - 6, 0);
}

QRectF LabNotebookAnnotationRow::textBox() const {
    const QRectF b = box();
    // Left edge of the text is the pad, badge, 10 px gap, thumbnail and 12 px gap: box left + 110.
    const double left = b.left() + kPad + kBadge + 10 + kThumbnailSize + 12;
    // The text ends 8 px before the delete zone. The width never drops below 10 px, so a very
    // narrow row still gets a positive layout width.
    return QRectF(left, b.top() + 8, std::max(10.0, deleteZone().left() - 8 - left), b.height() - 16);
}

QStringList LabNotebookAnnotationRow::descriptionLines() const {
    // Uses the same font and width as paintEvent, so the lines returned are the ones drawn.
    return clampLines(annotation_ ? annotation_->description : QString(), notebookFont(font(), 14, true), textBox().width(), 2);
}

void LabNotebookAnnotationRow::setGhost(bool ghost) {
    if (ghost_ == ghost) return;
    ghost_ = ghost;
    update();
}

void LabNotebookAnnotationRow::paintEvent(QPaintEvent*) {
    if (ghost_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF b = box();
    QPainterPath shape;
    shape.addRoundedRect(b, 14, 14);
    // A raised copy gets a shadow scaled to its room: room 10 gives a 3 px offset and a blur of
    // about 3.3. Interactive list rows get a faint shadow, and other rows get none.
    if (options_.shadowRoom > 0)
        paintSoftShadow(p, shape, QPointF(0, 3), options_.shadowRoom / 3.0, QColor(0, 0, 0, 70));
    else if (options_.interactive)
        paintSoftShadow(p, shape, QPointF(0, 1.5), 1.2, QColor(0, 0, 0, 30));
    p.fillPath(shape, Qt::white);
    p.setPen(QPen(options_.borderColor, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);

    // Number badge.
    const QRectF badge(b.left() + kPad, b.center().y() - kBadge / 2.0, kBadge, kBadge);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(kAccent));
    p.drawEllipse(badge);
    p.setPen(Qt::white);
    p.setFont(notebookFont(font(), 13, true));
    p.drawText(badge, Qt::AlignCenter, QString::number(index_ + 1));

    // Thumbnail, cropped to fill, or the plain square.
    const QRectF square(badge.right() + 10, b.center().y() - kThumbnailSize / 2.0, kThumbnailSize, kThumbnailSize);
    QPainterPath clip;
    clip.addRoundedRect(square, 8, 8);
    if (thumbnail_.isNull()) {
        p.fillPath(clip, QColor(kPlaceholderBlue));
    } else {
        // Expanding scaling makes the shorter side fill the 52 px square. The offset then takes
        // the middle of the longer side: a 104×52 image keeps its size and is cropped from x 26.
        const QImage scaled = thumbnail_.scaled(square.size().toSize(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        const QPointF offset((scaled.width() - kThumbnailSize) / 2.0, (scaled.height() - kThumbnailSize) / 2.0);
        // Save and restore limit the rounded clip to the thumbnail, so the text drawn later is not
        // clipped.
        p.save();
        p.setClipPath(clip);
        p.drawImage(square.topLeft(), scaled, QRectF(offset, square.size()));
        p.restore();
    }

    // Description over its counts.
    const QRectF text = textBox();
    const QFont descriptionFont = notebookFont(font(), 14, true);
    const QFontMetricsF fm(descriptionFont);
    const QStringList lines = descriptionLines();
    const QFont countsFont = notebookFont(font(), 12);
    const double countsHeight = QFontMetricsF(countsFont).height();
    // Height of the description lines, a 3 px gap and the counts line; y starts half of that above
    // the box's middle, so the block is vertically centred.
    const double total = lines.size() * fm.height() + 3 + countsHeight;
    double y = b.center().y() - total / 2;
    p.setPen(QColor(kDarkText));
    p.setFont(descriptionFont);
    for (const QString& line : lines) {
        p.drawText(QRectF(text.left(), y, text.width(), fm.height()), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += fm.height();
    }
    p.setFont(countsFont);
    p.setPen(QColor(kMutedText));
    // Without an annotation both counts read 0.
    const int neurons = annotation_ ? static_cast<int>(annotation_->neuronKeys.size()) : 0;
    const int synapses = annotation_ ? static_cast<int>(annotation_->edgeStrings.size()) : 0;
    p.drawText(QRectF(text.left(), y + 3, text.width(), countsHeight), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(countsFont).elidedText(countsText(neurons, synapses), Qt::ElideRight, text.width()));

    paintNotebookGlyph(p, NotebookGlyph::remove, QRectF(deleteZone()).adjusted(3, 3, -3, -3), QColor(kDeleteRed));
    paintNotebookGlyph(p, NotebookGlyph::handle, QRectF(handleZone()).adjusted(4, 4, -4, -4), QColor(0xFF9E9E9E));
}

void LabNotebookAnnotationRow::mousePressEvent(QMouseEvent* event) {
    if (!options_.interactive || event->button() != Qt::LeftButton) return;
    event->accept();
    const QPoint at = event->position().toPoint();
    // The delete zone is tested before the handle zone; a press anywhere else counts as the body.
    pressed_ = deleteZone().contains(at) ? Zone::remove : handleZone().contains(at) ? Zone::handle : Zone::body;
    pressGlobal_ = event->globalPosition();
    dragging_ = false;
}

void LabNotebookAnnotationRow::mouseMoveEvent(QMouseEvent* event) {
    // Only a press on the handle can start a drag; moves after other presses are ignored.
    if (pressed_ != Zone::handle) return;
    event->accept();
    const QPointF global = event->globalPosition();
    if (!dragging_) {
        // A vertical drag begins once the pointer has left the slop; a still press stays a tap.
        if (std::abs(global.y() - pressGlobal_.y()) < QApplication::startDragDistance()) return;
        dragging_ = true;
        // The move that crosses the slop reports only the start; later moves report updates.
        if (onDragStart) onDragStart(global);
        return;
    }
    if (onDragUpdate) onDragUpdate(global);
}

void LabNotebookAnnotationRow::mouseReleaseEvent(QMouseEvent* event) {
    // Ignored when no zone was recorded, for example after a non-left press or on a
    // non-interactive row.
    if (event->button() != Qt::LeftButton || pressed_ == Zone::none) return;
    event->accept();
    // The zone is copied and cleared before any callback runs, so the row is already reset if the
    // callback rebuilds the list.
    const Zone zone = pressed_;
    pressed_ = Zone::none;
    if (dragging_) {
        dragging_ = false;
        // The callback is called through a local copy, so that copy stays alive even if the row is
        // destroyed during the call.
        if (auto end = onDragEnd) end();
        return;
    }
    const QPoint at = event->position().toPoint();
    // Releasing outside the row cancels the tap.
    if (!rect().contains(at)) return;
    // The action may rebuild the list and retire this row.
    if (zone == Zone::remove) {
        // A delete needs both the press and the release inside the delete zone. A press there
        // released elsewhere does nothing and does not fall back to a tap.
        if (deleteZone().contains(at))
            if (auto remove = onDeleteTap) remove();
        return;
    }
    // A body or handle press released without dragging is a tap.
    if (auto tap = onTap) tap();
}

}  // namespace lv
