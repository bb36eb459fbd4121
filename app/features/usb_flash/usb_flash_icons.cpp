/*
 * Draws the dialog's line icons with QPainter on a 24-unit grid and turns them into pixmaps and
 * icons. usbFlashIconPixmap makes a transparent pixmap sized in device pixels, scales the painter
 * so the grid fills the requested logical size, and lets draw stroke the chosen shape.
 * usbFlashIcon bundles a 1x and a 2x pixmap of the same icon, so Qt can choose the sharper one for
 * the screen.
 */
#include "app/features/usb_flash/usb_flash_icons.h"

#include <QPainter>
#include <QPainterPath>

namespace lv {

namespace {

// Every icon is drawn on a 24-unit grid.
void draw(QPainter& p, UsbFlashIcon icon, const QColor& color) {
    // Widths are in grid units, so they scale with the icon. At size 24 the stroke is 2 logical
    // pixels, and at size 12 it is 1. Round caps and joins soften the ends of the open polylines.
    QPen pen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (icon) {
        case UsbFlashIcon::usb:
        // The two share one drawing. usbOff only adds the diagonal strike at the end.
        case UsbFlashIcon::usbOff: {
            p.drawLine(QPointF(12, 3), QPointF(12, 19));
            // The brush is set just for the filled end of the plug and cleared at once, so the
            // shapes drawn after it stay outlines.
            p.setBrush(color);
            p.drawEllipse(QPointF(12, 20), 2, 2);
            p.setBrush(Qt::NoBrush);
            QPolygonF head;
            head << QPointF(9.5, 5.5) << QPointF(12, 2.5) << QPointF(14.5, 5.5);
            p.drawPolyline(head);
            p.drawPolyline(QPolygonF{QPointF(12, 15), QPointF(6.5, 11.5), QPointF(6.5, 8.5)});
            p.drawEllipse(QPointF(6.5, 7.5), 1.3, 1.3);
            p.drawPolyline(QPolygonF{QPointF(12, 12.5), QPointF(17.5, 9.5), QPointF(17.5, 7)});
            p.drawRect(QRectF(16.2, 4.7, 2.6, 2.6));
            if (icon == UsbFlashIcon::usbOff) p.drawLine(QPointF(3.5, 3.5), QPointF(20.5, 20.5));
            break;
        }
        case UsbFlashIcon::memoryChip: {
            p.drawRoundedRect(QRectF(6, 6, 12, 12), 1.5, 1.5);
            p.drawRect(QRectF(9.5, 9.5, 5, 5));
            // Three pins on each side at 9, 12 and 15, each running from the body's edge (6 or 18)
            // out to 2.5 or 21.5.
            for (double at : {9.0, 12.0, 15.0}) {
                p.drawLine(QPointF(at, 2.5), QPointF(at, 6));
                p.drawLine(QPointF(at, 18), QPointF(at, 21.5));
                p.drawLine(QPointF(2.5, at), QPointF(6, at));
                p.drawLine(QPointF(18, at), QPointF(21.5, at));
            }
            break;
        }
        case UsbFlashIcon::chevronRight:
            p.drawPolyline(QPolygonF{QPointF(9.5, 6), QPointF(15.5, 12), QPointF(9.5, 18)});
            break;
        case UsbFlashIcon::checkCircleOutline:
            p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
            p.drawPolyline(QPolygonF{QPointF(7.5, 12.5), QPointF(10.5, 15.5), QPointF(16.5, 9)});
            break;
        case UsbFlashIcon::checkCircle:
            // A filled disc in the given color, then a white pen for the tick. The tick stays
            // white whatever color is passed in, so it shows against the disc.
            p.setBrush(color);
            p.drawEllipse(QPointF(12, 12), 10, 10);
            p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPolyline(QPolygonF{QPointF(7.5, 12.5), QPointF(10.5, 15.5), QPointF(16.5, 9)});
            break;
        // The folder is two paths: an open back outline whose tab rises to y 5.5, and a closed,
        // slanted front flap drawn over it from y 10.5 down.
        case UsbFlashIcon::folderOpen: {
            QPainterPath back;
            back.moveTo(3, 18.5);
            back.lineTo(3, 5.5);
            back.lineTo(9, 5.5);
            back.lineTo(11, 7.5);
            back.lineTo(19, 7.5);
            back.lineTo(19, 10);
            p.drawPath(back);
            QPainterPath front;
            front.moveTo(3, 18.5);
            front.lineTo(6, 10.5);
            front.lineTo(21.5, 10.5);
            front.lineTo(18.5, 18.5);
            front.closeSubpath();
            p.drawPath(front);
            break;
        }
        case UsbFlashIcon::block:
            p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
            p.drawLine(QPointF(5.3, 5.3), QPointF(18.7, 18.7));
            break;
        // Each corner of the triangle is rounded with a quadratic curve, and straight lines run
        // between them.
        case UsbFlashIcon::warningRounded: {
            QPainterPath triangle;
            triangle.moveTo(10.3, 4.2);
            triangle.quadTo(12, 1.6, 13.7, 4.2);
            triangle.lineTo(21.2, 17.6);
            triangle.quadTo(22.4, 20.5, 19.4, 20.5);
            triangle.lineTo(4.6, 20.5);
            triangle.quadTo(1.6, 20.5, 2.8, 17.6);
            triangle.closeSubpath();
            p.drawPath(triangle);
            p.drawLine(QPointF(12, 9), QPointF(12, 13.5));
            p.setBrush(color);
            // A tiny filled ellipse. With the round 2-unit pen around it, this reads as the dot of
            // the exclamation mark.
            p.drawEllipse(QPointF(12, 17), 0.6, 0.6);
            break;
        }
        case UsbFlashIcon::errorOutline:
            p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
            p.drawLine(QPointF(12, 7), QPointF(12, 13));
            p.setBrush(color);
            p.drawEllipse(QPointF(12, 16.5), 0.6, 0.6);
            break;
        case UsbFlashIcon::close:
            p.drawLine(QPointF(6, 6), QPointF(18, 18));
            p.drawLine(QPointF(18, 6), QPointF(6, 18));
            break;
    }
}

}  // namespace

QPixmap usbFlashIconPixmap(UsbFlashIcon icon, const QColor& color, int size, qreal devicePixelRatio) {
    // Multiplying by the ratio gives device pixels. For example, size 24 at ratio 2 makes a 48×48
    // pixmap, which setDevicePixelRatio then presents as 24 logical pixels.
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    // A new QPixmap's contents are undefined, so it is cleared to transparent before anything is
    // painted.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Maps the 24-unit grid onto the logical size. Size 24 gives a scale of 1.0, and size 16 gives
    // about 0.667.
    p.scale(size / 24.0, size / 24.0);
    draw(p, icon, color);
    return pixmap;
}

// Adds both a 1x and a 2x rendering of the same logical size, so the icon looks sharp on standard
// and high-density screens.
QIcon usbFlashIcon(UsbFlashIcon icon, const QColor& color, int size) {
    QIcon result;
    result.addPixmap(usbFlashIconPixmap(icon, color, size, 1.0));
    result.addPixmap(usbFlashIconPixmap(icon, color, size, 2.0));
    return result;
}

}  // namespace lv
