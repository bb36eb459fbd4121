/*
 * Tests for the speaker and LED settings cards. A recording audio service and a wrapper around the
 * LED card collect every sound, callback and toggle into a single list, so each test can check the
 * order in which they happen as well as the values. The speaker tests cover choosing a voice,
 * re-reading a stored code, and playback that throws or has no service. The LED tests cover
 * passing values to the control, clamping the typed brightness, and the card's height with and
 * without the explanation.
 */
#include <gtest/gtest.h>

#include "app/features/robot_settings/speaker_led_cards.h"
#include "tests/app/robot_settings/card_test_support.h"

// The speaker and LED cards rendered offscreen, driven by real pointer events.

namespace lv {
namespace {

// Audio output does not exist here: this service only records what would play.
class PlayRecorder final : public AudioService {
public:
    // It always reports as initialized, so the card never has to wait on initialize before it
    // plays a sound.
    bool isInitialized() const override { return true; }
    UiFuture<void> initialize() override { return readyFuture(); }
    UiFuture<AudioSourcePtr> loadAsset(const QString& path) override {
        return readyFuture(std::make_shared<AudioSource>(AudioSource{path}));
    }
    UiFuture<AudioHandle> play(const AudioSourcePtr& source, bool looping) override {
        // The asset name is recorded before the optional throw, so a failed play still appears in
        // the list.
        played << source->asset + (looping ? " looping" : "");
        if (failPlays) throw std::runtime_error("the device went away");
        // The handle is the number of plays so far, so the first play returns 1.
        return readyFuture<AudioHandle>(static_cast<AudioHandle>(played.size()));
    }
    void stop(AudioHandle) override {}
    void fadeVolume(AudioHandle, int, double) override {}
    void scheduleStop(AudioHandle, int) override {}
    UiFuture<void> disposeSource(const AudioSourcePtr&) override { return readyFuture(); }

    QStringList played;
    bool failPlays = false;
};

// The asset name given here is the text that play records.
AudioSourcePtr sound(const char* asset) { return std::make_shared<AudioSource>(AudioSource{asset}); }

// The card should report the new voice only after both editing sounds have played.
TEST(SpeakerCard, APickedVoiceReachesTheOwnerBetweenTheEditingSounds) {
    auto audio = std::make_shared<PlayRecorder>();
    std::vector<double> chosen;
    RobotSpeakerSettingsConfig config;
    config.speakerCode = 35.0;
    config.audioService = audio;
    config.pressSound = sound("press");
    config.popSound = sound("pop");
    // The callback writes into the same list as the sounds, so one list records whether the owner
    // hears about the change before or after each sound.
    config.onChanged = [&](double code) {
        chosen.push_back(code);
        audio->played << QStringLiteral("chosen %1").arg(code);
    };
    RobotSpeakerSettingsCard card(config);
    cardtest::render(card, "speaker_card_voices");
    EXPECT_EQ(card.findChildren<SpeakerMenuWidget*>().size(), 1);
    // The initial code of 35 must show as the selected voice tile before any tap.
    EXPECT_TRUE(card.menu()->voiceTile(35)->isSelected());
    cardtest::tap(*card.menu()->voiceTile(37));
    EXPECT_EQ(chosen, std::vector<double>{37.0});
    EXPECT_EQ(audio->played, (QStringList{"press", "pop", "chosen 37"}));

    // The page passes the stored value back; an instrument note opens the instruments.
    config.speakerCode = 233.0;
    // When setConfig receives 233, the test expects the instruments tab (index 1) to open with
    // note 5 lit on the keyboard.
    card.setConfig(config);
    EXPECT_EQ(card.menu()->state()._selectedTab, 1);
    EXPECT_EQ(card.menu()->keyboard()->litNote(), 5);

    // Sounds that cannot play, or no sound service at all, leave the picker working.
    audio->failPlays = true;
    // Every play now throws, yet the tap at (10, 140) must still report 228 to the owner.
    cardtest::tap(*card.menu()->keyboard(), {10, 140});
    EXPECT_EQ(chosen.back(), 228.0);
    // With no audio service the card must still handle taps and skip the sounds.
    config.audioService = nullptr;
    card.setConfig(config);
    // The list is cleared first, so only entries from the octave tap remain; "chosen 245" alone
    // shows that nothing was played.
    audio->played.clear();
    cardtest::tap(*card.menu()->octaveSwitch());
    EXPECT_EQ(chosen.back(), 245.0);
    EXPECT_EQ(audio->played, QStringList{"chosen 245"});
}

// A stored code of 451 should open the Synth instrument in octave 1 with key 11 lit.
TEST(SpeakerCard, PictureOfTheInstruments) {
    RobotSpeakerSettingsConfig config;
    config.speakerCode = 451.0;
    RobotSpeakerSettingsCard card(config);
    const QImage image = cardtest::render(card, "speaker_card_instruments");
    PianoKeyboard& keys = *card.menu()->keyboard();
    // Key 11's rectangle is moved into card coordinates and shrunk by 4 px on each side, so the
    // key's border and edge pixels are not counted.
    const QRect b = keys.keyRect(11).toRect().translated(keys.mapTo(&card, QPoint(0, 0))).adjusted(4, 4, -4, -4);
    // More than half of the inner pixels must be near the accent colour for the key to count as
    // lit.
    EXPECT_GT(cardtest::countNear(image, b, QColor::fromRgba(cardstyle::kAccent)), b.width() * b.height() / 2)
        << "B of the high Synth octave is lit";
    EXPECT_EQ(card.menu()->instrumentTile()->label(), "Synth");
    EXPECT_EQ(card.menu()->octaveSwitch()->octave(), 1);
}

// The wrapper replaces all four callbacks before the card is built, so every event goes into one
// ordered list.
struct LedCard {
    explicit LedCard(RobotLedSettingsConfig config) {
        // The lambdas capture this, so the wrapper has to stay at the address where it was built
        // while the card is alive.
        config.callbacks.onPressSound = [this] { events << "press"; };
        config.callbacks.onReleaseSound = [this] { events << "release"; };
        config.onLedToggled = [this](int i) { events << QStringLiteral("toggle %1").arg(i); };
        config.onColorChanged = [this](const QString& hex, const QString& b) { events << "color " + hex + " " + b; };
        card = std::make_unique<RobotLedSettingsCard>(std::move(config));
    }
    std::unique_ptr<RobotLedSettingsCard> card;
    QStringList events;
};

TEST(LedCard, PassesThePageValuesToTheControlAndReportsItsChanges) {
    RobotLedSettingsConfig config;
    config.ledMask = "1101";
    config.ledHex = "3366FF";
    config.ledBrightness = "0.05";
    // The config sets no infoMode, yet the control is expected to show mode 1.
    LedCard led(config);
    cardtest::render(*led.card, "led_card_1101_dim_blue");
    // The shown window focuses the brightness field, which commits what it shows when it loses focus.
    led.card->control()->brightnessField()->clearFocus();
    // The commit that fires on focus loss is discarded here, so later checks see only the tap and
    // the typed values.
    led.events.clear();
    const LEDControlConfig shown = led.card->control()->config();
    EXPECT_EQ(shown.ledMask, "1101");
    EXPECT_EQ(shown.colorHex, "3366FF");
    EXPECT_EQ(shown.brightnessText, "0.05");
    EXPECT_EQ(shown.infoMode, 1);
    const auto titles = led.card->findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(titles.begin(), titles.end(), [](QLabel* l) {
        return l->text() == "Select Lights and Color to Display";
    }));

    // A tap on LED 3's checkbox: both sounds, then the toggle.
    cardtest::tap(*led.card->control()->robotView()->checkBox(2));
    EXPECT_EQ(led.events, (QStringList{"press", "release", "toggle 2"}));

    // Typing a brightness reports the colour with it; the control keeps it within 1 to 100 %.
    led.events.clear();
    CommitField& field = *led.card->control()->brightnessField();
    // Typed percentages are divided by 100: "40" becomes 0.4, and "0" is raised to the 1 % floor,
    // 0.01.
    for (const char* typed : {"40", "0"}) {
        // Selecting everything first makes the typed text replace the previous value instead of
        // adding to it.
        field.selectAll();
        QTest::keyClicks(&field, typed);
        QTest::keyClick(&field, Qt::Key_Return);
    }
    EXPECT_EQ(led.events, (QStringList{"color 3366FF 0.4", "color 3366FF 0.01"}));
}

TEST(LedCard, PictureWithoutTheExplanation) {
    RobotLedSettingsConfig config;
    config.infoMode = 0;
    config.ledMask = "1111";
    LedCard led(config);
    const QImage image = cardtest::render(*led.card, "led_card_no_info");
    EXPECT_FALSE(led.card->control()->explanation()->isVisible());
    // The copy differs only in infoMode, so the height difference comes from the explanation
    // alone.
    RobotLedSettingsConfig withInfo = config;
    withInfo.infoMode = 1;
    LedCard shown(withInfo);
    cardtest::render(*shown.card, "led_card_info");
    EXPECT_LT(led.card->height(), shown.card->height());
}

}  // namespace
}  // namespace lv
