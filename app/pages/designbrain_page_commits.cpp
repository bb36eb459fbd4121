// The page's entry points for the edge cards: which card the selected edge
// opens, the commits of what the user typed or dragged on a card, and the
// staged weight of the selected edge. The work is done by EdgeMenus and
// CardCommits.
#include "app/controllers/card_commits.h"
#include "app/controllers/edge_menus.h"
#include "app/state/state_error.h"
#include "app/pages/designbrain_page_state.h"
#include "canvas/presentation/state/infinite_canvas_controller.h"

namespace lv {
namespace {

// Builds a new CardCommits for each call and binds the page by reference. Each caller uses the
// result at once and drops it, so these references never outlive the call.
CardCommits commitsFor(DesignBrainPageState& page) {
    CardCommits::Hooks hooks;
    hooks.rebuild = [&page] { page.setState(); };
    // Goes through _markBrainUnsaved, so commits made while a brain is loading or settling leave
    // the unsaved flag alone.
    hooks.markUnsaved = [&page] { page._markBrainUnsaved(); };
    hooks.liveCell = [&page](const NodePtr& s, const NodePtr& t, const QString& kind, double v) {
        page.updateLiveConnectionBuffer(s, t, kind, v);
    };
    hooks.linkSpeaker = [&page](const QString& text) { page.linkSpeakerConnection(text); };
    hooks.linkMicrophone = [&page] { page.linkMicrophoneConnection(); };
    return CardCommits(page.document, page.cards, page.textFields, page.engine, page._requireCanvas(), page._engineBuffers(),
                       DesignBrainPageStatics::instance().neuronSize, std::move(hooks));
}

}  // namespace

void DesignBrainPageState::_markBrainUnsaved() {
    // Edits that happen while a brain loads or settles belong to the load, not to the user, so
    // they do not mark the brain unsaved.
    if (document.isLoadingBrain || document.isSettlingAfterLoad) return;
    DesignBrainPageStatics::instance().brainHasUnsavedChanges.setValue(true);
}

// Builds a new EdgeMenus with the page's hooks and the shared sensory and area-size maps, then
// lets it pick the menu for the current selection.
void DesignBrainPageState::selectEdgeMenuType() {
    auto& statics = DesignBrainPageStatics::instance();
    EdgeMenus::Hooks hooks;
    hooks.isPlaying = [this] { return _isSimulationPlaying(); };
    hooks.rebuild = [this] { setState(); };
    hooks.clearMenus = [this] {
        // Uses the controller directly, with no null check.
        canvas.canvasController->deselectAll();
        clearUIMenu();
    };
    hooks.liveCell = [this](const NodePtr& s, const NodePtr& t, const QString& kind, double v) {
        updateLiveConnectionBuffer(s, t, kind, v);
    };
    hooks.dumpMotorColumns = [this](const QString& label) { _dumpMotorBufferColumns(label); };
    hooks.prepareMicrophone = [this] { _selectMicrophoneEdge(); };
    EdgeMenus(document, cards, textFields, engine, fixedNodes, statics.nodeLeftEyeSensor(), *statics.mapSensoryNeuron,
              *statics.mapAreaSize, _requireCanvas(), _engineBuffers(), std::move(hooks))
        .selectEdgeMenuType();
}

// Each of the four weight text fields commits through its own CardCommits method; each call builds
// a new CardCommits.
void DesignBrainPageState::submitWeightA(const QString& text) { commitsFor(*this).submitWeightA(text); }
void DesignBrainPageState::submitWeightB(const QString& text) { commitsFor(*this).submitWeightB(text); }
void DesignBrainPageState::submitWeightC(const QString& text) { commitsFor(*this).submitWeightC(text); }
void DesignBrainPageState::submitWeightD(const QString& text) { commitsFor(*this).submitWeightD(text); }

void DesignBrainPageState::submitDelayConnection(const QString& text) {
    commitsFor(*this).submitDelayConnection(text);
}

void DesignBrainPageState::submitFrequencyConnection(const QString& text) {
    commitsFor(*this).submitFrequencyConnection(text);
}

void DesignBrainPageState::submitSynapticConnection(const QString& text) {
    commitsFor(*this).submitSynapticConnection(text);
}

void DesignBrainPageState::setDataOnLeave() {
    // The cards close on every empty press; without a canvas there is nothing to commit.
    if (canvas.canvasController) commitsFor(*this).setDataOnLeave();
}

void DesignBrainPageState::_stagePendingConnectionEdit(const EdgePtr& edge, const NodePtr& source,
                                                       PendingConnectionEditKind kind, const NodePtr& target,
                                                       double weight) {
    // With no canvas, staging is skipped without effect.
    if (!canvas.canvasController) return;
    // Hands over the page's pending-edit slot itself, together with the quiesced and playing
    // flags, so CardCommits can fill or replace the pending edit.
    commitsFor(*this).stagePendingConnectionEdit(canvas._pendingConnectionEdit, lifecycle._isQuiesced,
                                                 _isSimulationPlaying(), edge, source, kind, target, weight);
}

void DesignBrainPageState::_flushPendingConnectionEditIfSelectionChanged() {
    if (!canvas._pendingConnectionEdit) return;
    // Without a canvas, a pending edit is dropped instead of flushed.
    if (!canvas.canvasController) {
        canvas._pendingConnectionEdit.reset();
        return;
    }
    commitsFor(*this).flushPendingConnectionEditIfSelectionChanged(canvas._pendingConnectionEdit,
                                                                   lifecycle._isQuiesced || !mounted());
}

void DesignBrainPageState::_setPendingConnectionEdit(std::shared_ptr<PendingConnectionEdit> edit) {
    // Replaces any pending edit; passing null clears it.
    canvas._pendingConnectionEdit = std::move(edit);
}

}  // namespace lv
