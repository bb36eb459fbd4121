/*
 * Reads a Qt key event three ways: whether it belongs to a platform shortcut, which physical key
 * it came from as a HID keyboard usage, and the label bindings store for it. Only hidUsageOf uses
 * the native scan code, turning it into an input-event code and searching a fixed table; the other
 * two use Qt's key, modifiers and text.
 */
#include "core/foundation/shortcut_chord.h"

#include <QKeyEvent>
#include <QKeySequence>

namespace lv {

namespace {

// Linux input-event codes (the X keycode less 8) and the HID keyboard usages they stand for.
struct UsageOfCode {
    std::uint16_t code;
    std::uint8_t usage;
};
constexpr UsageOfCode kUsages[] = {
    {30, 0x04}, {48, 0x05}, {46, 0x06}, {32, 0x07}, {18, 0x08}, {33, 0x09}, {34, 0x0a}, {35, 0x0b}, {23, 0x0c},
    {36, 0x0d}, {37, 0x0e}, {38, 0x0f}, {50, 0x10}, {49, 0x11}, {24, 0x12}, {25, 0x13}, {16, 0x14}, {19, 0x15},
    {31, 0x16}, {20, 0x17}, {22, 0x18}, {47, 0x19}, {17, 0x1a}, {45, 0x1b}, {21, 0x1c}, {44, 0x1d}, {2, 0x1e},
    {3, 0x1f},  {4, 0x20},  {5, 0x21},  {6, 0x22},  {7, 0x23},  {8, 0x24},  {9, 0x25},  {10, 0x26}, {11, 0x27},
    {28, 0x28}, {1, 0x29},  {14, 0x2a}, {15, 0x2b}, {57, 0x2c}, {12, 0x2d}, {13, 0x2e}, {26, 0x2f}, {27, 0x30},
    {43, 0x31}, {39, 0x33}, {40, 0x34}, {41, 0x35}, {51, 0x36}, {52, 0x37}, {53, 0x38}, {58, 0x39}, {59, 0x3a},
    {60, 0x3b}, {61, 0x3c}, {62, 0x3d}, {63, 0x3e}, {64, 0x3f}, {65, 0x40}, {66, 0x41}, {67, 0x42}, {68, 0x43},
    {87, 0x44}, {88, 0x45}, {99, 0x46}, {70, 0x47}, {119, 0x48}, {110, 0x49}, {102, 0x4a}, {104, 0x4b},
    {111, 0x4c}, {107, 0x4d}, {109, 0x4e}, {106, 0x4f}, {105, 0x50}, {108, 0x51}, {103, 0x52}, {69, 0x53},
    {98, 0x54}, {55, 0x55}, {74, 0x56}, {78, 0x57}, {96, 0x58}, {79, 0x59}, {80, 0x5a}, {81, 0x5b}, {75, 0x5c},
    {76, 0x5d}, {77, 0x5e}, {71, 0x5f}, {72, 0x60}, {73, 0x61}, {82, 0x62}, {83, 0x63}, {86, 0x64}, {127, 0x65},
    {29, 0xe0}, {42, 0xe1}, {56, 0xe2}, {125, 0xe3}, {97, 0xe4}, {54, 0xe5}, {100, 0xe6}, {126, 0xe7},
};
constexpr std::uint32_t kKeyboardPage = 0x70000;
// X keycodes are the Linux input-event codes moved up by 8.
constexpr quint32 kXKeycodeOffset = 8;

}  // namespace

std::uint32_t hidUsageOf(const QKeyEvent& event) {
    const quint32 scan = event.nativeScanCode();
    // A zero scan code without a Qt key reports the page alone; with a Qt key it answers 0, like
    // an unknown physical key.
    if (scan == 0) return event.key() == 0 || event.key() == Qt::Key_unknown ? kKeyboardPage : 0;
    // The scan code is unsigned, so codes below the offset skip the lookup rather than wrap
    // around; the table is searched linearly and the first match wins.
    if (scan >= kXKeycodeOffset)
        for (const auto& entry : kUsages)
            if (entry.code == scan - kXKeycodeOffset) return kKeyboardPage | entry.usage;
    return 0;
}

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
    // A single printable, non-blank character is the label as typed, so a shifted symbol keeps its
    // shifted form; space and longer text fall back to the key's portable name.
    if (text.size() == 1 && text.at(0).isPrint() && !text.at(0).isSpace()) return text;
    return QKeySequence(event.key()).toString(QKeySequence::PortableText);
}

}  // namespace lv
