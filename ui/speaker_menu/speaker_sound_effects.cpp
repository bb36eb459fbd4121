/*
 * Maps the robot's stored sound codes to the picker's tables and back. The voice and instrument
 * tables are built once, on first call, and the state methods read them to turn a stored value
 * into a tab, an instrument, an octave and a lit key. `truncated` turns the stored double into the
 * integer code that every note lookup compares. Instrument notes run for 24 codes from each base
 * code; for example, 242 is Strings (base 228), octave 1, note 2.
 */
#include "ui/speaker_menu/speaker_sound_effects.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace lv {
namespace {

// An instrument's two octaves of twelve notes each.
constexpr int kNotesPerOctave = 12;
// Each instrument owns 24 codes from its base; for example, Choir owns 128 to 151.
constexpr int kInstrumentRange = 2 * kNotesPerOctave;
// Values from here up are instrument notes; voices sit at 31 to 40.
constexpr double kFirstInstrumentValue = 70;

// Voices carry a picture and no base code, so the picker can tell the two kinds apart by
// `baseCode`.
SoundEffect voice(int code, const char* name, const char* emoji) {
    return {code, QString::fromUtf8(name), QString::fromUtf8(emoji), std::nullopt};
}

// The base code is stored twice, as the entry's code and as `baseCode`, so note arithmetic can
// read `baseCode` alone.
SoundEffect instrument(int base, const char* name) { return {base, QString::fromUtf8(name), std::nullopt, base}; }

// The owner's value as the integer the robot gets; nothing for a value that is no number.
std::optional<long long> truncated(double value) {
    // NaN and infinities give nothing, so every caller that checks the result treats them as no
    // note.
    if (!std::isfinite(value)) return std::nullopt;
    // Clamping first keeps the cast to long long defined for huge values; the fraction is dropped
    // toward zero, so 242.9 gives 242.
    return static_cast<long long>(std::trunc(std::clamp(value, -1e15, 1e15)));
}

}  // namespace

const std::vector<SoundEffect>& voiceEffects() {
    // A function-local static, so the table is built once, on first call, and the reference stays
    // valid for the program's life.
    static const std::vector<SoundEffect> voices{
        voice(31, "Ciao", "\U0001F44B"),     voice(32, "Uh-oh!", "\U0001FAE2"), voice(33, "Mhmm!", "\U0001F44D"),
        voice(34, "Hmm...", "\U0001F914"),   voice(35, "Snoring", "\U0001F634"), voice(36, "Eating", "\U0001F370"),
        voice(37, "Yee-haw", "\U0001F920"),  voice(38, "Bark", "\U0001F415"),    voice(39, "Meow", "\U0001F431"),
        voice(40, "Magic", "\u2728"),
    };
    return voices;
}

const std::vector<SoundEffect>& instrumentEffects() {
    static const std::vector<SoundEffect> instruments{
        instrument(128, "Choir"),
        instrument(228, "Strings"),
        instrument(328, "Brass"),
        instrument(428, "Synth"),
    };
    return instruments;
}

int instrumentNoteCode(int baseCode, int octave, int note) { return baseCode + octave * kNotesPerOctave + note; }

void _SpeakerMenuWidgetState::_syncStateFromFrequency(double value) {
    if (!std::isfinite(value)) return;
    // Fractions inside the voice range still pick a voice, so 33.7 selects 33; 40.5 is no voice
    // and falls to the checks below.
    if (value >= 31 && value <= 40) {
        _selectedTab = kVoicesTab;
        _selectedVoice = static_cast<int>(std::trunc(value));
        _isChoosingInstrument = false;
        return;
    }
    // Values below 70 that are not voices, such as 50, leave every field as it was.
    if (value < kFirstInstrumentValue) return;
    _selectedTab = kInstrumentsTab;
    _isChoosingInstrument = false;
    // The value is known to be finite here, so the optional always holds a code.
    const long long code = *truncated(value);
    const auto& instruments = instrumentEffects();
    for (std::size_t i = 0; i < instruments.size(); ++i) {
        const int base = *instruments[i].baseCode;
        // When no range matches, such as 100, the tab is already set, but the instrument and
        // octave stay as they were.
        if (value >= base && value < base + kInstrumentRange) {
            _selectedInstrument = static_cast<int>(i);
            // For 242 and Strings: (242 - 228) / 12 = 1, the high octave; the cap at 1 keeps the
            // octave in the switch's two positions.
            _octave = std::min<int>(static_cast<int>((code - base) / kNotesPerOctave), 1);
            return;
        }
    }
}

int _SpeakerMenuWidgetState::_getCurrentNoteIndex(double value) {
    const auto code = truncated(value);
    if (!code) return -1;
    for (const SoundEffect& instrument : instrumentEffects()) {
        // The first instrument whose 24 codes hold the value wins; for 242, the offset is 14,
        // which gives note 2.
        const long long offset = *code - *instrument.baseCode;
        if (offset >= 0 && offset < kInstrumentRange) return static_cast<int>(offset % kNotesPerOctave);
    }
    return -1;
}

int _SpeakerMenuWidgetState::selectedBaseCode() const {
    const auto& instruments = instrumentEffects();
    // An out-of-range index is clamped to the first or last instrument rather than read past the
    // table.
    const auto at = static_cast<std::size_t>(std::clamp<int>(_selectedInstrument, 0, int(instruments.size()) - 1));
    return *instruments[at].baseCode;
}

int _SpeakerMenuWidgetState::litNote(double value) const {
    const auto code = truncated(value);
    if (!code || _selectedTab != kInstrumentsTab || _isChoosingInstrument) return -1;
    // Counted from the selected instrument's note 0 in the selected octave: 242 with Strings high
    // gives 242 - 240 = 2, but with Strings low it gives 14, so no key is lit.
    const long long note = *code - instrumentNoteCode(selectedBaseCode(), _octave, 0);
    return note >= 0 && note < kNotesPerOctave ? static_cast<int>(note) : -1;
}

QString _SpeakerMenuWidgetState::_getInstrumentIcon(const QString& name) {
    static const std::pair<const char*, const char*> pictures[] = {
        {"Choir", "\U0001F47C"},
        {"Strings", "\U0001F3BB"},
        {"Brass", "\U0001F3BA"},
        {"Synth", "\U0001F47E"},
    };
    // The first fragment the name contains decides the picture; a name with none gets the general
    // note picture.
    for (const auto& [fragment, picture] : pictures)
        if (name.contains(QLatin1String(fragment))) return QString::fromUtf8(picture);
    return QStringLiteral("\U0001F3B5");
}

}  // namespace lv
