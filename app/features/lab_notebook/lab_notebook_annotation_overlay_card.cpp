/*
 * Shows one lab-notebook annotation on a white, shadowed card. The card has a title row with a
 * close control, a prompt or a navigation row, a description field, and a row of action buttons.
 * The constructor calls build once to create the fixed widgets, and apply rebuilds the rows and
 * restyles the field from config_ on every setConfig. While the card is visible, bind attaches it
 * to the config's text, scroll and focus controllers and keeps each in step with the field, with
 * syncingText_ stopping text from echoing back and forth. unbind detaches them again on hide, on a
 * controller change and in the destructor. Keys are offered first to the config's onKeyEvent
 * handler.
 */
#include "app/features/lab_notebook/lab_notebook_annotation_overlay_card.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyle>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>

#include "ui/common/soft_shadow.h"

namespace lv {
namespace {

using namespace notebookstyle;

constexpr int kPadding = 14;
constexpr int kCloseSize = 32;
constexpr int kReadOnlyLineHeight = 22;
constexpr int kDocumentMargin = 6;
// The background colour for the description box while it is read-only; the editable field is
// white.
constexpr QRgb kReadOnlyTint = 0xFFF8F1FA;

// The close control: a grey disc with a cross.
class CloseControl final : public TapDarken {
public:
    // The size is fixed at kCloseSize, which the title row mirrors with an equal spacing.
    explicit CloseControl(QWidget* parent) : TapDarken(parent) {
        setObjectName(QStringLiteral("annotationClose"));
        setFixedSize(kCloseSize, kCloseSize);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // The disc turns a darker grey while pressed; the cross glyph is inset 8 px from every
        // edge.
        p.setBrush(QColor(isPressed() ? 0xFFD5D5D5 : kNeutralGrey));
        p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        paintNotebookGlyph(p, NotebookGlyph::close, QRectF(rect()).adjusted(8, 8, -8, -8), QColor(kDarkText));
    }
};

}  // namespace

NotebookButton* LabNotebookAnnotationOverlayCard::_annBtn(const QColor& background, const QColor& foreground,
                                                          const QString& label, std::function<void()> onTap,
                                                          int height, std::optional<NotebookGlyph> icon) {
    NotebookButton::Look look;
    look.background = background;
    look.foreground = foreground;
    look.label = label;
    look.height = height;
    look.iconBefore = icon;
    // A white button gets a kRowBorder outline, since the card body it sits on is also white. The
    // button is created with no parent and is reparented when added to a row layout.
    if (background == QColor(Qt::white)) look.border = QColor(kRowBorder);
    return new NotebookButton(std::move(look), std::move(onTap));
}

NotebookButton* LabNotebookAnnotationOverlayCard::_navBtn(bool enabled, const QString& label,
                                                          std::function<void()> onTap,
                                                          std::optional<NotebookGlyph> iconBefore,
                                                          std::optional<NotebookGlyph> iconAfter) {
    NotebookButton::Look look;
    // A disabled button is drawn in grey with muted text, and enabled is also passed to
    // NotebookButton.
    look.background = QColor(enabled ? kAccent : kDisabledGrey);
    look.foreground = enabled ? QColor(Qt::white) : QColor(kMutedText);
    look.label = label;
    look.height = 36;
    look.minWidth = 72;
    look.iconBefore = iconBefore;
    look.iconAfter = iconAfter;
    return new NotebookButton(std::move(look), std::move(onTap), enabled);
}

LabNotebookAnnotationOverlayCard::LabNotebookAnnotationOverlayCard(LabNotebookAnnotationOverlayCardConfig config,
                                                                   QWidget* parent)
    : QWidget(parent), config_(std::move(config)) {
    setObjectName(QStringLiteral("annotationOverlayCard"));
    setAttribute(Qt::WA_TranslucentBackground);
    // The card is the focus scope of the arrow keys.
    setFocusPolicy(Qt::StrongFocus);
    // build must come first, because apply writes into the widgets it creates.
    build();
    apply();
}

void LabNotebookAnnotationOverlayCard::build() {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(kPadding, 12, kPadding, kPadding + 4);
    column_->setSpacing(10);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    close_ = new CloseControl(this);
    close_->onTap = [this] {
        if (auto action = config_.onClose) action();
    };
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("annotationTitle"));
    title_->setAlignment(Qt::AlignCenter);
    title_->setFont(notebookFont(font(), 17, true));
    titleRow->addWidget(close_);
    titleRow->addWidget(title_, 1);
    // As wide as the close control, so that the title stays centred.
    titleRow->addSpacing(kCloseSize);
    column_->addLayout(titleRow);

    prompt_ = new QLabel(QStringLiteral("Select neurons & synapses to annotate"), this);
    prompt_->setObjectName(QStringLiteral("annotationPrompt"));
    prompt_->setAlignment(Qt::AlignCenter);
    prompt_->setWordWrap(true);
    prompt_->setFont(notebookFont(font(), 14, true));
    column_->addWidget(prompt_);

    description_ = new QTextEdit(this);
    description_->setObjectName(QStringLiteral("annotationDescription"));
    description_->setAcceptRichText(false);
    description_->setFrameShape(QFrame::NoFrame);
    description_->document()->setDocumentMargin(kDocumentMargin);
    QFont text = font();
    text.setPixelSize(15);
    description_->setFont(text);
    description_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    description_->installEventFilter(this);
    description_->viewport()->installEventFilter(this);
    column_->addWidget(description_);

    // Every text change refits the field's height. The text is pushed to the bound controller only
    // when the change did not come from the controller or from apply, both of which set
    // syncingText_.
    connect(description_, &QTextEdit::textChanged, this, [this] {
        refitDescription();
        TextFieldController* text = binding_ ? binding_->liveText() : nullptr;
        if (syncingText_ || !text) return;
        syncingText_ = true;
        text->setText(description_->toPlainText());
        syncingText_ = false;
    });
    // The field's scroll position is sent to a bound scroll controller, so the controller follows
    // user scrolling.
    connect(description_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (ScrollController* scroll = binding_ ? binding_->liveScroll() : nullptr) scroll->setValue(value);
    });
    // The focus node is told whether focus is now on the card or inside it. The connection is kept
    // so the destructor can cut it before the base class moves focus.
    focusWatch_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (FocusNode* focus = binding_ ? binding_->liveFocus() : nullptr)
            focus->setValue(now && (now == this || isAncestorOf(now)));
    });
}

LabNotebookAnnotationOverlayCard::~LabNotebookAnnotationOverlayCard() {
    // The base class hands the focus on as it goes, which must not reach this half-destroyed card.
    disconnect(focusWatch_);
    unbind();
}

void LabNotebookAnnotationOverlayCard::setConfig(LabNotebookAnnotationOverlayCardConfig config) {
    // Controllers are compared by pointer. Only a change of any of the three drops the old binding
    // and clears controllersGone_, so that the new set may bind in apply.
    const bool sameControllers = config.descriptionController == config_.descriptionController &&
                                 config.scrollController == config_.scrollController &&
                                 config.focusNode == config_.focusNode;
    if (!sameControllers) {
        unbind();
        controllersGone_ = false;
    }
    config_ = std::move(config);
    apply();
}

QString LabNotebookAnnotationOverlayCard::title() const { return title_->text(); }

void LabNotebookAnnotationOverlayCard::apply() {
    const auto& c = config_;
    // Every control reads its action when tapped, so a build that replaced the config meanwhile is honoured.
    const auto run = [this](std::function<void()> LabNotebookAnnotationOverlayCardConfig::*member) {
        return [this, member] {
            if (auto action = config_.*member) action();
        };
    };
    setFixedWidth(static_cast<int>(std::lround(c.width)));
    // The index is zero-based: index 2 of 5 reads "Annotation 3 of 5".
    title_->setText(c.isViewingExisting ? QStringLiteral("Annotation %1 of %2").arg(c.annotationIndex + 1).arg(c.annotationCount)
                                        : QStringLiteral("New Annotation"));

    // The second row: navigation for an existing annotation, the prompt for a new one.
    prompt_->setVisible(!c.isViewingExisting);
    // The navigation row is rebuilt just after the prompt, which stays in the layout while hidden,
    // so the row keeps the second position.
    replaceRow(navRow_, navLayout_, column_->indexOf(prompt_) + 1);
    navButtons_.clear();
    if (c.isViewingExisting) {
        const bool hasPrevious = c.annotationIndex > 0;
        // Next is available only below the last index: index 4 of 5 has none, and index 0 has no
        // Prev. Both are also disabled while selecting, or when their callback is empty.
        const bool hasNext = c.annotationIndex < c.annotationCount - 1;
        // While editing, leaving the annotation goes only through the card's own end controls.
        navButtons_ << _navBtn(hasPrevious && !c.isSelecting && c.onPrev, QStringLiteral("Prev"),
                               run(&LabNotebookAnnotationOverlayCardConfig::onPrev), NotebookGlyph::back);
        if (c.isSelecting)
            navButtons_ << _annBtn(QColor(kNeutralGrey), QColor(kDarkText), QStringLiteral("Cancel"),
                                   run(&LabNotebookAnnotationOverlayCardConfig::onCancelEdit), 36);
        else
            navButtons_ << _annBtn(Qt::white, QColor(kDarkText), QStringLiteral("Edit"),
                                   run(&LabNotebookAnnotationOverlayCardConfig::onEdit), 36, NotebookGlyph::edit);
        navButtons_ << _navBtn(hasNext && !c.isSelecting && c.onNext, QStringLiteral("Next"),
                               run(&LabNotebookAnnotationOverlayCardConfig::onNext), std::nullopt,
                               NotebookGlyph::forward);
        for (auto* button : navButtons_) navLayout_->addWidget(button, 1);
    }
    navRow_->setVisible(c.isViewingExisting);

    // The description: a field while selecting, else read-only text in a tinted box.
    const bool editable = c.isSelecting;
    description_->setReadOnly(!editable);
    description_->setTextInteractionFlags(editable ? Qt::TextEditorInteraction
                                                   : Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Read-only text always shows a scroll bar, which refitDescription subtracts from the text
    // width. The editable field never shows one and grows instead.
    description_->setVerticalScrollBarPolicy(editable ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAlwaysOn);
    description_->setPlaceholderText(editable ? QStringLiteral("Describe what the selected items do...") : QString());
    description_->setStyleSheet(QStringLiteral("QTextEdit#annotationDescription { background: %1; border: %2; border-radius: 10px; }")
                                    .arg(editable ? QStringLiteral("white") : QColor(kReadOnlyTint).name(),
                                         editable ? QStringLiteral("1px solid #EEEEEE") : QStringLiteral("none")));
    const QString text = c.descriptionController ? c.descriptionController->text() : QString();
    // Only differing text is written, and it is written under syncingText_ so the textChanged
    // handler does not send it back to the controller.
    if (description_->toPlainText() != text) {
        syncingText_ = true;
        description_->setPlainText(text);
        syncingText_ = false;
    }

    // The bottom row: Cancel and Save Annotation for a new one, Save Changes and Delete while editing.
    replaceRow(bottomRow_, bottomLayout_, column_->indexOf(description_) + 1);
    bottomButtons_.clear();
    // A new annotation gets Cancel and Save Annotation, and an existing one being edited gets Save
    // Changes and Delete. An existing one that is only being viewed gets no buttons, so the row is
    // hidden.
    if (!c.isViewingExisting) {
        bottomButtons_ << _annBtn(QColor(kNeutralGrey), QColor(kDarkText), QStringLiteral("Cancel"),
                                  run(&LabNotebookAnnotationOverlayCardConfig::onClose));
        bottomButtons_ << _annBtn(QColor(kAccent), Qt::white, QStringLiteral("Save Annotation"),
                                  run(&LabNotebookAnnotationOverlayCardConfig::onSave));
    } else if (c.isSelecting) {
        bottomButtons_ << _annBtn(QColor(kAccent), Qt::white, QStringLiteral("Save Changes"),
                                  run(&LabNotebookAnnotationOverlayCardConfig::onSave));
        QColor faint(kDeleteRed);
        faint.setAlphaF(0.1);
        bottomButtons_ << _annBtn(faint, QColor(kDeleteRed), QStringLiteral("Delete"),
                                  run(&LabNotebookAnnotationOverlayCardConfig::onDelete), 38, NotebookGlyph::remove);
    }
    for (auto* button : bottomButtons_) bottomLayout_->addWidget(button, 1);
    bottomRow_->setVisible(!bottomButtons_.isEmpty());

    refitDescription();
    // Binding happens here only while visible; otherwise showEvent binds later. adjustSize then
    // shrinks or grows the card to its rebuilt rows.
    if (isVisible()) bind();
    adjustSize();
}

// row and layout are replaced through the references, so the caller's members point at the new
// row, which is inserted at index at of the column.
QWidget* LabNotebookAnnotationOverlayCard::replaceRow(QWidget*& row, QHBoxLayout*& layout, int at) {
    // The old row goes later: one of its buttons may be running this build.
    if (row) {
        column_->removeWidget(row);
        row->hide();
        row->deleteLater();
    }
    row = new QWidget(this);
    layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    column_->insertWidget(at, row);
    return row;
}

void LabNotebookAnnotationOverlayCard::refitDescription() {
    const bool editable = config_.isSelecting;
    const int scrollBar = editable ? 0 : style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, description_);
    // The field width is the card width less both paddings, floored at 40. For example, a 320 px
    // card gives a 292 px field. With a 12 px read-only scroll bar, the text wraps at 292 - 12 - 2
    // = 278 px.
    const int width = static_cast<int>(std::lround(config_.width)) - 2 * kPadding;
    description_->setFixedWidth(std::max(40, width));
    description_->document()->setTextWidth(std::max(20, width - scrollBar - 2));
    const double content = description_->document()->size().height();
    int height;
    if (editable) {
        // Grows with its text from the least to the most lines, then scrolls.
        const double line = QFontMetricsF(description_->font()).lineSpacing();
        // The margins are the document margin on both sides plus 2 px; a height of content + 2 is
        // then clamped between the line counts for minLines and maxLines.
        const double margins = 2 * kDocumentMargin + 2;
        height = static_cast<int>(std::ceil(std::clamp(content + 2, minLines() * line + margins, maxLines() * line + margins)));
    } else {
        // Never taller than its line budget: a long text scrolls inside the box.
        height = static_cast<int>(std::ceil(std::min(content + 2, double(maxLines() * kReadOnlyLineHeight))));
    }
    description_->setFixedHeight(height);
}

void LabNotebookAnnotationOverlayCard::bind() {
    const auto& c = config_;
    // Nothing happens when already bound, or when a bound controller has gone and the controllers
    // have not changed since.
    if (binding_ || controllersGone_) return;
    Binding b;
    QPointer<LabNotebookAnnotationOverlayCard> self(this);
    if (c.descriptionController && !c.descriptionController->isDisposed()) {
        // A fresh token is captured by each listener and also stored in the Binding. The QPointer
        // self makes every listener do nothing once the card is gone.
        auto token = std::make_shared<char>();
        b.text = c.descriptionController;
        b.textAlive = token;
        b.textListener = b.text->addListener([self, token] {
            TextFieldController* text = self && self->binding_ ? self->binding_->liveText() : nullptr;
            if (!text || self->syncingText_ || self->description_->toPlainText() == text->text()) return;
            self->syncingText_ = true;
            self->description_->setPlainText(text->text());
            self->syncingText_ = false;
        });
    }
    if (c.scrollController && !c.scrollController->isDisposed()) {
        auto token = std::make_shared<char>();
        b.scroll = c.scrollController;
        b.scrollAlive = token;
        QPointer<QScrollBar> bar = description_->verticalScrollBar();
        // The attachment reports the scroll bar's maximum as the scroll extent, or 0 after the bar
        // is deleted.
        b.scrollAttachment = b.scroll->attach([bar] { return bar ? double(bar->maximum()) : 0.0; });
        b.scrollListener = b.scroll->addListener([self, bar, token] {
            ScrollController* scroll = self && self->binding_ ? self->binding_->liveScroll() : nullptr;
            if (!scroll || !bar) return;
            const int target = static_cast<int>(std::lround(scroll->offset()));
            if (bar->value() != target) bar->setValue(target);
        });
    }
    if (c.focusNode && !c.focusNode->isDisposed()) {
        auto token = std::make_shared<char>();
        b.focus = c.focusNode;
        b.focusAlive = token;
        b.focusListener = b.focus->addListener([self, token] {
            FocusNode* focus = self && self->binding_ ? self->binding_->liveFocus() : nullptr;
            if (!focus) return;
            const QWidget* now = QApplication::focusWidget();
            const bool within = now && (now == self || self->isAncestorOf(now));
            // The focus listener only ever takes focus: when the node reports focus that lies
            // outside the card, the card takes it. Losing focus is left to the focusChanged watch.
            if (focus->value() && !within) self->setFocus(Qt::OtherFocusReason);
        });
    }
    // The binding is stored last, and every listener checks binding_, so none acts before the
    // whole set is attached.
    binding_ = b;
}

void LabNotebookAnnotationOverlayCard::unbind() {
    if (!binding_) return;
    const Binding b = *binding_;
    // binding_ is cleared before listeners are removed, so any listener fired meanwhile finds no
    // binding and returns.
    binding_.reset();
    // Records whether any previously bound controller is no longer live. bind then refuses to
    // rebind until setConfig brings a different set of controllers.
    controllersGone_ = (b.text && !b.liveText()) || (b.scroll && !b.liveScroll()) || (b.focus && !b.liveFocus());
    if (auto* text = b.liveText()) text->removeListener(b.textListener);
    if (auto* scroll = b.liveScroll()) {
        scroll->removeListener(b.scrollListener);
        scroll->detach(b.scrollAttachment);
    }
    if (auto* focus = b.liveFocus()) focus->removeListener(b.focusListener);
}

void LabNotebookAnnotationOverlayCard::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    bind();
    // Binding on show lets the field pick up the controller's current state; autofocus then gives
    // the card itself focus, not the field.
    if (config_.autofocus) setFocus(Qt::OtherFocusReason);
}

void LabNotebookAnnotationOverlayCard::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A hidden card stops following its controllers until it is shown again.
    unbind();
}

bool LabNotebookAnnotationOverlayCard::offerKey(const QKeyEvent& event) {
    auto handler = config_.onKeyEvent;
    // Returns false when no handler is set, leaving the key to the normal handling.
    return handler && handler(event);
}

void LabNotebookAnnotationOverlayCard::keyPressEvent(QKeyEvent* event) {
    if (offerKey(*event)) {
        // A handled key is accepted so it goes no further; any other key continues through the
        // default handling to the parent.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool LabNotebookAnnotationOverlayCard::eventFilter(QObject* watched, QEvent* event) {
    const bool onDescription = watched == description_ || watched == description_->viewport();
    if (!onDescription) return QWidget::eventFilter(watched, event);
    const bool editable = config_.isSelecting;
    if (event->type() == QEvent::KeyPress && watched == description_) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Read-only text lets the card's keys through first; the field keeps its own while typing.
        if (!editable) return offerKey(*key);
        // Shift with Return or Enter is not caught here, so it still inserts a line break in the
        // field.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !(key->modifiers() & Qt::ShiftModifier)) {
            // The keyboard's done action: typing ends and the card keeps the focus.
            setFocus(Qt::OtherFocusReason);
            return true;
        }
        return false;
    }
    if (event->type() == QEvent::Wheel && editable && watched == description_->viewport()) {
        // A wheel or trackpad moves the text by its own delta, never past either end.
        auto* wheel = static_cast<QWheelEvent*>(event);
        const double line = QFontMetricsF(description_->font()).lineSpacing();
        // Pixel deltas are used as they are. Otherwise each 120-unit wheel notch scrolls three
        // lines: one notch down with an 18 px line gives 54 px.
        const double delta = !wheel->pixelDelta().isNull() ? -wheel->pixelDelta().y()
                                                          : -wheel->angleDelta().y() / 120.0 * 3 * line;
        QScrollBar* bar = description_->verticalScrollBar();
        // When the scroll controller has clients, it takes the jump and moves the bar through its
        // listener. Otherwise the bar is moved directly, clamped to its range. The event is
        // consumed either way.
        if (binding_ && binding_->scroll && binding_->scroll->hasClients())
            binding_->scroll->jumpTo(binding_->scroll->offset() + delta);
        else
            bar->setValue(static_cast<int>(std::lround(std::clamp(bar->value() + delta, 0.0, double(bar->maximum())))));
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

NotebookButton* LabNotebookAnnotationOverlayCard::button(const QString& label) const {
    // Navigation buttons are searched before bottom buttons, and the first label match wins; null
    // means no button has that label.
    for (const auto* list : {&navButtons_, &bottomButtons_})
        for (auto* b : *list)
            if (b->label() == label) return b;
    return nullptr;
}

QStringList LabNotebookAnnotationOverlayCard::navigationLabels() const {
    QStringList labels;
    for (auto* b : navButtons_) labels << b->label();
    return labels;
}

QStringList LabNotebookAnnotationOverlayCard::bottomLabels() const {
    QStringList labels;
    for (auto* b : bottomButtons_) labels << b->label();
    return labels;
}

void LabNotebookAnnotationOverlayCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The body is inset more at the bottom (6 px) than at the top (2 px), leaving room for the
    // shadow cast 2 px downward. The translucent background set in the constructor leaves the
    // corners outside it clear.
    const QRectF body = QRectF(rect()).adjusted(3, 2, -3, -6);
    QPainterPath shape;
    shape.addRoundedRect(body, 14, 14);
    paintSoftShadow(p, shape, QPointF(0, 2), 1.5, QColor(0, 0, 0, 50));
    p.fillPath(shape, Qt::white);
}

}  // namespace lv
