/*
 * Checks the application log facade: records below warning are dropped, and a record's text joins
 * level, logger name, message, error and stack trace. Named loggers share one root level. A
 * listener may log again from inside its own callback. Each test reads what was logged through a
 * LogCapture's entries.
 */
#include <gtest/gtest.h>

#include "core/foundation/app_log.h"
#include "tests/support/log_capture.h"

using namespace lv;

TEST(AppLog, FiltersBelowWarningAndComposesRecordText) {
    lvtest::LogCapture capture;
    AppLog::init();
    AppLog::init();  // a second init must not add a second listener

    // Info sits below the warning threshold, so only the next two calls produce entries.
    AppLog::i("dropped");
    AppLog::w("battery low");
    AppLog::e("save failed", "disk full", "#0 save()\n#1 main()");

    ASSERT_EQ(capture.entries().size(), 2u);
    EXPECT_EQ(capture.entries()[0].text, "[WARNING] lumenvole: battery low");
    EXPECT_EQ(static_cast<int>(capture.entries()[0].record.level), 900);
    // The error text and each stack line follow the message on their own lines, joined by
    // newlines.
    EXPECT_EQ(capture.entries()[1].text, "[SEVERE] lumenvole: save failed\ndisk full\n#0 save()\n#1 main()");
    EXPECT_EQ(capture.entries()[1].record.error, "disk full");
    EXPECT_TRUE(capture.entries()[1].record.time.isValid());
}

TEST(AppLog, NamedLoggersShareTheRootLevelAndStream) {
    lvtest::LogCapture capture;
    Logger::named("lumenvole.robot").info("not shown");
    Logger::named("lumenvole.robot").warning("link lost");
    Logger::named("SerialUsbFlashTransport").severe("port vanished", "EIO");

    ASSERT_EQ(capture.entries().size(), 2u);
    EXPECT_EQ(capture.entries()[0].text, "[WARNING] lumenvole.robot: link lost");
    EXPECT_EQ(capture.entries()[1].text, "[SEVERE] SerialUsbFlashTransport: port vanished\nEIO");

    // Raising the shared level to severe filters the warning. The level is put back to warning so
    // later tests in the same process keep the usual threshold.
    Logger::setLevel(LogLevel::severe);
    Logger::named("lumenvole.robot").warning("now filtered");
    Logger::setLevel(LogLevel::warning);
    EXPECT_EQ(capture.entries().size(), 2u);
}

TEST(AppLog, ListenerMayLogWithoutDeadlock) {
    lvtest::LogCapture capture;
    // The listener logs again only for the "outer" message, so the nested record does not set it
    // off a second time. The test passes if this call returns at all rather than blocking.
    const int id = Logger::addListener([](const LogRecord& record) {
        if (record.message == "outer") Logger::named("nested").warning("inner");
    });
    AppLog::w("outer");
    Logger::removeListener(id);
    EXPECT_TRUE(capture.contains("nested: inner"));
}
