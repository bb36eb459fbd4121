/*
 * Checks LumenvoleTheme: the colour roles of the light theme, the LumenvoleTokens extension it
 * carries, the values of the standard firmware badge style, interpolation between token sets with
 * lerp, and how of and tokensOf find the theme set on a widget or its ancestors with setOverride.
 * otherTokens builds a token set differing from the standard in every field, so each end of a lerp
 * can be told apart, and expectSameTokens compares the four groups of tokens.
 */
#include <gtest/gtest.h>

#include <QWidget>

#include "ui/theme/lumenvole_theme.h"

namespace lv {
namespace {

const LumenvoleTokens& standardTokens() {
    // The tokens are looked up in the light theme by their type as an extension.
    const auto* tokens = LumenvoleTheme::light()->extension<LumenvoleTokens>();
    EXPECT_NE(tokens, nullptr);
    return *tokens;
}

// A set of tokens whose every field differs from the standard ones.
std::shared_ptr<const LumenvoleTokens> otherTokens() {
    // Each value differs from the standard badge checked below, e.g. a fully transparent
    // background and font size 20 against 12.
    LumenvoleFirmwareBadgeStyle badge;
    badge.background = QColor(0, 0, 0, 0);
    badge.border = QColor(10, 20, 30, 40);
    badge.text = QColor(200, 100, 50, 255);
    badge.secondaryText = QColor(1, 2, 3, 4);
    badge.fontSize = 20;
    badge.lineHeight = 2;
    badge.secondaryFontSize = 11;
    badge.padding = QMarginsF(0, 10, 20, 30);
    badge.cornerRadius = 10;
    badge.minSize = 64;
    badge.controlsMaxWidth = 330;
    badge.iconSize = 24;
    badge.spinnerSize = 32;
    badge.spinnerStrokeWidth = 4;
    badge.spinnerTopGap = 8;
    return std::make_shared<const LumenvoleTokens>(
        LumenvoleNeuronPalette{Qt::black, Qt::white, Qt::red, Qt::green, Qt::blue},
        LumenvoleOscilloscopePalette{Qt::black, Qt::white}, LumenvoleBrandPalette{Qt::black, Qt::white}, badge);
}

void expectSameTokens(const LumenvoleTokens& a, const LumenvoleTokens& b) {
    EXPECT_EQ(a.neuron, b.neuron);
    EXPECT_EQ(a.oscilloscope, b.oscilloscope);
    EXPECT_EQ(a.brand, b.brand);
    EXPECT_EQ(a.firmwareBadge, b.firmwareBadge);
}

TEST(LumenvoleTheme, LightThemeCarriesTheSchemeAndTheStandardTokens) {
    const auto& theme = LumenvoleTheme::light();
    ASSERT_TRUE(theme);
    // light() hands out the same shared theme on every call.
    EXPECT_EQ(theme.get(), LumenvoleTheme::light().get()) << "one theme for the program's life";
    EXPECT_TRUE(theme->useMaterial3);
    EXPECT_EQ(theme->brightness, ThemeData::Brightness::light);
    struct Role {
        const char* name;
        QColor actual;
        QRgb expected;
    };
    const ColorScheme& s = theme->colorScheme;
    // rgba() compares alpha as well as the colour channels.
    for (const Role& role : {Role{"primary", s.primary, 0xFF68548E}, Role{"onPrimaryFixed", s.onPrimaryFixed, 0xFF230F46},
                             Role{"secondaryFixedDim", s.secondaryFixedDim, 0xFFCDC2DB},
                             Role{"tertiaryContainer", s.tertiaryContainer, 0xFFFFD9E1},
                             Role{"onErrorContainer", s.onErrorContainer, 0xFF93000A},
                             Role{"surfaceContainerLowest", s.surfaceContainerLowest, 0xFFFFFFFF},
                             Role{"surfaceContainerHighest", s.surfaceContainerHighest, 0xFFE7E0E8},
                             Role{"outlineVariant", s.outlineVariant, 0xFFCBC4CF}, Role{"scrim", s.scrim, 0xFF000000},
                             Role{"inversePrimary", s.inversePrimary, 0xFFD3BCFD},
                             Role{"surfaceTint", s.surfaceTint, 0xFF68548E}})
        EXPECT_EQ(role.actual.rgba(), role.expected) << role.name;

    const LumenvoleTokens& t = standardTokens();
    struct Token {
        const char* name;
        QColor actual;
        QRgb expected;
    };
    for (const Token& token :
         {Token{"excitatory", t.neuron.excitatory, 0xFF55EE55}, Token{"inhibitory", t.neuron.inhibitory, 0xFFFF4444},
          Token{"accent", t.neuron.accent, 0xFF1996FC}, Token{"excitatorySpike", t.neuron.excitatorySpike, 0xFF00FF00},
          Token{"inhibitorySpike", t.neuron.inhibitorySpike, 0xFFFF0000},
          Token{"blueTrace", t.oscilloscope.blueTrace, 0xFF00BFFF},
          Token{"coralTrace", t.oscilloscope.coralTrace, 0xFFFF785B}, Token{"brand blue", t.brand.blue, 0xFF13A9FC},
          Token{"brand grey", t.brand.grey, 0xFF4E4E4E}})
        EXPECT_EQ(token.actual.rgba(), token.expected) << token.name;
    EXPECT_EQ(t.firmwareBadge, LumenvoleFirmwareBadgeStyle::standard());
}

TEST(LumenvoleTheme, StandardBadgeStyleHasTheDocumentedValues) {
    const auto s = LumenvoleFirmwareBadgeStyle::standard();
    EXPECT_EQ(s.background.rgba(), 0xFFF4F4F4);
    EXPECT_EQ(s.border.rgba(), 0xFF767676);
    EXPECT_EQ(s.text.rgba(), 0xFF4A4A4A);
    EXPECT_EQ(s.secondaryText.rgba(), 0xFF666666) << "readable at 4.5:1 on the badge's background";
    EXPECT_EQ(s.padding, QMarginsF(8, 6, 8, 6));
    // Each field is paired with its expected value and compared with EXPECT_DOUBLE_EQ.
    const std::pair<double, double> numbers[] = {{s.fontSize, 12.0},      {s.lineHeight, 1.15},
                                                 {s.secondaryFontSize, 9}, {s.cornerRadius, 6},
                                                 {s.minSize, 44},          {s.controlsMaxWidth, 230},
                                                 {s.iconSize, 16},         {s.spinnerSize, 16},
                                                 {s.spinnerStrokeWidth, 2}, {s.spinnerTopGap, 4}};
    for (const auto& [actual, expected] : numbers) EXPECT_DOUBLE_EQ(actual, expected);
}

TEST(LumenvoleTokensLerp, EndsGiveEachSideAndTheStandardWithItselfStaysStandard) {
    const auto standard = LumenvoleTokens::standard();
    const auto other = otherTokens();
    // t=0 gives the standard tokens and t=1 the other ones, while lerping the standard with itself
    // stays standard for every t tried, also outside 0..1.
    expectSameTokens(*standard->lerp(other.get(), 0.0), *standard);
    expectSameTokens(*standard->lerp(other.get(), 1.0), *other);
    for (double t : {-0.5, 0.0, 0.3, 1.0, 2.0}) expectSameTokens(*standard->lerp(standard.get(), t), *standard);
}

TEST(LumenvoleTokensLerp, BlendsChannelsAndNumbersWithoutClampingT) {
    const auto half = LumenvoleTokens::standard()->lerp(otherTokens().get(), 0.5);
    // 0xFF55EE55 half way to opaque black, channel by channel.
    EXPECT_EQ(half->neuron.excitatory, QColor(0x2B, 0x77, 0x2B, 0xFF));
    // Standard background 0xF4=244 per channel and alpha 255 halfway to (0,0,0,0): 122=0x7A per
    // channel and 127.5 rounded to 128=0x80.
    EXPECT_EQ(half->firmwareBadge.background, QColor(0x7A, 0x7A, 0x7A, 0x80));
    // Halfway between font sizes 12 and 20 is 16; padding (8,6,8,6) halfway to (0,10,20,30) is
    // (4,8,14,18).
    EXPECT_DOUBLE_EQ(half->firmwareBadge.fontSize, 16.0);
    EXPECT_EQ(half->firmwareBadge.padding, QMarginsF(4, 8, 14, 18));

    // t beyond 1 carries the numbers on; the colour channels stop at their limits.
    const auto beyond = LumenvoleTokens::standard()->lerp(otherTokens().get(), 2.0);
    // At t=2 the font size goes on to 12 + 2·(20−12) = 28 and the left padding to 8 + 2·(0−8) =
    // −8, while 0x55 + 2·(0−0x55) goes below 0 and is clamped, as are the other channels.
    EXPECT_DOUBLE_EQ(beyond->firmwareBadge.fontSize, 28.0);
    EXPECT_DOUBLE_EQ(beyond->firmwareBadge.padding.left(), -8.0);
    EXPECT_EQ(beyond->neuron.excitatory, QColor(0, 0, 0, 255));
}

// A ThemeExtension of another type, to check how lerp treats an extension that is not a set of
// tokens.
class ForeignExtension final : public ThemeExtension {
public:
    std::shared_ptr<const ThemeExtension> lerpExtension(const ThemeExtension*, double) const override {
        return std::make_shared<ForeignExtension>();
    }
};

TEST(LumenvoleTokensLerp, AbsentOrForeignExtensionReturnsTheVerySameTokens) {
    const auto standard = LumenvoleTokens::standard();
    const ForeignExtension foreign;
    // With nothing or a foreign extension to blend with, lerp gives back the very same object, not
    // a copy.
    EXPECT_EQ(standard->lerp(nullptr, 0.5).get(), standard.get());
    EXPECT_EQ(standard->lerp(&foreign, 0.5).get(), standard.get());
    EXPECT_EQ(standard->lerpExtension(&foreign, 0.5).get(), standard.get());
}

TEST(LumenvoleTheme, ReadersFindTheNearestThemeAndNoTokensWhereItHasNone) {
    QWidget root;
    QWidget child(&root);
    // A copy of the light theme with its extensions removed, so tokensOf has nothing to find.
    auto bare = std::make_shared<ThemeData>(*LumenvoleTheme::light());
    bare->extensions.clear();
    LumenvoleTheme::setOverride(root, bare);
    // The child has no override of its own, so the lookup reaches the one set on its parent.
    EXPECT_EQ(LumenvoleTheme::of(&child), bare.get());
    EXPECT_EQ(LumenvoleTheme::tokensOf(&child), nullptr) << "a reader then falls back to the standard badge style";

    // An override on the child itself now comes before its parent's.
    LumenvoleTheme::setOverride(child, LumenvoleTheme::light());
    ASSERT_NE(LumenvoleTheme::tokensOf(&child), nullptr);
    EXPECT_EQ(LumenvoleTheme::tokensOf(&child)->firmwareBadge, LumenvoleFirmwareBadgeStyle::standard());
    // setOverride also sets the widget's palette from the theme.
    EXPECT_EQ(child.palette().color(QPalette::Window).rgba(), 0xFFFEF7FF);
}

}  // namespace
}  // namespace lv
