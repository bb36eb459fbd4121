// What the annotation card over the canvas is given: the page's annotation
// state, and the page operation each of its controls runs.
#include <QKeyEvent>
#include <QPointer>

#include "app/features/lab_notebook/lab_notebook_annotation_overlay_card.h"
#include "app/pages/designbrain_page_state.h"

namespace lv {

LabNotebookAnnotationOverlayCardConfig DesignBrainPageState::_annotationCardConfig(QSizeF window) {
    QPointer<DesignBrainPageState> self(this);
    const bool landscape = window.width() > window.height();
    const int index = notebook.editingAnnotationIndex;
    const int count = static_cast<int>(document.brainAnnotations.size());
    LabNotebookAnnotationOverlayCardConfig c;
    c.isLandscape = landscape;
    c.isViewingExisting = notebook.isEditingAnnotation;
    c.isSelecting = notebook.isSelectingAnnotation;
    c.annotationIndex = index;
    c.annotationCount = count;
    c.descriptionController = &textFields.tecAnnotationDescription;
    c.scrollController = &textFields.annotationScrollController;
    c.focusNode = &textFields.annotationFocusNode;
    c.autofocus = notebook.isEditingAnnotation;
    // The framing of an opened annotation leaves room for a 300-wide card in landscape.
    c.width = landscape ? 300.0 : std::clamp(window.width() - 40 - geometry.safePadding, 300.0, 420.0);
    c.onClose = [self] {
        if (self) self->_exitAnnotationMode();
    };
    c.onSave = [self] {
        if (self) self->_saveAnnotation();
    };
    c.onDelete = [self] {
        if (self) self->_deleteEditingAnnotation();
    };
    if (index > 0)
        c.onPrev = [self] {
            if (self) self->_onAnnotationStep(-1);
        };
    if (index < count - 1)
        c.onNext = [self] {
            if (self) self->_onAnnotationStep(1);
        };
    c.onEdit = [self] {
        if (self) self->_onAnnotationEdit();
    };
    c.onCancelEdit = [self] {
        if (self) self->_onAnnotationCancelEdit();
    };
    c.onKeyEvent = [self](const QKeyEvent& event) { return self && self->_onAnnotationKey(event); };
    return c;
}

}  // namespace lv
