// The run tick and the canvas share the UI thread: the canvas's flash frames
// are paced around the ticker's ticks, so painting never holds a tick back.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <thread>
#include <vector>

#include "app/state/simulation_controller.h"
#include "app/features/canvas_view/design_canvas_view.h"
#include "app/pages/designbrain_page.h"
#include "canvas/presentation/widgets/nucleus.h"
#include "core/foundation/frame_pacer.h"
#include "page_fakes.h"
#include "tests/canvas/canvas_fixture.h"
#include "tests/support/fake_clock.h"

using namespace lv;

namespace {

SimulationTickDelegates countingTicks(int& ticks) {
    return {[&ticks] { ++ticks; }, [] { return false; }, [] {}, [] {}};
}

struct PacedRun {
    int ticks = 0;
    int frames = 0;
    double periods = 0;  // how many 16 ms periods the run lasted
};

// The ticker on the application's own timers and clock beside a shown canvas
// whose flash layer asks for a frame every 16 ms, each taking `paintMs`.
PacedRun runBesideAPlayingCanvas(int paintMs, int runMs) {
    canvastest::CanvasFixture f;
    f.addNeuron(canvastest::NeuronPlan::at(QPointF(100, 100)));
    const std::shared_ptr<InfiniteCanvasController> controller(f.controller.get(), [](InfiniteCanvasController*) {});
    SimulationController simulation;
    DesignCanvasView view;
    DesignCanvasView::Setup setup;
    setup.isInitialized = true;
    setup.controller = controller;
    setup.width = 400;
    setup.height = 300;
    setup.framePacer = simulation.framePacer();
    view.resize(400, 300);
    view.setUp(setup);
    view.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));

    PacedRun run;
    view.canvas()->setSynapseLayer([&run, paintMs](QPainter&, const QSizeF&) {
        ++run.frames;
        std::this_thread::sleep_for(std::chrono::milliseconds(paintMs));
    });
    view.canvas()->repaint();  // the pacer learns what a frame costs
    run.frames = 0;
    controller->isPlaying = true;
    // A neuron that spikes at every tick keeps its synapse flash live, so the
    // flash layer asks for a frame every 16 ms.
    auto nucleus = std::make_shared<Nucleus>();
    controller->nuclei.emplace();
    controller->nuclei->push_back(nucleus);
    controller->synapseShapes.push_back({0, false, std::nullopt, QPointF(100, 100), 10.0});
    controller->wallClock = &Clock::wall();
    nucleus->lastSpikeMs = Clock::wall().nowMs();
    SimulationTickDelegates delegates = countingTicks(run.ticks);
    delegates.processRobotMessages = [&run, nucleus] {
        ++run.ticks;
        nucleus->lastSpikeMs = Clock::wall().nowMs();
    };
    QElapsedTimer elapsed;
    elapsed.start();
    simulation.startTicker(delegates);
    QEventLoop loop;
    QTimer::singleShot(runMs, &loop, &QEventLoop::quit);
    loop.exec();
    simulation.stopTicker();
    run.periods = static_cast<double>(elapsed.elapsed()) / SimulationController::kTickIntervalMs;
    controller->isPlaying = false;
    return run;
}

}  // namespace

TEST(FramePacing, TheTickerTellsItsPacerOfEveryTickAndOfItsStop) {
    lvtest::FakeClock clock;
    SimulationController simulation(clock, clock);
    FramePacer& pacer = *simulation.framePacer();
    pacer.frameDrawn(6);
    int ticks = 0;
    const int owner = 0;
    std::vector<std::int64_t> drawnAt;
    const auto ask = [&] { pacer.requestFrame(&owner, [&] { drawnAt.push_back(clock.nowMs()); }); };

    simulation.startTicker(countingTicks(ticks));
    clock.advance(12);
    ask();
    EXPECT_TRUE(drawnAt.empty()) << "it would still be painting when the tick is due";
    clock.advance(4);
    EXPECT_EQ(ticks, 2);
    EXPECT_EQ(drawnAt, std::vector<std::int64_t>{16}) << "drawn as soon as the tick is done";

    clock.advance(10);
    ask();
    EXPECT_EQ(drawnAt.size(), 1u);
    simulation.stopTicker();
    EXPECT_EQ(drawnAt, (std::vector<std::int64_t>{16, 26})) << "no tick left to wait for";
}

TEST(FramePacing, ASlowCanvasDropsFlashFramesAndNeverTheRunTick) {
    struct Case {
        const char* name;
        int paintMs;
        // Frames drawn per tick, within these.
        double fewest, most;
    };
    const Case cases[] = {
        // Not every time: on a loaded machine a paint may really take longer than the room.
        {"a frame that fits between two ticks is drawn", 2, 0.25, 1.2},
        // One frame in sixteen slots: the view stays alive, the ticks keep their period.
        {"a frame longer than the period is dropped for a run of ticks", 24, 0.02, 0.15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PacedRun run = runBesideAPlayingCanvas(c.paintMs, 1200);
        EXPECT_GE(run.ticks, 0.85 * run.periods) << "ticks held back by painting";
        EXPECT_GE(run.frames, c.fewest * run.ticks);
        EXPECT_LE(run.frames, c.most * run.ticks);
    }
}

TEST(FramePacing, ThePageCanvasIsPacedByThePageTicker) {
    lvtest::PageHarness harness;
    DesignBrainPage page(harness.services());
    page.resize(870, 600);
    page.show();
    harness.frames.pump();
    InfiniteCanvas* canvas = page.canvasView()->canvas();
    ASSERT_NE(canvas, nullptr);
    const auto& simulation = *page.state().services._simulationController;
    ASSERT_NE(canvas->framePacer(), nullptr);
    EXPECT_EQ(canvas->framePacer(), simulation->framePacer());
    EXPECT_TRUE(canvas->framePacer()->isTicking()) << "the page's ticker runs for the page's whole life";
}
