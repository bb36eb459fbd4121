#pragma once

#include <QLineEdit>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include "app/state/change_notifier.h"
#include "core/foundation/ordered.h"
#include "core/foundation/shortcut_chord.h"

namespace lv {

struct General {
    // A missing or null entry shows "0" and gives 0; otherwise the value is
    // rounded to a whole number, shown as whole-number text and returned.
    static double fillDefaultData(const QVariantMap& map, const QString& key, QLineEdit& field);
    // The same for the page's own text models over its insertion-ordered maps.
    static double fillDefaultData(const OrderedMap<QString, QVariant>& map, const QString& key,
                                  TextFieldController& field);

    // "rrggbb" in lower case. Values are not clamped: callers reading stored
    // colours clamp them first (see clampColourChannel).
    static QString rgbToHex(int red, int green, int blue);

    static int clampColourChannel(double value);

    // Command (Meta) held, or the key itself: the key belongs to a shortcut.
    static bool isPlatformShortcutChord(const QKeyEvent& event) { return lv::isPlatformShortcutChord(event); }
};

}  // namespace lv
