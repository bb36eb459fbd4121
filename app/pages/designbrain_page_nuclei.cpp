#include <QRandomGenerator>

#include "app/pages/designbrain_page_nuclei.h"

#include "app/pages/designbrain_page_state.h"
#include "app/pages/designbrain_page_statics.h"
#include "canvas/presentation/state/infinite_canvas_controller.h"
#include "canvas/presentation/widgets/nucleus.h"

namespace lv {

void initializeNucleus(DesignBrainPageState& page) {
    auto& canvas = page.canvas;
    auto& document = page.document;
    auto& engine = page.engine;
    auto& play = page.play;
    const auto controller = canvas.canvasController;
    if (!controller) return;
    if (!controller->nodes.empty()) page._ensureNeuronListsSized();

    auto sources = std::make_shared<NucleusSources>();
    sources->behaviourOf = [types = document.neuronTypes](const QString& key) {
        const auto it = types->find(key);
        return it == types->end() ? QString() : it->second;
    };
    sources->delayAt = [&engine](int position) -> std::optional<int> {
        if (position < 0 || static_cast<std::size_t>(position) >= engine.mapDelayNeuronList.size()) return std::nullopt;
        return engine.mapDelayNeuronList[static_cast<std::size_t>(position)];
    };
    sources->motionOf = [&document](const QString& key) {
        const auto it = document.mapMotionNeuron.find(key);
        return it == document.mapMotionNeuron.end() ? QString() : it->second;
    };
    sources->remoteKeyOf = [&document](const QString& key) {
        const auto it = document.mapRemoteControlNeuron.find(key);
        return it == document.mapRemoteControlNeuron.end() ? QString() : it->second;
    };
    sources->isPlayingInputActive = [&play] { return play.isPlayingInputActive; };

    NucleusListInputs inputs;
    inputs.livePinNeuronIndex = play.livePinNeuronIndex;
    inputs.livePinNeurons = play.livePinNeurons;
    inputs.styleOf = [&document](const QString& key) {
        const auto it = document.neuronStyles.find(key);
        return it == document.neuronStyles.end() ? QString() : it->second;
    };
    inputs.sources = std::move(sources);
    buildNuclei(*controller, inputs);

    page._scheduleDelayed(0, [&page, controller] {
        if (page.lifecycle._isQuiesced || !page.mounted()) return;
        try {
            controller->notifyListeners();
            page.setState();
        } catch (...) {
            // A rebuild that fails here is retried by the next one.
        }
    });
}

void refreshNuclei(DesignBrainPageState& page) { initializeNucleus(page); }

void flashSpikingNuclei(DesignBrainPageState& page, const std::vector<int>& flags) {
    auto& engine = page.engine;
    const auto& controller = page.canvas.canvasController;
    if (!controller || !controller->isPlaying || !controller->nuclei) return;
    const std::int64_t now = controller->wallClock ? controller->wallClock->nowMs() : 0;
    applySpikeFlags(*controller, flags, DesignBrainPageStatics::instance().neuronSize, now, [&engine](int k) {
        if (k < 0 || static_cast<std::size_t>(k) >= engine.neuronSpikeNotifiers.size()) return;
        engine.neuronSpikeNotifiers[static_cast<std::size_t>(k)]->setValue(QRandomGenerator::global()->bounded(10000));
    });
}

}  // namespace lv
