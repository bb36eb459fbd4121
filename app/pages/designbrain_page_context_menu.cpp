// The context menu's two page operations. Deleting goes through the canvas
// controller's own deletion; cloning a neuron waits for the editing family to
// offer a copy of a neuron, and does nothing until then.
#include "app/pages/designbrain_page_state.h"
#include "canvas/presentation/state/infinite_canvas_controller.h"

namespace lv {

void DesignBrainPageState::_cloneSelectedNeuronFromContextMenu() {}

void DesignBrainPageState::_handleContextMenuDelete() {
    const auto& controller = canvas.canvasController;
    if (!controller || lifecycle._isQuiesced) return;
    controller->deleteSelection();
    resetMouse();
}

}  // namespace lv
