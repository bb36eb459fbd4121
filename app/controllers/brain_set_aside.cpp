/*
 * Moves the brain that a load is about to replace off the page. The constructor copies the engine
 * lists, the synthetic neuron lists and the engine buffers, and deep-copies the kept nodes. It
 * then swaps the edges and document maps into its own members, which are empty at that point, so
 * the page is left with empty ones. Calling gather later hands all of this to gatherBrainDocument,
 * the same way a save would.
 */
#include "app/controllers/brain_set_aside.h"

#include "canvas/presentation/state/infinite_canvas_controller.h"

namespace lv {
namespace {

// The link-tail handle, the viewport node and the thirteen fixed neurons.
constexpr std::size_t kKeptNodes = 15;

}  // namespace

// The initialiser list copies these fields because the page exposes them through const references;
// the current and weight buffers are copied from what engineCurrents and engineWeights return.
BrainSetAside::BrainSetAside(const Page& page)
    : delays_(page.engine.mapDelayNeuronList),
      rhythms_(page.engine.mapRhytmicNeuronList),
      counts_(page.engine.mapCountingNeuronList),
      syntheticNeurons_(page.syntheticNeurons),
      rawSyntheticNeurons_(page.rawSyntheticNeurons),
      currents_(engineCurrents(page.buffers)),
      weights_(engineWeights(page.buffers)) {
    // Copying the item vector copies only the shared pointers, so at this point every node is
    // still shared with the canvas.
    std::vector<NodePtr> nodes = page.canvas.nodes.items();
    // Only the first min(size, 15) nodes are replaced by fresh copies, so the load can rewrite
    // their keys without touching the set-aside ones. With 40 nodes, 15 are copied and 25 stay
    // shared; with 10 nodes, all 10 are copied.
    for (std::size_t k = 0; k < std::min(nodes.size(), kKeptNodes); ++k)
        nodes[k] = std::make_shared<InfiniteCanvasNode>(*nodes[k]);
    nodes_ = NodeList(std::move(nodes));
    // edges_ is empty here, so the swap leaves the canvas with no edges.
    edges_.swap(page.canvas.edges);

    DocumentFields& d = page.document;
    // The behaviour map is shared with the canvas controller: its entries move, not the map.
    document_.neuronTypes->swap(*d.neuronTypes);
    // Each pair swaps a page map with an empty member, which empties the page's map. The maps are
    // split over separate loops because one braced list of pairs must share a single element type.
    for (auto [from, to] : {std::pair{&d.aDesignArray, &document_.aDesignArray},
                            std::pair{&d.bDesignArray, &document_.bDesignArray},
                            std::pair{&d.cDesignArray, &document_.cDesignArray},
                            std::pair{&d.dDesignArray, &document_.dDesignArray},
                            std::pair{&d.mapConnectome, &document_.mapConnectome},
                            std::pair{&d.mapContactsNeuron, &document_.mapContactsNeuron},
                            std::pair{&d.mapDistanceNeuron, &document_.mapDistanceNeuron},
                            std::pair{&d.mapDistanceLimitNeuron, &document_.mapDistanceLimitNeuron},
                            std::pair{&d.mapSpeakerNeuron, &document_.mapSpeakerNeuron},
                            std::pair{&d.mapMicrophoneNeuron, &document_.mapMicrophoneNeuron},
                            std::pair{&d.mapMicrophoneTypeNeuron, &document_.mapMicrophoneTypeNeuron},
                            std::pair{&d.mapMicrophoneLimitNeuron, &document_.mapMicrophoneLimitNeuron},
                            std::pair{&d.mapLedNeuron, &document_.mapLedNeuron},
                            std::pair{&d.mapLedNeuronPosition, &document_.mapLedNeuronPosition},
                            std::pair{&page.mapSensoryNeuron, &mapSensoryNeuron_},
                            std::pair{&page.mapAreaSize, &mapAreaSize_}})
        from->swap(*to);
    for (auto [from, to] : {std::pair{&d.neuronStyles, &document_.neuronStyles},
                            std::pair{&d.mapLedHex, &document_.mapLedHex},
                            std::pair{&d.mapLedBrightness, &document_.mapLedBrightness},
                            std::pair{&d.mapRemoteControlNeuron, &document_.mapRemoteControlNeuron},
                            std::pair{&d.mapMotionNeuron, &document_.mapMotionNeuron},
                            std::pair{&d.annotationKeyMap, &document_.annotationKeyMap}})
        from->swap(*to);
    // This map has a type of its own, so it is swapped on its own.
    d.mapAuxMotorPower.swap(document_.mapAuxMotorPower);
    // These the load replaces rather than empties, or keeps when a document lacks them.
    document_.auxServoRestPosition = d.auxServoRestPosition;
    document_.brainAnnotations = d.brainAnnotations;
    document_.brainFileVersion = d.brainFileVersion;
}

// The method only reads members, so it can be called more than once and gives the same document
// each time.
BrainDocumentContent BrainSetAside::gather(double windowWidth, double windowHeight, double screenDensity) const {
    const BrainDocumentSources sources{nodes_,
                                       edges_,
                                       document_,
                                       delays_,
                                       rhythms_,
                                       counts_,
                                       mapSensoryNeuron_,
                                       mapAreaSize_,
                                       syntheticNeurons_,
                                       rawSyntheticNeurons_,
                                       currents_,
                                       weights_,
                                       windowWidth,
                                       windowHeight,
                                       screenDensity};
    return gatherBrainDocument(sources, {}, {}, 0, {});
}

}  // namespace lv
