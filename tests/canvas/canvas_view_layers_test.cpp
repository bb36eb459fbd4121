// What the canvas view draws, when it repaints, and how it hands drags to drop targets.
#include <gtest/gtest.h>

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>

#include "canvas/presentation/view/positioned_drag_target.h"
#include "canvas_view_fixture.h"

using namespace lv;
using canvastest::ViewFixture;

namespace {

// A view that writes its name into a shared log when it paints.
class RecordingView : public CanvasView {
public:
    // Holds the log by reference, so the log must outlive the view; paint ignores the painter and
    // the size and only appends the name.
    RecordingView(QStringList& log, QString name) : log_(log), name_(std::move(name)) {}
    void paint(QPainter&, const QSizeF&) override { log_ << name_; }

private:
    QStringList& log_;
    QString name_;
};

// Grabbing the widget runs its painting synchronously, which fills the logs and gives the pixels
// to check.
QImage render(QWidget& widget) { return widget.grab().toImage(); }

bool isRed(const QImage& image, QPoint at) { return image.pixelColor(at) == QColor(Qt::red); }

}  // namespace

TEST(CanvasViewLayers, LayersAreDrawnBottomToTopAndDropTargetsHideWhilePlaying) {
    struct Case {
        const char* name;
        bool playing;
        bool withTargets;
        bool withNuclei;
        QStringList expected;
    };
    // The expected order is background, active layer, edges, node contents, synapses, drop targets
    // in list order, then nuclei. While playing, the drop targets are left out, and when none are
    // given their entries simply do not appear.
    const Case cases[] = {
        {"designing",
         false,
         true,
         true,
         {"background", "active", "edges", "node", "synapses", "target 1", "target 2", "nucleus"}},
        {"playing hides the drop targets", true, true, true,
         {"background", "active", "edges", "node", "synapses", "nucleus"}},
        {"no targets, no nuclei", false, false, false, {"background", "active", "edges", "node", "synapses"}},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        ViewFixture f;
        QStringList log;
        f.view.setBuilders([&](QPainter&, const QRectF&) { log << "background"; },
                           [&](QPainter&, const QRectF&) { log << "active"; });
        f.view.setEdgeLayer([&](QPainter&, const QSizeF&, const CanvasLinkPreview&) { log << "edges"; });
        f.view.setSynapseLayer([&](QPainter&, const QSizeF&) { log << "synapses"; });
        auto node = f.addNode(QPointF(100, 100));
        // The node's child view is what the node layer paints.
        node->child = std::make_shared<RecordingView>(log, "node");
        if (tc.withTargets)
            f.controller->setDropTargets({InfiniteDropTarget(std::make_shared<RecordingView>(log, "target 1")),
                                          InfiniteDropTarget(std::make_shared<RecordingView>(log, "target 2"))});
        if (tc.withNuclei)
            f.controller->nuclei = std::vector<std::shared_ptr<CanvasView>>{std::make_shared<RecordingView>(log, "nucleus")};
        f.controller->isPlaying = tc.playing;

        render(f.view);
        EXPECT_EQ(log, tc.expected);
    }
}

TEST(CanvasViewLayers, TheSceneIsDrawnThroughTheTransformAndClippedToItsBox) {
    ViewFixture f;
    // The scene box runs from the origin to the farthest node: (0, 0) to (300, 200).
    f.addNode(QPointF(300, 200), QSizeF(0, 0));
    // The background builder paints far beyond the scene, so red outside the scene box would mean
    // the drawing was not clipped.
    f.view.setBuilders([](QPainter& p, const QRectF&) { p.fillRect(QRectF(-50, -50, 1000, 1000), Qt::red); }, {});
    // Scene x maps to 50 + 2x and y to 40 + 2y, so the box (0, 0)-(300, 200) covers screen (50,
    // 40)-(650, 440). The sampled pixels sit two pixels inside or outside those edges.
    f.controller->transform().setValue(Matrix4::translation(50, 40).scaled(2, 2));

    const QImage image = render(f.view);
    EXPECT_TRUE(isRed(image, QPoint(52, 42)));
    EXPECT_TRUE(isRed(image, QPoint(648, 438)));
    EXPECT_FALSE(isRed(image, QPoint(48, 42))) << "left of the scene origin";
    EXPECT_FALSE(isRed(image, QPoint(652, 300))) << "right of the scene box";
    EXPECT_FALSE(isRed(image, QPoint(300, 442))) << "below the scene box";
}

TEST(CanvasViewLayers, BuildersSeeTheVisiblePartOfTheScene) {
    ViewFixture f;
    QRectF seen;
    f.view.setBuilders([&](QPainter&, const QRectF& visible) { seen = visible; }, {});
    // Screen x = 100 + 2x and y = -60 + 2y. Inverting the corners of the 800 x 600 viewport gives
    // scene (-50, 30) and (350, 330), the rectangle the builder should receive.
    f.controller->transform().setValue(Matrix4::translation(100, -60).scaled(2, 2));
    render(f.view);
    EXPECT_EQ(seen, QRectF(QPointF(-50, 30), QPointF(350, 330)));
}

TEST(CanvasViewLayers, TheEdgeLayerGetsTheLinkPreview) {
    ViewFixture f;
    std::optional<CanvasLinkPreview> seen;
    f.view.setEdgeLayer([&](QPainter&, const QSizeF&, const CanvasLinkPreview& link) { seen = link; });
    // A 20 x 20 neuron at (100, 60) has its centre at (110, 70), where the preview should start.
    const NodePtr source = f.addNeuron(canvastest::NeuronPlan::at(QPointF(100, 60)).inhibitory());
    f.controller->linkStart = source->key;
    f.controller->setLinkEnd(QPointF(500, 400));

    render(f.view);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->linkStartPoint, std::optional<QPointF>(QPointF(110, 70)));
    EXPECT_EQ(seen->linkEnd, std::optional<QPointF>(QPointF(500, 400)));
    EXPECT_FALSE(seen->sourceIsExcitatory);

    // Without a link start, the preview carries no start point at all.
    source->isExcitatory = 1;
    f.controller->linkStart.reset();
    render(f.view);
    EXPECT_FALSE(seen->linkStartPoint.has_value());
}

TEST(CanvasViewLayers, NotificationsRepaintExceptWhileAnimatingAndFollowTheController) {
    canvastest::CanvasFixture other;  // outlives the view that ends up listening to it
    ViewFixture f;
    // Each notification counts as one rebuild of the view.
    f.controller->notifyListeners();
    EXPECT_EQ(f.view.rebuildCount(), 1);
    // While the controller animates, neither notifications nor scale changes rebuild the view.
    f.controller->isAnimating = true;
    f.controller->notifyListeners();
    f.controller->setScale(2.0);
    EXPECT_EQ(f.view.rebuildCount(), 1);
    f.controller->isAnimating = false;

    // The no-op deleter leaves ownership with the other fixture.
    auto otherController = std::shared_ptr<InfiniteCanvasController>(other.controller.get(), [](auto*) {});
    // After the switch the view stops listening to the old controller and listens to the new one,
    // and controller() returns the new one.
    f.view.setController(otherController);
    f.controller->notifyListeners();
    EXPECT_EQ(f.view.rebuildCount(), 1) << "the old controller is no longer listened to";
    other.controller->notifyListeners();
    EXPECT_EQ(f.view.rebuildCount(), 2);
    EXPECT_EQ(&f.view.controller(), other.controller.get());
}

// ---- Drag and drop -----------------------------------------------------------------------

namespace {

// The view reads drag payloads from the format named through setDragPayloadFormat, and each drag
// test names this one.
constexpr char kPayloadFormat[] = "application/x-test-payload";

struct TargetLog {
    QStringList events;
};

// A target over a scene box that records what reaches it; it accepts payloads below `limit`.
std::shared_ptr<PositionedDragTarget> recordingTarget(TargetLog& log, const QString& name, QRectF box, int limit) {
    // The target has no content view, so it only records. Each callback appends a line with the
    // target's name to the log, which must outlive the target.
    auto target = std::make_shared<PositionedDragTarget>(box, nullptr);
    target->willAccept = [&log, name, limit](std::optional<int> payload) {
        log.events << name + " will accept " + (payload ? QString::number(*payload) : QStringLiteral("none"));
        // A missing payload, or one at or above limit, is refused; for a limit of 10, 1 is
        // accepted and 11 is not.
        return payload && *payload < limit;
    };
    target->onMove = [&log, name](const CanvasDragDetails& d) {
        log.events << QStringLiteral("%1 move %2,%3").arg(name).arg(d.viewportPosition.x()).arg(d.viewportPosition.y());
    };
    target->onLeave = [&log, name](std::optional<int>) { log.events << name + " leave"; };
    target->onAccept = [&log, name](const CanvasDragDetails& d) {
        log.events << name + " accept " + QString::number(d.payload.value_or(-1));
    };
    return target;
}

class DragDriver {
public:
    explicit DragDriver(QWidget& view, QByteArray payload) : view_(view) {
        mime_.setData(kPayloadFormat, payload);
    }
    // Each helper returns whether the view accepted the event; enter and move round the point to
    // whole pixels.
    bool enter(QPointF at) {
        QDragEnterEvent event(at.toPoint(), Qt::CopyAction, &mime_, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&view_, &event);
        return event.isAccepted();
    }
    bool move(QPointF at) {
        QDragMoveEvent event(at.toPoint(), Qt::CopyAction, &mime_, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&view_, &event);
        return event.isAccepted();
    }
    void leave() {
        QDragLeaveEvent event;
        QApplication::sendEvent(&view_, &event);
    }
    bool drop(QPointF at) {
        QDropEvent event(at, Qt::CopyAction, &mime_, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&view_, &event);
        return event.isAccepted();
    }

private:
    QWidget& view_;
    QMimeData mime_;
};

}  // namespace

TEST(CanvasViewDrag, TheTopmostTargetUnderThePointerTakesTheDrag) {
    ViewFixture f;
    TargetLog log;
    f.view.setDragPayloadFormat(kPayloadFormat);
    // At scale 2: "low" covers viewport (0, 0)-(400, 400), "high" (200, 200)-(600, 600) and lies on top.
    f.controller->transform().setValue(Matrix4::scaling(2, 2));
    f.controller->setDropTargets({InfiniteDropTarget(recordingTarget(log, "low", QRectF(0, 0, 200, 200), 2)),
                                  InfiniteDropTarget(recordingTarget(log, "high", QRectF(100, 100, 200, 200), 10))});
    DragDriver drag(f.view, "1");

    // The enter at (300, 300) lies in both targets and goes to high, the later one in the list.
    // Moving to (100, 100) leaves high's area, so high gets leave, then low is asked about the
    // payload and moved. willAccept is asked once for each target entered, not on every move.
    EXPECT_TRUE(drag.enter(QPointF(300, 300)));
    EXPECT_TRUE(drag.move(QPointF(310, 300)));
    EXPECT_TRUE(drag.move(QPointF(100, 100)));
    EXPECT_TRUE(drag.drop(QPointF(100, 100)));
    EXPECT_EQ(log.events, (QStringList{"high will accept 1", "high move 300,300", "high move 310,300", "high leave",
                                       "low will accept 1", "low move 100,100", "low accept 1"}));
}

TEST(CanvasViewDrag, RefusedPayloadsAreNeverAcceptedAndLeaveOnDrop) {
    struct Case {
        const char* name;
        QByteArray payload;
        bool playing;
        bool entered;
        QStringList events;
    };
    // "11" reaches the target but is refused by its limit of 10, so the enter is still accepted
    // and the target moved, yet the drop is refused and only leaves it. "pin" is turned away at
    // the enter with nothing logged. While playing, the enter is accepted but no target hears of
    // it.
    const Case cases[] = {
        {"a refused payload", "11", false, true, {"zone will accept 11", "zone move 100,100", "zone leave"}},
        {"a payload that is not a number", "pin", false, false, {}},
        {"while playing there are no targets", "1", true, true, {}},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        ViewFixture f;
        TargetLog log;
        f.view.setDragPayloadFormat(kPayloadFormat);
        f.controller->setDropTargets({InfiniteDropTarget(recordingTarget(log, "zone", QRectF(0, 0, 300, 300), 10))});
        f.controller->isPlaying = tc.playing;
        DragDriver drag(f.view, tc.payload);

        EXPECT_EQ(drag.enter(QPointF(100, 100)), tc.entered);
        EXPECT_FALSE(drag.drop(QPointF(100, 100)));
        EXPECT_EQ(log.events, tc.events);
    }
}

TEST(CanvasViewDrag, LeavingTheCanvasLeavesTheTarget) {
    ViewFixture f;
    TargetLog log;
    f.view.setDragPayloadFormat(kPayloadFormat);
    f.controller->setDropTargets({InfiniteDropTarget(recordingTarget(log, "brain", QRectF(0, 0, 300, 300), 2))});
    DragDriver drag(f.view, "0");
    drag.enter(QPointF(50, 60));
    drag.leave();
    // A second leave with no current target logs nothing, so the leave is reported once.
    drag.leave();
    EXPECT_EQ(log.events, (QStringList{"brain will accept 0", "brain move 50,60", "brain leave"}));
}

TEST(CanvasViewDrag, ATargetPaintsItsContentInItsBox) {
    ViewFixture f;
    class Fill : public CanvasView {
    public:
        void paint(QPainter& p, const QSizeF& size) override { p.fillRect(QRectF(QPointF(0, 0), size), Qt::red); }
    };
    // A zero-size node at (500, 500) stretches the scene box so that the clip covers the target's
    // box.
    f.addNode(QPointF(500, 500), QSizeF(0, 0));
    f.controller->setDropTargets(
        {InfiniteDropTarget(std::make_shared<PositionedDragTarget>(QRectF(100, 50, 40, 30), std::make_shared<Fill>()))});
    const QImage image = render(f.view);
    EXPECT_TRUE(isRed(image, QPoint(101, 51)));
    EXPECT_TRUE(isRed(image, QPoint(138, 78)));
    EXPECT_FALSE(isRed(image, QPoint(142, 60)));
    EXPECT_FALSE(isRed(image, QPoint(120, 82)));
}
