#pragma once

#include <QPointF>
#include <QStaticText>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "canvas/domain/model/connection.h"
#include "canvas/domain/model/infinite_canvas_edge.h"
#include "canvas/domain/model/infinite_drop_target.h"
#include "canvas/domain/model/node_list.h"
#include "canvas/domain/model/synthetic_neuron.h"
#include "core/foundation/listener_list.h"
#include "canvas/presentation/model/matrix4.h"
#include "canvas/presentation/model/synapse_shape.h"
#include "canvas/presentation/state/edge_path_map.h"
#include "core/foundation/clock.h"
#include "core/foundation/frame_scheduler.h"
#include "core/foundation/ordered.h"

namespace lv {

enum class PointerDeviceKind { touch, mouse, stylus, invertedStylus, trackpad, unknown };

using NeuronTypeMap = OrderedMap<QString, QString>;
// The page's per-connection maps hold numbers or texts, as brain files do.
using CanvasValueMap = OrderedMap<QString, QVariant>;
using CanvasValueMapPtr = std::shared_ptr<CanvasValueMap>;

// Keyboard focus of the canvas, mirrored by the view that owns the real focus.
class CanvasFocusNode {
public:
    bool hasFocus() const { return focused_; }
    void requestFocus() { focused_ = true; }
    void unfocus() { focused_ = false; }

private:
    bool focused_ = false;
};

// A rectangle whose edges are kept apart, so a NaN poisons only its own edge.
struct CanvasBounds {
    double left = 0.0, top = 0.0, right = 0.0, bottom = 0.0;
    double width() const { return right - left; }
    double height() const { return bottom - top; }
};

// The observable hub of the design canvas: nodes, edges, selection and hover,
// the link being drawn, the view transform, mode flags, the page's callbacks
// and map copies, and the caches of drawn geometry. Model only: a view drives
// it with viewport points and repaints when it notifies.
class InfiniteCanvasController {
public:
    using OnLink = std::function<void(const NodeKey& from, const NodeKey& to)>;
    using OnDelete = std::function<void()>;
    using EdgeFilter = std::function<bool(const EdgePtr&)>;
    using MoveConstraint = std::function<std::optional<QPointF>(const NodePtr& node, QPointF proposed)>;
    using NodePredicate = std::function<bool(const NodePtr&)>;

    InfiniteCanvasController(std::shared_ptr<NeuronTypeMap> neuronTypes, const std::vector<NodePtr>& initialNodes,
                             OnLink onLink, OnDelete onDelete, std::shared_ptr<ConnectionList> connections,
                             std::shared_ptr<SyntheticNeuronList> syntheticNeurons);
    ~InfiniteCanvasController();
    InfiniteCanvasController(const InfiniteCanvasController&) = delete;
    InfiniteCanvasController& operator=(const InfiniteCanvasController&) = delete;

    // ---- Notification ----------------------------------------------------
    int addListener(ListenerList::Listener listener) { return listeners_.add(std::move(listener)); }
    void removeListener(int id) { listeners_.remove(id); }
    int listenerCount() const { return listeners_.size(); }
    // Calls every listener synchronously, in registration order.
    void notifyListeners();
    // How many notifications there have been.
    std::int64_t changeCount() const { return changeCount_; }
    // At most one notification per frame, for node dragging.
    void _scheduleNotify();
    bool notifyScheduled() const { return notifyScheduled_; }
    // "After the next frame" comes from here once a view exists; until then a
    // zero-delay timer stands in for the frame.
    void setFrameScheduler(FrameScheduler* frames) { frames_ = frames; }
    void setTimerFactory(TimerFactory* timers) { timers_ = timers; }

    // ---- Mode flags and page callbacks (the page writes these directly) ---
    bool isPlaying = false;
    bool liveTuneMode = false;
    bool liveTuneHoverOnly = false;
    bool playViewportGestures = false;
    EdgeFilter liveTuneEdgeFilter;
    bool selectionEnabled = true;
    bool isEdgeHovered = false;
    bool isEdgeSelected = false;
    bool pinDragMode = false;
    ObservableValue<int> synapseRepaint{0};
    std::shared_ptr<SyntheticNeuronList> syntheticNeurons;
    std::shared_ptr<ConnectionList> connections;
    std::optional<std::vector<std::shared_ptr<CanvasView>>> nuclei;
    // Wall-clock time of spike and flash stamps; tests hand in a fake.
    const Clock* wallClock = &Clock::wall();
    std::shared_ptr<NeuronTypeMap> neuronTypes;
    OnDelete onDelete;
    OnLink onLink;

    // ---- Caches of drawn geometry, written by the edge painter -------------
    EdgePathMap edgeHitPaths;
    EdgePathMap edgeCenterPaths;
    OrderedMap<QString, std::int64_t> edgePathSignatures;
    OrderedMap<QString, QStaticText> textPainterCache;
    OrderedMap<QString, std::vector<EdgePtr>> trunkEdges;
    OrderedMap<QString, std::vector<QPointF>> edgeEndpoints;
    OrderedMap<NodeKey, int> outgoingEdgeCounts;
    std::vector<SynapseShape> synapseShapes;
    bool connectionsDirty = true;
    OrderedMap<QString, int> syntheticNeuronIndex;
    bool collectSynapseShapes = false;
    bool synapseShapesStale = false;
    std::optional<std::vector<NodeKey>> linkTargetBlocklist;
    std::optional<std::vector<NodeKey>> linkSourceBlocklist;
    MoveConstraint moveConstraint;
    CanvasValueMapPtr mapLedNeuron = std::make_shared<CanvasValueMap>();
    double minScale = 0.15;
    double maxScale = 4.0;
    CanvasFocusNode focusNode;

    // ---- Nodes, edges, selection -------------------------------------------
    NodeList nodes;
    std::vector<EdgePtr> edges;
    EdgePtr hoveredEdge;
    EdgePtr selectedEdge;
    OrderedSet<EdgePtr> selectedEdges;
    NodePtr selectedNode;
    OrderedSet<NodeKey> selectedKeys;
    OrderedSet<NodeKey> hoveredKeys;
    OrderedMap<NodeKey, QPointF> dragOrigins;
    QPointF pointerPosition;
    bool isAnimating = false;
    std::optional<QPointF> gestureStart;
    std::optional<NodeKey> linkStart;
    bool canvasMoveEnabled = true;
    bool nodeMoveLocked = false;
    bool annotationMode = false;
    bool annotationEditing = false;
    OrderedSet<QString> annotationHighlightKeys;
    OrderedSet<EdgePtr> annotationHighlightEdges;
    NodePredicate isSensorNode;
    // Nodes for which it answers true are passed over by every hit test (a handle that is not shown).
    NodePredicate isHiddenFromPointer;

    // ---- Nodes and look-up ---------------------------------------------------
    void add(NodePtr node);
    NodePtr getNode(const NodeKey& key) const { return nodes.find(key); }
    NodePtr getNode(const std::optional<NodeKey>& key) const { return key ? nodes.find(*key) : nullptr; }
    int syntheticNeuronIndexForId(const QString& keyText) const;
    void deselect(const NodeKey& key);
    CanvasBounds getMaxSize() const;

    // ---- Links ---------------------------------------------------------------
    void addLink(const NodeKey& from, const NodeKey& to);
    const std::optional<QPointF>& linkEnd() const { return linkEnd_; }
    void setLinkEnd(std::optional<QPointF> point);

    // ---- Transform and zoom ----------------------------------------------------
    // Scene -> viewport. Its own listeners hear of changes; the controller's do not.
    ObservableValue<Matrix4>& transform() { return transform_; }
    const Matrix4& matrix() const { return transform_.value(); }
    double getScale() const { return matrix()[0]; }
    // Throws std::invalid_argument when the transform cannot be inverted.
    QPointF toLocal(QPointF viewportPoint) const;
    void pan(QPointF offset);
    Matrix4 zoomReset();
    double scale() const { return scale_; }
    void setScale(double value);

    // ---- Key and pointer state -------------------------------------------------
    bool mouseDown() const { return mouseDown_; }
    void setMouseDown(bool value);
    bool spacePressed() const { return spacePressed_; }
    void setSpacePressed(bool value);
    bool controlPressed() const { return controlPressed_; }
    void setControlPressed(bool value);
    void setCanvasMove(bool enabled) { canvasMoveEnabled = enabled; }

    // ---- Page data copies and overlays -------------------------------------------
    const CanvasValueMapPtr& mapSensoryNeuron() const { return mapSensoryNeuron_; }
    const CanvasValueMapPtr& mapDistanceNeuron() const { return mapDistanceNeuron_; }
    const CanvasValueMapPtr& mapMicrophoneTypeNeuron() const { return mapMicrophoneTypeNeuron_; }
    const CanvasValueMapPtr& mapMicrophoneLimitNeuron() const { return mapMicrophoneLimitNeuron_; }
    const CanvasValueMapPtr& mapMicrophoneNeuron() const { return mapMicrophoneNeuron_; }
    const CanvasValueMapPtr& mapSpeakerNeuron() const { return mapSpeakerNeuron_; }
    const CanvasValueMapPtr& mapContactsNeuron() const { return mapContactsNeuron_; }
    void setMapSensoryNeuron(CanvasValueMapPtr map) { mapSensoryNeuron_ = orEmpty(std::move(map)); }
    void setMapDistanceNeuron(CanvasValueMapPtr map) { mapDistanceNeuron_ = orEmpty(std::move(map)); }
    void setMapMicrophoneTypeNeuron(CanvasValueMapPtr map) { mapMicrophoneTypeNeuron_ = orEmpty(std::move(map)); }
    void setMapMicrophoneLimitNeuron(CanvasValueMapPtr map) { mapMicrophoneLimitNeuron_ = orEmpty(std::move(map)); }
    void setMapMicrophoneNeuron(CanvasValueMapPtr map) { mapMicrophoneNeuron_ = orEmpty(std::move(map)); }
    void setMapSpeakerNeuron(CanvasValueMapPtr map) { mapSpeakerNeuron_ = orEmpty(std::move(map)); }
    void setMapContactsNeuron(CanvasValueMapPtr map) { mapContactsNeuron_ = orEmpty(std::move(map)); }

    const std::vector<InfiniteDropTarget>& dropTargets() const { return dropTargets_; }
    void setDropTargets(std::vector<InfiniteDropTarget> targets) { dropTargets_ = std::move(targets); }

    // Writes the weight and its truncated label into the selected edge(s).
    void setSynapticWeight(double weight);
    void clearAnnotationHighlights();

    // ---- Visual-target contract ----------------------------------------------------
    void setVisualTargetContract(const OrderedMap<QString, QString>& icons, const QStringList& labels);
    const QStringList& visualTargetLabels() const { return visualTargetLabels_; }
    const OrderedMap<QString, QString>& visualTargetIcons() const { return visualTargetIcons_; }
    std::optional<int> visualTargetIndexAt(const QVariant& value) const;
    std::optional<QString> visualTargetLabelAt(const QVariant& value) const;
    std::optional<QString> visualTargetIconAt(const QVariant& value) const;
    OrderedMap<QString, int> sanitizedVisualTargetIndices(const CanvasValueMap& map) const;

    // ---- Index of drawn neurons --------------------------------------------------------
    void _rebuildSyntheticNeuronIndex();
    void rebuildSyntheticNeuronIndexAndMarkConnectionsDirty();

    // ---- Hit-testing, selection and dragging ------------------------------------------------
    void checkSelection(QPointF point, bool hover = false, std::optional<PointerDeviceKind> kind = std::nullopt);
    std::vector<NodePtr> selection() const;
    // The first selected node in node order; null when no selected key names a node any more.
    NodePtr firstSelectedNode() const;
    bool hasSelection() const { return !selectedKeys.empty(); }
    bool isSelected(const NodeKey& key) const { return selectedKeys.count(key) > 0; }
    bool isHovered(const NodeKey& key) const { return hoveredKeys.count(key) > 0; }
    void setSelection(const OrderedSet<NodeKey>& keys, bool hover = false);
    void deselectAll(bool hover = false);
    void _cacheSelectedOrigins();
    void moveSelection(QPointF focalPoint);
    void deleteSelection();
    void _updateDragRotation();
    std::optional<QPointF> _selectionScenePoint(QPointF viewportPoint) const;
    bool _touchHitsCenterline(const QString& key, QPointF scenePoint, double scale) const;
    static double _distanceToSegment(QPointF p, QPointF a, QPointF b);

private:
    static CanvasValueMapPtr orEmpty(CanvasValueMapPtr map) {
        return map ? std::move(map) : std::make_shared<CanvasValueMap>();
    }
    bool keyIn(const std::optional<std::vector<NodeKey>>& list, const NodeKey& key) const;
    void setNotifyingFlag(bool& flag, bool value);
    void clearEdgeState();
    OrderedSet<NodeKey> outputNodeKeys() const;
    // A hit on one trunk segment selects the neuron edges it carries.
    void applyTrunkHit(const QString& trunkKey, const NodePtr& source);
    void applyEdgeHit(const EdgePtr& edge);
    bool isSensorOrActuatorTarget(const NodePtr& target) const;

    ListenerList listeners_;
    std::int64_t changeCount_ = 0;
    bool notifyScheduled_ = false;
    FrameScheduler* frames_ = nullptr;
    TimerFactory* timers_ = nullptr;
    std::unique_ptr<TimerHandle> frameTimer_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);

    std::optional<QPointF> linkEnd_;
    bool mouseDown_ = false;
    bool spacePressed_ = false;
    bool controlPressed_ = false;
    double scale_ = 1.0;
    ObservableValue<Matrix4> transform_;
    std::vector<InfiniteDropTarget> dropTargets_;

    CanvasValueMapPtr mapSensoryNeuron_ = std::make_shared<CanvasValueMap>();
    CanvasValueMapPtr mapDistanceNeuron_ = std::make_shared<CanvasValueMap>();
    CanvasValueMapPtr mapMicrophoneTypeNeuron_ = std::make_shared<CanvasValueMap>();
    CanvasValueMapPtr mapMicrophoneLimitNeuron_ = std::make_shared<CanvasValueMap>();
    CanvasValueMapPtr mapMicrophoneNeuron_ = std::make_shared<CanvasValueMap>();
    CanvasValueMapPtr mapSpeakerNeuron_ = std::make_shared<CanvasValueMap>();
    CanvasValueMapPtr mapContactsNeuron_ = std::make_shared<CanvasValueMap>();

    QStringList visualTargetLabels_;
    OrderedMap<QString, QString> visualTargetIcons_;
};

}  // namespace lv
