/*
 * Static helpers that keep the page's per-neuron and per-connection maps, its live pins and its
 * neurons' slot numbers in step when neurons or connections are removed or cloned. Each one
 * changes only the fields passed to it. The caller runs them in order around the canvas and engine
 * changes, for example removeLivePin with the engine index, then removeNeuronEntries with the
 * drawn index and key text, then renumberUserNeurons over the remaining nodes.
 */
#include "app/controllers/structural_edits.h"

#include <cmath>

namespace lv {
namespace {

template <class T>
void eraseAt(std::vector<T>& list, std::size_t index) {
    // An out-of-range index is ignored, so a list shorter than the others does not throw.
    if (index < list.size()) list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
}

}  // namespace

void StructuralEdits::removeConnectionEntries(DocumentFields& d, AnyMap& mapSensoryNeuron, const QString& key,
                                              const QStringList& ledChannelKeys) {
    // Erasing an absent key does nothing, so every map can be tried.
    for (AnyMap* map : {&mapSensoryNeuron, &d.mapContactsNeuron, &d.mapConnectome, &d.mapDistanceNeuron,
                        &d.mapDistanceLimitNeuron, &d.mapSpeakerNeuron, &d.mapMicrophoneNeuron, &d.mapLedNeuron})
        map->erase(key);
    for (const QString& channel : ledChannelKeys) d.mapLedNeuron.erase(channel);
    // The channel keys leave both the LED value map and the LED mask map.
    for (const QString& channel : ledChannelKeys) d.mapLedNeuronPosition.erase(channel);
}

StructuralEdits::PinChanges StructuralEdits::removeLivePin(PlayFields& play, int index) {
    PinChanges changes;
    // The removed neuron's own pin goes before renumbering, so the neuron above it cannot collide
    // with it.
    play.livePinNeurons.erase(index);
    if (play.plotNeuronIndex1 == index) {
        play.plotNeuronIndex1 = -1;
        changes.pin1Cleared = true;
    }
    if (play.plotNeuronIndex2 == index) {
        play.plotNeuronIndex2 = -1;
        changes.pin2Cleared = true;
    }
    OrderedMap<int, int> renumbered;
    // Neurons above `index` move down one: with index 3, pins on 2, 4 and 7 end up on 2, 3 and 6.
    for (const auto& [neuron, pin] : play.livePinNeurons) renumbered.insert_or_assign(neuron > index ? neuron - 1 : neuron, pin);
    play.livePinNeurons = std::move(renumbered);
    // A plot pin on 5 with index 3 moves to 4 and is reported as moved.
    if (play.plotNeuronIndex1 > index) {
        --play.plotNeuronIndex1;
        changes.pin1Moved = true;
    }
    if (play.plotNeuronIndex2 > index) {
        --play.plotNeuronIndex2;
        changes.pin2Moved = true;
    }
    return changes;
}

void StructuralEdits::removeNeuronEntries(DocumentFields& d, EngineFields& engine, CanvasFields& canvas,
                                          std::optional<std::size_t> drawnIndex, const QString& keyText) {
    if (drawnIndex) {
        const std::size_t i = *drawnIndex;
        eraseAt(engine.mapDelayNeuronList, i);
        eraseAt(engine.mapRhytmicNeuronList, i);
        eraseAt(engine.mapCountingNeuronList, i);
        // syntheticNeurons is dereferenced without a check.
        eraseAt(*canvas.syntheticNeurons, i);
        eraseAt(canvas.rawSyntheticNeurons, i);
    }
    // neuronTypes is dereferenced without a check.
    d.neuronTypes->erase(keyText);
    d.neuronStyles.erase(keyText);
    d.mapRemoteControlNeuron.erase(keyText);
    d.mapMotionNeuron.erase(keyText);
    for (AnyMap* map : {&d.aDesignArray, &d.bDesignArray, &d.cDesignArray, &d.dDesignArray}) map->erase(keyText);
}

void StructuralEdits::renumberUserNeurons(const NodeList& nodes) {
    // The node at position 15 gets value 13, the next 14, and so on; null entries are skipped.
    for (std::size_t position = kFirstUserPosition; position < nodes.size(); ++position)
        if (const NodePtr& node = nodes[position]) node->value = static_cast<int>(position) - 2;
}

QPointF StructuralEdits::clonePlacement(QPointF source, QPointF brainCentre, int jitterX, int jitterY) {
    const QPointF d = brainCentre - source;
    // Beyond one unit away, the clone steps along the unit direction: source (0, 0) with centre
    // (30, 40) is 50 away and, with no jitter, gives (27, 36). Closer than that, it goes 45 to the
    // right.
    const double distance = std::hypot(d.x(), d.y());
    if (distance > 1.0)
        return source + QPointF(d.x() / distance * kCloneStep + jitterX, d.y() / distance * kCloneStep + jitterY);
    return QPointF(source.x() + kCloneStep + jitterX, source.y() + jitterY);
}

void StructuralEdits::copyNeuronEntries(DocumentFields& d, const QString& sourceKey, const QString& cloneKey) {
    const auto copyText = [&](StringMap& map, const QString& fallback) {
        const auto it = map.find(sourceKey);
        // Any existing entry for the clone is overwritten, with the source's text or the fallback.
        map.insert_or_assign(cloneKey, it == map.end() ? fallback : QString(it->second));
    };
    copyText(*d.neuronTypes, QStringLiteral("Quiet"));
    copyText(d.neuronStyles, QStringLiteral("Excitatory"));
    const auto copyValue = [&](AnyMap& map, double fallback) {
        const auto it = map.find(sourceKey);
        // Same rule as the text maps: the source's value, else the fallback, and any existing
        // clone entry is replaced.
        map.insert_or_assign(cloneKey, it == map.end() ? QVariant(fallback) : QVariant(it->second));
    };
    copyValue(d.aDesignArray, 0.02);
    copyValue(d.bDesignArray, 0.2);
    copyValue(d.cDesignArray, -65.0);
    copyValue(d.dDesignArray, 8.0);
    // A binding is copied only when the source has one; otherwise any entry the clone already had
    // stays.
    for (StringMap* map : {&d.mapRemoteControlNeuron, &d.mapMotionNeuron})
        if (const auto it = map->find(sourceKey); it != map->end()) map->insert_or_assign(cloneKey, QString(it->second));
}

}  // namespace lv
