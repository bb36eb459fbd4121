/*
 * Drives the radial dial through pointer presses and drags, trackpad scrolls and the text field,
 * with an owner that writes each reported value back through setConfig(). It covers how values are
 * formatted and how typed times are read as seconds or milliseconds. It checks that the value
 * sticks at either end of the scale instead of wrapping round, and where the wedge and the knob
 * are drawn. It also checks that an owner's new value leaves alone a field the user is typing in,
 * and what the dial announces to accessibility.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <cmath>
#include <numbers>

#include "tests/ui/ui_fixture.h"
#include "ui/radial_dial/radial_dial_widget.h"

namespace lv {
namespace {

constexpr double kPi = std::numbers::pi;

// The scale is drawn from renderMin 0 while values are clamped to 100, and it starts at the top
// because startAngle is 0.
RadialDialConfig delayDial(double value) {
    RadialDialConfig c;
    c.value = value;
    c.min = 100;
    c.max = 2500;
    c.renderMin = 0;
    c.label = QStringLiteral("Delay Time:");
    c.isTime = true;
    c.dialSize = 84;
    c.width = 210;
    c.startAngle = 0;
    return c;
}

// startAngle π puts the start of the scale at the bottom of the dial.
RadialDialConfig parameterDial(const char* label, double min, double max, double value) {
    RadialDialConfig c;
    c.value = value;
    c.min = min;
    c.max = max;
    c.label = QString::fromUtf8(label);
    c.dialSize = 65;
    c.width = 125;
    c.startAngle = kPi;
    return c;
}

// The dial with its reports recorded; like a real owner it passes each value back.
struct Dial {
    // Writing each value back makes the next drag step or render start from the value just
    // reported, as it would under a real owner.
    explicit Dial(RadialDialConfig config) : widget(config) {
        QObject::connect(&widget, &RadialDialWidget::changed, [this](double v) {
            values.push_back(v);
            RadialDialConfig next = widget.config();
            next.value = v;
            widget.setConfig(next);
        });
    }

    // The face is the child widget under the centre of dialRect, and it is the one that gets
    // pointer events.
    QWidget& face() { return *widget.childAt(widget.dialRect().center().toPoint()); }
    // A point of the dial's face at `fraction` of a turn from where its scale starts.
    QPointF at(double fraction, double radiusShare = 0.7) const {
        const double r = widget.config().dialSize / 2;
        // Subtracting π/2 puts fraction 0 at the top when startAngle is 0. Because screen y points
        // down, a growing fraction turns clockwise.
        const double a = widget.config().startAngle - kPi / 2 + fraction * 2 * kPi;
        // The point is in the face's own coordinates, measured from its top-left corner, so a
        // point in the whole widget needs dialRect's origin added.
        return QPointF(r, r) + QPointF(std::cos(a), std::sin(a)) * (r * radiusShare);
    }
    void type(const QString& text) {
        widget.field()->clear();
        QTest::keyClicks(widget.field(), text);
        QTest::keyClick(widget.field(), Qt::Key_Return);
    }

    RadialDialWidget widget;
    std::vector<double> values;
};

TEST(RadialDial, FormatsTimesAndNumbers) {
    struct Case {
        bool isTime;
        double value;
        const char* text;
    };
    // Times of 1000 ms or more show seconds with one decimal. Below that, milliseconds are cut,
    // not rounded, so 999.9 shows 999. Whole numbers show no decimals and others show two, so
    // 0.125 shows 0.13 and 8.5 shows 8.50.
    const Case cases[] = {{true, 1500, "1.5 Seconds"},      {true, 1000, "1.0 Seconds"},
                          {true, 2500, "2.5 Seconds"},      {true, 999.9, "999 milliseconds"},
                          {true, 100, "100 milliseconds"},  {false, -65, "-65"},
                          {false, 0, "0"},                  {false, 0.02, "0.02"},
                          {false, 0.125, "0.13"},           {false, 8.5, "8.50"}};
    for (const Case& k : cases) {
        RadialDialConfig c = delayDial(0);
        c.isTime = k.isTime;
        EXPECT_EQ(c.format(k.value), QString::fromUtf8(k.text)) << k.value;
    }
}

TEST(RadialDial, TypedTimesAreReadAsSecondsOrMillisecondsAndClamped) {
    struct Case {
        const char* typed;
        std::optional<double> reported;
        const char* shown;
    };
    // A bare number below 20 is read as seconds, so 19 becomes 19000, clamped to 2500. 20 or more
    // is read as milliseconds, so 20 is clamped up to 100. Unreadable text reports nothing and
    // puts back the previous 800.
    const Case cases[] = {
        {"2", 2000, "2.0 Seconds"},
        {"0.5", 500, "500 milliseconds"},
        {"1.5 s", 1500, "1.5 Seconds"},
        {"1.5 Seconds", 1500, "1.5 Seconds"},
        {"2 sec", 2000, "2.0 Seconds"},
        {"300 ms", 300, "300 milliseconds"},
        {"500 milliseconds", 500, "500 milliseconds"},
        {"750 msec", 750, "750 milliseconds"},
        {"19", 2500, "2.5 Seconds"},
        {"20", 100, "100 milliseconds"},
        {"1.5ms", 1500, "1.5 Seconds"},  // no word "ms" of its own, and the point makes it seconds
        {"-1.2", 1200, "1.2 Seconds"},   // the minus goes with the other characters
        {"soon", std::nullopt, "800 milliseconds"},
        {"", std::nullopt, "800 milliseconds"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.typed);
        Dial d(delayDial(800));
        d.type(QString::fromUtf8(k.typed));
        if (k.reported)
            EXPECT_EQ(d.values, std::vector<double>{*k.reported});
        else
            EXPECT_TRUE(d.values.empty());
        EXPECT_EQ(d.widget.field()->text(), QString::fromUtf8(k.shown));
    }
}

TEST(RadialDial, OwnerThatTakesTheRawTextGetsItInsteadOfAValue) {
    Dial d(parameterDial("C value:", -80, -30, -65));
    QStringList texts;
    QObject::connect(&d.widget, &RadialDialWidget::textSubmitted, [&](const QString& t) { texts << t; });
    d.type(QStringLiteral("-50.5"));
    EXPECT_EQ(texts, QStringList{QStringLiteral("-50.5")});
    // Once textSubmitted has a receiver, no value is reported.
    EXPECT_TRUE(d.values.empty());
    EXPECT_EQ(d.widget.field()->text(), QStringLiteral("-50.5")) << "the field is the owner's to rewrite";
}

TEST(RadialDial, PressAnywhereOnTheDialSetsTheValueAtOnce) {
    struct Case {
        const char* name;
        RadialDialConfig config;
        double fraction;
        double expected;
    };
    // Delay: 0.25 × (2500 − 0) = 625, and 0.01 gives 25, clamped up to 100. A: 0.25 × 0.15 =
    // 0.0375. C: −80 + 0.5 × 50 = −55.
    const Case cases[] = {
        {"delay, a quarter turn from the top", delayDial(800), 0.25, 625},
        {"delay, near the start clamps to the minimum", delayDial(800), 0.01, 100},
        {"a, a quarter turn from the bottom", parameterDial("A value:", 0, 0.15, 0.02), 0.25, 0.0375},
        {"c, half a turn", parameterDial("C value:", -80, -30, -65), 0.5, -55},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Dial d(k.config);
        uitest::press(d.face(), d.at(k.fraction));
        ASSERT_EQ(d.values.size(), 1u);
        // The tolerance is 1% of the drawn scale, for example 25 for the delay dial.
        const double span = k.config.max - k.config.scaleStart();
        EXPECT_NEAR(d.values[0], k.expected, span * 0.01);
        uitest::release(d.face(), d.at(k.fraction));
    }
}

TEST(RadialDial, TurningPastEitherEndOfTheScaleStaysThere) {
    Dial d(delayDial(2000));
    // Clockwise past the top: the value stays at the end instead of jumping to the start.
    uitest::press(d.face(), d.at(0.85));
    uitest::moveTo(d.face(), d.at(0.95));
    uitest::moveTo(d.face(), d.at(0.05));
    // Pressing at 0.85 gives 2125 and moving to 0.95 gives 2375. Crossing the top to 0.05 would
    // read 125, but the value holds at 2500.
    EXPECT_DOUBLE_EQ(d.values.back(), 2500);
    uitest::moveTo(d.face(), d.at(0.1));
    EXPECT_DOUBLE_EQ(d.values.back(), 2500) << "still held at the end";
    uitest::moveTo(d.face(), d.at(0.9));
    // 0.9 × 2500 = 2250, so leaving the end resumes direct tracking.
    EXPECT_NEAR(d.values.back(), 2250, 30) << "turning back releases it";
    uitest::release(d.face(), d.at(0.9));

    // Anticlockwise below the start: the value stays at the start.
    uitest::press(d.face(), d.at(0.15));
    uitest::moveTo(d.face(), d.at(0.05));
    uitest::moveTo(d.face(), d.at(0.95));
    // From 0.15 (375) to 0.05 (125), then across the top to 0.95, the value holds at the scale's
    // start, 0, which is clamped to 100.
    EXPECT_DOUBLE_EQ(d.values.back(), 100) << "the scale's start, clamped to the minimum";
    EXPECT_DOUBLE_EQ(*d.widget.lastTurnFraction(), 0.0);
    uitest::release(d.face(), d.at(0.95));
}

TEST(RadialDial, TrackpadScrollTurnsTheDial) {
    Dial d(delayDial(800));
    EXPECT_TRUE(uitest::scroll(d.face(), d.at(0.25), Qt::ScrollBegin));
    EXPECT_TRUE(uitest::scroll(d.face(), d.at(0.25), Qt::ScrollUpdate, QPoint(0, 40)));
    EXPECT_TRUE(uitest::scroll(d.face(), d.at(0.25), Qt::ScrollEnd));
    // The scroll gesture produces exactly two reports.
    ASSERT_EQ(d.values.size(), 2u);
    EXPECT_GT(d.values[1], d.values[0]) << "down the right side is clockwise";
}

TEST(RadialDial, DrawsTheWedgeFromWhereTheScaleStarts) {
    struct Case {
        const char* name;
        RadialDialConfig config;
        double inside;   // a fraction that the wedge covers
        double outside;  // and one it does not
    };
    // The wedge covers the fraction value / span: 100 / 2500 = 0.04, 1875 / 2500 = 0.75, and 4 /
    // 10 = 0.4 measured from the bottom.
    const Case cases[] = {
        {"delay at its minimum still shows a wedge", delayDial(100), 0.02, 0.5},
        {"delay three quarters", delayDial(1875), 0.7, 0.8},
        {"d from the bottom", parameterDial("D value:", 0, 10, 4), 0.35, 0.45},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Dial d(k.config);
        // The image is named after the case's first word and its value, for example
        // radial_dial_delay100.
        const QImage image = uitest::render(d.widget, QStringLiteral("radial_dial_") +
                                                          QString::fromUtf8(k.name).split(' ').first() +
                                                          QString::number(k.config.value));
        const QPointF origin = d.widget.dialRect().topLeft();
        EXPECT_TRUE(uitest::near(image.pixelColor((origin + d.at(k.inside, 0.9)).toPoint()), QColor(0xFD, 0x81, 0x64)));
        EXPECT_TRUE(uitest::near(image.pixelColor((origin + d.at(k.outside, 0.9)).toPoint()), QColor(0xE0, 0xE0, 0xE0)));
        // A point at a tenth of the radius lies on the knob, whatever the value.
        EXPECT_EQ(image.pixelColor((origin + d.at(0.5, 0.1)).toPoint()), QColor(Qt::white)) << "the knob";
    }
}

TEST(RadialDial, FieldFollowsTheOwnerUnlessTheUserIsTypingAndTheHintShowsWhileTyping) {
    Dial d(delayDial(800));
    d.widget.show();
    // The window must be active before the field can take focus and show the hint.
    QApplication::setActiveWindow(&d.widget);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d.widget));
    // The window hands its first focus to the field; start from no focus.
    d.widget.field()->clearFocus();
    d.values.clear();
    EXPECT_FALSE(d.widget.isHintShown());

    d.widget.field()->setFocus();
    EXPECT_TRUE(d.widget.isHintShown());
    d.widget.field()->clear();
    QTest::keyClicks(d.widget.field(), QStringLiteral("1.2"));
    RadialDialConfig next = d.widget.config();
    next.value = 900;
    d.widget.setConfig(next);
    EXPECT_EQ(d.widget.field()->text(), QStringLiteral("1.2")) << "what the user types is left alone";
    uitest::render(d.widget, QStringLiteral("radial_dial_typing"));

    QTest::keyClick(d.widget.field(), Qt::Key_Return);
    // 1.2 is below 20 and so is read as seconds, giving 1200, reported once.
    EXPECT_EQ(d.values, std::vector<double>{1200}) << "one report for one done key";
    EXPECT_FALSE(d.widget.isHintShown());
    next.value = 300;
    d.widget.setConfig(next);
    // Once typing is done, a value from the owner rewrites the field again.
    EXPECT_EQ(d.widget.field()->text(), QStringLiteral("300 milliseconds"));
}

TEST(RadialDial, AnnouncesTheDialAsASlider) {
    Dial d(delayDial(1500));
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&d.face());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::Slider);
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Delay Time:"));
    EXPECT_EQ(a->text(QAccessible::Value), QStringLiteral("1.5 Seconds"));
    Dial unnamed(parameterDial("", 0, 1, 0.5));
    // An empty label falls back to a generic name.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&unnamed.face())->text(QAccessible::Name),
              QStringLiteral("Radial dial"));
}

}  // namespace
}  // namespace lv
