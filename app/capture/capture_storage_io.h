#pragma once

#include <QObject>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>

#include "app/capture/capture_storage_base.h"

namespace lv {

class SerialWorker;

// Capture sessions in the "captures" folder of the user's documents directory.
// Every operation runs on the storage's own worker thread, one after another in
// the order they were asked for, and settles on the UI thread: the event loop
// never waits for a sync, a zip or a recovery.
class DefaultCaptureStorage : public CaptureStorage {
public:
    using Json = nlohmann::ordered_json;

    struct _JournalReadResult {
        std::vector<Json> records;
        bool tornTrailing = false;
    };

    // `documentsDirectory` empty: the platform's documents location.
    explicit DefaultCaptureStorage(QString documentsDirectory = {});
    ~DefaultCaptureStorage() override;

    UiFuture<void> initialize() override;
    QString capturesPath() const override;
    UiFuture<void> createWorkingDirectory(const QString& workingName) override;
    UiFuture<void> write(const QString& workingName, const QString& relativePath, const QByteArray& bytes) override;
    UiFuture<void> append(const QString& workingName, const QString& relativePath, const QByteArray& bytes) override;
    UiFuture<std::vector<CaptureSessionInfo>> listSessions() override;
    UiFuture<CaptureTrimResult> trimWorkingWindow(const QString& workingName, std::int64_t windowStartMs,
                                                  const std::set<std::int64_t>& retainFrameIds = {}) override;
    UiFuture<void> zipAndDelete(const QString& workingName, const QString& zipName) override;
    UiFuture<void> deleteSession(const QString& name) override;
    UiFuture<void> recoverSession(const QString& name) override;

    // The blocking work behind listSessions, for callers already off the UI thread.
    static std::vector<CaptureSessionInfo> _listSessions(const std::filesystem::path& capturesFolder);
    // One listed session; one that cannot be read is listed as invalid with the reason.
    static CaptureSessionInfo _listEntry(const std::filesystem::directory_entry& entry);
    // Records of a journal; a damaged last line is dropped when allowed, any
    // other damage throws.
    static _JournalReadResult _readJournal(const QByteArray& bytes, bool allowTornTrailing = false);
    static std::vector<Json> _decodeJournal(const QByteArray& bytes);
    // The problem that keeps an interrupted working directory from being finished, or nothing.
    static std::optional<QString> _validatePartial(const std::filesystem::path& directory, bool allowTornTrailing);
    // The blocking work behind recoverSession, for callers already off the UI thread.
    static void recoverSync(const std::filesystem::path& capturesFolder, const QString& name);
    static std::optional<std::filesystem::path> _evidenceFile(const std::filesystem::path& directory,
                                                              const std::string& relativePath,
                                                              const std::string& folder);

private:
    // The work itself, on the worker thread: it reaches nothing of the storage
    // but the folder it is given.
    static std::filesystem::path workingPath(const std::filesystem::path& capturesFolder, const QString& name);
    static void removeStaleZips(const std::filesystem::path& capturesFolder);
    static CaptureTrimResult trimSync(const std::filesystem::path& capturesFolder, const QString& workingName,
                                      std::int64_t windowStartMs, const std::set<std::int64_t>& retainFrameIds);
    static void zipAndDeleteSync(const std::filesystem::path& capturesFolder, const QString& workingName,
                                 const QString& zipName);

    QString documentsDirectory_;
    // Set on the UI thread by initialize; every job takes its own copy.
    std::filesystem::path capturesFolder_;
    // Last, so that it finishes its jobs before anything else of the storage goes.
    std::unique_ptr<SerialWorker> worker_;
};

}  // namespace lv
