// The page's entry points for carrying the drawn network into the engine
// buffers; the work is done by NetworkUpload.
#include <QDebug>

#include "app/controllers/network_upload.h"
#include "app/state/state_error.h"
#include "app/pages/designbrain_page_state.h"
#include "canvas/presentation/state/infinite_canvas_controller.h"
#include "core/foundation/app_log.h"
#include "native/engine_buffers.h"

namespace lv {
namespace {

// Null when the page has no engine memory service.
EngineBuffers* engineBuffersOf(const DesignBrainPageState& page) {
    return page.services.engineMemory ? page.services.engineMemory->engineBuffers() : nullptr;
}

// The upload over the page's current canvas and engine views; none while
// either is missing.
std::optional<NetworkUpload> uploadFor(DesignBrainPageState& page) {
    EngineBuffers* buffers = engineBuffersOf(page);
    const auto& canvas = page.canvas.canvasController;
    if (!buffers || !canvas) return std::nullopt;
    auto& statics = DesignBrainPageStatics::instance();
    // Each call builds a new NetworkUpload, so none is kept between the page's calls.
    return std::optional<NetworkUpload>(std::in_place, page.document, page.engine, page.cards, page.textFields,
                                        *statics.mapSensoryNeuron, *canvas, *buffers, *statics.engineInputs(),
                                        statics.neuronSize);
}

}  // namespace

// Unlike populateMatrix, which silently does nothing, this throws StateError when the canvas is
// missing.
void DesignBrainPageState::initNeuronType() {
    if (!canvas.canvasController) throw StateError("the canvas is not set up");
    NetworkUpload::initNeuronType(document, engine, *canvas.canvasController,
                                  DesignBrainPageStatics::instance().neuronSize);
}

void DesignBrainPageState::populateMatrix() {
    if (auto upload = uploadFor(*this)) {
        // The callback reattaches the engine inputs and resizes the neuron lists. These are the
        // same two steps as viewsRecreated in _uploadNetworkForFreshRun.
        upload->populateMatrix([this] {
            _attachEngineInputs();
            _ensureNeuronListsSized();
        });
    }
}

void DesignBrainPageState::populateMotorMatrix() {
    if (auto upload = uploadFor(*this)) upload->populateMotorMatrix();
}

void DesignBrainPageState::_uploadNetworkForFreshRun() {
    const auto& controller = canvas.canvasController;
    if (!controller) throw StateError("the canvas is not set up");
    auto& statics = DesignBrainPageStatics::instance();
    // The neuron count is the canvas node count less two, for example 12 nodes giving 10. It must
    // be set before initNativeC and uploadFor, which read it.
    statics.neuronSize = static_cast<int>(controller->nodes.size()) - 2;
    initNativeC(false);
    qDebug().noquote() << "WEB_DBG: initNativeC done";

    auto upload = uploadFor(*this);
    // Unlike the other entry points, a fresh run without buffers throws instead of doing nothing.
    if (!upload) throw StateError("the engine has no buffer views to upload into");
    // One notice for the whole upload, after its last cell.
    const EngineBuffers::SettingsBatch batch(*engineBuffersOf(*this));
    const auto viewsRecreated = [this] {
        _attachEngineInputs();
        _ensureNeuronListsSized();
    };
    qDebug().noquote() << "WEB_DBG: calling first populateMatrix";
    upload->populateMatrix(viewsRecreated);
    qDebug().noquote() << "WEB_DBG: first populateMatrix done";
    _dumpMotorBufferColumns(QStringLiteral("SIM_START_AFTER_POPULATE"));

    // Neurons without a behaviour keep these; the second pass overwrites the rest.
    upload->writeDesignParameters();
    upload->writeMicrophoneLinks();
    upload->writeDelays();
    // The nuclei and the behaviour presets follow the network just uploaded.
    engine.protoNeuron.reset();
    refreshNuclei();

    qDebug().noquote() << "WEB_DBG: calling second populateMatrix";
    // A failing second pass is logged, not thrown, so the fresh run still completes.
    // populateMotorMatrix runs after the try whether or not the pass failed.
    try {
        upload->populateMatrix(viewsRecreated);
        upload->populateMotorMatrix();
    } catch (const std::exception& error) {
        AppLog::w(QStringLiteral("The second network upload pass failed: ") + QString::fromUtf8(error.what()));
    }
    upload->populateMotorMatrix();
}

void DesignBrainPageState::updateLiveConnectionBuffer(const NodePtr& source, const NodePtr& target,
                                                      const QString& kind, double weight) {
    if (auto upload = uploadFor(*this)) upload->updateLiveConnectionBuffer(source, target, kind, weight);
}

// A negative count means neuronSize. Both lists grow together and never shrink, and each new
// notifier starts at 0. For example, with 3 entries and n of 5, the entries neuronWidget3 and
// neuronWidget4 are added. The index is taken from the notifiers' length.
void DesignBrainPageState::_ensureNeuronListsSized(int count) {
    const int n = count < 0 ? DesignBrainPageStatics::instance().neuronSize : count;
    while (static_cast<int>(engine.neuronSpikeNotifiers.size()) < n) {
        const int index = static_cast<int>(engine.neuronSpikeNotifiers.size());
        engine.neuronSpikeNotifiers.push_back(std::make_shared<ValueNotifier<std::int64_t>>(0));
        engine.neuronWidgetKeys.emplace_back(QStringLiteral("neuronWidget") + QString::number(index));
    }
}

// Returns an empty list without buffers or canvas. A contact value that does not read as a number
// is dumped as 0.0. Column positions map to keys offset by two, matching the neuron count set in
// _uploadNetworkForFreshRun.
QStringList DesignBrainPageState::_dumpMotorBufferColumns(const QString& label) {
    EngineBuffers* buffers = engineBuffersOf(*this);
    if (!buffers || !canvas.canvasController) return {};
    const auto& controller = *canvas.canvasController;
    std::vector<std::pair<QString, double>> contacts;
    for (const auto& [key, value] : document.mapContactsNeuron) {
        contacts.emplace_back(key, NetworkUpload::readNumber(value).value_or(0.0));
    }
    return buffers->dumpMotorBufferColumns(
        label, DesignBrainPageStatics::instance().neuronSize,
        [&controller](int position) { return engineKeyText(controller, position - 2); }, contacts);
}

// Throws StateError without a canvas, while findNeuronByKeySafe returns null instead.
NodePtr DesignBrainPageState::findNeuronByKey(const NodeKey& key) const {
    if (!canvas.canvasController) throw StateError("the canvas is not set up");
    return lv::findNeuronByKey(*canvas.canvasController, key);
}

NodePtr DesignBrainPageState::findNeuronByKeySafe(const NodeKey& key) const {
    return canvas.canvasController ? lv::findNeuronByKeySafe(*canvas.canvasController, key) : nullptr;
}

}  // namespace lv
