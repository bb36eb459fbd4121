#include "ui/common/window_cover.h"

#include <QWidget>

namespace lv {

QRect coveringGeometry(const QWidget& window) {
    if (window.graphicsProxyWidget()) return QRect(QPoint(0, 0), window.size());
    return QRect(window.mapToGlobal(QPoint(0, 0)), window.size());
}

namespace {
constexpr const char* kCoversWindow = "lvCoversWindow";
}

void markAsWindowCover(QWidget& dialog) { dialog.setProperty(kCoversWindow, true); }

QWidget* topmostCover(QWidget* window) {
    QWidget* top = window;
    while (top) {
        QWidget* next = nullptr;
        // The covers over `top` are its own descendants; of two at once, the later one opened over the other.
        for (QWidget* widget : top->findChildren<QWidget*>())
            if (widget != top && widget->isWindow() && widget->isVisible() && widget->property(kCoversWindow).toBool() &&
                widget->parentWidget() && widget->parentWidget()->window() == top)
                next = widget;
        if (!next) break;
        top = next;
    }
    return top;
}

}  // namespace lv
