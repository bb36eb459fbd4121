/*
 * Checks SpeakerMenuWidget, the picker of spoken voices and instrument notes sent as numeric
 * codes. Picker wraps the widget and records its changed, pressSound and releaseSound signals in
 * order; passBack plays the owner, feeding the last sent code back through setConfig, which
 * several tests need because the keyboard and the instrument selection follow only the stored
 * value. The tests drive the widget with real taps from uitest, by calling its underscore methods
 * directly, and through the static helpers and _syncStateFromFrequency of _SpeakerMenuWidgetState.
 * The last test renders each tab and counts accent-coloured pixels in chosen areas.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/ui/ui_fixture.h"
#include "ui/speaker_menu/speaker_menu_widget.h"

namespace lv {
namespace {

// The picker with everything it reports recorded in order.
struct Picker {
    // infoMode 1 shows the explanation text, while 0 hides it, as the explanation test shows.
    explicit Picker(double value, int infoMode = 1) : widget(SpeakerMenuConfig{value, infoMode}) {
        // arg formats a whole double without decimals, so a sent 333.0 is recorded as "send 333".
        QObject::connect(&widget, &SpeakerMenuWidget::changed, [this](double code) {
            sent.push_back(code);
            events << QStringLiteral("send %1").arg(code);
        });
        QObject::connect(&widget, &SpeakerMenuWidget::pressSound, [this] { events << QStringLiteral("press"); });
        QObject::connect(&widget, &SpeakerMenuWidget::releaseSound, [this] { events << QStringLiteral("release"); });
    }
    // The owner stores what was sent and builds the picker again with it.
    void passBack() { widget.setConfig({sent.back(), widget.config().infoMode}); }

    SpeakerMenuWidget widget;
    std::vector<double> sent;
    QStringList events;
};

// A tap is a press then a release at the same point, so a tile emits press and release before any
// send.
void tap(QWidget& w, QPointF at) {
    uitest::press(w, at);
    uitest::release(w, at);
}
void tap(QWidget& w) { tap(w, QRectF(w.rect()).center()); }

TEST(SpeakerMenu, SoundCodesOfTheVoicesAndTheInstrumentNotes) {
    QStringList voices;
    // Voice codes run from 31 without gaps, one per name in the list below, so the ten voices take
    // 31..40.
    int expected = 31;
    for (const SoundEffect& voice : voiceEffects()) {
        EXPECT_EQ(voice.code, expected++);
        EXPECT_TRUE(voice.emoji && !voice.emoji->isEmpty());
        EXPECT_FALSE(voice.baseCode);
        voices << voice.name;
    }
    EXPECT_EQ(voices.join(','), "Ciao,Uh-oh!,Mhmm!,Hmm...,Snoring,Eating,Yee-haw,Bark,Meow,Magic");

    struct Case {
        const char* instrument;
        int octave, note, code;
    };
    // Each code is base + 12·octave + note: Choir's base 128 gives 128+12+11=151 for High B,
    // Strings' 228 gives 233 for Low F, Brass 328 gives 345 for High F, and Synth 428 gives 451
    // for High B.
    const Case cases[] = {
        {"Choir", 0, 0, 128},  {"Choir", 1, 11, 151}, {"Strings", 0, 5, 233}, {"Strings", 1, 0, 240},
        {"Brass", 0, 5, 333},  {"Brass", 1, 5, 345},  {"Synth", 0, 0, 428},   {"Synth", 1, 11, 451},
    };
    for (const Case& c : cases) {
        const auto& instruments = instrumentEffects();
        const auto it = std::find_if(instruments.begin(), instruments.end(),
                                     [&](const SoundEffect& e) { return e.name == c.instrument; });
        ASSERT_NE(it, instruments.end()) << c.instrument;
        ASSERT_TRUE(it->baseCode);
        EXPECT_EQ(*it->baseCode, it->code);
        EXPECT_EQ(instrumentNoteCode(*it->baseCode, c.octave, c.note), c.code) << c.instrument;
        EXPECT_EQ(_SpeakerMenuWidgetState::_getCurrentNoteIndex(c.code), c.note) << c.code;
    }
    // A name without an icon of its own, such as Kazoo, gets the fallback icon.
    EXPECT_EQ(_SpeakerMenuWidgetState::_getInstrumentIcon("Strings"), "\U0001F3BB");
    EXPECT_EQ(_SpeakerMenuWidgetState::_getInstrumentIcon("Kazoo"), "\U0001F3B5");
}

TEST(SpeakerMenu, AStoredValueSetsTheTabAndSelectionOrLeavesThem) {
    // Every case starts from the same earlier choice: Brass, octave High, instruments tab.
    _SpeakerMenuWidgetState before;
    before._selectedTab = 1;
    before._selectedInstrument = 2;
    before._octave = 1;
    before._selectedVoice = 33;
    struct Case {
        double value;
        int tab, voice, instrument, octave, litNote;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Voice codes move to the voices tab and keep the earlier instrument and octave; instrument
    // codes split into instrument, octave and lit note, e.g. 451−428=23 gives Synth, octave 1,
    // note 11; per the table 31.9 selects voice 31 while 40.5 is treated as no match, and 452, 70,
    // 50, 3 and NaN leave tab, voice, instrument and octave as before.
    const Case cases[] = {
        {35.0, 0, 35, 2, 1, -1},   // Snoring
        {40.0, 0, 40, 2, 1, -1},   // Magic
        {31.9, 0, 31, 2, 1, -1},   // truncated
        {233.0, 1, 33, 1, 0, 5},   // Strings, Low, F
        {451.0, 1, 33, 3, 1, 11},  // Synth, High, B
        {128.0, 1, 33, 0, 0, 0},   // Choir, Low, C
        {452.0, 1, 33, 2, 1, -1},  // no instrument: the earlier one, nothing lit
        {70.0, 1, 33, 2, 1, -1},   // an instrument value below every instrument
        {40.5, 1, 33, 2, 1, -1},   // neither a voice nor an instrument: unchanged
        {50.0, 1, 33, 2, 1, -1},
        {3.0, 1, 33, 2, 1, -1},
        {nan, 1, 33, 2, 1, -1},
    };
    for (const Case& c : cases) {
        // Each case copies the earlier state and opens the instrument chooser, to see whether the
        // value closes it.
        _SpeakerMenuWidgetState state = before;
        state._isChoosingInstrument = true;
        state._syncStateFromFrequency(c.value);
        SCOPED_TRACE(c.value);
        EXPECT_EQ(state._selectedTab, c.tab);
        EXPECT_EQ(state._selectedVoice, c.voice);
        EXPECT_EQ(state._selectedInstrument, c.instrument);
        EXPECT_EQ(state._octave, c.octave);
        // Values below 70 that match nothing leave the chooser open, and NaN fails every
        // comparison, so it is tested apart; 70 and 452 still close it though they match no
        // instrument.
        const bool unchanged = c.tab == 1 && c.value < 70;
        EXPECT_EQ(state._isChoosingInstrument, unchanged || std::isnan(c.value)) << "a matching value closes the chooser";
        state._isChoosingInstrument = false;
        EXPECT_EQ(state.litNote(c.value), c.litNote);
    }
}

// Unlike the piano keys, a tapped voice tile is highlighted before the owner passes its value
// back.
TEST(SpeakerMenu, ChoosingAVoiceHighlightsItAndSendsItsCode) {
    Picker picker(35.0);
    EXPECT_EQ(picker.widget.state()._selectedTab, 0);
    EXPECT_TRUE(picker.widget.voiceTile(35)->isSelected());
    EXPECT_FALSE(picker.widget.voiceTile(31)->isSelected());
    picker.widget.show();
    tap(*picker.widget.voiceTile(31));
    EXPECT_EQ(picker.events, (QStringList{"press", "release", "send 31"}));
    EXPECT_TRUE(picker.widget.voiceTile(31)->isSelected()) << "before the owner answers";
    EXPECT_FALSE(picker.widget.voiceTile(35)->isSelected());

    // A press that ends outside the voice sounds, but chooses nothing.
    picker.events.clear();
    // Pressed at x=40 inside the tile and released at x=−40 outside it: both sounds play, but
    // nothing is sent.
    uitest::press(*picker.widget.voiceTile(38), {40, 30});
    uitest::release(*picker.widget.voiceTile(38), {-40, 30});
    EXPECT_EQ(picker.events, (QStringList{"press", "release"}));
}

TEST(SpeakerMenu, InstrumentAndOctaveCarryTheCurrentNoteAlong) {
    // 133 is Choir's base 128 plus note 5 in octave 0.
    Picker picker(133.0);  // Choir, Low, F
    picker.widget.show();
    EXPECT_EQ(picker.widget.state()._selectedTab, 1);
    EXPECT_EQ(picker.widget.keyboard()->litNote(), 5);
    EXPECT_TRUE(picker.widget.instrumentPanel()->isVisible());

    // Opening the chooser sends nothing; it swaps the instrument panel for the chooser and
    // highlights the current instrument, Choir at index 0.
    tap(*picker.widget.instrumentTile());
    EXPECT_TRUE(picker.widget.chooserArea()->isVisible());
    EXPECT_FALSE(picker.widget.instrumentPanel()->isVisible());
    EXPECT_TRUE(picker.widget.chooserTile(0)->isSelected());
    EXPECT_TRUE(picker.sent.empty());

    // Choosing Brass carries the octave and note F along: 328 + 0 + 5 = 333, and the chooser
    // closes.
    tap(*picker.widget.chooserTile(2));  // Brass
    EXPECT_EQ(picker.sent, std::vector<double>{333.0});
    EXPECT_FALSE(picker.widget.chooserArea()->isVisible());
    picker.passBack();
    EXPECT_EQ(picker.widget.keyboard()->litNote(), 5);

    // The octave switch keeps Brass and F and moves to High: 328 + 12 + 5 = 345.
    tap(*picker.widget.octaveSwitch());
    EXPECT_EQ(picker.sent.back(), 345.0);
    picker.passBack();
    EXPECT_EQ(picker.widget.state()._octave, 1);
    EXPECT_EQ(picker.widget.instrumentTile()->label(), "Brass");
    // The tap that opened the chooser made sounds without a send.
    EXPECT_EQ(picker.events.join(' '),
              "press release press release send 333 press release send 345");
}

// Stored voice 36 lights no key, so changing instrument or octave on the instruments tab sends
// nothing, though both changes are kept in the state.
TEST(SpeakerMenu, NothingIsSentWithoutANoteToCarryOrOnTheVoicesTab) {
    Picker picker(36.0);
    picker.widget.show();
    tap(*picker.widget.tabBar(), picker.widget.tabBar()->tabRect(1).center());
    EXPECT_EQ(picker.widget.state()._selectedTab, 1);
    EXPECT_EQ(picker.widget.keyboard()->litNote(), -1) << "a voice lights no key";
    picker.widget._selectInstrument(3);
    picker.widget._toggleOctave();
    EXPECT_TRUE(picker.sent.empty());
    EXPECT_EQ(picker.widget.state()._selectedInstrument, 3);
    EXPECT_EQ(picker.widget.state()._octave, 1);

    // Only the instruments tab plays notes.
    tap(*picker.widget.tabBar(), picker.widget.tabBar()->tabRect(0).center());
    // On the voices tab a note sends nothing; only the two tab taps made sounds.
    picker.widget._playNote(4);
    EXPECT_TRUE(picker.sent.empty());
    EXPECT_EQ(picker.events, (QStringList{"press", "release", "press", "release"}));

    // The same stored value again keeps what the user looked at.
    tap(*picker.widget.tabBar(), picker.widget.tabBar()->tabRect(1).center());
    // Passing back the same value keeps the instruments tab the user opened; a different value,
    // 37, resyncs to the voices tab.
    picker.widget.setConfig({36.0, 1});
    EXPECT_EQ(picker.widget.state()._selectedTab, 1);
    picker.widget.setConfig({37.0, 1});
    EXPECT_EQ(picker.widget.state()._selectedTab, 0);
    EXPECT_EQ(picker.widget.state()._selectedVoice, 37);
}

TEST(SpeakerMenu, EveryKeySendsBasePlusOctavePlusItsNote) {
    // 240 is Strings' base 228 plus 12 for High and note C.
    Picker picker(240.0);  // Strings, High, C
    picker.widget.show();
    PianoKeyboard& keys = *picker.widget.keyboard();
    EXPECT_EQ(keys.litNote(), 0);
    for (int note = 0; note < 12; ++note) {
        const QRectF key = keys.keyRect(note);
        // Low on a white key, where no black key covers it.
        const QPointF at(key.center().x(), key.height() == keys.height() ? keys.height() - 10 : key.center().y());
        ASSERT_EQ(keys.noteAt(at), note);
        tap(keys, at);
        EXPECT_EQ(picker.sent.back(), 228 + 12 + note);
    }
    EXPECT_EQ(picker.sent.size(), 12u);
    // The last key sent 228+12+11=251, and only after passBack does its note 11 light.
    EXPECT_EQ(keys.litNote(), 0) << "a key lights only when the owner passes its value back";
    picker.passBack();
    EXPECT_EQ(keys.litNote(), 11);
}

TEST(SpeakerMenu, ExplanationFollowsTheTabAndTheInfoMode) {
    Picker picker(35.0);
    picker.widget.show();
    EXPECT_TRUE(picker.widget.explanation()->isVisible());
    EXPECT_EQ(picker.widget.explanation()->text(), "When the NEURON sends a SPIKE, Lumenvole will speak this sound!");
    picker.widget._selectTab(1);
    EXPECT_EQ(picker.widget.explanation()->text(),
              "When the NEURON sends a SPIKE, Lumenvole will play a musical note!");
    picker.widget.setConfig({35.0, 0});
    EXPECT_FALSE(picker.widget.explanation()->isVisible());
}

// A tile's circle in the picker's coordinates.
QRect circleOf(QWidget& picker, const RoundChoiceTile& tile) {
    // circleRect is in the tile's coordinates, so it is moved by the tile's origin within the
    // picker.
    return tile.circleRect().translated(tile.mapTo(&picker, QPoint(0, 0))).toRect();
}

TEST(SpeakerMenu, PicturesOfTheTabs) {
    const QColor accent = QColor::fromRgba(cardstyle::kAccent);
    // Counts pixels within the default tolerance of the accent on each colour channel, bottom and
    // right edges included.
    auto accentPixels = [&](const QImage& image, QRect area) {
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (uitest::near(image.pixelColor(x, y), accent)) ++n;
        return n;
    };
    {
        Picker picker(35.0);
        picker.widget.show();
        const QImage image = uitest::render(picker.widget, "speaker_menu_voices");
        // Over 1000 accent pixels means the selected circle is filled; an unselected circle has
        // none.
        EXPECT_GT(accentPixels(image, circleOf(picker.widget, *picker.widget.voiceTile(35))), 1000)
            << "Snoring is filled";
        EXPECT_EQ(accentPixels(image, circleOf(picker.widget, *picker.widget.voiceTile(31))), 0);
    }
    {
        Picker picker(233.0);
        picker.widget.show();
        const QImage image = uitest::render(picker.widget, "speaker_menu_instruments");
        PianoKeyboard& keys = *picker.widget.keyboard();
        const auto keyArea = [&](int note) {
            const QRectF r = keys.keyRect(note);
            // A 13×13 square of 169 pixels, 25 pixels above the key's bottom, so over 150 accent
            // pixels means the key is almost wholly lit.
            return QRect(keys.mapTo(&picker.widget, QPoint(int(r.center().x()), int(r.bottom()) - 25)), QSize(1, 1))
                .adjusted(-6, -6, 6, 6);
        };
        EXPECT_GT(accentPixels(image, keyArea(5)), 150) << "F is lit";
        EXPECT_EQ(accentPixels(image, keyArea(4)), 0);
    }
    {
        Picker picker(451.0);
        picker.widget.show();
        picker.widget._openInstrumentChooser();
        // Pending show and layout events are handled first, so the grab shows the chooser in place
        // of the keyboard.
        QApplication::processEvents();
        const QImage image = uitest::render(picker.widget, "speaker_menu_chooser");
        EXPECT_GT(accentPixels(image, circleOf(picker.widget, *picker.widget.chooserTile(3))), 1000)
            << "Synth is the chosen instrument";
        EXPECT_EQ(accentPixels(image, circleOf(picker.widget, *picker.widget.chooserTile(0))), 0);
        EXPECT_LT(picker.widget.height(), 470) << "the keyboard's room is given back";
    }
}

}  // namespace
}  // namespace lv
