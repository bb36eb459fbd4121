#include "tests/support/screenshot.h"

#include <QDir>
#include <QPixmap>

namespace lvtest {

QString saveScreenshot(const QImage& image, const QString& name) {
    const QString dir = qEnvironmentVariable("LV_SCREENSHOT_DIR");
    if (dir.isEmpty()) return {};
    QDir().mkpath(dir);
    const QString path = QDir(dir).filePath(name + QStringLiteral(".png"));
    return image.save(path) ? path : QString();
}

QString saveScreenshot(QWidget& widget, const QString& name) {
    if (qEnvironmentVariable("LV_SCREENSHOT_DIR").isEmpty()) return {};
    return saveScreenshot(widget.grab().toImage(), name);
}

}  // namespace lvtest
