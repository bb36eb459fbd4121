// The library's Current Brain panel, rendered offscreen with real widgets:
// its fields, the add pill by shape, the rows and their counts and pictures,
// taps, and reordering by dragging a row's handle with real mouse events.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "app/dialogs/lab_notebook_annotation_row.h"
#include "app/dialogs/lab_notebook_current_brain_panel.h"
#include "app/dialogs/lab_notebook_parts.h"
#include "tests/support/screenshot.h"

namespace {

using namespace lv;

// Draws a black-outlined circle of the given colour on a white 256 by 256 image and encodes it as
// PNG bytes in memory, so a row receives thumbnail bytes that decode as a real picture.
QByteArray pictureBytes(QColor color) {
    QImage image(256, 256, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(color);
    p.setPen(QPen(Qt::black, 6));
    p.drawEllipse(QRectF(50, 50, 150, 150));
    p.end();
    // The buffer writes straight into bytes, so once save returns the array holds the whole PNG
    // and can be returned.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Builds one annotation whose counts are known. Neuron keys run [#n0], [#n1], and so on, and each
// edge joins key i to key i + 1. The id adds neurons * 10 + synapses to a fixed base, so 3 neurons
// and 1 synapse add 31. With no thumbnail argument the row gets no bytes and shows its plain
// square.
std::shared_ptr<BrainAnnotation> note(const QString& description, int neurons, int synapses, QByteArray thumbnail = {}) {
    auto a = std::make_shared<BrainAnnotation>();
    a->id = QString::number(1700000000000LL + neurons * 10 + synapses);
    for (int i = 0; i < neurons; ++i) a->neuronKeys << QStringLiteral("[#n%1]").arg(i);
    for (int i = 0; i < synapses; ++i) a->edgeStrings << QStringLiteral("[#n%1]_#_[#n%2]").arg(i).arg(i + 1);
    a->description = description;
    a->thumbnail = std::move(thumbnail);
    return a;
}

// Makes count notes titled "Note i". Neuron counts cycle 1, 2, 3 and synapse counts alternate 0,
// 1, and odd indexes also carry a cyan picture. For i = 1 that gives 2 neurons, 1 synapse and a
// picture.
BrainAnnotationList notes(int count) {
    BrainAnnotationList list;
    for (int i = 0; i < count; ++i)
        list.push_back(note(QStringLiteral("Note %1").arg(i), i % 3 + 1, i % 2, i % 2 ? pictureBytes(Qt::cyan) : QByteArray()));
    return list;
}

// Owns everything the panel's config refers to. The panel is declared last, so it is destroyed
// before the list and controllers it points at. Each callback appends one text line to calls, so a
// test checks what the panel reported, and in what order, by comparing a single list.
struct Panel {
    BrainAnnotationList list;
    std::shared_ptr<TextFieldController> name = std::make_shared<TextFieldController>();
    std::shared_ptr<TextFieldController> description = std::make_shared<TextFieldController>();
    std::shared_ptr<ScrollController> scroll = std::make_shared<ScrollController>();
    QStringList calls;
    std::unique_ptr<LabNotebookCurrentBrainPanel> panel;

    // The callbacks capture this, so the fixture must stay where it is while a panel built from
    // this config lives.
    LabNotebookCurrentBrainPanelConfig config(bool landscape) {
        LabNotebookCurrentBrainPanelConfig c;
        c.isLandscape = landscape;
        // The list is passed by address, so a change to f.list shows only once a fresh config is
        // handed to setConfig.
        c.annotations = &list;
        c.nameController = name;
        c.descriptionController = description;
        c.onAddAnnotation = [this] { calls << "add"; };
        c.onNameChanged = [this](const QString& text) { calls << "name " + text; };
        c.onDescriptionChanged = [this](const QString& text) { calls << "description " + text; };
        c.onOpenAnnotation = [this](const std::shared_ptr<BrainAnnotation>& a, int index) {
            calls << QStringLiteral("open %1 %2").arg(a->description).arg(index);
        };
        c.onDeleteAnnotation = [this](int index) { calls << QStringLiteral("delete %1").arg(index); };
        c.onReorder = [this](int from, int to) { calls << QStringLiteral("reorder %1 %2").arg(from).arg(to); };
        c.scrollController = scroll;
        c.onAutoScroll = [this](double delta) { calls << QStringLiteral("autoscroll %1").arg(delta); };
        c.onStopAutoScroll = [this] { calls << "stop"; };
        return c;
    }
    // Replaces any earlier panel, then settles so layout and visibility are final before a test
    // measures positions.
    LabNotebookCurrentBrainPanel& show(bool landscape, QSize size) {
        panel = std::make_unique<LabNotebookCurrentBrainPanel>(config(landscape));
        panel->resize(size);
        panel->show();
        settle();
        return *panel;
    }
    // Each round runs pending events and then deletes widgets queued with deleteLater, so rows
    // dropped by a rebuild are gone. Repeating the round lets events posted while handling others
    // run as well.
    static void settle() {
        for (int round = 0; round < 3; ++round) {
            QApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    LabNotebookAnnotationRow* row(int index) const { return panel->rows().value(index); }

    // Builds a mouse event with both local and global positions and delivers it synchronously, so
    // the row has handled it before the next line runs. held gives the buttons still down after
    // the event.
    static void send(QWidget* widget, QEvent::Type type, QPointF local, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent event(type, local, widget->mapToGlobal(local), button, held, Qt::NoModifier);
        QApplication::sendEvent(widget, &event);
    }
    // Presses row `index`'s handle and moves it past the slop, where the drag starts.
    QPointF grab(int index) {
        auto* r = row(index);
        // Whole pixels, so that the drop arithmetic below is exact.
        const QPointF at = r->handleZone().center();
        send(r, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        // Moves two pixels past the platform's drag distance below the press, so the move surely
        // crosses the threshold. With a distance of 10 the pointer ends 12 pixels down. The point
        // returned is the origin every later dy is measured from.
        const QPointF start = at + QPointF(0, QApplication::startDragDistance() + 2);
        send(r, QEvent::MouseMove, start, Qt::NoButton, Qt::LeftButton);
        return start;
    }
    // Moves the grabbed row's pointer to `dy` from where the drag started, in list-local y.
    void moveTo(int index, QPointF start, double dy) {
        // The move goes to the dragged row's own widget at start plus dy, so dy is the total
        // offset, not a step from the previous move.
        send(row(index), QEvent::MouseMove, start + QPointF(0, dy), Qt::NoButton, Qt::LeftButton);
    }
    void drop(int index, QPointF at) { send(row(index), QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton); }
    // Maps a row-local point into the list area, the frame the auto-scroll edges are measured in.
    double listY(int index, QPointF local) const { return row(index)->mapTo(panel->listArea(), local).y(); }
};

TEST(CurrentBrainPanel, RowsShowTheirNumberPictureDescriptionAndCounts) {
    // The counts line is singular only for exactly 1 and plural for 0 or more than 1, with a
    // bullet and two spaces on each side joining the two parts.
    struct Counts {
        int neurons, synapses;
        QString text;
    } counts[] = {
        {1, 0, "1 neuron  \u2022  0 synapses"},
        {2, 2, "2 neurons  \u2022  2 synapses"},
        {0, 1, "0 neurons  \u2022  1 synapse"},
    };
    for (const auto& c : counts) EXPECT_EQ(LabNotebookAnnotationRow::countsText(c.neurons, c.synapses), c.text);

    Panel f;
    // The three rows cover the picture cases: real PNG bytes, no bytes, and bytes that do not
    // decode.
    f.list = {note("Turns away from walls", 1, 0, pictureBytes(QColor(0xFFFD8164))), note("Blinks when it hears a clap", 2, 2),
              note(QString(400, 'w').replace("wwww", "word ") + " and a long tail that cannot fit on two lines", 3, 1,
                   QByteArray("not a picture"))};
    auto& panel = f.show(true, {760, 520});
    ASSERT_EQ(panel.rows().size(), 3);
    EXPECT_TRUE(f.row(0)->hasThumbnail());
    EXPECT_FALSE(f.row(1)->hasThumbnail()) << "no bytes: the plain square";
    EXPECT_FALSE(f.row(2)->hasThumbnail()) << "bytes that are no picture: the plain square too";
    EXPECT_EQ(f.row(0)->descriptionLines(), QStringList{"Turns away from walls"});
    const QStringList cut = f.row(2)->descriptionLines();
    ASSERT_EQ(cut.size(), 2);
    // The last kept line ends in an ellipsis character where the text was cut.
    EXPECT_TRUE(cut[1].endsWith(QChar(0x2026))) << cut[1].toStdString();
    EXPECT_TRUE(panel.emptyState()->isHidden());
    // Three rows fit in 520 pixels, so the list has no scroll range.
    EXPECT_EQ(f.panel->scrollArea()->verticalScrollBar()->maximum(), 0);
    lvtest::saveScreenshot(panel, "current_brain_panel_landscape");
}

TEST(CurrentBrainPanel, TheAddPillSitsInTheHeaderWhenLandscapeAndAboveTheListOtherwise) {
    for (bool landscape : {true, false}) {
        SCOPED_TRACE(landscape ? "landscape" : "portrait");
        Panel f;
        auto& panel = f.show(landscape, landscape ? QSize(760, 420) : QSize(420, 720));
        NotebookAddPill* pill = panel.addPill();
        ASSERT_TRUE(pill && pill->isVisible());
        EXPECT_EQ(pill->isLarge(), !landscape);
        // Both tops are mapped into the panel's own coordinates, so they compare even though the
        // pill and the field sit in different parent widgets.
        const int pillY = pill->mapTo(&panel, QPoint()).y();
        const int descriptionY = panel.descriptionField()->mapTo(&panel, QPoint()).y();
        EXPECT_EQ(pillY < descriptionY, landscape);
        // With no annotations the list area holds only the empty state.
        EXPECT_TRUE(panel.emptyState()->isVisible());
        EXPECT_FALSE(panel.listArea()->isVisible());
        EXPECT_TRUE(panel.findChild<QLabel*>("annotationsEmptyTitle")->isVisible());
        EXPECT_EQ(panel.findChild<QLabel*>("annotationsEmptyTitle")->text(), "No annotations yet");
        EXPECT_EQ(panel.findChild<QLabel*>("annotationsEmptyHint")->text(),
                  "Tap + to highlight neurons and explain their role.");
        EXPECT_FALSE(f.scroll->hasClients()) << "no list, no scroll position";
        QTest::mouseClick(pill, Qt::LeftButton);
        EXPECT_EQ(f.calls, QStringList{"add"});
        lvtest::saveScreenshot(panel, QStringLiteral("current_brain_panel_empty_%1").arg(landscape ? "landscape" : "portrait"));

        // Only a fresh config brings the six notes in, and settling lets the panel swap the empty
        // state for the list.
        f.list = notes(6);
        panel.setConfig(f.config(landscape));
        Panel::settle();
        EXPECT_TRUE(panel.listArea()->isVisible());
        EXPECT_FALSE(panel.emptyState()->isVisible());
        EXPECT_TRUE(f.scroll->hasClients());
        // Distance from the list area's bottom edge to the panel's bottom edge. The expected gap
        // is 8 pixels in landscape and 76 in portrait.
        const int bottomGap = panel.height() - panel.listArea()->mapTo(&panel, QPoint(0, panel.listArea()->height())).y();
        EXPECT_EQ(bottomGap, landscape ? 8 : 76);
        lvtest::saveScreenshot(panel, QStringLiteral("current_brain_panel_%1").arg(landscape ? "list_landscape" : "portrait"));
    }
}

TEST(CurrentBrainPanel, TheNameAndDescriptionFieldsWriteTheirControllersAndReport) {
    Panel f;
    // Set before show, so the field takes its first text from the controller.
    f.name->setText("Seeker");
    auto& panel = f.show(true, {700, 400});
    EXPECT_EQ(panel.nameField()->text(), "Seeker");
    EXPECT_EQ(panel.nameField()->placeholderText(), "Name this brain");
    EXPECT_EQ(panel.descriptionField()->placeholderText(), "Describe this brain...");
    EXPECT_EQ(panel.nameField()->maxLength(), 200);
    EXPECT_EQ(panel.descriptionField()->maxLength(), 500);

    panel.nameField()->setFocus();
    // Moves the cursor to the end without selecting, so typed keys append.
    panel.nameField()->end(false);
    // Neither character is accepted, so the text does not change and no name callback fires.
    QTest::keyClicks(panel.nameField(), "/@");
    EXPECT_EQ(panel.nameField()->text(), "Seeker") << "a slash or an at sign has no effect";
    EXPECT_TRUE(f.calls.isEmpty());
    // Each accepted key fires its own callback, so " 2" reports "Seeker " and then "Seeker 2".
    QTest::keyClicks(panel.nameField(), " 2");
    // insert adds the text in one step, as a paste would. Of these characters only b survives,
    // giving a single callback.
    panel.nameField()->insert(QStringLiteral("\\/:*?\"<>|@b"));
    EXPECT_EQ(panel.nameField()->text(), "Seeker 2b") << "pasted text loses the same characters";
    EXPECT_EQ(f.name->text(), "Seeker 2b");
    QTest::keyClicks(panel.descriptionField(), "hi");
    EXPECT_EQ(f.description->text(), "hi");
    // The description reports through its own callback, one per key, after the name's three.
    EXPECT_EQ(f.calls, (QStringList{"name Seeker ", "name Seeker 2", "name Seeker 2b", "description h", "description hi"}));

    // Whoever else sets the texts is seen at once.
    f.description->setText("set elsewhere");
    EXPECT_EQ(panel.descriptionField()->text(), "set elsewhere");
}

TEST(CurrentBrainPanel, ATapOpensARowAndTheBinDeletesIt) {
    Panel f;
    f.list = notes(3);
    f.show(true, {700, 500});
    // (120, 30) lies in the row body, away from the handle and the bin. The callback gets the
    // annotation and its index.
    QTest::mouseClick(f.row(1), Qt::LeftButton, {}, QPoint(120, 30));
    // The bin reports the delete alone, with no open before it.
    QTest::mouseClick(f.row(2), Qt::LeftButton, {}, f.row(2)->deleteZone().center());
    // A press and release on the handle with no move past the drag distance counts as a tap.
    QTest::mouseClick(f.row(0), Qt::LeftButton, {}, f.row(0)->handleZone().center());
    EXPECT_EQ(f.calls, (QStringList{"open Note 1 1", "delete 2", "open Note 0 0"})) << "a still press on the handle is a tap";
}

TEST(CurrentBrainPanel, ADroppedRowMovesByWholeRowsRoundedAndStaysInTheList) {
    // The cases fit rows 80 pixels apart: the move is dy / 80 rounded half away from zero and
    // clamped to the five rows. 119 gives 1.49, one row. 121 gives 1.51, two rows. 40 gives 0.5,
    // one row, and -40 one row up. 10000 from 1 clamps to 4, and -10000 from 3 clamps to 0. A
    // target equal to the start, as for 4 moving down or 0 moving up, reports nothing.
    struct Case {
        int from;
        double dy;
        QString reported;  // empty: nothing
    } cases[] = {
        {0, 160, "reorder 0 2"},  {0, 119, "reorder 0 1"},    {0, 121, "reorder 0 2"}, {2, -80, "reorder 2 1"},
        {1, 20, ""},              {1, 39, ""},              {1, 40, "reorder 1 2"},  {2, -40, "reorder 2 1"},
        {1, 10000, "reorder 1 4"}, {3, -10000, "reorder 3 0"}, {4, 500, ""},           {0, -200, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("from %1 by %2").arg(c.from).arg(c.dy).toStdString());
        Panel f;
        f.list = notes(5);
        f.show(true, {700, 600});
        const QPointF start = f.grab(c.from);
        f.moveTo(c.from, start, c.dy);
        // Cleared after the move, so only the drop's calls are compared. The move itself may
        // already have reported auto-scroll or stop.
        f.calls.clear();
        f.drop(c.from, start + QPointF(0, c.dy));
        // Every drop reports stop first, then the reorder if the row moved.
        QStringList expected{"stop"};
        if (!c.reported.isEmpty()) expected << c.reported;
        EXPECT_EQ(f.calls, expected);
        EXPECT_FALSE(f.panel->_dragState());
        EXPECT_FALSE(f.panel->floatingRow());
    }
}

TEST(CurrentBrainPanel, WhileDraggingRowsMakeRoomAndTheCopyFollowsThePointer) {
    Panel f;
    f.list = notes(5);
    auto& panel = f.show(true, {700, 600});
    const QPointF start = f.grab(0);
    // 160 pixels down is two rows, so the target index is 2.
    f.moveTo(0, start, 160);
    const auto drag = panel._dragState();
    ASSERT_TRUE(drag);
    EXPECT_EQ(drag->index, 0);
    EXPECT_EQ(drag->dragDelta, 160);
    EXPECT_TRUE(f.row(0)->isGhost()) << "the dragged row's place stays empty";
    // Rows 1 and 2 lie between the start and the target, so each slides up one place (-1) to fill
    // the gap. Row 3 is past the target and stays, and row 0 is the ghost.
    EXPECT_EQ((std::vector<int>{panel.entrySlide(0), panel.entrySlide(1), panel.entrySlide(2), panel.entrySlide(3)}),
              (std::vector<int>{0, -1, -1, 0}));
    auto* copy = panel.floatingRow();
    ASSERT_TRUE(copy);
    EXPECT_FALSE(copy->options().interactive);
    // The copy only draws. Mouse events pass through it, so later moves keep reaching the dragged
    // row underneath.
    EXPECT_TRUE(copy->testAttribute(Qt::WA_TransparentForMouseEvents));
    const double pointerY = f.listY(0, start + QPointF(0, 160));
    const QRectF box = copy->box().translated(copy->pos());
    // The copy's top lies 40 pixels above the pointer, allowing 2 pixels for rounding.
    EXPECT_NEAR(box.top(), pointerY - 40, 2) << "its middle follows the pointer";
    // The copy is inset 4 pixels from each side of the list area.
    EXPECT_EQ(qRound(box.left()), 4);
    EXPECT_EQ(qRound(panel.listArea()->width() - box.right()), 4);

    // Taps elsewhere are ignored meanwhile.
    f.calls.clear();
    // Calls the row's tap handlers directly; while a drag runs they report nothing.
    f.row(2)->onTap();
    f.row(2)->onDeleteTap();
    EXPECT_TRUE(f.calls.isEmpty());
    // Thirty short waits, about 300 ms in all, let timed updates run before the screenshot.
    for (int k = 0; k < 30; ++k) QTest::qWait(10);
    lvtest::saveScreenshot(panel, "current_brain_panel_dragging");

    // Dragging up instead: the rows between slide down.
    f.moveTo(0, start, -30);
    EXPECT_EQ(panel.entrySlide(1), 0);
    f.drop(0, start + QPointF(0, -30));
    EXPECT_FALSE(f.row(0)->isGhost());
}

TEST(CurrentBrainPanel, NearTheListsEdgesTheListScrollsByItself) {
    Panel f;
    f.list = notes(8);
    auto& panel = f.show(true, {700, 520});
    const double height = panel.listArea()->height();
    // The list must be well over twice the 40-pixel edge band, so the top and bottom bands do not
    // overlap.
    ASSERT_GT(height, 200);
    const QPointF start = f.grab(2);
    const double startY = f.listY(2, start);
    struct Step {
        double y;
        QString call;
    } steps[] = {{39, "autoscroll -15"}, {40, "stop"}, {height - 39, "autoscroll 15"}, {height - 40, "stop"}, {-20, "autoscroll -15"}};
    for (const auto& s : steps) {
        f.calls.clear();
        // moveTo takes an offset from start, so the offset is the target list y minus the start's
        // list y.
        f.moveTo(2, start, s.y - startY);
        EXPECT_EQ(f.calls, QStringList{s.call}) << s.y;
    }
    // Dropping at the start point ends the drag without moving the row.
    f.drop(2, start);
}

TEST(CurrentBrainPanel, ADropCountsTheDistanceTheListScrolledMeanwhile) {
    Panel f;
    f.list = notes(12);
    auto& panel = f.show(true, {700, 420});
    // Twelve rows in 420 pixels must leave more than 300 pixels of scroll.
    ASSERT_GT(panel.scrollArea()->verticalScrollBar()->maximum(), 300);
    const QPointF start = f.grab(1);
    // The dialog's auto-scroll moves the position while the pointer rests.
    f.scroll->jumpTo(f.scroll->offset() + 170);
    EXPECT_EQ(panel.scrollArea()->verticalScrollBar()->value(), 170);
    EXPECT_EQ(panel._dragState()->currentScroll, 170);
    // Row 1 plus 170 pixels is 2.125 rows, which rounds to 2, so the target is index 3. Rows 2 and
    // 3 slide up and row 4 stays.
    EXPECT_EQ(panel.entrySlide(3), -1) << "the rows make room under the pointer in the scrolled list";
    EXPECT_EQ(panel.entrySlide(4), 0);
    f.calls.clear();
    f.drop(1, start);
    // Dropped at the unmoved pointer, the 170 pixels scrolled still count, giving reorder 1 3.
    EXPECT_EQ(f.calls, (QStringList{"stop", "reorder 1 3"}));
}

TEST(CurrentBrainPanel, ANewListEndsADragWithoutReordering) {
    Panel f;
    f.list = notes(4);
    auto& panel = f.show(true, {700, 500});
    const QPointF start = f.grab(0);
    f.moveTo(0, start, 100);
    // Removes the last note while row 0 is being dragged.
    f.list.erase(f.list.begin() + 3);
    f.calls.clear();
    // A new config mid-drag ends the drag: stop is reported, no reorder is, and the rows are
    // rebuilt for the three notes.
    panel.setConfig(f.config(true));
    EXPECT_FALSE(panel._dragState());
    EXPECT_EQ(panel.rows().size(), 3);
    EXPECT_EQ(f.calls, QStringList{"stop"});
}

}  // namespace
