// The run tick and the canvas share the UI thread: the canvas's flash frames
// are paced around the ticker's ticks, so painting never holds a tick back.
#include <gtest/gtest.h>

#include <QTest>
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
    // Ticks that ran after their time because a frame was still being painted.
    int heldBack = 0;
    int dropped = 0;
};

// The ticker beside a shown canvas whose flash layer asks for a frame every
// 16 ms, each frame taking `paintMs`. The ticker, the pacer and the flashes
// run on one hand-driven clock, which a frame moves on by its cost while it
// paints, so that a tick falling due meanwhile runs late; the event loop
// paints between steps of the clock, as it does between timer events in the
// application. So what the pacing decides is seen exactly, however busy the
// machine is: how closely the tick really keeps its period beside a painting
// canvas is the tick-under-paint benchmark's.
PacedRun runBesideAPlayingCanvas(int paintMs, int ticks) {
    lvtest::FakeClock clock;
    canvastest::CanvasFixture f;
    f.addNeuron(canvastest::NeuronPlan::at(QPointF(100, 100)));
    const std::shared_ptr<InfiniteCanvasController> controller(f.controller.get(), [](InfiniteCanvasController*) {});
    controller->wallClock = &clock;
    SimulationController simulation(clock, clock);
    DesignCanvasView view;
    DesignCanvasView::Setup setup;
    setup.isInitialized = true;
    setup.controller = controller;
    setup.width = 400;
    setup.height = 300;
    setup.framePacer = simulation.framePacer();
    view.resize(400, 300);
    view.setUp(setup);
    view.canvas()->setTimerFactory(clock);
    view.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));

    PacedRun run;
    view.canvas()->setSynapseLayer([&run, &clock, paintMs](QPainter&, const QSizeF&) {
        ++run.frames;
        clock.busy(paintMs);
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
    nucleus->lastSpikeMs = clock.nowMs();
    SimulationTickDelegates delegates = countingTicks(run.ticks);
    // The start-up drain comes first, then a tick every period from it.
    const std::int64_t started = clock.nowMs();
    delegates.processRobotMessages = [&run, &clock, nucleus, started] {
        const std::int64_t due = started + SimulationController::kTickIntervalMs * run.ticks;
        ++run.ticks;
        if (clock.nowMs() > due) ++run.heldBack;
        nucleus->lastSpikeMs = clock.nowMs();
    };
    simulation.startTicker(delegates);
    while (run.ticks < ticks) {
        clock.advance(1);
        QCoreApplication::processEvents();
    }
    simulation.stopTicker();
    run.dropped = simulation.framePacer()->droppedFrames();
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
    constexpr int kTicks = 10 * (FramePacer::kMaxDroppedInRow + 1);
    struct Case {
        const char* name;
        int paintMs;
        int fewestFrames, mostFrames;
        // Ticks held back by painting, at most.
        int heldBack;
    };
    const Case cases[] = {
        {"a frame that fits between two ticks is drawn at every tick", 2, kTicks - 2, kTicks + 1, 0},
        // One frame in sixteen slots: the view stays alive, and only that
        // frame holds back the one tick that falls due while it paints.
        {"a frame longer than the period is dropped for a run of ticks", 24, 9, 11, 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PacedRun run = runBesideAPlayingCanvas(c.paintMs, kTicks);
        EXPECT_GE(run.frames, c.fewestFrames);
        EXPECT_LE(run.frames, c.mostFrames);
        EXPECT_LE(run.heldBack, c.heldBack) << "ticks held back by painting";
        EXPECT_LE(run.heldBack, run.frames);
        if (c.heldBack == 0)
            EXPECT_EQ(run.dropped, 0);
        else
            EXPECT_GE(run.dropped, FramePacer::kMaxDroppedInRow * (run.frames - 1)) << "the slots passed over";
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
