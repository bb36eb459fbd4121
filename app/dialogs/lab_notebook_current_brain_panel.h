#pragma once

#include <QPointF>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "app/state/change_notifier.h"
#include "core/brain_codec/brain_annotation.h"

class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace lv {

class LabNotebookAnnotationRow;
class NotebookAddPill;

using BrainAnnotationList = std::vector<std::shared_ptr<BrainAnnotation>>;

// What the library dialog hands the current-brain panel at every build.
struct LabNotebookCurrentBrainPanelConfig {
    // The add pill sits in the header row when true, above the list otherwise.
    bool isLandscape = true;
    // The page's own list, shown as it is; the panel never changes it.
    const BrainAnnotationList* annotations = nullptr;
    std::shared_ptr<TextFieldController> nameController;
    std::shared_ptr<TextFieldController> descriptionController;
    std::function<void()> onAddAnnotation;
    std::function<void(const QString&)> onNameChanged;
    std::function<void(const QString&)> onDescriptionChanged;
    std::function<void(const std::shared_ptr<BrainAnnotation>&, int)> onOpenAnnotation;
    std::function<void(int)> onDeleteAnnotation;
    std::function<void(int from, int to)> onReorder;
    // The list's scroll position, owned by the dialog.
    std::shared_ptr<ScrollController> scrollController;
    // Keep scrolling the list by a delta every 16 ms, and stop.
    std::function<void(double delta)> onAutoScroll;
    std::function<void()> onStopAutoScroll;
    // Infinite: the panel takes the space it is given.
    double width = std::numeric_limits<double>::infinity();
    double height = std::numeric_limits<double>::infinity();
};

// One build's view of a drag in progress.
struct LabNotebookDragState {
    int index = 0;
    double dragDelta = 0;
    double startY = 0;
    double startScroll = 0;
    double currentScroll = 0;
};

// The panel's own state: the drag in progress, if any. List-local y values
// are measured in the list area.
struct _LabNotebookCurrentBrainPanelState {
    std::optional<int> _dragIndex;
    double _dragDelta = 0;
    double _dragStartY = 0;
    double _dragStartScroll = 0;
};

// The library's Current Brain tab: the brain's name and description fields,
// the "Add Annotation" pill and the brain's annotations as rows that open on
// a tap, delete from their bin and move when dragged by their handle, the list
// scrolling by itself near its edges. It owns only the drag; every change goes
// through the dialog's callbacks.
class LabNotebookCurrentBrainPanel final : public QWidget {
    Q_OBJECT
public:
    // The drop arithmetic counts this many pixels a row; the moving copy is centred on the pointer with half of it.
    static constexpr double kRowPitch = 80;
    static constexpr double kEdgeZone = 40;
    static constexpr double kAutoScrollStep = 15;
    static constexpr int kSlideMs = 150;
    static constexpr int kNameLimit = 200;
    static constexpr int kDescriptionLimit = 500;

    explicit LabNotebookCurrentBrainPanel(LabNotebookCurrentBrainPanelConfig config, QWidget* parent = nullptr);
    ~LabNotebookCurrentBrainPanel() override;
    void setConfig(LabNotebookCurrentBrainPanelConfig config);
    const LabNotebookCurrentBrainPanelConfig& config() const { return config_; }

    // Where a drop would put the dragged row: its index moved by whole rows, rounded, kept in the list.
    static int dropTarget(const LabNotebookDragState& drag, int count);
    // −1 when entry `index` moves up a row to make room, +1 down, 0 when it stays.
    static int slideOf(const std::optional<LabNotebookDragState>& drag, int index, int count);

    // The drag handlers of a row's handle; the pointer is in global coordinates.
    void _startDrag(int index, QPointF global);
    void _updateDrag(QPointF global);
    void _endDrag();
    void _cancelDrag();
    std::optional<LabNotebookDragState> _dragState() const;
    ScrollController* _scrollController() const { return config_.scrollController.get(); }

    // Parts, for those who look at or press them.
    QLineEdit* nameField() const { return name_; }
    QLineEdit* descriptionField() const { return description_; }
    // The pill shown for the current shape.
    NotebookAddPill* addPill() const;
    QWidget* listArea() const { return listArea_; }
    QScrollArea* scrollArea() const { return scroll_; }
    QWidget* emptyState() const { return empty_; }
    const QList<LabNotebookAnnotationRow*>& rows() const { return rows_; }
    LabNotebookAnnotationRow* floatingRow() const { return floating_; }
    int entrySlide(int index) const;

protected:
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void apply();
    void rebuildRows();
    void placeRows(bool animate);
    void placeFloatingRow();
    void redrawDrag();
    double currentScroll() const;
    void bindControllers();
    void unbindControllers();
    NotebookAddPill* _addAnnotationPill(bool large);
    LabNotebookAnnotationRow* _annotationRow(const std::shared_ptr<BrainAnnotation>& annotation, int index);

    LabNotebookCurrentBrainPanelConfig config_;
    _LabNotebookCurrentBrainPanelState state_;
    // The list the rows were built from, to tell when it changed.
    BrainAnnotationList shown_;
    QLineEdit* name_ = nullptr;
    QLineEdit* description_ = nullptr;
    NotebookAddPill* smallPill_ = nullptr;
    NotebookAddPill* largePill_ = nullptr;
    QWidget* descriptionGap_ = nullptr;
    QVBoxLayout* listSection_ = nullptr;
    QWidget* empty_ = nullptr;
    QWidget* listArea_ = nullptr;  // whose box gives list-local coordinates
    QScrollArea* scroll_ = nullptr;
    QWidget* column_ = nullptr;
    QList<LabNotebookAnnotationRow*> rows_;
    std::vector<int> slides_;
    LabNotebookAnnotationRow* floating_ = nullptr;

    // The controllers followed, with their listener ids.
    std::shared_ptr<TextFieldController> boundName_, boundDescription_;
    std::shared_ptr<ScrollController> boundScroll_;
    int nameListener_ = 0, descriptionListener_ = 0, scrollListener_ = 0, scrollAttachment_ = 0;
};

}  // namespace lv
