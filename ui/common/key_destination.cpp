#include "ui/common/key_destination.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

namespace lv {
namespace {

bool isTextEditor(const QWidget* widget) {
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget) ||
           qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget);
}

}  // namespace

bool focusIsInTextField() {
    for (const QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget())
        if (isTextEditor(w)) return true;
    return false;
}

bool keyBelongsElsewhere(const QWidget* home) {
    if (!home) return true;
    const QWidget* window = home->window();
    if (const QWidget* modal = QApplication::activeModalWidget(); modal && modal->window() != window) return true;
    // Keys go to the active window. With none (a window system that does not
    // report activation) only the focus can tell.
    if (const QWidget* active = QApplication::activeWindow(); active && active != window) return true;
    return focusIsInTextField();
}

}  // namespace lv
