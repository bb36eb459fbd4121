#pragma once

#include <QColor>
#include <QPalette>
#include <memory>
#include <vector>

#include "ui/theme/lumenvole_tokens.h"

class QApplication;
class QWidget;

namespace lv {

// The roles of a Material 3 colour scheme.
struct ColorScheme {
    QColor primary, onPrimary, primaryContainer, onPrimaryContainer;
    QColor primaryFixed, primaryFixedDim, onPrimaryFixed, onPrimaryFixedVariant;
    QColor secondary, onSecondary, secondaryContainer, onSecondaryContainer;
    QColor secondaryFixed, secondaryFixedDim, onSecondaryFixed, onSecondaryFixedVariant;
    QColor tertiary, onTertiary, tertiaryContainer, onTertiaryContainer;
    QColor tertiaryFixed, tertiaryFixedDim, onTertiaryFixed, onTertiaryFixedVariant;
    QColor error, onError, errorContainer, onErrorContainer;
    QColor surface, onSurface, surfaceDim, surfaceBright;
    QColor surfaceContainerLowest, surfaceContainerLow, surfaceContainer, surfaceContainerHigh,
        surfaceContainerHighest;
    QColor onSurfaceVariant;
    QColor outline, outlineVariant, shadow, scrim, inverseSurface, onInverseSurface, inversePrimary, surfaceTint;

    bool operator==(const ColorScheme&) const = default;
};

struct ThemeData {
    enum class Brightness { light, dark };

    Brightness brightness = Brightness::light;
    bool useMaterial3 = true;
    ColorScheme colorScheme;
    std::vector<std::shared_ptr<const ThemeExtension>> extensions;

    template <class T>
    const T* extension() const {
        for (const auto& e : extensions)
            if (const auto* found = dynamic_cast<const T*>(e.get())) return found;
        return nullptr;
    }

    // The scheme's roles as a Qt palette, for the stock widgets inside the custom ones.
    QPalette palette() const;
};

// The application's one theme and the way views find the theme that applies to them.
class LumenvoleTheme {
public:
    // Made on first use and kept for the program's life.
    static const std::shared_ptr<const ThemeData>& light();

    // Makes `theme` the application's theme and its palette the application's palette.
    static void install(QApplication& app, std::shared_ptr<const ThemeData> theme = light());

    // Gives `widget` and everything inside it a theme of its own.
    static void setOverride(QWidget& widget, std::shared_ptr<const ThemeData> theme);

    // The theme of the nearest ancestor (or the widget itself) that has one,
    // else the installed theme; null when neither exists.
    static const ThemeData* of(const QWidget* widget);

    // The tokens of the theme that applies to `widget`, or null when it carries none.
    static const LumenvoleTokens* tokensOf(const QWidget* widget);
};

}  // namespace lv
