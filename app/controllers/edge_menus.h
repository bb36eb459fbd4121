#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>

#include "app/state/designbrain_fixed_nodes.h"
#include "app/state/designbrain_page_fields.h"
#include "canvas/domain/model/infinite_canvas_edge.h"
#include "canvas/domain/model/infinite_canvas_node.h"

namespace lv {

class EngineBuffers;
class InfiniteCanvasController;

// The side cards an edge can open, one per kind of connection.
enum class EdgeMenu { camera, distance, motor, speaker, microphone, led, synapse };

// Opens the card of the selected edge: picks the one card that fits its two
// endpoints and fills the card's fields from the per-connection maps. Motor
// and synapse cards also write the edge's weight back into its map and its
// engine cell, so the card and the engine start from what the canvas shows.
class EdgeMenus {
public:
    struct Hooks {
        std::function<bool()> isPlaying;
        // A guarded rebuild of the page.
        std::function<void()> rebuild;
        // Deselects everything on the canvas and closes every card.
        std::function<void()> clearMenus;
        // Writes one connection cell in place (the page's live cell writer).
        std::function<void(const NodePtr& source, const NodePtr& target, const QString& kind, double value)>
            liveCell;
        std::function<void(const QString& label)> dumpMotorColumns;
        // Fills the microphone card for the selected edge and writes its
        // neuron's type and limit cells; the settings cards own that step.
        std::function<void()> prepareMicrophone;
    };

    // `buffers` is null while the engine has no views: the cards then open
    // from the maps and no engine slot is written.
    EdgeMenus(DocumentFields& document, CardFields& cards, TextFields& text, EngineFields& engine,
              const DesignBrainFixedNodes& fixedNodes, const NodePtr& leftEye, const AnyMap& mapSensoryNeuron,
              const AnyMap& mapAreaSize, InfiniteCanvasController& canvas, EngineBuffers* buffers, Hooks hooks);

    // Clears the seven card flags and opens the card of the canvas's selected
    // edge; none while a brain plays, and none (with everything deselected)
    // when the edge names a node that is gone.
    void selectEdgeMenuType();

    // The card of an edge from `source` to `target`: the first rule that holds decides.
    EdgeMenu menuFor(const NodePtr& source, const NodePtr& target) const;

    // Part `index` of a stored "_@_" value as a whole number within the
    // 16-bit cells it goes to; `fallback` when it is missing or no whole number.
    static std::int16_t storedWholePart(const QStringList& parts, int index, std::int16_t fallback);
    // The first four digits of a stored LED mask, short masks padded with "0".
    static QStringList ledMaskDigits(const QString& mask);

private:
    // Each returns false where the card ends early and no rebuild follows.
    bool hasMicrophoneCells() const;
    bool loadCamera(const NodePtr& target, const QString& key);
    void loadDistance(const NodePtr& target, const QString& key);
    void loadWeight(const NodePtr& source, const NodePtr& target, const EdgePtr& edge, bool motor);
    void loadSpeaker(const QString& key);
    void loadLed(const NodePtr& source, const QString& key);
    int slotOf(const NodePtr& node) const;

    DocumentFields& document_;
    CardFields& cards_;
    TextFields& text_;
    EngineFields& engine_;
    const DesignBrainFixedNodes& fixedNodes_;
    NodePtr leftEye_;
    const AnyMap& mapSensoryNeuron_;
    const AnyMap& mapAreaSize_;
    InfiniteCanvasController& canvas_;
    EngineBuffers* buffers_;
    Hooks hooks_;
};

}  // namespace lv
