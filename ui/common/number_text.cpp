/*
 * Helpers that turn doubles into display text and parse typed text back into a double. Non-finite
 * values format as an empty string.
 */
#include "ui/common/number_text.h"

#include <QLocale>
#include <QRegularExpression>
#include <cmath>
#include <limits>

namespace lv {

QString truncatedText(double v) {
    if (!std::isfinite(v)) return {};
    const double whole = std::trunc(v);
    // Wholes at or beyond this size are formatted as a double, because casting them to qint64
    // could overflow.
    constexpr double kLimit = 9.0e18;  // inside the range of a 64-bit integer
    if (std::abs(whole) >= kLimit) return QString::number(whole, 'f', 0);
    return QString::number(static_cast<qint64>(whole));
}

QString fixedText(double v, int decimals) {
    if (!std::isfinite(v)) return {};
    return QString::number(v, 'f', decimals);
}

QString decimalText(double v) {
    QString text = QString::number(v, 'f', QLocale::FloatingPointShortest);
    // Whole numbers gain a decimal point, so 3 shows as "3.0".
    if (std::isfinite(v) && !text.contains(u'.')) text += QStringLiteral(".0");
    return text;
}

std::optional<double> parseKeptDecimal(const QString& text, const QString& kept) {
    QString cleaned;
    // Drops every character except digits and those in kept. Example: "12.5 %" with kept "."
    // becomes "12.5", and a minus sign survives only if kept holds it.
    for (const QChar c : text)
        if ((c >= u'0' && c <= u'9') || kept.contains(c)) cleaned.append(c);
    static const QRegularExpression plainDecimal(QStringLiteral("^-?(\\d+(\\.\\d*)?|\\.\\d+)$"));
    if (!plainDecimal.match(cleaned).hasMatch()) return std::nullopt;
    bool ok = false;
    const double value = cleaned.toDouble(&ok);
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace lv
