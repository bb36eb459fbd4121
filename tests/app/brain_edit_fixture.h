#pragma once

#include "app/controllers/network_upload.h"
#include "canvas/presentation/state/infinite_canvas_controller.h"
#include "native/engine_buffers.h"
#include "tests/app/page_fakes.h"

namespace lvtest {

// A started page with its canvas laid out, on which neurons are made as a
// drop makes them and linked as a drawn link links them.
struct EditingPage {
    NeuronSizeGuard guard;
    PageHarness harness;
    DesignBrainPageState& page;
    std::shared_ptr<InfiniteCanvasController> canvas;

    explicit EditingPage(bool realEngine = true)
        : harness(PageHarness::Options{.realEngine = realEngine}), page(harness.start()) {
        page._layOutCanvas(QSizeF(870, 600));
        canvas = page.canvas.canvasController;
        DesignBrainPageStatics::instance().brainHasUnsavedChanges.setValue(false);
    }
    // A user neuron (payload 0 excitatory, 1 inhibitory) with the engine rebound to it.
    NodePtr neuron(int payload = 0, QPointF at = {300, 300}) {
        const NodePtr node = page._makeUserNeuron(at, payload);
        page._reuploadAfterNewNeuron();
        return node;
    }
    EdgePtr link(const NodePtr& from, const NodePtr& to) {
        canvas->addLink(from->key, to->key);
        return canvas->edges.back();
    }
    void selectEdge(const EdgePtr& edge) {
        canvas->selectedEdge = edge;
        canvas->isEdgeSelected = true;
    }
    EngineBuffers& buffers() { return *realEngineBuffers(page); }
    int slot(const NodePtr& node) const { return engineIndexOf(*canvas, node->key); }
    int cell(const NodePtr& from, const NodePtr& to) const {
        return slot(from) * DesignBrainPageStatics::instance().neuronSize + slot(to);
    }
    static QString key(const NodePtr& from, const NodePtr& to) { return from->id() + "_" + to->id(); }
    // The brain as it stands counts as saved.
    void settle() {
        page._setCleanBaseline();
        DesignBrainPageStatics::instance().brainHasUnsavedChanges.setValue(false);
    }
    bool unsaved() const { return DesignBrainPageStatics::instance().brainHasUnsavedChanges.value(); }
};

}  // namespace lvtest
