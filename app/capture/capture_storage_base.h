#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <set>
#include <stdexcept>
#include <vector>

#include "core/foundation/ui_future.h"

namespace lv {

// One stored session as listed.
struct CaptureSessionInfo {
    QString name;  // ends in ".zip" or ".partial"
    std::int64_t sizeBytes = 0;
    bool isPartial = false;
    bool isValid = false;
    std::optional<QString> problem;
    std::optional<QString> captureProfile;

    friend bool operator==(const CaptureSessionInfo&, const CaptureSessionInfo&) = default;
};

struct CaptureTrimResult {
    std::int64_t bytes = 0;  // kept evidence files plus the rewritten journal; never the manifest
    std::int64_t frameCount = 0;
    std::int64_t observedFrameCount = 0;
    std::set<std::int64_t> frameIds;
};

// A working directory that does not hold a session that can be finished; the
// message is the validation problem.
class CaptureFormatError : public std::runtime_error {
public:
    explicit CaptureFormatError(const QString& problem) : std::runtime_error(problem.toStdString()) {}
};

// Where capture sessions are kept. The recorder reaches the file system only
// through this, one call after another on its write chain.
class CaptureStorage {
public:
    virtual ~CaptureStorage() = default;
    virtual UiFuture<void> initialize() = 0;
    virtual QString capturesPath() const = 0;
    virtual UiFuture<void> createWorkingDirectory(const QString& workingName) = 0;
    // Replaces the file, flushed to disk.
    virtual UiFuture<void> write(const QString& workingName, const QString& relativePath, const QByteArray& bytes) = 0;
    // Appends, flushed to disk.
    virtual UiFuture<void> append(const QString& workingName, const QString& relativePath,
                                  const QByteArray& bytes) = 0;
    // Newest first. Validating a working directory digests every frame it names,
    // so listing is done away from the UI thread.
    virtual UiFuture<std::vector<CaptureSessionInfo>> listSessions() = 0;
    virtual UiFuture<CaptureTrimResult> trimWorkingWindow(const QString& workingName, std::int64_t windowStartMs,
                                                          const std::set<std::int64_t>& retainFrameIds = {}) = 0;
    virtual UiFuture<void> zipAndDelete(const QString& workingName, const QString& zipName) = 0;
    virtual UiFuture<void> deleteSession(const QString& name) = 0;
    virtual UiFuture<void> recoverSession(const QString& name) = 0;
};

}  // namespace lv
