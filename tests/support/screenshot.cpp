#include "tests/support/screenshot.h"

#include <QDir>
#include <QPixmap>

namespace lvtest {

QString saveScreenshot(QWidget& widget, const QString& name) {
    const QString dir = qEnvironmentVariable("LV_SCREENSHOT_DIR");
    if (dir.isEmpty()) return {};
    QDir().mkpath(dir);
    const QString path = QDir(dir).filePath(name + QStringLiteral(".png"));
    return widget.grab().save(path) ? path : QString();
}

}  // namespace lvtest
