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

}  // namespace lv
