#pragma once

#include <QColor>
#include <QMarginsF>
#include <memory>

namespace lv {

// A channel-by-channel blend of two colours; t is not clamped, the channels are.
QColor lerpColor(const QColor& a, const QColor& b, double t);

// A piece of the theme that the application adds beside the standard colour
// scheme. Every extension can blend itself towards another for theme changes.
class ThemeExtension {
public:
    virtual ~ThemeExtension() = default;
    virtual std::shared_ptr<const ThemeExtension> lerpExtension(const ThemeExtension* other, double t) const = 0;
};

struct LumenvoleNeuronPalette {
    QColor excitatory;
    QColor inhibitory;
    QColor accent;
    QColor excitatorySpike;
    QColor inhibitorySpike;

    static LumenvoleNeuronPalette standard();
    static LumenvoleNeuronPalette lerp(const LumenvoleNeuronPalette& a, const LumenvoleNeuronPalette& b, double t);
    bool operator==(const LumenvoleNeuronPalette&) const = default;
};

struct LumenvoleOscilloscopePalette {
    QColor blueTrace;
    QColor coralTrace;

    static LumenvoleOscilloscopePalette standard();
    static LumenvoleOscilloscopePalette lerp(const LumenvoleOscilloscopePalette& a,
                                             const LumenvoleOscilloscopePalette& b, double t);
    bool operator==(const LumenvoleOscilloscopePalette&) const = default;
};

struct LumenvoleBrandPalette {
    QColor blue;
    QColor grey;

    static LumenvoleBrandPalette standard();
    static LumenvoleBrandPalette lerp(const LumenvoleBrandPalette& a, const LumenvoleBrandPalette& b, double t);
    bool operator==(const LumenvoleBrandPalette&) const = default;
};

// Sizes and colours of the firmware badge at the page's corner.
struct LumenvoleFirmwareBadgeStyle {
    QColor background;
    QColor border;
    QColor text;
    QColor secondaryText;
    double fontSize = 0;
    double lineHeight = 0;
    double secondaryFontSize = 0;
    QMarginsF padding;
    double cornerRadius = 0;
    double minSize = 0;
    double controlsMaxWidth = 0;
    double iconSize = 0;
    double spinnerSize = 0;
    double spinnerStrokeWidth = 0;
    double spinnerTopGap = 0;

    // Also what a reader uses when its theme carries no tokens.
    static LumenvoleFirmwareBadgeStyle standard();
    static LumenvoleFirmwareBadgeStyle lerp(const LumenvoleFirmwareBadgeStyle& a, const LumenvoleFirmwareBadgeStyle& b,
                                            double t);
    bool operator==(const LumenvoleFirmwareBadgeStyle&) const = default;
};

// The application's own design tokens, carried by the theme as an extension.
class LumenvoleTokens final : public ThemeExtension, public std::enable_shared_from_this<LumenvoleTokens> {
public:
    LumenvoleTokens(LumenvoleNeuronPalette neuron, LumenvoleOscilloscopePalette oscilloscope,
                    LumenvoleBrandPalette brand, LumenvoleFirmwareBadgeStyle firmwareBadge)
        : neuron(std::move(neuron)),
          oscilloscope(std::move(oscilloscope)),
          brand(std::move(brand)),
          firmwareBadge(std::move(firmwareBadge)) {}

    static std::shared_ptr<const LumenvoleTokens> standard();

    // Anything but another set of tokens (also none) leaves these very tokens.
    std::shared_ptr<const LumenvoleTokens> lerp(const ThemeExtension* other, double t) const;
    std::shared_ptr<const ThemeExtension> lerpExtension(const ThemeExtension* other, double t) const override {
        return lerp(other, t);
    }

    const LumenvoleNeuronPalette neuron;
    const LumenvoleOscilloscopePalette oscilloscope;
    const LumenvoleBrandPalette brand;
    const LumenvoleFirmwareBadgeStyle firmwareBadge;
};

}  // namespace lv
