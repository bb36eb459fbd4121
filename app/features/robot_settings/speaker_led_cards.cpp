#include "app/features/robot_settings/speaker_led_cards.h"

#include <QVBoxLayout>

#include "core/foundation/app_log.h"

namespace lv {
void playSoundOnce(const std::shared_ptr<AudioService>& audio, const AudioSourcePtr& source) {
    if (!audio || !source) return;
    try {
        // The future is dropped: a failed play is only a missing click.
        audio->play(source, false);
    } catch (const std::exception& error) {
        AppLog::i(QStringLiteral("Editing sound not played: ") + QString::fromUtf8(error.what()));
    }
}

// ---- Speaker

RobotSpeakerSettingsCard::RobotSpeakerSettingsCard(RobotSpeakerSettingsConfig config, QWidget* parent)
    : SettingsCardSurface(parent), config_(std::move(config)) {
    menu_ = new SpeakerMenuWidget({config_.speakerCode, config_.infoMode}, this);
    connect(menu_, &SpeakerMenuWidget::pressSound, this,
            [this] { playSoundOnce(config_.audioService, config_.pressSound); });
    connect(menu_, &SpeakerMenuWidget::releaseSound, this,
            [this] { playSoundOnce(config_.audioService, config_.popSound); });
    connect(menu_, &SpeakerMenuWidget::changed, this, [this](double code) {
        if (config_.onChanged) config_.onChanged(code);
    });
    column()->addWidget(menu_, 0, Qt::AlignHCenter);
}

void RobotSpeakerSettingsCard::setConfig(RobotSpeakerSettingsConfig config) {
    config_ = std::move(config);
    menu_->setConfig({config_.speakerCode, config_.infoMode});
}

// ---- LEDs

RobotLedSettingsCard::RobotLedSettingsCard(RobotLedSettingsConfig config, QWidget* parent)
    : SettingsCardSurface(parent), config_(std::move(config)) {
    addTitle(QStringLiteral("Select Lights and Color to Display"));
    column()->addSpacing(10);
    addDivider();
    control_ = new LEDControlWidget(controlConfig(config_), this);
    connect(control_, &LEDControlWidget::pressSound, this, [this] { config_.callbacks.press(); });
    connect(control_, &LEDControlWidget::releaseSound, this, [this] { config_.callbacks.release(); });
    connect(control_, &LEDControlWidget::ledToggled, this, [this](int index) {
        if (config_.onLedToggled) config_.onLedToggled(index);
    });
    connect(control_, &LEDControlWidget::colorChanged, this, [this](const QString& hex, const QString& brightness) {
        if (config_.onColorChanged) config_.onColorChanged(hex, brightness);
    });
    column()->addWidget(control_, 0, Qt::AlignHCenter);
}

LEDControlConfig RobotLedSettingsCard::controlConfig(const RobotLedSettingsConfig& config) {
    LEDControlConfig control;
    control.ledMask = config.ledMask;
    control.colorHex = config.ledHex;
    control.brightnessText = config.ledBrightness;
    control.infoMode = config.infoMode;
    return control;
}

void RobotLedSettingsCard::setConfig(RobotLedSettingsConfig config) {
    config_ = std::move(config);
    control_->setConfig(controlConfig(config_));
}

}  // namespace lv
