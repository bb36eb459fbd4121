// The page's entry points for the settings of sensor and actuator edges; the
// work is done by SensorEdgeLinks.
#include "app/controllers/sensor_edge_links.h"
#include "app/state/state_error.h"
#include "app/pages/designbrain_page_state.h"
#include "canvas/presentation/state/infinite_canvas_controller.h"

namespace lv {
namespace {

// Forwards the page's sensor and actuator edge calls to a SensorEdgeLinks that edgeLinksFor builds
// on each call. It passes the document, cards, canvas controller, the shared neuron count, and the
// engine buffers or null when no engine memory is set. It also passes callbacks that write a live
// connection cell and rebuild the page. Every entry throws StateError when the canvas controller
// is missing.
SensorEdgeLinks edgeLinksFor(DesignBrainPageState& page) {
    if (!page.canvas.canvasController) throw StateError("the canvas is not set up");
    EngineBuffers* buffers = page.services.engineMemory ? page.services.engineMemory->engineBuffers() : nullptr;
    return SensorEdgeLinks(
        page.document, page.cards, *page.canvas.canvasController, buffers,
        DesignBrainPageStatics::instance().neuronSize,
        [&page](const NodePtr& source, const NodePtr& target, const QString& kind, double value) {
            page.updateLiveConnectionBuffer(source, target, kind, value);
        },
        [&page] { page.setState(); });
}

}  // namespace

// Each wrapper builds its own SensorEdgeLinks for the one call.
void DesignBrainPageState::linkMotorConnection(const QString& text) { edgeLinksFor(*this).linkMotorConnection(text); }

void DesignBrainPageState::linkSpeakerConnection(const QString& text) {
    edgeLinksFor(*this).linkSpeakerConnection(text);
}

void DesignBrainPageState::linkDistanceConnection(const QString& option, const NodePtr& source, const NodePtr& target,
                                                  const EdgePtr& edge) {
    edgeLinksFor(*this).linkDistanceConnection(option, source, target, edge);
}

void DesignBrainPageState::linkMicrophoneConnection() { edgeLinksFor(*this).linkMicrophoneConnection(); }

void DesignBrainPageState::_updateLedColor(const QString& hex, const QString& brightness) {
    edgeLinksFor(*this)._updateLedColor(hex, brightness);
}

void DesignBrainPageState::_updateLedAddress() { edgeLinksFor(*this)._updateLedAddress(); }

}  // namespace lv
