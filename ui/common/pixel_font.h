#pragma once

#include <QFont>

namespace lv {

// The application's default face at a size in logical pixels, as its controls measure text.
inline QFont pixelFont(int pixelSize, bool bold = false) {
    QFont font;
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

}  // namespace lv
