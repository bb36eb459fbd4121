// A session killed at a random point must list as interrupted and finish with
// every record that reached the journal whole.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <filesystem>
#include <fstream>

#include "app/capture/capture_session_format.h"
#include "app/capture/capture_storage_io.h"
#include "app/capture/capture_zip.h"
#include "tests/support/wait_for.h"
#include "vision/sha256.h"

namespace {

using lv::DefaultCaptureStorage;
using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;
namespace cf = lv::capture_format;

const char* const childVariable = "LV_CAPTURE_CRASH_DOCUMENTS";
const QString sessionName = QStringLiteral("lumenvole-capture-v2-macos-20260101T000000Z-3f2504e0.partial");

template <class T>
lv::UiValue<T> await(const lv::UiFuture<T>& future) {
    QElapsedTimer timer;
    timer.start();
    while (!future.isFinished() && timer.elapsed() < lvtest::kLinkWaitMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (!future.isFinished()) throw std::runtime_error("timed out");
    if (future.hasError()) std::rethrow_exception(future.error());
    return future.value();
}

// The child: records a session as the recorder does, appending one record at a
// time with saved frames written before the records that name them, until killed.
TEST(CaptureCrashChild, RecordsUntilKilled) {
    const QByteArray documents = qgetenv(childVariable);
    if (documents.isEmpty()) GTEST_SKIP() << "runs only as the child of the crash test";
    DefaultCaptureStorage storage(QString::fromUtf8(documents));
    await(storage.initialize());
    await(storage.createWorkingDirectory(sessionName));
    Json manifest{{"schema_version", 2}, {"capture_profile", "training_candidate"},
                  {"session_id", "3f2504e0-4f89-41d3-9a0c-0305e82c3301"}, {"ended_clean", false}};
    await(storage.write(sessionName, "manifest.json", cf::encodeLine(manifest)));
    std::int64_t frameId = 0, seq = 0;
    for (std::int64_t i = 0; i < 1000000; ++i) {
        Json record{{"t", i}, {"type", "mark"}, {"label", "n" + std::to_string(i)}, {"note", std::string(200, 'x')}};
        if (i % 4 == 0) {
            ++frameId;
            ++seq;
            const QByteArray jpeg = "\xff\xd8" + QByteArray::number(i) + "\xff\xd9";
            await(storage.write(sessionName, cf::frameFileName(frameId), jpeg));
            record = Json{{"t", i},
                          {"type", "frame"},
                          {"frame_id", frameId},
                          {"decision", "saved"},
                          {"reason", "sampling_admitted"},
                          {"file", cf::frameFileName(frameId).toStdString()},
                          {"seq", seq},
                          {"jpeg_sha256", lv::sha256Hex(jpeg).toStdString()}};
        }
        await(storage.append(sessionName, "events.jsonl", cf::encodeLine(record)));
    }
}

std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(CaptureCrash, KilledSessionListsAsInterruptedAndRecoversEveryWholeRecord) {
    for (int round = 0; round < 4; ++round) {
        QTemporaryDir documents;
        const fs::path working = fs::path(documents.path().toStdString()) / "captures" / sessionName.toStdString();
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(childVariable, documents.path());
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=CaptureCrashChild.RecordsUntilKilled")});
        ASSERT_TRUE(child.waitForStarted(10000));
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < lvtest::kLinkWaitMs && (!fs::exists(working / "events.jsonl") || fs::file_size(working / "events.jsonl") < 2000))
            QThread::msleep(5);
        QThread::msleep(QRandomGenerator::global()->bounded(1, 200));
        child.kill();  // SIGKILL: no handler, no flush, no clean-up
        ASSERT_TRUE(child.waitForFinished(10000));
        ASSERT_TRUE(fs::exists(working / "events.jsonl")) << "the child never started recording";

        const QByteArray journal = QByteArray::fromStdString(read(working / "events.jsonl"));
        const auto written = DefaultCaptureStorage::_readJournal(journal, true);
        ASSERT_GT(written.records.size(), 0u);

        DefaultCaptureStorage storage(documents.path());
        await(storage.initialize());
        const auto sessions = await(storage.listSessions());
        ASSERT_EQ(sessions.size(), 1u);
        EXPECT_TRUE(sessions[0].isPartial);
        EXPECT_TRUE(sessions[0].isValid) << sessions[0].problem.value_or("").toStdString();

        await(storage.recoverSession(sessionName));
        const fs::path zip = working.parent_path() / "lumenvole-capture-v2-macos-20260101T000000Z-3f2504e0.zip";
        const auto zipped = cf::readZipEntry(zip, "events.jsonl");
        ASSERT_TRUE(zipped);
        const auto records = DefaultCaptureStorage::_decodeJournal(*zipped);
        EXPECT_EQ(records, written.records);
        for (std::size_t i = 0; i < records.size(); ++i) {
            EXPECT_EQ(records[i]["t"], std::int64_t(i));
            if (records[i]["type"] == "frame") {
                EXPECT_TRUE(cf::readZipEntry(zip, records[i]["file"].get<std::string>())) << i;
            }
        }
        EXPECT_FALSE(fs::exists(working));
    }
}

}  // namespace
