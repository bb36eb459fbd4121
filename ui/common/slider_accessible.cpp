/*
 * Presents chosen widgets to assistive tools as sliders. Each such widget carries its value text
 * in a dynamic property. A factory, installed once, gives every widget carrying that property a
 * `SliderAccessible` interface that reports the property as its value. `announceAsSlider` stores
 * the value and the name, and sends a value-change event when the text changed.
 */
#include "ui/common/slider_accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

namespace lv {
namespace {

constexpr char kValueProperty[] = "lvAccessibleSliderValue";

class SliderAccessible final : public QAccessibleWidget {
public:
    explicit SliderAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Slider) {}

    QString text(QAccessible::Text kind) const override {
        // Every other text kind, such as the name, comes from the default widget interface.
        if (kind == QAccessible::Value) return widget()->property(kValueProperty).toString();
        return QAccessibleWidget::text(kind);
    }
};

QAccessibleInterface* sliderFactory(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    // Returning null leaves any object without the property to the other factories and Qt's own
    // interfaces.
    if (widget && widget->property(kValueProperty).isValid()) return new SliderAccessible(widget);
    return nullptr;
}

}  // namespace

void announceAsSlider(QWidget& widget, const QString& label, const QString& value) {
    // A function-local static, so the factory is installed only on the first call.
    static const bool installed = [] {
        QAccessible::installFactory(sliderFactory);
        return true;
    }();
    (void)installed;
    // Compared before storing; on a first call with an empty value the unset property also reads
    // as empty, so no event is sent.
    const bool valueChanged = widget.property(kValueProperty).toString() != value;
    // The value marks the widget as a slider, so it goes first: naming the
    // widget may already make Qt build its accessible interface.
    widget.setProperty(kValueProperty, value);
    widget.setAccessibleName(label);
    // No event is built when no assistive tool is listening.
    if (valueChanged && QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(&widget, value);
        QAccessible::updateAccessibility(&event);
    }
}

}  // namespace lv
