// The lab notebook on the design page: annotation mode and its sub-states,
// the listener that turns canvas clicks into highlights and keeps the unsaved
// flag, and the save, delete, view and list operations behind the overlay
// card and the library's Current Brain tab.
#include <QDateTime>

#include "app/controllers/annotation_keys.h"
#include "app/dialogs/brain_library_state.h"
#include "app/pages/designbrain_page_state.h"
#include "canvas/presentation/state/infinite_canvas_controller.h"
#include "core/brain_codec/brain_annotation.h"
#include "core/foundation/ui_coroutine.h"

namespace lv {
namespace {

constexpr const char* kNoDescription = "No description";

// The card's description starts at its top once the card shows the new text.
void scrollDescriptionToStartAfterFrame(DesignBrainPageState& page) {
    QPointer<DesignBrainPageState> self = &page;
    page._schedulePostFrame([self] {
        if (!self || !self->_isPageActive()) return;
        auto& scroll = self->textFields.annotationScrollController;
        if (scroll.hasClients()) scroll.jumpTo(0);
    });
}

}  // namespace

// Puts the controller's annotation flags and the page's sub-state flags in
// the state of a new annotation (on) or of no annotation (off).
void DesignBrainPageState::_resetAnnotationState(bool on) {
    if (const auto& controller = canvas.canvasController) {
        controller->nodeMoveLocked = on;
        controller->annotationMode = on;
        controller->clearAnnotationHighlights();
        controller->annotationEditing = on;
    }
    textFields.tecAnnotationDescription.setText(QString());
    notebook.isEditingAnnotation = false;
    notebook.editingAnnotationIndex = -1;
    notebook.isSelectingAnnotation = on;
}

void DesignBrainPageState::_enterAnnotationMode() {
    _resetAnnotationState(true);
    setState([this] { notebook.isAnnotationMode = true; });
}

void DesignBrainPageState::_exitAnnotationMode() {
    _resetAnnotationState(false);
    setState([this] { notebook.isAnnotationMode = false; });
    QPointer<DesignBrainPageState> self = this;
    // Opening and closing an annotation is no edit, and the unsaved check
    // stays suspended until the move home ends, so the flag is as it was
    // unless something set it meanwhile: an edit or a save made during the
    // move, which stands. (The flag tells listeners of changes only, so
    // putting back the value it had when nothing changed it would do nothing.)
    // A home move cut short (Play stops the canvas animation) still ends the
    // viewing, or the unsaved check would stay suspended for good.
    const auto endViewing = [self] {
        if (self) self->notebook.isViewingAnnotation = false;
    };
    _animateCanvasToReset(true, endViewing, endViewing);
}

void DesignBrainPageState::_controllerAnnotation() {
    const auto& controller = canvas.canvasController;
    if (!controller) return;
    auto& statics = DesignBrainPageStatics::instance();
    if (notebook.isAnnotationMode && controller->hasSelection()) {
        // The notebook consumes the click: nothing stays selected, and the
        // listeners after this one never see the selection.
        const std::vector<NodePtr> clicked = controller->selection();
        controller->deselectAll();
        if (notebook.isSelectingAnnotation) {
            for (const NodePtr& node : clicked) {
                // The fixed robot nodes and the link-tail handle are no neurons to mark.
                if (!node || node->isSensory != 0 || node->value == -1) continue;
                const QString text = node->id();
                if (!controller->annotationHighlightKeys.erase(text)) controller->annotationHighlightKeys.insert(text);
            }
            controller->notifyListeners();
        }
        return;
    }

    const bool playing = services._simulationController.isSet() && (*services._simulationController)->isPlaying();
    if (document.isLoadingBrain || document.isSettlingAfterLoad || BrainLibraryState::instance().isSavingFromLibrary) {
        statics.brainHasUnsavedChanges.setValue(false);
    } else if (!playing && !controller->annotationMode && !notebook.isAnnotationMode && !notebook.isViewingAnnotation) {
        bool moved = false;
        for (const auto& [key, origin] : controller->dragOrigins)
            if (const NodePtr node = controller->getNode(key); node && node->offset != origin) moved = true;
        if (static_cast<int>(controller->nodes.size()) != document.cleanNodeCount ||
            static_cast<int>(controller->edges.size()) != document.cleanEdgeCount || moved)
            statics.brainHasUnsavedChanges.setValue(true);
    }
    if (!controller->nodes.empty()) statics.neuronSize = std::max(static_cast<int>(controller->nodes.size()) - 2, 0);
}

void DesignBrainPageState::_viewAnnotation(const std::shared_ptr<BrainAnnotation>& annotation, int index) {
    const auto& controller = canvas.canvasController;
    if (!annotation || !controller) return;
    notebook.isViewingAnnotation = true;
    controller->annotationHighlightKeys.clear();
    for (const QString& key : annotation->neuronKeys)
        if (const NodePtr node = annotation_keys::resolve(key, controller->nodes, document.annotationKeyMap))
            controller->annotationHighlightKeys.insert(node->id());
    controller->annotationHighlightEdges.clear();
    for (const QString& edgeString : annotation->edgeStrings)
        if (EdgePtr edge = annotation_keys::resolveEdge(edgeString, controller->nodes, controller->edges,
                                                        document.annotationKeyMap))
            controller->annotationHighlightEdges.insert(std::move(edge));

    _animateCanvasToAnnotation(*annotation);

    textFields.tecAnnotationDescription.setText(annotation->description);
    QPointer<DesignBrainPageState> self = this;
    scrollDescriptionToStartAfterFrame(*this);
    controller->nodeMoveLocked = true;
    controller->annotationMode = true;
    controller->notifyListeners();
    setState([this, index, &controller] {
        // Again: framing cancels a home move still running, which ends the previous viewing.
        notebook.isViewingAnnotation = true;
        notebook.isAnnotationMode = true;
        notebook.isEditingAnnotation = true;
        notebook.editingAnnotationIndex = index;
        notebook.isSelectingAnnotation = false;
        controller->annotationEditing = false;
    });
    // The card takes the focus so that the arrow keys step through the list.
    _schedulePostFrame([self] {
        if (self && self->_isPageActive()) self->textFields.annotationFocusNode.setValue(true);
    });
}

UiFuture<void> DesignBrainPageState::_saveAnnotation() {
    const auto epoch = _captureContinuationEpoch();
    if (!epoch) return readyFuture();
    UiFuture<void> future = _saveAnnotationOwned(*epoch);
    _trackResourceFuture(QStringLiteral("annotation_save"), future);
    return future;
}

UiFuture<void> DesignBrainPageState::_saveAnnotationOwned(std::int64_t epoch) {
    QPointer<DesignBrainPageState> self(this);
    const auto controller = canvas.canvasController;
    if (!controller) co_return;
    const auto& keyMap = document.annotationKeyMap;

    QStringList neuronKeys;
    for (const QString& text : controller->annotationHighlightKeys) {
        const NodePtr node = annotation_keys::nodeWithKeyText(controller->nodes, text);
        neuronKeys.push_back(node ? annotation_keys::annotationKeyOf(*node, keyMap) : text);
    }
    QStringList edgeStrings;
    for (const EdgePtr& edge : controller->annotationHighlightEdges)
        if (edge) edgeStrings.push_back(annotation_keys::edgeStringOf(*edge, controller->nodes, keyMap));
    const QString description = textFields.tecAnnotationDescription.text().trimmed();

    if (neuronKeys.isEmpty() && edgeStrings.isEmpty()) {
        _exitAnnotationMode();
        co_return;
    }

    const QByteArray thumbnail = co_await _captureAnnotationThumbnail();
    if (!self || !self->_isContinuationCurrent(epoch)) co_return;

    const bool editing = notebook.isEditingAnnotation;
    const int index = notebook.editingAnnotationIndex;
    auto& list = document.brainAnnotations;
    const bool replaces = editing && index >= 0 && index < static_cast<int>(list.size()) && list[index];
    auto annotation = std::make_shared<BrainAnnotation>();
    annotation->id = replaces ? list[index]->id : QString::number(QDateTime::currentMSecsSinceEpoch());
    annotation->neuronKeys = neuronKeys;
    annotation->edgeStrings = edgeStrings;
    annotation->description = description.isEmpty() ? QString::fromLatin1(kNoDescription) : description;
    annotation->thumbnail = thumbnail;
    setState([&] {
        if (replaces)
            list[static_cast<std::size_t>(index)] = annotation;
        else
            list.push_back(annotation);
    });
    DesignBrainPageStatics::instance().brainHasUnsavedChanges.setValue(true);
    _exitAnnotationMode();
    // The user lands on the list that shows the new or changed annotation.
    co_await _openAnnotationListDialog();
}

void DesignBrainPageState::_deleteEditingAnnotation() {
    auto& list = document.brainAnnotations;
    const int index = notebook.editingAnnotationIndex;
    if (index >= 0 && index < static_cast<int>(list.size())) {
        setState([&] { list.erase(list.begin() + index); });
        DesignBrainPageStatics::instance().brainHasUnsavedChanges.setValue(true);
    }
    _exitAnnotationMode();
}

void DesignBrainPageState::_publishAnnotationsToLibrary() {
    QPointer<DesignBrainPageState> self = this;
    auto& library = BrainLibraryState::instance();
    library.currentBrainAnnotations = &document.brainAnnotations;
    library.onEnterAnnotationMode = [self] {
        if (self) self->_enterAnnotationMode();
    };
    library.onAnnotationsChanged = [self] {
        if (self) self->setState([] { DesignBrainPageStatics::instance().brainHasUnsavedChanges.setValue(true); });
    };
    library.onViewAnnotation = [self](const std::shared_ptr<BrainAnnotation>& annotation, int index) {
        if (self) self->_viewAnnotation(annotation, index);
    };
}

void DesignBrainPageState::_withdrawAnnotationsFromLibrary() {
    auto& library = BrainLibraryState::instance();
    if (library.currentBrainAnnotations != &document.brainAnnotations) return;
    library.currentBrainAnnotations = nullptr;
    library.onEnterAnnotationMode = nullptr;
    library.onAnnotationsChanged = nullptr;
    library.onViewAnnotation = nullptr;
}

UiFuture<void> DesignBrainPageState::_openAnnotationListDialog() {
    if (!mounted()) co_return;
    _publishAnnotationsToLibrary();
    co_await _showLoadBrainChooser();
}

void DesignBrainPageState::setBrainAnnotations(std::vector<std::shared_ptr<BrainAnnotation>> annotations) {
    // Assigned in place: the library dialog holds this very list.
    document.brainAnnotations = std::move(annotations);
}

// ---- The card's callbacks

void DesignBrainPageState::_onAnnotationEdit() {
    setState([this] { notebook.isSelectingAnnotation = true; });
    if (canvas.canvasController) canvas.canvasController->annotationEditing = true;
    scrollDescriptionToStartAfterFrame(*this);
}

void DesignBrainPageState::_onAnnotationCancelEdit() {
    const auto& list = document.brainAnnotations;
    const int index = notebook.editingAnnotationIndex;
    if (index >= 0 && index < static_cast<int>(list.size()) && list[index])
        textFields.tecAnnotationDescription.setText(list[index]->description);
    setState([this] { notebook.isSelectingAnnotation = false; });
    if (canvas.canvasController) canvas.canvasController->annotationEditing = false;
    textFields.annotationFocusNode.setValue(true);
}

void DesignBrainPageState::_onAnnotationStep(int delta) {
    const int index = notebook.editingAnnotationIndex + delta;
    if (index < 0 || index >= static_cast<int>(document.brainAnnotations.size())) return;
    _viewAnnotation(document.brainAnnotations[static_cast<std::size_t>(index)], index);
}

bool DesignBrainPageState::_onAnnotationKey(const QKeyEvent& event) {
    if (event.type() != QEvent::KeyPress || notebook.isSelectingAnnotation) return false;
    const int index = notebook.editingAnnotationIndex;
    const int count = static_cast<int>(document.brainAnnotations.size());
    switch (event.key()) {
        case Qt::Key_Left:
        case Qt::Key_Up:
            if (index > 0) _onAnnotationStep(-1);
            return true;
        case Qt::Key_Right:
        case Qt::Key_Down:
            if (index < count - 1) _onAnnotationStep(1);
            return true;
        default:
            return false;
    }
}

void DesignBrainPageState::_toggleAnnotationHighlight(const NodePtr& node) {
    const auto& controller = canvas.canvasController;
    const bool playing = services._simulationController.isSet() && (*services._simulationController)->isPlaying();
    if (!node || !controller || playing || !notebook.isAnnotationMode || !notebook.isSelectingAnnotation) return;
    const QString text = node->id();
    if (!controller->annotationHighlightKeys.erase(text)) controller->annotationHighlightKeys.insert(text);
    controller->notifyListeners();
}

}  // namespace lv
