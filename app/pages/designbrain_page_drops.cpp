// The drop zones on the robot drawing: one drop target per sensor or actuator
// zone and one for the brain, the hover highlights and touch sounds, and the
// neurons a dropped palette icon makes.
#include <QRandomGenerator>
#include <cmath>
#include <limits>

#include "app/controllers/sensor_zone_painter.h"
#include "app/pages/designbrain_page_state.h"
#include "canvas/presentation/state/infinite_canvas_controller.h"
#include "canvas/presentation/view/positioned_drag_target.h"
#include "canvas/presentation/view/synthetic_neuron_painter.h"

namespace lv {
namespace {

// Builds the canvas drop targets on the robot drawing and turns a dropped palette icon into a new
// neuron. getDragTargets makes one target for the brain and one for every sensor zone except index
// 2. The move and leave handlers of those targets swap the highlight drawing in
// brainDrawingAssets, play or stop the touch sound and schedule rebuilds. Move handlers leave
// marks (dragHoverZone, dragDropMark) that the drop handlers check, so a drop counts only where
// the last move found the icon inside the shape. A drop adds a neuron through _makeUserNeuron; a
// zone drop also adds an edge to the zone's fixed node; both then re-upload the engine state.
const QString kNoImage = QStringLiteral("assets/bg/BrainDrawings/No_image.svg");
const QString kBrainSolo = QStringLiteral("assets/bg/BrainDrawings/BrainSoloBlack.svg");
const QString kBrainFull = QStringLiteral("assets/bg/BrainDrawings/BrainFullBlack.svg");
constexpr int kEngineCapacity = EngineFields::kEngineNeurons;
// Payloads of the palette's icons: 0 excitatory, 1 inhibitory; 10 and up are live-view pins.
constexpr int kFirstPin = 10;

// True for any set payload below 2, so the two neuron icons pass while pins and unset payloads are
// refused.
bool isNeuronIcon(std::optional<int> payload) { return payload && *payload < kFirstPin && *payload < 2; }

}  // namespace

// Returns true, after telling the user, once the count plus the neuron being added would reach
// capacity. For example, with a capacity of 100 a count of 98 passes and a count of 99 is refused.
bool DesignBrainPageState::_refuseNeuronBeyondCapacity() {
    // The engine's buffers hold kEngineCapacity neurons; a brain may use one fewer.
    if (DesignBrainPageStatics::instance().neuronSize + 1 < kEngineCapacity) return false;
    _tellUser(QStringLiteral("The brain already holds %1 neurons, the most the robot can run: no neuron can be added.")
                  .arg(kEngineCapacity - 1));
    return true;
}

// False when no simulation controller is set, so drops go ahead without one.
bool DesignBrainPageState::_isSimulationPlaying() const {
    return services._simulationController.isSet() && (*services._simulationController)->isPlaying();
}

// Rebuilds only while the page is mounted and not quiesced; every delayed and debounced callback
// in this file goes through here.
void DesignBrainPageState::_rebuildIfLive() {
    if (!lifecycle._isQuiesced && mounted()) setState();
}

// Coalesces rebuilds through the drop-target debouncer; the QPointer makes a callback that fires
// after the page is gone do nothing.
void DesignBrainPageState::_debouncedDropRebuild() {
    QPointer<DesignBrainPageState> self = this;
    debouncers._dropTargetDebouncer.run([self] {
        if (self) self->_rebuildIfLive();
    });
}

// When the new handle arrives, any touch sound still tracked is stopped before the new one is
// stored, so a new touch cuts off the previous one.
void DesignBrainPageState::_playTouchSound() {
    QPointer<DesignBrainPageState> self = this;
    _playOwnedAudio(sounds.neuronOnTouchSound(), QStringLiteral("drop_target_touch_audio"), false,
                    [self](AudioHandle handle) {
                        if (!self) return;
                        if (self->sounds.neuronOnTouchHandle && self->services._audioService)
                            self->services._audioService->stop(*self->sounds.neuronOnTouchHandle);
                        self->sounds.neuronOnTouchHandle = handle;
                    });
}

void DesignBrainPageState::_stopTouchSound() {
    if (!services._audioService || !sounds.neuronOnTouchHandle) return;
    // -2 matches no zone index and not the brain's -1, so the next hover over any target plays the
    // sound again.
    dropZones.prevSoundIdx = -2;
    services._audioService->stop(*sounds.neuronOnTouchHandle);
}

// Rebuilt on every call: recomputes brainScale, recreates the brain painter and every zone
// painter, and returns targets whose callbacks reach the page only through a QPointer.
std::vector<InfiniteDropTarget> DesignBrainPageState::getDragTargets() {
    auto& g = geometry;
    const double h = g.frameSize.height();
    const double byWidth = g.brainWidth / h, byHeight = g.brainHeight / h;
    // A NaN ratio makes the scale NaN outright instead of leaving the result to std::min.
    const double s = std::isnan(byWidth) || std::isnan(byHeight) ? std::numeric_limits<double>::quiet_NaN()
                                                                  : std::min(byWidth, byHeight);
    g.brainScale = s;
    // Horizontal centre of the 490-wide brain box; zone boxes are placed from it by posXDiff.
    const double cx = g.brainHomeX + 245.0 * s;
    _buildCoreBrainPainter();
    QPointer<DesignBrainPageState> self = this;

    // Brain box, 490 by 480 scaled, with its top at 55 scaled plus zoneOffsetY; getUniqueZone
    // clamps new neurons into this same box.
    const QRectF brainBox(g.brainHomeX, 55.0 * s + g.zoneOffsetY, 490.0 * s, 480.0 * s);
    auto brain = std::make_shared<PositionedDragTarget>(brainBox, *canvas.coreBrainPainter);
    // Pins and unset payloads are refused outright; any other query also schedules a debounced
    // rebuild, then accepts only payloads below 2.
    brain->willAccept = [self](std::optional<int> payload) {
        if (!self || !payload || *payload >= kFirstPin) return false;
        self->_debouncedDropRebuild();
        return *payload < 2;
    };
    brain->onMove = [self, brainBox](const CanvasDragDetails& details) {
        if (self && details.payload && *details.payload < kFirstPin) self->_onBrainDragMove(details, brainBox);
    };
    brain->onLeave = [self](std::optional<int>) {
        if (self) self->_onBrainDragLeave();
    };
    brain->onAccept = [self](const CanvasDragDetails& details) {
        if (self) self->_onBrainDrop(details);
    };

    std::vector<InfiniteDropTarget> targets;
    // The brain target goes before the zones when dragHoverState is -2 and after them when it is
    // 2; any other value leaves it out of the list.
    if (dropZones.dragHoverState == -2) targets.emplace_back(brain);
    const auto& polygons = sensorPolygonPaths();
    for (int i = 0; i < static_cast<int>(dropZones.sensorZones.size()); ++i) {
        const SensorZone& zone = dropZones.sensorZones[i];
        // polygons is indexed by zone, so it must hold at least as many paths as sensorZones.
        auto painter = std::make_shared<GeneralSensorPainter>(polygons[i], QPointF(zone.xDiff, zone.yDiff), s);
        // The cache either grows by one or is replaced in place, keeping painter index equal to
        // zone index; the drag handlers look painters up by that index.
        if (static_cast<int>(canvas.sensorZonePainters.size()) <= i) canvas.sensorZonePainters.push_back(painter);
        else canvas.sensorZonePainters[i] = painter;
        // The painter for index 2 is still cached, so the indices of later zones stay aligned.
        if (i == 2) continue;  // the right eye has no zone of its own
        // x is measured from the brain centre plus posXDiff, y from the zone top plus zoneOffsetY;
        // everything except the offset is scaled by s.
        const QRectF box(cx + zone.posXDiff * s, zone.top * s + g.zoneOffsetY, zone.size.width() * s,
                         zone.size.height() * s);
        auto target = std::make_shared<PositionedDragTarget>(box, painter);
        target->willAccept = [](std::optional<int> payload) { return isNeuronIcon(payload); };
        target->onMove = [self, i, box](const CanvasDragDetails& details) {
            if (self && details.payload && *details.payload < kFirstPin) self->_onZoneDragMove(i, details, box);
        };
        target->onLeave = [self](std::optional<int>) {
            if (self) self->_onZoneDragLeave();
        };
        target->onAccept = [self, i](const CanvasDragDetails& details) {
            if (self) self->_onZoneDrop(i, details);
        };
        targets.emplace_back(target);
    }
    if (dropZones.dragHoverState == 2) targets.emplace_back(brain);
    return targets;
}

// Returns nullopt when there is no controller or toLocal throws invalid_argument; the move
// handlers then treat the icon as outside every shape.
std::optional<QPointF> DesignBrainPageState::_dragIconCentre(const CanvasDragDetails& details) const {
    // The icon is held at its centre, so the pointer already is the icon's centre.
    const auto& controller = canvas.canvasController;
    if (!controller) return std::nullopt;
    try {
        return controller->toLocal(details.viewportPosition);
    } catch (const std::invalid_argument&) {
        return std::nullopt;
    }
}

// Hit-tests the icon centre against the zone painter's shape in box-local coordinates. A hit
// records dragHoverZone for _onZoneDrop. A miss clears it and sets dragHoverState to 2, which
// moves the brain target after the zones.
void DesignBrainPageState::_onZoneDragMove(int zone, const CanvasDragDetails& details, QRectF box) {
    const auto centre = _dragIconCentre(details);
    auto& drawings = dropZones.brainDrawingAssets;
    const QString& active = drawings[QStringLiteral("activeComponent")];
    const auto& painter = canvas.sensorZonePainters.at(static_cast<std::size_t>(zone));
    if (centre && painter->contains(*centre - box.topLeft())) {
        dropZones.dragHoverZone = zone;
        const QString& drawing = dropZones.sensorZoneDrawings.at(zone);
        // Already highlighting this zone, so repeated moves inside it cost no rebuild.
        if (active == drawing) return;
        drawings.insert_or_assign(QStringLiteral("activeComponent"), drawing);
        // The sound plays only on entering a target other than the last one that sounded.
        if (dropZones.prevSoundIdx != zone) {
            dropZones.prevSoundIdx = zone;
            _playTouchSound();
        }
        _debouncedDropRebuild();
        return;
    }
    dropZones.dragHoverState = 2;
    dropZones.dragHoverZone = -1;
    // Outside and already blank: the rebuild runs at once, not debounced, so the new hover state
    // reaches the target list.
    if (active == kNoImage) {
        _rebuildIfLive();
        return;
    }
    drawings.insert_or_assign(QStringLiteral("activeComponent"), kNoImage);
    _stopTouchSound();
    _debouncedDropRebuild();
}

// The highlight is cleared at once, but the rebuild waits on a delay of 217 and the touch sound is
// left playing.
void DesignBrainPageState::_onZoneDragLeave() {
    dropZones.brainDrawingAssets.insert_or_assign(QStringLiteral("activeComponent"), kNoImage);
    QPointer<DesignBrainPageState> self = this;
    _scheduleDelayed(217, [self] {
        if (self) self->_rebuildIfLive();
    });
}

// Works like the zone handler, except that a hit sets dragDropMark to 0, which _onBrainDrop
// requires, and a miss sets both dragHoverState and dragDropMark to -2.
void DesignBrainPageState::_onBrainDragMove(const CanvasDragDetails& details, QRectF box) {
    const auto centre = _dragIconCentre(details);
    auto& drawings = dropZones.brainDrawingAssets;
    const QString active = drawings[QStringLiteral("activeComponent")];
    if (centre && (*canvas.coreBrainPainter)->contains(*centre - box.topLeft())) {
        dropZones.dragDropMark = 0;
        if (active == kBrainSolo) return;
        drawings.insert_or_assign(QStringLiteral("activeComponent"), kBrainSolo);
        // -1 marks the brain in prevSoundIdx, apart from every zone index.
        if (dropZones.prevSoundIdx != -1) {
            dropZones.prevSoundIdx = -1;
            _playTouchSound();
        }
        _debouncedDropRebuild();
        return;
    }
    dropZones.dragHoverState = -2;
    dropZones.dragDropMark = -2;
    // Already blank: no rebuild is scheduled.
    if (active == kNoImage) return;
    // Stops the sound without resetting prevSoundIdx, so coming straight back to the brain does
    // not replay it.
    if (services._audioService && sounds.neuronOnTouchHandle) services._audioService->stop(*sounds.neuronOnTouchHandle);
    drawings.insert_or_assign(QStringLiteral("activeComponent"), kNoImage);
    _debouncedDropRebuild();
}

void DesignBrainPageState::_onBrainDragLeave() {
    dropZones.brainDrawingAssets.insert_or_assign(QStringLiteral("activeComponent"), kNoImage);
    _stopTouchSound();
    _debouncedDropRebuild();
}

// Bumps the shared count and appends -1 to the delay, rhythmic and counting lists, so they stay
// index-aligned with neuronsKey.
NodeKey DesignBrainPageState::_beginUserNeuron() {
    DesignBrainPageStatics::instance().neuronSize += 1;
    const NodeKey key = NodeKey::create();
    canvas.neuronsKey.push_back(key);
    engine.mapDelayNeuronList.push_back(-1);
    engine.mapRhytmicNeuronList.push_back(-1);
    engine.mapCountingNeuronList.push_back(-1);
    return key;
}

NodePtr DesignBrainPageState::_placeUserNeuron(const NodeKey& key, QPointF at, const std::optional<QString>& label,
                                               int isExcitatory) {
    // Numbered by the engine slot it takes at the end of the list, whatever
    // the neuron count says.
    const int slot = static_cast<int>(canvas.canvasController->nodes.size()) - 2;
    auto node = std::make_shared<InfiniteCanvasNode>(
        nullptr, key, at, QSizeF(20, 20),
        InfiniteCanvasNode::Options().movable(false).sensory(0).withLabel(label).withValue(slot));
    // The painted neuron is appended to syntheticNeurons and the raw one to rawSyntheticNeurons,
    // so each list grows by one for every placed neuron.
    auto [drawn, raw] = createSyntheticNeuron(node, false);
    node->child = std::make_shared<SyntheticNeuronPainter>(drawn);
    node->syntheticNeuron = drawn;
    node->isExcitatory = isExcitatory;
    canvas.syntheticNeurons->push_back(std::move(drawn));
    canvas.rawSyntheticNeurons.push_back(std::move(raw));
    canvas.canvasController->add(node);
    return node;
}

// Payload 0 makes an excitatory neuron (isExcitatory 1); any other payload makes an inhibitory one
// (0). Document entries are keyed by the key's text and copy the current slider weights from
// cards.
NodePtr DesignBrainPageState::_makeUserNeuron(QPointF at, int payload) {
    const NodeKey key = _beginUserNeuron();
    const QString id = key.text();
    document.neuronTypes->insert_or_assign(id, QStringLiteral("Quiet"));
    document.neuronStyles.insert_or_assign(id, payload == 0 ? QStringLiteral("Excitatory") : QStringLiteral("Inhibitory"));
    document.aDesignArray.insert_or_assign(id, cards.sldAWeight);
    document.bDesignArray.insert_or_assign(id, cards.sldBWeight);
    document.cDesignArray.insert_or_assign(id, cards.sldCWeight);
    document.dDesignArray.insert_or_assign(id, cards.sldDWeight);
    _upgradeSuspendedForStructuralEdit();
    return _placeUserNeuron(key, at, QStringLiteral("Quiet"), payload == 0 ? 1 : 0);
}

// Plays the placed sound under the given label after a delay of 100, skipped if the page has been
// quiesced or unmounted by then.
void DesignBrainPageState::_scheduleDropPlacedSound(const QString& label) {
    if (!sounds.objectPlacedSound()) return;
    QPointer<DesignBrainPageState> self = this;
    _scheduleDelayed(100, [self, label] {
        if (!self || self->lifecycle._isQuiesced || !self->mounted()) return;
        self->_playOwnedAudio(self->sounds.objectPlacedSound(), label);
    });
}

// Re-inits the engine side, then resets the shared count to the node count minus 2, which replaces
// the increment from _beginUserNeuron, and then rebuilds the matrix and nuclei.
void DesignBrainPageState::_reuploadAfterNewNeuron() {
    initNativeC(false);
    DesignBrainPageStatics::instance().neuronSize = static_cast<int>(canvas.canvasController->nodes.size()) - 2;
    populateMatrix();
    refreshNuclei();
}

// Ignored while a simulation plays or without a canvas. After the menu is cleared, it is also
// ignored unless the last move put the icon inside this zone's shape.
void DesignBrainPageState::_onZoneDrop(int zone, const CanvasDragDetails& details) {
    if (_isSimulationPlaying() || !canvas.canvasController) return;
    clearUIMenu();
    if (dropZones.dragHoverZone != zone) return;
    // The spot is chosen before the capacity check; the drawings and isCreatePoint are set even
    // when that check then refuses.
    const QPointF at = getUniqueZone(canvas.centerZoneOffset, dropZones.sensorZones.at(zone), geometry.brainScale);
    dropZones.brainDrawingAssets.insert_or_assign(QStringLiteral("activeComponent"), kNoImage);
    dropZones.brainDrawingAssets.insert_or_assign(QStringLiteral("activeBg"), kBrainFull);
    canvas.isCreatePoint = true;
    if (_refuseNeuronBeyondCapacity()) return;

    // An unset payload counts as 0, so it makes an excitatory neuron.
    const NodePtr neuron = _makeUserNeuron(at, details.payload.value_or(0));
    _scheduleDropPlacedSound(QStringLiteral("connected_drop_object_placed_audio"));
    // at() throws if the zone has no link candidate node.
    const NodePtr fixed = canvas.linkCandidateNodes.at(static_cast<std::size_t>(zone));
    // Zones 0, 1 and 7 link from their fixed node to the new neuron; every other zone links from
    // the neuron to the fixed node.
    const bool fromFixed = zone == 0 || zone == 1 || zone == 7;
    const NodePtr source = fromFixed ? fixed : neuron;
    const NodePtr target = fromFixed ? neuron : fixed;
    QPointer<DesignBrainPageState> self = this;
    // Zone 7 also gets the microphone link, after a delay of 100.
    if (zone == 7)
        _scheduleDelayed(100, [self] {
            if (self && !self->lifecycle._isQuiesced && self->mounted()) self->linkMicrophoneConnection();
        });

    auto edge = std::make_shared<InfiniteCanvasEdge>(source->key, target->key);
    // The edge is typed before it is pushed; the index rebuild and the listener notice both come
    // before the engine re-upload.
    _typeZoneDropEdge(zone, source, target, edge);
    _upgradeSuspendedForStructuralEdit();
    auto& controller = *canvas.canvasController;
    controller.edges.push_back(edge);
    controller.rebuildSyntheticNeuronIndexAndMarkConnectionsDirty();
    controller.notifyListeners();
    _reuploadAfterNewNeuron();

    // Resets the hover marks, so the next drag starts with the brain target listed before the
    // zones.
    dropZones.dragHoverState = -2;
    dropZones.dragHoverZone = -1;
    controller.deselect(neuron->key);
    canvas.modeIdx = -1;
    canvas.prevConstrainedPos = QPointF(0, 0);
    setState();
}

// Needs dragDropMark 0 from the last brain move and adds no edge; the node is offset by half its
// 20 by 20 size so it centres on the icon.
void DesignBrainPageState::_onBrainDrop(const CanvasDragDetails& details) {
    if (_isSimulationPlaying() || !canvas.canvasController) return;
    clearUIMenu();
    if (dropZones.dragDropMark != 0) return;
    dropZones.brainDrawingAssets.insert_or_assign(QStringLiteral("activeBg"), kBrainFull);
    dropZones.brainDrawingAssets.insert_or_assign(QStringLiteral("activeComponent"), kNoImage);
    canvas.isCreatePoint = true;
    if (_refuseNeuronBeyondCapacity()) return;
    const auto centre = _dragIconCentre(details);
    // A centre that cannot be mapped stops the drop after the count check, with the drawings
    // already reset.
    if (!centre) return;

    const NodePtr neuron = _makeUserNeuron(*centre - QPointF(10, 10), details.payload.value_or(0));
    _scheduleDropPlacedSound(QStringLiteral("canvas_drop_object_placed_audio"));
    _reuploadAfterNewNeuron();
    dropZones.dragHoverState = -2;
    dropZones.dragHoverZone = -1;
    QPointer<DesignBrainPageState> self = this;
    const NodeKey key = neuron->key;
    // Unlike a zone drop, the deselect and mode reset wait on a delay of 100 before the rebuild.
    _scheduleDelayed(100, [self, key] {
        if (!self || self->lifecycle._isQuiesced || !self->mounted() || !self->canvas.canvasController) return;
        self->canvas.canvasController->deselect(key);
        self->canvas.modeIdx = -1;
        self->canvas.prevConstrainedPos = QPointF(0, 0);
        self->setState();
    });
}

// Tries up to 10 × 10 × 30 = 3000 random spots near c, stepping x with i and y with j by the zone
// area and clamping into the brain box. Returns the first spot isEmptyArea accepts, or c itself if
// none is free.
QPointF DesignBrainPageState::getUniqueZone(QPointF c, const SensorZone& zone, double s) {
    auto* random = QRandomGenerator::global();
    const int ax = zone.zoneArea[0], ay = zone.zoneArea[1];
    const double left = geometry.brainHomeX, right = geometry.brainHomeX + 490.0 * s;
    // The brain's drop-target box: the free spot stays 20 inside its top and bottom.
    const double top = 55.0 * s + geometry.zoneOffsetY, bottom = top + 480.0 * s;
    long long bx = 0, by = 0;
    for (int i = 1; i <= 10; ++i)
        for (int j = 1; j <= 10; ++j)
            for (int attempt = 0; attempt < 30; ++attempt) {
                // bx and by stay 0 when an area component is 0 or less. Example: with s = 1, c =
                // (100, 200), ax = 1, ay = 0 and i = 1, bx is 50, x = 50 + 100 + 62.5 + r − 50 =
                // 162.5 + r with r from 0 to 49, and y = 200 + q with q from 0 to 19.
                if (ax > 0) bx = static_cast<long long>(std::floor(c.x() / 2.0 * s));
                if (ay > 0) by = static_cast<long long>(std::floor(c.y() / 2.0 * s));
                const int r = static_cast<int>(random->bounded(50));
                const int q = static_cast<int>(random->bounded(20));
                double x = bx + c.x() + ax * i * 500.0 * s / 8.0 + r - ax * 50.0;
                double y = by + c.y() + ay * j * 150.0 * s / 8.0 + q;
                // An x below left lands 20 inside left and an x above right lands 20 inside right,
                // while y is kept at least 20 inside top and bottom.
                if (x < left) x = left + 20.0;
                if (x > right) x = right - 20.0;
                if (y < top + 20.0) y = top + 20.0;
                if (y > bottom - 20.0) y = bottom - 20.0;
                if (isEmptyArea(QPointF(x, y))) return QPointF(x, y);
            }
    return c;
}

// True without a canvas; false when any node's offset is less than 15 from the point on both axes,
// which is a 30 by 30 square.
bool DesignBrainPageState::isEmptyArea(QPointF point) const {
    const auto& controller = canvas.canvasController;
    if (!controller) return true;
    for (const auto& node : controller->nodes)
        if (std::abs(node->offset.x() - point.x()) < 15.0 && std::abs(node->offset.y() - point.y()) < 15.0)
            return false;
    return true;
}

}  // namespace lv
