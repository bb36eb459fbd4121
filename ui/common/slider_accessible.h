#pragma once

#include <QString>

class QWidget;

namespace lv {

// Announces `widget` to assistive tools as a slider named `label` whose value
// reads `value`; call again whenever either changes.
void announceAsSlider(QWidget& widget, const QString& label, const QString& value);

}  // namespace lv
