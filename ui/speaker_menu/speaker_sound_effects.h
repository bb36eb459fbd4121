#pragma once

#include <QString>
#include <optional>
#include <vector>

namespace lv {

// One entry of the picker's two tables: a voice, or an instrument whose notes
// are counted from its base code.
struct SoundEffect {
    int code = 0;
    QString name;
    std::optional<QString> emoji;  // voices only
    std::optional<int> baseCode;   // instruments only, equal to the code
};

// The ten voices (codes 31 to 40) and the four instruments, in display order.
const std::vector<SoundEffect>& voiceEffects();
const std::vector<SoundEffect>& instrumentEffects();

// What the robot plays for a note of an instrument: base + octave x 12 + note.
int instrumentNoteCode(int baseCode, int octave, int note);

// The picker's own choices between the owner's builds. Plain values, so the
// rules that tie them to a stored sound code can be checked without a screen.
struct _SpeakerMenuWidgetState {
    static constexpr int kVoicesTab = 0;
    static constexpr int kInstrumentsTab = 1;

    int _selectedTab = kVoicesTab;
    int _selectedVoice = 31;
    int _selectedInstrument = 0;  // index into instrumentEffects()
    int _octave = 0;              // 0 Low, 1 High
    bool _isChoosingInstrument = false;

    // Tab and selection for a stored value; a value that names no voice and
    // no instrument note range leaves them (an instrument-range value that
    // matches no instrument still opens the instruments tab).
    void _syncStateFromFrequency(double value);
    // The note (0 to 11) a stored value plays on any instrument, or -1.
    static int _getCurrentNoteIndex(double value);
    // The note of the keyboard that plays `value` with the selected instrument
    // and octave, or -1: the key the picker lights.
    int litNote(double value) const;
    int selectedBaseCode() const;
    // The picture of an instrument, from the first name fragment it contains.
    static QString _getInstrumentIcon(const QString& name);

    bool operator==(const _SpeakerMenuWidgetState&) const = default;
};

}  // namespace lv
