#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

#include "app/state/designbrain_page_fields.h"

namespace lv {

class EngineBuffers;
class InfiniteCanvasController;

// Where the tune card draws the selected neuron's nucleus inside its 32 x 32
// style knob: the nucleus enlarged 1.6 times, or a 10 x 10 disc at the knob's centre.
struct TuneNeuronSymbolGeometry {
    double width = 10.0;
    double height = 10.0;
    double centerX = 16.0;
    double centerY = 16.0;
    bool operator==(const TuneNeuronSymbolGeometry&) const = default;
};

// The tune card's edits of the selected neuron (the canvas selection's first
// node): each writes the per-neuron design maps, the card's fields and, for
// the neuron parameters, the neuron's cells of the engine buffers in place,
// so a running network feels the change at once. Also answers what the card
// draws about the neuron. The page adds the sounds and the waits.
class NeuronTuning {
public:
    struct Hooks {
        // The page's rebuild request; runs the change first (nothing once the page is quiesced).
        std::function<void(const std::function<void()>& change)> refresh;
        // Sets the dirty flag unless a brain loads or settles.
        std::function<void()> markDirty;
        // Sets the dirty flag whatever the brain does.
        std::function<void()> markDirtyAlways;
        std::function<void()> upgradeForStructuralEdit;
        std::function<void()> refreshNuclei;
    };

    // `buffers` is null while the engine has no views: the edits then reach
    // the card and the design maps only.
    NeuronTuning(DocumentFields& document, CardFields& cards, TextFields& text, EngineFields& engine,
                 RemoteControlFields& remote, InfiniteCanvasController& canvas, EngineBuffers* buffers,
                 int neuronSize, Hooks hooks);

    // After a behaviour was applied: shows the delay dial for "Delay" with a
    // fresh 1000 ms delay, hides it (no delay) for every other behaviour.
    void applyBehaviourDelay(const QString& behaviour);
    void toggleStyle();
    // Values from the card's dials, already inside their ranges: a and b are
    // kept to two decimals, c and d to whole numbers.
    void changeA(double v);
    void changeB(double v);
    void changeC(double v);
    void changeD(double v);
    // Whole hundreds of milliseconds, rounded down.
    void changeDelay(double v);
    void selectMotion(const QString& input);
    void changeAuxMotorPower(double v);
    void changeAuxServoRestPosition(double v);
    // A spike of the card's plot: stamps the selected neuron's nucleus and
    // notifier with `nowMs`. False when there is nothing to stamp.
    bool stampSpike(std::int64_t nowMs);

    // -1 without a selection (or when its node is not on the canvas).
    int selectedEngineIndex() const;
    std::int64_t lastSpikeTime() const;
    std::shared_ptr<ValueNotifier<std::int64_t>> spikeFlag() const;
    TuneNeuronSymbolGeometry symbolGeometry() const;
    // The neuron's delay, at least 100 ms.
    int delayMs() const;

private:
    struct Parameter;
    void changeParameter(const Parameter& parameter, double v);
    NodePtr selectedNode() const;
    // The selected neuron's engine index; throws without one.
    int requireEngineIndex() const;

    DocumentFields& document_;
    CardFields& cards_;
    TextFields& text_;
    EngineFields& engine_;
    RemoteControlFields& remote_;
    InfiniteCanvasController& canvas_;
    EngineBuffers* buffers_;
    const int n_;
    Hooks hooks_;
};

}  // namespace lv
