#include <gtest/gtest.h>

#include <QApplication>

namespace {
constexpr int kAllSkippedExitCode = 77;
}  // namespace

// Every test binary owns one QApplication so widgets, timers and queued
// signals work; tests run offscreen.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                     : qgetenv("QT_QPA_PLATFORM"));
    // Firmware assets come from the bundle made for tests; every other asset
    // still resolves from the source tree.
    if (qEnvironmentVariableIsEmpty("LUMENVOLE_ASSETS_ROOT"))
        qputenv("LUMENVOLE_ASSETS_ROOT", QByteArray(LV_SOURCE_DIR "/tests/firmware-test-bundle"));
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    const int failed = RUN_ALL_TESTS();
    // CTest runs the cases of a suite together: only a run whose every case
    // skipped itself reports as skipped (tests/support/suite_tests.cmake).
    const auto& run = *::testing::UnitTest::GetInstance();
    if (failed == 0 && run.test_to_run_count() > 0 && run.skipped_test_count() == run.test_to_run_count())
        return kAllSkippedExitCode;
    return failed;
}
