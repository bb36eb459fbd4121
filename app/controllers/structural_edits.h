#pragma once

#include <QPointF>
#include <QString>
#include <QStringList>
#include <optional>

#include "app/state/designbrain_page_fields.h"
#include "canvas/domain/model/node_list.h"

namespace lv {

// The bookkeeping of removing and cloning neurons and connections: which
// per-connection and per-neuron entries go or are copied, how the live pins
// follow the engine indices, and where a clone stands. The page runs the
// canvas, engine and sound steps around these.
struct StructuralEdits {
    // Canvas positions below this are the tail handle, the viewport node and
    // the thirteen fixed robot nodes: never deleted or cloned.
    static constexpr int kFirstUserPosition = 15;
    // Clones step this far towards the brain's centre, with up to 15 either way of jitter.
    static constexpr double kCloneStep = 45.0;
    static constexpr int kJitterSpan = 30;
    static constexpr int kJitterShift = 15;

    // Drops the entries kept for one connection, each only where present.
    // `ledChannelKeys` are the source's three LED channel keys of an edge to
    // the lights node (empty for any other edge). The camera area, the
    // microphone mode and limits and the LED colour and brightness stay.
    static void removeConnectionEntries(DocumentFields& document, AnyMap& mapSensoryNeuron, const QString& key,
                                        const QStringList& ledChannelKeys = {});

    // The neuron at engine index `index` is going: its pin is cleared and
    // every pin above it moves down one. Says which pins changed.
    struct PinChanges {
        bool pin1Cleared = false, pin2Cleared = false;
        bool pin1Moved = false, pin2Moved = false;
    };
    static PinChanges removeLivePin(PlayFields& play, int index);

    // Drops a neuron's per-neuron entries: the three behaviour lists and the
    // two drawn-neuron lists at `drawnIndex` (none: they stay), then its
    // maps by key text.
    static void removeNeuronEntries(DocumentFields& document, EngineFields& engine, CanvasFields& canvas,
                                    std::optional<std::size_t> drawnIndex, const QString& keyText);

    // Gives every user neuron the number of its engine slot (canvas position
    // - 2), as a load does. A delete moves the neurons after it down a slot;
    // left with their old numbers, the next new neuron would take the number
    // of the last one, and a save writes the number as the node's index,
    // which must be unique, and finds the node's drawing by it.
    static void renumberUserNeurons(const NodeList& nodes);

    // Where a clone of the neuron at `source` stands: 45 units towards
    // `brainCentre` plus the jitters (each -15..14); 45 to the right when the
    // neuron stands on the centre.
    static QPointF clonePlacement(QPointF source, QPointF brainCentre, int jitterX, int jitterY);

    // Copies the per-neuron entries of `sourceKey` to `cloneKey`, each with
    // its default where the source has none ("Quiet", "Excitatory", 0.02,
    // 0.2, -65, 8); the remote-control and motion bindings only where present.
    static void copyNeuronEntries(DocumentFields& document, const QString& sourceKey, const QString& cloneKey);
};

}  // namespace lv
