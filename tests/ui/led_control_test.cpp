/*
 * Drives the LED control through its colour wheel, brightness field, brightness arc and robot
 * checkboxes, and records every signal it emits. Wheel touches turn position into hue and
 * saturation, typed or dragged brightness is clamped and reported, and configuration from the
 * owner through setConfig() is taken without any report. Checkbox taps only report the LED; the
 * tick follows the owner's next mask. Rendered images check the glows and the explanation row, and
 * accessibility queries check what the wheel and the arc announce.
 */
#include <gtest/gtest.h>

#include <QAccessible>

#include "tests/ui/ui_fixture.h"
#include "ui/led_control/led_control_widget.h"

namespace lv {
namespace {

// By default LEDs 0 and 3 are lit and the explanation row is shown.
LEDControlConfig ledConfig(const char* hex, const char* brightness, const char* mask = "1001", int infoMode = 1) {
    LEDControlConfig c;
    c.colorHex = QString::fromUtf8(hex);
    c.brightnessText = QString::fromUtf8(brightness);
    c.ledMask = QString::fromUtf8(mask);
    c.infoMode = infoMode;
    return c;
}

// A point given in the wheel's 160 x 160 square, in the wheel widget.
QPoint onWheel(QPoint inSquare) { return inSquare + LedColorWheel::square().topLeft(); }

// The control with everything it reports recorded in order.
struct Led {
    // Every signal appends to events in the order it was emitted, so a test can check sounds,
    // colour reports and toggles against each other; colours also keeps each reported hex and
    // brightness pair.
    explicit Led(LEDControlConfig config) : widget(std::move(config)) {
        QObject::connect(&widget, &LEDControlWidget::colorChanged, [this](const QString& hex, const QString& b) {
            colors.emplace_back(hex, b);
            events << QStringLiteral("color");
        });
        QObject::connect(&widget, &LEDControlWidget::ledToggled,
                         [this](int i) { events << QStringLiteral("toggle %1").arg(i); });
        QObject::connect(&widget, &LEDControlWidget::pressSound, [this] { events << QStringLiteral("press"); });
        QObject::connect(&widget, &LEDControlWidget::releaseSound, [this] { events << QStringLiteral("release"); });
    }

    // Clearing first makes the typed text replace the shown percentage; Return commits it.
    void typeBrightness(const QString& text) {
        widget.brightnessField()->clear();
        QTest::keyClicks(widget.brightnessField(), text);
        QTest::keyClick(widget.brightnessField(), Qt::Key_Return);
    }

    LEDControlWidget widget;
    std::vector<std::pair<QString, QString>> colors;
    QStringList events;
};

TEST(LedControl, WheelTouchGivesHueFromTheAngleAndSaturationFromTheDistance) {
    struct Case {
        const char* name;
        QPoint at;
        double hue;
        double saturation;
        const char* hex;
    };
    // Screen y grows downward, so hue runs clockwise from the right edge. Saturation is the
    // distance from the centre (80, 80) over the 80-pixel radius: (120, 80) is 40 / 80 = 0.5,
    // giving FF8080. The corner lies 80√2 out and is clamped to 1 at 45°, where green is 0.75 ×
    // 255 = 191.25, giving BF.
    const Case cases[] = {
        {"right edge is red", {160, 80}, 0, 1, "FF0000"},
        {"straight below is hue 90", {80, 160}, 90, 1, "80FF00"},
        {"left edge is cyan", {0, 80}, 180, 1, "00FFFF"},
        {"straight above is hue 270", {80, 0}, 270, 1, "8000FF"},
        {"half way out is half saturated", {120, 80}, 0, 0.5, "FF8080"},
        {"the corner is beyond the rim: full saturation", {160, 160}, 45, 1, "FFBF00"},
        {"the centre is white", {80, 80}, 0, 0, "FFFFFF"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Led led(ledConfig("123456", "0.5"));
        uitest::press(*led.widget.wheel(), onWheel(k.at));
        EXPECT_NEAR(led.widget.color().hue, k.hue, 1e-9);
        EXPECT_NEAR(led.widget.color().saturation, k.saturation, 1e-9);
        // A touch sets full value even though the configured 123456 is darker, and the brightness
        // text passes through unchanged.
        EXPECT_DOUBLE_EQ(led.widget.color().value, 1.0);
        ASSERT_EQ(led.colors.size(), 1u);
        EXPECT_EQ(led.colors[0], std::make_pair(QString::fromUtf8(k.hex), QStringLiteral("0.5")));
        uitest::release(*led.widget.wheel(), onWheel(k.at));
    }
}

TEST(LedControl, ATouchOfTheWheelSoundsOnceAtEachEndAndFollowsTheDrag) {
    Led led(ledConfig("FF0000", "1.0"));
    LedColorWheel& wheel = *led.widget.wheel();
    // The press and the two moves give three colour reports between one press and one release
    // sound.
    uitest::drag(wheel, {onWheel({150, 80}), onWheel({80, 150}), onWheel({-200, 80})});
    EXPECT_EQ(led.events, (QStringList{"press", "color", "color", "color", "release"}));
    // (-200, 80) lies straight left of the centre, so its angle is 180°, which is cyan, even
    // though it is far past the rim.
    EXPECT_EQ(led.colors.back().first, QStringLiteral("00FFFF")) << "a drag that leaves the wheel stays with it";

    // Beside the square, where only the marker's ring may reach, a press is no touch.
    led.events.clear();
    uitest::press(wheel, QPoint(2, 2));
    uitest::release(wheel, QPoint(2, 2));
    EXPECT_TRUE(led.events.isEmpty());
}

TEST(LedControl, ColourTextsThatAreNoColourShowMagenta) {
    struct Case {
        const char* hex;
        QRgb shown;
    };
    // Only exactly six hex digits are accepted, in either case. A text that is short, long, padded
    // or not hex shows as opaque magenta.
    const Case cases[] = {{"ZZZZZZ", 0xFFFF00FF}, {"", 0xFFFF00FF},       {"FFF", 0xFFFF00FF},
                          {"12345G", 0xFFFF00FF}, {"FF00FF00", 0xFFFF00FF}, {" FF0000", 0xFFFF00FF},
                          {"ff8164", 0xFFFF8164}, {"00FF00", 0xFF00FF00}};
    for (const Case& k : cases) {
        Led led(ledConfig(k.hex, "1.0"));
        EXPECT_EQ(led.widget.displayColor().rgba(), k.shown) << k.hex;
        EXPECT_TRUE(led.colors.empty()) << "reading the configuration reports nothing";
    }
    Led bad(ledConfig("ZZZZZZ", "1.0"));
    uitest::press(*bad.widget.wheel(), onWheel({80, 160}));
    // A bad stored colour is not carried into a touch; the touched hue 90 is reported as it is.
    EXPECT_EQ(bad.colors.at(0).first, QStringLiteral("80FF00")) << "the first touch reports the touched colour";
}

TEST(LedControl, ShowsTheColourAtFullValueButReportsTheStoredOne) {
    Led led(ledConfig("800000", "1.0"));
    // The stored 800000 is shown at full value, so 128 red becomes 255, while color().value keeps
    // 128 / 255.
    EXPECT_EQ(led.widget.displayColor(), QColor(255, 0, 0));
    EXPECT_NEAR(led.widget.color().value, 128 / 255.0, 1e-12);
    led.typeBrightness(QStringLiteral("40"));
    ASSERT_EQ(led.colors.size(), 1u);
    // The brightness report carries the stored hex, not the brighter one that is displayed.
    EXPECT_EQ(led.colors[0], std::make_pair(QStringLiteral("800000"), QStringLiteral("0.4")));
}

TEST(LedControl, TypedBrightnessIsClampedToOneToAHundredPercent) {
    struct Case {
        const char* typed;
        std::optional<const char*> reported;
        const char* shown;
    };
    // The field shows a rounded percentage but the report keeps the exact fraction, so 42.6
    // reports 0.426 and shows 43%. The minus in -20 is not read as a sign. Text that cannot be
    // read reports nothing and restores the previous 70%.
    const Case cases[] = {
        {"0", "0.01", "1%"},      {"150", "1.0", "100%"}, {"42.6", "0.426", "43%"},
        {"50%", "0.5", "50%"},    {"-20", "0.2", "20%"},  {"abc", std::nullopt, "70%"},
        {"", std::nullopt, "70%"}, {"1.2.3", std::nullopt, "70%"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.typed);
        Led led(ledConfig("FF0000", "0.7"));
        led.typeBrightness(QString::fromUtf8(k.typed));
        if (k.reported) {
            ASSERT_EQ(led.colors.size(), 1u);
            EXPECT_EQ(led.colors[0].second, QString::fromUtf8(*k.reported));
        } else {
            EXPECT_TRUE(led.colors.empty());
        }
        EXPECT_EQ(led.widget.brightnessField()->text(), QString::fromUtf8(k.shown));
    }
}

TEST(LedControl, BrightnessFromTheOwnerIsTakenQuietly) {
    Led led(ledConfig("FF0000", "letters"));
    // A configured text that is no number starts at full brightness.
    EXPECT_DOUBLE_EQ(led.widget.brightness(), 1.0) << "a text that is no number starts at 100 %";
    EXPECT_EQ(led.widget.brightnessField()->text(), QStringLiteral("100%"));

    LEDControlConfig next = led.widget.config();
    next.brightnessText = QStringLiteral("0.25");
    led.widget.setConfig(next);
    EXPECT_EQ(led.widget.brightnessField()->text(), QStringLiteral("25%"));
    next.brightnessText = QStringLiteral("later letters");
    led.widget.setConfig(next);
    EXPECT_DOUBLE_EQ(led.widget.brightness(), 0.25) << "a later text that is no number changes nothing";
    next.brightnessText = QStringLiteral("7");
    led.widget.setConfig(next);
    // 7 is above 1.0, so it is clamped to the range's end.
    EXPECT_DOUBLE_EQ(led.widget.brightness(), 1.0) << "a stored value beyond the range shows at its end";
    // setConfig never reports a colour, whatever brightness text it gets.
    EXPECT_TRUE(led.colors.empty());
}

TEST(LedControl, BrightnessArcNeverGoesBelowOnePercentAndDimsNoLowerThanThirty) {
    Led led(ledConfig("00FF00", "0.5"));
    ArcSliderWidget& arc = *led.widget.brightnessSlider();
    const ArcSliderPainter p = arc.painter();
    // An angle 0.15 before the arc's start lies below its lowest value, so dragging there must
    // clamp.
    const QPointF farLeft = arc.boxOrigin() + p.pointAt(p.startAngle() - 0.15, 160);
    uitest::drag(arc, {arc.boxOrigin() + p.pointAt(p.angleOf(50), 160), farLeft});
    ASSERT_FALSE(led.colors.empty());
    EXPECT_EQ(led.colors.back().second, QStringLiteral("0.01"));
    EXPECT_EQ(led.widget.brightnessField()->text(), QStringLiteral("1%"));

    // Below 30 % the wheel and the arc stay at 30 % opacity; the glows follow the brightness.
    EXPECT_DOUBLE_EQ(led.widget.wheel()->painter().opacity, 0.3);
    EXPECT_NEAR(arc.config().activeColor.alphaF(), 0.3, 0.01);
    EXPECT_EQ(arc.config().activeColor.rgb(), QColor(0, 255, 0).rgb());
    // The arc holds its value in percent, so a brightness of 0.01 shows as 1.0.
    EXPECT_DOUBLE_EQ(arc.config().value, 1.0);
}

TEST(LedControl, CheckboxTapReportsTheLedWhateverItsStateAndLeavesTheTickToTheOwner) {
    Led led(ledConfig("FF0000", "1.0", "1001"));
    for (int i : {0, 1, 2, 3}) {
        LedCheckBox& box = *led.widget.robotView()->checkBox(i);
        const bool lit = i == 0 || i == 3;
        EXPECT_EQ(box.isChecked(), lit);
        EXPECT_EQ(box.accessibleName(), QStringLiteral("LED %1").arg(i + 1));
        led.events.clear();
        QTest::mouseClick(&box, Qt::LeftButton);
        // The toggle comes after the release sound, and it is reported whether or not the box was
        // ticked.
        EXPECT_EQ(led.events, (QStringList{"press", "release", QStringLiteral("toggle %1").arg(i)}));
        EXPECT_EQ(box.isChecked(), lit) << "only a new mask from the owner changes the tick";
    }
    LEDControlConfig next = led.widget.config();
    next.ledMask = QStringLiteral("0110");
    led.widget.setConfig(next);
    EXPECT_FALSE(led.widget.robotView()->checkBox(0)->isChecked());
    EXPECT_TRUE(led.widget.robotView()->checkBox(1)->isChecked());
}

TEST(LedControl, AnnouncesTheWheelWithTheStoredColour) {
    Led led(ledConfig("800000", "1.0"));
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(led.widget.wheel());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::Slider);
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("LED color wheel"));
    // The announced value is the stored colour with a leading #, not the full-value colour that is
    // drawn.
    EXPECT_EQ(a->text(QAccessible::Value), QStringLiteral("#800000"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(led.widget.brightnessSlider())->text(QAccessible::Name),
              QStringLiteral("LED brightness"));
}

TEST(LedControl, DrawsTheRobotWithGlowsAtTheLitCornersAndTheExplanationRow) {
    Led led(ledConfig("FF0000", "1.0", "1001"));
    const QImage image = uitest::render(led.widget, QStringLiteral("led_control_red_1001"));
    RobotTopView& robot = *led.widget.robotView();
    const QPoint origin = robot.geometry().topLeft();
    // Between the drawing's corner and LED 0 the glow tints the background red; LED 1's corner stays clear.
    const QColor lit = image.pixelColor(origin + QPoint(38, 42));
    // x = 160 - 38 puts this point the same distance from the drawing's other side, by LED 1's
    // corner, which is not lit in mask 1001.
    const QColor unlit = image.pixelColor(origin + QPoint(160 - 38, 42));
    // A red excess above 25 shows the red glow; a gap below 10 between red and green shows no
    // tint.
    EXPECT_GT(lit.red() - lit.green(), 25);
    EXPECT_LT(std::abs(unlit.red() - unlit.green()), 10);
    EXPECT_FALSE(led.widget.explanation()->isHidden());
    EXPECT_EQ(led.widget.explanation()->shownLines(310).join(u' ').simplified(),
              QStringLiteral("WHEN THE NEURON SENDS A SPIKE, LIGHTS WILL GLOW WITH THE SET COLOR!"));

    Led plain(ledConfig("4A90D9", "0.2", "0110", 0));
    uitest::render(plain.widget, QStringLiteral("led_control_dim_0110_no_info"));
    EXPECT_TRUE(plain.widget.explanation()->isHidden());
    // With infoMode 0 the explanation is hidden and takes no height.
    EXPECT_LT(plain.widget.height(), led.widget.height());
}

}  // namespace
}  // namespace lv
