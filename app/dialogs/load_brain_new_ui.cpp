/*
 * Shows the brain library as a modal layer over the page: it paints a dimmed snapshot of the
 * page's window, centres a white card on it, and fills the card with a header of three tab pills
 * and a close cross, a stacked body holding either the current brain's notebook panel or the
 * shared listing panel, and a row of actions placed at the top or the bottom by the card's shape.
 * Every change of state goes through rebuild(), which refreshes header, body and actions from the
 * BrainLibraryState singleton in that order. Taps play the press sound when the button goes down
 * and run their action only once the pop sound has settled, through popThen(). Leaving is possible
 * only through closeDialog(), because reject() refuses until it has run. showLoadBrainDialog()
 * loads the sounds, checks the page's status map and reads the listing before it builds the
 * dialog, then waits for the dialog to finish and releases the sounds.
 */
#include "app/dialogs/load_brain_new_ui.h"

#include <QDebug>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <stdexcept>

#include "app/dialogs/load_brain_widgets.h"
#include "app/dialogs/lab_notebook_current_brain_panel.h"
#include "app/state/designbrain_page_statics.h"
#include "core/foundation/error_text.h"
#include "core/foundation/ui_coroutine.h"
#include "persistence/brain_file_store.h"
#include "ui/common/window_cover.h"

namespace lv {
namespace {

// The Current Brain tab pill takes the first of these; the listing tabs and the active Share
// action take the second.
constexpr QRgb kOrange = 0xFFFD8164;
constexpr QRgb kBlue = 0xFF1996FC;
// The ink of icons drawn white for dark grounds elsewhere.
constexpr QRgb kInk = 0xFF6B4F8F;

// noquote() keeps qDebug from wrapping the QString in quotes.
void console(const QString& line) { qDebug().noquote() << line; }

// A close cross for the header.
class CloseCross final : public TapDarken {
public:
    explicit CloseCross(QWidget* parent) : TapDarken(parent) {
        setObjectName(QStringLiteral("libraryClose"));
        setFixedSize(40, 40);
    }

protected:
    // A circle inset 2 pixels from the 40 by 40 widget, darker while pressed, under two
    // round-capped strokes that reach 7 pixels from the centre in each diagonal direction.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(isPressed() ? QColor(0xFFD5D5D5) : QColor(0xFFEEEEEE));
        p.drawEllipse(QRectF(rect()).adjusted(2, 2, -2, -2));
        p.setPen(QPen(QColor(0xDE000000), 2.2, Qt::SolidLine, Qt::RoundCap));
        const QPointF c = QRectF(rect()).center();
        p.drawLine(c + QPointF(-7, -7), c + QPointF(7, 7));
        p.drawLine(c + QPointF(7, -7), c + QPointF(-7, 7));
    }
};

// The card swallows taps so that they never reach the dark layer.
class DialogCard final : public QFrame {
public:
    using QFrame::QFrame;

protected:
    // Accepting the press stops Qt from passing it up to the dialog, so a tap on the card never
    // starts the barrier tap that closes the dialog.
    void mousePressEvent(QMouseEvent* event) override {
        console(QStringLiteral("SHIELD TAPPED"));
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
    // Replaces the frame's own painting with a white rectangle rounded by 16 pixels over the whole
    // card.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(rect()), 16, 16);
    }
};

// The header label, onTitleOrDescriptionEdited() and the destructor all read this same page-wide
// notifier.
ValueNotifier<bool>& dirtyFlag() { return DesignBrainPageStatics::instance().brainHasUnsavedChanges; }

}  // namespace

// ---- Host file panels

UiFuture<QString> QtBrainFilePanels::chooseBrainToImport(QWidget* parent) {
    // The native dialog runs to its end before this returns, so the future is ready at once; a
    // cancelled dialog gives an empty path.
    return readyFuture(QFileDialog::getOpenFileName(parent, QString(), QString(), QStringLiteral("Brain files (*.brain)")));
}

UiFuture<QString> QtBrainFilePanels::chooseShareTarget(QWidget* parent, const QString& suggestedName) {
    // The suggested name gets the .brain suffix appended, so callers pass the bare name.
    return readyFuture(QFileDialog::getSaveFileName(parent, QStringLiteral("Save Brain File"),
                                                    suggestedName + QStringLiteral(".brain"),
                                                    QStringLiteral("Brain files (*.brain)")));
}

// ---- The dialog

LoadBrainDialog::LoadBrainDialog(QWidget* parent, LibraryLoadEntry load, LibrarySaveEntry save,
                                 BrainLibraryEnvironment env)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::Dialog),
      load_(std::move(load)),
      save_(std::move(save)),
      env_(std::move(env)) {
    setObjectName(QStringLiteral("loadBrainDialog"));
    setModal(true);
    markAsWindowCover(*this);
    // With a parent the dialog covers its whole window and keeps a pixmap of it for paintEvent();
    // without one it only gets a fixed 1200 by 800 size.
    if (QWidget* window = parent ? parent->window() : nullptr) {
        // The page stays visible, dimmed, under the layer.
        backdrop_ = window->grab();
        setGeometry(coveringGeometry(*window));
    } else {
        resize(1200, 800);
    }
    // The frame comes before the listeners and the first rebuild, which use the tabs, body and
    // action holders it creates.
    buildFrame();
    // The keyboard goes to no text field until the user picks one: a key
    // still held from the page (a brain being driven with W) would type into
    // the brain's name and mark it unsaved.
    setFocusPolicy(Qt::StrongFocus);
    setFocus(Qt::OtherFocusReason);
    // The tab's label follows the dirty flag between rebuilds.
    QPointer<LoadBrainDialog> self(this);
    // The QPointer lets a notification that arrives after the dialog is gone do nothing; the
    // destructor also removes the listener.
    dirtyListener_ = dirtyFlag().addListener([self] {
        if (self) self->rebuildHeader();
    });
    // A brain that reaches the page while the library is open (a file handed
    // over by a second start) shows on the Current Brain tab at once, and on
    // My Brains, where it was copied. Taken after the load's own step: the
    // library's own loads record their brain first.
    brainFileListener_ = DesignBrainPageStatics::instance().brainFileChanged.addListener([self] {
        // The zero-delay timer runs the follow-up after the current event, and is owned by the
        // dialog, so it is dropped if the dialog goes first.
        if (self) QTimer::singleShot(0, self.data(), [self] {
            if (!self) return;
            self->followPageStatus();
            // self is checked again because followPageStatus() runs in between.
            if (self && self->selectedTab_ == myBrains) self->relistMyBrains();
        });
    });
    rebuild();
}

// During shutdown the page's notifiers may already be disposed; removing a listener is skipped for
// them.
LoadBrainDialog::~LoadBrainDialog() {
    if (!dirtyFlag().isDisposed()) dirtyFlag().removeListener(dirtyListener_);
    if (auto& changed = DesignBrainPageStatics::instance().brainFileChanged; !changed.isDisposed())
        changed.removeListener(brainFileListener_);
    // Cancels any running auto-scroll timer along with the dialog.
    stopScroll();
}

// For 1200 by 800 the shortest side is 800, so side 50, top 15, bottom 15 give QRect(50, 15, 1100,
// 770); for 500 by 400 it is (8, 8, 484, 392). std::max keeps a tiny window from giving a negative
// size.
QRect LoadBrainDialog::cardGeometry() const {
    // Margins by the window's shortest side; a desktop window has no insets.
    const int shortest = std::min(width(), height());
    const int side = shortest >= 600 ? 50 : 8;
    const int top = shortest >= 600 ? 15 : 8;
    const int bottom = shortest >= 600 ? 15 : 0;
    return QRect(side, top, std::max(0, width() - 2 * side), std::max(0, height() - top - bottom));
}

// The card counts as wide when its width beats its height less 70: 1100 by 770 puts the actions on
// top (1100 > 700), 384 by 792 puts them at the bottom.
bool LoadBrainDialog::actionsOnTop() const {
    const QRect card = cardGeometry();
    return card.width() > card.height() - 70;
}

void LoadBrainDialog::buildFrame() {
    card_ = new DialogCard(this);
    card_->setObjectName(QStringLiteral("libraryCard"));
    cardLayout_ = new QVBoxLayout(card_);
    cardLayout_->setContentsMargins(16, 12, 16, 12);
    cardLayout_->setSpacing(8);

    headerLayout_ = new QHBoxLayout;
    headerLayout_->setSpacing(8);
    auto* close = new CloseCross(card_);
    closeButton_ = close;
    close->onTapDown = [this] { playSound(BrainLibraryState::instance().buttonPressSound); };
    // Closing waits for the pop sound through popThen(), like every other tap.
    close->onTap = [this] { popThen([this] { closeDialog(); }); };
    headerLayout_->addWidget(close, 0, Qt::AlignTop);
    headerLayout_->addStretch(1);
    const struct {
        Tab tab;
        const char* label;
        QRgb color;
    } pills[] = {{currentBrain, "Current Brain", kOrange}, {myBrains, "My Brains", kBlue}, {exampleBrains, "Example Brains", kBlue}};
    for (const auto& pill : pills) {
        auto* widget = new LibraryTabPill(QString::fromLatin1(pill.label), QColor(pill.color), pill.tab == currentBrain, card_);
        widget->setObjectName(QStringLiteral("libraryTab%1").arg(pill.tab));
        tabs_[pill.tab] = widget;
        // The tab index is copied into a plain int for the lambdas to capture.
        const int tab = pill.tab;
        widget->onTapDown = [this] { playSound(BrainLibraryState::instance().buttonPressSound); };
        widget->onTap = [this, tab] {
            popThen([this, tab] {
                // Tapping the tab already shown does nothing; a real switch clears share and
                // delete mode first, so the new tab's actions and cards start without badges or
                // highlighted buttons.
                if (tab == selectedTab_) return;
                auto& library = BrainLibraryState::instance();
                library.isDeleteMode = false;
                library.isShareMode = false;
                switchTab(tab);
            });
        };
        headerLayout_->addWidget(widget, 0, Qt::AlignTop);
    }
    headerLayout_->addStretch(1);
    // rebuildActions() refills this holder's layout; its 8-pixel left margin keeps the buttons off
    // the divider drawn on its left edge.
    topActions_ = new QWidget(card_);
    topActions_->setObjectName(QStringLiteral("libraryTopActions"));
    new QHBoxLayout(topActions_);
    topActions_->layout()->setContentsMargins(8, 0, 0, 0);
    headerLayout_->addWidget(topActions_, 0, Qt::AlignTop);
    cardLayout_->addLayout(headerLayout_);

    const auto paintWhite = [](QWidget* widget) {
        QPalette palette = widget->palette();
        palette.setColor(QPalette::Window, Qt::white);
        widget->setPalette(palette);
        widget->setAutoFillBackground(true);
    };
    body_ = new QStackedWidget(card_);
    cardLayout_->addWidget(body_, 1);

    // The Current Brain tab: the brain's title and description and its lab notebook.
    currentPanel_ = new LabNotebookCurrentBrainPanel(notebookPanelConfig(), body_);
    paintWhite(currentPanel_);
    body_->addWidget(currentPanel_);
    // Watched by eventFilter(), which resyncs the notebook panel when the body's orientation
    // flips.
    body_->installEventFilter(this);

    // The two listing tabs share the controls row and one scrolling grid.
    buildListingPanel();

    bottomActions_ = new QFrame(card_);
    bottomActions_->setObjectName(QStringLiteral("libraryBottomActions"));
    bottomActions_->setStyleSheet(QStringLiteral("#libraryBottomActions { border-top: 1px solid #E0E0E0; background: white; }"));
    new QHBoxLayout(bottomActions_);
    cardLayout_->addWidget(bottomActions_);
    // Placed last, once every child exists, so the first layout of the card sees all of them.
    placeCard();
}

void LoadBrainDialog::placeCard() {
    // Any call before buildFrame() has created the card does nothing.
    if (card_) card_->setGeometry(cardGeometry());
}

// Only the edit that first makes the brain dirty rebuilds; later keystrokes find the flag already
// set and skip the rebuild.
void LoadBrainDialog::onTitleOrDescriptionEdited() {
    // The library's own edits mark the brain unsaved whatever the page is doing.
    if (!dirtyFlag().value()) {
        dirtyFlag().setValue(true);
        rebuild();
    }
}

// Header, body and actions are refreshed from the current library state; none of them keeps state
// the others depend on.
void LoadBrainDialog::rebuild() {
    console(QStringLiteral("REDRAW - LoadBrainDialog"));
    rebuildHeader();
    rebuildBody();
    rebuildActions();
}

void LoadBrainDialog::rebuildHeader() {
    // The three tabs are indexed 0 to 2 in tabs_, matching the order they were added in
    // buildFrame().
    for (int tab = 0; tab < 3; ++tab) tabs_[tab]->setSelected(tab == selectedTab_);
    tabs_[currentBrain]->setLabel(dirtyFlag().value() ? QStringLiteral("Current Brain (unsaved)")
                                                      : QStringLiteral("Current Brain"));
}

// Hands the panel a freshly built config, so orientation, annotations and callbacks all follow the
// current state.
void LoadBrainDialog::syncCurrentPanel() { currentPanel_->setConfig(notebookPanelConfig()); }

// WA_Resized is set only after Qt has given the body a real size, so an unlaid body falls back on
// actionsOnTop().
bool LoadBrainDialog::bodyIsLandscape() const {
    // Before the first layout the body has no size yet; the card's shape stands in for it.
    if (!body_ || body_->height() <= 0 || !body_->testAttribute(Qt::WA_Resized)) return actionsOnTop();
    return body_->width() > body_->height();
}

// Every callback holds a QPointer rather than this, because the panel may call it after the dialog
// has been deleted.
LabNotebookCurrentBrainPanelConfig LoadBrainDialog::notebookPanelConfig() {
    auto& library = BrainLibraryState::instance();
    LabNotebookCurrentBrainPanelConfig c;
    c.isLandscape = bodyIsLandscape();
    c.annotations = library.currentBrainAnnotations;
    c.nameController = DesignBrainPageStatics::instance().tecBrainName();
    c.descriptionController = DesignBrainPageStatics::instance().tecBrainDescription();
    QPointer<LoadBrainDialog> self(this);
    c.onAddAnnotation = [self] {
        if (!self) return;
        // Annotation mode is entered before the dialog closes, and self is checked again
        // afterwards.
        if (auto enter = BrainLibraryState::instance().onEnterAnnotationMode) enter();
        if (self) self->closeDialog();
    };
    c.onNameChanged = [self](const QString&) {
        if (self) self->onTitleOrDescriptionEdited();
    };
    // A title edit and a description edit are handled the same way.
    c.onDescriptionChanged = c.onNameChanged;
    c.onOpenAnnotation = [self](const std::shared_ptr<BrainAnnotation>& annotation, int index) {
        if (!self) return;
        // Taken first: closing lets the page run again.
        auto view = BrainLibraryState::instance().onViewAnnotation;
        self->closeDialog();
        if (view) view(annotation, index);
    };
    // An index outside the list returns false, so changeAnnotations() neither notifies nor
    // rebuilds.
    c.onDeleteAnnotation = [self](int index) {
        if (!self) return;
        self->changeAnnotations([index](std::vector<std::shared_ptr<BrainAnnotation>>& list) {
            if (index < 0 || index >= static_cast<int>(list.size())) return false;
            list.erase(list.begin() + index);
            return true;
        });
    };
    // The target index counts in the list after the removal: [A, B, C] with from 0 and to 2
    // becomes [B, C] and then [B, C, A]. Equal or out-of-range indices change nothing.
    c.onReorder = [self](int from, int to) {
        if (!self) return;
        self->changeAnnotations([from, to](std::vector<std::shared_ptr<BrainAnnotation>>& list) {
            const int count = static_cast<int>(list.size());
            if (from < 0 || from >= count || to < 0 || to >= count || from == to) return false;
            auto moved = list[static_cast<std::size_t>(from)];
            list.erase(list.begin() + from);
            list.insert(list.begin() + to, std::move(moved));
            return true;
        });
    };
    // startScroll() moves this same controller, holding it only weakly.
    c.scrollController = notebookScroll_;
    c.onAutoScroll = [self](double delta) {
        if (self) self->startScroll(delta);
    };
    c.onStopAutoScroll = [self] {
        if (self) self->stopScroll();
    };
    return c;
}

// The change reports whether it altered the list; only then are the page's listeners told and the
// dialog rebuilt.
void LoadBrainDialog::changeAnnotations(
    const std::function<bool(std::vector<std::shared_ptr<BrainAnnotation>>&)>& change) {
    auto& library = BrainLibraryState::instance();
    // An entry that is no longer there (the list changed meanwhile) changes nothing.
    if (!library.currentBrainAnnotations || !change(*library.currentBrainAnnotations)) return;
    if (auto changed = library.onAnnotationsChanged) changed();
    rebuild();
}

QLineEdit* LoadBrainDialog::titleField() const { return currentPanel_->nameField(); }

QLineEdit* LoadBrainDialog::descriptionField() const { return currentPanel_->descriptionField(); }

// The Current Brain tab only refreshes its panel; the listing tabs rebuild the controls row and
// the cards from library.listing, which switchTab() may have just emptied.
void LoadBrainDialog::rebuildBody() {
    if (selectedTab_ == currentBrain) {
        syncCurrentPanel();
        body_->setCurrentWidget(currentPanel_);
    } else {
        rebuildControls();
        rebuildGrid();
        body_->setCurrentWidget(listingPanel_);
    }
}

void LoadBrainDialog::rebuildActions() {
    const bool top = actionsOnTop();
    // Old buttons go later: the one tapped may be running this rebuild.
    for (QWidget* holder : {topActions_, bottomActions_})
        while (QLayoutItem* item = holder->layout()->takeAt(0)) {
            if (QWidget* widget = item->widget()) {
                widget->hide();
                widget->deleteLater();
            }
            delete item;
        }
    // actions_ is refilled below, in display order, for actionButton() and actionLabels().
    actions_.clear();
    auto& library = BrainLibraryState::instance();
    struct ActionItem {
        QString icon, label;
        std::function<void()> action;
        std::optional<QColor> tint;
    };
    std::vector<ActionItem> items;
    // Current Brain gets Save (not for an example brain), Save As or Save Copy, and New; My Brains
    // gets Import, Share and Delete; Example Brains gets none, so both holders end hidden.
    if (selectedTab_ == currentBrain) {
        if (!library.isExampleBrain)
            items.push_back({QStringLiteral("assets/icons/Save.svg"), QStringLiteral("Save"), [this] { saveBrain(); },
                         QColor(kInk)});
        items.push_back({QStringLiteral("assets/icons/SaveAs.svg"),
                         library.isExampleBrain ? QStringLiteral("Save As") : QStringLiteral("Save Copy"),
                         [this] { saveCopy(); }, {}});
        items.push_back({QStringLiteral("assets/icons/NewFile.svg"), QStringLiteral("New"), [this] { newBrain(); }, {}});
    } else if (selectedTab_ == myBrains) {
        items.push_back({QStringLiteral("assets/icons/Import.svg"), QStringLiteral("Import"), [this] { importBrain(); }, {}});
        items.push_back({QStringLiteral("assets/icons/Share.svg"), QStringLiteral("Share"), [this] { toggleShareMode(); },
                         library.isShareMode ? std::optional<QColor>(QColor(kBlue)) : std::nullopt});
        items.push_back({QStringLiteral("assets/icons/Delete.svg"), QStringLiteral("Delete"), [this] { toggleDeleteMode(); },
                         QColor(library.isDeleteMode ? 0xFFE96565 : kInk)});
    }
    // The holder follows actionsOnTop(), so a resize that changes the card's shape moves the
    // buttons on the next rebuild.
    QWidget* holder = top ? topActions_ : bottomActions_;
    auto* row = static_cast<QHBoxLayout*>(holder->layout());
    // At the bottom a stretch goes before the first button and after each one, spreading three
    // buttons over four equal gaps; on top they are packed together.
    if (!top) row->addStretch(1);
    for (const ActionItem& item : items) {
        auto* button = new LibraryActionButton(item.icon, item.label, !top, holder);
        button->setTint(item.tint);
        button->onTapDown = [this] { playSound(BrainLibraryState::instance().buttonPressSound); };
        // The action is copied into the tap handler, which outlives this loop's items vector.
        button->onTap = [this, action = item.action] { popThen(action); };
        row->addWidget(button);
        // A widget added to a holder that is already visible stays hidden until it is shown.
        button->show();
        if (!top) row->addStretch(1);
        actions_ << button;
    }
    topActions_->setVisible(top && !items.empty());
    bottomActions_->setVisible(!top && !items.empty());
    // A thin divider before the group at the top right.
    topActions_->setStyleSheet(QStringLiteral("#libraryTopActions { border-left: 1px solid #E0E0E0; }"));
}

// An index outside 0 to 2 gives null.
LibraryTabPill* LoadBrainDialog::tabPill(int tab) const { return tab >= 0 && tab < 3 ? tabs_[tab] : nullptr; }

// Gives the first button with that label, or null when the current tab has none such.
LibraryActionButton* LoadBrainDialog::actionButton(const QString& label) const {
    for (auto* button : actions_)
        if (button->label() == label) return button;
    return nullptr;
}

QStringList LoadBrainDialog::actionLabels() const {
    QStringList labels;
    for (auto* button : actions_) labels << button->label();
    return labels;
}

QList<BrainCardWidget*> LoadBrainDialog::cards() const { return cards_; }

QWidget* LoadBrainDialog::closeButton() const { return closeButton_; }

// Skipped when the library has no audio or the sound failed to load; a failed playback is ignored,
// and a throw is caught.
void LoadBrainDialog::playSound(const AudioSourcePtr& source) {
    const auto& library = BrainLibraryState::instance();
    if (!library.libraryAudio || !source) return;
    try {
        library.libraryAudio->play(source, false).ignoringErrors();
    } catch (...) {
        // A sound that cannot play is skipped.
    }
}

// The action waits for the pop sound's playback future, or runs from a ready future when there is
// no pop sound; it runs whether playback succeeds or fails, and only if the dialog still exists.
void LoadBrainDialog::popThen(std::function<void()> action) {
    const auto& library = BrainLibraryState::instance();
    UiFuture<void> started = readyFuture();
    if (library.libraryAudio && library.buttonPopSound) {
        try {
            started = library.libraryAudio->play(library.buttonPopSound, false).asVoid().ignoringErrors();
        } catch (...) {
        }
    }
    QPointer<LoadBrainDialog> self(this);
    started.onSettled([self, action = std::move(action)] {
        if (self && action) action();
    });
}

// Setting the flag first lets a reject() that follows go through; finishing the dialog emits
// finished, which showLoadBrainDialog() awaits.
void LoadBrainDialog::closeDialog() {
    console(QStringLiteral("CLOSING DIALOG (Valid Action)"));
    closePermitted_ = true;
    stopScroll();
    done(QDialog::Accepted);
}

void LoadBrainDialog::reject() {
    // Escape and the window's close ask to leave: only the dialog's own controls may.
    console(QStringLiteral("POP ATTEMPTED (System/Back). ALLOWED: ") +
            (closePermitted_ ? QStringLiteral("true") : QStringLiteral("false")));
    if (closePermitted_) QDialog::reject();
}

// The tab is shown at once with an empty listing, so the old cards go while the new listing loads;
// the Current Brain tab needs no listing and stops here.
UiFuture<void> LoadBrainDialog::switchTab(int tab) {
    QPointer<LoadBrainDialog> self(this);
    auto& library = BrainLibraryState::instance();
    selectedTab_ = tab;
    const int generation = ++listingGeneration_;
    library.listing = BrainListing();
    rebuild();
    if (tab == currentBrain) co_return;
    BrainListing listing;
    try {
        if (tab == myBrains) {
            listing = co_await loadBrainFiles(brainsFolder());
        } else {
            // loadExampleBrains() fills listing.infos through the reference and returns the file
            // paths, which are stored beside them.
            QStringList files = co_await loadExampleBrains(listing.infos, env_.examples);
            listing.files = files;
        }
    } catch (...) {
        // The grid stays empty.
        console(QStringLiteral("Brain listing failed: ") + errorText(std::current_exception()));
        co_return;
    }
    // Only the latest switch reaches the lists.
    if (!self || generation != self->listingGeneration_) co_return;
    library.listing = std::move(listing);
    rebuild();
}

// Raising the generation also makes a switchTab() still loading drop its result. A newer listing
// started on a live dialog wins; otherwise this one replaces the library's listing and a live
// dialog rebuilds.
UiFuture<void> LoadBrainDialog::relistMyBrains() {
    QPointer<LoadBrainDialog> self(this);
    const int generation = ++listingGeneration_;
    BrainListing listing = co_await loadBrainFiles(brainsFolder());
    if (self && generation != self->listingGeneration_) co_return;
    BrainLibraryState::instance().listing = std::move(listing);
    if (self) self->rebuild();
}

// documents_ is set by showLoadBrainDialog() right after construction.
QString LoadBrainDialog::brainsFolder() const { return brainsFolderIn(documents_); }

// Ticks every 16 ms, each moving the offset by the step: a step of 4 gives about 62 ticks a
// second, so roughly 250 pixels a second. Ticks do nothing while the controller has gone or has no
// clients.
void LoadBrainDialog::startScroll(double step) {
    // The first step stays in force until the scrolling stops.
    if (scrollTimer_) return;
    std::weak_ptr<ScrollController> position = notebookScroll_;
    scrollTimer_ = env_.timers->periodic(16, [position, step] {
        const auto scroll = position.lock();
        if (!scroll || !scroll->hasClients()) return;
        scroll->jumpTo(scroll->offset() + step);
    });
}

// Resetting the handle after cancelling lets the next startScroll() start a new timer.
void LoadBrainDialog::stopScroll() {
    if (scrollTimer_) scrollTimer_->cancel();
    scrollTimer_.reset();
}

// The timer handle lives in a shared pointer captured by its own callback, which keeps it alive
// until it fires; resetting it there breaks that cycle.
UiFuture<void> LoadBrainDialog::delay(int ms) {
    auto promise = std::make_shared<UiPromise<void>>();
    auto timer = std::make_shared<std::unique_ptr<TimerHandle>>();
    *timer = env_.timers->singleShot(ms, [promise, timer] {
        promise->setValue();
        timer->reset();
    });
    return promise->future();
}

// The snapshot of the page is stretched over the whole dialog, or a flat light grey stands in, and
// black at 0.54 opacity (alpha 137) is laid over it.
void LoadBrainDialog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (!backdrop_.isNull()) p.drawPixmap(rect(), backdrop_);
    else p.fillRect(rect(), QColor(0xFFF5F5F5));
    p.fillRect(rect(), QColor(0, 0, 0, static_cast<int>(0.54 * 255)));
}

void LoadBrainDialog::mousePressEvent(QMouseEvent* event) {
    // Only presses outside the card arrive here; the card accepts its own.
    barrierPress_ = event->position().toPoint();
    barrierDragged_ = false;
    event->accept();
}

void LoadBrainDialog::mouseMoveEvent(QMouseEvent* event) {
    // A move of more than 8 pixels, counted as horizontal plus vertical distance, turns the press
    // into a drag that will not close the dialog.
    if (barrierPress_ && (event->position().toPoint() - *barrierPress_).manhattanLength() > 8) {
        if (!barrierDragged_) console(QStringLiteral("BARRIER DRAG CAUGHT - IGNORING"));
        barrierDragged_ = true;
    }
}

// The press position, not the release position, decides whether the tap falls in the header zone.
void LoadBrainDialog::mouseReleaseEvent(QMouseEvent* event) {
    if (!barrierPress_) return;
    const QPoint at = *barrierPress_;
    barrierPress_.reset();
    if (barrierDragged_) return;
    if (at.y() < kHeaderSafetyZone) {
        console(QStringLiteral("BARRIER TAP IN HEADER SAFETY ZONE (Y < 100) - IGNORED"));
        return;
    }
    console(QStringLiteral("BARRIER TAPPED - CLOSING"));
    closeDialog();
    event->accept();
}

// The panel is resynced only when the orientation actually changed, not on every resize of the
// body.
bool LoadBrainDialog::eventFilter(QObject* watched, QEvent* event) {
    // The body is laid out after the dialog's own resize: only then is its shape known.
    if (watched == body_ && event->type() == QEvent::Resize && currentPanel_ &&
        currentPanel_->config().isLandscape != bodyIsLandscape())
        syncCurrentPanel();
    return QDialog::eventFilter(watched, event);
}

void LoadBrainDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // Grabbing the window behind sends this a resize before the frame exists.
    if (!card_) return;
    // The card is moved first so actionsOnTop() sees the new size, then the whole dialog rebuilds,
    // since the actions may change sides.
    placeCard();
    rebuild();
}

void LoadBrainDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // When the dialog sits in a graphics proxy, its geometry is recomputed to cover the parent's
    // window once it is shown.
    if (graphicsProxyWidget() && parentWidget()) setGeometry(coveringGeometry(*parentWidget()->window()));
    placeCard();
}

// ---- Opening

UiFuture<void> showLoadBrainDialog(QWidget* parent, LibraryLoadEntry load, LibrarySaveEntry save,
                                   std::shared_ptr<BrainStatusMap> status, BrainLibraryEnvironment env) {
    // The parent may be destroyed while the awaits below are pending; the QPointer tells so before
    // the dialog is built.
    QPointer<QWidget> owner(parent);
    auto& library = BrainLibraryState::instance();

    // 1. The library's own sounds; without them it works silently.
    library.libraryAudio = env.audio;
    // All four sounds start null, so a load that fails halfway leaves the unloaded ones null and
    // playSound() skips them.
    library.pageFlipSound = library.buttonPressSound = library.buttonPopSound = library.eraseSound = nullptr;
    try {
        // A missing audio service takes the same path as a failed load: logged, and the library
        // works without sound.
        if (!env.audio) throw std::runtime_error("no audio service");
        co_await env.audio->initialize();
        library.pageFlipSound = co_await env.audio->loadAsset(QStringLiteral("assets/audio/PageFlip.mp3"));
        library.buttonPressSound = co_await env.audio->loadAsset(QStringLiteral("assets/audio/ButtonOnPress.mp3"));
        library.buttonPopSound = co_await env.audio->loadAsset(QStringLiteral("assets/audio/ButtonPop.mp3"));
        library.eraseSound = co_await env.audio->loadAsset(QStringLiteral("assets/audio/Erase.mp3"));
    } catch (...) {
        console(QStringLiteral("AudioService init error in load_brain: ") + errorText(std::current_exception()));
        library.libraryAudio = nullptr;
    }

    // 2. The status map: the page guarantees both entries.
    if (!status) throw std::invalid_argument("the library needs the page's status map");
    const auto saving = status->find(QStringLiteral("isSavingBrain"));
    const auto current = status->find(QStringLiteral("currentFileName"));
    // isSavingBrain must convert to int but must not be a string, and currentFileName must be a
    // string; anything else is rejected.
    if (saving == status->end() || current == status->end() || !saving->second.canConvert<int>() ||
        saving->second.typeId() == QMetaType::QString || current->second.typeId() != QMetaType::QString)
        throw std::invalid_argument("the status map lacks \"isSavingBrain\" or \"currentFileName\"");
    library.mapStatus = status;
    library.savingState = saving->second.toInt();
    // The brain may have changed since the last opening by a road that passed
    // the library by: whether it is an example goes with its file.
    library.followFile(current->second.toString(), env.examples.cacheFolder);
    console(QStringLiteral("mapStatus ") + QString::number(library.savingState) + QLatin1Char(' ') + library.currentFileName);
    console(QStringLiteral("currentFileName0 ") + library.currentFileName);

    // 3. Filters start afresh at every opening.
    library.activeFilters.clear();

    // 4. The user's brains, for the preselection.
    // Awaited in a plain statement: a co_await inside a conditional expression is miscompiled by GCC 12.
    QString documents;
    // Without a provider documents stays empty, and the brains folder is built from that empty
    // string.
    if (env.documentsDirectory) documents = co_await env.documentsDirectory();
    library.listing = co_await loadBrainFiles(brainsFolderIn(documents));
    console(QStringLiteral("fileNames ") + library.listing.files.join(QStringLiteral(", ")));

    // 5. The current brain's title and description from its file.
    // Only the file itself: an empty name (left by a save that failed) is part of every path.
    if (library.currentFileName != QLatin1String("-") && !library.currentFileName.isEmpty())
        takeListedTitle(library.currentFileName);

    // 6. Shown on the Current Brain tab until it closes.
    if (!owner) co_return;
    auto* dialog = new LoadBrainDialog(owner, std::move(load), std::move(save), std::move(env));
    dialog->documents_ = documents;
    // Deletes itself once closed; nothing after the await below touches the dialog.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    UiPromise<void> closed;
    // The dialog itself is the connection's context, so the connection goes with the dialog.
    QObject::connect(dialog, &QDialog::finished, dialog, [closed]() mutable { closed.setValue(); });
    dialog->open();
    co_await closed.future();

    // What the library loaded for itself it releases itself.
    if (auto audio = library.libraryAudio) {
        // Each loaded sound is disposed, with errors ignored, and its pointer reset; dropping the
        // audio afterwards makes any later playSound() skip.
        for (AudioSourcePtr* source : {&library.pageFlipSound, &library.buttonPressSound, &library.buttonPopSound,
                                       &library.eraseSound}) {
            if (*source) audio->disposeSource(*source).ignoringErrors();
            source->reset();
        }
        library.libraryAudio.reset();
    }
}

}  // namespace lv
