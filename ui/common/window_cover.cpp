#include "ui/common/window_cover.h"

#include <QWidget>

namespace lv {

QRect coveringGeometry(const QWidget& window) {
    if (window.graphicsProxyWidget()) return QRect(QPoint(0, 0), window.size());
    return QRect(window.mapToGlobal(QPoint(0, 0)), window.size());
}

}  // namespace lv
