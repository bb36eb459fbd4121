// The developer options on the main screen: quick taps on the version badge
// bring the developer card under the firmware badge, whose entries open the
// data capture dialog and turn the options off again.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>

#include "app/components/snack_bar.h"
#include "app/controllers/developer_options_controller.h"
#include "app/dialogs/data_capture_dialog.h"
#include "app/pages/designbrain_page.h"
#include "tests/app/page_fakes.h"
#include "tests/support/screenshot.h"

namespace {

using namespace lv;

// The harness is declared before the page, so it is built first and its services exist when the
// page is constructed. After the first show, the constructor pumps frames and moves the
// hand-driven clock 20 ms.
struct BadgeScreen {
    lvtest::NeuronSizeGuard guard;
    lvtest::PageHarness harness;
    DesignBrainPage page{harness.services()};

    BadgeScreen() {
        page.resize(1200, 800);
        page.show();
        harness.frames.pump();
        harness.clock.advance(20);
        settle();
    }
    // Runs queued events, then deletes objects scheduled with deleteLater, so a closed dialog
    // really disappears from findChildren.
    void settle() {
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    template <class W>
    W* shown(const QString& name) {
        for (W* widget : page.window()->findChildren<W*>(name))
            if (widget->isVisible()) return widget;
        return nullptr;
    }
};

TEST(DeveloperOptionsScreen, QuickTapsOnTheVersionBadgeBringTheCardThatOpensDataCapture) {
    BadgeScreen s;
    EXPECT_EQ(s.shown<QWidget>(QStringLiteral("developer_options_card")), nullptr);
    // Seven clicks, 200 ms apart on the hand-driven clock. The badge is looked up afresh after
    // each settle.
    for (int tap = 0; tap < 7; ++tap) {
        auto* badge = s.shown<QAbstractButton>(QStringLiteral("app_version_badge"));
        ASSERT_NE(badge, nullptr);
        badge->click();
        s.harness.clock.advance(200);
        s.settle();
    }
    ASSERT_NE(s.shown<QWidget>(QStringLiteral("developer_options_card")), nullptr);
    // Enabling stores true under the preference key. Disabling further down removes the key
    // instead of writing false.
    EXPECT_TRUE(s.harness.prefs.value(DeveloperOptionsController::kPreferenceKey).toBool());
    auto* message = s.page.window()->findChild<SnackBar*>();
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), QStringLiteral("Developer options enabled"));
    lvtest::saveScreenshot(s.page, QStringLiteral("main-screen-developer-options"));

    s.shown<QPushButton>(QStringLiteral("developer_data_capture"))->click();
    s.settle();
    auto* dialog = s.page.window()->findChild<DataCaptureDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    // Rejecting closes the dialog. After the next settle the dialog object is gone.
    dialog->reject();
    s.settle();
    EXPECT_EQ(s.page.window()->findChild<DataCaptureDialog*>(), nullptr) << "the dialog goes when closed";

    s.shown<QPushButton>(QStringLiteral("developer_disable"))->click();
    s.settle();
    EXPECT_EQ(s.shown<QWidget>(QStringLiteral("developer_options_card")), nullptr);
    EXPECT_FALSE(s.harness.prefs.contains(DeveloperOptionsController::kPreferenceKey));
}

}  // namespace
