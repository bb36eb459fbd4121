#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "app/controllers/capture/capture_service.h"
#include "app/capture/capture_storage_io.h"
#include "app/capture/capture_zip.h"
#include "tests/support/fake_clock.h"
#include "tests/support/wait_for.h"

namespace capture_test {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;
namespace cf = lv::capture_format;

inline const QString kSessionId = QStringLiteral("3f2504e0-4f89-41d3-9a0c-0305e82c3301");
inline const QString kBase = QStringLiteral("lumenvole-capture-v2-macos-20261213T191625Z-3f2504e0");

// The bound only stops a test whose answer never comes: a stop that writes and
// packs a whole session took over ten seconds on a machine busy with other tests.
template <class T>
lv::UiValue<T> await(const lv::UiFuture<T>& future) {
    QElapsedTimer timer;
    timer.start();
    while (!future.isFinished() && timer.elapsed() < lvtest::kLinkWaitMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!future.isFinished()) throw std::runtime_error("timed out");
    if (future.hasError()) std::rethrow_exception(future.error());
    return future.value();
}

// Storage operations of the fixture's storage not yet settled; they run on
// the storage's own thread.
inline int storageInFlight = 0;

template <class T>
lv::UiFuture<T> tracked(lv::UiFuture<T> future) {
    ++storageInFlight;
    future.onSettled([] { --storageInFlight; });
    return future;
}

// Lets queued chain steps run, and the storage work they start settle.
inline void pump() {
    QElapsedTimer timer;
    timer.start();
    for (int idle = 0; idle < 20 && timer.elapsed() < lvtest::kLinkWaitMs;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        idle = storageInFlight == 0 ? idle + 1 : 0;
        if (storageInFlight) QThread::msleep(1);
    }
}

inline std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline std::vector<Json> journalOf(const std::string& bytes) {
    std::vector<Json> records;
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t end = bytes.find('\n', start);
        records.push_back(Json::parse(bytes.substr(start, end - start)));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return records;
}

inline std::vector<std::string> typesOf(const std::vector<Json>& records) {
    std::vector<std::string> types;
    for (const Json& r : records) types.push_back(r["type"]);
    return types;
}

// The real storage, with a switch that makes its journal appends fail and a
// count of the batches appended.
class ObservedStorage final : public lv::CaptureStorage {
public:
    explicit ObservedStorage(const QString& documents) : real(documents) {}
    lv::UiFuture<void> initialize() override { return tracked(real.initialize()); }
    QString capturesPath() const override { return real.capturesPath(); }
    lv::UiFuture<void> createWorkingDirectory(const QString& name) override { return tracked(real.createWorkingDirectory(name)); }
    lv::UiFuture<void> write(const QString& name, const QString& path, const QByteArray& bytes) override {
        return tracked(real.write(name, path, bytes));
    }
    lv::UiFuture<void> append(const QString& name, const QString& path, const QByteArray& bytes) override {
        appendSizes.push_back(bytes.size());
        if (failAppends) return lv::failedFuture(std::make_exception_ptr(std::runtime_error("disk full")));
        return tracked(real.append(name, path, bytes));
    }
    lv::UiFuture<std::vector<lv::CaptureSessionInfo>> listSessions() override { return tracked(real.listSessions()); }
    lv::UiFuture<lv::CaptureTrimResult> trimWorkingWindow(const QString& name, std::int64_t start,
                                                          const std::set<std::int64_t>& retain = {}) override {
        ++trims;
        return tracked(real.trimWorkingWindow(name, start, retain));
    }
    lv::UiFuture<void> zipAndDelete(const QString& name, const QString& zip) override {
        return tracked(real.zipAndDelete(name, zip));
    }
    lv::UiFuture<void> deleteSession(const QString& name) override { return tracked(real.deleteSession(name)); }
    lv::UiFuture<void> recoverSession(const QString& name) override { return tracked(real.recoverSession(name)); }

    lv::DefaultCaptureStorage real;
    bool failAppends = false;
    std::vector<qsizetype> appendSizes;
    int trims = 0;
};

class CaptureServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(documents.isValid());
        storage = std::make_shared<ObservedStorage>(documents.path());
        service = make();
    }
    void TearDown() override {
        service.reset();
        pump();
    }

    std::shared_ptr<lv::DefaultCaptureService> make(std::int64_t budget = lv::DefaultCaptureService::kBudgetBytes) {
        lv::DefaultCaptureService::Environment env;
        env.storage = storage;
        env.clock = &clock;
        env.timers = &clock;
        env.nowUtc = [] {
            using namespace std::chrono;
            return cf::UtcMicros(sys_days(year(2026) / 12 / 13) + hours(19) + minutes(16) + seconds(25) +
                                 milliseconds(123));
        };
        env.newSessionId = [] { return kSessionId; };
        env.osVersion = QStringLiteral("Test OS 1");
        env.budgetBytes = budget;
        return std::make_shared<lv::DefaultCaptureService>(env);
    }

    static lv::CaptureStartOptions options(const QString& profile = QStringLiteral("training_candidate")) {
        lv::CaptureStartOptions o;
        o.appVersion = QStringLiteral("1.4.0");
        o.buildNumber = QStringLiteral("77");
        o.captureProfile = profile;
        o.labels = {QStringLiteral("robot_present")};
        o.notes = QStringLiteral("bench");
        o.sampleFps = 5;
        return o;
    }

    void startSession(const QString& profile = QStringLiteral("training_candidate")) {
        await(service->start(options(profile)));
        ASSERT_TRUE(service->isCapturing());
    }

    fs::path captures() const { return fs::path(documents.path().toStdString()) / "captures"; }
    fs::path working() const { return captures() / (kBase + ".partial").toStdString(); }
    fs::path zip() const { return captures() / (kBase + ".zip").toStdString(); }
    std::vector<Json> zippedJournal() const {
        const auto bytes = cf::readZipEntry(zip(), "events.jsonl");
        return bytes ? journalOf(bytes->toStdString()) : std::vector<Json>{};
    }
    Json zippedManifest() const {
        const auto bytes = cf::readZipEntry(zip(), "manifest.json");
        return bytes ? Json::parse(bytes->toStdString()) : Json();
    }
    std::vector<Json> workingJournal() const { return journalOf(readFile(working() / "events.jsonl")); }

    QTemporaryDir documents;
    lvtest::FakeClock clock;
    std::shared_ptr<ObservedStorage> storage;
    std::shared_ptr<lv::DefaultCaptureService> service;
};

}  // namespace capture_test
