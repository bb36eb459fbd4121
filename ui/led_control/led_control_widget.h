#pragma once

#include <QLabel>
#include <QString>
#include <QWidget>
#include <optional>

#include "ui/arc_slider/arc_slider_widget.h"
#include "ui/common/commit_field.h"
#include "ui/common/info_icon.h"
#include "ui/led_control/color_wheel.h"
#include "ui/led_control/hsv_color.h"
#include "ui/led_control/robot_top_view.h"
#include "ui/text/kel_highlighted_text.h"

namespace lv {

// What the owner passes to the LED control on every build.
struct LEDControlConfig {
    QString ledMask = QStringLiteral("0000");  // character i is "1" when LED i takes part
    QString colorHex = QStringLiteral("FFFFFF");  // RRGGBB
    QString brightnessText = QStringLiteral("1.0");  // a fraction 0.01..1
    int infoMode = 1;  // 1 shows the explanation row

    bool operator==(const LEDControlConfig&) const = default;
};

// Edits what an LED connection lights on the robot: which of the four LEDs take
// part, the colour (hue and saturation on a wheel) and the brightness (1 to 100 %,
// on an arc or typed). Every change is reported at once as RRGGBB and a
// brightness text; the owner stores them and passes them back.
class LEDControlWidget final : public QWidget {
    Q_OBJECT
public:
    static constexpr QRgb kBadColor = 0xFFFF00FF;  // shown for a colour text that is no colour

    explicit LEDControlWidget(LEDControlConfig config, QWidget* parent = nullptr);

    void setConfig(LEDControlConfig config);
    const LEDControlConfig& config() const { return config_; }

    const HsvColor& color() const { return hsvColor_; }
    double brightness() const { return brightness_; }
    // The colour as shown: the stored hue and saturation at full value.
    QColor displayColor() const { return hsvColor_.withValue(1).toColor(); }

    ArcSliderWidget* brightnessSlider() const { return slider_; }
    CommitField* brightnessField() const { return field_; }
    LedColorWheel* wheel() const { return wheel_; }
    RobotTopView* robotView() const { return robot_; }
    KelHighlightedText* explanation() const { return explanation_; }

    // Six hexadecimal digits as an opaque colour; nothing for any other text.
    static std::optional<QColor> parseColorHex(const QString& hex);
    static QString hexOf(const QColor& color);
    // The shortest text that reads back as the same number, with a decimal point.
    static QString brightnessText(double brightness);

signals:
    void colorChanged(const QString& hex, const QString& brightness);
    void ledToggled(int index);
    void pressSound();
    void releaseSound();

private:
    void readColor();
    bool readBrightness();
    void setBrightness(double brightness);
    void submitBrightness(const QString& text);
    void showBrightness();
    void refresh();
    void layoutControl();
    void reportColor();

    LEDControlConfig config_;
    HsvColor hsvColor_;
    double brightness_ = 1.0;
    ArcSliderWidget* slider_ = nullptr;
    LedColorWheel* wheel_ = nullptr;
    QLabel* brightnessTitle_ = nullptr;
    CommitField* field_ = nullptr;
    QLabel* lightsTitle_ = nullptr;
    RobotTopView* robot_ = nullptr;
    InfoIcon* infoIcon_ = nullptr;
    KelHighlightedText* explanation_ = nullptr;
};

}  // namespace lv
