#pragma once

#include <QLabel>
#include <QScrollArea>
#include <QWidget>
#include <vector>

#include "ui/common/info_icon.h"
#include "ui/common/piano_keyboard.h"
#include "ui/common/round_choice_tile.h"
#include "ui/speaker_menu/speaker_menu_parts.h"
#include "ui/speaker_menu/speaker_sound_effects.h"
#include "ui/text/kel_highlighted_text.h"

namespace lv {

// What the owner passes to the sound picker on every build.
struct SpeakerMenuConfig {
    double frequency = 40.0;  // the connection's stored sound code
    int infoMode = 1;         // 1 shows the explanation row
};

// Chooses what the robot plays when a neuron spikes: one of ten voices, or a
// note of one of four instruments in two octaves. Each choice is reported as
// a sound code; the owner stores it and passes it back, and the picker then
// shows it. The picker plays no preview, only the editing sounds, which it
// asks for through pressSound and releaseSound.
class SpeakerMenuWidget final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 360;

    explicit SpeakerMenuWidget(SpeakerMenuConfig config, QWidget* parent = nullptr);

    // A new stored value resets tab, selection and chooser; the same value keeps them.
    void setConfig(SpeakerMenuConfig config);
    const SpeakerMenuConfig& config() const { return config_; }
    const _SpeakerMenuWidgetState& state() const { return state_; }

    // The choices, as the controls make them.
    void _selectTab(int tab);
    void _selectVoice(int code);
    void _selectInstrument(int index);
    void _openInstrumentChooser();
    void _toggleOctave();
    void _playNote(int note);
    int _getCurrentNoteIndex() const { return _SpeakerMenuWidgetState::_getCurrentNoteIndex(config_.frequency); }

    SpeakerTabBar* tabBar() const { return tabs_; }
    RoundChoiceTile* voiceTile(int code) const;
    RoundChoiceTile* chooserTile(int index) const { return chooserTiles_.at(static_cast<std::size_t>(index)); }
    RoundChoiceTile* instrumentTile() const { return instrumentTile_; }
    OctaveSwitch* octaveSwitch() const { return octave_; }
    PianoKeyboard* keyboard() const { return keyboard_; }
    QScrollArea* voiceArea() const { return voiceArea_; }
    QWidget* chooserArea() const { return chooserArea_; }
    QWidget* instrumentPanel() const { return instrumentPanel_; }
    KelHighlightedText* explanation() const { return explanation_; }

signals:
    void changed(double code);
    void pressSound();
    void releaseSound();

private:
    void _playSound(bool press);
    // Shows the state; `animate` lets the keys and the octave knob move.
    void refresh(bool animate);
    RoundChoiceTile* makeTile(const QString& icon, const QString& name, QWidget* parent);
    QWidget* buildVoiceGrid();
    QWidget* buildChooser();
    QWidget* buildInstrumentPanel();

    SpeakerMenuConfig config_;
    _SpeakerMenuWidgetState state_;
    SpeakerTabBar* tabs_ = nullptr;
    QScrollArea* voiceArea_ = nullptr;
    std::vector<std::pair<int, RoundChoiceTile*>> voiceTiles_;
    QWidget* chooserArea_ = nullptr;
    std::vector<RoundChoiceTile*> chooserTiles_;
    QWidget* instrumentPanel_ = nullptr;
    RoundChoiceTile* instrumentTile_ = nullptr;
    OctaveSwitch* octave_ = nullptr;
    PianoKeyboard* keyboard_ = nullptr;
    QWidget* infoRow_ = nullptr;
    KelHighlightedText* explanation_ = nullptr;
};

}  // namespace lv
