// The developer-options switch: a run of quick taps on the version badge,
// remembered in a real preferences file across starts.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>

#include "app/controllers/developer_options_controller.h"
#include "app/features/firmware_badge/developer_options_card.h"
#include "app/features/firmware_badge/robot_firmware_badge_state.h"
#include "app/features/firmware_badge/robot_firmware_badge_view.h"
#include "tests/support/fake_clock.h"
#include "tests/support/screenshot.h"

namespace {

using lv::DeveloperOptionsController;

// Preferences live in an INI file inside a temporary folder, and the clock is fake so tap timing
// is exact.
class DeveloperOptionsTest : public ::testing::Test {
protected:
    // Each call opens a new QSettings on the same file, so a later object reads what an earlier
    // one wrote; the restart test depends on this.
    std::unique_ptr<QSettings> openPrefs() {
        return std::make_unique<QSettings>(folder.filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat);
    }
    // Taps at the given offsets from now; answers what each tap answered.
    std::vector<bool> tapAt(DeveloperOptionsController& controller, const std::vector<int>& offsets) {
        std::vector<bool> answers;
        std::int64_t last = 0;
        for (int offset : offsets) {
            clock.advance(offset - last);
            last = offset;
            const auto answer = controller.registerVersionBadgeTap();
            EXPECT_TRUE(answer.hasValue());
            answers.push_back(answer.value());
        }
        return answers;
    }

    QTemporaryDir folder;
    lvtest::FakeClock clock;
};

TEST_F(DeveloperOptionsTest, SevenTapsWithinFiveSecondsTurnTheOptionsOn) {
    struct Case {
        const char* name;
        std::vector<int> taps;
        std::vector<bool> answers;
    };
    // The window is seven taps within 5000 ms, inclusive. Taps at 0 and 5001 span 5001 ms and
    // never enable the options; taps at 0 and 5000 span exactly 5000 ms and do.
    const std::vector<Case> cases{
        {"seven quick taps", {0, 100, 200, 300, 400, 500, 600}, {false, false, false, false, false, false, true}},
        {"the first lies more than five seconds back", {0, 1000, 2000, 3000, 4000, 4500, 5001},
         {false, false, false, false, false, false, false}},
        {"a tap exactly five seconds old still counts", {0, 1000, 2000, 3000, 4000, 4500, 5000},
         {false, false, false, false, false, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto prefs = openPrefs();
        // Each case clears the shared file and builds a new controller, so no tap or stored flag
        // carries over between cases.
        prefs->clear();
        DeveloperOptionsController controller(prefs.get(), clock);
        int notified = 0;
        controller.addListener([&] { ++notified; });
        EXPECT_EQ(tapAt(controller, c.taps), c.answers);
        // Only enabling notifies the listener, and only then. The preference key exists exactly
        // when the options ended up on.
        EXPECT_EQ(controller.enabled(), c.answers.back());
        EXPECT_EQ(notified, c.answers.back() ? 1 : 0);
        EXPECT_EQ(prefs->contains(DeveloperOptionsController::kPreferenceKey), c.answers.back());
    }
}

TEST_F(DeveloperOptionsTest, TheChoiceOutlivesARestartUntilItIsDisabled) {
    {
        auto prefs = openPrefs();
        DeveloperOptionsController fresh(prefs.get(), clock);
        int notified = 0;
        fresh.addListener([&] { ++notified; });
        fresh.initialize();
        EXPECT_FALSE(fresh.enabled());
        EXPECT_EQ(notified, 1);  // an absent preference still notifies
        // Seven taps 1 ms apart fall well within the window.
        tapAt(fresh, {0, 1, 2, 3, 4, 5, 6});
        ASSERT_TRUE(fresh.enabled());
        // Taps while on are neither answered true nor counted.
        EXPECT_EQ(tapAt(fresh, {7, 8}), (std::vector<bool>{false, false}));
    }
    auto prefs = openPrefs();
    DeveloperOptionsController restarted(prefs.get(), clock);
    restarted.initialize();
    EXPECT_TRUE(restarted.enabled());
    // Disabling removes the preference key instead of storing false, and the tap count is reset,
    // so six later taps stay short of the seven needed.
    EXPECT_TRUE(restarted.disable().hasValue());
    EXPECT_FALSE(restarted.enabled());
    EXPECT_FALSE(prefs->contains(DeveloperOptionsController::kPreferenceKey));
    // The count starts again from zero.
    EXPECT_EQ(tapAt(restarted, {10, 11, 12, 13, 14, 15}), std::vector<bool>(6, false));
    EXPECT_FALSE(restarted.enabled());

    // A third opening confirms that the disable was written to the file.
    auto again = openPrefs();
    DeveloperOptionsController afterDisable(again.get(), clock);
    afterDisable.initialize();
    EXPECT_FALSE(afterDisable.enabled());
}

TEST_F(DeveloperOptionsTest, TheBadgeAnnouncesTheOptionsAndShowsItsDeveloperCard) {
    auto prefs = openPrefs();
    lv::RobotFirmwareBadge badge;
    badge.appVersion = QStringLiteral("1.4.0");
    lv::RobotFirmwareBadgeState::Environment env;
    env.timers = &clock;
    env.clock = &clock;
    env.prefs = prefs.get();
    lv::RobotFirmwareBadgeState state(badge, env);
    state.initState();
    QStringList messages;
    QObject::connect(&state, &lv::RobotFirmwareBadgeState::transientMessage,
                     [&](const QString& text) { messages << text; });
    // Seven taps 300 ms apart span 1800 ms, which is enough. The eighth tap, made while the
    // options are already on, adds no second message.
    for (int i = 0; i < 7; ++i) {
        clock.advance(300);
        state.handleBadgeTap();
    }
    state.handleBadgeTap();
    EXPECT_EQ(messages, QStringList{QStringLiteral("Developer options enabled")});
    EXPECT_TRUE(state.developerOptionsEnabled());

    int captures = 0, disables = 0;
    // The card takes the data-capture and disable callbacks in that order; each one only bumps its
    // counter.
    auto* card = new lv::DeveloperOptionsCard({[&] { ++captures; }, [&] { ++disables; }});
    QWidget host;
    host.resize(320, 200);
    // The view is parented to host, so Qt deletes it along with host at the end of the test.
    auto* view = new lv::RobotFirmwareBadgeView(state.presentation(), {}, card, &host);
    view->move(10, 10);
    view->adjustSize();
    // The backdrop colour fills the host behind the badge so the screenshot has a known
    // background.
    QPalette backdrop = host.palette();
    backdrop.setColor(QPalette::Window, QColor(0xFFCFD8DC));
    host.setPalette(backdrop);
    host.setAutoFillBackground(true);
    host.show();
    lvtest::saveScreenshot(host, QStringLiteral("firmware_badge_developer_options"));
    auto* dataCapture = card->findChild<QPushButton*>(QStringLiteral("developer_data_capture"));
    auto* disable = card->findChild<QPushButton*>(QStringLiteral("developer_disable"));
    ASSERT_TRUE(dataCapture && disable);
    EXPECT_EQ(dataCapture->text(), QStringLiteral("Data capture"));
    EXPECT_EQ(disable->text(), QStringLiteral("Disable developer options"));
    // Clicking the card only runs its callbacks. The options stay on until disableDeveloperOptions
    // is called on the state.
    dataCapture->click();
    disable->click();
    EXPECT_EQ(captures, 1);
    EXPECT_EQ(disables, 1);

    state.disableDeveloperOptions();
    EXPECT_FALSE(state.developerOptionsEnabled());
    state.dispose();
}

}  // namespace
