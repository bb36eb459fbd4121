// The palettes: what a drag reports, the drag sound's life, the sounds'
// loading once the audio service is up, the rocking drag image, and pictures.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <functional>

#include "app/components/left_toolbar.h"
#include "tests/support/fake_clock.h"
#include "tests/support/screenshot.h"

using namespace lv;

namespace {

// An audio service that records what the palette asks of it; there is no sound device here.
class ScriptedAudio final : public AudioService {
public:
    bool isInitialized() const override { return initialized; }
    UiFuture<void> initialize() override { return readyFuture(); }
    UiFuture<AudioSourcePtr> loadAsset(const QString& path) override {
        calls << "load " + path;
        return readyFuture(std::make_shared<AudioSource>(AudioSource{path}));
    }
    UiFuture<AudioHandle> play(const AudioSourcePtr& source, bool looping) override {
        const AudioHandle handle = ++lastHandle;
        calls << QStringLiteral("play %1 %2%3").arg(source->asset.section('/', -1)).arg(handle).arg(looping ? " looping" : "");
        return readyFuture(handle);
    }
    void stop(AudioHandle handle) override { calls << QStringLiteral("stop %1").arg(handle); }
    void fadeVolume(AudioHandle handle, int ms, double volume) override {
        calls << QStringLiteral("fade %1 to %2 in %3").arg(handle).arg(volume).arg(ms);
    }
    void scheduleStop(AudioHandle handle, int ms) override { calls << QStringLiteral("stop %1 in %2").arg(handle).arg(ms); }
    UiFuture<void> disposeSource(const AudioSourcePtr& source) override {
        calls << "dispose " + source->asset;
        return readyFuture();
    }
    bool initialized = true;
    AudioHandle lastHandle = 0;
    QStringList calls;
};

struct Palette {
    lvtest::FakeClock clock;
    std::shared_ptr<ScriptedAudio> audio = std::make_shared<ScriptedAudio>();
    std::vector<int> reports;
    PaletteSounds sounds() {
        return {[a = audio] { return std::static_pointer_cast<AudioService>(a); }, &clock};
    }
    PaletteCallback callback() {
        return [this](const QVariantMap& m) { reports.push_back(m.value("modeIdx").toInt()); };
    }
};

}  // namespace

TEST(Palette, ADragReportsItsValueAtTheStartAndMinusOneOnlyWhenNothingTookIt) {
    struct Case {
        const char* name;
        bool live;
        int entry;
        bool accepted;
        std::vector<int> reports;
    };
    const Case cases[] = {
        {"inhibitory dropped nowhere", false, 1, false, {1, -1}},
        {"excitatory dropped on a target", false, 0, true, {0}},
        {"pin 2 dropped nowhere", true, 1, false, {11, -1}},
        {"pin 1 placed", true, 0, true, {10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Palette p;
        std::unique_ptr<PaletteBar> bar;
        if (c.live) bar = std::make_unique<LiveLeftToolbar>(p.callback(), 0, true, p.sounds());
        else bar = std::make_unique<LeftToolbar>(p.callback(), 0, true, p.sounds());
        bar->dragStarted(c.entry);
        bar->dragEnded(c.accepted);
        EXPECT_EQ(p.reports, c.reports);
    }
}

TEST(Palette, SoundsLoadOneAndAHalfSecondsAfterTheFirstCheckThatFindsTheAudioUp) {
    Palette p;
    p.audio->initialized = false;
    LeftToolbar bar(p.callback(), 0, true, p.sounds());
    // A drag before the sounds are there is silent and still reports.
    bar.dragStarted(0);
    EXPECT_EQ(p.reports, std::vector<int>{0});
    EXPECT_TRUE(p.audio->calls.filter("play").isEmpty());

    // The service comes up at 3.5 s, between two availability checks. The test then expects the
    // check at 4 s to be the first one that sees it.
    p.clock.advance(3500);  // the service comes up between two checks
    p.audio->initialized = true;
    p.clock.advance(500);   // the check at 4 s finds it
    EXPECT_TRUE(p.audio->calls.filter("load").isEmpty());
    // Loading waits 1500 ms after that 4 s check. At 5499 ms nothing has loaded yet.
    p.clock.advance(1499);
    EXPECT_TRUE(p.audio->calls.filter("load").isEmpty());
    // The last millisecond reaches 5.5 s, and both sounds load in a fixed order: spikes first,
    // then touch.
    p.clock.advance(1);
    EXPECT_EQ(p.audio->calls.filter("load"),
              (QStringList{"load assets/audio/NeuronSpikes.mp3", "load assets/audio/NeuronOnTouch.mp3"}));
    EXPECT_TRUE(bar.hasSounds());
    // Once the sounds are loaded, the bar must leave no timer running on the fake clock, so
    // polling has stopped for good.
    EXPECT_EQ(p.clock.activeTimers(), 0) << "no more checks once loaded";
}

// Each drag start plays two sounds, and each play takes the next handle. The first drag gets
// spikes 1 and touch 2, and the second gets spikes 3 and touch 4. A drag end acts only on the
// newest looping spikes handle still held. It fades that handle to silence over 300 ms and
// schedules its stop, and the touch sounds are left to finish alone.
TEST(Palette, EachDragEndFadesTheNewestDragSoundAndDisposalGivesTheSoundsBack) {
    Palette p;
    auto bar = std::make_unique<LeftToolbar>(p.callback(), 0, true, p.sounds());
    // Audio is up from the start, so 1500 ms of fake time is enough for both sounds to load. This
    // means the first check falls at construction.
    p.clock.advance(1500);
    ASSERT_TRUE(bar->hasSounds());
    // Clear the load entries so the comparisons below see only what the drags ask for.
    p.audio->calls.clear();

    bar->dragStarted(0);
    // The looping spikes sound fades to half volume over 500 ms, while the touch sound plays once
    // with no fade.
    EXPECT_EQ(p.audio->calls, (QStringList{"play NeuronSpikes.mp3 1 looping", "fade 1 to 0.5 in 500",
                                           "play NeuronOnTouch.mp3 2"}));
    bar->dragStarted(1);
    p.audio->calls.clear();
    // The second drag's spikes sound (handle 3) ends first. The drags end last in, first out.
    bar->dragEnded(false);
    EXPECT_EQ(p.audio->calls, (QStringList{"fade 3 to 0 in 300", "stop 3 in 300"})) << "the newest first";
    p.audio->calls.clear();
    bar->dragEnded(true);
    EXPECT_EQ(p.audio->calls, (QStringList{"fade 1 to 0 in 300", "stop 1 in 300"}));
    // Once both ends have been handled, no drag sound handle is left open.
    EXPECT_TRUE(bar->dragSoundHandles().empty());

    p.audio->calls.clear();
    // Destroying the bar hands both loaded sources back to the service, in the order they were
    // loaded.
    bar.reset();
    EXPECT_EQ(p.audio->calls, (QStringList{"dispose assets/audio/NeuronSpikes.mp3", "dispose assets/audio/NeuronOnTouch.mp3"}));
}

// The tilt runs from upright to 10°, which is π/18 ≈ 0.1745 rad, and the end value is checked in
// radians.
TEST(Palette, TheDragImageRocksBetweenUprightAndTenDegrees) {
    MenuIconAnimation image(QStringLiteral("assets/icons/DragMenuIconsExcitatory1.svg"), 500, QSizeF(90, 90));
    EXPECT_EQ(image.size(), QSize(90, 90));
    EXPECT_EQ(image.animation().duration(), 500);
    EXPECT_DOUBLE_EQ(image.animation().endValue().toDouble(), 0.17453292519943295);
    image.animation().setCurrentTime(250);
    // Half the 500 ms duration gives half the maximum angle. This holds only if the angle changes
    // linearly over time.
    EXPECT_NEAR(image.angle(), MenuIconAnimation::kMaxAngle / 2, 0.01);
    image.animation().setCurrentTime(500);
    // At the end of one pass the animation has reversed, so the tilt swings back toward upright.
    EXPECT_EQ(image.animation().direction(), QAbstractAnimation::Backward) << "it swings back";
    // Pinning the tilt at its maximum keeps the saved picture the same on every run, whatever the
    // animation's timing.
    image.setAngle(MenuIconAnimation::kMaxAngle);
    lvtest::saveScreenshot(image, "palette-drag-image-tilted");
}

TEST(Palette, PicturesOfBothPalettesInBothOrientations) {
    struct Case {
        bool live, landscape;
        const char* name;
    };
    // Each palette is drawn in both column and row layouts, and every case names its own
    // screenshot.
    for (const Case c : {Case{false, true, "palette-design-column"}, Case{false, false, "palette-design-row"},
                         Case{true, true, "palette-live-column"}, Case{true, false, "palette-live-row"}}) {
        SCOPED_TRACE(c.name);
        Palette p;
        std::unique_ptr<PaletteBar> bar;
        if (c.live) bar = std::make_unique<LiveLeftToolbar>(p.callback(), 12, c.landscape, p.sounds());
        else bar = std::make_unique<LeftToolbar>(p.callback(), 12, c.landscape, p.sounds());
        bar->show();
        const QImage image = bar->grab().toImage();
        // A point 36 pixels below the panel's centre must be fully opaque, which shows that panel
        // is painted there.
        EXPECT_EQ(image.pixelColor(bar->panelRect().center().toPoint() + QPoint(0, 36)).alpha(), 255) << "a white panel";
        // The top-left corner stays transparent, which shows the space left above the panel.
        EXPECT_EQ(image.pixelColor(5, 5).alpha(), 0) << "30 pixels of space above it";
        // itemAt must map the centre of itemRect(1) back to entry 1, so hit testing and layout
        // agree.
        EXPECT_EQ(bar->itemAt(bar->itemRect(1).center()), 1);
        lvtest::saveScreenshot(*bar, c.name);
    }
}

// The palettes paint their entries themselves; assistive tools still find one
// named button per entry, at the entry's place on screen.
TEST(Palette, AssistiveToolsFindEachEntryByItsLabel) {
    Palette p;
    // The lambdas capture p by reference, so p must outlive every bar built here. Each bar is
    // parented to its window, and the window deletes it.
    const struct {
        const char* name;
        std::function<PaletteBar*(QWidget*)> make;
        QStringList labels;
    } cases[] = {
        {"design palette",
         [&](QWidget* parent) { return new LeftToolbar(p.callback(), 0, true, p.sounds(), parent); },
         {"Inactive Excitatory neuron", "Inactive Inhibitory neuron"}},
        {"play palette",
         [&](QWidget* parent) { return new LiveLeftToolbar(p.callback(), 0, false, p.sounds(), parent); },
         {"Inactive Pin 1", "Inactive Pin 2"}},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        QWidget window;
        PaletteBar* bar = tc.make(&window);
        window.resize(400, 400);
        window.show();
        // Qt's accessibility layer creates and keeps this interface, so the test does not delete
        // it.
        QAccessibleInterface* palette = QAccessible::queryAccessibleInterface(bar);
        ASSERT_NE(palette, nullptr);
        ASSERT_EQ(palette->childCount(), tc.labels.size());
        for (int i = 0; i < palette->childCount(); ++i) {
            QAccessibleInterface* entry = palette->child(i);
            ASSERT_NE(entry, nullptr);
            // Entries keep their on-screen order. Child i carries the label for entry i, and both
            // palettes are still marked inactive.
            EXPECT_EQ(entry->text(QAccessible::Name), tc.labels[i]);
            EXPECT_EQ(entry->role(), QAccessible::Button);
            EXPECT_EQ(entry->parent(), palette);
            EXPECT_EQ(palette->indexOfChild(entry), i);
            // Accessibility rectangles are in screen coordinates, so the widget-local item
            // rectangle is mapped to global coordinates before the comparison.
            const QRect onScreen(bar->mapToGlobal(bar->itemRect(i).topLeft()), bar->itemRect(i).size());
            EXPECT_EQ(entry->rect(), onScreen);
            // childAt takes screen coordinates too. Hitting the centre of an entry must return
            // that same entry's interface.
            EXPECT_EQ(palette->childAt(onScreen.center().x(), onScreen.center().y()), entry);
        }
    }
}
