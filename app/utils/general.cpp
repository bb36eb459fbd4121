#include "app/utils/general.h"

#include <algorithm>
#include <cmath>

#include "core/foundation/whole_number.h"

namespace lv {

double General::fillDefaultData(const QVariantMap& map, const QString& key, QLineEdit& field) {
    const auto it = map.constFind(key);
    if (it == map.constEnd() || it->isNull() || !it->isValid()) {
        field.setText(QStringLiteral("0"));
        return 0;
    }
    bool ok = false;
    const double raw = it->toDouble(&ok);
    const double value = ok && std::isfinite(raw) ? std::round(raw) : 0.0;
    field.setText(wholeNumberText(value));
    return value;
}

QString General::rgbToHex(int red, int green, int blue) {
    auto part = [](int v) { return QString::number(v, 16).toLower().rightJustified(2, QLatin1Char('0')); };
    return part(red) + part(green) + part(blue);
}

int General::clampColourChannel(double value) {
    if (!std::isfinite(value)) return 0;
    return static_cast<int>(std::clamp(std::round(value), 0.0, 255.0));
}

}  // namespace lv
