#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

namespace lvtest {

// Saves a picture of `widget` as <name>.png into $LV_SCREENSHOT_DIR when that
// variable is set, so a person can look at what the tests rendered. Returns the
// path written, or an empty string.
QString saveScreenshot(QWidget& widget, const QString& name);
QString saveScreenshot(const QImage& image, const QString& name);

}  // namespace lvtest
