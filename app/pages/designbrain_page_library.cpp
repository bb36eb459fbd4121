// The brain library's way into the page, and the clean baseline that tells
// whether the brain on the page has changes that are not saved.
#include "app/dialogs/brain_library_state.h"
#include "app/dialogs/save_brain.h"
#include "app/pages/designbrain_page_state.h"
#include "canvas/presentation/state/infinite_canvas_controller.h"
#include "core/foundation/ui_coroutine.h"

namespace lv {

UiFuture<void> DesignBrainPageState::_showLoadBrainChooser() {
    if (!showLoadBrainDialog) return readyFuture();
    QPointer<DesignBrainPageState> self(this);
    return showLoadBrainDialog(
        [self](const QString& name, const QString& path) {
            return self ? self->selectSavedBrain(name, path) : readyFuture(false);
        },
        [self](const QString& title, const QString& description) {
            return self ? self->saveCurrentBrain(title, description) : readyFuture(QString());
        },
        document.brainStatusMap);
}

UiFuture<void> DesignBrainPageState::_admitLoadBrainControl(std::int64_t epoch) {
    QPointer<DesignBrainPageState> self(this);
    if (!_isContinuationCurrent(epoch)) co_return;
    auto& status = *document.brainStatusMap;
    const auto current = status.find(QStringLiteral("currentFileName"));
    if (current != status.end() && current->second.toString() == QLatin1String("-")) {
        status[QStringLiteral("isSavingBrain")] = 1;
        status[QStringLiteral("currentFileName")] = QStringLiteral("-");
    }
    // Annotation mode belongs to the open brain; the library may replace it.
    if (notebook.isAnnotationMode) _exitAnnotationMode();
    _publishAnnotationsToLibrary();
    const int generation = document.loadGeneration;
    try {
        co_await _showLoadBrainChooser();
    } catch (...) {
        // A dialog that failed leaves the page as a closed one does.
    }
    if (!self || !self->_isContinuationCurrent(epoch) || document.loadGeneration != generation) co_return;
    _restoreDesignInteractionAfterLoad();
    if (mounted()) setState();
}

UiFuture<void> DesignBrainPageState::_openSaveDialog() {
    if (lifecycle._isQuiesced || !element_) return readyFuture();
    QPointer<DesignBrainPageState> self(this);
    return saveBrainInfoDialog(
        element_,
        [self](const QString& title, const QString& description) {
            return self ? self->saveCurrentBrain(title, description) : readyFuture(QString());
        },
        *deps_.timers);
}

}  // namespace lv
