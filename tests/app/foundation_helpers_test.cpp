#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLineEdit>

#include "app/utils/debouncer.h"
#include "app/utils/general.h"
#include "tests/support/fake_clock.h"

using namespace lv;

TEST(Debouncer, RunsOnlyTheLastActionAfterTheQuietPeriod) {
    lvtest::FakeClock clock;
    Debouncer debouncer(300, clock);
    std::vector<int> ran;
    debouncer.run([&] { ran.push_back(1); });
    clock.advance(299);
    debouncer.run([&] { ran.push_back(2); });  // restarts the quiet period
    clock.advance(299);
    EXPECT_TRUE(ran.empty());
    clock.advance(1);
    EXPECT_EQ(ran, std::vector<int>{2});

    debouncer.run([&] { ran.push_back(3); });
    debouncer.cancel();
    clock.advance(1000);
    EXPECT_EQ(ran, std::vector<int>{2});
    EXPECT_FALSE(debouncer.isPending());
    debouncer.cancel();  // cancelling with nothing pending is harmless
}

TEST(Debouncer, TheLastOfQuickRunsWinsAndEvenOneMillisecondWaitsForTheLoop) {
    lvtest::FakeClock clock;
    Debouncer activeArea(77, clock);
    std::vector<std::pair<int, std::int64_t>> ran;
    for (int i = 1; i <= 3; ++i) {
        activeArea.run([&, i] { ran.emplace_back(i, clock.nowMs()); });
        if (i < 3) clock.advance(10);
    }
    clock.advance(76);
    EXPECT_TRUE(ran.empty());
    clock.advance(1);
    EXPECT_EQ(ran, (std::vector<std::pair<int, std::int64_t>>{{3, 97}})) << "77 ms after the third call";

    Debouncer save(1, clock);
    bool saved = false;
    save.run([&] { saved = true; });
    EXPECT_FALSE(saved) << "never inside run itself";
    clock.advance(1);
    EXPECT_TRUE(saved);
    saved = false;
    save.run([&] { saved = true; });
    save.cancel();
    save.run([&] { saved = true; });
    clock.advance(1);
    EXPECT_TRUE(saved) << "a run after a cancel works as usual";
}

TEST(General, FillDefaultData) {
    struct Case {
        const char* name;
        QVariantMap map;
        double value;
        QString text;
    };
    const std::vector<Case> cases = {
        {"missing", {}, 0, "0"},
        {"null", {{"k", QVariant()}}, 0, "0"},
        {"rounded up", {{"k", 12.5}}, 13, "13"},
        {"rounded down", {{"k", 12.49}}, 12, "12"},
        {"negative", {{"k", -3.6}}, -4, "-4"},
        {"whole", {{"k", 40}}, 40, "40"},
        {"half away from zero", {{"k", 42.5}}, 43, "43"},
        {"negative half away from zero", {{"k", -2.5}}, -3, "-3"},
        // Past the 64-bit range a cast would be undefined: the value is shown as stored.
        {"huge", {{"k", 1e300}}, 1e300, "1e+300"},
        {"huge negative", {{"k", -9.3e18}}, -9.3e18, "-9.3e+18"},
        {"largest 64-bit whole", {{"k", 9223372036854774784.0}}, 9223372036854774784.0, "9223372036854774784"},
    };
    for (const auto& c : cases) {
        QLineEdit field;
        field.setText("stale");
        EXPECT_EQ(General::fillDefaultData(c.map, "k", field), c.value) << c.name;
        EXPECT_EQ(field.text(), c.text) << c.name;
    }
}

TEST(General, RgbToHex) {
    struct Case {
        int r, g, b;
        const char* hex;
    };
    for (const auto& c : std::vector<Case>{{0, 0, 0, "000000"},
                                           {255, 255, 255, "ffffff"},
                                           {1, 171, 15, "01ab0f"},
                                           {255, 0, 10, "ff000a"},
                                           {300, 0, 0, "12c0000"},
                                           {256, 0, 0, "1000000"}}) {  // not clamped
        EXPECT_EQ(General::rgbToHex(c.r, c.g, c.b), c.hex);
    }
    EXPECT_EQ(General::rgbToHex(General::clampColourChannel(300), General::clampColourChannel(-5),
                                General::clampColourChannel(127.6)),
              "ff0080");
}

TEST(General, IsPlatformShortcutChord) {
    struct Case {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        bool chord;
    };
    const Case cases[] = {
        {"a letter with Command held", Qt::Key_S, Qt::MetaModifier, true},
        {"an arrow with Command held", Qt::Key_Left, Qt::MetaModifier | Qt::ShiftModifier, true},
        {"the Command key alone", Qt::Key_Meta, Qt::NoModifier, true},
        {"the right Command key", Qt::Key_Super_R, Qt::NoModifier, true},
        {"the left Command key", Qt::Key_Super_L, Qt::NoModifier, true},
        {"a plain letter", Qt::Key_S, Qt::NoModifier, false},
        {"Control is not Command", Qt::Key_S, Qt::ControlModifier, false},
        {"Shift alone", Qt::Key_Shift, Qt::ShiftModifier, false},
    };
    for (const auto& c : cases) {
        const QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers);
        EXPECT_EQ(General::isPlatformShortcutChord(event), c.chord) << c.name;
    }
}
