/*
 * Builds the application's light theme and finds the theme that applies to a widget. `install`
 * stores one theme for the whole application and sets its palette; `setOverride` attaches a
 * `ThemeScope` child that holds a theme for one widget and everything inside it. `of` walks up
 * from a widget to the nearest scope and, when there is none, returns the installed theme;
 * `tokensOf` reads the token extension from that result.
 */
#include "ui/theme/lumenvole_theme.h"

#include <QApplication>
#include <QWidget>

namespace lv {
namespace {

// The value is read as 0xAARRGGBB, with alpha in the top byte.
QColor argb(unsigned int value) { return QColor::fromRgba(value); }

ColorScheme lightScheme() {
    const QColor white = argb(0xFFFFFFFF);
    const QColor black = argb(0xFF000000);
    ColorScheme s;
    s.primary = argb(0xFF68548E);
    s.onPrimary = white;
    s.primaryContainer = argb(0xFFEBDDFF);
    s.onPrimaryContainer = argb(0xFF4F3D74);
    s.primaryFixed = argb(0xFFEBDDFF);
    s.primaryFixedDim = argb(0xFFD3BCFD);
    s.onPrimaryFixed = argb(0xFF230F46);
    s.onPrimaryFixedVariant = argb(0xFF4F3D74);
    s.secondary = argb(0xFF635B70);
    s.onSecondary = white;
    s.secondaryContainer = argb(0xFFE9DEF8);
    s.onSecondaryContainer = argb(0xFF4B4358);
    s.secondaryFixed = argb(0xFFE9DEF8);
    s.secondaryFixedDim = argb(0xFFCDC2DB);
    s.onSecondaryFixed = argb(0xFF1F182B);
    s.onSecondaryFixedVariant = argb(0xFF4B4358);
    s.tertiary = argb(0xFF7E525D);
    s.onTertiary = white;
    s.tertiaryContainer = argb(0xFFFFD9E1);
    s.onTertiaryContainer = argb(0xFF643B46);
    s.tertiaryFixed = argb(0xFFFFD9E1);
    s.tertiaryFixedDim = argb(0xFFF0B7C5);
    s.onTertiaryFixed = argb(0xFF31101B);
    s.onTertiaryFixedVariant = argb(0xFF643B46);
    s.error = argb(0xFFBA1A1A);
    s.onError = white;
    s.errorContainer = argb(0xFFFFDAD6);
    s.onErrorContainer = argb(0xFF93000A);
    s.surface = argb(0xFFFEF7FF);
    s.onSurface = argb(0xFF1D1B20);
    s.surfaceDim = argb(0xFFDED8E0);
    s.surfaceBright = argb(0xFFFEF7FF);
    s.surfaceContainerLowest = white;
    s.surfaceContainerLow = argb(0xFFF8F1FA);
    s.surfaceContainer = argb(0xFFF2ECF4);
    s.surfaceContainerHigh = argb(0xFFEDE6EE);
    s.surfaceContainerHighest = argb(0xFFE7E0E8);
    s.onSurfaceVariant = argb(0xFF49454E);
    s.outline = argb(0xFF7A757F);
    s.outlineVariant = argb(0xFFCBC4CF);
    s.shadow = black;
    s.scrim = black;
    s.inverseSurface = argb(0xFF322F35);
    s.onInverseSurface = argb(0xFFF5EFF7);
    s.inversePrimary = argb(0xFFD3BCFD);
    s.surfaceTint = argb(0xFF68548E);
    return s;
}

// Holds a subtree's own theme as a child object of the subtree's root, so the
// theme lives exactly as long as the widget it was given to.
class ThemeScope final : public QObject {
public:
    // Parenting the scope to `owner` lets Qt's object tree delete it, and release the theme, when
    // the widget is destroyed.
    ThemeScope(QObject* owner, std::shared_ptr<const ThemeData> theme) : QObject(owner), theme(std::move(theme)) {}
    std::shared_ptr<const ThemeData> theme;
};

// The subtree theme a widget holds itself, if any.
ThemeScope* scopeOf(const QWidget& widget) {
    // Only direct children are searched, and the first scope found is returned.
    for (QObject* child : widget.children())
        if (auto* scope = dynamic_cast<ThemeScope*>(child)) return scope;
    return nullptr;
}

// A function-local static that stays null until `install` runs.
std::shared_ptr<const ThemeData>& installedTheme() {
    static std::shared_ptr<const ThemeData> theme;
    return theme;
}

}  // namespace

// Roles not set here keep the default values of a new QPalette.
QPalette ThemeData::palette() const {
    const ColorScheme& s = colorScheme;
    QPalette p;
    p.setColor(QPalette::Window, s.surface);
    p.setColor(QPalette::WindowText, s.onSurface);
    p.setColor(QPalette::Base, s.surfaceContainerLowest);
    p.setColor(QPalette::AlternateBase, s.surfaceContainerLow);
    p.setColor(QPalette::Text, s.onSurface);
    p.setColor(QPalette::PlaceholderText, s.onSurfaceVariant);
    p.setColor(QPalette::Button, s.surfaceContainerLow);
    p.setColor(QPalette::ButtonText, s.primary);
    p.setColor(QPalette::BrightText, s.onPrimary);
    p.setColor(QPalette::Highlight, s.primary);
    p.setColor(QPalette::HighlightedText, s.onPrimary);
    p.setColor(QPalette::Link, s.primary);
    p.setColor(QPalette::LinkVisited, s.tertiary);
    p.setColor(QPalette::ToolTipBase, s.inverseSurface);
    p.setColor(QPalette::ToolTipText, s.onInverseSurface);
    p.setColor(QPalette::Light, s.surfaceBright);
    p.setColor(QPalette::Midlight, s.surfaceContainerHigh);
    p.setColor(QPalette::Mid, s.outlineVariant);
    p.setColor(QPalette::Dark, s.outline);
    p.setColor(QPalette::Shadow, s.shadow);
    return p;
}

const std::shared_ptr<const ThemeData>& LumenvoleTheme::light() {
    // Built once, on first call, and shared as a pointer to const, so every holder sees the same
    // data.
    static const std::shared_ptr<const ThemeData> theme = [] {
        auto data = std::make_shared<ThemeData>();
        data->brightness = ThemeData::Brightness::light;
        data->useMaterial3 = true;
        data->colorScheme = lightScheme();
        data->extensions.push_back(LumenvoleTokens::standard());
        return std::shared_ptr<const ThemeData>(std::move(data));
    }();
    return theme;
}

void LumenvoleTheme::install(QApplication& app, std::shared_ptr<const ThemeData> theme) {
    // A null theme is ignored, and the earlier palette and theme stay.
    if (!theme) return;
    app.setPalette(theme->palette());
    installedTheme() = std::move(theme);
}

void LumenvoleTheme::setOverride(QWidget& widget, std::shared_ptr<const ThemeData> theme) {
    // Deleting the old scope first keeps overrides made here to one scope per widget; a null theme
    // only removes the scope.
    delete scopeOf(widget);
    if (theme) {
        widget.setPalette(theme->palette());
        new ThemeScope(&widget, std::move(theme));
    }
}

// The result points into a scope or the installed theme, so it stays valid only while they live; a
// null widget goes straight to the installed theme.
const ThemeData* LumenvoleTheme::of(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (const ThemeScope* scope = scopeOf(*w)) return scope->theme.get();
    return installedTheme().get();
}

const LumenvoleTokens* LumenvoleTheme::tokensOf(const QWidget* widget) {
    const ThemeData* theme = of(widget);
    // The first extension that casts to the token type wins; with no theme at all the result is
    // null.
    return theme ? theme->extension<LumenvoleTokens>() : nullptr;
}

}  // namespace lv
