#include "core/foundation/shortcut_chord.h"

#include <QKeyEvent>
#include <QKeySequence>

namespace lv {

bool isPlatformShortcutChord(const QKeyEvent& event) {
#ifdef Q_OS_MACOS
    // Qt reports Command as Control on macOS.
    constexpr auto kModifier = Qt::ControlModifier;
    constexpr int kKey = Qt::Key_Control;
#else
    constexpr auto kModifier = Qt::MetaModifier;
    constexpr int kKey = Qt::Key_Meta;
#endif
    if (event.modifiers() & kModifier) return true;
    return event.key() == kKey || event.key() == Qt::Key_Super_L || event.key() == Qt::Key_Super_R;
}

QString logicalKeyLabel(const QKeyEvent& event) {
    const QString text = event.text();
    if (text.size() == 1 && text.at(0).isPrint() && !text.at(0).isSpace()) return text;
    return QKeySequence(event.key()).toString(QKeySequence::PortableText);
}

}  // namespace lv
