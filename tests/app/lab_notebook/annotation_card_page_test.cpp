// The annotation card on a shown design page over the real engine: it stands
// at the top right while annotation mode is on, shows the page's annotation
// state, and its controls and keys run the page's operations.
#include <gtest/gtest.h>

#include <QTest>
#include <QTextEdit>

#include "app/features/lab_notebook/lab_notebook_annotation_overlay_card.h"
#include "core/brain_codec/brain_annotation.h"
#include "tests/app/shown_page.h"
#include "tests/support/screenshot.h"

namespace {

using namespace lv;

struct CardPage : lvtest::ShownPage {
    void settle() {
        for (int round = 0; round < 20; ++round) {
            harness.clock.advance(16);
            harness.frames.pump();
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    LabNotebookAnnotationOverlayCard* card() const {
        auto* c = page.annotationCard();
        return c && c->isVisible() ? c : nullptr;
    }
    void tap(const QString& label) {
        auto* b = card()->button(label);
        ASSERT_TRUE(b) << label.toStdString();
        QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
        settle();
    }
};

std::shared_ptr<BrainAnnotation> note(const QString& id, const QString& description) {
    auto a = std::make_shared<BrainAnnotation>();
    a->id = id;
    a->neuronKeys = {QStringLiteral("gone")};
    a->description = description;
    return a;
}

TEST(AnnotationCardOnThePage, StandsAtTheTopRightWhileAnnotationModeIsOn) {
    CardPage p;
    EXPECT_FALSE(p.card());
    p.state._enterAnnotationMode();
    p.settle();
    auto* card = p.card();
    ASSERT_TRUE(card);
    EXPECT_EQ(card->title(), "New Annotation");
    EXPECT_EQ(card->width(), 300) << "a window wider than tall";
    const QRect at(card->mapTo(&p.page, QPoint()), card->size());
    EXPECT_EQ(at.top(), 0);
    EXPECT_EQ(p.page.width() - (at.right() + 1), 20);
    lvtest::saveScreenshot(p.page, "annotation_card_on_page_new");

    // Typing reaches the page's description; Cancel on a new annotation leaves the mode.
    card->descriptionView()->setFocus();
    QTest::keyClicks(card->descriptionView(), "loop");
    EXPECT_EQ(p.state.textFields.tecAnnotationDescription.text(), "loop");
    p.tap("Cancel");
    EXPECT_FALSE(p.state.notebook.isAnnotationMode);
    EXPECT_FALSE(p.card());
}

TEST(AnnotationCardOnThePage, ViewingStepsThroughTheAnnotationsAndEditingLocksTheSteps) {
    CardPage p;
    p.state.setBrainAnnotations({note("1", "First loop"), note("2", "Second loop")});
    p.state._viewAnnotation(p.state.document.brainAnnotations[0], 0);
    p.settle();
    auto* card = p.card();
    ASSERT_TRUE(card);
    EXPECT_EQ(card->title(), "Annotation 1 of 2");
    EXPECT_FALSE(card->button("Prev")->isEnabled());
    EXPECT_TRUE(card->button("Next")->isEnabled());
    EXPECT_TRUE(card->descriptionView()->isReadOnly());
    EXPECT_EQ(card->descriptionView()->toPlainText(), "First loop");
    lvtest::saveScreenshot(p.page, "annotation_card_on_page_viewing");

    p.tap("Next");
    EXPECT_EQ(p.state.notebook.editingAnnotationIndex, 1);
    EXPECT_EQ(p.card()->title(), "Annotation 2 of 2");
    EXPECT_EQ(p.card()->descriptionView()->toPlainText(), "Second loop");
    QTest::keyClick(p.card(), Qt::Key_Left);
    p.settle();
    EXPECT_EQ(p.state.notebook.editingAnnotationIndex, 0) << "the arrow keys step while viewing";

    p.tap("Edit");
    EXPECT_TRUE(p.state.notebook.isSelectingAnnotation);
    EXPECT_FALSE(p.card()->descriptionView()->isReadOnly());
    EXPECT_FALSE(p.card()->button("Next")->isEnabled()) << "an edit ends only through the card's end controls";
    EXPECT_EQ(p.card()->bottomLabels(), (QStringList{"Save Changes", "Delete"}));
    p.card()->descriptionView()->setPlainText("changed, then dropped");
    p.tap("Cancel");
    EXPECT_FALSE(p.state.notebook.isSelectingAnnotation);
    EXPECT_EQ(p.card()->descriptionView()->toPlainText(), "First loop");

    p.tap("Edit");
    p.tap("Delete");
    EXPECT_FALSE(p.state.notebook.isAnnotationMode);
    ASSERT_EQ(p.state.document.brainAnnotations.size(), 1u);
    EXPECT_EQ(p.state.document.brainAnnotations[0]->id, "2");
}

}  // namespace
