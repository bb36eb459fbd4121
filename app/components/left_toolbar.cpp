#include "app/components/left_toolbar.h"

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace lv {
namespace {
constexpr int kItemSize = 70;
constexpr int kGap = 12;
constexpr int kPadding = 10;
constexpr int kFeedbackSize = 90;
}  // namespace

PaletteBar::PaletteBar(PaletteCallback callback, double inset, bool isLandscape, int modeBase, int itemCount,
                       QWidget* parent)
    : QWidget(parent),
      callback_(std::move(callback)),
      inset_(inset),
      isLandscape_(isLandscape),
      modeBase_(modeBase),
      itemCount_(itemCount) {
    setAttribute(Qt::WA_TranslucentBackground);
    resize(sizeHint());
}

QSize PaletteBar::sizeHint() const {
    const int lead = static_cast<int>(inset_);
    const int along = kPadding * 2 + itemCount_ * kItemSize + (itemCount_ - 1) * kGap;
    const int across = kPadding * 2 + kItemSize;
    return isLandscape_ ? QSize(lead + across, along) : QSize(along, across);
}

QRect PaletteBar::itemRect(int index) const {
    const int lead = isLandscape_ ? static_cast<int>(inset_) : 0;
    const int along = kPadding + index * (kItemSize + kGap);
    return isLandscape_ ? QRect(lead + kPadding, along, kItemSize, kItemSize)
                        : QRect(along, kPadding, kItemSize, kItemSize);
}

int PaletteBar::itemAt(QPoint position) const {
    for (int i = 0; i < itemCount_; ++i)
        if (itemRect(i).contains(position)) return i;
    return -1;
}

void PaletteBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF panel = QRectF(isLandscape_ ? inset_ : 0, 0, width() - (isLandscape_ ? inset_ : 0), height())
                             .adjusted(2, 2, -2, -2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 60));
    painter.drawRoundedRect(panel, 18, 18);
    for (int i = 0; i < itemCount_; ++i) paintItem(painter, i, itemRect(i));
}

void PaletteBar::mousePressEvent(QMouseEvent* event) {
    pressedItem_ = event->button() == Qt::LeftButton ? itemAt(event->position().toPoint()) : -1;
    pressPosition_ = event->position().toPoint();
}

void PaletteBar::mouseMoveEvent(QMouseEvent* event) {
    if (pressedItem_ < 0) return;
    if ((event->position().toPoint() - pressPosition_).manhattanLength() < QApplication::startDragDistance()) return;
    const int item = pressedItem_;
    pressedItem_ = -1;
    startDrag(item);
}

void PaletteBar::mouseReleaseEvent(QMouseEvent*) { pressedItem_ = -1; }

void PaletteBar::startDrag(int index) {
    if (callback_) callback_(QVariantMap{{QStringLiteral("modeIdx"), modeBase_ + index}});
    auto* mime = new QMimeData;
    mime->setData(kNeuronDragMime, QByteArray::number(index));
    QPixmap feedback(kFeedbackSize, kFeedbackSize);
    feedback.fill(Qt::transparent);
    {
        QPainter painter(&feedback);
        painter.setRenderHint(QPainter::Antialiasing);
        paintItem(painter, index, QRectF(0, 0, kFeedbackSize, kFeedbackSize));
    }
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->setPixmap(feedback);
    drag->setHotSpot(QPoint(kFeedbackSize / 2, kFeedbackSize / 2));
    if (drag->exec(Qt::CopyAction) == Qt::IgnoreAction && callback_)
        callback_(QVariantMap{{QStringLiteral("modeIdx"), -1}});
}

void paintPaletteNeuron(QPainter& painter, const QRectF& rect, bool excitatory) {
    const QColor body = excitatory ? QColor(0xFF, 0xD5, 0x4F) : QColor(0xF2, 0x5C, 0x54);
    const QPointF c = rect.center();
    const double r = rect.width() * 0.22;
    painter.save();
    painter.setPen(QPen(body.darker(130), rect.width() * 0.05, Qt::SolidLine, Qt::RoundCap));
    for (int k = 0; k < 5; ++k) {
        const double angle = (k * 72.0 - 90.0) * M_PI / 180.0;
        painter.drawLine(c, c + QPointF(std::cos(angle), std::sin(angle)) * rect.width() * 0.42);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(body);
    painter.drawEllipse(c, r, r);
    painter.setPen(QPen(Qt::white, rect.width() * 0.05, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(c - QPointF(r * 0.5, 0), c + QPointF(r * 0.5, 0));
    if (excitatory) painter.drawLine(c - QPointF(0, r * 0.5), c + QPointF(0, r * 0.5));
    painter.restore();
}

void LeftToolbar::paintItem(QPainter& painter, int index, const QRectF& rect) const {
    paintPaletteNeuron(painter, rect, index == 0);
}

void LiveLeftToolbar::paintItem(QPainter& painter, int index, const QRectF& rect) const {
    painter.save();
    const QColor pin = index == 0 ? QColor(0x4C, 0xAF, 0x50) : QColor(0xAB, 0x47, 0xBC);
    painter.setPen(Qt::NoPen);
    painter.setBrush(pin);
    const QPointF head = rect.center() - QPointF(0, rect.height() * 0.12);
    painter.drawEllipse(head, rect.width() * 0.2, rect.width() * 0.2);
    QPainterPath needle;
    needle.moveTo(head + QPointF(-rect.width() * 0.08, 0));
    needle.lineTo(head + QPointF(rect.width() * 0.08, 0));
    needle.lineTo(rect.center() + QPointF(0, rect.height() * 0.35));
    needle.closeSubpath();
    painter.drawPath(needle);
    painter.restore();
}

}  // namespace lv
