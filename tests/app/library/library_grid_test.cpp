// The brain library's listing tabs rendered offscreen over real files: the
// controls row (sort menu, direction, filters), the "Filter Brains" dialog,
// the order and layout of the cards, their texts, thumbnails, glow and badges.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QGraphicsProxyWidget>
#include <QMenu>

#include "app/dialogs/library_controls.h"
#include "app/shell/screen_scaling.h"
#include "tests/app/library/library_fixture.h"

namespace {

using namespace lvtest;
using Icon = LibraryControlPill::Icon;

// One node on a robot neuron of each given index, each wired to a neuron of
// the user's: the tags come from the indices.
QString writeDocument(const QString& folder, const QString& name, const QString& title, const QString& timestamp,
                      const QList<int>& robotIndices, const QByteArray& extra = {}) {
    // Node i gets valKey "r<i>" and the i-th robot index, and edge i is named after the same key,
    // so the two lists stay in step. For example, {4, 5} gives the nodes r0 (index 4) and r1
    // (index 5) with the edges "r0_#_user" and "r1_#_user"; an empty list gives empty arrays.
    QStringList nodes, edges;
    for (int i = 0; i < robotIndices.size(); ++i) {
        nodes << QStringLiteral(R"({"valKey":"r%1","index":%2})").arg(i).arg(robotIndices[i]);
        edges << QStringLiteral(R"("r%1_#_user")").arg(i);
    }
    // `extra` is spliced right after the edges array, so it must begin with a comma. The title is
    // reused in the description as "about <title>". Neither the title nor the timestamp is
    // escaped, so a quote in either would break the JSON.
    const QString text = QStringLiteral(R"({"nodes":[%1],"edges":[%2]%3,"info":{"title":"%4","description":"about %4","timestamp":"%5"}})")
                             .arg(nodes.join(','), edges.join(','), QString::fromUtf8(extra), title, timestamp);
    // Creates the folder when it is absent, which lets the examples folder be written before
    // anything else makes it; on an existing folder this does nothing.
    QDir().mkpath(folder);
    QFile file(folder + "/" + name);
    // WriteOnly truncates an existing file, so writing the same name twice replaces its contents.
    if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write the fixture");
    file.write(text.toUtf8());
    // The full path is returned because tests compare it with the card's path().
    return folder + "/" + name;
}

// Three brains of mine: their order differs by every sort key.
//   Alpha:   Speaker,                newest, complexity 2
//   bravo:   Speaker, Motor Movement, oldest, complexity 4
//   Charlie: no tags,                middle, complexity 0
void writeMyBrains(LibraryFixture& f) {
    // The lower-case "bravo" exposes how names are compared: a case-sensitive sort would put it
    // after "Charlie", yet the name order expected later is Alpha, bravo, Charlie.
    writeDocument(f.p.folder(), "Alpha@@@_@@@1.brain", "Alpha", "2026-01-03T10:00:00.000", {4});
    writeDocument(f.p.folder(), "bravo@@@_@@@2.brain", "bravo", "2026-01-01T10:00:00.000", {4, 5});
    writeDocument(f.p.folder(), "Charlie@@@_@@@3.brain", "Charlie", "2026-01-02T10:00:00.000", {});
}

// Returns nullptr only when the library never showed. The result of the card-count wait is not
// checked here, so the caller gets the dialog whatever the count is.
LoadBrainDialog* openOnMyBrains(LibraryFixture& f, int cards) {
    auto* dialog = f.open();
    if (!dialog) return nullptr;
    dialog->resize(1200, 800);
    // The library is clicked onto My Brains, so every test built on this helper starts on that
    // tab.
    LibraryFixture::click(dialog->tabPill(LoadBrainDialog::myBrains));
    f.until([&] { return dialog->cards().size() == cards; });
    return dialog;
}

// Returns a copy of the sounds played so far. Tests clear the list before an action so the
// comparison sees only that action's sounds.
QStringList played(LibraryFixture& f) { return f.p.harness.audio->played; }

// The expected pair for a control is always this press followed by this pop.
const QString press = QStringLiteral("assets/audio/ButtonOnPress.mp3");
const QString pop = QStringLiteral("assets/audio/ButtonPop.mp3");

// Covers the default Recent order, the sort menu and its sounds, Escape, the direction arrow, each
// tab keeping its own key, and those keys lasting past a reopening.
TEST(LibraryGrid, TheSortMenuAndTheDirectionOrderEachListingTabOnItsOwn) {
    LibraryFixture f;
    writeMyBrains(f);
    auto* dialog = openOnMyBrains(f, 3);
    ASSERT_TRUE(dialog);
    // By timestamp Alpha is newest, then Charlie, then bravo.
    EXPECT_EQ(f.cardTitles(), (QStringList{"Alpha", "Charlie", "bravo"})) << "newest first";
    EXPECT_EQ(dialog->sortButton()->text(), "Recent");
    EXPECT_EQ(dialog->directionButton()->icon(), Icon::arrowDown);

    // The sort button opens the menu under it, with a press and a pop.
    f.p.harness.audio->played.clear();
    LibraryFixture::click(dialog->sortButton());
    ASSERT_TRUE(f.until([&] { return dialog->sortMenu() && dialog->sortMenu()->isVisible(); }));
    EXPECT_EQ(played(f), (QStringList{press, pop}));
    QMenu* menu = dialog->sortMenu();
    QStringList entries;
    for (QAction* action : menu->actions()) entries << action->text();
    EXPECT_EQ(entries, (QStringList{"Sort by Recent", "Sort by Name (A-Z)", "Sort by Complexity"}));
    // The menu's top edge must be at or below the button's top edge in global coordinates.
    EXPECT_GE(menu->geometry().top(), dialog->sortButton()->mapToGlobal(QPoint(0, 0)).y()) << "anchored on the button";
    saveScreenshot(*menu, "library_sort_menu");

    // Choosing an entry by the pointer: a press as the finger goes down, a pop as it is chosen.
    f.p.harness.audio->played.clear();
    // Clicks the middle of the second action, "Sort by Name (A-Z)".
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(menu->actions()[1]).center());
    ASSERT_TRUE(f.until([&] { return f.cardTitles() == QStringList{"Alpha", "bravo", "Charlie"}; }));
    EXPECT_EQ(played(f), (QStringList{press, pop}));
    EXPECT_EQ(dialog->sortButton()->text(), "Name (A-Z)");
    // The key lives on the shared BrainLibraryState, one key per tab, so choosing it on My Brains
    // leaves the examples' key at recent.
    EXPECT_EQ(BrainLibraryState::instance().myBrainsSortKey, BrainSortKey::name);
    EXPECT_EQ(BrainLibraryState::instance().exampleSortKey, BrainSortKey::recent);

    // Dismissing the menu changes nothing.
    LibraryFixture::click(dialog->sortButton());
    ASSERT_TRUE(f.until([&] { return dialog->sortMenu() && dialog->sortMenu()->isVisible(); }));
    // Escape closes the menu without choosing an entry.
    QTest::keyClick(dialog->sortMenu(), Qt::Key_Escape);
    ASSERT_TRUE(f.until([&] { return !dialog->sortMenu() || !dialog->sortMenu()->isVisible(); }));
    EXPECT_EQ(BrainLibraryState::instance().myBrainsSortKey, BrainSortKey::name);
    EXPECT_EQ(f.cardTitles(), (QStringList{"Alpha", "bravo", "Charlie"}));

    // The direction button flips the tab's order and its arrow.
    LibraryFixture::click(dialog->directionButton());
    // The name order is reversed here, and the state records the reversal.
    ASSERT_TRUE(f.until([&] { return f.cardTitles() == QStringList{"Charlie", "bravo", "Alpha"}; }));
    EXPECT_EQ(dialog->directionButton()->icon(), Icon::arrowUp);
    EXPECT_TRUE(BrainLibraryState::instance().myBrainsSortReversed);

    // Each row is reached from the previous state. The loop flips direction only when the stored
    // flag differs from the row, then sets the key, so direction survives key changes. Trace:
    // starting from name reversed, rows 1 to 4 each need one flip, ending on complexity reversed
    // (bravo 4, Alpha 2, Charlie 0), the state the reopening below expects.
    const struct {
        BrainSortKey key;
        bool reversed;
        QStringList order;
    } orders[] = {{BrainSortKey::recent, false, {"Alpha", "Charlie", "bravo"}},
                  {BrainSortKey::recent, true, {"bravo", "Charlie", "Alpha"}},
                  {BrainSortKey::complexity, false, {"Charlie", "Alpha", "bravo"}},
                  {BrainSortKey::complexity, true, {"bravo", "Alpha", "Charlie"}}};
    for (const auto& c : orders) {
        // These calls are checked right away without waiting, so they must rebuild the cards
        // synchronously.
        if (BrainLibraryState::instance().myBrainsSortReversed != c.reversed) dialog->flipSortDirection();
        dialog->chooseSortKey(c.key);
        EXPECT_EQ(f.cardTitles(), c.order) << brainSortKeyName(c.key).toStdString() << " reversed " << c.reversed;
        EXPECT_EQ(dialog->sortButton()->text(), brainSortKeyName(c.key));
    }

    // The examples keep their own key and direction; mine stay for the next opening.
    LibraryFixture::click(dialog->tabPill(LoadBrainDialog::exampleBrains));
    ASSERT_TRUE(f.until([&] { return dialog->selectedTab() == LoadBrainDialog::exampleBrains; }));
    EXPECT_EQ(dialog->sortButton()->text(), "Recent");
    EXPECT_EQ(dialog->directionButton()->icon(), Icon::arrowDown);
    // The fixture resets BrainLibraryState only in its constructor and destructor, so after
    // closing and reopening, My Brains keeps complexity and reversed.
    dialog->closeDialog();
    ASSERT_TRUE(f.until([&] { return f.closed.isFinished(); }));
    dialog = openOnMyBrains(f, 3);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->sortButton()->text(), "Complexity");
    EXPECT_EQ(dialog->directionButton()->icon(), Icon::arrowUp);
    EXPECT_EQ(f.cardTitles(), (QStringList{"bravo", "Alpha", "Charlie"}));
}

// Filters count as soon as they are ticked, the grid refilters when the dialog closes, filters
// combine so a brain needs every one, and they are shared by both tabs but dropped on the next
// opening.
TEST(LibraryGrid, FiltersChosenInTheDialogCountAtOnceAndApplyOnBothTabs) {
    LibraryFixture f;
    writeMyBrains(f);
    // The examples folder comes from the same environment the library receives; writeDocument
    // creates it.
    const QString examples = f.environment().examples.examplesFolder;
    // Wanderer is the only brain expected to carry all three of the tags ticked later.
    writeDocument(examples, "Wanderer.brain", "Wanderer", "2026-01-01T00:00:00", {0, 4, 5});
    writeDocument(examples, "Blinker.brain", "Blinker", "2026-01-02T00:00:00", {9});
    auto* dialog = openOnMyBrains(f, 3);
    ASSERT_TRUE(dialog);
    // A reference to the shared state, so every later read sees the live list.
    auto& filters = BrainLibraryState::instance().activeFilters;
    EXPECT_EQ(dialog->filterButton()->text(), "Filters...");
    EXPECT_FALSE(dialog->filterButton()->isHighlighted());
    EXPECT_EQ(dialog->filterButton()->inkColor(), QColor(Qt::black));

    f.p.harness.audio->played.clear();
    LibraryFixture::click(dialog->filterButton());
    ASSERT_TRUE(f.until([&] { return dialog->filterDialog() && dialog->filterDialog()->isVisible(); }));
    BrainFilterDialog* filter = dialog->filterDialog();
    EXPECT_EQ(played(f), (QStringList{press, pop}));
    EXPECT_EQ(filter->windowTitle(), "Filter Brains");
    // Tracks the previous line's y so the lines must run top to bottom in brainFeatureTags()
    // order; -1 lets a first line at y 0 pass.
    int previous = -1;
    for (const QString& name : brainFeatureTags()) {
        ASSERT_TRUE(filter->line(name)) << name.toStdString();
        EXPECT_GT(filter->line(name)->y(), previous) << "lines in the tags' order";
        previous = filter->line(name)->y();
        EXPECT_FALSE(filter->isTicked(name));
    }

    // A tick counts at once; the grid waits for the dialog to close.
    f.p.harness.audio->played.clear();
    // The tick reaches activeFilters at once, but the grid still shows all 3 cards while the
    // dialog is open.
    LibraryFixture::click(filter->line("Speaker"));
    EXPECT_EQ(played(f), (QStringList{press, pop}));
    EXPECT_TRUE(filter->isTicked("Speaker"));
    EXPECT_EQ(filters, QStringList{"Speaker"});
    EXPECT_EQ(f.cardTitles().size(), 3);
    saveScreenshot(*filter, "library_filter_dialog");

    // A tap outside the card closes it and keeps the tick.
    LibraryFixture::click(filter, QPoint(10, filter->height() - 10));
    ASSERT_TRUE(f.until([&] { return !dialog->filterDialog(); }));
    // Alpha and bravo have Speaker and Charlie has none; they stay in Recent order with Charlie
    // removed.
    ASSERT_TRUE(f.until([&] { return f.cardTitles() == QStringList{"Alpha", "bravo"}; }));
    EXPECT_EQ(dialog->filterButton()->text(), "Filters (1)");
    EXPECT_TRUE(dialog->filterButton()->isHighlighted());
    EXPECT_EQ(dialog->filterButton()->inkColor(), QColor(0xFF28A745));
    EXPECT_EQ(dialog->filterButton()->fillColor(), QColor(0xFFE2EFE1));
    EXPECT_EQ(dialog->filterButton()->rimColor(), QColor(0xFF28A745));
    saveScreenshot(*dialog, "library_filtered");

    // Ticks and unticks keep the order they were made in; Clear All and Apply show everything again.
    LibraryFixture::click(dialog->filterButton());
    ASSERT_TRUE(f.until([&] { return dialog->filterDialog() && dialog->filterDialog()->isVisible(); }));
    filter = dialog->filterDialog();
    EXPECT_TRUE(filter->isTicked("Speaker"));
    LibraryFixture::click(filter->line("Motor Movement"));
    LibraryFixture::click(filter->line("Distance"));
    // Filters are kept in the order they were ticked; unticking removes one from the middle
    // without reordering the rest.
    EXPECT_EQ(filters, (QStringList{"Speaker", "Motor Movement", "Distance"}));
    LibraryFixture::click(filter->line("Motor Movement"));
    EXPECT_EQ(filters, (QStringList{"Speaker", "Distance"}));
    f.p.harness.audio->played.clear();
    // Clear All empties the list and unticks the lines but leaves the dialog open until Apply.
    LibraryFixture::click(filter->clearAllButton());
    EXPECT_EQ(played(f), (QStringList{press, pop}));
    EXPECT_TRUE(filters.isEmpty());
    EXPECT_FALSE(filter->isTicked("Speaker"));
    LibraryFixture::click(filter->applyButton());
    ASSERT_TRUE(f.until([&] { return !dialog->filterDialog(); }));
    ASSERT_TRUE(f.until([&] { return f.cardTitles().size() == 3; }));
    EXPECT_EQ(dialog->filterButton()->text(), "Filters...");
    EXPECT_FALSE(dialog->filterButton()->isHighlighted());

    // Three filters chosen on My Brains also hold on Example Brains.
    LibraryFixture::click(dialog->filterButton());
    ASSERT_TRUE(f.until([&] { return dialog->filterDialog() && dialog->filterDialog()->isVisible(); }));
    filter = dialog->filterDialog();
    // Ticked in a different order from the tag list; the button's count reflects the three ticks
    // after Escape.
    for (const char* name : {"Distance", "Speaker", "Motor Movement"}) LibraryFixture::click(filter->line(name));
    QTest::keyClick(filter, Qt::Key_Escape);
    ASSERT_TRUE(f.until([&] { return !dialog->filterDialog(); }));
    EXPECT_EQ(dialog->filterButton()->text(), "Filters (3)") << "Escape keeps the choices too";
    // Alpha lacks Motor Movement, and Charlie has no tags, so the three filters must all hold for
    // a card to stay.
    EXPECT_TRUE(f.cardTitles().isEmpty()) << "no brain of mine has all three";
    LibraryFixture::click(dialog->tabPill(LoadBrainDialog::exampleBrains));
    ASSERT_TRUE(f.until([&] { return f.cardTitles() == QStringList{"Wanderer"}; }));
    EXPECT_EQ(dialog->filterButton()->text(), "Filters (3)");

    // The next opening starts without filters.
    dialog->closeDialog();
    ASSERT_TRUE(f.until([&] { return f.closed.isFinished(); }));
    dialog = openOnMyBrains(f, 3);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->filterButton()->text(), "Filters...");
}

// The free function is checked against sample pairs first, then a real grid at three sizes.
TEST(LibraryGrid, CardsFillRowsOfTheDesiredWidthFromTheStart) {
    const struct {
        int width, card;
    } wants[] = {{500, 200}, {300, 145}, {1000, 200}, {110, 50}};
    for (const auto& w : wants) EXPECT_EQ(desiredBrainCardWidth(w.width), w.card) << w.width;

    LibraryFixture f;
    // Seven brains so that at these sizes the cards run onto more than one row.
    for (int i = 0; i < 7; ++i) f.writeBrain(QStringLiteral("B%1@@@_@@@%1.brain").arg(i), QStringLiteral("B%1").arg(i), "x");
    auto* dialog = openOnMyBrains(f, 7);
    ASSERT_TRUE(dialog);
    for (const QSize size : {QSize(1200, 800), QSize(900, 700), QSize(500, 800)}) {
        dialog->resize(size);
        // Five turns give the resize time to relayout the cards before they are measured.
        f.settleFor(5);
        const int width = dialog->gridWidth();
        EXPECT_EQ(dialog->cardWidth(), desiredBrainCardWidth(width)) << size.width();
        // Squares at least 10 apart, within the grid, the first row from its start.
        const auto cards = dialog->cards();
        // Counts the cards on the first card's row to get the column count.
        int columns = 0;
        for (auto* card : cards) {
            EXPECT_EQ(card->cardWidth(), dialog->cardWidth());
            if (card->y() == cards[0]->y()) ++columns;
        }
        EXPECT_EQ(cards[0]->x(), 0);
        EXPECT_GE(columns, 2) << "two cards always fit";
        // The columns plus a 10 px gap between each pair must fit in the grid width.
        EXPECT_LE(columns * dialog->cardWidth() + (columns - 1) * 10, width);
        EXPECT_GE(cards[1]->x() - cards[0]->x(), dialog->cardWidth() + 10);
        // The index `columns` is the first card of the second row; the modulo keeps it in range if
        // all seven ever fit on one row.
        EXPECT_GT(cards[columns % cards.size()]->y(), cards[0]->y() + dialog->cardWidth()) << "the next row below";
    }
    saveScreenshot(*dialog, "library_grid_narrow");
}

// Encodes a solid RGB32 image of the given size as PNG, then as base64, for a brain's screenshot
// field. The size lets a later picture be told apart from the default 64 by 40.
QByteArray pngBase64(QSize size = {64, 40}) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(0xFFF4B400));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toBase64();
}

TEST(LibraryGrid, CardsShowTheirTextsThumbnailGlowAndTheModesBadges) {
    LibraryFixture f;
    // The leading comma is needed because writeBrain splices `extra` right after the edges array.
    const QString pictured = f.writeBrain("Pictured@@@_@@@1.brain", "Pictured", "has a picture",
                                          ",\"screenshot\":\"" + pngBase64() + "\"");
    // Blank has an empty screenshot and Broken has a base64 string; the test expects neither to
    // yield a picture.
    const QString blank = f.writeBrain("Blank@@@_@@@2.brain", "Blank", "empty screenshot", ",\"screenshot\":\"\"");
    const QString broken = f.writeBrain("Broken@@@_@@@3.brain", "Broken", "not a picture", ",\"screenshot\":\"bm90IGFuIGltYWdlIGF0IGFsbA==\"");
    // Writes Blank's file name and stamp into the status map as a load would, making it the
    // current brain whose card should glow.
    f.belongsTo(blank);
    auto* dialog = openOnMyBrains(f, 3);
    ASSERT_TRUE(dialog);
    // Thumbnails arrive through futures, so the checks wait until no card is still pending.
    ASSERT_TRUE(f.until([&] {
        const auto cards = dialog->cards();
        return std::none_of(cards.begin(), cards.end(), [](auto* c) { return c->thumbnailPending(); });
    }));
    for (auto* card : dialog->cards()) {
        EXPECT_EQ(card->objectName(), "brain-card-" + card->path());
        EXPECT_EQ(card->hasPicture(), card->path() == pictured) << card->title().toStdString();
        EXPECT_EQ(card->glows(), card->path() == blank) << card->title().toStdString();
        EXPECT_FALSE(card->shareBadge() || card->deleteBadge());
    }
    saveScreenshot(*dialog, "library_cards");

    // An entry without a description shows both defaults; the others keep theirs.
    auto& library = BrainLibraryState::instance();
    // listing.infos runs parallel to listing.files by index, so Broken's info is found through its
    // file's position.
    const int brokenAt = static_cast<int>(library.listing.files.indexOf(broken));
    library.listing.infos[static_cast<std::size_t>(brokenAt)].erase(QStringLiteral("description"));
    // The rebuild re-reads the edited listing. With only the description erased, both the title
    // and the description are expected to fall back to their defaults.
    dialog->rebuild();
    for (auto* card : dialog->cards()) {
        const bool defaulted = card->path() == broken;
        EXPECT_EQ(card->title() == "Default Title", defaulted);
        EXPECT_EQ(card->description() == "Default Description", defaulted);
    }

    // Share mode puts a share badge on every card, delete mode a delete badge.
    LibraryFixture::click(dialog->actionButton("Share"));
    // Entering share mode rebuilds the cards, so the wait needs the flag, three cards and a badge
    // on the first card.
    ASSERT_TRUE(f.until([&] { return library.isShareMode && dialog->cards().size() == 3 && dialog->cards()[0]->shareBadge(); }));
    for (auto* card : dialog->cards()) EXPECT_TRUE(card->shareBadge() && card->shareBadge()->isVisible());
    // The second Share click leaves share mode first, so in delete mode no card may show a share
    // badge.
    LibraryFixture::click(dialog->actionButton("Share"));
    LibraryFixture::click(dialog->actionButton("Delete"));
    ASSERT_TRUE(f.until([&] { return library.isDeleteMode && dialog->cards().size() == 3 && dialog->cards()[0]->deleteBadge(); }));
    for (auto* card : dialog->cards()) {
        EXPECT_TRUE(card->deleteBadge() && card->deleteBadge()->isVisible());
        EXPECT_FALSE(card->shareBadge());
    }
    saveScreenshot(*dialog, "library_delete_mode");

    // Deleting the current brain's card leaves no card glowing.
    for (auto* card : dialog->cards())
        if (card->path() == blank) LibraryFixture::click(card->deleteBadge(), card->deleteBadge()->rect().center());
    ASSERT_TRUE(f.until([&] { return dialog->cards().size() == 2; }));
    for (auto* card : dialog->cards()) EXPECT_FALSE(card->glows());

    // Leaving the tab and coming back shows no badges.
    LibraryFixture::click(dialog->tabPill(LoadBrainDialog::exampleBrains));
    ASSERT_TRUE(f.until([&] { return dialog->selectedTab() == LoadBrainDialog::exampleBrains; }));
    LibraryFixture::click(dialog->tabPill(LoadBrainDialog::myBrains));
    ASSERT_TRUE(f.until([&] { return dialog->cards().size() == 2; }));
    for (auto* card : dialog->cards()) EXPECT_FALSE(card->shareBadge() || card->deleteBadge());
}

TEST(LibraryGrid, RebuildingTheGridDecodesNoThumbnailAgain) {
    LibraryFixture f;
    const QString first = f.writeBrain("First@@@_@@@1.brain", "First", "one", ",\"screenshot\":\"" + pngBase64() + "\"");
    f.writeBrain("Second@@@_@@@2.brain", "Second", "two", ",\"screenshot\":\"" + pngBase64() + "\"");
    auto* dialog = openOnMyBrains(f, 2);
    ASSERT_TRUE(dialog);
    // Maps each card's path to its picture, for cards that have one.
    const auto pictures = [&] {
        std::map<QString, QImage> byPath;
        for (auto* card : dialog->cards())
            if (card->hasPicture()) byPath[card->path()] = card->picture();
        return byPath;
    };
    ASSERT_TRUE(f.until([&] { return pictures().size() == 2; }));
    // Kept as the reference to show later rebuilds reuse these images.
    const auto decoded = pictures();

    // Every rebuild makes new cards; their pictures are the ones decoded before.
    const std::function<void()> rebuilds[] = {[&] { dialog->chooseSortKey(BrainSortKey::name); },
                                              [&] { dialog->flipSortDirection(); },
                                              [&] { dialog->resize(900, 700); }};
    for (const auto& rebuild : rebuilds) {
        const QList<BrainCardWidget*> before = dialog->cards();
        rebuild();
        // A card list different from `before` shows new card widgets were made, not the old ones
        // reused.
        ASSERT_TRUE(f.until([&] { return dialog->cards().size() == 2 && dialog->cards() != before && pictures().size() == 2; }));
        for (const auto& [path, picture] : pictures())
            EXPECT_EQ(picture.cacheKey(), decoded.at(path).cacheKey()) << path.toStdString();
    }

    // Other bytes under the same path are a picture of their own.
    f.writeBrain("First@@@_@@@1.brain", "First", "one", ",\"screenshot\":\"" + pngBase64(QSize(32, 32)) + "\"");
    BrainLibraryState::instance().thumbnailCache.clear();
    dialog->rebuild();
    ASSERT_TRUE(f.until([&] { return pictures().size() == 2 && pictures().at(first).size() == QSize(32, 32); }));
    EXPECT_NE(pictures().at(first).cacheKey(), decoded.at(first).cacheKey());
}

TEST(LibraryGrid, ACardShowsProgressUntilItsThumbnailIsRead) {
    // A path with no file and a card width of 160; the thumbnail comes only from the promise
    // below.
    BrainCardWidget card("/nowhere.brain", "Waiting", "its picture is being read", 160);
    UiPromise<QByteArray> read;
    // An unsettled future leaves the card pending, showing progress.
    card.setThumbnail(read.future());
    EXPECT_TRUE(card.thumbnailPending());
    saveScreenshot(card, "library_card_pending");
    // The value settles the card synchronously: the checks run right after, with no event turn.
    read.setValue(QByteArray("short"));
    EXPECT_FALSE(card.thumbnailPending());
    EXPECT_FALSE(card.hasPicture()) << "fewer than ten bytes is no picture";

    BrainCardWidget failed("/nowhere.brain", "Failed", "its read failed", 160);
    UiPromise<QByteArray> failing;
    failed.setThumbnail(failing.future());
    // A failed read also ends the pending state, and the card has no picture.
    failing.setError(std::make_exception_ptr(std::runtime_error("unreadable")));
    EXPECT_FALSE(failed.thumbnailPending());
    EXPECT_FALSE(failed.hasPicture());
}

// On a scaled surface the library and its filter dialog are embedded through graphics proxies and
// cover the whole area.
TEST(LibraryGrid, OnASmallScreensSurfaceTheLibraryAndItsFilterDialogCoverIt) {
    LibraryFixture f;
    writeMyBrains(f);
    auto* content = new QWidget;
    ScaledSurface view(content, 1.33);
    view.resize(903, 602);
    view.show();
    // Waits until the surface has grown to at least 1200 wide before opening the library on it.
    f.until([&] { return view.surface()->width() >= 1200; });
    ASSERT_GE(view.surface()->width(), 1200);

    // Opened over `content`, not the fixture's window, so the fixture's dialog() cannot find it;
    // it is looked up under content, and the test closes it itself.
    f.closed = showLoadBrainDialog(content, f.load, f.save, f.p.page.document.brainStatusMap, f.environment());
    LoadBrainDialog* dialog = nullptr;
    ASSERT_TRUE(f.until([&] { return (dialog = content->findChild<LoadBrainDialog*>()) && dialog->isVisible(); }));
    ASSERT_TRUE(dialog->graphicsProxyWidget());
    EXPECT_EQ(dialog->geometry(), QRect(QPoint(0, 0), view.surface()->size())) << "the whole surface, dimmed";
    // Switches tab by call rather than by click, since clicks on proxied widgets must go through
    // the view.
    dialog->switchTab(LoadBrainDialog::myBrains);
    ASSERT_TRUE(f.until([&] { return dialog->cards().size() == 3; }));

    dialog->openFilterDialog();
    ASSERT_TRUE(f.until([&] { return dialog->filterDialog() && dialog->filterDialog()->isVisible(); }));
    BrainFilterDialog* filter = dialog->filterDialog();
    ASSERT_TRUE(filter->graphicsProxyWidget());
    EXPECT_EQ(filter->geometry(), QRect(QPoint(0, 0), dialog->size()));
    // A tick by a click where the line is drawn on the screen.
    TapDarken* line = filter->line("Speaker");
    // Maps the line's centre into the filter, then onto the scene through the filter's proxy, then
    // into view coordinates, so the click lands where the line is drawn.
    const QPointF onScene =
        filter->graphicsProxyWidget()->mapToScene(line->mapTo(filter, line->rect().center()));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.mapFromScene(onScene));
    EXPECT_EQ(BrainLibraryState::instance().activeFilters, QStringList{"Speaker"});
    saveScreenshot(view, "library_small_screen_filter");
    // Accepting closes the filter dialog, after which the grid keeps only the two brains with a
    // speaker.
    filter->accept();
    EXPECT_TRUE(f.until([&] { return dialog->cards().size() == 2; })) << "only the brains with a speaker";
    saveScreenshot(view, "library_small_screen");
    dialog->closeDialog();
    ASSERT_TRUE(f.until([&] { return f.closed.isFinished(); }));
}

}  // namespace
