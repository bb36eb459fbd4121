#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <algorithm>

#include "tests/support/fake_clock.h"
#include "tests/ui/ui_fixture.h"
#include "ui/neuron_plot/embedded_neuron_plot_widget.h"

namespace lv {
namespace {

using Plot = EmbeddedNeuronPlotWidget;

struct PlotFixture {
    explicit PlotFixture(QString behaviour, int delay = 0, std::optional<QString> label = std::nullopt) {
        Plot::Parameters p;
        p.behaviour = std::move(behaviour);
        p.delay = delay;
        p.remoteKeyLabel = std::move(label);
        p.onSpike = [this] { ++spikeCallbacks; };
        plot = std::make_unique<Plot>(p, Plot::Services{&clock, &clock, &gamepads, 5});
        plot->resize(360, Plot::kHeight);
    }
    const IzhikevichNeuron& neuron(int i) const { return plot->network().neurons()[i]; }
    double lastPlotted(int i) const { return neuron(i).traceAt(IzhikevichNeuron::kTraceLength - 1); }
    // Steps one by one until the input neuron is driven; returns that step (1-based), or -1.
    int stepsUntilPulse(int limit) {
        for (int step = 1; step <= limit; ++step) {
            plot->_runSimSteps(1);
            if (plot->pulseSteps() == 1) return step;
        }
        return -1;
    }

    lvtest::FakeClock clock;
    GamepadEvents gamepads;
    int spikeCallbacks = 0;
    std::unique_ptr<Plot> plot;
};

QKeyEvent keyEvent(QEvent::Type type, int key, const QString& text, Qt::KeyboardModifiers modifiers = {},
                   bool repeat = false) {
    // A real keyboard reports a physical scan code; 0 is the "unknown key" the plot leaves alone.
    return QKeyEvent(type, key, modifiers, 38, key, 0, text, repeat);
}

TEST(EmbeddedNeuronPlot, TheFrameTimerRunsOneStepPerMillisecond) {
    PlotFixture f("Quiet");
    f.plot->triggerInput();
    f.clock.advance(Plot::kFrameMs);
    EXPECT_EQ(f.plot->inputMarkers().at(0), 2000) << "the first frame only starts the clock";
    f.clock.advance(Plot::kFrameMs * 3);
    EXPECT_EQ(f.plot->inputMarkers().at(0), 2000 - 3 * Plot::kFrameMs);
}

TEST(EmbeddedNeuronPlot, ALateFrameRunsAtMost100Steps) {
    lvtest::FakeClock clock;
    lvtest::FakeClock frames;  // frames are pumped by hand; time moves on `clock`
    Plot plot({QStringLiteral("Quiet")}, Plot::Services{&clock, &frames, nullptr, 5});
    plot.triggerInput();
    plot.onAnimationFrame();
    EXPECT_EQ(plot.inputMarkers().at(0), 2000) << "the first frame runs no step";
    clock.advance(250);
    plot.onAnimationFrame();
    EXPECT_EQ(plot.inputMarkers().at(0), 1900);
    clock.advance(7);
    plot.onAnimationFrame();
    EXPECT_EQ(plot.inputMarkers().at(0), 1893);
}

TEST(EmbeddedNeuronPlot, TestInputPulsesTheInputNeuronAtOnceOrAfterTheDelay) {
    struct Case {
        const char* behaviour;
        int delay;
        int pulseStep;
    };
    const Case cases[] = {
        {"Quiet", 0, 1}, {"Highly active", 500, 1}, {"Delay", 5, 10}, {"Delay", 0, 10}, {"Delay", 500, 500},
    };
    for (const auto& c : cases) {
        PlotFixture f(c.behaviour, c.delay);
        f.plot->triggerInput();
        EXPECT_EQ(f.stepsUntilPulse(1000), c.pulseStep) << c.behaviour << " delay " << c.delay;
        // The pulse lasts two steps: the input neuron peaks, then counts as spiked.
        EXPECT_EQ(f.neuron(0).v, 30.0) << c.behaviour;
        f.plot->_runSimSteps(1);
        EXPECT_EQ(f.plot->pulseSteps(), 0);
        EXPECT_TRUE(f.neuron(0).spiked) << c.behaviour;
    }
}

TEST(EmbeddedNeuronPlot, TheTunedNeuronFiresOnATestInputAndTheCardHearsOncePerFrame) {
    PlotFixture f("Quiet");
    f.clock.advance(Plot::kFrameMs);
    f.clock.advance(Plot::kFrameMs * 20);
    EXPECT_EQ(f.spikeCallbacks, 0) << "a quiet neuron stays quiet without input";
    f.plot->triggerInput();
    f.clock.advance(Plot::kFrameMs);
    EXPECT_EQ(f.spikeCallbacks, 1);
    bool peaked = false;
    for (int i = 2000 - 16; i < 2000; ++i) peaked = peaked || f.neuron(1).traceAt(i) == 30.0;
    EXPECT_TRUE(peaked);
    f.clock.advance(Plot::kFrameMs * 10);
    EXPECT_EQ(f.spikeCallbacks, 1);
}

TEST(EmbeddedNeuronPlot, NoisyPresetsFireOnTheirOwnAndQuietOnesDoNot) {
    struct Case {
        const char* behaviour;
        bool fires;
    };
    for (const auto& c : {Case{"Quiet", false}, Case{"Highly active", true}, Case{"Occassionally active", true},
                          Case{"Bursts when activated", false}, Case{"Custom", true}}) {
        PlotFixture f(c.behaviour);
        f.plot->_runSimSteps(3000);
        f.plot->_runSimSteps(1);
        EXPECT_EQ(f.spikeCallbacks > 0, c.fires) << c.behaviour;
    }
}

TEST(EmbeddedNeuronPlot, AMarkerCrossesThePlotIn2000StepsAndThenDisappears) {
    PlotFixture f("Quiet");
    f.plot->triggerInput();
    f.plot->_runSimSteps(1999);
    ASSERT_EQ(f.plot->inputMarkers(), std::vector<int>{1});
    f.plot->_runSimSteps(1);
    EXPECT_TRUE(f.plot->inputMarkers().empty());
}

TEST(EmbeddedNeuronPlot, RemoteControlKeysHoldTheInputNeuron) {
    struct Step {
        QEvent::Type type;
        int key;
        const char* text;
        Qt::KeyboardModifiers modifiers;
        bool repeat;
        bool handled;
        bool held;
    };
    struct Case {
        const char* name;
        const char* behaviour;
        std::optional<QString> label;
        std::vector<Step> steps;
    };
    const auto down = QEvent::KeyPress, up = QEvent::KeyRelease;
    const Qt::KeyboardModifiers none{};
    const Case cases[] = {
        {"bound key", "Remote Control", QStringLiteral("A"),
         {{down, Qt::Key_A, "a", none, false, true, true},
          {down, Qt::Key_A, "a", none, true, false, true},
          {up, Qt::Key_A, "a", none, false, true, false}}},
        {"other key", "Remote Control", QStringLiteral("a"), {{down, Qt::Key_B, "b", none, false, false, false}}},
        {"any key without binding", "Remote Control", QStringLiteral(""),
         {{down, Qt::Key_Space, " ", none, false, true, true}, {up, Qt::Key_Space, " ", none, false, true, false}}},
        {"shortcut chord", "Remote Control", QStringLiteral("a"),
         {{down, Qt::Key_A, "a", Qt::MetaModifier, false, false, false},
          {down, Qt::Key_A, "a", none, false, true, true},
          // Released with Command held: let go, but left to the shortcut.
          {up, Qt::Key_A, "a", Qt::MetaModifier, false, false, false}}},
        {"not a remote neuron", "Quiet", std::nullopt, {{down, Qt::Key_A, "a", none, false, false, false}}},
    };
    for (const auto& c : cases) {
        PlotFixture f(c.behaviour, 0, c.label);
        for (const auto& s : c.steps) {
            auto event = keyEvent(s.type, s.key, QString::fromUtf8(s.text), s.modifiers, s.repeat);
            EXPECT_EQ(f.plot->handleKeyEvent(event), s.handled) << c.name << " key " << s.key;
            EXPECT_EQ(f.plot->held(), s.held) << c.name << " key " << s.key;
        }
    }
}

TEST(EmbeddedNeuronPlot, KeysReachThePlotWhereverTheFocusIsAndAnUnknownKeyIsLeftAlone) {
    PlotFixture f("Remote Control", 0, QStringLiteral("x"));
    QWidget elsewhere;
    auto press = keyEvent(QEvent::KeyPress, Qt::Key_X, QStringLiteral("x"));
    QApplication::sendEvent(&elsewhere, &press);
    EXPECT_TRUE(f.plot->held());
    f.plot->_runSimSteps(1);
    EXPECT_EQ(f.neuron(0).v, 30.0) << "a held key drives the input neuron";
    auto release = keyEvent(QEvent::KeyRelease, Qt::Key_X, QStringLiteral("x"));
    QApplication::sendEvent(&elsewhere, &release);
    EXPECT_FALSE(f.plot->held());

    QKeyEvent unknown(QEvent::KeyPress, Qt::Key_unknown, {}, 0, 0, 0, QString());
    PlotFixture any("Remote Control");
    EXPECT_FALSE(any.plot->handleKeyEvent(unknown));
    EXPECT_FALSE(any.plot->held());
}

// A focusable widget that counts the key presses that reach it.
class KeyCounter : public QWidget {
public:
    explicit KeyCounter(QWidget* parent) : QWidget(parent) { setFocusPolicy(Qt::StrongFocus); }
    int presses = 0;

protected:
    void keyPressEvent(QKeyEvent*) override { ++presses; }
};

// A Remote Control plot (any key) in a shown, active window beside a text
// field and a plain focusable widget, as the tuning card sits on the page.
struct PlotWindow {
    explicit PlotWindow(std::optional<QString> label = std::nullopt) {
        Plot::Parameters p;
        p.behaviour = QStringLiteral("Remote Control");
        p.remoteKeyLabel = std::move(label);
        auto* column = new QVBoxLayout(&window);
        plot = new Plot(p, Plot::Services{&clock, &clock, nullptr, 5}, &window);
        field = new QLineEdit(&window);
        plain = new KeyCounter(&window);
        column->addWidget(plot);
        column->addWidget(field);
        column->addWidget(plain);
        window.resize(360, 200);
        show(window);
    }
    static void show(QWidget& w) {
        w.show();
        QApplication::setActiveWindow(&w);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
    }
    // A key as the keyboard delivers it to a window: the window's focused widget gets it.
    static bool key(QWidget& w, QEvent::Type type, int qtKey, quint32 scan, const QString& text,
                    Qt::KeyboardModifiers modifiers = {}) {
        QKeyEvent event(type, qtKey, modifiers, scan, qtKey, 0, text);
        QApplication::sendEvent(w.windowHandle(), &event);
        return event.isAccepted();
    }
    static void type(QWidget& w, const QString& text) {
        for (const QChar c : text) {
            const int qtKey = c.toUpper().unicode();
            key(w, QEvent::KeyPress, qtKey, 38, c);
            key(w, QEvent::KeyRelease, qtKey, 38, c);
        }
    }

    lvtest::FakeClock clock;
    QWidget window;
    Plot* plot = nullptr;
    QLineEdit* field = nullptr;
    KeyCounter* plain = nullptr;
};

// An application-wide listener that counts the key presses sent to windows.
class WindowKeyListener : public QObject {
public:
    WindowKeyListener() { QCoreApplication::instance()->installEventFilter(this); }
    ~WindowKeyListener() override { QCoreApplication::instance()->removeEventFilter(this); }
    int presses = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && watched->isWindowType()) ++presses;
        return false;
    }
};

TEST(EmbeddedNeuronPlot, KeysMeantForATextFieldADialogOrAnotherWindowGoThereAndThePlotStillHearsThem) {
    // Listening since before the plot came, as the page's key handlers do:
    // Qt asks it after the plot.
    WindowKeyListener earlier;
    PlotWindow w;
    w.plain->setFocus();
    PlotWindow::key(w.window, QEvent::KeyPress, Qt::Key_X, 53, "x");
    EXPECT_TRUE(w.plot->held());
    EXPECT_EQ(earlier.presses, 1) << "the plot leaves the key to a listener asked after it";
    EXPECT_EQ(w.plain->presses, 1) << "and to the widget with the keyboard";
    PlotWindow::key(w.window, QEvent::KeyRelease, Qt::Key_X, 53, "x");
    EXPECT_FALSE(w.plot->held());

    w.field->setFocus();
    PlotWindow::type(w.window, "ab");
    EXPECT_EQ(w.field->text(), "ab") << "a text field of its own window";

    QWidget other;
    auto* otherField = new QLineEdit(&other);
    PlotWindow::show(other);
    otherField->setFocus();
    PlotWindow::type(other, "name");
    EXPECT_EQ(otherField->text(), "name") << "another window's text field";
    PlotWindow::key(other, QEvent::KeyPress, Qt::Key_Y, 29, "y");
    EXPECT_TRUE(w.plot->held()) << "the plot still hears a key typed elsewhere";
    PlotWindow::key(other, QEvent::KeyRelease, Qt::Key_Y, 29, "y");
    EXPECT_FALSE(w.plot->held());
    other.close();

    PlotWindow::show(w.window);
    QDialog dialog(&w.window);
    dialog.setModal(true);
    PlotWindow::show(dialog);
    ASSERT_TRUE(dialog.isVisible());
    PlotWindow::key(dialog, QEvent::KeyPress, Qt::Key_Escape, 9, "\x1b");
    EXPECT_FALSE(dialog.isVisible()) << "Escape closes a dialog";
}

// A held key whose release goes elsewhere, or reads as another key, lets go.
TEST(EmbeddedNeuronPlot, AHeldKeyLetsGoWhenTheWindowLosesTheKeyboardOrIsReleasedUnderShift) {
    {
        PlotWindow w(QStringLiteral("2"));
        w.plain->setFocus();
        PlotWindow::key(w.window, QEvent::KeyPress, Qt::Key_2, 11, "2");
        ASSERT_TRUE(w.plot->held());
        PlotWindow::key(w.window, QEvent::KeyPress, Qt::Key_Shift, 50, "", Qt::ShiftModifier);
        PlotWindow::key(w.window, QEvent::KeyRelease, Qt::Key_At, 11, "@", Qt::ShiftModifier);
        EXPECT_FALSE(w.plot->held()) << "released by its physical key";
        PlotWindow::key(w.window, QEvent::KeyPress, Qt::Key_At, 11, "@", Qt::ShiftModifier);
        EXPECT_FALSE(w.plot->held()) << "Shift and 2 is another key";
    }
    {
        PlotWindow w(QStringLiteral("2"));
        w.plain->setFocus();
        PlotWindow::key(w.window, QEvent::KeyPress, Qt::Key_2, 11, "2");
        ASSERT_TRUE(w.plot->held());
        QWidget other;
        PlotWindow::show(other);
        EXPECT_FALSE(w.plot->held()) << "another window took the keyboard";
    }
}

TEST(EmbeddedNeuronPlot, GamepadControlsHoldTheInputNeuronByTheirLabel) {
    using Type = GamepadEvent::Type;
    struct Step {
        Type type;
        const char* key;
        double value;
        bool held;
    };
    struct Case {
        const char* behaviour;
        std::optional<QString> label;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"Remote Control", QStringLiteral("Pad:1:X:+"),
         {{Type::analog, "x", 0.8, true}, {Type::analog, "x", 0.2, false}, {Type::analog, "x", -0.8, false},
          {Type::analog, "x", 0.8, true}, {Type::analog, "y", 0.2, true}, {Type::analog, "x", 0.1, false}}},
        {"Remote Control", QStringLiteral("Pad:1:a"),
         {{Type::button, "a", 1, true}, {Type::button, "b", 1, true}, {Type::button, "a", 0, false}}},
        {"Remote Control", std::nullopt, {{Type::button, "b", 1, true}, {Type::analog, "y", -0.3, false}}},
        {"Quiet", std::nullopt, {{Type::button, "a", 1, false}}},
    };
    for (const auto& c : cases) {
        PlotFixture f(c.behaviour, 0, c.label);
        for (const auto& s : c.steps) {
            f.gamepads.emitEvent({QStringLiteral("1"), QString::fromUtf8(s.key), s.type, s.value});
            EXPECT_EQ(f.plot->held(), s.held) << c.label.value_or("-").toStdString() << " " << s.key << s.value;
        }
    }
}

TEST(EmbeddedNeuronPlot, RetuningKeepsTheChainRunningAndReleasesALeftRemote) {
    PlotFixture f("Remote Control");
    f.gamepads.emitEvent({QStringLiteral("1"), QStringLiteral("a"), GamepadEvent::Type::button, 1});
    ASSERT_TRUE(f.plot->held());
    f.plot->_runSimSteps(50);
    const double v = f.neuron(1).v;
    f.plot->setParameters({QStringLiteral("Custom"), 0.02, 0.2, -50, 2});
    EXPECT_FALSE(f.plot->held());
    EXPECT_EQ(f.neuron(1).v, v);
    EXPECT_EQ(f.neuron(1).c, -50);
    EXPECT_FALSE(f.neuron(1).noisy);
    // The listener leaves with the plot.
    f.plot.reset();
    EXPECT_EQ(f.gamepads.listenerCount(), 0);
    EXPECT_EQ(f.clock.activeTimers(), 0);
}

TEST(EmbeddedNeuronPlot, DrawsTheTraceAndMarkersAndTheToggleHidesMarkers) {
    PlotFixture f("Highly active");
    f.plot->triggerInput();
    f.plot->_runSimSteps(1000);
    const QImage shown = uitest::render(*f.plot, QStringLiteral("embedded_neuron_plot"));
    const QColor panel(0x18, 0x1A, 0x1B), trace(0xFD, 0x81, 0x64), blue(0x44, 0x8A, 0xFF);
    auto columnHas = [](const QImage& image, int x, QColor colour) {
        for (int y = 0; y < image.height(); ++y)
            if (uitest::near(image.pixelColor(x, y), colour, 20)) return true;
        return false;
    };
    const double dpr = shown.devicePixelRatio();
    EXPECT_TRUE(uitest::near(shown.pixelColor(int(200 * dpr), int(3 * dpr)), panel) || columnHas(shown, 200, trace));
    int traceColumns = 0;
    for (int x = 30; x < shown.width() - 10; x += 7) traceColumns += columnHas(shown, x, trace);
    EXPECT_GT(traceColumns, (shown.width() - 40) / 7 - 3) << "the trace spans the plot";
    const int markerX = int(1000.0 / 2000 * 360 * dpr);
    EXPECT_TRUE(columnHas(shown, markerX, blue)) << "the marker is halfway across after 1000 steps";
    // Rounded corners: the very corner is not panel colour.
    EXPECT_NE(shown.pixelColor(0, 0), panel);

    uitest::press(*f.plot, f.plot->markerToggleRect().center());
    EXPECT_FALSE(f.plot->showMarkers());
    const QImage hidden = uitest::render(*f.plot, QStringLiteral("embedded_neuron_plot_markers_off"));
    EXPECT_FALSE(columnHas(hidden, markerX, blue));
    uitest::press(*f.plot, f.plot->markerToggleRect().center());
    EXPECT_TRUE(f.plot->showMarkers());
}

}  // namespace
}  // namespace lv
