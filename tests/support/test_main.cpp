#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/threads.h"

namespace {
constexpr int kAllSkippedExitCode = 77;
constexpr std::size_t kMaxRepeatedMessage = 2000;

// A failing case's message can sit deep inside a long log that CI cuts in
// the middle: the reasons are said again as the run's last words.
class FailureRecap : public ::testing::EmptyTestEventListener {
public:
    // The running case is noted on its start: asking gtest for it while it
    // reports a result waits on a lock gtest already holds.
    void OnTestStart(const ::testing::TestInfo& test) override {
        current_ = std::string(test.test_suite_name()) + "." + test.name();
    }
    void OnTestEnd(const ::testing::TestInfo&) override { current_ = "(outside a case)"; }
    void OnTestPartResult(const ::testing::TestPartResult& result) override {
        if (!result.failed()) return;
        std::string message = result.message();
        if (message.size() > kMaxRepeatedMessage) message = message.substr(0, kMaxRepeatedMessage) + " ...";
        failures_.push_back(current_ + " at " + (result.file_name() ? result.file_name() : "?") + ":" +
                            std::to_string(result.line_number()) + "\n" + message);
    }
    void OnTestProgramEnd(const ::testing::UnitTest&) override {
        if (failures_.empty()) return;
        std::cout << "\n==== why the failed cases failed ====\n";
        for (const auto& failure : failures_) std::cout << failure << "\n----\n";
        std::cout << std::flush;
    }

private:
    std::string current_ = "(outside a case)";
    std::vector<std::string> failures_;
};

// A thread that was stopped and waited for may still be running its last
// clean-up when the process ends (Qt's threads are detached): the leak check
// at exit would then count the thread's own data, held by that clean-up
// alone, as leaked. Qt's global thread pool is one: the raster engine fills
// large areas on it, so every test that paints starts its threads, and only
// the application's end stops them. The process ends once the main thread is
// the only one left or, where some thread lives on, once the count of threads
// has held still for a while.
void letStoppedThreadsEnd() {
    using namespace std::chrono_literals;
    const auto giveUp = std::chrono::steady_clock::now() + 5s;
    std::size_t last = lvtest::threadCount();
    auto changed = std::chrono::steady_clock::now();
    while (last > 1) {
        const auto now = std::chrono::steady_clock::now();
        if (now - changed > 200ms || now > giveUp) break;
        std::this_thread::sleep_for(1ms);
        if (const std::size_t count = lvtest::threadCount(); count != last) {
            last = count;
            changed = std::chrono::steady_clock::now();
        }
    }
}
// A thread still running now is one the process stops only as it exits (a
// library's own, ended by its static clean-up): a leak reported at exit for a
// thread's data is then that thread's. Its name says whose.
void sayWhichThreadsLiveOn() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::path("/proc/self/task") / std::to_string(::gettid());
    for (std::filesystem::directory_iterator it("/proc/self/task", error), end; !error && it != end; it.increment(error)) {
        if (it->path() == self) continue;
        std::ifstream comm(it->path() / "comm");
        std::string name;
        std::getline(comm, name);
        std::cerr << "a thread lives on past the end of the tests: " << name << "\n";
    }
}
// The shell may still point the application at a robot (the simulated one,
// after the app was run by hand): its ports, its USB device, its assets. A
// test sees the application's defaults unless it sets a value itself.
void forgetTheShellsRobot() {
    std::vector<std::string> names;
    for (char** entry = environ; *entry; ++entry) {
        const std::string variable(*entry);
        if (variable.rfind("LUMENVOLE_", 0) == 0) names.push_back(variable.substr(0, variable.find('=')));
    }
    for (const std::string& name : names) ::unsetenv(name.c_str());
}

// The application keeps brains and captures in the user's documents folder,
// and a file opened from the system is copied there: a test process has a
// documents folder of its own, so no test writes over a user's brain or
// leaves files among them.
void keepTheDocumentsFolderToTheTests(const QString& own) {
    QDir().mkpath(own + "/config");
    QDir().mkpath(own + "/Documents");
    QFile dirs(own + "/config/user-dirs.dirs");
    if (dirs.open(QIODevice::WriteOnly)) {
        dirs.write("XDG_DOCUMENTS_DIR=\"" + QFile::encodeName(own + "/Documents") + "\"\n");
        dirs.close();
    }
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(own + "/config"));
    if (QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) != own + "/Documents")
        std::cerr << "the tests could not be given a documents folder of their own; they use "
                  << QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString() << "\n";
}
}  // namespace

// Every test binary owns one QApplication so widgets, timers and queued
// signals work; tests run offscreen.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                     : qgetenv("QT_QPA_PLATFORM"));
    forgetTheShellsRobot();
    const QTemporaryDir home;
    keepTheDocumentsFolderToTheTests(home.path());
    // Firmware assets come from the bundle made for tests; every other asset
    // still resolves from the source tree.
    qputenv("LUMENVOLE_ASSETS_ROOT", QByteArray(LV_SOURCE_DIR "/tests/firmware-test-bundle"));
    // A test run talks to this machine only. The application's own services,
    // which many tests start for real, reach for the robot's access point by
    // default; whatever the shell running the tests says, they find it on
    // loopback, where nothing answers unless a test put a simulated robot there.
    qputenv("LUMENVOLE_ROBOT_HOST", QByteArray("127.0.0.1"));
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FailureRecap);
    int failed = 0;
    {
        QApplication app(argc, argv);
        failed = RUN_ALL_TESTS();
    }
    letStoppedThreadsEnd();
    sayWhichThreadsLiveOn();
    // CTest runs the cases of a suite together: only a run whose every case
    // skipped itself reports as skipped (tests/support/suite_tests.cmake).
    const auto& run = *::testing::UnitTest::GetInstance();
    if (failed == 0 && run.test_to_run_count() > 0 && run.skipped_test_count() == run.test_to_run_count())
        return kAllSkippedExitCode;
    return failed;
}
