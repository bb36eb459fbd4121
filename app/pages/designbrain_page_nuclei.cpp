// The page's nucleus family: the per-neuron flash views over the canvas and
// the preset holder that re-applies the behaviour presets on each refresh.
#include <algorithm>

#include "app/controllers/neuron_behaviours.h"
#include "app/features/tune_neuron/remote_control_keycap.h"
#include "app/pages/designbrain_page_state.h"
#include "canvas/presentation/state/infinite_canvas_controller.h"
#include "canvas/presentation/widgets/nucleus.h"
#include "canvas/presentation/widgets/single_circle.h"
#include "native/engine_buffers.h"

namespace lv {
namespace {

QString entryOf(const OrderedMap<QString, QString>& map, const QString& key) {
    const auto it = map.find(key);
    return it == map.end() ? QString() : it->second;
}

}  // namespace

void DesignBrainPageState::initializeNucleus() {
    const auto controller = canvas.canvasController;
    if (!controller) return;
    if (!controller->nodes.empty()) _ensureNeuronListsSized(static_cast<int>(controller->nodes.size()) - 2);

    // The nuclei read these when they paint, so a behaviour, delay or binding
    // change shows without another rebuild. The canvas may outlive the page,
    // so each reader checks that the page is still there.
    QPointer<DesignBrainPageState> self(this);
    auto sources = std::make_shared<NucleusSources>();
    sources->behaviourOf = [types = document.neuronTypes](const QString& key) { return entryOf(*types, key); };
    sources->delayAt = [self](int position) -> std::optional<int> {
        if (!self || position < 0 || static_cast<std::size_t>(position) >= self->engine.mapDelayNeuronList.size())
            return std::nullopt;
        return self->engine.mapDelayNeuronList[static_cast<std::size_t>(position)];
    };
    sources->motionOf = [self](const QString& key) {
        return self ? entryOf(self->document.mapMotionNeuron, key) : QString();
    };
    sources->remoteKeyOf = [self](const QString& key) {
        return self ? entryOf(self->document.mapRemoteControlNeuron, key) : QString();
    };
    sources->isPlayingInputActive = [self] { return self && self->play.isPlayingInputActive; };
    sources->paintRemoteKeycap = [self](QPainter& painter, const QString& key, QPointF centre, double size,
                                        const QColor& colour) {
        if (!self) return;
        RemoteControlKeycap(entryOf(self->document.mapRemoteControlNeuron, key), size, colour)
            .paint(painter, centre);
    };

    NucleusListInputs inputs;
    inputs.livePinNeuronIndex = play.livePinNeuronIndex;
    inputs.livePinNeurons = play.livePinNeurons;
    inputs.styleOf = [this](const QString& key) { return entryOf(document.neuronStyles, key); };
    if (engine.protoNeuron)
        for (const SingleNeuron& record : engine.protoNeuron->neurons) inputs.spikeStates.push_back(record.value);
    inputs.sources = std::move(sources);
    buildNuclei(*controller, inputs);

    _scheduleDelayed(0, [self, controller] {
        if (!self || self->lifecycle._isQuiesced || !self->mounted()) return;
        try {
            controller->notifyListeners();
            self->setState();
        } catch (...) {
            // The next rebuild shows the nuclei as well; nothing is lost.
        }
    });
}

void DesignBrainPageState::refreshNuclei() {
    _regenerateCircles();
    initializeNucleus();
}

void DesignBrainPageState::_regenerateCircles() {
    const auto& controller = canvas.canvasController;
    if (!controller) return;
    _ensureProtoNeuron();
    std::vector<QPointF> offsets;
    offsets.reserve(controller->nodes.size());
    for (const auto& node : controller->nodes) offsets.push_back(node->offset);
    setCirclesZoom(offsets, controller->scale());
}

void DesignBrainPageState::_ensureProtoNeuron() {
    if (engine.protoNeuron) return;
    EngineBuffers* buffers = services.engineMemory ? services.engineMemory->engineBuffers() : nullptr;
    if (!buffers) return;
    engine.protoNeuron = std::make_shared<ProtoNeuron>(buffers->aBufView(), buffers->bBufView(), buffers->cBufView(),
                                                       buffers->dBufView(), buffers->iBufView(), buffers->wBufView(),
                                                       std::vector<SingleNeuron>{});
}

void DesignBrainPageState::_generateNeuronCircles() {
    const auto& controller = canvas.canvasController;
    _ensureProtoNeuron();
    if (!engine.protoNeuron || !controller) return;
    // Always by node order: engine index j is node j + 2. Taking the stored
    // names in map order instead would put presets on the wrong neurons once
    // a neuron was deleted and re-added, so neurons past the node list keep
    // their parameters. A neuron with no behaviour entry keeps the design
    // parameters the upload gave it, as the upload's second pass leaves them.
    std::vector<QString> types;
    for (std::size_t position = 2; position < controller->nodes.size(); ++position)
        types.push_back(entryOf(*document.neuronTypes, controller->nodes[position]->id()));
    engine.protoNeuron->generateCircle(DesignBrainPageStatics::instance().neuronSize, types);
}

void DesignBrainPageState::setCirclesZoom(const std::vector<QPointF>& /*offsets*/, double zoom) {
    const auto& controller = canvas.canvasController;
    if (!engine.protoNeuron || !controller) return;
    for (auto* painters : {&engine.neuronActiveCirclesPainter, &engine.neuronInactiveCirclesPainter}) {
        if (!painters->isSet()) continue;
        const std::size_t count = std::min(engine.neuronActiveCircles.size(), (*painters)->size());
        for (std::size_t k = 0; k < count; ++k)
            if (const auto& painter = (**painters)[k]) painter->circleZoom = zoom;
    }
    _generateNeuronCircles();
    setState();
}

}  // namespace lv
