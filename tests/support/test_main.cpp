#include <gtest/gtest.h>

#include <QApplication>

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
    return RUN_ALL_TESTS();
}
