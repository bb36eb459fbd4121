#include <gtest/gtest.h>

#include <QAccessible>
#include <QSignalSpy>
#include <cmath>

#include "tests/ui/ui_fixture.h"
#include "ui/arc_slider/arc_slider_widget.h"

namespace lv {
namespace {

using uitest::drag;
using uitest::press;
using uitest::release;

// The slider with its reports recorded.
struct Slider {
    explicit Slider(ArcSliderConfig config) : widget(std::move(config)) {
        QObject::connect(&widget, &ArcSliderWidget::changed, [this](double v) { values.push_back(v); });
        QObject::connect(&widget, &ArcSliderWidget::rangeChanged, [this](double lo, double hi) {
            ranges.emplace_back(lo, hi);
        });
    }

    // A widget point at `radius` from the pivot, `angle` from the arc's centre line.
    QPointF polar(double angle, double radius) const {
        const ArcSliderPainter p = widget.painter();
        return widget.boxOrigin() + p.pointAt(p.centreAngle + angle, radius);
    }
    // Where the knob of `value` stands on the screen.
    QPointF knobOf(double value, double radius = ArcSliderPainter::kLowerKnobRadius) const {
        const ArcSliderPainter p = widget.painter();
        return widget.boxOrigin() + p.pointAt(p.angleOf(value), radius);
    }
    QString lowerText() const { return widget.lowerField()->text(); }
    QString upperText() const { return widget.upperField()->text(); }

    void type(CommitField* field, const QString& text) {
        field->clear();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }

    ArcSliderWidget widget;
    std::vector<double> values;
    std::vector<std::pair<double, double>> ranges;
};

ArcSliderConfig single(double min, double max, double value) {
    ArcSliderConfig c;
    c.min = min;
    c.max = max;
    c.value = value;
    return c;
}

ArcSliderConfig range(double min, double max) {
    ArcSliderConfig c;
    c.min = min;
    c.max = max;
    c.isRange = true;
    return c;
}

// The forms in which the application's cards build the slider.
struct Form {
    const char* name;
    ArcSliderConfig config;
    bool upperKnob;  // drive the upper knob of a range
};

std::vector<Form> forms() {
    ArcSliderConfig percent = single(0, 100, 40);
    percent.isPercent = true;
    percent.width = 300;
    percent.lowerLabel.reset();
    ArcSliderConfig distance = range(1, 130);
    distance.unit = QStringLiteral("cm");
    ArcSliderConfig angle = range(1, 320);
    angle.isAngle = true;
    ArcSliderConfig frequency = range(100, 5000);
    frequency.unit = QStringLiteral("Hz");
    frequency.logScale = true;
    ArcSliderConfig motorLeft = single(0, 100, 60);
    motorLeft.isPercent = true;
    motorLeft.orientation = ArcSliderOrientation::verticalRight;
    motorLeft.width = 140;
    motorLeft.height = 250;
    ArcSliderConfig motorRight = motorLeft;
    motorRight.orientation = ArcSliderOrientation::verticalLeft;
    motorRight.reversed = true;
    ArcSliderConfig labelled = motorLeft;
    labelled.orientation = ArcSliderOrientation::verticalLeft;
    labelled.label = QStringLiteral("Weight");
    labelled.reversed = true;
    ArcSliderConfig volume = range(0, 100);
    volume.isPercent = true;
    volume.label = QStringLiteral("Volume");
    volume.lowerLabel = QStringLiteral("Min");
    volume.upperLabel = QStringLiteral("Max");
    ArcSliderConfig led = single(1, 100, 50);
    led.isPercent = true;
    led.sweepAngle = 1.1344640137963142;
    led.showTextFields = false;
    led.width = 180;
    led.height = 100;
    ArcSliderConfig aux = single(-255, 255, 0);
    aux.width = 240;
    aux.lowerLabel.reset();
    return {{"percent", percent, false},      {"distance lower", distance, false}, {"distance upper", distance, true},
            {"angle lower", angle, false},    {"angle upper", angle, true},        {"log lower", frequency, false},
            {"log upper", frequency, true},   {"motor left", motorLeft, false},    {"motor right", motorRight, false},
            {"led brightness", led, false},   {"auxiliary motor", aux, false},     {"labelled vertical", labelled, false},
            {"volume", volume, false}};
}

TEST(ArcSlider, PressingWhereAValueIsDrawnReportsThatValueInEveryForm) {
    for (const Form& form : forms()) {
        SCOPED_TRACE(form.name);
        const ArcSliderConfig& c = form.config;
        for (double f : {0.0, 0.1, 0.37, 0.5, 0.82, 1.0}) {
            // A range knob at the far end of its partner's side is pushed back 2 by it.
            if (c.isRange && (form.upperKnob ? f < 0.05 : f > 0.95)) continue;
            Slider s(c);
            const double v = c.logScale ? c.min * std::pow(c.max / c.min, f) : c.min + f * (c.max - c.min);
            const QPointF at = form.upperKnob ? s.knobOf(v, ArcSliderPainter::kUpperKnobRadius) : s.knobOf(v);
            drag(s.widget, {at});
            const double reported = c.isRange ? (form.upperKnob ? s.ranges.at(0).second : s.ranges.at(0).first)
                                              : s.values.at(0);
            // A pixel's rounding moves the pointer by a few thousandths of the arc.
            EXPECT_NEAR(s.widget.painter().fraction(reported), f, 0.006) << "value " << v;
        }
    }
}

TEST(ArcSlider, MinimumSitsAtTheDocumentedEndOfEachOrientation) {
    struct Case {
        ArcSliderOrientation orientation;
        bool reversed;
        // Which way the minimum lies from the maximum: -1 left/up, +1 right/down, per axis.
        int x, y;
    };
    for (const Case& k : {Case{ArcSliderOrientation::horizontal, false, -1, 0},
                          Case{ArcSliderOrientation::horizontal, true, 1, 0},
                          Case{ArcSliderOrientation::verticalLeft, false, 0, -1},
                          Case{ArcSliderOrientation::verticalLeft, true, 0, 1},
                          Case{ArcSliderOrientation::verticalRight, false, 0, 1},
                          Case{ArcSliderOrientation::verticalRight, true, 0, -1}}) {
        ArcSliderConfig c = single(0, 100, 0);
        c.orientation = k.orientation;
        c.reversed = k.reversed;
        const Slider s(c);
        const QPointF minimum = s.knobOf(0);
        const QPointF maximum = s.knobOf(100);
        const QPointF d = minimum - maximum;
        SCOPED_TRACE(static_cast<int>(k.orientation) * 2 + k.reversed);
        if (k.x) {
            EXPECT_GT(d.x() * k.x, 100);
        }
        if (k.y) {
            EXPECT_GT(d.y() * k.y, 100);
        }
        EXPECT_NEAR(k.x ? d.y() : d.x(), 0.0, 1e-6) << "the two ends stand level";
    }
}

TEST(ArcSlider, LogarithmicRangePutsTheGeometricMeanAtTheMiddle) {
    ArcSliderConfig c = range(100, 5000);
    c.logScale = true;
    Slider s(c);
    drag(s.widget, {s.polar(0.0, 150)});
    ASSERT_EQ(s.ranges.size(), 1u);
    EXPECT_NEAR(s.ranges[0].first, std::sqrt(100.0 * 5000.0), 1.0);
}

TEST(ArcSlider, HitBandsDecideWhichKnobAPressHolds) {
    struct Case {
        const char* name;
        bool isRange;
        double radius;
        double angle;  // from the centre line, in units of half the sweep plus 0.2 rad
        enum { none, lower, upper } held;
    };
    const Case cases[] = {
        {"single inside the inner edge", false, 131, 0, Case::none},
        {"single inner band", false, 134, 0, Case::lower},
        {"single outer band", false, 188, 0, Case::lower},
        {"single beyond the knob", false, 190, 0, Case::none},
        {"single just inside the angular window", false, 160, 0.97, Case::lower},
        {"single just outside the angular window", false, 160, 1.03, Case::none},
        {"range inside the lower band", true, 131, 0, Case::none},
        {"range lower band", true, 150, 0, Case::lower},
        {"range where the bands overlap", true, 176, 0, Case::upper},
        {"range top of the overlap", true, 184, 0, Case::upper},
        {"range upper band", true, 210, 0, Case::upper},
        {"range beyond the upper knob", true, 220, 0, Case::none},
        {"range outside the angular window", true, 200, -1.03, Case::none},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ArcSliderConfig c = k.isRange ? range(0, 100) : single(0, 100, 0);
        Slider s(c);
        const double window = c.sweepAngle / 2 + 0.2;
        press(s.widget, s.polar(k.angle * window, k.radius));
        EXPECT_EQ(s.widget.isDraggingLower(), k.held == Case::lower);
        EXPECT_EQ(s.widget.isDraggingUpper(), k.held == Case::upper);
        EXPECT_EQ(s.values.size() + s.ranges.size(), k.held == Case::none ? 0u : 1u);
        release(s.widget, s.polar(k.angle * window, k.radius));
        EXPECT_FALSE(s.widget.isDraggingLower() || s.widget.isDraggingUpper());
    }
}

TEST(ArcSlider, DragThatStartsInsideTheArcGrabsOnceItEntersABand) {
    Slider s(single(0, 100, 0));
    press(s.widget, s.polar(0, 100));
    uitest::moveTo(s.widget, s.polar(0.1, 110));
    EXPECT_TRUE(s.values.empty());
    uitest::moveTo(s.widget, s.polar(0.0, 160));
    ASSERT_EQ(s.values.size(), 1u);
    EXPECT_NEAR(s.values[0], 50, 0.5);
    // Once held, the knob follows wherever the pointer goes, clamped to the ends.
    uitest::moveTo(s.widget, s.polar(-2.0, 40));
    EXPECT_DOUBLE_EQ(s.values.back(), 0.0);
    release(s.widget, s.polar(-2.0, 40));
    EXPECT_EQ(s.lowerText(), QStringLiteral("0"));
}

TEST(ArcSlider, RangeKnobsPushEachOtherTwoApartAndStopAtTheEnds) {
    ArcSliderConfig c = range(0, 100);
    c.lowerValue = 20;
    c.upperValue = 60;
    Slider s(c);
    // The lower knob carried past the upper one takes it along.
    drag(s.widget, {s.knobOf(20), s.knobOf(70), s.knobOf(100) + QPointF(40, 0)});
    EXPECT_NEAR(s.ranges.at(1).first, 70, 0.3);
    EXPECT_NEAR(s.ranges.at(1).second, s.ranges.at(1).first + 2, 1e-9);
    EXPECT_EQ(s.ranges.back(), std::make_pair(98.0, 100.0));
    EXPECT_EQ(s.lowerText(), QStringLiteral("98"));
    EXPECT_EQ(s.upperText(), QStringLiteral("100"));

    // The upper knob pushed below the lower one carries it down to the start.
    drag(s.widget, {s.knobOf(100, 200), s.knobOf(0, 200) - QPointF(40, 0)});
    EXPECT_EQ(s.ranges.back(), std::make_pair(0.0, 2.0));
    EXPECT_EQ(s.lowerText(), QStringLiteral("0"));
    EXPECT_EQ(s.upperText(), QStringLiteral("2"));
}

TEST(ArcSlider, FormatsValuesAsTheirDisplayAsks) {
    struct Case {
        const char* name;
        ArcSliderConfig config;
        double value;
        const char* text;
    };
    ArcSliderConfig angle = range(1, 320);
    angle.isAngle = true;
    ArcSliderConfig percent = single(0, 100, 0);
    percent.isPercent = true;
    ArcSliderConfig cm = range(1, 130);
    cm.unit = QStringLiteral("cm");
    ArcSliderConfig hz = range(100, 5000);
    hz.unit = QStringLiteral("Hz");
    const ArcSliderConfig plain = single(-255, 255, 0);
    const Case cases[] = {
        {"angle minimum", angle, 1, "-80°"},
        {"angle maximum", angle, 320, "80°"},
        {"angle centre", angle, 160, "0°"},
        {"angle half rounds away from zero", angle, 161, "1°"},
        {"angle negative half", angle, 159, "-1°"},
        {"percent truncates", percent, 50.9, "50%"},
        {"percent near zero", percent, -0.5, "0%"},
        {"centimetres below a metre", cm, 99.9, "99cm"},
        {"one metre", cm, 100, "1.0m"},
        {"metres with one decimal", cm, 130, "1.3m"},
        {"metres round half up", cm, 125, "1.3m"},
        {"whole metres keep their decimal", cm, 200, "2.0m"},
        {"unit behind a truncated number", hz, 250.7, "250Hz"},
        {"no unit", plain, -128.4, "-128"},
    };
    for (const Case& k : cases) EXPECT_EQ(k.config.format(k.value), QString::fromUtf8(k.text)) << k.name;
}

TEST(ArcSlider, TypedTextsAreParsedClampedAndShownBack) {
    struct Case {
        const char* name;
        ArcSliderConfig config;
        const char* typed;
        std::optional<double> reported;
        const char* shown;
    };
    ArcSliderConfig angle = range(1, 320);
    angle.isAngle = true;
    ArcSliderConfig cm = range(1, 130);
    cm.unit = QStringLiteral("cm");
    ArcSliderConfig percent = single(0, 100, 30);
    percent.isPercent = true;
    const ArcSliderConfig plain = single(-255, 255, 0);
    const Case cases[] = {
        {"angle in degrees", angle, "40°", 240, "40°"},
        {"angle at the far left clamps to the minimum", angle, "-80", 1, "-80°"},
        {"metres", cm, "1.2 m", 120, "1.2m"},
        {"centimetres", cm, "120cm", 120, "1.2m"},
        {"bare number is centimetres", cm, "45", 45, "45cm"},
        {"above the maximum clamps, pushing the upper bound", cm, "9 m", 128, "1.3m"},
        {"percent sign", percent, "75%", 75, "75%"},
        {"unrounded value reported", percent, "50.5", 50.5, "50%"},
        {"negative number", plain, "-128.4", -128.4, "-128"},
        {"letters only change nothing", percent, "abc", std::nullopt, "30%"},
        {"empty text changes nothing", percent, "", std::nullopt, "30%"},
        {"two points are no number", percent, "1.2.3", std::nullopt, "30%"},
        {"a misplaced sign is no number", plain, "5-", std::nullopt, "0"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Slider s(k.config);
        s.type(s.widget.lowerField(), QString::fromUtf8(k.typed));
        std::optional<double> reported;
        if (!s.values.empty()) reported = s.values.back();
        if (!s.ranges.empty()) reported = s.ranges.back().first;
        if (k.reported)
            EXPECT_NEAR(reported.value_or(NAN), *k.reported, 1e-9);
        else
            EXPECT_FALSE(reported.has_value());
        EXPECT_EQ(s.lowerText(), QString::fromUtf8(k.shown));
    }
}

TEST(ArcSlider, TypedUpperBoundPushesTheLowerOneDown) {
    ArcSliderConfig c = range(0, 100);
    c.lowerValue = 50;
    c.upperValue = 80;
    Slider s(c);
    s.type(s.widget.upperField(), QStringLiteral("30"));
    EXPECT_EQ(s.ranges.back(), std::make_pair(28.0, 30.0));
    EXPECT_EQ(s.lowerText(), QStringLiteral("28"));
    s.type(s.widget.upperField(), QStringLiteral("1"));
    EXPECT_EQ(s.ranges.back(), std::make_pair(0.0, 2.0));
    s.type(s.widget.lowerField(), QStringLiteral("100"));
    EXPECT_EQ(s.ranges.back(), std::make_pair(98.0, 100.0));
    EXPECT_EQ(s.upperText(), QStringLiteral("100"));
}

TEST(ArcSlider, FieldCommitsAgainWhenTheDoneKeyEndsItsFocus) {
    ArcSliderConfig c = single(0, 100, 30);
    c.isPercent = true;
    Slider s(c);
    s.widget.show();
    QApplication::setActiveWindow(&s.widget);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&s.widget));
    s.widget.lowerField()->setFocus();
    ASSERT_TRUE(s.widget.lowerField()->hasFocus());
    s.type(s.widget.lowerField(), QStringLiteral("50.5"));
    // The loss of focus reads the formatted text, so the owner ends with what the field shows.
    EXPECT_EQ(s.values, (std::vector<double>{50.5, 50.0}));
    EXPECT_FALSE(s.widget.lowerField()->hasFocus());
}

TEST(ArcSlider, MixedValueDrawsGreyAndTheFieldKeepsSayingMixed) {
    ArcSliderConfig c = single(0, 100, 100);
    c.isPercent = true;
    c.isMixed = true;
    Slider s(c);
    EXPECT_EQ(s.lowerText(), QStringLiteral("Mixed"));
    const QImage image = uitest::render(s.widget);
    EXPECT_TRUE(uitest::near(image.pixelColor(s.polar(0, ArcSliderPainter::kRadius).toPoint()), QColor(0x9E, 0x9E, 0x9E)));

    s.type(s.widget.lowerField(), QStringLiteral("25"));
    EXPECT_EQ(s.values, std::vector<double>{25});
    EXPECT_EQ(s.lowerText(), QStringLiteral("Mixed"));
    // A press beside the knob changes nothing, so the field keeps saying so.
    uitest::drag(s.widget, {s.polar(0, 60)});
    EXPECT_EQ(s.values.size(), 1u);
    EXPECT_EQ(s.lowerText(), QStringLiteral("Mixed"));

    // The owner's next build settles the value.
    c.value = 25;
    c.isMixed = false;
    s.widget.setConfig(c);
    EXPECT_EQ(s.lowerText(), QStringLiteral("25%"));
    EXPECT_TRUE(uitest::near(uitest::render(s.widget).pixelColor(s.polar(-0.5, ArcSliderPainter::kRadius).toPoint()),
                             QColor(0xFD, 0x81, 0x64)));
}

TEST(ArcSlider, OwnerValuesAreTakenWithoutClampingAndOnlyWhenTheyChange) {
    ArcSliderConfig c = range(0, 100);
    c.lowerValue = 10;
    c.upperValue = 90;
    Slider s(c);
    c.upperValue = 150;  // beyond the maximum: drawn where its fraction puts it
    s.widget.setConfig(c);
    EXPECT_DOUBLE_EQ(s.widget.upperValue(), 150);
    EXPECT_EQ(s.upperText(), QStringLiteral("150"));
    c.max = 200;  // a new maximum alone moves nothing
    s.widget.setConfig(c);
    EXPECT_DOUBLE_EQ(s.widget.lowerValue(), 10);
    EXPECT_DOUBLE_EQ(s.widget.upperValue(), 150);
    EXPECT_TRUE(s.ranges.empty()) << "a new build is never reported back";
}

TEST(ArcSlider, TrackpadScrollDragsAKnobAndAMouseWheelIsLeftToTheParent) {
    Slider s(single(0, 100, 50));
    const QPointF knob = s.polar(0, 160);
    EXPECT_TRUE(uitest::scroll(s.widget, knob, Qt::ScrollBegin));
    EXPECT_NEAR(s.values.at(0), 50, 0.5);
    EXPECT_TRUE(uitest::scroll(s.widget, knob, Qt::ScrollUpdate, QPoint(60, 0)));
    EXPECT_GT(s.values.back(), 60) << "the fingers moved right, so does the knob";
    EXPECT_TRUE(uitest::scroll(s.widget, knob, Qt::ScrollEnd));
    EXPECT_FALSE(s.widget.isDraggingLower());

    const size_t before = s.values.size();
    EXPECT_FALSE(uitest::mouseWheel(s.widget, knob, 1));
    EXPECT_EQ(s.values.size(), before);
}

TEST(ArcSlider, AnnouncesItselfAsASliderWithItsFormattedValue) {
    struct Case {
        ArcSliderConfig config;
        const char* name;
        const char* value;
    };
    ArcSliderConfig volume = range(0, 100);
    volume.isPercent = true;
    volume.label = QStringLiteral("Volume");
    volume.lowerValue = 10;
    volume.upperValue = 55.5;
    ArcSliderConfig led = single(1, 100, 42);
    led.isPercent = true;
    led.label = QStringLiteral("ignored");
    led.semanticLabel = QStringLiteral("LED brightness");
    const Case cases[] = {{volume, "Volume", "10% to 55%"},
                          {led, "LED brightness", "42%"},
                          {single(0, 10, 3), "Arc slider", "3"},
                          {range(0, 10), "Range arc slider", "0 to 10"}};
    for (const Case& k : cases) {
        Slider s(k.config);
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&s.widget);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->role(), QAccessible::Slider);
        EXPECT_EQ(a->text(QAccessible::Name), QString::fromUtf8(k.name));
        EXPECT_EQ(a->text(QAccessible::Value), QString::fromUtf8(k.value));
    }
}

TEST(ArcSlider, EveryFormRendersItsArcKnobsAndFields) {
    for (const Form& form : forms()) {
        if (form.upperKnob) continue;
        ArcSliderConfig c = form.config;
        if (c.isRange) {
            c.lowerValue = c.logScale ? 400 : c.min + (c.max - c.min) * 0.25;
            c.upperValue = c.logScale ? 800 : c.min + (c.max - c.min) * 0.7;
        }
        Slider s(c);
        const QImage image = uitest::render(s.widget, QStringLiteral("arc_slider_") + QString::fromUtf8(form.name).replace(' ', '_'));
        SCOPED_TRACE(form.name);
        // The track near the far end is grey, the knob's centre white.
        const ArcSliderPainter p = s.widget.painter();
        const QPointF nearEnd = s.widget.boxOrigin() + p.pointAt(p.endAngle() - p.direction() * 0.03, 135);
        EXPECT_TRUE(uitest::near(image.pixelColor(nearEnd.toPoint()), QColor(0xD0, 0xD0, 0xD0)));
        EXPECT_EQ(image.pixelColor(s.knobOf(c.isRange ? *c.lowerValue : c.value).toPoint()), QColor(Qt::white));
        EXPECT_EQ(s.widget.lowerField() != nullptr, c.showTextFields);
    }
}

}  // namespace
}  // namespace lv
