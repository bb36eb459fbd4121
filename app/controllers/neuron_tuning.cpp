/*
 * Applies the tune card's edits to the selected neuron and answers what the card draws about it.
 * Each edit writes the card's number and text fields, the per-node design maps keyed by node id,
 * and, when `buffers_` is set, the neuron's cell in the engine buffers, located by its engine
 * index. The edits then call the page's hooks: mark dirty first, then refresh. A missing selection
 * either throws `StateError` or is caught and leaves the edit partly applied, depending on the
 * method. The readers fall back to defaults (index -1, time 0, null notifier, default geometry,
 * 100 ms) when no neuron is selected.
 */
#include "app/controllers/neuron_tuning.h"

#include <cmath>
#include <stdexcept>

#include "app/controllers/network_upload.h"
#include "app/controllers/neuron_behaviours.h"
#include "app/state/state_error.h"
#include "canvas/presentation/state/infinite_canvas_controller.h"
#include "canvas/presentation/widgets/nucleus.h"
#include "core/foundation/app_log.h"
#include "core/foundation/whole_number.h"
#include "native/engine_buffers.h"

namespace lv {
namespace {

// Enlarges the nucleus geometry for the card's symbol; a nucleus 10 wide is drawn 16 wide.
constexpr double kSymbolScale = 1.6;
// Floor of every delay `delayMs` reports, including a stored -1 meaning no delay.
constexpr int kMinDelayMs = 100;
// The delay a neuron gets when its behaviour becomes "Delay".
constexpr int kChosenDelayMs = 1000;

// Two decimals, halves away from zero.
double hundredths(double v) { return std::round(v * 100.0) / 100.0; }

}  // namespace

// One Izhikevich parameter as the card's dial edits it.
struct NeuronTuning::Parameter {
    // Chooses whole-number rounding, an int `QVariant` in the design map, and whole-number text;
    // otherwise two decimals.
    bool wholeNumber;
    // The card's number field the dial edits.
    double CardFields::*number;
    // The text field showing the same value.
    TextFieldController TextFields::*field;
    // The design map the value is stored in, keyed by node id.
    AnyMap DocumentFields::*map;
    // Writes the value into the neuron's engine cell; c and d convert it with
    // `NetworkUpload::toCell` first.
    std::function<void(EngineBuffers&, int index, double value)> writeCell;
};

NeuronTuning::NeuronTuning(DocumentFields& document, CardFields& cards, TextFields& text, EngineFields& engine,
                           RemoteControlFields& remote, InfiniteCanvasController& canvas, EngineBuffers* buffers,
                           int neuronSize, Hooks hooks)
    : document_(document),
      cards_(cards),
      text_(text),
      engine_(engine),
      remote_(remote),
      canvas_(canvas),
      buffers_(buffers),
      n_(neuronSize),
      hooks_(std::move(hooks)) {}

// The first node of the canvas selection, or null when nothing is selected.
NodePtr NeuronTuning::selectedNode() const {
    const auto selected = canvas_.selection();
    return selected.empty() ? nullptr : selected.front();
}

int NeuronTuning::selectedEngineIndex() const {
    const NodePtr node = selectedNode();
    if (!node) return -1;
    // Any negative index from `engineIndexOf` is reported as -1.
    const int index = engineIndexOf(canvas_, node->key);
    return index < 0 ? -1 : index;
}

// Callers that wrap this in `try` use the throw to skip their engine writes.
int NeuronTuning::requireEngineIndex() const {
    const int index = selectedEngineIndex();
    if (index < 0) throw StateError("no neuron is selected");
    return index;
}

void NeuronTuning::applyBehaviourDelay(const QString& behaviour) {
    // Runs before the `try`, so the text always shows the slider's current value floored; 1234.7
    // shows "1234".
    text_.tecTimeValue.setText(QString::number(static_cast<long long>(std::floor(cards_.sldTimeValue))));
    try {
        const auto index = static_cast<std::size_t>(requireEngineIndex());
        // `at` throws when the index lies past the delay list; the catch below then leaves the
        // card as set so far.
        int& delay = engine_.mapDelayNeuronList.at(index);
        if (behaviour == QLatin1String("Delay")) {
            cards_.isShowDelayTime = true;
            cards_.sldTimeValue = kChosenDelayMs;
            text_.tecTimeValue.setText(QString::number(kChosenDelayMs));
            delay = kChosenDelayMs;
        } else {
            cards_.isShowDelayTime = false;
            // -1 stands for no delay in the delay list.
            delay = -1;
        }
    } catch (const std::exception&) {
        // No neuron, or one the delay list does not reach yet: the card keeps what it shows.
    }
}

void NeuronTuning::toggleStyle() {
    // Runs before the style changes.
    if (hooks_.upgradeForStructuralEdit) hooks_.upgradeForStructuralEdit();
    const QString style =
        cards_.neuronStyle == QLatin1String("Excitatory") ? QStringLiteral("Inhibitory") : QStringLiteral("Excitatory");
    cards_.neuronStyle = style;
    // Only a custom neuron, with engine buffers present, gets new b and c cells; the buffers are
    // resized to `n_` first so the index is in range.
    if (cards_.neuronMenuType == QLatin1String("Custom") && buffers_) {
        // The engine runs a custom neuron of the other style with these two
        // values; the card keeps showing the designed ones.
        buffers_->resizeIzhikevichParameters(n_);
        // Throws out of `toggleStyle` when no neuron is selected, after the card's style has
        // already flipped and before the document is updated.
        const int index = requireEngineIndex();
        buffers_->bBufView().set(index, 0.18);
        // c goes through `toCell` like the values `changeC` writes.
        buffers_->cBufView().set(index, NetworkUpload::toCell(-65.0));
    }
    if (const NodePtr node = selectedNode()) {
        // The design map and the node's own flag (1 or 0) both follow the new style.
        document_.neuronStyles.insert_or_assign(node->id(), style);
        node->isExcitatory = style == QLatin1String("Excitatory") ? 1 : 0;
    }
    // Marks dirty, rebuilds the nuclei, then requests a refresh with an empty change.
    if (hooks_.markDirty) hooks_.markDirty();
    if (hooks_.refreshNuclei) hooks_.refreshNuclei();
    if (hooks_.refresh) hooks_.refresh({});
}

void NeuronTuning::changeParameter(const Parameter& p, double v) {
    // Whole numbers round half away from zero (-64.6 becomes -65); others keep two decimals (0.126
    // becomes 0.13).
    const double value = p.wholeNumber ? std::round(v) : hundredths(v);
    cards_.*p.number = value;
    (text_.*p.field).setText(p.wholeNumber ? wholeNumberText(value) : NeuronBehaviours::cardText(value));
    if (buffers_) buffers_->resizeIzhikevichParameters(n_);
    const NodePtr node = selectedNode();
    // Throws after the card already shows the value, before the design map or engine is touched.
    if (!node) throw StateError("no neuron is selected");
    (document_.*p.map).insert_or_assign(node->id(), p.wholeNumber ? QVariant(static_cast<int>(value)) : QVariant(value));
    if (buffers_) {
        try {
            // An engine write failure is logged and swallowed; the design map already holds the
            // value.
            p.writeCell(*buffers_, requireEngineIndex(), value);
        } catch (const std::exception& e) {
            // The design value is kept and goes to the engine with the next upload.
            AppLog::w(QStringLiteral("Tuned value not written to the engine: %1").arg(QString::fromUtf8(e.what())));
        }
    }
    if (hooks_.markDirty) hooks_.markDirty();
    if (hooks_.refresh) hooks_.refresh({});
}

void NeuronTuning::changeA(double v) {
    changeParameter({false, &CardFields::sldAWeight, &TextFields::tecAWeight, &DocumentFields::aDesignArray,
                     [](EngineBuffers& b, int index, double value) { b.aBufView().set(index, value); }},
                    v);
}

void NeuronTuning::changeB(double v) {
    changeParameter({false, &CardFields::sldBWeight, &TextFields::tecBWeight, &DocumentFields::bDesignArray,
                     [](EngineBuffers& b, int index, double value) { b.bBufView().set(index, value); }},
                    v);
}

// c and d are whole-number parameters stored in engine cells through `toCell`; a and b are written
// as they are.
void NeuronTuning::changeC(double v) {
    changeParameter(
        {true, &CardFields::sldCWeight, &TextFields::tecCWeight, &DocumentFields::cDesignArray,
         [](EngineBuffers& b, int index, double value) { b.cBufView().set(index, NetworkUpload::toCell(value)); }},
        v);
}

void NeuronTuning::changeD(double v) {
    changeParameter(
        {true, &CardFields::sldDWeight, &TextFields::tecDWeight, &DocumentFields::dDesignArray,
         [](EngineBuffers& b, int index, double value) { b.dBufView().set(index, NetworkUpload::toCell(value)); }},
        v);
}

void NeuronTuning::changeDelay(double v) {
    try {
        // Rounds down to whole hundreds: 1250 becomes 1200, 99 becomes 0.
        const double delay = std::floor(v / 100.0) * 100.0;
        cards_.sldTimeValue = delay;
        text_.tecTimeValue.setText(QString::number(static_cast<long long>(delay)));
        const int index = requireEngineIndex();
        // Card and text are already set; a throw here (no neuron, or index past the list) skips
        // the engine and notifier writes.
        engine_.mapDelayNeuronList.at(static_cast<std::size_t>(index)) = static_cast<int>(delay);
        if (buffers_) {
            const auto view = buffers_->mapDelayNeuronBufView();
            // Written to the engine only when the view exists and reaches the index.
            if (!view.isNull() && index < view.length()) view.set(index, NetworkUpload::toCell(delay));
        }
        auto& notifiers = engine_.neuronSpikeNotifiers;
        if (static_cast<std::size_t>(index) < notifiers.size() && notifiers[static_cast<std::size_t>(index)]) {
            // Any change makes the knob's listeners draw the new clock face.
            auto& notifier = *notifiers[static_cast<std::size_t>(index)];
            // Toggles between 0 and 1; any other value, such as a spike time from `stampSpike`,
            // becomes 0.
            notifier.setValue(notifier.value() == 0 ? 1 : 0);
        }
    } catch (const std::exception&) {
        // No neuron, or one the delay list does not reach yet: what was set so far stays.
    }
    // Runs whether or not the `try` finished.
    if (hooks_.markDirty) hooks_.markDirty();
    if (hooks_.refresh) hooks_.refresh({});
}

void NeuronTuning::selectMotion(const QString& input) {
    const NodePtr node = selectedNode();
    if (!node) return;
    if (hooks_.refresh)
        hooks_.refresh([&] {
            document_.mapMotionNeuron.insert_or_assign(node->id(), input);
            // Clears the node's label once a motion input is chosen.
            node->label = QString();
            canvas_.notifyListeners();
        });
    // Bumps the binding version so its listeners pick up the new motion input.
    remote_.remoteBindingVersion.setValue(remote_.remoteBindingVersion.value() + 1);
    // Choosing a motion input counts as an edit even while a brain loads; marked after the
    // canvas's listeners have run, which keep the flag down while a brain loads.
    if (hooks_.markDirtyAlways) hooks_.markDirtyAlways();
}

void NeuronTuning::changeAuxMotorPower(double v) {
    const NodePtr node = selectedNode();
    // Throws before marking dirty or writing the map.
    if (!node) throw StateError("no neuron is selected");
    if (hooks_.markDirty) hooks_.markDirty();
    document_.mapAuxMotorPower.insert_or_assign(node->id(), v);
    if (hooks_.refresh) hooks_.refresh({});
}

void NeuronTuning::changeAuxServoRestPosition(double v) {
    // A single page-wide value, so no selection is needed.
    if (hooks_.markDirty) hooks_.markDirty();
    document_.auxServoRestPosition = v;
    if (hooks_.refresh) hooks_.refresh({});
}

bool NeuronTuning::stampSpike(std::int64_t nowMs) {
    if (!selectedNode()) return false;
    const int index = selectedEngineIndex();
    // Needs a nuclei list that reaches the neuron's engine index.
    if (index < 0 || !canvas_.nuclei || static_cast<std::size_t>(index) >= canvas_.nuclei->size()) return false;
    // Only a `Nucleus` entry is stamped; the notifier below is set either way.
    if (auto* nucleus = dynamic_cast<Nucleus*>((*canvas_.nuclei)[static_cast<std::size_t>(index)].get()))
        nucleus->lastSpikeMs = nowMs;
    auto& notifiers = engine_.neuronSpikeNotifiers;
    if (static_cast<std::size_t>(index) < notifiers.size() && notifiers[static_cast<std::size_t>(index)])
        notifiers[static_cast<std::size_t>(index)]->setValue(nowMs);
    // Canvas listeners run after the nucleus and notifier both hold the time.
    canvas_.notifyListeners();
    return true;
}

std::int64_t NeuronTuning::lastSpikeTime() const {
    const int index = selectedEngineIndex();
    // 0 when nothing is selected or the node has no engine index.
    return index < 0 ? 0 : nucleusLastSpikeMs(canvas_, index);
}

std::shared_ptr<ValueNotifier<std::int64_t>> NeuronTuning::spikeFlag() const {
    const int index = selectedEngineIndex();
    const auto& notifiers = engine_.neuronSpikeNotifiers;
    // An index inside the list can still hold a null notifier, which is returned as it is.
    if (index < 0 || static_cast<std::size_t>(index) >= notifiers.size()) return nullptr;
    return notifiers[static_cast<std::size_t>(index)];
}

TuneNeuronSymbolGeometry NeuronTuning::symbolGeometry() const {
    try {
        const int index = selectedEngineIndex();
        const auto& neurons = *canvas_.syntheticNeurons;
        // The default geometry is a 10 x 10 disc centred at (16, 16).
        if (index < 0 || static_cast<std::size_t>(index) >= neurons.size()) return {};
        const auto& neuron = neurons[static_cast<std::size_t>(index)];
        if (!neuron || !neuron->hasGeometry()) return {};
        const auto& g = neuron->newNeuron();
        // Each measure is scaled: a nucleus 10 x 8 at (5, 5) becomes 16 x 12.8 at (8, 8).
        return {g.widthNucleus * kSymbolScale, g.heightNucleus * kSymbolScale, g.xNucleus * kSymbolScale,
                g.yNucleus * kSymbolScale};
    } catch (const std::exception&) {
        return {};
    }
}

int NeuronTuning::delayMs() const {
    try {
        const NodePtr node = selectedNode();
        if (!node) return kMinDelayMs;
        // The drawn neuron's position, found afresh: the controller's cached index may lag behind a new neuron.
        const auto& neurons = *canvas_.syntheticNeurons;
        std::size_t i = 0;
        // Linear search by node id, skipping null entries and entries without a node.
        while (i < neurons.size() && !(neurons[i] && neurons[i]->hasNode() && neurons[i]->node()->id() == node->id()))
            ++i;
        const auto& delays = engine_.mapDelayNeuronList;
        if (i >= neurons.size() || i >= delays.size()) return kMinDelayMs;
        // A stored -1 (no delay) or any value under 100 reports 100; 1000 reports 1000.
        return std::max(delays[i], kMinDelayMs);
    } catch (const std::exception&) {
        return kMinDelayMs;
    }
}

}  // namespace lv
