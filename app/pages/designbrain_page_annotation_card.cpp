// The annotation card of the main screen: while annotation mode is on, the
// card over the canvas's top-right corner, built from the page's notebook
// state and wired to the page's notebook operations.
#include <algorithm>

#include "app/features/lab_notebook/lab_notebook_annotation_overlay_card.h"
#include "app/pages/designbrain_page.h"

namespace lv {

QWidget* DesignBrainPage::annotationCardLayer() {
    auto& s = *state_;
    if (!s.notebook.isAnnotationMode) {
        // The card goes with annotation mode; the scaffold deletes its layer.
        annotationCard_ = nullptr;
        return nullptr;
    }
    const auto& g = s.geometry;
    const bool landscape = width() > height();
    const int index = s.notebook.editingAnnotationIndex;
    const int count = static_cast<int>(s.document.brainAnnotations.size());
    QPointer<DesignBrainPageState> page = state_.get();
    const auto run = [page](void (DesignBrainPageState::*operation)()) {
        return [page, operation] {
            if (page) (page.data()->*operation)();
        };
    };
    const auto step = [page](int delta) {
        return [page, delta] {
            if (page) page->_onAnnotationStep(delta);
        };
    };

    LabNotebookAnnotationOverlayCardConfig config;
    config.isLandscape = landscape;
    config.isViewingExisting = s.notebook.isEditingAnnotation;
    config.isSelecting = s.notebook.isSelectingAnnotation;
    config.annotationIndex = index;
    config.annotationCount = count;
    config.descriptionController = &s.textFields.tecAnnotationDescription;
    config.scrollController = &s.textFields.annotationScrollController;
    config.focusNode = &s.textFields.annotationFocusNode;
    config.autofocus = s.notebook.isEditingAnnotation;
    config.onClose = run(&DesignBrainPageState::_exitAnnotationMode);
    if (index > 0) config.onPrev = step(-1);
    if (index < count - 1) config.onNext = step(1);
    config.onEdit = run(&DesignBrainPageState::_onAnnotationEdit);
    config.onCancelEdit = run(&DesignBrainPageState::_onAnnotationCancelEdit);
    // The save tracks itself on the page's guard.
    config.onSave = [page] {
        if (page) page->_saveAnnotation();
    };
    config.onDelete = run(&DesignBrainPageState::_deleteEditingAnnotation);
    config.onKeyEvent = [page](const QKeyEvent& event) { return page && page->_onAnnotationKey(event); };
    config.width = landscape ? 300.0 : std::clamp(width() - 40.0 - g.safePadding, 300.0, 420.0);

    if (annotationCard_)
        annotationCard_->setConfig(std::move(config));
    else
        annotationCard_ = new LabNotebookAnnotationOverlayCard(std::move(config));
    LayerAnchor anchor;
    anchor.top = g.safePaddingTop;
    anchor.right = g.safePadding + 20;
    return layer(annotationCardLayer_, annotationCard_, anchor);
}

}  // namespace lv
