#pragma once

#include <QPointF>
#include <QRectF>
#include <QTransform>
#include <QRegion>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "canvas/presentation/state/infinite_canvas_controller.h"
#include "canvas/presentation/model/synapse_interior.h"
#include "canvas/presentation/view/fill_sprites.h"
#include "canvas/presentation/view/layer_raster_cache.h"
#include "canvas/presentation/widgets/synapse_renderer.h"

class QInputDevice;
class QMimeData;
class QNativeGestureEvent;
class QPointingDevice;

namespace lv {

class FramePacer;
class PositionedDragTarget;

// What the edge layer needs besides the controller to draw the link preview.
struct CanvasLinkPreview {
    std::optional<QPointF> linkEnd;         // viewport coordinates
    bool sourceIsExcitatory = false;
    std::optional<QPointF> linkStartPoint;  // scene coordinates: the source node's centre
};

// The design canvas: shows what its controller holds, as layers drawn through
// the controller's transform, and turns pointer, wheel, trackpad, key and drag
// events into the controller's operations. It is its own pan-and-zoom
// viewport: wheel and pinch zoom about the pointer within the controller's
// limits, and a drag pans the view one to one on screen.
class InfiniteCanvas : public QWidget {
    Q_OBJECT
public:
    // Paints in scene coordinates; `visibleScene` is the part of the scene on screen.
    using SceneBuilder = std::function<void(QPainter& painter, const QRectF& visibleScene)>;
    using EdgeLayer = std::function<void(QPainter& painter, const QSizeF& box, const CanvasLinkPreview& link)>;
    using SceneLayer = std::function<void(QPainter& painter, const QSizeF& box)>;
    using TapUp = std::function<void(QPointF viewportPosition)>;

    static constexpr double kZoomOutFactor = 0.88;
    static constexpr double kZoomInFactor = 1.12;
    // Angle units of one wheel notch; high-resolution wheels send fractions of it.
    static constexpr int kWheelNotch = 120;

    InfiniteCanvas(std::shared_ptr<InfiniteCanvasController> controller, SceneBuilder backgroundBuilder,
                   SceneBuilder activeComponentBuilder, QWidget* parent = nullptr);
    ~InfiniteCanvas() override;

    InfiniteCanvasController& controller() const { return *controller_; }
    // Moves the subscriptions from the old controller to the new one.
    void setController(std::shared_ptr<InfiniteCanvasController> controller);
    void setBuilders(SceneBuilder backgroundBuilder, SceneBuilder activeComponentBuilder);

    // The edge layer is the edge renderer unless replaced; the synapse-flash layer is plugged in.
    void setEdgeLayer(EdgeLayer layer) { edgeLayer_ = std::move(layer); }
    void setSynapseLayer(SceneLayer layer) { synapseLayer_ = std::move(layer); }
    // Called after the release of a press that stayed within the drag distance.
    void setOnTapUp(TapUp onTapUp) { onTapUp_ = std::move(onTapUp); }
    // The clock of the synapse-flash layer's tick; tests hand in a fake.
    void setTimerFactory(TimerFactory& timers);
    InfiniteCanvasSynapseRenderer* synapseRenderer() const { return synapses_.get(); }
    // The frames of flashes and fades are paced around the run tick that
    // shares this thread; without a pacer they are drawn as asked.
    void setFramePacer(std::shared_ptr<FramePacer> pacer);
    const std::shared_ptr<FramePacer>& framePacer() const { return pacer_; }
    // Mime type whose data is the drag's integer payload, as text.
    void setDragPayloadFormat(const QString& mimeType) { payloadFormat_ = mimeType; }

    const LayerRasterCache& edgeRaster() const { return edgeRaster_; }
    const LayerRasterCache& nodeRaster() const { return nodeRaster_; }
    const FillSpriteCache& flashSprites() const { return flashSprites_; }
    // How many controller notifications asked for a repaint.
    int rebuildCount() const { return rebuildCount_; }
    const std::optional<QPointF>& panStart() const { return panStart_; }
    bool panningEnabled() const;
    bool scalingEnabled() const;
    // The part of the scene on screen: the bounding box of the four corners mapped back.
    QRectF visibleSceneRect() const;
    // The transform in the form QPainter takes.
    static QTransform sceneToViewport(const Matrix4& matrix);
    static PointerDeviceKind deviceKind(const QPointingDevice* device);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool event(QEvent* event) override;

private:
    void subscribe();
    void unsubscribe();
    void paintFrame();
    void paintScene(QPainter& painter);
    // A frame of what moves by itself while a brain plays, as the pacer
    // allows: of the whole view, or only of a scene area that changed.
    void requestPacedFrame();
    void requestPacedFrame(const QRectF& sceneArea);
    void requestPacedRegion(const QRegion& region);
    CanvasLinkPreview linkPreview() const;

    // The viewport's own moves; none of them notifies the controller's listeners.
    void panViewBy(QPointF screenDelta);
    void zoomAbout(QPointF viewportPoint, double factor);
    void wheelZoom(QWheelEvent* event);
    void nativeGesture(QNativeGestureEvent* event);

    void interactionStart(QPointF focal);
    void interactionUpdate(QPointF focal);
    void interactionEnd();
    void cancelPointer();

    std::optional<int> dragPayload(const QMimeData* mime) const;
    std::shared_ptr<PositionedDragTarget> dragTargetAt(QPointF viewportPoint) const;
    // Leaves the current target when the pointer is over another one, and enters that one.
    std::shared_ptr<PositionedDragTarget> enterDragTargetAt(QPointF viewportPoint, std::optional<int> payload);
    void dragOver(QDropEvent* event, std::optional<int> payload);
    void leaveDragTarget();

    std::shared_ptr<InfiniteCanvasController> controller_;
    SceneBuilder background_;
    SceneBuilder activeComponent_;
    EdgeLayer edgeLayer_;
    SceneLayer synapseLayer_;
    TapUp onTapUp_;
    QString payloadFormat_;

    int controllerListener_ = 0;
    int transformListener_ = 0;
    int synapseListener_ = 0;
    int rebuildCount_ = 0;

    // A secondary- or middle-button pan, from its press to its release.
    std::optional<QPointF> panStart_;
    QPointF lastPanPosition_;
    // A primary press drives one interaction: start, updates, end.
    bool interactionActive_ = false;
    QPointF lastFocal_;
    std::optional<QPointF> tapDown_;
    int wheelRemainder_ = 0;

    std::weak_ptr<PositionedDragTarget> dragTarget_;
    bool dragTargetAccepted_ = false;
    std::optional<int> dragTargetPayload_;

    bool paintFailureLogged_ = false;
    // The edge and node layers are shown again from pictures while unchanged.
    LayerRasterCache edgeRaster_;
    // The synapse ends of the edge picture, which the flashes are drawn over.
    SynapseInteriors edgeInteriors_;
    // What the edge picture being drawn in slices has gathered so far.
    EdgePictureInProgress edgeInProgress_;
    LayerRasterCache nodeRaster_;
    // The synapse ends both flash layers fill, kept as sprites.
    FillSpriteCache flashSprites_;
    TimerFactory* timers_ = &TimerFactory::system();
    std::unique_ptr<InfiniteCanvasSynapseRenderer> synapses_;
    int synapseTickListener_ = 0;
    std::shared_ptr<FramePacer> pacer_;
    // What the waiting paced frame is to repaint, in viewport pixels.
    QRegion pacedRegion_;
};

}  // namespace lv
