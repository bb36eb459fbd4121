#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <utility>
#include <vector>

#include "app/components/settings_card_parts.h"
#include "ui/common/piano_keyboard.h"
#include "ui/common/svg_drawing.h"

namespace lv {

class ArcSliderWidget;

// Microphone mode codes, stored per connection and per engine neuron.
namespace MicrophoneMode {
constexpr int frequency = 0;
constexpr int volume = 1;
constexpr int tone = 2;
}  // namespace MicrophoneMode

struct _MicModeInfo {
    QString emoji;
    QString label;
    int mode = 0;
};
// The three mode tiles in card order: Tone, Volume, Frequency.
const std::vector<_MicModeInfo>& microphoneModes();

// A mode's default and allowed bounds.
struct MicrophoneRange {
    int lower = 0;
    int upper = 0;
    bool operator==(const MicrophoneRange&) const = default;
};
MicrophoneRange microphoneDefaultRange(int mode);
MicrophoneRange microphoneAllowedRange(int mode);

// The volume arc is piecewise linear: 0 <-> 0 %, 500 <-> 25 %, 5000 <-> 75 %, 32767 <-> 100 %.
int microphoneVolumeToPercent(double volume);
int _percentToVol(double percent);
// The bounds the volume arc reports for two knob positions (percent).
MicrophoneRange microphoneVolumeReport(double lowerPercent, double upperPercent);
// A frequency as the arc shows it: to a multiple of 10 within 100..5000.
int microphoneFrequencyShown(double hertz);
MicrophoneRange microphoneFrequencyReport(double lower, double upper);

// The emoji of the volume picture for a range of raw volumes.
QStringList microphoneVolumeEmoji(double minValue, double maxValue);
struct MicWaveFlags {
    bool showLow = false, showMid = false, showHigh = false;
    bool operator==(const MicWaveFlags&) const = default;
};
MicWaveFlags microphoneWaveFlags(double minValue, double maxValue);

struct RobotMicrophoneSettingsConfig {
    int mode = MicrophoneMode::tone;
    double minValue = 0;
    double maxValue = 0;
    int infoMode = 1;
    std::function<void(int)> onModeSelected;
    std::function<void(int)> onNoteSelected;
    std::function<void(int, int)> onVolumeRangeChanged;
    std::function<void(int, int)> onFrequencyRangeChanged;
    std::function<void()> onInfoTap;
    CardCallbacks callbacks;
};

// A one-octave keyboard; the chosen pitch class is lit.
class MicrophoneToneKeyboard final : public PianoKeyboard {
    Q_OBJECT
public:
    explicit MicrophoneToneKeyboard(QWidget* parent = nullptr);
    // A note above 100 counts as C.
    void setSelectedNote(int note);
    int selectedNote() const { return litNote(); }
};

// Up to three sine waves for low, middle and high pitch.
class MicFrequencyWavePainter final : public QWidget {
    Q_OBJECT
public:
    explicit MicFrequencyWavePainter(QWidget* parent = nullptr);
    void setFlags(MicWaveFlags flags);
    MicWaveFlags flags() const { return flags_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    MicWaveFlags flags_;
};

// The robot's ears beside a picture of the chosen range.
class _MicrophoneVisualization final : public QWidget {
    Q_OBJECT
public:
    explicit _MicrophoneVisualization(QWidget* parent = nullptr);
    void setValues(int mode, double minValue, double maxValue);
    QStringList shownEmoji() const { return emoji_; }
    MicFrequencyWavePainter* waves() const { return waves_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SvgDrawing ears_;
    int mode_ = MicrophoneMode::volume;
    QStringList emoji_;
    MicFrequencyWavePainter* waves_;
};

// Chooses how the robot's microphone makes the target neuron spike.
class RobotMicrophoneSettingsCard final : public SettingsCardSurface {
    Q_OBJECT
public:
    explicit RobotMicrophoneSettingsCard(RobotMicrophoneSettingsConfig config, QWidget* parent = nullptr);
    void setConfig(RobotMicrophoneSettingsConfig config);
    const RobotMicrophoneSettingsConfig& config() const { return config_; }

    RoundChoiceTile* modeTile(int mode) const;
    MicrophoneToneKeyboard* keyboard() const { return keyboard_; }
    ArcSliderWidget* volumeSlider() const { return volume_; }
    ArcSliderWidget* frequencySlider() const { return frequency_; }
    _MicrophoneVisualization* visualization() const { return visual_; }
    CardInfoRow* infoRow() const { return info_; }

private:
    void refresh();

    RobotMicrophoneSettingsConfig config_;
    std::vector<std::pair<int, RoundChoiceTile*>> tiles_;
    CardInfoRow* info_ = nullptr;
    MicrophoneToneKeyboard* keyboard_ = nullptr;
    ArcSliderWidget* volume_ = nullptr;
    ArcSliderWidget* frequency_ = nullptr;
    _MicrophoneVisualization* visual_ = nullptr;
};

}  // namespace lv
