#pragma once

#include <QString>
#include <optional>

namespace lv {

// The whole part of v (truncated towards zero) as text; empty for a value that is no number.
QString truncatedText(double v);

// v with exactly `decimals` digits after the point, halves rounded away from zero.
QString fixedText(double v, int decimals);

// The shortest text that reads back as v, always with a decimal point ("37.0", "0.05").
QString decimalText(double v);

// `text` with every character but those in `kept` (and the digits) removed,
// read as a plain decimal number ("-12.5", ".5", "3."); nothing when that fails.
std::optional<double> parseKeptDecimal(const QString& text, const QString& kept);

}  // namespace lv
