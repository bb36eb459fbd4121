/*
 * These tests drive the save dialog through real widgets shown offscreen, typing into its fields
 * and clicking its buttons. A Calls recorder supplies the save callback. A FakeClock decides when
 * a deferred save reaches that callback, so each test can check that nothing was saved by
 * advancing the clock past the delay and looking at the recorder.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "app/dialogs/save_brain.h"
#include "tests/support/fake_clock.h"

// The save dialog as the user meets it: real widgets, offscreen, typed into.

using namespace lv;

namespace {

// Records every title and description pair handed to the save callback, in order. The callback
// answers with an already-finished future, so no test waits on it. The lambda captures this, so
// Calls must outlive every dialog built from it.
struct Calls {
    std::vector<std::pair<QString, QString>> saves;
    SaveBrainCallback callback() {
        return [this](const QString& title, const QString& description) {
            saves.emplace_back(title, description);
            return readyFuture(QStringLiteral("/saved"));
        };
    }
};

void type(QLineEdit* field, const QString& text) {
    field->clear();
    QTest::keyClicks(field, text);
}

}  // namespace

TEST(SaveDialog, BlankTextsAreRefusedWithTheErrorLine) {
    struct Case {
        const char* name;
        QString title, description;
    };
    // In each case at least one field is empty or holds only whitespace, and a tab counts as
    // whitespace.
    const Case cases[] = {
        {"both empty", "", ""},
        {"title of spaces", "   ", "a description"},
        {"description of spaces", "A title", "  \t "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lvtest::FakeClock clock;
        Calls calls;
        SaveBrainDialog dialog(nullptr, calls.callback(), clock);
        dialog.show();
        type(dialog.titleField(), c.title);
        type(dialog.descriptionField(), c.description);
        QTest::mouseClick(dialog.saveButton(), Qt::LeftButton);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_TRUE(dialog.showsError());
        EXPECT_FALSE(dialog.errorLine()->isHidden());
        EXPECT_EQ(dialog.errorLine()->text(), "Please provide a Title and Description");
        // Editing a field after a refusal leaves the error line shown; only a new opening hides
        // it.
        type(dialog.titleField(), "typing does not clear it");
        EXPECT_TRUE(dialog.showsError());
        // Advancing well past the 200 ms delay shows that the refusal scheduled no save.
        clock.advance(1000);
        EXPECT_TRUE(calls.saves.empty());
    }
}

TEST(SaveDialog, AnAcceptedSaveClosesAndHandsOverTheUntrimmedTexts200msLater) {
    lvtest::FakeClock clock;
    Calls calls;
    SaveBrainDialog dialog(nullptr, calls.callback(), clock);
    dialog.show();
    // The surrounding spaces are expected at the callback unchanged, so trimming only decides
    // whether the texts are blank.
    type(dialog.titleField(), "  Walker ");
    type(dialog.descriptionField(), " walks ");
    QTest::mouseClick(dialog.saveButton(), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(dialog.showsError());
    // At 199 ms nothing has been saved, and at 200 ms exactly one save has been made.
    clock.advance(199);
    EXPECT_TRUE(calls.saves.empty());
    clock.advance(1);
    ASSERT_EQ(calls.saves.size(), 1u);
    EXPECT_EQ(calls.saves[0], (std::pair<QString, QString>{"  Walker ", " walks "}));
    QCoreApplication::processEvents();
}

TEST(SaveDialog, FieldsKeepTheirLimitsAndTheTextsOfTheLastOpening) {
    lvtest::FakeClock clock;
    Calls calls;
    {
        SaveBrainDialog dialog(nullptr, calls.callback(), clock);
        dialog.show();
        type(dialog.titleField(), QString(30, 'T'));
        type(dialog.descriptionField(), QString(80, 'd'));
        // Typing 30 and 80 characters leaves 25 and 70, which are the fields' length limits.
        EXPECT_EQ(dialog.titleField()->text().size(), 25);
        EXPECT_EQ(dialog.descriptionField()->text().size(), 70);
        type(dialog.titleField(), "Kept");
        type(dialog.descriptionField(), "Also kept");
        QTest::mouseClick(dialog.cancelButton(), Qt::LeftButton);
        EXPECT_FALSE(dialog.isVisible());
    }
    // This dialog is built after the first one is destroyed and still shows its texts, so the
    // texts outlive any one dialog.
    SaveBrainDialog again(nullptr, calls.callback(), clock);
    EXPECT_EQ(again.titleField()->text(), "Kept");
    EXPECT_EQ(again.descriptionField()->text(), "Also kept");
    EXPECT_FALSE(again.showsError()) << "each opening starts without the error line";
    clock.advance(1000);
    EXPECT_TRUE(calls.saves.empty()) << "cancel saves nothing";
}

TEST(SaveDialog, RendersOffscreen) {
    lvtest::FakeClock clock;
    Calls calls;
    txtSaveTitleController().setText("Obstacle Avoider");
    txtSaveDescriptionController().setText("Turns away from walls");
    SaveBrainDialog dialog(nullptr, calls.callback(), clock);
    dialog.resize(460, dialog.sizeHint().height());
    dialog.show();
    QTest::mouseClick(dialog.saveButton(), Qt::LeftButton);  // accepted: closes
    SaveBrainDialog refused(nullptr, calls.callback(), clock);
    refused.resize(460, refused.sizeHint().height());
    refused.show();
    // Only the title becomes blank and the description stays filled, which is enough for a
    // refusal, so the grabbed image shows the error line.
    type(refused.titleField(), "   ");
    QTest::mouseClick(refused.saveButton(), Qt::LeftButton);
    const QImage image = refused.grab().toImage();
    EXPECT_FALSE(image.isNull());
    // The image is written to a file only when this environment variable names a path.
    if (const QByteArray out = qgetenv("LV_SAVE_DIALOG_PNG"); !out.isEmpty()) image.save(QString::fromLocal8Bit(out));
    clock.advance(1000);
    QCoreApplication::processEvents();
}
