/*
 * Turns a behaviour name into Izhikevich parameters using three fixed tables, one for each editing
 * moment: the card choice, the pressed neuron and the circle regeneration. The chosen parameters
 * are written to the card, to the document's design maps and, when the views exist, to the engine
 * cells and input current. neuronTypeChangeCallback records the name on the first selected node
 * and writes engine cells and design values only for an engine index inside N. It then calls
 * rebuild. ProtoNeuron writes the regeneration table into the views it holds, one record per
 * engine index, rounding c and d into 16-bit cells.
 */
#include "app/controllers/neuron_behaviours.h"

#include <QLocale>
#include <cmath>

#include "app/state/engine_inputs.h"
#include "canvas/presentation/state/infinite_canvas_controller.h"
#include "native/engine_buffers.h"

namespace lv {
namespace {

using PresetTable = OrderedMap<QString, NeuronPreset>;

// Keys must match behaviour names exactly, spelling included. "Custom", "Aux Motor", "Rhytmic" and
// "Counting" have no row, so the callback falls back to design values for them. This table differs
// from the regeneration table in the b of "Highly active" (0.2 against 0.24) and in the input of
// "Dopaminergic" and "Striatal" (5 against 0).
const PresetTable& chosenTable() {
    // A function-local static is built once, on the first call.
    static const PresetTable table{
        {QStringLiteral("Quiet"), {0.02, 0.1, -65, 2, 0}},
        {QStringLiteral("Occassionally active"), {0.02, 0.17, -65, 2, 5}},
        {QStringLiteral("Highly active"), {0.02, 0.2, -65, 2, 15}},
        {QStringLiteral("Generates bursts"), {0.02, 0.17, -20, 2, 5}},
        {QStringLiteral("Bursts when activated"), {0.02, 0.1, -37, 2, 0}},
        {QStringLiteral("Delay"), {0.02, 0.1, -37, 2, 0}},
        {QStringLiteral("Dopaminergic"), {0.02, 0.1, -65, 2, 5}},
        {QStringLiteral("Striatal"), {0.02, 0.1, -65, 2, 5}},
        {QStringLiteral("Remote Control"), {0.02, 0.1, -65, 2, 0}},
        {QStringLiteral("Motion"), {0.02, 0.1, -65, 2, 0}},
    };
    return table;
}

// b and c of a pressed neuron; a is 0.02 and d 2.0 for every row.
const OrderedMap<QString, std::pair<double, double>>& pressedTable() {
    // Names without a row here, other than "Custom", get b 0.1 and c -65 in pressedPreset.
    static const OrderedMap<QString, std::pair<double, double>> table{
        {QStringLiteral("Quiet"), {0.1, -65}},
        {QStringLiteral("Occassionally active"), {0.17, -65}},
        {QStringLiteral("Highly active"), {0.24, -65}},
        {QStringLiteral("Generates bursts"), {0.17, -20}},
        {QStringLiteral("Bursts when activated"), {0.1, -37}},
        {QStringLiteral("Delay"), {0.1, -37}},
    };
    return table;
}

// "Custom", "Motion" and "Aux Motor" are absent, so regeneration leaves the cells of those neurons
// untouched.
const PresetTable& regeneratedTable() {
    static const PresetTable table{
        {QStringLiteral("Quiet"), {0.02, 0.1, -65, 2, 0}},
        {QStringLiteral("Occassionally active"), {0.02, 0.17, -65, 2, 5}},
        {QStringLiteral("Highly active"), {0.02, 0.24, -65, 2, 15}},
        {QStringLiteral("Generates bursts"), {0.02, 0.17, -20, 2, 5}},
        {QStringLiteral("Bursts when activated"), {0.02, 0.1, -37, 2, 0}},
        {QStringLiteral("Dopaminergic"), {0.02, 0.1, -65, 2, 0}},
        {QStringLiteral("Striatal"), {0.02, 0.1, -65, 2, 0}},
        {QStringLiteral("Delay"), {0.02, 0.1, -37, 2, 0}},
        {QStringLiteral("Rhytmic"), {0.02, 0.1, -37, 2, 0}},
        {QStringLiteral("Counting"), {0.02, 0.1, -37, 2, 0}},
        {QStringLiteral("Remote Control"), {0.02, 0.1, -65, 2, 0}},
    };
    return table;
}

// An exact key lookup that returns a copy of the row, or none.
std::optional<NeuronPreset> rowOf(const PresetTable& table, const QString& behaviour) {
    const auto it = table.find(behaviour);
    if (it == table.end()) return std::nullopt;
    return it->second;
}

// Rounds before the clamp so the fraction is not simply dropped. For example, 2.5 becomes 3 and
// -37 stays -37; toCell then keeps the result inside the int16 range.
std::int16_t nearestCell(double value) { return NetworkUpload::toCell(std::round(value)); }

}  // namespace

std::optional<NeuronPreset> NeuronBehaviours::chosenPreset(const QString& behaviour) {
    return rowOf(chosenTable(), behaviour);
}

std::optional<DesignPreset> NeuronBehaviours::pressedPreset(const QString& behaviour) {
    // "Custom" returns none so the caller keeps the neuron's own values. Any other name missing
    // from the table, such as "Motion", gets 0.02, 0.1, -65 and 2.
    if (behaviour == QLatin1String("Custom")) return std::nullopt;
    const auto it = pressedTable().find(behaviour);
    const auto [b, c] = it == pressedTable().end() ? std::pair{0.1, -65.0} : it->second;
    return DesignPreset{0.02, b, c, 2.0};
}

std::optional<NeuronPreset> NeuronBehaviours::regeneratedPreset(const QString& behaviour) {
    return rowOf(regeneratedTable(), behaviour);
}

QString NeuronBehaviours::cardText(double value) {
    // The shortest text that reads back to the same double. For example, -65 gives "-65", and ".0"
    // is then added to make "-65.0"; 0.02 and 1e+20 are left as they are.
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    // Infinities and NaN are skipped, so "inf" never becomes "inf.0".
    if (std::isfinite(value) && !text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e'))) {
        text += QStringLiteral(".0");
    }
    return text;
}

NeuronBehaviours::NeuronBehaviours(DocumentFields& document, CardFields& cards, TextFields& text,
                                   const InfiniteCanvasController& canvas, EngineBuffers* buffers,
                                   EngineInputs* inputs, int neuronSize,
                                   std::function<void()> upgradeForStructuralEdit, std::function<void()> rebuild)
    : document_(document),
      cards_(cards),
      text_(text),
      canvas_(canvas),
      buffers_(buffers),
      inputs_(inputs),
      n_(neuronSize),
      upgradeForStructuralEdit_(std::move(upgradeForStructuralEdit)),
      rebuild_(std::move(rebuild)) {}

void NeuronBehaviours::showOnCard(const DesignPreset& values) {
    cards_.sldAWeight = values.a;
    cards_.sldBWeight = values.b;
    cards_.sldCWeight = values.c;
    cards_.sldDWeight = values.d;
    text_.tecAWeight.setText(cardText(values.a));
    text_.tecBWeight.setText(cardText(values.b));
    text_.tecCWeight.setText(cardText(values.c));
    text_.tecDWeight.setText(cardText(values.d));
}

void NeuronBehaviours::neuronTypeChangeCallback(const QString& name) {
    const std::vector<NodePtr> selected = canvas_.selection();
    // With nothing selected, only the rebuild runs.
    if (selected.empty() || !selected.front()) {
        if (rebuild_) rebuild_();
        return;
    }
    // Runs before the document is changed.
    if (upgradeForStructuralEdit_) upgradeForStructuralEdit_();
    const NodePtr& node = selected.front();
    const QString key = node->id();
    document_.neuronTypes->insert_or_assign(key, name);
    node->label = name;

    // value_or evaluates designPreset even when a chosen row exists. Without a row, the neuron's
    // design values are used, or the defaults with input 5.
    const NeuronPreset preset = chosenPreset(name).value_or(NetworkUpload::designPreset(document_, key));
    const DesignPreset values{preset.a, preset.b, preset.c, preset.d};
    showOnCard(values);

    const int index = engineIndexOf(canvas_, node->key);
    // Off-canvas nodes give a negative index. Nodes off the canvas or outside N still get their
    // type, label and card, but not their cells or design values.
    if (index >= 0 && index < n_) {
        if (buffers_) {
            buffers_->aBufView().set(index, preset.a);
            buffers_->bBufView().set(index, preset.b);
            // Only the engine cells are rounded; the design maps below keep the unrounded doubles.
            buffers_->cBufView().set(index, nearestCell(preset.c));
            buffers_->dBufView().set(index, nearestCell(preset.d));
        }
        if (inputs_) inputs_->setCurrent(index, preset.i);
        document_.aDesignArray.insert_or_assign(key, preset.a);
        document_.bDesignArray.insert_or_assign(key, preset.b);
        document_.cDesignArray.insert_or_assign(key, preset.c);
        document_.dDesignArray.insert_or_assign(key, preset.d);
        showOnCard(values);
    }
    if (rebuild_) rebuild_();
}

void NeuronBehaviours::applyPressedPreset(const QString& keyText) {
    const auto typeIt = document_.neuronTypes->find(keyText);
    // A neuron without a type entry is treated as "Quiet".
    const QString behaviour = typeIt == document_.neuronTypes->end() ? QStringLiteral("Quiet") : typeIt->second;
    const auto preset = pressedPreset(behaviour);
    // "Custom" only shows its own values and writes nothing.
    if (!preset) {
        const NeuronPreset own = NetworkUpload::designPreset(document_, keyText);
        showOnCard({own.a, own.b, own.c, own.d});
        return;
    }
    document_.aDesignArray.insert_or_assign(keyText, preset->a);
    document_.bDesignArray.insert_or_assign(keyText, preset->b);
    document_.cDesignArray.insert_or_assign(keyText, preset->c);
    document_.dDesignArray.insert_or_assign(keyText, preset->d);
    showOnCard(*preset);
}

void ProtoNeuron::fillNeuronType(const SingleNeuron& record, int index, BufView<double> a, BufView<double> b,
                                 BufView<std::int16_t> c, BufView<std::int16_t> d, BufView<double> i,
                                 BufView<double> /*w is the weights' view: no preset touches it*/) {
    const auto preset = NeuronBehaviours::regeneratedPreset(record.behaviour);
    // An unknown behaviour, an empty one or a negative index writes nothing at all.
    if (!preset || index < 0) return;
    // Writing stops at the first null or too-short view. For example, if the c view is shorter
    // than the index, a and b have already been written and d and i are not.
    const auto fits = [index](const auto& view) { return !view.isNull() && index < view.length(); };
    if (!fits(a)) return;
    a.set(index, preset->a);
    if (!fits(b)) return;
    b.set(index, preset->b);
    if (!fits(c)) return;
    c.set(index, nearestCell(preset->c));
    if (!fits(d)) return;
    d.set(index, nearestCell(preset->d));
    if (!fits(i)) return;
    i.set(index, preset->i);
}

// Records are rebuilt from scratch; a count of zero or less leaves none.
void ProtoNeuron::generateCircle(int count, const std::vector<QString>& types) {
    neurons.clear();
    for (int index = 0; index < count; ++index) {
        const auto position = static_cast<std::size_t>(index);
        // Indices past the end of `types` get an empty behaviour, which has no regeneration row,
        // so their cells keep their values.
        neurons.push_back({position < types.size() ? types[position] : QString(), -1});
        fillNeuronType(neurons.back(), index, a, b, c, d, i, w);
    }
}

// The record's position is its engine index, and the member views are the ones written.
void ProtoNeuron::fillAll() const {
    for (std::size_t index = 0; index < neurons.size(); ++index) {
        fillNeuronType(neurons[index], static_cast<int>(index), a, b, c, d, i, w);
    }
}

}  // namespace lv
