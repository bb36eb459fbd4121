#include "canvas/presentation/widgets/nucleus.h"

#include "canvas/presentation/state/infinite_canvas_controller.h"

namespace lv {

std::int64_t nucleusLastSpikeMs(const InfiniteCanvasController& controller, int index) {
    if (!controller.nuclei || index < 0 || static_cast<std::size_t>(index) >= controller.nuclei->size()) return 0;
    const auto* nucleus = dynamic_cast<const Nucleus*>((*controller.nuclei)[static_cast<std::size_t>(index)].get());
    return nucleus ? nucleus->lastSpikeMs : 0;
}

}  // namespace lv
