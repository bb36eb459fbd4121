#pragma once

#include <QString>

class QKeyEvent;

namespace lv {

// True when the platform's shortcut key (Command on macOS, Meta elsewhere) is
// held, or the event is that key itself: such keys belong to shortcuts, not to
// the brain's remote-control keys.
bool isPlatformShortcutChord(const QKeyEvent& event);

// The key's label as bindings store it: its text when it types one, else its name.
QString logicalKeyLabel(const QKeyEvent& event);

}  // namespace lv
