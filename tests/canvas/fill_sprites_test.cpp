// Small fills blended from kept coverage: the pixels of QPainter's own fills,
// and a playing canvas whose flash frames rasterise nothing once their shapes are known.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "canvas/presentation/view/fill_sprites.h"
#include "canvas/presentation/widgets/nucleus.h"
#include "edge_scene_fixture.h"

using namespace lv;
using canvastest::EdgeSceneFixture;

namespace {

struct Shape {
    const char* name;
    std::optional<QPolygonF> polygon;
    std::optional<QRectF> ellipse;
};

const Shape kShapes[] = {
    {"triangle", QPolygonF({QPointF(30.3, 20.7), QPointF(38.9, 33.1), QPointF(24.2, 31.6)}), std::nullopt},
    {"synapse disc", std::nullopt, QRectF(40.25, 30.5, 7.0, 7.0)},
    {"nucleus oval", std::nullopt, QRectF(12.4, 14.1, 6.6, 9.3)},
};

// One shape filled in turn with each colour over a background, both ways.
QImage paintShape(const Shape& shape, const QTransform& transform, QRgb background, const std::vector<QColor>& colours,
                  SpriteFills* sprites, std::function<void(QPainter&)> setUp = {}) {
    QImage image(90, 80, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor::fromRgba(background));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setTransform(transform);
    if (setUp) setUp(painter);
    for (const QColor& colour : colours) {
        if (shape.polygon)
            fillPolygon(painter, sprites, *shape.polygon, colour);
        else
            fillEllipse(painter, sprites, *shape.ellipse, colour);
    }
    return image;
}

int differingPixels(const QImage& a, const QImage& b) {
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) count += a.pixel(x, y) != b.pixel(x, y);
    return count;
}

TEST(SpriteFills, GiveThePixelsOfThePainterFillsTheyStandFor) {
    const QTransform transforms[] = {QTransform(), QTransform::fromTranslate(0.37, -0.61),
                                     QTransform::fromTranslate(3.25, 1.5).scale(1.65, 1.65),
                                     QTransform::fromTranslate(-7.0, 2.0).scale(0.73, 0.81)};
    // A fading green, a fading red, opaque white and black, an almost invisible and a transparent colour.
    const std::vector<QColor> colours = {QColor::fromRgba(0xCC00FF00), QColor::fromRgba(0xE6FF8080),
                                         QColor::fromRgba(0xFFFFFFFF), QColor::fromRgba(0xFF000000),
                                         QColor::fromRgba(0x0510F0A0), QColor::fromRgba(0x00FFFFFF)};
    const QRgb backgrounds[] = {0xFF1996FC, 0x80402010, 0x00000000};
    for (const Shape& shape : kShapes)
        for (const QTransform& transform : transforms)
            for (const QRgb background : backgrounds) {
                SCOPED_TRACE(testing::Message() << shape.name << " at " << transform.m11() << " " << transform.dx()
                                                << " over " << std::hex << background);
                FillSprite sprite;
                // Every colour over what the last one left, as frames of a fade do.
                const QImage fast = paintShape(shape, transform, background, colours, &sprite);
                const QImage plain = paintShape(shape, transform, background, colours, nullptr);
                EXPECT_EQ(differingPixels(fast, plain), 0);
                // The coverage was taken once for all the colours.
                EXPECT_EQ(sprite.rasterised(), 1);
            }
}

TEST(SpriteFills, LeaveToThePainterWhatTheyCannotBlendPixelForPixel) {
    const Shape& shape = kShapes[0];
    const std::vector<QColor> colours = {QColor::fromRgba(0xCC00FF00), QColor::fromRgba(0xFFFF0000)};
    struct Case {
        const char* name;
        QTransform transform;
        std::function<void(QPainter&)> setUp;
    };
    const Case cases[] = {
        {"rotated", QTransform().rotate(20), {}},
        {"without antialiasing", QTransform(), [](QPainter& p) { p.setRenderHint(QPainter::Antialiasing, false); }},
        {"half opaque", QTransform(), [](QPainter& p) { p.setOpacity(0.5); }},
        {"another composition", QTransform(), [](QPainter& p) { p.setCompositionMode(QPainter::CompositionMode_Plus); }},
        {"a view transform", QTransform(), [](QPainter& p) { p.setWindow(0, 0, 45, 40); }},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        FillSprite sprite;
        const QImage fast = paintShape(shape, tc.transform, 0xFF1996FC, colours, &sprite, tc.setUp);
        const QImage plain = paintShape(shape, tc.transform, 0xFF1996FC, colours, nullptr, tc.setUp);
        EXPECT_EQ(differingPixels(fast, plain), 0);
        EXPECT_EQ(sprite.rasterised(), 0);
    }

    // A device with two pixels a unit.
    QImage dense(180, 160, QImage::Format_ARGB32_Premultiplied);
    dense.setDevicePixelRatio(2.0);
    dense.fill(Qt::white);
    QImage reference = dense;
    FillSprite sprite;
    for (auto [image, sprites] : {std::pair<QImage*, SpriteFills*>{&dense, &sprite}, {&reference, nullptr}}) {
        QPainter painter(image);
        painter.setRenderHint(QPainter::Antialiasing, true);
        fillPolygon(painter, sprites, *shape.polygon, colours[0]);
    }
    EXPECT_EQ(differingPixels(dense, reference), 0);
    EXPECT_EQ(sprite.rasterised(), 0);
}

TEST(SpriteFills, ACacheKeepsTheSpritesInUseAndDropsTheOthers) {
    FillSpriteCache cache;
    QImage image(90, 80, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QPolygonF& kept = *kShapes[0].polygon;
    const QRectF& dropped = *kShapes[1].ellipse;
    cache.fillPolygon(painter, kept, Qt::green);
    cache.fillEllipse(painter, dropped, Qt::red);
    EXPECT_EQ(cache.size(), 2u);
    for (std::uint32_t frame = 0; frame < FillSpriteCache::kKeepFrames + 64; ++frame) {
        cache.fillPolygon(painter, kept, frame % 2 ? Qt::green : Qt::blue);
        cache.endFrame();
    }
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_EQ(cache.rasterised(), 2);
    // The same shape moved on the device is another sprite.
    painter.translate(0.5, 0);
    cache.fillPolygon(painter, kept, Qt::green);
    EXPECT_EQ(cache.rasterised(), 3);

    // A layer's slot finds its sprite again while the shape stays, a new one
    // when the shape in that slot changes, and never one that was dropped.
    const auto fillSlot = [&](const QPolygonF& shape) {
        FillSpriteCache::Batch batch(cache, painter, 1);
        batch.fillPolygon(0, shape, Qt::green);
    };
    const QPolygonF moved = kept.translated(10, 5);
    fillSlot(moved);
    fillSlot(moved);
    EXPECT_EQ(cache.rasterised(), 4);
    fillSlot(kept);
    EXPECT_EQ(cache.rasterised(), 4);  // kept under this transform already
    for (std::uint32_t frame = 0; frame < FillSpriteCache::kKeepFrames + 64; ++frame) cache.endFrame();
    EXPECT_EQ(cache.size(), 0u);
    fillSlot(kept);
    EXPECT_EQ(cache.rasterised(), 5);
    // The batch gave the painter its transform back.
    EXPECT_EQ(painter.worldTransform(), QTransform::fromTranslate(0.5, 0));
}

// A playing canvas as the user sees it: synapse ends of both kinds flashing
// from spikes and from a robot flash, and nuclei fading, on the canvas's own
// widget rendered offscreen.
struct FlashingCanvas : EdgeSceneFixture {
    NodePtr na, nb, nc, nd;
    EdgePtr robotFlashed;

    FlashingCanvas() {
        na = neuron({180, 140}, 11);
        nb = neuron({220, 380}, 12, false);
        nc = neuron({460, 220}, 13);
        nd = neuron({520, 440}, 14);
        connect(na, nb, 100);
        connect(na, nc, 25);
        connect(na, nd, 50);
        connect(nb, nc, 40);
        connect(nb, nd, 30);
        robotFlashed = connect(nc, nd, 60);
        connect(nd, na, 70);
        controller->nuclei.emplace();
        for (const NodePtr& node : {na, nb, nc, nd}) {
            Nucleus::Setup setup;
            setup.nodeKey = node->key;
            setup.controller = controller.get();
            setup.style = node->isExcitatory == 1 ? 1 : 0;
            std::tie(setup.activeColor, setup.inactiveColor) = nucleusColours(true, setup.style);
            const Neuron& g = node->syntheticNeuron->newNeuron();
            setup.oval = {g.xNucleus, g.yNucleus, g.widthNucleus, g.heightNucleus};
            controller->nuclei->push_back(std::make_shared<Nucleus>(setup));
        }
        render();  // wires and aims every axon
        controller->isPlaying = true;
        render();
    }
    Nucleus& nucleusOf(const NodePtr& node) {
        return dynamic_cast<Nucleus&>(*(*controller->nuclei)[static_cast<std::size_t>(edgeIndex(node))]);
    }
    // The frame now, and the same frame filled without sprites.
    std::pair<QImage, QImage> frameBothWays() {
        const QImage fast = render();
        SpriteFills::enabled = false;
        const QImage plain = render();
        SpriteFills::enabled = true;
        return {fast, plain};
    }
};

TEST(FlashFrames, ShowWhatPlainFillsShowAndRasteriseNothingWhileOnlyColoursMove) {
    FlashingCanvas f;
    const QImage rest = f.render();
    f.nucleusOf(f.na).lastSpikeMs = EdgeSceneFixture::kNow - 20;
    f.nucleusOf(f.nb).lastSpikeMs = EdgeSceneFixture::kNow - 90;
    f.robotFlashed->flashStamp = EdgeSceneFixture::kNow - 5;

    struct Step {
        const char* name;
        std::int64_t advanceMs;
        std::optional<Matrix4> view;
    };
    const Step steps[] = {{"first flash frame", 0, std::nullopt},
                          {"a frame later", 16, std::nullopt},
                          {"nuclei rested, synapses fading", 350, std::nullopt},
                          {"zoomed in and panned", 0, Matrix4::translation(-37.5, 12.25) * Matrix4::scaling(1.4, 1.4)},
                          {"zoomed out", 40, Matrix4::translation(30, 20) * Matrix4::scaling(0.6, 0.6)}};
    int rasterised = 0;
    std::optional<QImage> firstFlash;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        f.clock.advance(step.advanceMs);
        if (step.view) f.c().transform().setValue(*step.view);
        const auto [fast, plain] = f.frameBothWays();
        EXPECT_EQ(differingPixels(fast, plain), 0);
        if (!firstFlash) firstFlash = fast;
        const int made = f.view.flashSprites().rasterised() - rasterised;
        rasterised = f.view.flashSprites().rasterised();
        // A new place on the device needs new sprites; a frame where only colours moved needs none.
        if (step.view || step.advanceMs == 0)
            EXPECT_GT(made, 0);
        else
            EXPECT_EQ(made, 0);
    }
    // The flashes were there to be compared: the first frame differs from the resting one.
    EXPECT_GT(differingPixels(*firstFlash, rest), 50);
}

}  // namespace
