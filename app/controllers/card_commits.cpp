/*
 * Commits the side cards' text into the page state. Each submit method parses the text with
 * readCardText, clamps it and sometimes rounds it, and shows the result back in the card's text
 * field. It then writes the value into the brain's document maps, the engine's arrays or buffer
 * views, or the selected canvas edge, and calls the markUnsaved and rebuild hooks. The four
 * Izhikevich parameters share submitParameter, which is driven by a Parameter record of member
 * pointers and a cell writer. setDataOnLeave uses the card flags to choose which submit runs. A
 * slider's weight is staged by stagePendingConnectionEdit and applied by
 * flushPendingConnectionEditIfSelectionChanged only after the selection moves and isStillValid
 * confirms the staged edge and nodes.
 */
#include "app/controllers/card_commits.h"

#include <QColor>
#include <algorithm>
#include <cmath>

#include "app/controllers/network_upload.h"
#include "app/controllers/neuron_behaviours.h"
#include "canvas/presentation/state/infinite_canvas_controller.h"
#include "core/foundation/app_log.h"
#include "core/foundation/whole_number.h"
#include "native/engine_buffers.h"

namespace lv {
namespace {

// Halves away from zero, as every whole-numbered card value rounds.
double whole(double value) { return std::round(value); }

// Formats the rounded value with wholeNumberText. For example, 2.5 becomes 3 and -2.5 becomes -3
// before formatting.
QString wholeText(double value) { return wholeNumberText(whole(value)); }

}  // namespace

// Any value other than motor gives the neuron name.
QString toString(PendingConnectionEditKind kind) {
    return kind == PendingConnectionEditKind::motor ? QStringLiteral("_PendingConnectionEditKind.motor")
                                                    : QStringLiteral("_PendingConnectionEditKind.neuron");
}

// The match is exact and case-sensitive, so "Motor" or " motor" gives none.
std::optional<PendingConnectionEditKind> pendingConnectionEditKindOf(const QString& name) {
    if (name == QLatin1String("motor")) return PendingConnectionEditKind::motor;
    if (name == QLatin1String("neuron")) return PendingConnectionEditKind::neuron;
    return std::nullopt;
}

// One Izhikevich parameter of the neuron card.
struct CardCommits::Parameter {
    // The value is clamped to low..high first and rounded only when wholeNumber is set. Every
    // whole-numbered range has whole bounds, so rounding keeps the value in range.
    double low, high;
    bool wholeNumber;
    // These member pointers choose the card number, the text field and the document map that one
    // parameter writes, so a single submitParameter serves a, b, c and d.
    double CardFields::*number;
    TextFieldController TextFields::*field;
    AnyMap DocumentFields::*map;
    // Writes the engine cell of a slot; throws when the slot is outside the view.
    std::function<void(EngineBuffers&, int slot, double value)> writeCell;
};

// Keeps references to the page's field structs and the canvas, so those must outlive this object.
// `buffers` may be null.
CardCommits::CardCommits(DocumentFields& document, CardFields& cards, TextFields& text, EngineFields& engine,
                         InfiniteCanvasController& canvas, EngineBuffers* buffers, int neuronSize, Hooks hooks)
    : document_(document),
      cards_(cards),
      text_(text),
      engine_(engine),
      canvas_(canvas),
      buffers_(buffers),
      n_(neuronSize),
      hooks_(std::move(hooks)) {}

// Examples: " 0.1 " gives 0.1, and "" or "   " gives 0. Text that does not parse, or that parses
// to infinity or NaN, gives none.
std::optional<double> CardCommits::readCardText(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return 0.0;
    bool ok = false;
    const double value = trimmed.toDouble(&ok);
    return ok && std::isfinite(value) ? std::optional(value) : std::nullopt;
}

// Without an open card key the result is null; otherwise it is whatever the canvas lookup returns
// for that key.
NodePtr CardCommits::cardNeuron() const {
    return cards_.neuronCardKey ? canvas_.nodes.find(*cards_.neuronCardKey) : nullptr;
}

// Trace for c: "-85.4" clamps to -80 and stays -80; "-55.5" rounds away from zero to -56. Text
// that does not parse leaves the card text, the maps and the cells untouched.
void CardCommits::submitParameter(const Parameter& p, const QString& text) {
    const auto read = readCardText(text);
    if (!read) return;
    double value = std::clamp(*read, p.low, p.high);
    if (p.wholeNumber) value = whole(value);
    try {
        cards_.*p.number = value;
        (text_.*p.field).setText(p.wholeNumber ? wholeText(value) : NeuronBehaviours::cardText(value));
        // This runs on every commit, before any cell write, even when no neuron card is open.
        if (buffers_) buffers_->resizeIzhikevichParameters(n_);
        if (const NodePtr node = cardNeuron()) {
            (document_.*p.map).insert_or_assign(node->id(), value);
            // A negative slot means the neuron has no engine cell, so only the card and the map
            // change.
            if (const int slot = engineIndexOf(canvas_, node->key); buffers_ && slot >= 0)
                p.writeCell(*buffers_, slot, value);
        }
        // This is inside the try block. If writeCell throws, the card, text and map already hold
        // the value, but the brain is not marked unsaved and no rebuild follows.
        if (hooks_.markUnsaved) hooks_.markUnsaved();
    } catch (const std::exception&) {
        // A slot outside the engine's views: what was written so far stays.
        return;
    }
    if (hooks_.rebuild) hooks_.rebuild();
}

void CardCommits::submitWeightA(const QString& text) {
    // a and b are stored in their cells unchanged and shown through NeuronBehaviours::cardText. c
    // and d pass through NetworkUpload::toCell first.
    submitParameter({0.0, 0.15, false, &CardFields::sldAWeight, &TextFields::tecAWeight, &DocumentFields::aDesignArray,
                     [](EngineBuffers& b, int slot, double v) { b.aBufView().set(slot, v); }},
                    text);
}

void CardCommits::submitWeightB(const QString& text) {
    submitParameter({0.0, 0.5, false, &CardFields::sldBWeight, &TextFields::tecBWeight, &DocumentFields::bDesignArray,
                     [](EngineBuffers& b, int slot, double v) { b.bBufView().set(slot, v); }},
                    text);
}

void CardCommits::submitWeightC(const QString& text) {
    submitParameter({-80.0, -30.0, true, &CardFields::sldCWeight, &TextFields::tecCWeight, &DocumentFields::cDesignArray,
                     [](EngineBuffers& b, int slot, double v) { b.cBufView().set(slot, NetworkUpload::toCell(v)); }},
                    text);
}

void CardCommits::submitWeightD(const QString& text) {
    submitParameter({0.0, 10.0, true, &CardFields::sldDWeight, &TextFields::tecDWeight, &DocumentFields::dDesignArray,
                     [](EngineBuffers& b, int slot, double v) { b.dBufView().set(slot, NetworkUpload::toCell(v)); }},
                    text);
}

void CardCommits::submitDelayConnection(const QString& text) {
    const auto read = readCardText(text);
    if (!read) return;
    // The value is floored to a step of 100, not rounded. For example, 1299 becomes 1200, 50
    // becomes 100, and 9999 becomes 2500.
    const int value = static_cast<int>(std::floor(std::clamp(*read, 100.0, 2500.0) / 100.0) * 100.0);
    cards_.sldTimeValue = value;
    text_.tecTimeValue.setText(QString::number(value));
    if (const NodePtr node = cardNeuron()) {
        const int slot = engineIndexOf(canvas_, node->key);
        // A slot outside mapDelayNeuronList returns here, after the card already took the value.
        // The selection is not cleared, and markUnsaved and rebuild are skipped.
        if (slot < 0 || slot >= static_cast<int>(engine_.mapDelayNeuronList.size())) return;
        engine_.mapDelayNeuronList[static_cast<std::size_t>(slot)] = value;
        if (buffers_) {
            const auto view = buffers_->mapDelayNeuronBufView();
            // The view is checked for null and for length. A value of 2500 at most fits in int16.
            if (!view.isNull() && slot < view.length()) view.set(slot, static_cast<std::int16_t>(value));
        }
    }
    // Runs when no neuron card is open or the slot was in range.
    canvas_.selectedNode = nullptr;
    if (hooks_.markUnsaved) hooks_.markUnsaved();
    if (hooks_.rebuild) hooks_.rebuild();
}

void CardCommits::submitFrequencyConnection(const QString& text) {
    const auto read = readCardText(text);
    if (!read) return;
    const bool speaker = cards_.isSpeakerMenu;
    // Outside the speaker's 3..4978 Hz the microphone card takes its own ends.
    double value = *read;
    // Examples: on the speaker card, 5000 becomes 4978 and 2 becomes 3. On the microphone card,
    // 4990 becomes 5000 and 2 becomes 0. A value of 440 stays 440 on both.
    if (value > 4978.0) value = speaker ? 4978.0 : 5000.0;
    else if (value < 3.0) value = speaker ? 3.0 : 0.0;
    // Both cards store the rounded value in speakerFrequency.
    cards_.speakerFrequency = whole(value);
    text_.tecFrequencyWeight.setText(wholeText(value));
    try {
        if (speaker) {
            if (hooks_.markUnsaved) hooks_.markUnsaved();
            // The speaker link receives the value with one decimal, so 440 becomes "440.0".
            if (hooks_.linkSpeaker) hooks_.linkSpeaker(QString::number(cards_.speakerFrequency, 'f', 1));
        } else if (cards_.isMicrophoneMenu) {
            if (hooks_.markUnsaved) hooks_.markUnsaved();
            if (hooks_.linkMicrophone) hooks_.linkMicrophone();
        }
    } catch (const std::exception& error) {
        // No edge to link (the card closed with its edge): the card keeps the value.
        AppLog::w(QStringLiteral("The frequency was not linked: ") + QString::fromUtf8(error.what()));
    }
    // A rebuild follows even when linking threw.
    if (hooks_.rebuild) hooks_.rebuild();
}

void CardCommits::submitSynapticConnection(const QString& text) {
    // Blank text returns here, before readCardText can turn it into 0, so a cleared field keeps
    // the edge's weight.
    if (text.trimmed().isEmpty()) return;
    const auto read = readCardText(text);
    // A weight that is no number leaves the edge, its map entry and its cell as they were.
    if (!read) return;
    // Example: 42.5 shows as 43 on the card, but the edge keeps 42.5 and its label floors to "42".
    // A value of 150.6 becomes 100.
    const double value = std::clamp(*read, 0.0, 100.0);
    cards_.sldSynapticWeight = whole(value);
    text_.tecSynapticWeight.setText(wholeText(value));
    // An edge is used only while the canvas says an edge is selected.
    const EdgePtr edge = canvas_.isEdgeSelected ? canvas_.selectedEdge : nullptr;
    if (edge) {
        // The comparison runs before the overwrite, so the brain is marked unsaved only when the
        // strength actually differs.
        const bool changed = edge->connectionStrength != value;
        edge->connectionStrength = value;
        edge->label = wholeNumberText(std::floor(value));
        try {
            const NodePtr source = findNeuronByKey(canvas_, edge->from);
            const NodePtr target = findNeuronByKey(canvas_, edge->to);
            // The map key is the source id and the target id joined by '_'.
            const QString key = source->id() + QLatin1Char('_') + target->id();
            if (cards_.isSynapseMenu) {
                document_.mapConnectome.insert_or_assign(key, value);
            } else if (cards_.isMotorMenu) {
                document_.mapContactsNeuron.insert_or_assign(key, value);
                if (hooks_.liveCell) hooks_.liveCell(source, target, QStringLiteral("motor"), value);
            }
            // Synapse edges write the connectome live cell after the map entry; motor edges write
            // theirs inside the branch above.
            if (cards_.isSynapseMenu && hooks_.liveCell)
                hooks_.liveCell(source, target, QStringLiteral("connectome"), value);
        } catch (const std::out_of_range&) {
            // An endpoint that left the canvas: the edge's own fields took the value.
        }
        if (changed && hooks_.markUnsaved) hooks_.markUnsaved();
    }
    // The rebuild runs even when no edge is selected.
    if (hooks_.rebuild) hooks_.rebuild();
}

void CardCommits::recolourSelectedLedEdge() {
    const EdgePtr edge = canvas_.selectedEdge;
    if (!edge) return;
    try {
        const NodePtr source = findNeuronByKey(canvas_, edge->from);
        const NodePtr target = findNeuronByKey(canvas_, edge->to);
        const QString key = source->id() + QLatin1Char('_') + target->id();
        const auto hexIt = document_.mapLedHex.find(key);
        // A per-edge entry in mapLedHex or mapLedBrightness overrides the card's current defaults.
        const QString hex = hexIt == document_.mapLedHex.end() ? cards_.ledHex : hexIt->second;
        const auto brightIt = document_.mapLedBrightness.find(key);
        const QString brightText = brightIt == document_.mapLedBrightness.end() ? cards_.ledBrightness : brightIt->second;
        bool ok = false;
        double brightness = brightText.trimmed().toDouble(&ok);
        // Unparsable brightness counts as full brightness, 1.0.
        if (!ok || !std::isfinite(brightness)) brightness = 1.0;
        const uint rgb = hex.trimmed().toUInt(&ok, 16);
        // Brightness is parsed before this check, but a bad hex returns before the edge is
        // touched.
        if (!ok || hex.trimmed().size() != 6) return;  // the edge keeps its colour
        QColor colour = QColor::fromRgba(0xFF000000u | rgb);
        colour.setAlphaF(static_cast<float>(std::clamp(brightness, 0.0, 1.0)));
        edge->color = colour;
        // Alpha is clamped to 0..1, but strength is not. Brightness 0.5 gives 50, 0 gives 1, and 2
        // gives 200.
        edge->connectionStrength = std::max(100.0 * brightness, 1.0);
    } catch (const std::out_of_range&) {
        // An endpoint that left the canvas: the edge stays as it was.
    }
}

void CardCommits::setDataOnLeave() {
    // The first flag that is set decides which commit runs.
    if (cards_.isSynapseMenu || cards_.isMotorMenu) {
        submitSynapticConnection(text_.tecSynapticWeight.text());
    } else if (cards_.isMicrophoneMenu || cards_.isSpeakerMenu) {
        submitFrequencyConnection(text_.tecFrequencyWeight.text());
    } else if (cards_.isLedMenu) {
        recolourSelectedLedEdge();
    } else if (cards_.isNeuronMenu) {
        if (cards_.neuronMenuType == QLatin1String("Delay")) {
            submitDelayConnection(text_.tecTimeValue.text());
        } else if (cards_.neuronMenuType == QLatin1String("Custom")) {
            // The four commits run in order, and each may rebuild on its own.
            submitWeightA(text_.tecAWeight.text());
            submitWeightB(text_.tecBWeight.text());
            submitWeightC(text_.tecCWeight.text());
            submitWeightD(text_.tecDWeight.text());
        }
    }
}

void CardCommits::stagePendingConnectionEdit(std::shared_ptr<PendingConnectionEdit>& pending,
                                             bool quiescedOrUnmounted, bool playing, const EdgePtr& edge,
                                             const NodePtr& source, PendingConnectionEditKind kind,
                                             const NodePtr& target, double weight) const {
    // Every guard returns without touching `pending`, so an edit staged earlier survives a refused
    // one.
    if (quiescedOrUnmounted || playing || document_.isLoadingBrain || document_.isSettlingAfterLoad) return;
    if (!edge || !source || !target || !canvas_.isEdgeSelected || canvas_.selectedEdge != edge) return;
    if (!std::isfinite(weight)) return;
    // Records the edge's endpoint keys at staging time so isStillValid can detect a rewired edge.
    // Replaces any edit staged before.
    auto edit = std::make_shared<PendingConnectionEdit>(PendingConnectionEdit{
        edge, edge->from, edge->to, source, target, source->id() + QLatin1Char('_') + target->id(), kind,
        whole(weight)});
    pending = std::move(edit);
}

bool CardCommits::isStillValid(const PendingConnectionEdit& edit) const {
    const auto& edges = canvas_.edges;
    // Membership is by pointer identity in the canvas's edge list.
    if (!edit.edge || std::find(edges.begin(), edges.end(), edit.edge) == edges.end()) return false;
    const auto onCanvas = [this](const NodePtr& node, const NodeKey& key) {
        // The node's key must still equal the staged key, and the canvas lookup by that key must
        // return this same node object.
        return node && node->key == key && canvas_.nodes.find(key) == node;
    };
    return onCanvas(edit.sourceNode, edit.fromKey) && onCanvas(edit.targetNode, edit.toKey) &&
           edit.edge->from == edit.fromKey && edit.edge->to == edit.toKey;
}

void CardCommits::flushPendingConnectionEditIfSelectionChanged(std::shared_ptr<PendingConnectionEdit>& pending,
                                                               bool quiescedOrUnmounted) {
    if (!pending) return;
    if (quiescedOrUnmounted || document_.isLoadingBrain || document_.isSettlingAfterLoad || !isStillValid(*pending)) {
        pending.reset();
        return;
    }
    // While the staged edge is still selected, the edit stays pending.
    if (canvas_.selectedEdge == pending->edge) return;
    // The edit is copied out and `pending` cleared before any write, so nothing below can apply it
    // again.
    const PendingConnectionEdit edit = *pending;
    pending.reset();
    const bool motor = edit.kind == PendingConnectionEditKind::motor;
    if (motor) {
        document_.mapContactsNeuron.insert_or_assign(edit.connectionKey, edit.weight);
        // Motor edits also hand the canvas a fresh copy of the contacts map; synapse edits change
        // only the document map.
        canvas_.setMapContactsNeuron(std::make_shared<CanvasValueMap>(document_.mapContactsNeuron));
    } else {
        document_.mapConnectome.insert_or_assign(edit.connectionKey, edit.weight);
    }
    edit.edge->connectionStrength = edit.weight;
    edit.edge->label = wholeNumberText(edit.weight);
    if (hooks_.liveCell)
        hooks_.liveCell(edit.sourceNode, edit.targetNode, motor ? QStringLiteral("motor") : QStringLiteral("connectome"),
                        edit.weight);
}

}  // namespace lv
