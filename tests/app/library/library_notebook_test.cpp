// The library's Current Brain tab holds the lab notebook of the page's brain:
// the dialog hands the panel the page's own annotation list and carries out
// what the panel reports, closing where the page takes over.
#include <gtest/gtest.h>

#include <QScrollArea>
#include <QScrollBar>

#include "app/dialogs/lab_notebook_annotation_row.h"
#include "app/dialogs/lab_notebook_current_brain_panel.h"
#include "app/dialogs/lab_notebook_parts.h"
#include "tests/app/library/library_fixture.h"

namespace {

using namespace lvtest;

struct NotebookFixture : LibraryFixture {
    std::vector<std::shared_ptr<BrainAnnotation>> annotations;
    QStringList pageCalls;

    explicit NotebookFixture(int count) {
        for (int i = 0; i < count; ++i) {
            auto a = std::make_shared<BrainAnnotation>();
            a->id = QString::number(1000 + i);
            a->neuronKeys = {QStringLiteral("n%1").arg(i)};
            a->description = QStringLiteral("Note %1").arg(i);
            annotations.push_back(a);
        }
        auto& library = BrainLibraryState::instance();
        library.currentBrainAnnotations = &annotations;
        library.onEnterAnnotationMode = [this] { pageCalls << QStringLiteral("enter open=%1").arg(dialog() != nullptr); };
        library.onAnnotationsChanged = [this] { pageCalls << "changed"; };
        library.onViewAnnotation = [this](const std::shared_ptr<BrainAnnotation>& a, int index) {
            pageCalls << QStringLiteral("view %1 %2 open=%3").arg(a->id).arg(index).arg(dialog() != nullptr);
        };
    }
    QStringList ids() const {
        QStringList out;
        for (const auto& a : annotations) out << a->id;
        return out;
    }
    LabNotebookCurrentBrainPanel* panel() const { return dialog() ? dialog()->notebookPanel() : nullptr; }
    LabNotebookAnnotationRow* row(int index) const { return panel()->rows().value(index); }
};

TEST(LibraryNotebook, TheCurrentBrainTabListsThePagesAnnotationsInEitherShape) {
    for (bool landscape : {true, false}) {
        SCOPED_TRACE(landscape ? "landscape" : "portrait");
        NotebookFixture f(3);
        if (!landscape) f.window.resize(640, 1000);
        auto* dialog = f.open();
        ASSERT_TRUE(dialog);
        f.settleFor(5);
        auto* panel = f.panel();
        ASSERT_TRUE(panel && panel->isVisible());
        EXPECT_EQ(panel->rows().size(), 3);
        EXPECT_EQ(panel->config().annotations, &f.annotations) << "the page's own list, not a copy";
        EXPECT_EQ(dialog->bodyIsLandscape(), landscape);
        EXPECT_EQ(panel->addPill()->isLarge(), !landscape);
        EXPECT_EQ(dialog->titleField(), panel->nameField());
        saveScreenshot(*dialog, QStringLiteral("library_notebook_%1").arg(landscape ? "landscape" : "portrait"));

        // Turned to the other shape, the pill moves with it.
        dialog->resize(landscape ? QSize(640, 1000) : QSize(1200, 800));
        f.settleFor(5);
        EXPECT_EQ(dialog->bodyIsLandscape(), !landscape);
        EXPECT_EQ(f.panel()->addPill()->isLarge(), landscape);
    }
}

TEST(LibraryNotebook, DeletingOrMovingARowChangesThePagesListAndTellsThePage) {
    NotebookFixture f(4);
    auto* dialog = f.open();
    ASSERT_TRUE(dialog);
    LibraryFixture::click(f.row(1), f.row(1)->deleteZone().center());
    EXPECT_EQ(f.ids(), (QStringList{"1000", "1002", "1003"}));
    EXPECT_EQ(f.pageCalls, QStringList{"changed"});
    ASSERT_EQ(f.panel()->rows().size(), 3) << "the dialog redrew";

    // Row 0 dropped two rows further down.
    auto* row = f.row(0);
    const QPointF at = QRectF(row->handleZone()).center();
    const auto send = [&](QEvent::Type type, QPointF local, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent event(type, local, row->mapToGlobal(local), button, held, Qt::NoModifier);
        QApplication::sendEvent(row, &event);
    };
    send(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, at + QPointF(0, 20), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseMove, at + QPointF(0, 180), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, at + QPointF(0, 180), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(f.ids(), (QStringList{"1002", "1003", "1000"}));
    EXPECT_EQ(f.pageCalls, (QStringList{"changed", "changed"}));
    EXPECT_EQ(f.panel()->rows().size(), 3);

    // A report about an entry that is gone changes nothing.
    f.panel()->config().onReorder(0, 7);
    f.panel()->config().onDeleteAnnotation(-1);
    EXPECT_EQ(f.ids(), (QStringList{"1002", "1003", "1000"}));
    EXPECT_EQ(f.pageCalls.size(), 2);
    EXPECT_TRUE(dialog->isVisible());
}

TEST(LibraryNotebook, EditingTheNameMarksTheBrainUnsaved) {
    NotebookFixture f(1);
    auto* dialog = f.open();
    ASSERT_TRUE(dialog);
    ASSERT_FALSE(f.unsaved());
    f.panel()->descriptionField()->setFocus();
    QTest::keyClicks(f.panel()->descriptionField(), "x");
    EXPECT_TRUE(f.unsaved());
    EXPECT_EQ(dialog->tabPill(LoadBrainDialog::currentBrain)->label(), "Current Brain (unsaved)");
}

TEST(LibraryNotebook, AddingClosesAfterTheAnnotationModeStartsAndOpeningClosesBeforeTheViewStarts) {
    {
        NotebookFixture f(2);
        ASSERT_TRUE(f.open());
        LibraryFixture::click(f.panel()->addPill());
        EXPECT_TRUE(f.until([&] { return f.closed.isFinished(); }));
        EXPECT_EQ(f.pageCalls, QStringList{"enter open=1"});
    }
    {
        NotebookFixture f(2);
        ASSERT_TRUE(f.open());
        LibraryFixture::click(f.row(1), QPoint(140, 30));
        EXPECT_TRUE(f.until([&] { return f.closed.isFinished(); }));
        EXPECT_EQ(f.pageCalls, QStringList{"view 1001 1 open=0"});
    }
}

TEST(LibraryNotebook, TheAutoScrollStepsEvery16MsKeepsItsFirstStepAndStopsAtTheEnds) {
    NotebookFixture f(14);
    f.window.resize(1000, 640);
    auto* dialog = f.open();
    ASSERT_TRUE(dialog);
    f.settleFor(3);
    QScrollBar* bar = f.panel()->scrollArea()->verticalScrollBar();
    const int max = bar->maximum();
    ASSERT_GT(max, 200);
    auto& clock = f.p.harness.clock;
    dialog->startScroll(15);
    clock.advance(16 * 3);
    EXPECT_EQ(bar->value(), 45);
    dialog->startScroll(-15);
    clock.advance(16);
    EXPECT_EQ(bar->value(), 60) << "a call while it runs changes nothing";
    dialog->stopScroll();
    clock.advance(160);
    EXPECT_EQ(bar->value(), 60);
    dialog->startScroll(-15);
    clock.advance(16 * 10);
    EXPECT_EQ(bar->value(), 0) << "never before the start";
    dialog->stopScroll();
    dialog->startScroll(15);
    clock.advance(16 * 200);
    EXPECT_EQ(bar->value(), max) << "never past the end";
    dialog->stopScroll();
}

}  // namespace
