/*
 * Builds the LED control. The state is hsvColor_ and brightness_, read from the config texts at
 * construction and whenever setConfig sees changed text. A user edit sets them, then refresh()
 * pushes them into the slider, wheel and robot view, and reportColor() emits them for the owner to
 * store. layoutControl() places every child at a fixed position and fixes the widget's size; after
 * construction it reruns only when infoMode changes. Wheel touches and LED taps are also forwarded
 * as press and release sound signals.
 */
#include "ui/led_control/led_control_widget.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

#include "ui/common/number_text.h"
#include "ui/common/pixel_font.h"
#include "ui/common/slider_accessible.h"

namespace lv {
namespace {

constexpr int kMargin = 12;  // room for the brightness knob, which reaches past its column
constexpr int kRowWidth = 360;
constexpr int kSliderWidth = 180;
constexpr int kSliderHeight = 100;
constexpr double kSliderSweep = 1.1344640137963142;  // 65 degrees

// The 0.01 floor keeps brightness above zero, matching the slider's minimum of 1 %.
double clampBrightness(double b) { return std::clamp(b, 0.01, 1.0); }

}  // namespace

std::optional<QColor> LEDControlWidget::parseColorHex(const QString& hex) {
    static const QRegularExpression sixDigits(QStringLiteral("^[0-9A-Fa-f]{6}$"));
    if (!sixDigits.match(hex).hasMatch()) return std::nullopt;
    // The pattern admits only six hex digits, so the value fits in 24 bits and OR-ing full alpha
    // makes it opaque; e.g. "FF8000" becomes 0xFFFF8000.
    return QColor::fromRgba(0xFF000000u | hex.toUInt(nullptr, 16));
}

QString LEDControlWidget::hexOf(const QColor& color) {
    // Two zero-padded digits per channel, uppercased and without alpha; e.g. (10, 255, 0) gives
    // "0AFF00".
    return QStringLiteral("%1%2%3")
        .arg(color.red(), 2, 16, QLatin1Char('0'))
        .arg(color.green(), 2, 16, QLatin1Char('0'))
        .arg(color.blue(), 2, 16, QLatin1Char('0'))
        .toUpper();
}

QString LEDControlWidget::brightnessText(double brightness) { return decimalText(brightness); }

LEDControlWidget::LEDControlWidget(LEDControlConfig config, QWidget* parent)
    : QWidget(parent), config_(std::move(config)) {
    // Both values are read before any child exists; showBrightness() and refresh() dereference the
    // child pointers, so they run only after all are made, at the end.
    readColor();
    if (!readBrightness()) brightness_ = 1.0;

    // Made whole at once: assigning the label into an empty optional later
    // reads, to the optimiser, a string that was never made.
    const ArcSliderConfig arc{.min = 1,
                              .max = 100,
                              .isPercent = true,
                              .sweepAngle = kSliderSweep,
                              .showTextFields = false,
                              .width = kSliderWidth,
                              .height = kSliderHeight,
                              .semanticLabel = QStringLiteral("LED brightness")};
    slider_ = new ArcSliderWidget(arc, this);
    // The slider speaks in percent; dividing by 100 turns it into the stored fraction.
    connect(slider_, &ArcSliderWidget::changed, this, [this](double v) { setBrightness(clampBrightness(v / 100.0)); });

    wheel_ = new LedColorWheel(this);
    connect(wheel_, &LedColorWheel::touchStarted, this, &LEDControlWidget::pressSound);
    connect(wheel_, &LedColorWheel::touchEnded, this, &LEDControlWidget::releaseSound);
    connect(wheel_, &LedColorWheel::picked, this, [this](double hue, double saturation) {
        // A pick keeps only hue and saturation and sets value and alpha to 1; brightness lives
        // apart in brightness_.
        hsvColor_ = HsvColor{1.0, hue, saturation, 1.0};
        refresh();
        reportColor();
    });

    brightnessTitle_ = new QLabel(QStringLiteral("Brightness"), this);
    brightnessTitle_->setFont(pixelFont(15, true));
    field_ = new CommitField(CommitField::AfterDone::commitOnce, CommitField::Box{}, this);
    field_->setAlignment(Qt::AlignCenter);
    field_->setFont(pixelFont(16));
    field_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    connect(field_, &CommitField::committed, this, &LEDControlWidget::submitBrightness);

    lightsTitle_ = new QLabel(QStringLiteral("Active Lights"), this);
    lightsTitle_->setFont(pixelFont(15, true));
    robot_ = new RobotTopView(this);
    // A tap changes no mask here: the owner toggles the LED and passes the new mask back through
    // setConfig().
    connect(robot_, &RobotTopView::ledTapped, this, [this](int i) {
        emit pressSound();
        emit releaseSound();
        emit ledToggled(i);
    });

    infoIcon_ = new InfoIcon(this);
    explanation_ = new KelHighlightedText(
        QStringLiteral("When the NEURON sends a SPIKE, lights will glow with the set color!"), 3, this);

    showBrightness();
    refresh();
    layoutControl();
}

void LEDControlWidget::readColor() {
    // A colour text that is no colour shows as magenta, plainly wrong but harmless.
    hsvColor_ = HsvColor::fromColor(parseColorHex(config_.colorHex).value_or(QColor::fromRgba(kBadColor)));
}

bool LEDControlWidget::readBrightness() {
    bool ok = false;
    const double read = config_.brightnessText.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(read)) return false;
    // A stored value outside the LED's range is shown (and later reported) at the nearest end.
    brightness_ = clampBrightness(read);
    return true;
}

void LEDControlWidget::setConfig(LEDControlConfig config) {
    // The old config is kept so that only the changed fields are reread; a new mask alone just
    // refreshes.
    const LEDControlConfig old = std::exchange(config_, std::move(config));
    if (config_.colorHex != old.colorHex) readColor();
    // If the new brightness text does not read as a number, brightness_ and the field keep their
    // previous value.
    if (config_.brightnessText != old.brightnessText && readBrightness()) showBrightness();
    if (config_.infoMode != old.infoMode) layoutControl();
    refresh();
}

void LEDControlWidget::setBrightness(double brightness) {
    brightness_ = brightness;
    showBrightness();
    refresh();
    reportColor();
}

void LEDControlWidget::submitBrightness(const QString& text) {
    const auto typed = parseKeptDecimal(text, QStringLiteral("."));
    if (!typed) {
        showBrightness();
        return;
    }
    // The typed number is a percent clamped to 1..100; e.g. "250" becomes 1.0 and "0.4" becomes
    // 0.01.
    setBrightness(clampBrightness(std::clamp(*typed, 1.0, 100.0) / 100.0));
}

void LEDControlWidget::showBrightness() {
    // Shown as a rounded percent; e.g. 0.456 reads "46%".
    field_->showText(QString::number(std::lround(brightness_ * 100.0)) + QStringLiteral("%"));
}

void LEDControlWidget::reportColor() {
    // The stored colour, not the full-value colour the control shows.
    emit colorChanged(hexOf(hsvColor_.toColor()), brightnessText(brightness_));
}

void LEDControlWidget::refresh() {
    const QColor shown = displayColor();
    // The floor of 0.3 keeps the colour visible on the slider and wheel at low brightness, e.g.
    // 0.05 draws at 0.3; the robot view gets the raw brightness.
    const double layerOpacity = std::clamp(brightness_, 0.3, 1.0);
    ArcSliderConfig arc = slider_->config();
    arc.value = brightness_ * 100.0;
    arc.activeColor = shown;
    arc.activeColor.setAlphaF(layerOpacity);
    slider_->setConfig(arc);
    wheel_->setPainter({hsvColor_, layerOpacity});
    robot_->setState(config_.ledMask, shown, brightness_);
    announceAsSlider(*wheel_, QStringLiteral("LED color wheel"), QStringLiteral("#") + hexOf(hsvColor_.toColor()));
}

void LEDControlWidget::layoutControl() {
    // Two columns spread evenly over the row, aligned at the top.
    const int gap = (kRowWidth - kSliderWidth - RobotTopView::kSize) / 3;
    const int left = kMargin + gap;
    const int right = left + kSliderWidth + gap;
    slider_->placeBox(QPointF(left, kMargin));
    // The wheel's square is centred under the slider at (28, 118); subtracting the square's offset
    // (14, 14) puts the widget, overflow included, at (14, 104).
    wheel_->move(QPoint(left + (kSliderWidth - LedColorWheel::kSize) / 2, kMargin + kSliderHeight + 6) -
                 LedColorWheel::square().topLeft());
    // QRect::bottom() is top + height - 1, hence the + 1; here 104 + 173 + 1 = 278.
    const int leftBottom = wheel_->y() + LedColorWheel::square().bottom() + 1;

    // Centres a widget across the right column's width and returns its bottom edge, so each call
    // stacks the next one below.
    auto centreIn = [&](QWidget* w, int top) {
        w->move(right + (RobotTopView::kSize - w->width()) / 2, top);
        return top + w->height();
    };
    brightnessTitle_->adjustSize();
    field_->resize(60, 34);
    lightsTitle_->adjustSize();
    int y = centreIn(brightnessTitle_, kMargin);
    y = centreIn(field_, y);
    y = centreIn(lightsTitle_, y + 24);
    const int rightBottom = centreIn(robot_, y + 8);

    int bottom = std::max(leftBottom, rightBottom);
    // Only mode 1 shows the explanation row; any other value hides both its parts.
    const bool info = config_.infoMode == 1;
    infoIcon_->setVisible(info);
    explanation_->setVisible(info);
    if (info) {
        const int textWidth = kRowWidth - InfoIcon::kSize - 10;
        // The row is as tall as the taller of icon and wrapped text, and each is centred
        // vertically within it.
        const int textHeight = explanation_->heightForWidth(textWidth);
        const int rowHeight = std::max(InfoIcon::kSize, textHeight);
        const int top = bottom + 10;
        infoIcon_->move(kMargin, top + (rowHeight - InfoIcon::kSize) / 2);
        explanation_->setGeometry(kMargin + InfoIcon::kSize + 10, top + (rowHeight - textHeight) / 2, textWidth,
                                  textHeight);
        bottom = top + rowHeight;
    }
    // Width is always 360 + 2 * 12 = 384; height follows the taller column and the optional row.
    setFixedSize(kRowWidth + 2 * kMargin, bottom + kMargin);
}

}  // namespace lv
