#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "app/components/settings_card_parts.h"
#include "app/services/audio_service.h"
#include "ui/led_control/led_control_widget.h"
#include "ui/speaker_menu/speaker_menu_widget.h"

namespace lv {

// Plays a loaded sound once, not looping, and lets it go: nobody keeps the
// handle, and a sound that cannot play stays silent. Nothing happens without
// a sound service or without the sound.
void playSoundOnce(const std::shared_ptr<AudioService>& audio, const AudioSourcePtr& source);

struct RobotSpeakerSettingsConfig {
    double speakerCode = 40.0;  // the connection's sound code
    std::shared_ptr<AudioService> audioService;
    AudioSourcePtr pressSound;
    AudioSourcePtr popSound;
    int infoMode = 1;
    std::function<void(double)> onChanged;  // a newly chosen sound code
};

// What the robot plays while the connection's neuron spikes: the sound picker
// on a card. The picker plays its editing sounds through the sound service
// directly, outside the page's owned sounds.
class RobotSpeakerSettingsCard final : public SettingsCardSurface {
    Q_OBJECT
public:
    explicit RobotSpeakerSettingsCard(RobotSpeakerSettingsConfig config, QWidget* parent = nullptr);
    void setConfig(RobotSpeakerSettingsConfig config);
    const RobotSpeakerSettingsConfig& config() const { return config_; }
    SpeakerMenuWidget* menu() const { return menu_; }

private:
    RobotSpeakerSettingsConfig config_;
    SpeakerMenuWidget* menu_ = nullptr;
};

struct RobotLedSettingsConfig {
    QString ledMask = QStringLiteral("1111");   // "1" where LED i (LED 1 first) is used
    QString ledHex = QStringLiteral("FD8164");  // RRGGBB, upper case
    QString ledBrightness = QStringLiteral("1.00");
    int infoMode = 1;
    std::function<void(int)> onLedToggled;
    std::function<void(const QString& hex, const QString& brightness)> onColorChanged;
    CardCallbacks callbacks;  // the press and release sounds
};

// Which of the robot's four LEDs the connection lights, in which colour and how brightly.
class RobotLedSettingsCard final : public SettingsCardSurface {
    Q_OBJECT
public:
    explicit RobotLedSettingsCard(RobotLedSettingsConfig config, QWidget* parent = nullptr);
    void setConfig(RobotLedSettingsConfig config);
    const RobotLedSettingsConfig& config() const { return config_; }
    LEDControlWidget* control() const { return control_; }

private:
    static LEDControlConfig controlConfig(const RobotLedSettingsConfig& config);

    RobotLedSettingsConfig config_;
    LEDControlWidget* control_ = nullptr;
};

}  // namespace lv
