#pragma once

#include <QString>
#include <functional>
#include <optional>

#include "app/controllers/network_upload.h"
#include "app/state/designbrain_page_fields.h"
#include "native/buf_view.h"

namespace lv {

class EngineBuffers;
class EngineInputs;
class InfiniteCanvasController;

// A neuron's design values as the card shows them (no input current).
struct DesignPreset {
    double a, b, c, d;
    bool operator==(const DesignPreset&) const = default;
};

// What a behaviour means for a neuron's Izhikevich parameters. The page
// writes presets at three moments of editing, each with its own table: the
// behaviour chosen on the tune card, the neuron pressed while designing, and
// every regeneration of the neuron circles. The fresh run's upload keeps its
// own table (NetworkUpload::presetFor) and is the last writer before a run.
class NeuronBehaviours {
public:
    // The preset of a behaviour just chosen on the card; none where the
    // neuron's own design values decide ("Custom", "Aux Motor", loaded names).
    static std::optional<NeuronPreset> chosenPreset(const QString& behaviour);
    // The design values a pressed neuron takes; none for "Custom", which keeps its own.
    static std::optional<DesignPreset> pressedPreset(const QString& behaviour);
    // The cells the circle regeneration writes; none for "Custom", "Motion",
    // "Aux Motor" and unknown names, whose cells stay as they are.
    static std::optional<NeuronPreset> regeneratedPreset(const QString& behaviour);

    // `buffers` and `inputs` are null while the engine has no views: the
    // choice then reaches the card and the design maps only.
    NeuronBehaviours(DocumentFields& document, CardFields& cards, TextFields& text,
                     const InfiniteCanvasController& canvas, EngineBuffers* buffers, EngineInputs* inputs,
                     int neuronSize, std::function<void()> upgradeForStructuralEdit, std::function<void()> rebuild);

    // Applies behaviour `name` to the first selected node: its type and label,
    // the card's a to d, its engine cells and input current, and its design values.
    void neuronTypeChangeCallback(const QString& name);
    // Applies the pressed-neuron table to the design values of `keyText` and
    // shows them on the card; "Custom" neurons keep theirs.
    void applyPressedPreset(const QString& keyText);

    // The shortest decimal text of a card value, always with a fractional part ("-65.0").
    static QString cardText(double value);

private:
    void showOnCard(const DesignPreset& values);

    DocumentFields& document_;
    CardFields& cards_;
    TextFields& text_;
    const InfiniteCanvasController& canvas_;
    EngineBuffers* buffers_;
    EngineInputs* inputs_;
    const int n_;
    std::function<void()> upgradeForStructuralEdit_;
    std::function<void()> rebuild_;
};

// One engine index of the circle regeneration: the behaviour of the node it draws.
struct SingleNeuron {
    QString behaviour;
    int value = -1;
};

// The engine views as the circle regeneration found them when it was made,
// with one record per engine index. Neurons added later may lie outside these
// views until a brain load or a fresh run makes a new one.
class ProtoNeuron {
public:
    ProtoNeuron(BufView<double> a, BufView<double> b, BufView<std::int16_t> c, BufView<std::int16_t> d,
                BufView<double> i, BufView<double> w, std::vector<SingleNeuron> neurons)
        : a(a), b(b), c(c), d(d), i(i), w(w), neurons(std::move(neurons)) {}

    // Writes the regeneration preset of the record's behaviour at `index`: a,
    // b, c, d, then the input current; never w. An index past the end of a
    // view ends that neuron's writing there, silently: the views already
    // written keep their values. Never throws.
    static void fillNeuronType(const SingleNeuron& record, int index, BufView<double> a, BufView<double> b,
                               BufView<std::int16_t> c, BufView<std::int16_t> d, BufView<double> i,
                               BufView<double> w);
    // The same for every record, over the views this one holds.
    void fillAll() const;
    // New records for `count` engine indices, record i of behaviour types[i]
    // (none past the end of `types`: that neuron keeps its parameters), each
    // preset written at once.
    void generateCircle(int count, const std::vector<QString>& types);

    BufView<double> a, b;
    BufView<std::int16_t> c, d;
    BufView<double> i, w;
    std::vector<SingleNeuron> neurons;
};

}  // namespace lv
