/*
 * Places a dial value on its drawn scale and converts values to text and back. In time mode the
 * value is in milliseconds: format switches to seconds at 1000, and parse adds unit detection on
 * top of parseKeptDecimal.
 */
#include "ui/radial_dial/radial_dial_config.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

#include "ui/common/number_text.h"

namespace lv {

double RadialDialConfig::fraction() const {
    const double span = max - scaleStart();
    // An empty or inverted scale, or a NaN or infinite value, gives 0 instead of dividing by zero
    // or escaping [0, 1].
    if (!(span > 0.0) || !std::isfinite(value)) return 0.0;
    return std::clamp((value - scaleStart()) / span, 0.0, 1.0);
}

QString RadialDialConfig::format(double v) const {
    if (isTime) {
        // From 1000 up, the value is shown in seconds with one decimal, so 2500 becomes 2.5
        // followed by " Seconds".
        if (v >= 1000.0) return fixedText(v / 1000.0, 1) + QStringLiteral(" Seconds");
        return truncatedText(v) + QStringLiteral(" milliseconds");
    }
    // Whole numbers are shown without decimals; anything else, including NaN, is shown with two.
    if (std::isfinite(v) && v == std::trunc(v)) return truncatedText(v);
    return fixedText(v, 2);
}

std::optional<double> RadialDialConfig::parse(const QString& text) const {
    // A minus sign goes with the other characters: no dial takes a negative time.
    const auto n = parseKeptDecimal(text, QStringLiteral("."));
    if (!n || !isTime) return n;

    const QString t = text.trimmed().toLower();
    static const QRegularExpression msWord(QStringLiteral("\\bms\\b"));
    static const QRegularExpression sWord(QStringLiteral("\\bs\\b"));
    // A millisecond word takes priority and returns the number as typed, so "1.5 ms" stays 1.5.
    if (t.contains(QLatin1String("msec")) || t.contains(QLatin1String("millisecond")) || msWord.match(t).hasMatch())
        return *n;
    QString digits;
    for (const QChar c : text)
        if ((c >= u'0' && c <= u'9') || c == u'.') digits.append(c);
    // A seconds word or a decimal point among the typed digits means seconds, so "1.5" gives 1500.
    if (t.contains(QLatin1String("sec")) || sWord.match(t).hasMatch() || digits.contains(u'.')) return *n * 1000.0;
    // A bare small number is taken for seconds, anything larger for milliseconds.
    return *n >= 20.0 ? *n : *n * 1000.0;
}

}  // namespace lv
