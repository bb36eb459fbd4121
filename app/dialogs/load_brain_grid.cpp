// The brain library's listing tabs: the controls row for the sort key, the
// direction and the filters, with the sort menu and the filter dialog, and
// the grid of cards in the visible order. Everything here is rebuilt from the
// library state; the controls themselves live as long as the dialog.
#include <QDebug>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QMenu>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/dialogs/library_controls.h"
#include "app/dialogs/load_brain_new_ui.h"
#include "app/dialogs/load_brain_widgets.h"

namespace lv {
namespace {

constexpr int kGridGap = 10;
// A card reaches this far beyond its thumbnail on each side, for its glow.
constexpr int kCardMargin = 6;

void console(const QString& line) { qDebug().noquote() << line; }

// Runs `react` when the watched widget's size changes or a button goes down on it.
class WidgetWatcher final : public QObject {
public:
    WidgetWatcher(QEvent::Type type, std::function<void()> react, QObject* watched)
        : QObject(watched), type_(type), react_(std::move(react)) {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == type_ && react_) react_();
        return false;  // the event goes on
    }

private:
    QEvent::Type type_;
    std::function<void()> react_;
};

QString describeInfo(const BrainInfoMap& info) {
    QStringList pairs;
    for (const auto& [key, value] : info) pairs << key + QStringLiteral(": ") + value;
    return QLatin1Char('{') + pairs.join(QStringLiteral(", ")) + QLatin1Char('}');
}

}  // namespace

void LoadBrainDialog::buildListingPanel() {
    listingPanel_ = new QWidget(body_);
    listingPanel_->setObjectName(QStringLiteral("listingPanel"));
    auto* column = new QVBoxLayout(listingPanel_);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(12);

    // Centred under the header: sort key and direction together, the filters after a wider gap.
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    sortPill_ = new LibraryControlPill(LibraryControlPill::Icon::sortSwap, QString(), listingPanel_);
    sortPill_->setObjectName(QStringLiteral("librarySortButton"));
    directionPill_ = new LibraryControlPill(LibraryControlPill::Icon::arrowDown, QString(), listingPanel_);
    directionPill_->setObjectName(QStringLiteral("librarySortDirection"));
    filterPill_ = new LibraryControlPill(LibraryControlPill::Icon::filter, brainFilterButtonText(0), listingPanel_);
    filterPill_->setObjectName(QStringLiteral("libraryFilterButton"));
    row->addStretch(1);
    row->addWidget(sortPill_);
    row->addSpacing(8);
    row->addWidget(directionPill_);
    row->addSpacing(24);
    row->addWidget(filterPill_);
    row->addStretch(1);
    column->addLayout(row);
    for (auto* pill : {sortPill_, directionPill_, filterPill_})
        pill->onTapDown = [this] { playSound(BrainLibraryState::instance().buttonPressSound); };
    sortPill_->onTap = [this] { popThen([this] { openSortMenu(); }); };
    directionPill_->onTap = [this] { popThen([this] { flipSortDirection(); }); };
    filterPill_->onTap = [this] { popThen([this] { openFilterDialog(); }); };

    gridScroll_ = new QScrollArea(listingPanel_);
    gridScroll_->setObjectName(QStringLiteral("brainGrid"));
    gridScroll_->setFrameShape(QFrame::NoFrame);
    gridScroll_->setWidgetResizable(true);
    gridScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid_ = new QWidget;
    gridScroll_->setWidget(grid_);
    column->addWidget(gridScroll_, 1);
    for (QWidget* widget : {listingPanel_, grid_, gridScroll_->viewport()}) {
        QPalette palette = widget->palette();
        palette.setColor(QPalette::Window, Qt::white);
        widget->setPalette(palette);
        widget->setAutoFillBackground(true);
    }
    // The cards follow the grid's width as the window or its scroll bar changes it.
    new WidgetWatcher(QEvent::Resize, [this] { layoutGrid(); }, gridScroll_->viewport());
    body_->addWidget(listingPanel_);
}

BrainSortKey& LoadBrainDialog::tabSortKey() {
    auto& library = BrainLibraryState::instance();
    return selectedTab_ == exampleBrains ? library.exampleSortKey : library.myBrainsSortKey;
}

bool& LoadBrainDialog::tabSortReversed() {
    auto& library = BrainLibraryState::instance();
    return selectedTab_ == exampleBrains ? library.exampleSortReversed : library.myBrainsSortReversed;
}

void LoadBrainDialog::rebuildControls() {
    const auto& filters = BrainLibraryState::instance().activeFilters;
    sortPill_->setText(brainSortKeyName(tabSortKey()));
    directionPill_->setIcon(tabSortReversed() ? LibraryControlPill::Icon::arrowUp : LibraryControlPill::Icon::arrowDown);
    filterPill_->setText(brainFilterButtonText(static_cast<int>(filters.size())));
    filterPill_->setHighlighted(!filters.isEmpty());
}

void LoadBrainDialog::openSortMenu() {
    if (sortMenu_ && sortMenu_->isVisible()) return;
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("librarySortMenu"));
    // A menu hides rather than closes; it goes once its choice, if any, has run.
    connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    const struct {
        BrainSortKey key;
        const char* label;
    } entries[] = {{BrainSortKey::recent, "Sort by Recent"},
                   {BrainSortKey::name, "Sort by Name (A-Z)"},
                   {BrainSortKey::complexity, "Sort by Complexity"}};
    for (const auto& entry : entries) {
        QAction* action = menu->addAction(QString::fromLatin1(entry.label));
        action->setData(static_cast<int>(entry.key));
        connect(action, &QAction::triggered, this, [this, key = entry.key] { chooseSortKey(key); });
    }
    // Dismissing the menu changes nothing.
    new WidgetWatcher(QEvent::MouseButtonPress, [this] { playSound(BrainLibraryState::instance().buttonPressSound); },
                      menu);
    sortMenu_ = menu;
    menu->popup(sortPill_->mapToGlobal(QPoint(0, sortPill_->height() + 4)));
}

void LoadBrainDialog::chooseSortKey(BrainSortKey key) {
    playSound(BrainLibraryState::instance().buttonPopSound);
    tabSortKey() = key;
    rebuild();
}

void LoadBrainDialog::flipSortDirection() {
    tabSortReversed() = !tabSortReversed();
    rebuild();
}

UiFuture<void> LoadBrainDialog::openFilterDialog() {
    UiPromise<void> closed;
    if (filterDialog_) return readyFuture();
    auto& library = BrainLibraryState::instance();
    auto* dialog = new BrainFilterDialog(
        library.activeFilters, [this] { playSound(BrainLibraryState::instance().buttonPressSound); },
        [this] { playSound(BrainLibraryState::instance().buttonPopSound); }, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    filterDialog_ = dialog;
    // The choices are in the library state already: the grid shows them once the dialog has gone.
    connect(dialog, &QDialog::finished, this, [this, closed]() mutable {
        rebuild();
        closed.setValue();
    });
    dialog->open();
    return closed.future();
}

QMenu* LoadBrainDialog::sortMenu() const { return sortMenu_; }

BrainFilterDialog* LoadBrainDialog::filterDialog() const { return filterDialog_; }

int LoadBrainDialog::gridWidth() const {
    // Before the first layout the viewport has no width yet: the card's inner width stands in.
    const int viewport = gridScroll_->viewport()->width() > 50 ? gridScroll_->viewport()->width() : card_->width() - 40;
    return std::max(1, viewport - 2 * kCardMargin);
}

void LoadBrainDialog::rebuildGrid() {
    auto& library = BrainLibraryState::instance();
    // Later, not now: a card or badge being tapped may be running this rebuild.
    for (auto* card : cards_) {
        card->hide();
        card->deleteLater();
    }
    cards_.clear();

    // One title and one description per listed file; an entry that lacks either shows the defaults.
    const int count = static_cast<int>(library.listing.files.size());
    QStringList titles, descriptions;
    for (int i = 0; i < count; ++i) {
        const BrainInfoMap* info = i < static_cast<int>(library.listing.infos.size()) ? &library.listing.infos[i] : nullptr;
        const auto title = info ? info->find(QStringLiteral("title")) : BrainInfoMap::const_iterator();
        const auto description = info ? info->find(QStringLiteral("description")) : BrainInfoMap::const_iterator();
        if (!info || title == info->end() || description == info->end()) {
            console(QStringLiteral("load err ") +
                    (info ? QStringLiteral("no title or description for ") : QStringLiteral("no info for ")) +
                    library.listing.files[i] + QLatin1Char(' ') + (info ? describeInfo(*info) : QStringLiteral("{}")));
            titles << QStringLiteral("Default Title");
            descriptions << QStringLiteral("Default Description");
            continue;
        }
        titles << title->second;
        descriptions << description->second;
    }

    const bool example = selectedTab_ == exampleBrains;
    visibleOrder_ = visibleBrainOrder(library.listing, library.activeFilters, tabSortKey(), tabSortReversed());
    cardWidth_ = std::max(60, desiredBrainCardWidth(gridWidth()));
    const auto positionOf = [](const QString& path) {
        return static_cast<int>(BrainLibraryState::instance().listing.files.indexOf(path));
    };
    for (int position : visibleOrder_) {
        const QString path = library.listing.files[position];
        auto* card = new BrainCardWidget(path, titles[position], descriptions[position], cardWidth_, grid_);
        // Asking starts the read; a path read before answers from the cache.
        card->setThumbnail(library.thumbnailCache.thumbnail(path));
        card->setGlow(path == library.currentFileName);
        card->onTap = [this, path, positionOf] {
            if (const int at = positionOf(path); at >= 0) openCard(at);
        };
        if (!example && library.isShareMode)
            card->setShareBadge([this] { playSound(BrainLibraryState::instance().buttonPressSound); },
                                [this, path, positionOf] {
                                    if (const int at = positionOf(path); at >= 0) shareCard(at);
                                });
        if (!example && library.isDeleteMode)
            card->setDeleteBadge([this] { playSound(BrainLibraryState::instance().buttonPressSound); },
                                 [this, path, positionOf] {
                                     if (const int at = positionOf(path); at >= 0) deleteCard(at);
                                 });
        card->show();
        cards_ << card;
    }
    layoutGrid();
}

void LoadBrainDialog::layoutGrid() {
    if (!grid_ || !card_) return;
    const int width = gridWidth();
    cardWidth_ = std::max(60, desiredBrainCardWidth(width));
    // As many cards as fit with at least one gap between them, rows from the start.
    const int step = cardWidth_ + kGridGap;
    const int columns = std::max(1, (width + kGridGap) / step);
    int rowHeight = 0;
    for (int index = 0; index < cards_.size(); ++index) {
        BrainCardWidget* card = cards_[index];
        card->setCardWidth(cardWidth_);
        rowHeight = card->height() - kCardMargin + kGridGap;
        card->move((index % columns) * step, (index / columns) * rowHeight);
    }
    const int rows = (static_cast<int>(cards_.size()) + columns - 1) / columns;
    grid_->setMinimumSize(cardWidth_ + 2 * kCardMargin, rows * rowHeight + kCardMargin);
}

}  // namespace lv
