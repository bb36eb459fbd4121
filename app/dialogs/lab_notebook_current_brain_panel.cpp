/*
 * Shows the current brain's editable name and description above its annotation list, with
 * drag-to-reorder. apply() turns the config into widget state: it sets the maximum size and
 * switches between landscape and portrait layout. It keeps the fields and scroll position in step
 * with the config's controllers in both directions, and rebuilds the rows only when the annotation
 * list changes. During a drag, state_ drives redrawDrag(): each row's slide comes from
 * dropTarget(), rows animate to their new slots, and a raised, non-interactive copy follows the
 * pointer. Ending a drag reports onReorder only when the slot changed; a rebuild or a hide cancels
 * a drag without reporting.
 */
#include "app/dialogs/lab_notebook_current_brain_panel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <cmath>

#include "app/dialogs/brain_name_filter.h"
#include "app/dialogs/lab_notebook_annotation_row.h"
#include "app/dialogs/lab_notebook_parts.h"

namespace lv {
namespace {

using namespace notebookstyle;

// The empty list's picture: crossed-out notes.
class NoNotesIcon final : public QWidget {
public:
    // The empty list's icon, fixed at 64×64.
    explicit NoNotesIcon(QWidget* parent) : QWidget(parent) { setFixedSize(64, 64); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        paintNotebookGlyph(p, NotebookGlyph::noNotes, QRectF(rect()).adjusted(4, 4, -4, -4), QColor(0xFFBDBDBD));
    }
};

QLineEdit* plainField(const QString& hint, int pixels, bool bold, int limit, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setFrame(false);
    field->setPlaceholderText(hint);
    // Frameless and transparent, so the field looks like plain text on the white panel.
    field->setFont(notebookFont(field->font(), pixels, bold));
    // The limit stops typing; no counter is shown.
    field->setMaxLength(limit);
    field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    return field;
}

}  // namespace

LabNotebookCurrentBrainPanel::LabNotebookCurrentBrainPanel(LabNotebookCurrentBrainPanelConfig config, QWidget* parent)
    : QWidget(parent), config_(std::move(config)) {
    setObjectName(QStringLiteral("labNotebookCurrentBrainPanel"));
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);
    // build() runs first because apply() uses the widgets it creates.
    build();
    apply();
}

// Removes this panel's listeners and scroll attachment from controllers that are not yet disposed.
LabNotebookCurrentBrainPanel::~LabNotebookCurrentBrainPanel() { unbindControllers(); }

void LabNotebookCurrentBrainPanel::build() {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(8, 0, 8, 0);
    root->setSpacing(0);

    auto* header = new QWidget(this);
    header->setFixedHeight(59);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(10);
    name_ = plainField(QStringLiteral("Name this brain"), 22, true, kNameLimit, header);
    name_->setObjectName(QStringLiteral("brainNameField"));
    name_->setValidator(new BrainNameFilter(name_));
    headerRow->addWidget(name_, 1);
    // The small pill sits in the header and the large one above the list; apply() shows only one
    // of them, according to the orientation.
    smallPill_ = _addAnnotationPill(false);
    headerRow->addWidget(smallPill_, 0, Qt::AlignVCenter);
    root->addWidget(header);

    description_ = plainField(QStringLiteral("Describe this brain..."), 15, false, kDescriptionLimit, this);
    description_->setObjectName(QStringLiteral("brainDescriptionField"));
    root->addWidget(description_);
    // Shown only in landscape.
    descriptionGap_ = new QWidget(this);
    descriptionGap_->setFixedHeight(6);
    root->addWidget(descriptionGap_);

    auto* section = new QWidget(this);
    listSection_ = new QVBoxLayout(section);
    listSection_->setSpacing(0);
    largePill_ = _addAnnotationPill(true);
    listSection_->addWidget(largePill_, 0, Qt::AlignHCenter);
    // apply() finds this spacing by its position, item 1 of the section, so nothing may be
    // inserted before it.
    listSection_->addSpacing(10);

    // The empty state and listArea_ share the section's stretch; apply() shows exactly one of
    // them.
    empty_ = new QWidget(section);
    empty_->setObjectName(QStringLiteral("annotationsEmpty"));
    auto* emptyColumn = new QVBoxLayout(empty_);
    emptyColumn->addStretch(1);
    emptyColumn->addWidget(new NoNotesIcon(empty_), 0, Qt::AlignHCenter);
    auto* emptyTitle = new QLabel(QStringLiteral("No annotations yet"), empty_);
    emptyTitle->setObjectName(QStringLiteral("annotationsEmptyTitle"));
    emptyTitle->setFont(notebookFont(font(), 17, true));
    emptyTitle->setStyleSheet(QStringLiteral("color: #616161;"));
    emptyTitle->setAlignment(Qt::AlignCenter);
    auto* emptyHint = new QLabel(QStringLiteral("Tap + to highlight neurons and explain their role."), empty_);
    emptyHint->setObjectName(QStringLiteral("annotationsEmptyHint"));
    emptyHint->setFont(notebookFont(font(), 13));
    emptyHint->setStyleSheet(QStringLiteral("color: #9E9E9E;"));
    emptyHint->setAlignment(Qt::AlignCenter);
    emptyHint->setWordWrap(true);
    emptyColumn->addWidget(emptyTitle);
    emptyColumn->addWidget(emptyHint);
    emptyColumn->addStretch(1);
    listSection_->addWidget(empty_, 1);

    listArea_ = new QWidget(section);
    listArea_->setObjectName(QStringLiteral("annotationListArea"));
    // The scroll area is not in a layout. The resize filter sizes it to listArea_ and re-places
    // the floating row, which is also a child of listArea_ and therefore does not scroll with the
    // rows.
    listArea_->installEventFilter(this);
    scroll_ = new QScrollArea(listArea_);
    scroll_->setObjectName(QStringLiteral("annotationList"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The column has no layout: placeRows() positions the rows by hand, and the filter re-runs it
    // when the column's width changes.
    column_ = new QWidget;
    column_->installEventFilter(this);
    scroll_->setWidget(column_);
    for (QWidget* white : {static_cast<QWidget*>(column_), scroll_->viewport()}) {
        QPalette palette = white->palette();
        palette.setColor(QPalette::Window, Qt::white);
        white->setPalette(palette);
        white->setAutoFillBackground(true);
    }
    listSection_->addWidget(listArea_, 1);
    root->addWidget(section, 1);

    connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) {
        // textEdited fires only for user edits, not for setText, so updates pushed in from the
        // controller do not echo back. An unchanged text is skipped.
        if (!config_.nameController || config_.nameController->text() == text) return;
        config_.nameController->setText(text);
        if (auto changed = config_.onNameChanged) changed(text);
    });
    connect(description_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (!config_.descriptionController || config_.descriptionController->text() == text) return;
        config_.descriptionController->setText(text);
        if (auto changed = config_.onDescriptionChanged) changed(text);
    });
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        // Pushes the bar's value to the bound scroll controller.
        if (boundScroll_ && !boundScroll_->isDisposed()) boundScroll_->setValue(value);
        // The drop position counts the scrolled distance, so the rows make room anew.
        if (state_._dragIndex) redrawDrag();
    });
}

NotebookAddPill* LabNotebookCurrentBrainPanel::_addAnnotationPill(bool large) {
    auto* pill = new NotebookAddPill(large, this);
    pill->onTap = [this] {
        if (auto add = config_.onAddAnnotation) add();
    };
    return pill;
}

LabNotebookAnnotationRow* LabNotebookCurrentBrainPanel::_annotationRow(const std::shared_ptr<BrainAnnotation>& annotation,
                                                                       int index) {
    auto* row = new LabNotebookAnnotationRow(annotation, index, {}, column_);
    row->onTap = [this, annotation, index] {
        // Taps and delete taps are ignored while a drag is running. The index captured here stays
        // valid because any change to the list rebuilds every row.
        if (state_._dragIndex) return;
        if (auto open = config_.onOpenAnnotation) open(annotation, index);
    };
    row->onDeleteTap = [this, index] {
        if (state_._dragIndex) return;
        if (auto remove = config_.onDeleteAnnotation) remove(index);
    };
    row->onDragStart = [this, index](QPointF global) { _startDrag(index, global); };
    row->onDragUpdate = [this](QPointF global) { _updateDrag(global); };
    row->onDragEnd = [this] { _endDrag(); };
    return row;
}

void LabNotebookCurrentBrainPanel::setConfig(LabNotebookCurrentBrainPanelConfig config) {
    config_ = std::move(config);
    apply();
}

void LabNotebookCurrentBrainPanel::apply() {
    const auto& c = config_;
    // An infinite width or height leaves that dimension unlimited.
    setMaximumSize(std::isfinite(c.width) ? static_cast<int>(c.width) : QWIDGETSIZE_MAX,
                   std::isfinite(c.height) ? static_cast<int>(c.height) : QWIDGETSIZE_MAX);
    smallPill_->setVisible(c.isLandscape);
    largePill_->setVisible(!c.isLandscape);
    // The spacing after the large pill belongs to it.
    if (auto* gap = listSection_->itemAt(1)->spacerItem())
        gap->changeSize(0, c.isLandscape ? 0 : 10, QSizePolicy::Minimum, QSizePolicy::Fixed);
    descriptionGap_->setVisible(c.isLandscape);
    // Portrait margins are 8 above and 76 below; landscape margins are 0 above and 8 below.
    listSection_->setContentsMargins(0, c.isLandscape ? 0 : 8, 0, c.isLandscape ? 8 : 76);
    // Invalidating makes the resized spacer and the new margins take effect.
    listSection_->invalidate();

    // Controllers are bound before their texts are read below.
    bindControllers();
    // Set only when different, so typing keeps its cursor.
    if (c.nameController && name_->text() != c.nameController->text()) name_->setText(c.nameController->text());
    if (c.descriptionController && description_->text() != c.descriptionController->text())
        description_->setText(c.descriptionController->text());

    const BrainAnnotationList none;
    const BrainAnnotationList& list = c.annotations ? *c.annotations : none;
    // Rebuilds when the contents differ or the row count no longer matches the list.
    if (list != shown_ || rows_.size() != static_cast<qsizetype>(list.size())) {
        // The rows a drag was measured against are gone.
        if (state_._dragIndex) _cancelDrag();
        shown_ = list;
        rebuildRows();
    }
    const bool hasRows = !shown_.empty();
    empty_->setVisible(!hasRows);
    listArea_->setVisible(hasRows);
    // The scroll position has a client only while the list is shown.
    if (boundScroll_ && !boundScroll_->isDisposed()) {
        if (hasRows && scrollAttachment_ == 0) {
            QPointer<QScrollBar> bar = scroll_->verticalScrollBar();
            // The attachment reports the bar's maximum. The QPointer makes it return 0 once the
            // bar is gone, and an id of 0 means not attached.
            scrollAttachment_ = boundScroll_->attach([bar] { return bar ? double(bar->maximum()) : 0.0; });
        } else if (!hasRows && scrollAttachment_ != 0) {
            boundScroll_->detach(scrollAttachment_);
            scrollAttachment_ = 0;
        }
    }
}

void LabNotebookCurrentBrainPanel::bindControllers() {
    // Unchanged controllers keep their existing listeners, so repeated apply() calls do not add
    // duplicates.
    if (boundName_ == config_.nameController && boundDescription_ == config_.descriptionController &&
        boundScroll_ == config_.scrollController)
        return;
    unbindControllers();
    // Listeners hold a QPointer, so a notification arriving after the panel is destroyed does
    // nothing.
    QPointer<LabNotebookCurrentBrainPanel> self(this);
    boundName_ = config_.nameController;
    boundDescription_ = config_.descriptionController;
    boundScroll_ = config_.scrollController;
    // Whoever else changes the texts (a brain opened, a new brain) is seen at once.
    if (boundName_ && !boundName_->isDisposed())
        nameListener_ = boundName_->addListener([self] {
            if (self && self->boundName_ && self->name_->text() != self->boundName_->text())
                self->name_->setText(self->boundName_->text());
        });
    if (boundDescription_ && !boundDescription_->isDisposed())
        descriptionListener_ = boundDescription_->addListener([self] {
            if (self && self->boundDescription_ && self->description_->text() != self->boundDescription_->text())
                self->description_->setText(self->boundDescription_->text());
        });
    if (boundScroll_ && !boundScroll_->isDisposed())
        scrollListener_ = boundScroll_->addListener([self] {
            if (!self || !self->boundScroll_) return;
            QScrollBar* bar = self->scroll_->verticalScrollBar();
            // The offset is rounded to the nearest pixel, and the bar is set only when it differs.
            // This keeps the valueChanged handler from pushing the same value back in a loop.
            const int target = static_cast<int>(std::lround(self->boundScroll_->offset()));
            if (bar->value() != target) bar->setValue(target);
        });
}

void LabNotebookCurrentBrainPanel::unbindControllers() {
    if (boundName_ && !boundName_->isDisposed()) boundName_->removeListener(nameListener_);
    if (boundDescription_ && !boundDescription_->isDisposed()) boundDescription_->removeListener(descriptionListener_);
    if (boundScroll_ && !boundScroll_->isDisposed()) {
        boundScroll_->removeListener(scrollListener_);
        if (scrollAttachment_ != 0) boundScroll_->detach(scrollAttachment_);
    }
    // Cleared even when the controller is disposed, so apply() attaches afresh to the next
    // controller.
    scrollAttachment_ = 0;
    boundName_.reset();
    boundDescription_.reset();
    boundScroll_.reset();
}

void LabNotebookCurrentBrainPanel::rebuildRows() {
    // Later, not now: a row being tapped or released may be running this build.
    for (auto* row : rows_) {
        row->hide();
        row->deleteLater();
    }
    rows_.clear();
    for (std::size_t i = 0; i < shown_.size(); ++i) {
        auto* row = _annotationRow(shown_[i], static_cast<int>(i));
        row->show();
        rows_ << row;
    }
    // Every slide starts at zero, with one entry per row.
    slides_.assign(shown_.size(), 0);
    // The column is tall enough for every row: 5 rows need 5 × kRowPitch, which gives the scroll
    // bar its range.
    column_->setMinimumHeight(static_cast<int>(shown_.size() * kRowPitch));
    placeRows(false);
}

void LabNotebookCurrentBrainPanel::placeRows(bool animate) {
    for (int i = 0; i < rows_.size(); ++i) {
        auto* row = rows_[i];
        // A row's slot is its index plus its slide: with a slide of -1, row 3 is placed at 2 ×
        // kRowPitch.
        const QPoint target(0, static_cast<int>((i + slides_[static_cast<std::size_t>(i)]) * kRowPitch));
        // Only the width follows the column; the height stays the row's fixed height.
        row->resize(column_->width(), row->height());
        auto* running = row->findChild<QPropertyAnimation*>();
        // An animation in flight is compared by its end value, so a row already heading to its
        // target is not restarted on every redraw.
        const QPoint heading = running ? running->endValue().toPoint() : row->pos();
        if (heading == target) continue;
        if (running) {
            // The old animation is stopped and deleted so each row has at most one, which is the
            // one findChild finds.
            running->stop();
            delete running;
        }
        if (!animate) {
            row->move(target);
            continue;
        }
        // Parented to the row and deleted when stopped, so a finished slide leaves nothing behind.
        auto* slide = new QPropertyAnimation(row, "pos", row);
        slide->setDuration(kSlideMs);
        slide->setEasingCurve(QEasingCurve::OutCubic);
        slide->setStartValue(row->pos());
        slide->setEndValue(target);
        slide->start(QAbstractAnimation::DeleteWhenStopped);
    }
}

double LabNotebookCurrentBrainPanel::currentScroll() const {
    if (!config_.scrollController) return scroll_->verticalScrollBar()->value();
    // With a controller that has no clients, the offset counts as 0.
    return config_.scrollController->hasClients() ? config_.scrollController->offset() : 0.0;
}

std::optional<LabNotebookDragState> LabNotebookCurrentBrainPanel::_dragState() const {
    if (!state_._dragIndex) return std::nullopt;
    return LabNotebookDragState{*state_._dragIndex, state_._dragDelta, state_._dragStartY, state_._dragStartScroll,
                                currentScroll()};
}

// Turns the drag distance, including any scrolling since the drag began, into whole rows and adds
// them to the start index, clamped to the list. Example: index 1 with a distance of 1.6 pitches
// rounds to 2, giving slot 3; in a 3-row list it clamps to 2. A distance of exactly half a pitch
// rounds to one row.
int LabNotebookCurrentBrainPanel::dropTarget(const LabNotebookDragState& drag, int count) {
    if (count <= 0) return 0;
    // std::round takes halves away from zero.
    const double rows = std::round((drag.dragDelta + drag.currentScroll - drag.startScroll) / kRowPitch);
    const double target = std::clamp(drag.index + rows, 0.0, double(count - 1));
    return static_cast<int>(target);
}

// The rows between the start slot and the drop slot shift one slot toward the start. Dragging 1 to
// 3 moves rows 2 and 3 up by one (-1); dragging 3 to 1 moves rows 1 and 2 down (+1). The dragged
// row itself keeps slide 0 and is drawn as a ghost.
int LabNotebookCurrentBrainPanel::slideOf(const std::optional<LabNotebookDragState>& drag, int index, int count) {
    if (!drag || drag->index == index) return 0;
    const int from = drag->index;
    const int to = dropTarget(*drag, count);
    if (from < to && from < index && index <= to) return -1;
    if (to < from && to <= index && index < from) return 1;
    return 0;
}

int LabNotebookCurrentBrainPanel::entrySlide(int index) const {
    // Indexes outside the list have no slide.
    return index >= 0 && index < static_cast<int>(slides_.size()) ? slides_[static_cast<std::size_t>(index)] : 0;
}

NotebookAddPill* LabNotebookCurrentBrainPanel::addPill() const { return config_.isLandscape ? smallPill_ : largePill_; }

// With no drag, every ghost is cleared and every slide becomes 0, which is how ending or
// cancelling restores the list.
void LabNotebookCurrentBrainPanel::redrawDrag() {
    const auto drag = _dragState();
    const int count = static_cast<int>(rows_.size());
    for (int i = 0; i < count; ++i) {
        rows_[i]->setGhost(drag && drag->index == i);
        slides_[static_cast<std::size_t>(i)] = slideOf(drag, i, count);
    }
    placeRows(true);
    placeFloatingRow();
}

void LabNotebookCurrentBrainPanel::placeFloatingRow() {
    const auto drag = _dragState();
    // No drag, or an index beyond the list, removes the floating copy.
    if (!drag || drag->index >= static_cast<int>(shown_.size())) {
        if (floating_) {
            floating_->hide();
            floating_->deleteLater();
            floating_ = nullptr;
        }
        return;
    }
    if (!floating_) {
        LabNotebookAnnotationRow::Options raised;
        raised.marginBelow = 0;
        raised.borderColor = QColor(0xFFBDBDBD);
        raised.interactive = false;
        raised.shadowRoom = 10;
        // The copy is non-interactive and has shadow room. It is parented to listArea_, above the
        // scroll area, so it follows the pointer rather than the scrolled content.
        floating_ = new LabNotebookAnnotationRow(shown_[static_cast<std::size_t>(drag->index)], drag->index, raised,
                                                 listArea_);
        floating_->setObjectName(QStringLiteral("floatingAnnotationRow"));
        floating_->show();
    }
    floating_->raise();
    // Its box stands 4 pixels from either edge, its middle on the pointer.
    const int room = floating_->options().shadowRoom;
    // startY plus the delta is the pointer's y within listArea_; subtracting half a pitch centres
    // the copy on it.
    const double top = drag->startY + drag->dragDelta - kRowPitch / 2;
    // The row's box is inset by room + 2 horizontally and room + 1 at the top. Subtracting those
    // puts the box's left edge at 4, and the added 2·room + 4 leaves the box W − 8 wide, so its
    // right edge is at W − 4.
    floating_->setGeometry(4 - room - 2, static_cast<int>(std::lround(top)) - room - 1, listArea_->width() - 8 + 2 * room + 4,
                           floating_->height());
}

void LabNotebookCurrentBrainPanel::_startDrag(int index, QPointF global) {
    // Indexes outside the list are ignored.
    if (index < 0 || index >= static_cast<int>(shown_.size())) return;
    state_._dragIndex = index;
    state_._dragStartY = listArea_->mapFromGlobal(global).y();
    state_._dragDelta = 0;
    // The scroll at the start is kept, so scrolling during the drag counts toward the drop slot.
    state_._dragStartScroll = currentScroll();
    redrawDrag();
}

void LabNotebookCurrentBrainPanel::_updateDrag(QPointF global) {
    if (!state_._dragIndex) return;
    const double y = listArea_->mapFromGlobal(global).y();
    state_._dragDelta = y - state_._dragStartY;
    redrawDrag();
    // Inside the top or bottom edge zone, the config's auto-scroll callback gets a negative or
    // positive step. Anywhere between, auto-scroll is stopped. The resulting scrolling comes back
    // through the bar's valueChanged handler, which redraws the drag.
    if (y < kEdgeZone) {
        if (auto scroll = config_.onAutoScroll) scroll(-kAutoScrollStep);
    } else if (y > listArea_->height() - kEdgeZone) {
        if (auto scroll = config_.onAutoScroll) scroll(kAutoScrollStep);
    } else if (auto stop = config_.onStopAutoScroll) {
        stop();
    }
}

void LabNotebookCurrentBrainPanel::_endDrag() {
    if (auto stop = config_.onStopAutoScroll) stop();
    // The drag is snapshotted before the state is reset, and the state is cleared and redrawn
    // before onReorder is called, so that callback may rebuild the list freely.
    const auto drag = _dragState();
    state_ = _LabNotebookCurrentBrainPanelState();
    redrawDrag();
    if (!drag || shown_.empty()) return;
    const int target = dropTarget(*drag, static_cast<int>(shown_.size()));
    // Dropped on its own place: nothing to report.
    if (target == drag->index) return;
    if (auto reorder = config_.onReorder) reorder(drag->index, target);
}

void LabNotebookCurrentBrainPanel::_cancelDrag() {
    // Auto-scroll is stopped even when no drag is running. Cancelling never reports a reorder.
    if (auto stop = config_.onStopAutoScroll) stop();
    if (!state_._dragIndex) return;
    state_ = _LabNotebookCurrentBrainPanelState();
    redrawDrag();
}

void LabNotebookCurrentBrainPanel::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (state_._dragIndex) _cancelDrag();
}

bool LabNotebookCurrentBrainPanel::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize) {
        if (watched == listArea_) {
            scroll_->setGeometry(listArea_->rect());
            placeFloatingRow();
        } else if (watched == column_) {
            placeRows(false);
        }
    }
    // Resize events are only observed, never consumed.
    return QWidget::eventFilter(watched, event);
}

}  // namespace lv
