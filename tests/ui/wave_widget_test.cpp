/*
 * Checks WaveHistory and WaveWidget, the oscilloscope of pinned neurons. WaveHistory copies new
 * samples out of a ring buffer from its last head up to a new head, wrapping at the end, keeps the
 * newest kMaxSamples and pads short windows with zeros at the front. Scope plays the simulation:
 * it holds a SimFrame that the widget reads through frameNotifier, keeps the listener the widget
 * registers through refreshNotifier, and publish replaces the frame, calls the listener and
 * advances the fake clock by one tick so the widget takes samples. The tests then follow history
 * growth, zooming by wheel and pinch, the mapping of millivolts to rows, and rendered traces.
 */
#include <gtest/gtest.h>

#include <QNativeGestureEvent>
#include <numeric>

#include "core/izhikevich_sim/tuning_behaviour.h"
#include "tests/support/fake_clock.h"
#include "tests/ui/ui_fixture.h"
#include "ui/wave/wave_widget.h"

namespace lv {
namespace {

// The ring size here equals kMaxSamples, which the at(0) check after a 12500-sample history shows
// to be 10000.
constexpr int kRing = 10000;

// Each value equals its position plus from, so a sample's value tells where in the ring it came
// from.
std::vector<double> ramp(int n, double from = 0) {
    std::vector<double> v(static_cast<std::size_t>(n));
    std::iota(v.begin(), v.end(), from);
    return v;
}

std::vector<double> contents(const WaveHistory& h) {
    std::vector<double> out;
    for (int i = 0; i < h.size(); ++i) out.push_back(h.at(i));
    return out;
}

TEST(WaveHistory, TakesTheRingFromTheLastHeadAndWraps) {
    struct Case {
        const char* name;
        int prefillHead;
        int head;
        std::vector<double> gained;  // what was appended after the prefill
    };
    const std::vector<double> ring{0, 1, 2, 3, 4, 5};
    // A prefill with head h stores ring[h..5] then ring[0..h−1]; take then appends from the last
    // head up to the new one, e.g. 4 to 1 wraps and gains 4, 5, 0, while an unmoved head gains
    // nothing and take returns false.
    const Case cases[] = {
        {"forward", 2, 4, {2, 3}},
        {"wrapped", 4, 1, {4, 5, 0}},
        {"wrapped to zero", 3, 0, {3, 4, 5}},
        {"unmoved", 3, 3, {}},
    };
    for (const auto& c : cases) {
        WaveHistory history;
        history.prefill(ring, c.prefillHead);
        // The prefill is the whole ring, oldest (at the head) first.
        std::vector<double> expected(ring.begin() + c.prefillHead, ring.end());
        expected.insert(expected.end(), ring.begin(), ring.begin() + c.prefillHead);
        ASSERT_EQ(contents(history), expected) << c.name;
        EXPECT_EQ(history.take(ring, c.head, 6), !c.gained.empty()) << c.name;
        expected.insert(expected.end(), c.gained.begin(), c.gained.end());
        EXPECT_EQ(contents(history), expected) << c.name;
        EXPECT_EQ(history.lastHead(), c.head) << c.name;
    }
}

TEST(WaveHistory, KeepsTheNewest10000SamplesAndPadsAShortWindowWithZeros) {
    WaveHistory history;
    history.prefill(ramp(kRing), 0);
    // After a prefill at head 0, taking up to head 2500 appends ring values 10000..12499, making
    // 12500 samples, of which the oldest 2500 are dropped.
    history.take(ramp(kRing, kRing), 2500, kRing);  // the ring was rewritten: 10000..19999
    ASSERT_EQ(history.size(), WaveHistory::kMaxSamples);
    EXPECT_EQ(history.at(0), 2500) << "the oldest samples dropped out";
    EXPECT_EQ(history.at(WaveHistory::kMaxSamples - 1), kRing + 2499);

    std::vector<double> window;
    // The last 500 of the kept samples run from 12000, i.e. kRing+2000, to 12499.
    history.windowSamples(500, window);
    EXPECT_EQ(window, ramp(500, kRing + 2000)) << "a 0.5 s window is the last 500 samples";

    WaveHistory shortHistory;
    shortHistory.prefill({7, 8, 9}, 0);
    // Three samples in a five-sample window are preceded by two zeros, so the newest sample stays
    // at the right end.
    shortHistory.windowSamples(5, window);
    EXPECT_EQ(window, (std::vector<double>{0, 0, 7, 8, 9}));
    WaveHistory empty;
    empty.windowSamples(500, window);
    EXPECT_EQ(window, std::vector<double>(500, 0.0)) << "no samples yet: a flat line at 0 mV";
}

TEST(WaveHistory, ASecondWaveShorterThanTheRingIsReadOnlyAsFarAsItGoes) {
    WaveHistory history;
    history.prefill({1, 2, 3}, 0);
    // The head 5 would read five samples from index 0, but the wave holds only two, so only 4 and
    // 5 are added.
    EXPECT_TRUE(history.take({4, 5}, 5, 6));
    EXPECT_EQ(contents(history), (std::vector<double>{1, 2, 3, 4, 5}));
}

// Frames as the simulation publishes them: a ring per pinned neuron and its head.
struct Scope {
    explicit Scope(int pin1, int pin2 = -1, double window = 2.0)
        : frame(pin1, pin2, {}, {}, {}, 0) {
        WaveWidget::Parameters p;
        p.neuronIdx1 = pin1;
        p.neuronIdx2 = pin2;
        p.frameNotifier = [this]() -> const SimFrame& { return frame; };
        // The widget's listener is kept so publish can call it, and the function handed back
        // clears it, which the widget calls when it is destroyed.
        p.refreshNotifier = [this](std::function<void()> listener) {
            refresh = std::move(listener);
            return std::function<void()>([this] { refresh = nullptr; });
        };
        p.windowSeconds = window;
        p.onWindowChanged = [this](double seconds) { reported.push_back(seconds); };
        widget = std::make_unique<WaveWidget>(p, clock);
        widget->resize(400, 120);
    }
    void publish(std::vector<double> w1, std::vector<double> w2, int head, bool refreshed = true) {
        frame = SimFrame(frame.pin1(), frame.pin2(), {}, std::move(w1), std::move(w2), head);
        // refreshed=false publishes a frame without telling the widget, as a tick without a
        // refresh.
        if (refreshed && refresh) refresh();
        clock.advance(WaveWidget::kTickMs);
    }

    lvtest::FakeClock clock;
    SimFrame frame;
    std::function<void()> refresh;
    std::vector<double> reported;
    std::unique_ptr<WaveWidget> widget;
};

TEST(WaveWidget, TakesSamplesOnlyWhenRefreshedAndTheFrameMoved) {
    Scope scope(20);
    const auto ring = ramp(kRing);
    scope.publish(ring, {}, 100, /*refreshed=*/false);
    EXPECT_EQ(scope.widget->history1().size(), 0) << "no refresh since the last tick";
    // The widget starts with an empty history at head 0, so this refresh takes ring[0..99].
    scope.publish(ring, {}, 100);
    EXPECT_EQ(scope.widget->history1().size(), 100);
    scope.publish(ring, {}, 100);
    EXPECT_EQ(scope.widget->history1().size(), 100) << "the same head adds nothing";
    // 100 to 9990 takes 9890 samples and the wrap from 9990 to 10 takes 20 more, reaching 10000;
    // the last 10 are 0..9, so index 9989 holds 9999.
    scope.publish(ring, {}, 9990);
    scope.publish(ring, {}, 10);
    EXPECT_EQ(scope.widget->history1().size(), 10000) << "wrapped: 9890 + 20 samples";
    EXPECT_EQ(scope.widget->history1().at(9999 - 10), 9999);
    scope.publish(ring, {}, kRing);  // a head outside the ring is ignored
    EXPECT_EQ(scope.widget->history1().lastHead(), 10);
    // Destroying the widget calls the unsubscribe and stops every timer it started on the fake
    // clock.
    scope.widget.reset();
    EXPECT_FALSE(scope.refresh) << "the refresh listener leaves with the oscilloscope";
    EXPECT_EQ(scope.clock.activeTimers(), 0);
}

TEST(WaveWidget, StartsFromTheCurrentFrameAndTellsTheConsole) {
    QStringList lines;
    // The handler must be a captureless lambda to serve as a message handler, so it reaches the
    // list through a static pointer.
    static QStringList* sink = nullptr;
    sink = &lines;
    const auto previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
        sink->push_back(text);
    });
    {
        lvtest::FakeClock clock;
        const SimFrame frame(3, 4, {}, ramp(kRing), ramp(kRing, 1), 1234);
        // Pins 3 and 4, the frame as read, no refresh subscription, a 2 s window and no window
        // callback.
        WaveWidget::Parameters p{3, 4, [&]() -> const SimFrame& { return frame; }, {}, 2.0, {}};
        WaveWidget widget(p, clock);
        EXPECT_EQ(widget.history1().size(), kRing);
        // The prefill starts at the frame's head 1234, so the oldest sample is ring[1234]; the
        // second ring starts from 1, giving 1235.
        EXPECT_EQ(widget.history1().at(0), 1234);
        EXPECT_EQ(widget.history2().at(0), 1235);
        EXPECT_EQ(widget.history1().lastHead(), 1234);

        const SimFrame empty = SimFrame::empty();
        // An empty frame leaves the history empty and logs nothing, so only one line is expected.
        WaveWidget idle({3, -1, [&]() -> const SimFrame& { return empty; }, {}, 2.0, {}}, clock);
        EXPECT_EQ(idle.history1().size(), 0);
    }
    qInstallMessageHandler(previous);
    EXPECT_EQ(lines, QStringList{QStringLiteral("WaveWidget INIT! Pre-Filled 10000 samples. Head: 1234")});
}

TEST(WaveWidget, ScrollAndPinchZoomTheWindowWithinItsLimits) {
    Scope scope(1);
    const QPointF centre(200, 60);
    // From 2 s, 30 notches reach the 0.5 s lower limit, and the 60 notches the other way reach the
    // 10 s upper limit.
    for (int i = 0; i < 30; ++i) uitest::mouseWheel(*scope.widget, centre, 1);  // wheel away: scroll up
    EXPECT_DOUBLE_EQ(scope.widget->window(), 0.5);
    EXPECT_EQ(scope.reported.size(), 30u) << "every step is reported, also at the limit";
    EXPECT_DOUBLE_EQ(scope.reported.back(), 0.5);
    for (int i = 0; i < 60; ++i) uitest::mouseWheel(*scope.widget, centre, -1);
    EXPECT_DOUBLE_EQ(scope.widget->window(), 10.0);

    Scope pinched(1, -1, 2.0);
    auto pinch = [&](Qt::NativeGestureType type, double value) {
        QNativeGestureEvent event(type, uitest::trackpad(), 2, centre, centre, centre, value, {}, {});
        QApplication::sendEvent(pinched.widget.get(), &event);
    };
    pinch(Qt::BeginNativeGesture, 0);
    // Each zoom value multiplies the pinch's scale by 1 + value, and a scale of 1.005 is too small
    // to change the window or report it.
    pinch(Qt::ZoomNativeGesture, 0.005);
    EXPECT_DOUBLE_EQ(pinched.widget->window(), 2.0) << "a scale of 1.005 changes nothing";
    EXPECT_TRUE(pinched.reported.empty());
    // 1.005 · (1 + 2/1.005 − 1) = 2, so the scale doubles against the start and the 2 s window
    // halves to 1 s.
    pinch(Qt::ZoomNativeGesture, 1.0 / 1.005 * 2 - 1);  // the pinch's scale is now 2
    EXPECT_DOUBLE_EQ(pinched.widget->window(), 1.0);
    // A scale of 0.1 sends the window to its 10 s upper limit.
    pinched.widget->pinchUpdate(0.1);
    EXPECT_DOUBLE_EQ(pinched.widget->window(), 10.0);
    EXPECT_EQ(pinched.reported, (std::vector<double>{1.0, 10.0}));
}

TEST(WaveWidget, MapsMillivoltsIntoItsBand) {
    struct Case {
        double v;
        double y;  // for a band at 15, 145 high
    };
    // The cases fit y = 15 + (30 − v) · 145/145, one pixel per millivolt here: 0 mV lands at 45
    // and −115 mV at the bottom, 160; values above 30 mV stay on the top row, while −130 mV lands
    // below the band, at 175.
    const WaveWidget::Band band{15, 145};
    for (const auto& c : {Case{45, 15}, Case{30, 15}, Case{0, 45}, Case{-115, 160}, Case{-130, 175}})
        EXPECT_DOUBLE_EQ(WaveWidget::sampleY(c.v, band), c.y) << c.v;

    struct BandCase {
        int trace;
        bool both;
        double h, top, height;
    };
    // The cases fit, for one trace, top 15 and height h−30, and for two traces, the first band at
    // 10 and the second at h/2+5, each h/2−15 high; a height below 10 becomes 10 in every case
    // here.
    for (const auto& c : {BandCase{1, false, 120, 15, 90}, BandCase{1, false, 20, 15, 10},
                          BandCase{1, true, 120, 10, 45}, BandCase{2, true, 120, 65, 45},
                          BandCase{2, true, 30, 20, 10}}) {
        const auto b = WaveWidget::band(c.trace, c.both, c.h);
        EXPECT_DOUBLE_EQ(b.top, c.top) << c.trace << " " << c.h;
        EXPECT_DOUBLE_EQ(b.height, c.height) << c.trace << " " << c.h;
    }
}

// Returns the topmost row whose pixel at column x is within 10 of the colour on each channel, or
// −1 if none is.
int rowOf(const QImage& image, int x, QColor colour) {
    for (int y = 0; y < image.height(); ++y)
        if (uitest::near(image.pixelColor(x, y), colour, 10)) return y;
    return -1;
}

TEST(WaveWidget, DrawsEachTraceInItsBandAndAFlatLineWithoutSamples) {
    const QColor trace1(0xFF, 0x78, 0x5B), trace2(0x00, 0xBF, 0xFF);
    Scope single(1);
    single.widget->resize(400, 175);
    QImage image = uitest::render(*single.widget);
    // At 175 pixels high the band is 145 high from row 15, so 0 mV lies 30 rows down, at 45.
    EXPECT_EQ(rowOf(image, 200, trace1), 15 + 30 * 145 / 145) << "no samples yet: flat at 0 mV";

    // A constant 45 mV lies above 30 mV, so it is drawn on the band's top row across the whole
    // width.
    single.publish(std::vector<double>(kRing, 45.0), {}, 5000);
    image = uitest::render(*single.widget);
    EXPECT_EQ(rowOf(image, 399, trace1), 15) << "+45 mV is drawn on the band's top";
    EXPECT_EQ(rowOf(image, 0, trace1), 15);

    Scope both(1, 2);
    both.widget->resize(400, 120);
    // At 120 pixels high the bands are 10..55 and 65..110, so −115 mV lies on row 55 in the first
    // and 30 mV on row 65 in the second, and row 100 under the second trace stays black.
    both.publish(std::vector<double>(kRing, -115.0), std::vector<double>(kRing, 30.0), 3000);
    image = uitest::render(*both.widget);
    EXPECT_EQ(rowOf(image, 300, trace1), 10 + 45);
    EXPECT_EQ(rowOf(image, 300, trace2), 65);
    EXPECT_EQ(image.pixelColor(300, 100), QColor(Qt::black));
}

// A brain playing: the tuning chain's neurons written into engine-style rings,
// published every 16 ms tick.
TEST(WaveWidget, ShowsTwoPinnedNeuronsWhileABrainPlays) {
    // Pins 16 and 17 are only passed on to the widget; the rings are filled from neurons 1 and 2
    // of a three-neuron chain, with a 1 s window.
    Scope scope(16, 17, 1.0);
    scope.widget->resize(420, 160);
    NeuronChainNetwork chain = buildTuningChain(3);
    applyTuningBehaviour(chain.neurons()[1], QStringLiteral("Highly active"), 0, 0, 0, 0);
    std::vector<double> ring1(kRing, 0.0), ring2(kRing, 0.0);
    int head = 0;
    for (int tick = 0; tick < 150; ++tick) {
        for (int ms = 0; ms < WaveWidget::kTickMs; ++ms) {
            // The first neuron gets an input of 100 once every 400 simulated steps, and each step
            // writes one sample per ring.
            chain.runStep({ms % 400 == 0 ? 100.0 : 0.0, 0, 0});
            ring1[head] = chain.neurons()[1].v;
            ring2[head] = chain.neurons()[2].v;
            head = (head + 1) % kRing;
        }
        scope.publish(ring1, ring2, head);
    }
    // Each of the 150 publishes moves the head by kTickMs samples, and the widget takes all of
    // them.
    EXPECT_EQ(scope.widget->history1().size(), 150 * WaveWidget::kTickMs);
    const QImage image = uitest::render(*scope.widget, QStringLiteral("wave_widget_playing"));
    const QColor trace1(0xFF, 0x78, 0x5B), trace2(0x00, 0xBF, 0xFF);
    EXPECT_GE(rowOf(image, 410, trace1), 0);
    // The second trace is drawn in the lower band, at row 60 or below.
    EXPECT_GE(rowOf(image, 410, trace2), 60);
}

}  // namespace
}  // namespace lv
