#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "app/state/designbrain_page_fields.h"
#include "canvas/domain/model/infinite_canvas_edge.h"
#include "canvas/domain/model/infinite_canvas_node.h"

namespace lv {

class EngineBuffers;
class InfiniteCanvasController;

// What a staged weight edit writes: a neuron-to-motor contact or a synapse.
enum class PendingConnectionEditKind { motor, neuron };
// "_PendingConnectionEditKind.motor" or "_PendingConnectionEditKind.neuron".
QString toString(PendingConnectionEditKind kind);
// The kind a card names ("motor", "neuron"); none for any other text.
std::optional<PendingConnectionEditKind> pendingConnectionEditKindOf(const QString& name);

// The weight of the selected synapse or motor edge while its slider moves;
// applied to that edge once another edge is selected.
struct PendingConnectionEdit {
    EdgePtr edge;
    // The edge's keys when it was staged.
    NodeKey fromKey, toKey;
    NodePtr sourceNode, targetNode;
    QString connectionKey;
    PendingConnectionEditKind kind = PendingConnectionEditKind::neuron;
    // Rounded to a whole number.
    double weight = 0;
};

// The commits of the side cards: each parses the card's text, clamps it to
// the value's range (whole-numbered values round halves away from zero),
// shows the result back on the card, and writes it into the brain's maps and
// the engine's cells in place. A text that is no number changes nothing.
class CardCommits {
public:
    struct Hooks {
        // A guarded rebuild of the page.
        std::function<void()> rebuild;
        // Marks the brain unsaved; a loading or settling brain is the caller's to skip.
        std::function<void()> markUnsaved;
        // Writes one connection cell in place (the page's live cell writer).
        std::function<void(const NodePtr& source, const NodePtr& target, const QString& kind, double value)>
            liveCell;
        std::function<void(const QString& text)> linkSpeaker;
        std::function<void()> linkMicrophone;
    };

    // `buffers` is null while the engine has no views: then only the card
    // and the maps change. `neuronSize` is the engine's neuron count.
    CardCommits(DocumentFields& document, CardFields& cards, TextFields& text, EngineFields& engine,
                InfiniteCanvasController& canvas, EngineBuffers* buffers, int neuronSize, Hooks hooks);

    // A card's text as a number: blank counts as 0; none when it is no finite number.
    static std::optional<double> readCardText(const QString& text);

    // Izhikevich a (0..0.15), b (0..0.5), c (-80..-30, whole) and d (0..10,
    // whole) of the neuron whose card is open.
    void submitWeightA(const QString& text);
    void submitWeightB(const QString& text);
    void submitWeightC(const QString& text);
    void submitWeightD(const QString& text);
    // The delay of the "Delay" neuron whose card is open: 100..2500 ms in steps of 100.
    void submitDelayConnection(const QString& text);
    // The speaker's frequency (3..4978 Hz); on the microphone card a value
    // outside that range becomes 0 or 5000.
    void submitFrequencyConnection(const QString& text);
    // The weight (0..100) of the selected synapse or motor edge.
    void submitSynapticConnection(const QString& text);
    // Commits the open card's text as it closes; a card that cannot commit
    // (its edge is gone) leaves everything as it was.
    void setDataOnLeave();

    // Stages `weight` for `edge` unless the page is going, a brain plays,
    // loads or settles, or the edge is not the canvas's selected edge.
    void stagePendingConnectionEdit(std::shared_ptr<PendingConnectionEdit>& pending, bool quiescedOrUnmounted,
                                    bool playing, const EdgePtr& edge, const NodePtr& source,
                                    PendingConnectionEditKind kind, const NodePtr& target, double weight) const;
    // Applies the staged edit once its edge is no longer the selected one;
    // drops it when its edge or nodes changed, or the page is going or loading.
    void flushPendingConnectionEditIfSelectionChanged(std::shared_ptr<PendingConnectionEdit>& pending,
                                                      bool quiescedOrUnmounted);
    // The staged edge, its nodes and its keys are all still on the canvas as staged.
    bool isStillValid(const PendingConnectionEdit& edit) const;

private:
    struct Parameter;
    void submitParameter(const Parameter& parameter, const QString& text);
    // The neuron whose card is open, while it is on the canvas.
    NodePtr cardNeuron() const;
    void recolourSelectedLedEdge();

    DocumentFields& document_;
    CardFields& cards_;
    TextFields& text_;
    EngineFields& engine_;
    InfiniteCanvasController& canvas_;
    EngineBuffers* buffers_;
    const int n_;
    Hooks hooks_;
};

}  // namespace lv
