#pragma once

#include <QRect>

class QWidget;

namespace lv {

// Where a dialog goes to cover `window` whole: the window's place on the
// screen, or, for a window drawn on a small screen's scaled surface (where a
// dialog's place is counted from the window it opens over), that window's
// own origin. A dialog drawn on such a surface is placed again when it shows:
// the surface sizes it to its content first.
QRect coveringGeometry(const QWidget& window);

// Marks `dialog` as one that covers the whole of the window it opens over
// (the brain library, its filter): what is shown over that window, such as a
// notice, goes on the cover instead, where the user sees it.
void markAsWindowCover(QWidget& dialog);

// What lies on top of `window`: the topmost shown cover over it (a cover over
// a cover counts too), or `window` itself when none is shown. A question or
// other small dialog over the window is never a cover.
QWidget* topmostCover(QWidget* window);

}  // namespace lv
