#pragma once

#include <QString>
#include <cstdint>

class QKeyEvent;

namespace lv {

// True when the platform's shortcut key (Command on macOS, Meta elsewhere) is
// held, or the event is that key itself: such keys belong to shortcuts, not to
// the brain's remote-control keys.
bool isPlatformShortcutChord(const QKeyEvent& event);

// The USB HID usage (keyboard page 0x07, as 0x7xxxx) of the physical key,
// from the platform's scan code; 0x70000 (usage 0, "no event") when the event
// has no physical key, 0 for a physical key the table does not know.
std::uint32_t hidUsageOf(const QKeyEvent& event);

// The key's label as bindings store it: its text when it types one, else its name.
QString logicalKeyLabel(const QKeyEvent& event);

}  // namespace lv
