// The canvas interaction while designing: what a press, a drag and a release
// on the canvas do beyond the controller's own hit-testing.
#include <QRandomGenerator>
#include <cmath>

#include "app/controllers/canvas_taps.h"
#include "app/controllers/connection_kinds.h"
#include "app/controllers/neuron_behaviours.h"
#include "app/controllers/canvas_layout.h"
#include "app/controllers/sensor_zone_painter.h"
#include <QLocale>
#include "app/pages/designbrain_page_state.h"
#include "canvas/presentation/state/infinite_canvas_controller.h"

namespace lv {
namespace {

// The grey drawing is shown while a link is being drawn; the black one is restored when the press
// ends.
const QString kBrainGrey = QStringLiteral("assets/bg/BrainDrawings/BrainFullGrey.svg");
const QString kBrainFull = QStringLiteral("assets/bg/BrainDrawings/BrainFullBlack.svg");
const QString kNoImage = QStringLiteral("assets/bg/BrainDrawings/No_image.svg");
// This is the delay between opening a neuron card and pointing the engine and the wave plot at
// that neuron.
constexpr int kPlotHandOverMs = 32;
// This is the delay of the second clean-up pass after a link is dropped while control is still
// pressed.
constexpr int kSettleMs = 100;

// Nodes are matched by key rather than by pointer, so a rebuilt node with the same key is still
// found. Null entries never match, and a miss returns -1.
int indexIn(const std::vector<NodePtr>& list, const NodePtr& node) {
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i] && node && list[i]->key == node->key) return static_cast<int>(i);
    return -1;
}

}  // namespace

// Index 0 is the touch sound, 1 the spike sound and 2 the looping axon-stretch sound. Indexes
// outside 0 to kSoundCount-1 and unloaded sources are ignored.
void DesignBrainPageState::_playKeptSound(int index) {
    if (index < 0 || index >= SoundFields::kSoundCount || !sounds.sources[index]) return;
    QPointer<DesignBrainPageState> self = this;
    std::optional<AudioHandle>* slot = index == 0   ? &sounds.neuronOnTouchHandle
                                       : index == 1 ? &sounds.neuronSpikesHandle
                                                    : &sounds.axonStretchHandle;
    const bool looping = index == 2;
    _playOwnedAudio(sounds.sources[index], QStringLiteral("canvas_interaction_audio"), looping,
                    [self, slot, index](AudioHandle handle) {
                        if (!self) return;
                        if (index != 2 && *slot && self->services._audioService)
                            self->services._audioService->stop(**slot);
                        *slot = handle;
                    });
}

// The sound fades to silence over 500 and is scheduled to stop at the same moment. The handle is
// cleared even when there is no audio service.
void DesignBrainPageState::_fadeOutSound(std::optional<AudioHandle>& handle) {
    if (!handle) return;
    if (services._audioService) {
        services._audioService->fadeVolume(*handle, 500, 0.0);
        services._audioService->scheduleStop(*handle, 500);
    }
    handle.reset();
}

void DesignBrainPageState::_showTooltip(const NodePtr& node, const QString& message) {
    const auto& controller = canvas.canvasController;
    // The tooltip is placed at the node's offset mapped through the canvas matrix; with no
    // controller the raw offset is used.
    const QPointF at = controller ? controller->matrix().transformPoint(node->offset) : node->offset;
    canvas.tooltipOverlayX = at.x();
    canvas.tooltipOverlayY = at.y();
    canvas.tooltipOverlayMessage = message;
    canvas.isTooltipOverlay = true;
    // Setting the notifier to a fresh value shows the overlay. When the debouncer fires, it hides
    // the overlay and bumps the notifier again.
    canvas.tooltipNotifier.setValue(static_cast<int>(QRandomGenerator::global()->bounded(10000)));
    QPointer<DesignBrainPageState> self = this;
    debouncers._tooltipDebouncer.run([self] {
        if (!self) return;
        self->canvas.isTooltipOverlay = false;
        self->canvas.tooltipNotifier.setValue(self->canvas.tooltipNotifier.value() + 1);
    });
}

bool DesignBrainPageState::_showFixedNodeTooltip(const NodePtr& node) {
    const int k = indexIn(canvas.fixedNodes, node);
    // The node must be a fixed node that also has a name at the same index; otherwise nothing is
    // shown and the caller learns that no tooltip appeared.
    if (k < 0 || k >= canvas.fixedNodeNames.size()) return false;
    _showTooltip(node, canvas.fixedNodeNames[k]);
    return true;
}

std::optional<QPointF> DesignBrainPageState::_pointerOnCanvas() const {
    const auto& controller = *canvas.canvasController;
    try {
        // While a link is drawn its end is the pointer; the view stores the pointer after it notifies.
        return controller.toLocal(controller.linkEnd().value_or(controller.pointerPosition));
    } catch (const std::invalid_argument&) {
        return std::nullopt;
    }
}

// The zone origin is x = brainHomeX + (245 + posXDiff) * brainScale and y = top * brainScale +
// zoneOffsetY. For example, with home 100, scale 2, posXDiff 10, top 20 and offset 5, the origin
// is (610, 45), so canvas point (620, 50) lands at (10, 5) in the zone.
QPointF DesignBrainPageState::_inZone(int zone, QPointF canvasPoint) const {
    const auto& g = geometry;
    const SensorZone& z = dropZones.sensorZones.at(static_cast<std::size_t>(zone));
    return canvasPoint - QPointF(g.brainHomeX + 245.0 * g.brainScale + z.posXDiff * g.brainScale,
                                 z.top * g.brainScale + g.zoneOffsetY);
}

int DesignBrainPageState::_zoneCount() const {
    const auto& controller = canvas.canvasController;
    const std::size_t targets = controller ? controller->dropTargets().size() : 0;
    // The smallest of the three counts is used, so any index below it is valid in the drop
    // targets, the painters and the zone list alike.
    return static_cast<int>(std::min({targets, canvas.sensorZonePainters.size(), dropZones.sensorZones.size()}));
}

void DesignBrainPageState::_controllerInteraction() {
    const auto controller = canvas.canvasController;
    if (!controller) return;
    // A weight staged on the previous edge lands once the selection has moved on.
    _flushPendingConnectionEditIfSelectionChanged();
    const auto epoch = _captureContinuationEpoch();
    // Without a continuation epoch, or while the playing menu is open, the press is not
    // interpreted at all.
    if (!epoch || isPlayingMenu()) return;

    // End of a tail drag.
    if (!controller->mouseDown() && canvas.isDraggingTail) {
        controller->setControlPressed(false);
        canvas.isDraggingTail = false;
        _fadeOutSound(sounds.axonStretchHandle);
    }
    // The tail handle shows only while a neuron is selected and no link is drawn.
    if (!controller->hasSelection()) canvas.isDrawTail = false;
    const NodePtr& tail = fixedNodes.tailNode;
    if (tail) {
        // The tail handle is hidden by giving it zero size rather than removing it. It is updated
        // only when its size actually changes.
        const bool shown = canvas.isDrawTail && !canvas.isDraggingTail && !controller->controlPressed();
        const QSizeF size = shown ? QSizeF(24, 24) : QSizeF(0, 0);
        if (tail->size != size) tail->update(std::nullopt, size);
    }
    if (controller->mouseDown()) {
        _interactionPress(*controller);
    } else {
        _interactionRelease(*controller);
    }
}

void DesignBrainPageState::_interactionPress(InfiniteCanvasController& controller) {
    // P1: a newly selected edge opens its card.
    const bool edgeIsNew = controller.selectedEdge && controller.selectedEdge != canvas._previousSelectedEdge;
    // The edge card opens when an edge is selected and either no edge was selected before or the
    // selected edge has changed. Holding a press on the same edge does not reopen it.
    if (controller.isEdgeSelected && (!canvas.wasSelectingEdge || edgeIsNew)) {
        if (_openEdgeCard) _openEdgeCard();
        setState();
        if (sounds.neuronOnTouchSound())
            _playOwnedAudio(sounds.neuronOnTouchSound(), QStringLiteral("canvas_interaction_audio"));
    }
    canvas._previousSelectedEdge = controller.selectedEdge;
    canvas.wasSelectingEdge = controller.isEdgeSelected;

    // P2: dispatch.
    if (canvas.menuIdx == 0 && !controller.hasSelection() && !controller.isEdgeSelected) return _emptyPress(controller);
    if (canvas.menuIdx != 0) return;
    // A held control key means a link is being drawn from the selection.
    if (controller.controlPressed()) return _linkingPress(controller);
    // A delete leaves the removed nodes' keys selected until the page deselects, so a
    // selection can name no node; such a press has nothing to act on.
    const NodePtr node = controller.firstSelectedNode();
    if (!node) return;
    // The node at position 1 is passed as the viewport when there is one.
    const NodePtr viewport = controller.nodes.size() > 1 ? controller.nodes[1] : nullptr;
    if (isNonNeuronCanvasSelection(canvas.fixedNodes, *document.neuronTypes, canvas.prevSelectedNeuron, node,
                                   fixedNodes.tailNode, viewport)) {
        controller.deselectAll();
        return;
    }
    _nodePress(controller, node);
}

void DesignBrainPageState::_emptyPress(InfiniteCanvasController& controller) {
    clearUIMenu();
    setState();
    canvas.isCreatePoint = true;
    // At a scale of exactly 1.0 the canvas never pans on an empty press. At other scales it pans,
    // unless a link is being drawn or started.
    if (controller.getScale() == 1.0) {
        controller.setCanvasMove(false);
        controller.setSpacePressed(false);
    } else if (!controller.controlPressed() && !controller.linkStart) {
        controller.setCanvasMove(true);
        controller.setSpacePressed(true);
    }
    disallowMoveNodes();

    const auto p = _pointerOnCanvas();
    if (!p) return;
    // The loop does not stop at the first hit, so overlapping zones are each acted on and the last
    // one decides the selection and the tail.
    for (int i = 0; i < _zoneCount(); ++i) {
        if (!canvas.sensorZonePainters[i]->contains(_inZone(i, *p))) continue;
        const NodePtr n = canvas.linkCandidateNodes.at(static_cast<std::size_t>(i));
        // Zones 0, 1, 2 and 7 select their candidate node and show the tail so a link can start
        // from them. A press in any other zone clears the selection and shows that node's tooltip.
        const bool sensor = i == 0 || i == 1 || i == 2 || i == 7;
        canvas.isDrawTail = sensor;
        if (sensor) {
            canvas.tailHead->tailHeadReady = false;
            cards.isDeleteMenu = false;
            cards.neuronStyle = QStringLiteral("Excitatory");
            controller.setSelection({n->key});
        } else {
            if (controller.hasSelection()) controller.deselectAll();
            _showFixedNodeTooltip(n);
        }
        setState();
    }
}

void DesignBrainPageState::_linkingPress(InfiniteCanvasController& controller) {
    const NodePtr source = controller.firstSelectedNode();
    if (!source) return;
    const auto p = _pointerOnCanvas();
    if (!p) return;
    // The tolerance is 25 divided by the scale, so at scale 2 the probes sit 12.5 canvas units
    // away diagonally. That keeps the hit margin about the same on screen.
    const double s = 25.0 / controller.getScale();
    const QPointF around[] = {{0, 0}, {s, s}, {-s, -s}, {s, -s}, {-s, s}};
    int hit = -1;
    for (int i = 0; i < _zoneCount(); ++i) {
        const QPointF shifted = _inZone(i, *p);
        bool inside = false;
        for (const QPointF& d : around) inside = inside || canvas.sensorZonePainters[i]->contains(shifted + d);
        if (!inside) continue;
        // The temporary edge keys are rebuilt only when the pointer moves to a different zone, so
        // a hovered zone keeps its pair.
        if (canvas.isTemporaryEdge == -1 || canvas.isTemporaryEdge != i) {
            canvas.isTemporaryEdge = i;
            canvas.temporaryEdgeKeys = {source->key, canvas.linkCandidateNodes.at(static_cast<std::size_t>(i))->key};
        }
        hit = i;  // the highest zone wins
    }
    QPointer<DesignBrainPageState> self = this;
    const auto rebuild = [self] {
        if (self) self->setState();
    };
    if (hit >= 0) {
        updateDesignAxonOverlay(dropZones.brainDrawingAssets, kBrainGrey, dropZones.sensorZoneDrawings.at(hit), rebuild);
        // The touch sound plays once on entering a new zone, not on every move inside it.
        if (hit != dropZones.prevSoundIdx) {
            dropZones.prevSoundIdx = hit;
            _playKeptSound(0);
        }
        return;
    }
    NodePtr hovered;
    // Only user neurons from firstUserNeuron onward are tested. If several are hovered, the last
    // one wins.
    for (std::size_t i = CanvasLayout::firstUserNeuron; i < controller.nodes.size(); ++i)
        if (controller.isHovered(controller.nodes[i]->key)) hovered = controller.nodes[i];
    if (hovered) {
        const NodePtr& previous = canvas.prevSelectedNode;
        if (previous && previous->key != hovered->key) {
            // The pair key is the previous id, an underscore, then the hovered id. The map holds
            // only the current pair, so the sound plays once per new pair and again only after the
            // pair changes.
            const QString pair = previous->id() + QLatin1Char('_') + hovered->id();
            if (!canvas._touchSoundPairKeys.contains(pair)) {
                canvas._touchSoundPairKeys.clear();
                canvas._touchSoundPairKeys.insert_or_assign(pair, 1);
                if (services._audioService && services._audioService->isInitialized() && sounds.neuronOnTouchSound())
                    _playKeptSound(0);
            }
        }
    } else {
        canvas._touchSoundPairKeys.clear();
    }
    // With no zone under the pointer, the pending edge is dropped and the overlay goes back to the
    // empty image.
    canvas.isTemporaryEdge = -1;
    canvas.temporaryEdgeKeys.clear();
    updateDesignAxonOverlay(dropZones.brainDrawingAssets, kBrainGrey, kNoImage, rebuild);
}

void DesignBrainPageState::_nodePress(InfiniteCanvasController& controller, const NodePtr& n) {
    canvas._touchSoundPairKeys.clear();
    const bool tooltipShown = _showFixedNodeTooltip(n);

    // A press on the tail handle starts a link from the last pressed neuron.
    if (fixedNodes.tailNode && n->key == fixedNodes.tailNode->key && canvas.prevSelectedNeuron) {
        controller.deselectAll();
        controller.setSelection({canvas.prevSelectedNeuron->key});
        controller.setControlPressed(true);
        controller.setCanvasMove(false);
        if (sounds.axonStretchSound()) {
            canvas.isDraggingTail = true;
            _playKeptSound(2);
        }
        clearUIMenu();
        setState();
        return;
    }
    if (!tooltipShown) {
        // A visible tooltip is hidden when a node other than a primary sensor is pressed.
        if (canvas.isTooltipOverlay && indexIn(canvas.primarySensorNodes, n) < 0) {
            canvas.isTooltipOverlay = false;
            cards.isDeleteMenu = true;
        } else if (!canvas.isTooltipOverlay) {
            cards.isDeleteMenu = true;
        }
    }
    // The touch sound plays on a press when no node is remembered. The spike sound plays once per
    // gesture, when the same node is found moved from its remembered offset; release sets
    // isMovingNodeFirstTime back to true.
    if (!canvas.prevSelectedOffsetNode && !canvas.prevSelectedNode) {
        _playKeptSound(0);
    } else if (canvas.prevSelectedNode == n && canvas.prevSelectedOffsetNode && n->offset != *canvas.prevSelectedOffsetNode &&
               canvas.isMovingNodeFirstTime) {
        canvas.isMovingNodeFirstTime = false;
        _playKeptSound(1);
    }
    // The tune card collapses whenever the pressed node differs by id from the last one.
    if (!canvas.prevSelectedNode || canvas.prevSelectedNode->id() != n->id())
        DesignBrainPageStatics::instance().isTuneCardExpanded = false;
    canvas.prevSelectedNode = n;
    canvas.prevSelectedOffsetNode = n->offset;
    canvas.prevSelectedNeuron = n;

    const int fixedIndex = indexIn(canvas.fixedNodes, n);
    const auto& f = fixedNodes;
    const bool sensor = n == f.nodeDistanceSensor || n == DesignBrainPageStatics::instance().nodeLeftEyeSensor() ||
                        n == f.nodeRightEyeSensor || n == f.nodeMicrophoneSensor;
    // The tail shows for user neurons and for the four sensors, not for the other fixed nodes.
    canvas.isDrawTail = fixedIndex < 0 || sensor;
    cards.isDeleteMenu = true;
    if (fixedIndex >= 0) {
        setState();
    } else {
        _loadNeuronCard(controller, n);
    }
    // The tail handle is placed 40 below the pressed node.
    if (fixedNodes.tailNode) fixedNodes.tailNode->update(QPointF(n->offset.x(), n->offset.y() + 40));
    controller.setSpacePressed(false);
    controller.setCanvasMove(false);
    allowMoveNodes();
}

void DesignBrainPageState::_loadNeuronCard(InfiniteCanvasController& controller, const NodePtr& n) {
    setState();
    cards.isNeuronMenu = true;
    cards.neuronCardKey = n->key;
    cards.isSynapseMenu = cards.isCameraMenu = cards.isDistanceMenu = cards.isMotorMenu = cards.isSpeakerMenu =
        cards.isMicrophoneMenu = cards.isLedMenu = cards.isShowDelayTime = false;
    const QString id = n->id();
    const auto type = document.neuronTypes->find(id);
    cards.neuronMenuType = type == document.neuronTypes->end() ? QString() : type->second;
    const auto style = document.neuronStyles.find(id);
    const QString shownStyle = style == document.neuronStyles.end() ? QStringLiteral("Excitatory") : style->second;
    if (shownStyle != cards.neuronStyle) canvas.tailHead->tailHeadReady = false;
    cards.neuronStyle = shownStyle;

    // The engine and the delay list use the node's position minus 2.
    const int index = controller.nodes.indexOf(n->key) - 2;
    try {
        auto& delays = engine.mapDelayNeuronList;
        // The delay list grows to the larger of neuronSize and index + 1, and new entries are -1.
        // For example, 3 entries, index 5 and neuronSize 4 give 6 entries, with entries 3 to 5 set
        // to -1.
        if (index >= static_cast<int>(delays.size())) {
            std::vector<int> longer(static_cast<std::size_t>(std::max(DesignBrainPageStatics::instance().neuronSize, index + 1)), -1);
            std::copy(delays.begin(), delays.end(), longer.begin());
            delays = std::move(longer);
        }
        if (cards.neuronMenuType == QLatin1String("Delay")) {
            cards.isShowDelayTime = true;
            int& delay = delays.at(static_cast<std::size_t>(index));
            // A delay that is unset or not positive becomes 100, and that value is written back
            // into the list.
            if (delay <= 0) delay = 100;
            const QString text = QString::number(delay);
            if (textFields.tecTimeValue.text() != text) textFields.tecTimeValue.setText(text);
            cards.sldTimeValue = delay;
        }
        if (cards.neuronMenuType == QLatin1String("Remote Control")) {
            const auto bound = document.mapRemoteControlNeuron.find(id);
            remote._remoteControlBoundKeyLabel = bound == document.mapRemoteControlNeuron.end() ? QString() : bound->second;
        } else {
            remote._remoteControlBoundKeyLabel.clear();
            remote._isListeningForRemoteInput = false;
        }
        _applyPressedPreset(id);
        // A missing key yields the default. A value that cannot be read as a number throws, and
        // the catch block below then leaves the remaining fields unchanged.
        const auto number = [](const AnyMap& map, const QString& key, double fallback) {
            const auto it = map.find(key);
            if (it == map.end()) return fallback;
            bool ok = false;
            const double value = it->second.toDouble(&ok);
            if (!ok) throw std::invalid_argument("a design value is not a number");
            return value;
        };
        cards.sldAWeight = number(document.aDesignArray, id, 0.02);
        cards.sldBWeight = number(document.bDesignArray, id, 0.1);
        // The c and d values are floored, and their text fields show them rounded to whole
        // numbers. The a and b values keep their shortest exact text.
        cards.sldCWeight = std::floor(number(document.cDesignArray, id, -65));
        cards.sldDWeight = std::floor(number(document.dDesignArray, id, 2));
        textFields.tecAWeight.setText(QString::number(cards.sldAWeight, 'g', QLocale::FloatingPointShortest));
        textFields.tecBWeight.setText(QString::number(cards.sldBWeight, 'g', QLocale::FloatingPointShortest));
        textFields.tecCWeight.setText(QString::number(std::lround(cards.sldCWeight)));
        textFields.tecDWeight.setText(QString::number(std::lround(cards.sldDWeight)));
    } catch (const std::exception&) {
        // A card that cannot load all of its values shows what it has; the gesture goes on.
    }
    setState();
    QPointer<DesignBrainPageState> self = this;
    // After the hand-over delay the engine is told the selected index and the wave widget takes it
    // as its key, unless the page has been quiesced or unmounted by then.
    _scheduleDelayed(kPlotHandOverMs, [self, index] {
        if (!self || self->lifecycle._isQuiesced || !self->mounted()) return;
        if (self->services.nativec.isSet()) (*self->services.nativec)->changeIdxSelected(index);
        self->play.waveWidget.key = QString::number(index);
        self->setState();
    });
}

void DesignBrainPageState::_forgetPressedNeurons() {
    canvas.isDrawTail = false;
    canvas.prevSelectedNeuron.reset();
    canvas.prevSelectedNode.reset();
    canvas.prevSelectedOffsetNode.reset();
    // The tail is shrunk to zero only if it is currently visible.
    if (const NodePtr& tail = fixedNodes.tailNode; tail && !tail->size.isEmpty()) tail->update(std::nullopt, QSizeF(0, 0));
}

void DesignBrainPageState::_interactionRelease(InfiniteCanvasController& controller) {
    canvas._touchSoundPairKeys.clear();
    if (canvas.isTemporaryEdge >= 0) {
        canvas.isTemporaryEdge = -1;
        // A pending edge becomes an axon from the source to the zone's candidate node, but only
        // when the simulation seam exists. The brain drawing then goes back to full.
        if (canvas.temporaryEdgeKeys.size() >= 2) {
            const NodeKey from = canvas.temporaryEdgeKeys[0], to = canvas.temporaryEdgeKeys[1];
            canvas.temporaryEdgeKeys.clear();
            if (services._simulationSeam.isSet()) addDesignBrainAxon(controller, from, **services._simulationSeam, to);
            dropZones.brainDrawingAssets.insert_or_assign(QStringLiteral("activeBg"), kBrainFull);
            dropZones.brainDrawingAssets.insert_or_assign(QStringLiteral("activeComponent"), kNoImage);
            // If control is still held, the selection and menus are cleared now. The same clean-up
            // runs again after kSettleMs on whatever controller is current then.
            if (controller.controlPressed()) {
                QPointer<DesignBrainPageState> self = this;
                _scheduleDelayed(kSettleMs, [self] {
                    if (!self || self->lifecycle._isQuiesced || !self->mounted()) return;
                    self->dropZones.brainDrawingAssets.insert_or_assign(QStringLiteral("activeBg"), kBrainFull);
                    self->dropZones.brainDrawingAssets.insert_or_assign(QStringLiteral("activeComponent"), kNoImage);
                    self->setState();
                    if (const auto c = self->canvas.canvasController) {
                        if (c->controlPressed()) c->setControlPressed(false);
                        c->deselectAll();
                    }
                });
                controller.setControlPressed(false);
                controller.deselectAll();
                clearUIMenu();
                setState();
            }
        }
    }
    QPointer<DesignBrainPageState> self = this;
    updateDesignAxonOverlay(dropZones.brainDrawingAssets, kBrainFull, kNoImage, [self] {
        if (self) self->setState();
    });
    // On every release, control is let go, the first-move flag is re-armed for the next press and
    // the remembered node is cleared. The spike sound fades only when an audio service exists.
    controller.setControlPressed(false);
    canvas.isCreatePoint = false;
    canvas.isMovingNodeFirstTime = true;
    canvas.prevSelectedNode.reset();
    canvas.prevSelectedOffsetNode.reset();
    if (services._audioService) _fadeOutSound(sounds.neuronSpikesHandle);
}

}  // namespace lv
