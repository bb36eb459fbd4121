/*
 * Builds the application's default design tokens from fixed ARGB constants and blends two token
 * sets field by field for theme transitions. Each palette or badge-style struct has a static
 * standard() that fills it and a static lerp() that mixes two instances with the same t.
 * LumenvoleTokens bundles one of each, immutably, behind a shared_ptr. The theme reaches it
 * through ThemeExtension::lerpExtension, which forwards to LumenvoleTokens::lerp, which calls
 * every struct's lerp, down to the per-channel and per-number helpers below.
 */
#include "ui/theme/lumenvole_tokens.h"

#include <algorithm>
#include <cmath>

namespace lv {
namespace {

// t is not clamped: t = 0 gives a, t = 1 gives b, and with a = 12, b = 16, t = 1.5 extrapolates to
// 18.
double lerpNumber(double a, double b, double t) { return a + (b - a) * t; }

// Rounds to the nearest integer before clamping into a channel's 0..255, so an overshooting t
// saturates: a = 200, b = 250, t = 1.5 gives 275, stored as 255; a = 0, b = 255, t = 0.5 gives
// 127.5, rounded to 128.
int lerpChannel(int a, int b, double t) {
    return static_cast<int>(std::clamp(std::lround(lerpNumber(a, b, t)), 0L, 255L));
}

// The value is read as a QRgb, alpha in the top byte, then red, green and blue.
QColor fromArgb(unsigned int value) { return QColor::fromRgba(value); }

}  // namespace

// Alpha is blended like the other channels, so a fade between colours of different opacity changes
// opacity too.
QColor lerpColor(const QColor& a, const QColor& b, double t) {
    return QColor(lerpChannel(a.red(), b.red(), t), lerpChannel(a.green(), b.green(), t),
                  lerpChannel(a.blue(), b.blue(), t), lerpChannel(a.alpha(), b.alpha(), t));
}

// Brace initialisation fills fields in declaration order (excitatory, inhibitory, accent,
// excitatorySpike, inhibitorySpike); reordering the struct's fields would silently swap these
// colours.
LumenvoleNeuronPalette LumenvoleNeuronPalette::standard() {
    return {fromArgb(0xFF55EE55), fromArgb(0xFFFF4444), fromArgb(0xFF1996FC), fromArgb(0xFF00FF00), fromArgb(0xFFFF0000)};
}

LumenvoleNeuronPalette LumenvoleNeuronPalette::lerp(const LumenvoleNeuronPalette& a, const LumenvoleNeuronPalette& b,
                                                    double t) {
    return {lerpColor(a.excitatory, b.excitatory, t), lerpColor(a.inhibitory, b.inhibitory, t),
            lerpColor(a.accent, b.accent, t), lerpColor(a.excitatorySpike, b.excitatorySpike, t),
            lerpColor(a.inhibitorySpike, b.inhibitorySpike, t)};
}

LumenvoleOscilloscopePalette LumenvoleOscilloscopePalette::standard() {
    return {fromArgb(0xFF00BFFF), fromArgb(0xFFFF785B)};
}

LumenvoleOscilloscopePalette LumenvoleOscilloscopePalette::lerp(const LumenvoleOscilloscopePalette& a,
                                                                const LumenvoleOscilloscopePalette& b, double t) {
    return {lerpColor(a.blueTrace, b.blueTrace, t), lerpColor(a.coralTrace, b.coralTrace, t)};
}

LumenvoleBrandPalette LumenvoleBrandPalette::standard() { return {fromArgb(0xFF13A9FC), fromArgb(0xFF4E4E4E)}; }

LumenvoleBrandPalette LumenvoleBrandPalette::lerp(const LumenvoleBrandPalette& a, const LumenvoleBrandPalette& b,
                                                  double t) {
    return {lerpColor(a.blue, b.blue, t), lerpColor(a.grey, b.grey, t)};
}

LumenvoleFirmwareBadgeStyle LumenvoleFirmwareBadgeStyle::standard() {
    LumenvoleFirmwareBadgeStyle s;
    s.background = fromArgb(0xFFF4F4F4);
    s.border = fromArgb(0xFF767676);
    s.text = fromArgb(0xFF4A4A4A);
    // Dark enough to read at 4.5:1 on the badge's own background.
    s.secondaryText = fromArgb(0xFF666666);
    s.fontSize = 12.0;
    s.lineHeight = 1.15;
    s.secondaryFontSize = 9.0;
    // QMarginsF takes left, top, right, bottom: 8 on both sides, 6 above and below.
    s.padding = QMarginsF(8.0, 6.0, 8.0, 6.0);
    s.cornerRadius = 6.0;
    s.minSize = 44.0;
    s.controlsMaxWidth = 230.0;
    s.iconSize = 16.0;
    s.spinnerSize = 16.0;
    s.spinnerStrokeWidth = 2.0;
    s.spinnerTopGap = 4.0;
    return s;
}

LumenvoleFirmwareBadgeStyle LumenvoleFirmwareBadgeStyle::lerp(const LumenvoleFirmwareBadgeStyle& a,
                                                              const LumenvoleFirmwareBadgeStyle& b, double t) {
    // Numbers are blended without rounding, so sizes pass through fractional values
    // mid-transition: fontSize 12 towards 16 at t = 0.25 is 13.
    LumenvoleFirmwareBadgeStyle s;
    s.background = lerpColor(a.background, b.background, t);
    s.border = lerpColor(a.border, b.border, t);
    s.text = lerpColor(a.text, b.text, t);
    s.secondaryText = lerpColor(a.secondaryText, b.secondaryText, t);
    s.fontSize = lerpNumber(a.fontSize, b.fontSize, t);
    s.lineHeight = lerpNumber(a.lineHeight, b.lineHeight, t);
    s.secondaryFontSize = lerpNumber(a.secondaryFontSize, b.secondaryFontSize, t);
    s.padding = QMarginsF(lerpNumber(a.padding.left(), b.padding.left(), t),
                          lerpNumber(a.padding.top(), b.padding.top(), t),
                          lerpNumber(a.padding.right(), b.padding.right(), t),
                          lerpNumber(a.padding.bottom(), b.padding.bottom(), t));
    s.cornerRadius = lerpNumber(a.cornerRadius, b.cornerRadius, t);
    s.minSize = lerpNumber(a.minSize, b.minSize, t);
    s.controlsMaxWidth = lerpNumber(a.controlsMaxWidth, b.controlsMaxWidth, t);
    s.iconSize = lerpNumber(a.iconSize, b.iconSize, t);
    s.spinnerSize = lerpNumber(a.spinnerSize, b.spinnerSize, t);
    s.spinnerStrokeWidth = lerpNumber(a.spinnerStrokeWidth, b.spinnerStrokeWidth, t);
    s.spinnerTopGap = lerpNumber(a.spinnerTopGap, b.spinnerTopGap, t);
    return s;
}

std::shared_ptr<const LumenvoleTokens> LumenvoleTokens::standard() {
    return std::make_shared<const LumenvoleTokens>(LumenvoleNeuronPalette::standard(),
                                                   LumenvoleOscilloscopePalette::standard(),
                                                   LumenvoleBrandPalette::standard(),
                                                   LumenvoleFirmwareBadgeStyle::standard());
}

// Precondition: this object must already be owned by a shared_ptr, as those from standard() and
// lerp() are, or shared_from_this() throws std::bad_weak_ptr.
std::shared_ptr<const LumenvoleTokens> LumenvoleTokens::lerp(const ThemeExtension* other, double t) const {
    // dynamic_cast of a null pointer yields null, so a missing extension and one of another type
    // both take the early return.
    const auto* that = dynamic_cast<const LumenvoleTokens*>(other);
    if (!that) return shared_from_this();
    // The result is a fresh object; since every member is const, neither input is changed.
    return std::make_shared<const LumenvoleTokens>(LumenvoleNeuronPalette::lerp(neuron, that->neuron, t),
                                                   LumenvoleOscilloscopePalette::lerp(oscilloscope, that->oscilloscope, t),
                                                   LumenvoleBrandPalette::lerp(brand, that->brand, t),
                                                   LumenvoleFirmwareBadgeStyle::lerp(firmwareBadge, that->firmwareBadge, t));
}

}  // namespace lv
