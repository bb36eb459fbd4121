/*
 * Gives each new or dropped edge defaults that depend on what it connects. classify picks a
 * ConnectionKind by comparing the endpoints with fixed canvas nodes, found at canvas position
 * engine index + 2. fillCreatedAxon finds the newest edge with the given endpoints, removes it if
 * it is a self-loop or joins two fixed nodes, and otherwise calls writeDefaults. typeZoneDropEdge
 * writes similar defaults chosen by a drop-zone number. Values go into the document maps and, for
 * several kinds, into the canvas controller's maps through writeCopy. The link methods write
 * values picked on a card.
 */
#include "app/controllers/connection_kinds.h"

#include <QColor>
#include <algorithm>
#include <cmath>

#include "app/state/designbrain_simulation_seam.h"
#include "app/controllers/network_upload.h"
#include "app/controllers/sensor_edge_links.h"
#include "canvas/presentation/state/infinite_canvas_controller.h"
#include "core/foundation/app_log.h"

namespace lv {
namespace {

// Joins the parts of stored range strings: "1_@_160" is a range, and "Left_@_1_@_160" prefixes the
// side.
const QString kSeparator = QStringLiteral("_@_");

// Examples: 25.9 gives "25" and -0.5 gives "-1".
QString floorLabel(double value) { return QString::number(std::floor(value), 'f', 0); }

CanvasValueMapPtr freshCopy(const CanvasValueMap& map) { return std::make_shared<CanvasValueMap>(map); }

// Writes the entry into the controller's own copy, then hands the controller
// a new map object with the same entries, so its readers see a change.
void writeCopy(const CanvasValueMapPtr& current, const QString& key, const QVariant& value,
               void (InfiniteCanvasController::*set)(CanvasValueMapPtr), InfiniteCanvasController& canvas) {
    // A null controller map starts empty.
    CanvasValueMap entries = current ? *current : CanvasValueMap{};
    entries.insert_or_assign(key, value);
    (canvas.*set)(freshCopy(entries));
}

}  // namespace

ConnectionKinds::ConnectionKinds(DocumentFields& document, CardFields& cards, EngineFields& engine,
                                 DropZoneFields& dropZones, AnyMap& mapSensoryNeuron, AnyMap& mapAreaSize,
                                 InfiniteCanvasController& canvas, Hooks hooks)
    : document_(document),
      cards_(cards),
      engine_(engine),
      dropZones_(dropZones),
      mapSensoryNeuron_(mapSensoryNeuron),
      mapAreaSize_(mapAreaSize),
      canvas_(canvas),
      hooks_(std::move(hooks)) {}

NodePtr ConnectionKinds::fixedNode(int engineIndex) const {
    const std::size_t position = static_cast<std::size_t>(engineIndex) + 2;
    // Engine index 0 is canvas position 2. A position past the node list gives null.
    return position < canvas_.nodes.size() ? canvas_.nodes[position] : nullptr;
}

bool ConnectionKinds::isFixed(const NodePtr& node) const {
    if (!node) return false;
    const int index = engineIndexOf(canvas_, node->key);
    // A negative index means the node has no engine slot, so it is not fixed.
    return index >= 0 && index < EngineIndex::fixedCount;
}

ConnectionKind ConnectionKinds::classify(const NodePtr& source, const NodePtr& target) const {
    const auto is = [this](const NodePtr& node, int engineIndex) {
        const NodePtr fixed = fixedNode(engineIndex);
        return fixed && node && fixed->key == node->key;
    };
    // Source checks come first, so an edge from an eye to a motor is classified as eye. Nodes are
    // compared by key, not by pointer.
    if (is(source, EngineIndex::leftEye) || is(source, EngineIndex::rightEye)) return ConnectionKind::eye;
    if (is(source, EngineIndex::distanceSensor)) return ConnectionKind::distance;
    for (int motor = EngineIndex::firstDriveMotor; motor <= EngineIndex::lastDriveMotor; ++motor) {
        if (is(target, motor)) return ConnectionKind::motor;
    }
    if (is(target, EngineIndex::speaker)) return ConnectionKind::speaker;
    if (is(target, EngineIndex::microphone)) return ConnectionKind::microphone;
    if (is(target, EngineIndex::lights)) return ConnectionKind::lights;
    return ConnectionKind::neuron;
}

void ConnectionKinds::removeEdge(const EdgePtr& edge) {
    // Erases every entry holding this same edge pointer, then rebuilds.
    std::erase(canvas_.edges, edge);
    if (hooks_.rebuild) hooks_.rebuild();
}

void ConnectionKinds::fillCreatedAxon(const NodeKey& from, const NodeKey& to) {
    // The edge added during a brain load gets no defaults and is never removed here.
    if (document_.isLoadingBrain) return;
    if (hooks_.upgradeForStructuralEdit) hooks_.upgradeForStructuralEdit();

    EdgePtr edge;
    // The reverse search picks the newest edge with these endpoints when duplicates exist.
    for (auto it = canvas_.edges.rbegin(); it != canvas_.edges.rend(); ++it) {
        if (*it && (*it)->from == from && (*it)->to == to) {
            edge = *it;
            break;
        }
    }
    if (!edge) return;

    const NodePtr source = findNeuronByKey(canvas_, from);
    const NodePtr target = findNeuronByKey(canvas_, to);
    // Self-loops and edges between two fixed nodes are removed instead of typed.
    if (source->key == target->key || (isFixed(source) && isFixed(target))) {
        removeEdge(edge);
        return;
    }

    const ConnectionKind kind = classify(source, target);
    writeDefaults(kind, source, target, edge);
    // objectPlaced runs for every kind except eye and distance.
    if (kind != ConnectionKind::eye && kind != ConnectionKind::distance && hooks_.objectPlaced) hooks_.objectPlaced();

    // Every typed axon resets the brain drawing to these two assets.
    dropZones_.brainDrawingAssets.insert_or_assign(QStringLiteral("activeBg"),
                                                   QStringLiteral("assets/bg/BrainDrawings/BrainFullBlack.svg"));
    dropZones_.brainDrawingAssets.insert_or_assign(QStringLiteral("activeComponent"),
                                                   QStringLiteral("assets/bg/BrainDrawings/No_image.svg"));
    if (hooks_.rebuild) hooks_.rebuild();
}

// Writes the kind's starting value into its map under the edge's connectionKey, and sets the
// edge's label, strength or colour. Microphone edges get only a map entry and keep their label.
void ConnectionKinds::writeDefaults(ConnectionKind kind, const NodePtr& source, const NodePtr& target,
                                    const EdgePtr& edge) {
    const QString key = connectionKey(source->key, target->key);
    switch (kind) {
    case ConnectionKind::eye:
        mapSensoryNeuron_.insert_or_assign(key, 2);
        writeCopy(canvas_.mapSensoryNeuron(), key, 2, &InfiniteCanvasController::setMapSensoryNeuron, canvas_);
        linkAreaSizeConnection(source, target, QStringLiteral("Left"));
        edge->label = QStringLiteral("Green");
        break;
    case ConnectionKind::distance:
        document_.mapDistanceNeuron.insert_or_assign(key, 0);
        document_.mapDistanceLimitNeuron.insert_or_assign(key, QStringLiteral("1_@_8"));
        // The controller's copy ends up holding the page's entries, not only its own.
        canvas_.setMapDistanceNeuron(freshCopy(document_.mapDistanceNeuron));
        edge->label = QStringLiteral("Short");
        break;
    case ConnectionKind::motor: {
        const auto it = document_.mapContactsNeuron.find(key);
        const double stored =
            it == document_.mapContactsNeuron.end() ? 0.0 : NetworkUpload::readNumber(it->second).value_or(0.0);
        double weight = stored;
        // A missing, unreadable or zero stored weight becomes 25 and is written back. A stored 40
        // is kept, so the label reads "40".
        if (stored == 0.0) {
            weight = 25.0;
            document_.mapContactsNeuron.insert_or_assign(key, weight);
        }
        edge->label = floorLabel(weight);
        edge->connectionStrength = weight;
        break;
    }
    case ConnectionKind::speaker:
        document_.mapSpeakerNeuron.insert_or_assign(key, 440.0);
        writeCopy(canvas_.mapSpeakerNeuron(), key, 440.0, &InfiniteCanvasController::setMapSpeakerNeuron, canvas_);
        edge->label = QStringLiteral("440");
        break;
    case ConnectionKind::microphone:
        document_.mapMicrophoneNeuron.insert_or_assign(key, 40.0);
        break;
    case ConnectionKind::lights: {
        // No canvas LED copy is passed here, unlike zone 9 of typeZoneDropEdge.
        writeLightsDefaults(source, key, nullptr);
        cards_.ledMask = QStringLiteral("1111");
        cards_.ledHex = QStringLiteral("FD8164");
        cards_.ledBrightness = QStringLiteral("0.50");
        // Matches hex "FD8164" at full alpha, then alpha 0.5. Strength 50 equals 100 × brightness
        // 0.50, the formula the LED recolouring in CardCommits uses.
        QColor colour = QColor::fromRgba(0xFFFD8164);
        colour.setAlphaF(0.5f);
        edge->connectionStrength = 50.0;
        edge->color = colour;
        edge->isLedEdge = true;
        break;
    }
    case ConnectionKind::neuron:
        document_.mapConnectome.insert_or_assign(key, 25.0);
        if (hooks_.liveCell) hooks_.liveCell(source, target, QStringLiteral("connectome"), 25.0);
        edge->label = QStringLiteral("25");
        edge->connectionStrength = 25.0;
        break;
    }
}

void ConnectionKinds::writeLightsDefaults(const NodePtr& source, const QString& key, AnyMap* ledCopy) {
    // One share per colour channel, keyed by the source and the channel's LED node.
    const struct {
        int engineIndex;
        int share;
    } channels[] = {{EngineIndex::redLed, 50}, {EngineIndex::greenLed, 22}, {EngineIndex::blueLed, 13}};
    for (const auto& channel : channels) {
        const NodePtr led = fixedNode(channel.engineIndex);
        if (!led) continue;
        const QString channelKey = source->id() + QLatin1Char('_') + led->id();
        document_.mapLedNeuron.insert_or_assign(channelKey, channel.share);
        if (ledCopy) ledCopy->insert_or_assign(channelKey, channel.share);
        document_.mapLedNeuronPosition.insert_or_assign(channelKey, QStringLiteral("1111"));
    }
    // The colour and brightness are keyed by the edge's connectionKey, not by channel.
    document_.mapLedHex.insert_or_assign(key, QStringLiteral("FD8164"));
    document_.mapLedBrightness.insert_or_assign(key, QStringLiteral("0.50"));
}

void ConnectionKinds::typeZoneDropEdge(int zone, const NodePtr& source, const NodePtr& target, const EdgePtr& edge) {
    const QString key = connectionKey(source->key, target->key);
    // Zone 1 writes the same values writeDefaults gives an eye edge. Zones 3–6 always store 25 and
    // push a canvas copy. Zone 7 sets no strength and no live cell. Any other zone changes
    // nothing.
    switch (zone) {
    case 1:
        mapSensoryNeuron_.insert_or_assign(key, 2);
        writeCopy(canvas_.mapSensoryNeuron(), key, 2, &InfiniteCanvasController::setMapSensoryNeuron, canvas_);
        linkAreaSizeConnection(source, target, QStringLiteral("Left"));
        edge->label = QStringLiteral("Green");
        break;
    case 0:
        document_.mapDistanceNeuron.insert_or_assign(key, 0);
        writeCopy(canvas_.mapDistanceNeuron(), key, 0, &InfiniteCanvasController::setMapDistanceNeuron, canvas_);
        document_.mapDistanceLimitNeuron.insert_or_assign(key, QStringLiteral("1_@_8"));
        edge->label = QStringLiteral("Short");
        break;
    case 3: case 4: case 5: case 6:
        document_.mapContactsNeuron.insert_or_assign(key, 25.0);
        writeCopy(canvas_.mapContactsNeuron(), key, 25.0, &InfiniteCanvasController::setMapContactsNeuron, canvas_);
        edge->label = QStringLiteral("25");
        edge->connectionStrength = 25.0;
        break;
    case 8:
        document_.mapSpeakerNeuron.insert_or_assign(key, 440.0);
        writeCopy(canvas_.mapSpeakerNeuron(), key, 440.0, &InfiniteCanvasController::setMapSpeakerNeuron, canvas_);
        edge->label = QStringLiteral("440");
        break;
    case 9: {
        // The channel shares are added to a copy of the controller's LED map, which is handed back
        // as a new object.
        CanvasValueMap ledCopy = canvas_.mapLedNeuron ? *canvas_.mapLedNeuron : CanvasValueMap{};
        writeLightsDefaults(source, key, &ledCopy);
        canvas_.mapLedNeuron = freshCopy(ledCopy);
        QColor colour = QColor::fromRgba(0xFFFD8164);
        colour.setAlphaF(0.5f);
        edge->connectionStrength = 50.0;
        edge->color = colour;
        edge->isLedEdge = true;
        break;
    }
    case 7:
        document_.mapConnectome.insert_or_assign(key, 25.0);
        edge->label = QStringLiteral("25");
        break;
    default:
        break;
    }
}

// Blank text is ignored. Text that is no number throws FormatError, and no selected edge throws
// logic_error.
void ConnectionKinds::linkNeuronConnection(const QString& text) {
    if (text.trimmed().isEmpty()) return;
    const auto number = NetworkUpload::readNumber(QVariant(text));
    if (!number) throw FormatError(("not a number: " + text).toStdString());
    // Only the upper end is clamped: 120 becomes 100 with label "100", while -5 stays -5.
    const double value = std::min(*number, 100.0);
    // Unlike CardCommits, this does not check isEdgeSelected, mark the brain unsaved or rebuild.
    const EdgePtr edge = canvas_.selectedEdge;
    if (!edge) throw std::logic_error("no edge is selected");
    const NodePtr source = findNeuronByKey(canvas_, edge->from);
    const NodePtr target = findNeuronByKey(canvas_, edge->to);
    document_.mapConnectome.insert_or_assign(connectionKey(source->key, target->key), value);
    edge->connectionStrength = value;
    edge->label = floorLabel(value);
}

void ConnectionKinds::linkSensoryConnection(const QString& label, const NodePtr& source, const NodePtr& target,
                                            const EdgePtr& edge) {
    // The stored value is the label's position in cameraTargetLabels.
    const int index = static_cast<int>(cards_.cameraTargetLabels.indexOf(label));
    if (index < 0) {
        // Storing -1 would leave the edge reacting to nothing the camera knows.
        AppLog::w(QStringLiteral("Camera target not offered, edge left unchanged: ") + label);
        return;
    }
    const QString key = connectionKey(source->key, target->key);
    const auto icon = cards_.cameraTargetIcons.find(label);
    // The edge shows the label's icon when there is one, otherwise the label itself.
    if (edge) edge->label = icon == cards_.cameraTargetIcons.end() ? label : icon->second;
    if (!document_.isLoadingBrain && !document_.isSettlingAfterLoad && hooks_.markUnsaved) hooks_.markUnsaved();
    mapSensoryNeuron_.insert_or_assign(key, index);
    // The controller receives a copy of the whole page map, not just this entry.
    canvas_.setMapSensoryNeuron(freshCopy(mapSensoryNeuron_));
}

void ConnectionKinds::linkAreaSizeConnection(const NodePtr& source, const NodePtr& target, const QString& side) {
    const QString key = connectionKey(source->key, target->key);
    const int position = neuronCellSlot(canvas_, *document_.neuronTypes, target);
    // A negative slot from neuronCellSlot stores nothing.
    if (position < 0) return;

    QString range;
    if (side == QLatin1String("Custom")) {
        if (position >= EngineFields::kAreaSizeSlots) {
            AppLog::w(QStringLiteral("No camera area slot for neuron ") + QString::number(position) +
                      QStringLiteral(", custom range not stored"));
            return;
        }
        const auto slot = static_cast<std::size_t>(position);
        // Reads the engine's current bounds at that slot. For example, min 10 and max 200 give
        // "Custom_@_10_@_200".
        range = QString::number(engine_.areaSizeMin[slot]) + kSeparator + QString::number(engine_.areaSizeMax[slot]);
    } else if (side == QLatin1String("Left")) {
        range = QStringLiteral("1_@_160");
    } else if (side == QLatin1String("Right")) {
        range = QStringLiteral("161_@_320");
    } else if (side == QLatin1String("Any")) {
        range = QStringLiteral("1_@_320");
    } else {
        // Any other side text changes nothing.
        return;
    }
    mapAreaSize_.insert_or_assign(key, side + kSeparator + range);
}

void addDesignBrainAxon(InfiniteCanvasController& controller, const NodeKey& from, DesignBrainSimulationSeam& seam,
                        const NodeKey& to) {
    // from and to are captured by value, and the link is added inside the seam's structural edit.
    seam.runStructuralEdit([&controller, from, to] { controller.addLink(from, to); });
}

}  // namespace lv
