// The page's side of the tick: engine payloads into the robot command list,
// the robot step's reading of them, the simulation frame, and the live plot
// that follows the selection while a brain plays.
#include <QDebug>

#include "core/foundation/error_text.h"
#include "app/pages/designbrain_page_state.h"
#include "canvas/presentation/state/infinite_canvas_controller.h"
#include "core/foundation/app_log.h"
#include "native/engine_buffers.h"

namespace lv {
namespace {

// Milliseconds between switching the engine's plotted index and refreshing the plot for it.
constexpr int kPlaySelectionWaitMs = 32;

// True only when the neuron has a pin entry equal to the given pin. A neuron pinned to the other
// pin counts as unpinned here.
bool pinnedAs(const OrderedMap<int, int>& pins, int neuron, int pin) {
    const auto it = pins.find(neuron);
    return it != pins.end() && it->second == pin;
}

}  // namespace

// ageMs is how old the payload is; a negative age counts as 0, so madeAtMs is never later than
// now. For example, now 10000 with age 40 gives 9960. Nothing is queued without a current epoch or
// a simulation seam, the seam may also refuse, and only an admitted future is tracked.
void DesignBrainPageState::updateFromSimulation(const QString& text, std::int64_t ageMs) {
    const auto epoch = _captureContinuationEpoch();
    if (!epoch || !services._simulationSeam.isSet()) return;
    QPointer<DesignBrainPageState> self(this);
    const std::int64_t madeAtMs = deps_.clock->nowMs() - std::max<std::int64_t>(ageMs, 0);
    const std::optional<UiFuture<void>> admitted =
        (*services._simulationSeam)->admitBufferCallback([self, text, madeAtMs, epoch]() -> UiFuture<void> {
            if (!self) return readyFuture();
            return self->_updateFromSimulation(text, madeAtMs, *epoch);
        });
    if (admitted) _trackResourceFuture(QStringLiteral("simulation_message_update"), *admitted);
}

UiFuture<void> DesignBrainPageState::_updateFromSimulation(const QString& text, std::int64_t madeAtMs,
                                                          std::int64_t) {
    // A payload admitted before the page began to quiesce is still queued:
    // the epoch is not checked again here.
    QPointer<DesignBrainPageState> self(this);
    // Pushes onto the robot command list are serialized by this mutex. The Unlock guard releases
    // it when the callback leaves, even if push_back throws.
    return engine._simulationUpdateMutex.acquire().then([self, text, madeAtMs] {
        if (!self) return;
        struct Unlock {
            AsyncMutex& mutex;
            ~Unlock() { mutex.release(); }
        } unlock{self->engine._simulationUpdateMutex};
        (*self->services._robotSession)->commandList.push_back({text, madeAtMs});
    });
}

void DesignBrainPageState::_publishSimFrame() {
    // Skips the whole frame while quiescing or once the publisher is disposed.
    if (lifecycle._isQuiesced || services._simFramePublisher->isDisposed()) return;
    // Until the engine has buffers there is no wave and no head to read.
    EngineBuffers* buffers = services.engineMemory ? services.engineMemory->engineBuffers() : nullptr;
    int waveHead = 0;
    std::vector<double> wave1, wave2;
    if (buffers) {
        const BufView<std::int16_t> positions = buffers->positionsBufView();
        // The wave head is the first entry of the positions buffer; a null or empty view keeps 0.
        if (!positions.isNull() && !positions.isEmpty()) waveHead = positions.get(0);
        wave1 = Nativec::canvasBufferBytes1().toVector();
        wave2 = Nativec::canvasBufferBytes2().toVector();
    }
    const SimFrame published = services._simFramePublisher->publish(SimFramePublisher::buildLiveFrame(
        play.plotNeuronIndex1, play.plotNeuronIndex2, robotLink.userNeuronValues, std::move(wave1), std::move(wave2),
        waveHead));
    // Every published frame is also summarized to the shared capture service.
    DesignBrainPageStatics::instance().captureService()->recordSimFrameSummary(published);
}

void DesignBrainPageState::_chooseLivePlot() {
    // The widget key follows the plotted pair: indices 4 and -1 give "4_-1", and with both at -1
    // the key is cleared.
    if (play.plotNeuronIndex1 == -1 && play.plotNeuronIndex2 == -1)
        play.waveWidget.key.reset();
    else
        play.waveWidget.key = QStringLiteral("%1_%2").arg(play.plotNeuronIndex1).arg(play.plotNeuronIndex2);
}

void DesignBrainPageState::_onControllerPlaySelectionChanged() {
    // Runs the stored selection body as a tracked future, and only while mounted, not quiescing
    // and with a body set.
    if (lifecycle._isQuiesced || !mounted() || !canvas._controllerPlaySelectionBody.isSet()) return;
    const auto body = *canvas._controllerPlaySelectionBody;
    _trackResourceFuture(QStringLiteral("canvas_play_selection"), runAsFuture([body] { body(); }));
}

void DesignBrainPageState::_controllerPlaySelection() {
    const auto epoch = _captureContinuationEpoch();
    const auto& controller = canvas.canvasController;
    if (!epoch || !controller) return;
    auto& statics = DesignBrainPageStatics::instance();
    if (!controller->nodes.empty()) {
        // The controller's first two nodes are not neurons: 7 nodes give neuronSize 5, and a
        // single node gives 0. An empty node list leaves neuronSize unchanged.
        const int neurons = std::max(static_cast<int>(controller->nodes.size()) - 2, 0);
        if (statics.neuronSize != neurons) statics.neuronSize = neurons;
    }
    if (!controller->isPlaying) return;
    const std::vector<NodePtr> selected = controller->selection();
    if (selected.empty()) return;

    QPointer<DesignBrainPageState> self(this);
    auto dropUnpinned = [self] {
        if (!self) return;
        auto& play = self->play;
        auto nativec = self->services.nativec.isSet() ? *self->services.nativec : nullptr;
        // A plotted index is kept only if it is pinned to its own slot. Otherwise the engine's
        // selection for that slot is cleared and the index set to -1.
        if (play.plotNeuronIndex1 != -1 && !pinnedAs(play.livePinNeurons, play.plotNeuronIndex1, PlayFields::kPin1)) {
            if (nativec) nativec->changeIdxSelected(-1);
            play.plotNeuronIndex1 = -1;
        }
        if (play.plotNeuronIndex2 != -1 && !pinnedAs(play.livePinNeurons, play.plotNeuronIndex2, PlayFields::kPin2)) {
            if (nativec) nativec->changeIdxSelected2(-1);
            play.plotNeuronIndex2 = -1;
        }
        self->_chooseLivePlot();
        self->setState();
    };

    // Only the first selected node is looked up. Its position minus 2 is the neuron, so positions
    // 0 and 1 are never plotted.
    int position = -1;
    for (std::size_t k = 0; k < controller->nodes.size(); ++k)
        if (controller->nodes[k]->key == selected.front()->key) {
            position = static_cast<int>(k);
            break;
        }
    if (position >= 2) {
        const int neuron = position - 2;
        // The part of the widget key before '_' is the neuron now drawn. A missing or unparsable
        // key leaves -999, which never equals a neuron, since a neuron is at least 0.
        int plotted = -999;
        if (play.waveWidget.key) {
            bool ok = false;
            const int first = play.waveWidget.key->split(QLatin1Char('_')).front().toInt(&ok);
            if (ok) plotted = first;
        }
        // A neuron other than the drawn one switches the engine's first index now. After
        // kPlaySelectionWaitMs the plot is refreshed and dropUnpinned runs, unless the page is
        // gone or the epoch has changed by then. Reselecting the drawn neuron falls through to
        // dropUnpinned at once.
        if (neuron != plotted) {
            if (services.nativec.isSet()) (*services.nativec)->changeIdxSelected(neuron);
            play.plotNeuronIndex1 = neuron;
            _scheduleDelayed(kPlaySelectionWaitMs, [self, epoch, dropUnpinned] {
                if (!self || !self->_isContinuationCurrent(epoch)) return;
                self->_chooseLivePlot();
                self->setState();
                dropUnpinned();
            });
            return;
        }
    }
    dropUnpinned();
}

}  // namespace lv
