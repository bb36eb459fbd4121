// The nucleus layer, the spike path and the synapse-flash layer.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPaintEvent>

#include "canvas/presentation/widgets/nucleus.h"
#include "canvas/presentation/widgets/synapse_renderer.h"
#include "edge_scene_fixture.h"
#include "tests/support/paint_counter.h"
#include "tests/support/screenshot.h"
#include "tests/support/wait_for.h"

using namespace lv;
using canvastest::EdgeSceneFixture;

namespace {

TEST(NucleusGlyphs, DelayPicksItsClockFaceByHalfHours) {
    struct Case {
        int delay;
        const char* glyph;
    };
    const Case cases[] = {{-1, "🕧"}, {0, "🕧"}, {100, "🕧"}, {150, "🕧"}, {199, "🕧"}, {200, "🕐"},
                          {300, "🕜"}, {1300, "🕡"}, {2400, "🕛"}, {2500, "🕧"}, {90000, "🕧"}};
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.delay);
        EXPECT_EQ(kClockGlyphs[static_cast<std::size_t>(clockGlyphIndex(tc.delay))], QString::fromUtf8(tc.glyph));
    }
    EXPECT_EQ(motionGlyph(QStringLiteral("Tilt")), QStringLiteral("📐"));
    EXPECT_EQ(motionGlyph(QStringLiteral("Motion")), QStringLiteral("🏃"));
    EXPECT_EQ(motionGlyph(QStringLiteral("Tap")), QStringLiteral("👆"));
    EXPECT_EQ(motionGlyph(QString()), QStringLiteral("👆"));
}

TEST(NucleusLayer, VisibilityColoursAndTheLivePinScale) {
    // Fixed nodes below 13 and nodes at the origin (the LED nodes) are transparent.
    EXPECT_FALSE(nucleusVisible(12, {50, 50}));
    EXPECT_FALSE(nucleusVisible(14, {0, 0}));
    EXPECT_TRUE(nucleusVisible(13, {0, 1}));
    EXPECT_TRUE(nucleusVisible(15, {300, 200}));
    EXPECT_EQ(nucleusColours(false, 1).first.alpha(), 0);
    EXPECT_EQ(nucleusColours(true, 1).first.rgba(), 0xFF00FF00u);
    EXPECT_EQ(nucleusColours(true, 1).second.rgba(), 0xFFFFFFFFu);
    EXPECT_EQ(nucleusColours(true, 0).first.rgba(), 0xFFF44336u);
    EXPECT_EQ(nucleusColours(true, 0).second.rgba(), 0xFF000000u);

    OrderedMap<int, int> pins;
    EXPECT_DOUBLE_EQ(nucleusScale(20, 20, pins), 1.65);
    EXPECT_DOUBLE_EQ(nucleusScale(21, 20, pins), 1.0);
    pins[20] = 10;  // once pinned it is drawn at its own size
    EXPECT_DOUBLE_EQ(nucleusScale(20, 20, pins), 1.0);
}

TEST(NucleusLayer, BuildsOneNucleusPerNeuronAndBlanksTheGlyphNeuronsLabels) {
    EdgeSceneFixture f;  // node 0 the tail handle, node 1 the corner marker
    std::vector<NodePtr> nodes;
    for (int i = 0; i < 14; ++i) nodes.push_back(f.neuron({40.0 + 30 * i, 100.0 + (i % 2) * 40}, 100 + i, i % 3 != 0,
                                                         QStringLiteral("n%1").arg(i)));
    nodes[13]->offset = QPointF(0, 0);  // node index 15 moved to the origin
    auto types = std::make_shared<OrderedMap<QString, QString>>();
    (*types)[nodes[12]->id()] = QStringLiteral("Delay");
    auto sources = std::make_shared<NucleusSources>();
    sources->behaviourOf = [types](const QString& key) {
        const auto it = types->find(key);
        return it == types->end() ? QString() : it->second;
    };
    NucleusListInputs inputs;
    inputs.sources = sources;
    inputs.livePinNeuronIndex = 11;
    buildNuclei(f.c(), inputs);

    ASSERT_TRUE(f.c().nuclei);
    ASSERT_EQ(f.c().nuclei->size(), 14u);
    const auto nucleus = [&](int i) { return dynamic_cast<Nucleus*>((*f.c().nuclei)[static_cast<std::size_t>(i)].get()); };
    EXPECT_EQ(nucleus(10)->setup().activeColor.alpha(), 0);  // node index 12
    EXPECT_EQ(nucleus(11)->setup().activeColor.rgba(), nucleusColours(true, nodes[11]->isExcitatory).first.rgba());
    EXPECT_DOUBLE_EQ(nucleus(11)->setup().scale, 1.65);
    EXPECT_EQ(nucleus(13)->setup().activeColor.alpha(), 0);  // node at the origin
    EXPECT_EQ(nucleus(12)->setup().activeColor.alpha(), 255);
    EXPECT_EQ(nodes[12]->label, QString());                   // the Delay neuron shows its clock instead
    EXPECT_EQ(nodes[11]->label, QStringLiteral("n11"));

    // An empty canvas leaves the list empty.
    f.c().nodes.removeIf([](const NodePtr&) { return true; });
    buildNuclei(f.c(), inputs);
    EXPECT_TRUE(f.c().nuclei->empty());
}

TEST(NucleusLayer, TheFlashFadesOver400MsAndRestartsWithEachSpike) {
    Nucleus::Setup setup;
    std::tie(setup.activeColor, setup.inactiveColor) = nucleusColours(true, 1);
    Nucleus nucleus(setup);
    nucleus.lastSpikeMs = 1000;
    EXPECT_EQ(nucleus.colourAt(1000).rgba(), 0xFF00FF00u);
    const QColor mid = nucleus.colourAt(1200);
    EXPECT_GT(mid.red(), 128);  // eased out: past halfway at half time
    EXPECT_LT(mid.red(), 255);
    EXPECT_TRUE(nucleus.isFading(1200));
    EXPECT_EQ(nucleus.colourAt(1400).rgba(), 0xFFFFFFFFu);
    EXPECT_FALSE(nucleus.isFading(1400));
    nucleus.lastSpikeMs = 2000;
    EXPECT_EQ(nucleus.colourAt(2000).rgba(), 0xFF00FF00u);
}

TEST(SpikePath, FlagsFlashNucleiWithinTheirBoundsAndTheReflashLimit) {
    EdgeSceneFixture f;
    f.c().nuclei.emplace();
    for (int i = 0; i < 16; ++i) f.c().nuclei->push_back(std::make_shared<Nucleus>());
    const auto nucleus = [&](int i) { return dynamic_cast<Nucleus*>((*f.c().nuclei)[static_cast<std::size_t>(i)].get()); };
    std::vector<int> bumped;
    const auto bump = [&bumped](int k) { bumped.push_back(k); };

    std::vector<int> flags(16, 0);
    flags[3] = 1;   // a fixed neuron: never flashed here
    flags[14] = 1;
    applySpikeFlags(f.c(), flags, 18, 1000, bump);  // neuron 16 and 17: no flag, no nucleus: skipped
    EXPECT_EQ(nucleus(14)->lastSpikeMs, 1000);
    EXPECT_EQ(nucleus(14)->spikeState, 1);
    EXPECT_EQ(nucleus(3)->lastSpikeMs, 0);
    EXPECT_EQ(bumped, std::vector<int>{14});

    applySpikeFlags(f.c(), flags, 18, 1030, bump);  // held, 30 ms on: no new flash
    EXPECT_EQ(nucleus(14)->lastSpikeMs, 1000);
    applySpikeFlags(f.c(), flags, 18, 1034, bump);  // held, 34 ms on: flashes again
    EXPECT_EQ(nucleus(14)->lastSpikeMs, 1034);
    flags[14] = 0;
    applySpikeFlags(f.c(), flags, 18, 1040, bump);
    EXPECT_EQ(nucleus(14)->spikeState, -1);
    flags[14] = 1;
    applySpikeFlags(f.c(), flags, 18, 1041, bump);  // a rising flag always flashes
    EXPECT_EQ(nucleus(14)->lastSpikeMs, 1041);
    EXPECT_EQ(bumped, (std::vector<int>{14, 14, 14, 14}));
}

// An excitatory and an inhibitory neuron, each with a synapse on a third, drawn once.
std::vector<std::shared_ptr<Nucleus>> twoSynapses(EdgeSceneFixture& f) {
    const NodePtr a = f.neuron({100, 100}, 1), b = f.neuron({100, 300}, 2, false), c = f.neuron({400, 200}, 3);
    f.connect(a, c);
    f.connect(b, c);
    auto nuclei = f.makeNuclei();
    f.render();
    return nuclei;
}

TEST(SynapseFlash, TicksOnlyWhilePlayingAndFadesFromItsColourToWhite) {
    EdgeSceneFixture f;
    auto nuclei = twoSynapses(f);
    ASSERT_EQ(f.c().synapseShapes.size(), 2u);

    InfiniteCanvasSynapseRenderer layer(f.c(), f.clock);
    nuclei[0]->lastSpikeMs = f.clock.nowMs();  // live for the next 750 ms
    f.clock.advance(160);
    EXPECT_EQ(layer.tick().value(), 0);  // not playing
    f.c().isPlaying = true;
    f.clock.advance(160);
    EXPECT_EQ(layer.tick().value(), 10);
    f.c().isAnimating = true;
    f.clock.advance(160);
    EXPECT_EQ(layer.tick().value(), 10);
    f.c().isAnimating = false;
    // Once the flash has faded, one more tick paints it away; then nothing moves.
    f.clock.advance(800);
    const int afterFade = layer.tick().value();
    f.clock.advance(160);
    EXPECT_EQ(layer.tick().value(), afterFade);

    const auto paintAt = [&](std::int64_t elapsed) {
        nuclei[0]->lastSpikeMs = f.clock.nowMs() - elapsed;
        nuclei[1]->lastSpikeMs = f.clock.nowMs() - elapsed;
        QImage image(800, 600, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        layer.paint(painter, QSizeF(800, 600));
        return image;
    };
    const SynapseShape& tri = f.c().synapseShapes[0].isExcitatory ? f.c().synapseShapes[0] : f.c().synapseShapes[1];
    const SynapseShape& disc = f.c().synapseShapes[0].isExcitatory ? f.c().synapseShapes[1] : f.c().synapseShapes[0];
    const QPoint triAt = tri.triPath->boundingRect().center().toPoint();
    const QPoint discAt = disc.circleCenter->toPoint();
    struct Case {
        std::int64_t elapsed;
        QColor triangle;  // unpremultiplied, as read back
        QColor circle;
    };
    const Case cases[] = {
        {0, QColor(0, 255, 0, 204), QColor(255, 0, 0, 204)},
        {375, QColor(128, 255, 128, 230), QColor(255, 128, 128, 230)},
        {750, QColor(0, 0, 0, 0), QColor(0, 0, 0, 0)},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.elapsed);
        const QImage image = paintAt(tc.elapsed);
        const QColor t = image.pixelColor(triAt), d = image.pixelColor(discAt);
        for (const auto& [got, want] : {std::pair{t, tc.triangle}, std::pair{d, tc.circle}}) {
            EXPECT_NEAR(got.alpha(), want.alpha(), 2);
            if (want.alpha() == 0) continue;
            EXPECT_NEAR(got.red(), want.red(), 3);
            EXPECT_NEAR(got.green(), want.green(), 3);
            EXPECT_NEAR(got.blue(), want.blue(), 3);
        }
    }
    // A shape whose source lies past the nuclei is skipped; with no nuclei nothing is drawn.
    f.c().synapseShapes.push_back({99, true, *tri.triPath, std::nullopt, std::nullopt});
    EXPECT_NO_THROW(paintAt(0));
    f.c().nuclei.reset();
    const QImage none = paintAt(0);
    EXPECT_EQ(none.pixelColor(triAt).alpha(), 0);
}

// A playing canvas repaints for its flashes only where they are: a few
// neurons, not the window, and nothing at all while none flashes.
TEST(SynapseFlash, APlayingCanvasRepaintsOnlyTheFlashesAndNothingWithoutThem) {
    EdgeSceneFixture f;
    auto nuclei = twoSynapses(f);
    ASSERT_EQ(f.c().synapseShapes.size(), 2u);
    f.view.setTimerFactory(f.clock);
    f.view.show();
    QCoreApplication::processEvents();

    struct PaintLog : QObject {
        std::vector<QRect> areas;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) areas.push_back(static_cast<QPaintEvent*>(event)->region().boundingRect());
            return false;
        }
    } paints;
    f.view.installEventFilter(&paints);
    const auto run = [&](int ms) {
        for (int t = 0; t < ms; t += 16) {
            f.clock.advance(16);
            QCoreApplication::processEvents();
        }
    };

    f.c().isPlaying = true;
    run(480);
    EXPECT_TRUE(paints.areas.empty()) << "nothing flashes, nothing is painted: " << paints.areas.size() << " paints";

    const SynapseShape& tri = f.c().synapseShapes[0].isExcitatory ? f.c().synapseShapes[0] : f.c().synapseShapes[1];
    nuclei[static_cast<std::size_t>(tri.neuronIndex)]->lastSpikeMs = f.clock.nowMs();
    run(320);
    ASSERT_FALSE(paints.areas.empty()) << "the flash is painted";
    const QPoint flash = tri.triPath->boundingRect().center().toPoint();
    const int window = f.view.width() * f.view.height();
    for (const QRect& area : paints.areas) {
        EXPECT_TRUE(area.contains(flash));
        EXPECT_LT(area.width() * area.height(), window / 20) << "a flash's frame repaints its synapse, not the window";
    }
    run(800);
    const auto painted = paints.areas.size();
    run(320);
    EXPECT_EQ(paints.areas.size(), painted) << "faded: nothing is painted any more";
    f.view.removeEventFilter(&paints);
}

// A synapse flash and a fading nucleus at once share the canvas's frames: one
// paint a tick for both, on the canvas's own timers, not one for each.
TEST(SynapseFlash, AFlashAndAFadingNucleusArePaintedInOneFrameATick) {
    EdgeSceneFixture f;
    const NodePtr a = f.neuron({100, 100}, 1), c = f.neuron({400, 200}, 3);
    f.connect(a, c);
    f.c().nuclei.emplace();
    std::vector<std::shared_ptr<Nucleus>> nuclei;
    for (const NodePtr& node : {a, c}) {
        Nucleus::Setup setup;
        setup.nodeKey = node->key;
        setup.controller = &f.c();
        std::tie(setup.activeColor, setup.inactiveColor) = nucleusColours(true, 1);
        nuclei.push_back(std::make_shared<Nucleus>(setup));
        f.c().nuclei->push_back(nuclei.back());
    }
    f.render();  // wires: the synapse ends are collected
    ASSERT_FALSE(f.c().synapseShapes.empty());
    // The fake wall clock stands still: the flash stays live and the nucleus
    // keeps fading for the whole run.
    for (const auto& nucleus : nuclei) nucleus->lastSpikeMs = f.clock.nowMs();
    f.c().isPlaying = true;
    f.view.show();
    QCoreApplication::processEvents();

    lvtest::PaintCounter paints;
    QElapsedTimer elapsed;
    elapsed.start();
    lvtest::waitFor([] { return false; }, 640);
    const auto ticks = static_cast<int>(elapsed.elapsed() / InfiniteCanvasSynapseRenderer::kTickMs);
    EXPECT_GE(paints.of(&f.view), 4) << "the flash and the fade are painted";
    EXPECT_LE(paints.of(&f.view), ticks + 2) << "in " << ticks << " ticks";
}

}  // namespace
