// The annotation card over the canvas, rendered offscreen with real widgets:
// what each state of annotation mode shows, which controls are live, the
// description's two forms and the callbacks every control fires.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>
#include <QWheelEvent>

#include "app/features/lab_notebook/lab_notebook_annotation_overlay_card.h"
#include "tests/support/screenshot.h"

namespace {

using namespace lv;

const QString kLongText = QStringLiteral(
    "These three neurons form a small loop: the left whisker excites the first, which drives the right motor "
    "forward while the inhibitory one quiets the left motor, so the robot turns away from whatever it touched. "
    "When nothing touches the whisker for a while the loop falls silent again and the robot rolls straight on, "
    "looking for the next wall to bump into and turn away from.");

struct Card {
    TextFieldController text;
    ScrollController scroll;
    FocusNode focus;
    QStringList calls;
    QList<int> keys;
    bool consumeKeys = true;
    std::unique_ptr<LabNotebookAnnotationOverlayCard> card;

    LabNotebookAnnotationOverlayCardConfig config(bool viewing, bool selecting, int index, int count,
                                                  bool landscape = true) {
        LabNotebookAnnotationOverlayCardConfig c;
        c.isLandscape = landscape;
        c.isViewingExisting = viewing;
        c.isSelecting = selecting;
        c.annotationIndex = index;
        c.annotationCount = count;
        c.descriptionController = &text;
        c.scrollController = &scroll;
        c.focusNode = &focus;
        c.autofocus = viewing;
        c.width = landscape ? 300 : 380;
        c.onClose = [this] { calls << "close"; };
        // Given whatever the index: a disabled button must not run them.
        c.onPrev = [this] { calls << "prev"; };
        c.onNext = [this] { calls << "next"; };
        c.onEdit = [this] { calls << "edit"; };
        c.onCancelEdit = [this] { calls << "cancelEdit"; };
        c.onSave = [this] { calls << "save"; };
        c.onDelete = [this] { calls << "delete"; };
        c.onKeyEvent = [this](const QKeyEvent& event) {
            keys << event.key();
            return consumeKeys;
        };
        return c;
    }
    LabNotebookAnnotationOverlayCard& show(LabNotebookAnnotationOverlayCardConfig c) {
        if (card) {
            card->setConfig(std::move(c));
        } else {
            card = std::make_unique<LabNotebookAnnotationOverlayCard>(std::move(c));
            card->show();
        }
        settle();
        return *card;
    }
    static void settle() {
        for (int round = 0; round < 3; ++round) {
            QApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    void tap(const QString& label) {
        auto* b = card->button(label);
        ASSERT_TRUE(b) << label.toStdString();
        QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
        settle();
    }
};

TEST(AnnotationOverlayCard, EachStateShowsItsTitleRowsAndDescription) {
    struct Case {
        const char* name;
        bool viewing, selecting;
        QString title;
        QStringList navigation, bottom;
        bool prompt, readOnly;
    } cases[] = {
        {"new", false, true, "New Annotation", {}, {"Cancel", "Save Annotation"}, true, false},
        {"viewing", true, false, "Annotation 2 of 5", {"Prev", "Edit", "Next"}, {}, false, true},
        {"editing", true, true, "Annotation 2 of 5", {"Prev", "Cancel", "Next"}, {"Save Changes", "Delete"}, false, false},
    };
    for (bool landscape : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (landscape ? " landscape" : " portrait"));
            Card f;
            f.text.setText(QStringLiteral("Left whisker turns the robot right."));
            auto& card = f.show(f.config(c.viewing, c.selecting, 1, 5, landscape));
            EXPECT_EQ(card.title(), c.title);
            EXPECT_EQ(card.navigationLabels(), c.navigation);
            EXPECT_EQ(card.bottomLabels(), c.bottom);
            EXPECT_EQ(card.prompt()->isVisible(), c.prompt);
            if (c.prompt) {
                EXPECT_EQ(card.prompt()->text(), "Select neurons & synapses to annotate");
            }
            EXPECT_EQ(card.descriptionView()->isReadOnly(), c.readOnly);
            EXPECT_EQ(card.descriptionView()->toPlainText(), "Left whisker turns the robot right.");
            EXPECT_EQ(card.width(), landscape ? 300 : 380);
            // The description's own scrollbar shows only on the read-only box.
            EXPECT_EQ(card.descriptionView()->verticalScrollBarPolicy(),
                      c.readOnly ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
            lvtest::saveScreenshot(card, QStringLiteral("annotation_card_%1_%2").arg(c.name, landscape ? "landscape" : "portrait"));
        }
    }
}

TEST(AnnotationOverlayCard, NavigationIsLiveOnlyTowardsANeighbourAndNeverWhileEditing) {
    struct Case {
        int index, count;
        bool selecting;
        bool prev, next;
        QString title;
    } cases[] = {
        {0, 3, false, false, true, "Annotation 1 of 3"},
        {1, 3, false, true, true, "Annotation 2 of 3"},
        {2, 3, false, true, false, "Annotation 3 of 3"},
        {0, 1, false, false, false, "Annotation 1 of 1"},
        {1, 3, true, false, false, "Annotation 2 of 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title.toStdString() + (c.selecting ? " editing" : " viewing"));
        Card f;
        auto& card = f.show(f.config(true, c.selecting, c.index, c.count));
        EXPECT_EQ(card.title(), c.title);
        EXPECT_EQ(card.button("Prev")->isEnabled(), c.prev);
        EXPECT_EQ(card.button("Next")->isEnabled(), c.next);
        // A disabled button ignores a tap, though the page handed it an action.
        f.tap("Prev");
        f.tap("Next");
        QStringList expected;
        if (c.prev) expected << "prev";
        if (c.next) expected << "next";
        EXPECT_EQ(f.calls, expected);
        for (const char* label : {"Prev", "Next"})
            if (!card.button(label)->isEnabled()) card.button(label)->tap();
        EXPECT_EQ(f.calls, expected) << "not even a direct tap runs a disabled button";
    }
}

TEST(AnnotationOverlayCard, EveryControlCallsItsCallback) {
    Card f;
    f.show(f.config(false, true, -1, 2));
    QTest::mouseClick(f.card->closeControl(), Qt::LeftButton);
    f.tap("Cancel");
    f.tap("Save Annotation");
    EXPECT_EQ(f.calls, (QStringList{"close", "close", "save"}));

    f.calls.clear();
    f.show(f.config(true, false, 1, 3));
    f.tap("Prev");
    f.tap("Edit");
    f.tap("Next");
    EXPECT_EQ(f.calls, (QStringList{"prev", "edit", "next"}));

    f.calls.clear();
    f.show(f.config(true, true, 1, 3));
    f.tap("Cancel");
    f.tap("Save Changes");
    f.tap("Delete");
    QTest::mouseClick(f.card->closeControl(), Qt::LeftButton);
    EXPECT_EQ(f.calls, (QStringList{"cancelEdit", "save", "delete", "close"}));
}

TEST(AnnotationOverlayCard, TheDescriptionIsTypedIntoWhileSelectingAndOnlyReadWhileViewing) {
    Card f;
    auto& card = f.show(f.config(false, true, -1, 0));
    card.descriptionView()->setFocus();
    QTest::keyClicks(card.descriptionView(), "Turns away");
    EXPECT_EQ(f.text.text(), "Turns away") << "typing reaches the page's controller";
    f.text.setText(QStringLiteral("Set by the page"));
    EXPECT_EQ(card.descriptionView()->toPlainText(), "Set by the page");
    EXPECT_TRUE(f.keys.isEmpty()) << "while typing, keys stay with the field";

    f.show(f.config(true, false, 0, 2));
    card.descriptionView()->setFocus();
    QTest::keyClicks(card.descriptionView(), "xyz");
    EXPECT_EQ(f.text.text(), "Set by the page") << "read-only while viewing";
    EXPECT_TRUE(card.descriptionView()->textInteractionFlags() & Qt::TextSelectableByMouse);
}

TEST(AnnotationOverlayCard, ALongDescriptionScrollsInsideItsBox) {
    for (bool landscape : {true, false}) {
        SCOPED_TRACE(landscape ? "landscape" : "portrait");
        Card f;
        f.text.setText(kLongText + "\n" + kLongText);
        auto& card = f.show(f.config(true, false, 0, 1, landscape));
        const int limit = landscape ? 154 : 132;
        EXPECT_LE(card.descriptionView()->height(), limit);
        EXPECT_GE(card.descriptionView()->height(), limit - 4) << "the box fills its budget before it scrolls";
        QScrollBar* bar = card.descriptionView()->verticalScrollBar();
        ASSERT_GT(bar->maximum(), 0);
        EXPECT_TRUE(f.scroll.hasClients());
        // The page's jump moves the text, and scrolling by hand reaches the page.
        f.scroll.jumpTo(40);
        EXPECT_EQ(bar->value(), 40);
        f.scroll.jumpTo(1e6);
        EXPECT_EQ(bar->value(), bar->maximum());
        bar->setValue(7);
        EXPECT_EQ(f.scroll.offset(), 7);
        lvtest::saveScreenshot(card, QStringLiteral("annotation_card_long_%1").arg(landscape ? "landscape" : "portrait"));
    }
}

TEST(AnnotationOverlayCard, AWheelOverTheFieldNeverMovesTheTextPastEitherEnd) {
    Card f;
    f.text.setText(kLongText);
    auto& card = f.show(f.config(false, true, -1, 0));
    QWidget* viewport = card.descriptionView()->viewport();
    QScrollBar* bar = card.descriptionView()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "more text than seven lines";
    const auto wheel = [&](int angle) {
        const QPointF at = QRectF(viewport->rect()).center();
        QWheelEvent event(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &event);
    };
    wheel(120);
    EXPECT_EQ(bar->value(), 0) << "not before the start";
    wheel(-120);
    const int oneNotch = bar->value();
    EXPECT_GT(oneNotch, 0);
    EXPECT_EQ(f.scroll.offset(), oneNotch);
    for (int k = 0; k < 50; ++k) wheel(-120);
    EXPECT_EQ(bar->value(), bar->maximum()) << "not past the end";
    wheel(120);
    EXPECT_EQ(bar->value(), bar->maximum() - oneNotch);
}

TEST(AnnotationOverlayCard, KeysReachThePageWhileViewingAndTheFocusFollowsTheFocusNode) {
    Card f;
    auto& card = f.show(f.config(true, false, 1, 3));
    card.activateWindow();
    QApplication::setActiveWindow(&card);
    f.focus.setValue(true);
    Card::settle();
    EXPECT_TRUE(card.hasFocus()) << "the page's focus request reaches the card";
    QTest::keyClick(&card, Qt::Key_Left);
    card.descriptionView()->setFocus();
    QTest::keyClick(card.descriptionView(), Qt::Key_Down);
    EXPECT_EQ(f.keys, (QList<int>{Qt::Key_Left, Qt::Key_Down})) << "the read-only text lets them through";

    // While typing the field keeps its keys, and done hands the focus back to the card.
    f.keys.clear();
    f.show(f.config(true, true, 1, 3));
    card.descriptionView()->setFocus();
    QTest::keyClick(card.descriptionView(), Qt::Key_Left);
    EXPECT_TRUE(f.keys.isEmpty());
    QTest::keyClick(card.descriptionView(), Qt::Key_Return);
    EXPECT_TRUE(card.hasFocus());
    EXPECT_TRUE(f.focus.value());
}

TEST(AnnotationOverlayCard, ThePagesControllersMayGoFirst) {
    // The page's state, and its controllers, end before the widgets it built:
    // the card must not touch them after that, whether hidden, refocused or destroyed.
    for (bool disposeFirst : {true, false}) {
        auto text = std::make_unique<TextFieldController>();
        auto scroll = std::make_unique<ScrollController>();
        auto focus = std::make_unique<FocusNode>();
        LabNotebookAnnotationOverlayCardConfig c;
        c.isViewingExisting = true;
        c.annotationIndex = 0;
        c.annotationCount = 2;
        c.descriptionController = text.get();
        c.scrollController = scroll.get();
        c.focusNode = focus.get();
        auto card = std::make_unique<LabNotebookAnnotationOverlayCard>(c);
        QWidget other;
        card->show();
        other.show();
        card->setFocus();
        EXPECT_EQ(text->listenerCount(), 1);
        if (disposeFirst) {
            text->dispose();
            scroll->dispose();
            focus->dispose();
        }
        text.reset();
        scroll.reset();
        focus.reset();
        other.setFocus();
        card->descriptionView()->verticalScrollBar()->setValue(5);
        card->hide();
        card->show();
        card.reset();
    }
}

}  // namespace
