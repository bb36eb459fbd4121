#pragma once

#include <QColor>
#include <QString>
#include <optional>

namespace lv {

enum class ArcSliderOrientation {
    horizontal,     // the arc bulges upwards, its centre below the control
    verticalLeft,   // the arc bulges to the right, its centre left of the control
    verticalRight,  // the arc bulges to the left, its centre right of the control
};

// What the owner passes to an arc slider on every build.
struct ArcSliderConfig {
    static constexpr double kDefaultSweep = 1.3962634015954636;  // 80 degrees

    double min = 0;
    double max = 1;
    double value = 0;
    std::optional<double> lowerValue{};  // range mode; absent: min
    std::optional<double> upperValue{};  // range mode; absent: max
    bool isRange = false;
    bool isPercent = false;
    bool isAngle = false;
    QString unit{};  // "cm" also shows metres from 100 on
    double sweepAngle = kDefaultSweep;
    QColor activeColor = QColor::fromRgba(0xFFFD8164);
    bool isMixed = false;
    ArcSliderOrientation orientation = ArcSliderOrientation::horizontal;
    bool reversed = false;
    bool showTextFields = true;
    std::optional<double> width{};
    std::optional<double> height{};
    QString label{};
    std::optional<QString> lowerLabel = QStringLiteral("From:");
    QString upperLabel = QStringLiteral("To:");
    std::optional<QString> semanticLabel{};
    bool logScale = false;

    bool isVertical() const { return orientation != ArcSliderOrientation::horizontal; }
    double boxWidth() const;
    double boxHeight() const;

    // A value as the number fields and assistive tools show it.
    QString format(double v) const;
    // A typed text as a value (not yet clamped); nothing when it is no number.
    std::optional<double> parse(const QString& text) const;

    bool operator==(const ArcSliderConfig&) const = default;
};

}  // namespace lv
