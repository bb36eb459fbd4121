#pragma once

#include <vector>

#include "app/controllers/brain_document_gather.h"

namespace lv {

class InfiniteCanvasController;

// The brain a load is about to replace, moved off the page instead of copied.
// The load empties these maps and lists anyway, and only a load that fails
// half-way needs them again; gathering them into a document costs as much as
// a save, so that waits for the failure. The nodes a load keeps (the handles
// and the fixed neurons, whose document keys it rewrites) are kept as copies,
// and the engine's current and w values are copied, the rebuild writing them.
class BrainSetAside {
public:
    struct Page {
        InfiniteCanvasController& canvas;
        DocumentFields& document;
        const EngineFields& engine;
        AnyMap& mapSensoryNeuron;
        AnyMap& mapAreaSize;
        const SyntheticNeuronList& syntheticNeurons;
        const SyntheticNeuronList& rawSyntheticNeurons;
        const EngineBuffers* buffers;
    };
    // Leaves the page's edges and brain maps empty, as clearing it for a load would.
    explicit BrainSetAside(const Page& page);

    // The brain as it stood, as a save gathers it.
    BrainDocumentContent gather(double windowWidth, double windowHeight, double screenDensity) const;

private:
    NodeList nodes_;
    std::vector<EdgePtr> edges_;
    DocumentFields document_;
    std::vector<int> delays_, rhythms_, counts_;
    AnyMap mapSensoryNeuron_, mapAreaSize_;
    SyntheticNeuronList syntheticNeurons_, rawSyntheticNeurons_;
    std::vector<double> currents_, weights_;
};

}  // namespace lv
