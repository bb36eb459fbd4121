#pragma once

#include <QObject>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>

#include "app/controllers/capture/capture_storage_base.h"

namespace lv {

// Capture sessions in the "captures" folder of the user's documents directory.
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
    // Records of a journal; a damaged last line is dropped when allowed, any
    // other damage throws.
    static _JournalReadResult _readJournal(const QByteArray& bytes, bool allowTornTrailing = false);
    static std::vector<Json> _decodeJournal(const QByteArray& bytes);
    // The problem that keeps an interrupted working directory from being finished, or nothing.
    static std::optional<QString> _validatePartial(const std::filesystem::path& directory, bool allowTornTrailing);
    static std::optional<std::filesystem::path> _evidenceFile(const std::filesystem::path& directory,
                                                              const std::string& relativePath,
                                                              const std::string& folder);

private:
    std::filesystem::path _working(const QString& name) const;
    CaptureTrimResult trimSync(const QString& workingName, std::int64_t windowStartMs,
                               const std::set<std::int64_t>& retainFrameIds);
    void zipAndDeleteSync(const QString& workingName, const QString& zipName);
    void recoverSync(const QString& name);

    QString documentsDirectory_;
    std::filesystem::path capturesFolder_;
};

}  // namespace lv
