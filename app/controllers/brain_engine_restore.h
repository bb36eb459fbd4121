#pragma once

#include <QString>
#include <functional>

#include "app/state/designbrain_page_fields.h"
#include "core/brain_codec/brain_json.h"

namespace lv {

class BrainGraphRebuild;
class EngineBuffers;
class EngineInputs;
class InfiniteCanvasController;

// Makes the engine buffers and the page's per-neuron values describe a brain
// that was just rebuilt from a document. Every neuron is written at its engine
// index (its canvas position - 2), whatever place its entry had in the
// document, and every value bound for a 16-bit cell is brought into range.
// Without engine views only the page's values are written.
class BrainEngineRestore {
public:
    BrainEngineRestore(DocumentFields& document, EngineFields& engine, InfiniteCanvasController& canvas,
                       EngineBuffers* buffers, EngineInputs* inputs, int neuronSize,
                       std::function<void(const QString&)> console = {});

    // The parameter lists must hold numbers only; the values themselves come
    // from the node entries (their "_param_*" fields).
    void writeParameters(const Json& document, const BrainGraphRebuild& rebuild);
    // The behaviour presets of the load, over what writeParameters wrote.
    void applyPresets();
    // Delay, rhythm and counting lists, the aux servo's rest position and the
    // repair of delays below 1.
    void restoreLists(const Json& document);

    // After the load: motor-contact weights follow the edges' weights.
    void syncMotorWeights();
    // Node polarity from the styles.
    void applyPolarity();

private:
    QString typeOf(int engineIndex) const;
    void setCurrent(int index, double value);

    DocumentFields& document_;
    EngineFields& engine_;
    InfiniteCanvasController& canvas_;
    EngineBuffers* buffers_;
    EngineInputs* inputs_;
    const int n_;
    std::function<void(const QString&)> console_;
};

}  // namespace lv
