/*
 * Keeps capture sessions on the local file system behind DefaultCaptureStorage. Each public call
 * copies capturesFolder_ and its arguments into a job on the SerialWorker, where static helpers do
 * the blocking work. capturesFolder_ is set by initialize and copied when a job is asked for, so
 * initialize has to be called first. Writes go through replaceFile (temporary, fsync, rename) or
 * appendFile (O_APPEND, fsync). Listing sorts .zip files and .partial directories and validates
 * the directories. Trimming and recovery rewrite the journal, delete evidence files no record
 * names, update the manifest, and for recovery zip the result.
 */
#include "app/capture/capture_storage_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "app/capture/capture_session_format.h"
#include "app/capture/capture_zip.h"
#include "core/foundation/serial_worker.h"

namespace lv {

namespace fs = std::filesystem;
using Json = DefaultCaptureStorage::Json;

namespace {

// errno is read when the message is built, so callers that close a descriptor first restore errno
// before calling this.
[[noreturn]] void throwErrno(const std::string& what, const fs::path& path) {
    throw std::runtime_error(what + " " + path.string() + ": " + std::strerror(errno));
}

// Writes every byte to an open descriptor and forces it to the disk.
void writeAllSynced(int fd, const QByteArray& bytes, const fs::path& path) {
    // Takes ownership of fd: it is closed on success and on every failure, so the caller must not
    // close it again.
    qsizetype written = 0;
    while (written < bytes.size()) {
        // ::write may write fewer bytes than asked; the loop carries on from the running offset
        // until every byte is out.
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        // An interrupted call wrote nothing and is simply retried.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // close can overwrite errno, so the write's error is saved and restored for the thrown
            // message.
            const int saved = errno;
            ::close(fd);
            errno = saved;
            throwErrno("cannot write", path);
        }
        written += n;
    }
    if (::fsync(fd) != 0) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        throwErrno("cannot flush", path);
    }
    ::close(fd);
}

// Replaces the file through a temporary beside it, synced before the rename, so
// a crash leaves either the old or the new content, never a torn mix. The
// temporary has a fixed name so that a crash's leftover can be told apart.
void replaceFile(const fs::path& path, const QByteArray& bytes) {
    fs::create_directories(path.parent_path());
    // The temporary is the target's name plus temporarySuffix; the zip packer skips such files, so
    // a crash's leftover never reaches an archive.
    const fs::path temporary = path.string() + capture_format::temporarySuffix;
    // O_TRUNC makes a leftover temporary from an earlier crash start empty instead of keeping
    // stale bytes.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throwErrno("cannot write", temporary);
    writeAllSynced(fd, bytes, temporary);
    std::error_code error;
    // std::filesystem::rename replaces an existing target. On failure the temporary is removed so
    // it does not linger beside the file.
    fs::rename(temporary, path, error);
    if (error) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        throw std::runtime_error("cannot write " + path.string() + ": " + error.message());
    }
}

// Appends use no temporary, so an interrupted append can leave a partial last record; that is the
// damaged last line the journal reader may drop.
void appendFile(const fs::path& path, const QByteArray& bytes) {
    fs::create_directories(path.parent_path());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) throwErrno("cannot open", path);
    writeAllSynced(fd, bytes, path);
}

// Throws with Qt's error text when the file cannot be opened; the whole file is read into memory.
QByteArray readFile(const fs::path& path) {
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.string() + ": " + file.errorString().toStdString());
    return file.readAll();
}

// Json::parse throws on malformed JSON, and a valid document that is not an object throws too, so
// callers get an object or an exception.
Json readManifest(const fs::path& directory) {
    const QByteArray bytes = readFile(directory / capture_format::manifestFile);
    Json manifest = Json::parse(bytes.constData(), bytes.constData() + bytes.size());
    if (!manifest.is_object()) throw std::runtime_error("manifest is not a JSON object");
    return manifest;
}

// Parses with exceptions off, so malformed bytes yield a discarded value that fails is_object and
// gives nullopt. A missing manifest or a non-string capture_profile also gives nullopt.
std::optional<QString> profileOf(const std::optional<QByteArray>& manifestBytes) {
    if (!manifestBytes) return std::nullopt;
    const Json manifest = Json::parse(manifestBytes->constData(), manifestBytes->constData() + manifestBytes->size(),
                                      nullptr, false);
    if (!manifest.is_object() || !manifest.contains("capture_profile") || !manifest["capture_profile"].is_string())
        return std::nullopt;
    return QString::fromStdString(manifest["capture_profile"].get<std::string>());
}

// Any read or parse failure becomes nullopt, so a session without a readable manifest is still
// listed, just without a profile.
std::optional<QString> _readCaptureProfileFromDirectory(const fs::path& directory) {
    try {
        return profileOf(readFile(directory / capture_format::manifestFile));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// readZipEntry reports an unreadable archive or a missing entry as nullopt, which profileOf passes
// through.
std::optional<QString> _readCaptureProfileFromZip(const fs::path& zipPath) {
    return profileOf(capture_format::readZipEntry(zipPath, capture_format::manifestFile));
}

// Sums only regular files, never symlinks; directories add nothing. An iteration error throws and
// is caught by _listEntry.
std::int64_t _directorySize(const fs::path& directory) {
    std::int64_t total = 0;
    for (const auto& entry : fs::recursive_directory_iterator(directory))
        if (entry.is_regular_file() && !entry.is_symlink()) total += std::int64_t(entry.file_size());
    return total;
}

// Concatenates one encoded line per record; no records yields an empty journal.
QByteArray encodeJournal(const std::vector<Json>& records) {
    QByteArray bytes;
    for (const Json& record : records) bytes += capture_format::encodeLine(record);
    return bytes;
}

// Gives -1 when t is missing or not a usable number, so such records fall below any non-negative
// window start. Floats are floored, e.g. 1234.9 gives 1234. The 9e18 bound keeps the conversion
// inside the int64 range.
std::int64_t timeOf(const Json& record) {
    if (!record.contains("t")) return -1;
    const Json& t = record["t"];
    if (t.is_number_integer()) return t.get<std::int64_t>();
    if (t.is_number_float() && std::isfinite(t.get<double>()) && std::abs(t.get<double>()) < 9e18)
        return std::int64_t(std::floor(t.get<double>()));
    return -1;
}

// Only an integer frame_id counts; a float or string id leaves the record treated as having no
// frame.
std::optional<std::int64_t> frameIdOf(const Json& record) {
    if (record.contains("frame_id") && record["frame_id"].is_number_integer())
        return record["frame_id"].get<std::int64_t>();
    return std::nullopt;
}

// A session is addressed by a name directly inside the captures folder, never a path.
bool isBareName(const QString& name, const char* suffix) {
    return !name.isEmpty() && QFileInfo(name).fileName() == name && name != QLatin1String("..") &&
           name.endsWith(QLatin1String(suffix));
}

}  // namespace

// Nothing touches the disk here; the folder is resolved and created by initialize.
DefaultCaptureStorage::DefaultCaptureStorage(QString documentsDirectory)
    : documentsDirectory_(std::move(documentsDirectory)), worker_(std::make_unique<SerialWorker>()) {}

// The worker finishes what it was handed before the storage goes: a session's
// files are never left half-written by an application that closes.
DefaultCaptureStorage::~DefaultCaptureStorage() = default;

// capturesFolder_ is assigned on the calling thread before the job is queued, so jobs asked for
// after this call copy the resolved path.
UiFuture<void> DefaultCaptureStorage::initialize() {
    const QString documents = documentsDirectory_.isEmpty()
                                  ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                                  : documentsDirectory_;
    capturesFolder_ = fs::path(documents.toStdString()) / capture_format::capturesFolderName;
    return worker_->run<void>([folder = capturesFolder_] {
        fs::create_directories(folder);
        removeStaleZips(folder);
    });
}

// symlink_status keeps a symlink named like a stale zip from being taken for a file. The
// error_code overloads keep one bad entry from ending the sweep, though the iterator itself still
// throws.
void DefaultCaptureStorage::removeStaleZips(const fs::path& capturesFolder) {
    // A zip is written beside its final name and renamed when complete; one
    // still beside it was cut short by a crash, and its session is still on
    // disk to be packed again.
    const std::string stale = std::string(capture_format::zipSuffix) + capture_format::temporarySuffix;
    for (const auto& entry : fs::directory_iterator(capturesFolder)) {
        std::error_code error;
        if (fs::is_regular_file(entry.symlink_status(error)) && entry.path().filename().string().ends_with(stale))
            fs::remove(entry.path(), error);
    }
}

// Empty until initialize has run.
QString DefaultCaptureStorage::capturesPath() const { return QString::fromStdString(capturesFolder_.string()); }

// Joins without any check; callers that take names from outside check them with isBareName first.
fs::path DefaultCaptureStorage::workingPath(const fs::path& capturesFolder, const QString& name) {
    return capturesFolder / name.toStdString();
}

// create_directories also makes the working directory itself and succeeds if the folders already
// exist.
UiFuture<void> DefaultCaptureStorage::createWorkingDirectory(const QString& workingName) {
    return worker_->run<void>([directory = workingPath(capturesFolder_, workingName)] {
        fs::create_directories(directory / capture_format::framesFolder);
    });
}

UiFuture<void> DefaultCaptureStorage::write(const QString& workingName, const QString& relativePath,
                                            const QByteArray& bytes) {
    // relativePath may hold subfolders; replaceFile creates the parent folders. The bytes are
    // captured by value, so the caller's array may change after this returns.
    return worker_->run<void>([path = workingPath(capturesFolder_, workingName) / relativePath.toStdString(), bytes] {
        replaceFile(path, bytes);
    });
}

UiFuture<void> DefaultCaptureStorage::append(const QString& workingName, const QString& relativePath,
                                             const QByteArray& bytes) {
    return worker_->run<void>([path = workingPath(capturesFolder_, workingName) / relativePath.toStdString(), bytes] {
        appendFile(path, bytes);
    });
}

// A zip is listed as valid without checking its contents; only its manifest is read for the
// profile, and its size is the zip file's size. A working directory is validated and sized by
// summing its files.
CaptureSessionInfo DefaultCaptureStorage::_listEntry(const fs::directory_entry& entry) {
    const fs::path& path = entry.path();
    const QString name = QString::fromStdString(path.filename().string());
    const bool isZip = name.endsWith(QLatin1String(capture_format::zipSuffix));
    try {
        if (isZip)
            return {name, std::int64_t(entry.file_size()), false, true, std::nullopt, _readCaptureProfileFromZip(path)};
        // Validation allows a torn last line, matching the first check in recoverSync, so isValid
        // here means recovery can start.
        const std::optional<QString> problem = _validatePartial(path, true);
        return {name, _directorySize(path), true, !problem, problem, _readCaptureProfileFromDirectory(path)};
    } catch (const std::exception& error) {
        // One session that cannot be read must not hide the others.
        return {name, 0, !isZip, false, QStringLiteral("session is unreadable: ") + QString::fromUtf8(error.what()),
                std::nullopt};
    }
}

std::vector<CaptureSessionInfo> DefaultCaptureStorage::_listSessions(const fs::path& capturesFolder) {
    std::vector<CaptureSessionInfo> sessions;
    if (!fs::exists(capturesFolder)) return sessions;
    for (const auto& entry : fs::directory_iterator(capturesFolder)) {
        const QString name = QString::fromStdString(entry.path().filename().string());
        const fs::file_status status = entry.symlink_status();
        if ((fs::is_regular_file(status) && name.endsWith(QLatin1String(capture_format::zipSuffix))) ||
            (fs::is_directory(status) && name.endsWith(QLatin1String(capture_format::partialSuffix))))
            sessions.push_back(_listEntry(entry));
    }
    // Sorted by name, descending, e.g. "b.zip" before "a.partial".
    std::sort(sessions.begin(), sessions.end(),
              [](const CaptureSessionInfo& a, const CaptureSessionInfo& b) { return a.name > b.name; });
    return sessions;
}

UiFuture<std::vector<CaptureSessionInfo>> DefaultCaptureStorage::listSessions() {
    return worker_->run<std::vector<CaptureSessionInfo>>([folder = capturesFolder_] { return _listSessions(folder); });
}

// Three passes over the journal. First, every id named by a record at or after the window start is
// evidence. Second, a frame record's id is kept if it is in the window, retained or evidence.
// Third, records with an id are kept only if that id was kept; others by their own time. Example:
// window 10000, frame 7 at 9000 with a prediction naming 7 at 10500: frame 7 and its prediction
// stay. An id with no frame record is dropped even inside the window.
CaptureTrimResult DefaultCaptureStorage::trimSync(const fs::path& capturesFolder, const QString& workingName,
                                                  std::int64_t windowStartMs,
                                                  const std::set<std::int64_t>& retainFrameIds) {
    const fs::path directory = workingPath(capturesFolder, workingName);
    const fs::path journalPath = directory / capture_format::journalFile;
    // Without a journal nothing is deleted or rewritten and the result is all zeros.
    if (!fs::exists(journalPath)) return {};
    // _decodeJournal accepts no damage; recoverSync rewrites a torn last line before calling here.
    const std::vector<Json> records = _decodeJournal(readFile(journalPath));

    std::set<std::int64_t> evidenceFrames;
    for (const Json& record : records)
        if (auto id = frameIdOf(record); id && timeOf(record) >= windowStartMs) evidenceFrames.insert(*id);
    std::set<std::int64_t> keptFrames;
    for (const Json& record : records) {
        const auto id = frameIdOf(record);
        if (record.value("type", Json()) == "frame" && id &&
            (timeOf(record) >= windowStartMs || retainFrameIds.count(*id) || evidenceFrames.count(*id)))
            keptFrames.insert(*id);
    }
    std::vector<Json> kept;
    for (const Json& record : records) {
        const auto id = frameIdOf(record);
        if (id ? keptFrames.count(*id) > 0 : timeOf(record) >= windowStartMs) kept.push_back(record);
    }
    const QByteArray journal = encodeJournal(kept);
    // The journal is replaced before any file is deleted, so a crash between the two leaves extra
    // files, never records naming deleted ones.
    replaceFile(journalPath, journal);

    // Files are known by the same normal form the validation reads them under,
    // so a name spelt another way never gets its file deleted here.
    std::set<std::string> referenced;
    // lexically_normal turns, for example, "frames/./a.jpg" into "frames/a.jpg", the form compared
    // below.
    const auto reference = [&](const Json& file) {
        referenced.insert(fs::path(file.get<std::string>()).lexically_normal().generic_string());
    };
    CaptureTrimResult result;
    std::int64_t duration = 0;
    for (const Json& record : kept) {
        if (record.contains("file") && record["file"].is_string()) reference(record["file"]);
        if (record.contains("predictions") && record["predictions"].is_array())
            for (const Json& prediction : record["predictions"])
                if (prediction.is_object() && prediction.contains("mask_ref") && prediction["mask_ref"].is_object() &&
                    prediction["mask_ref"].contains("file") && prediction["mask_ref"]["file"].is_string())
                    reference(prediction["mask_ref"]["file"]);
        // frameCount counts only kept frame records whose decision is "saved"; observedFrameCount
        // counts every kept frame id.
        if (record.value("type", Json()) == "frame" && record.value("decision", Json()) == "saved") ++result.frameCount;
        // Duration is the largest record time, not last minus first; records without a valid t
        // give -1 and never raise it above 0.
        duration = std::max(duration, timeOf(record));
    }
    // Only the direct entries of the frames and masks folders are looked at; subfolders stay, and
    // a folder that is itself a symlink is skipped.
    for (const char* folder : {capture_format::framesFolder, capture_format::masksFolder}) {
        const fs::path folderPath = directory / folder;
        if (!fs::is_directory(fs::symlink_status(folderPath))) continue;
        for (const auto& entry : fs::directory_iterator(folderPath)) {
            if (fs::is_directory(entry.symlink_status())) continue;
            const std::string relative = std::string(folder) + "/" + entry.path().filename().string();
            // Anything else here, a symlink or a file no kept record names, is removed; fs::remove
            // throws on failure.
            if (fs::is_regular_file(entry.symlink_status()) && referenced.count(relative))
                result.bytes += std::int64_t(entry.file_size());
            else
                fs::remove(entry.path());
        }
    }
    // The journal's size is added; the manifest's never is.
    result.bytes += journal.size();
    result.observedFrameCount = std::int64_t(keptFrames.size());
    result.frameIds = keptFrames;

    const fs::path manifestPath = directory / capture_format::manifestFile;
    // Counts are written only when a manifest exists; a malformed one throws here after the
    // journal and files are already trimmed.
    if (fs::exists(manifestPath)) {
        Json manifest = readManifest(directory);
        manifest["frame_count"] = result.frameCount;
        manifest["observed_frame_count"] = result.observedFrameCount;
        manifest["duration_ms"] = duration;
        replaceFile(manifestPath, capture_format::encodeLine(manifest));
    }
    return result;
}

UiFuture<CaptureTrimResult> DefaultCaptureStorage::trimWorkingWindow(const QString& workingName,
                                                                     std::int64_t windowStartMs,
                                                                     const std::set<std::int64_t>& retainFrameIds) {
    // The retained ids are copied into the job, so the caller's set may change afterwards.
    return worker_->run<CaptureTrimResult>([folder = capturesFolder_, workingName, windowStartMs, retainFrameIds] {
        return trimSync(folder, workingName, windowStartMs, retainFrameIds);
    });
}

void DefaultCaptureStorage::zipAndDeleteSync(const fs::path& capturesFolder, const QString& workingName,
                                             const QString& zipName) {
    // Names are checked here, not in trimSync, because this path deletes a whole directory tree.
    if (!isBareName(workingName, "") || !isBareName(zipName, capture_format::zipSuffix))
        throw std::invalid_argument("session names must be bare names");
    const fs::path directory = workingPath(capturesFolder, workingName);
    // The zip is written, synced and renamed before the directory is removed; if packing throws,
    // the working directory stays for another attempt.
    capture_format::writeSessionZip(directory, capturesFolder / zipName.toStdString());
    fs::remove_all(directory);
}

UiFuture<void> DefaultCaptureStorage::zipAndDelete(const QString& workingName, const QString& zipName) {
    return worker_->run<void>(
        [folder = capturesFolder_, workingName, zipName] { zipAndDeleteSync(folder, workingName, zipName); });
}

UiFuture<void> DefaultCaptureStorage::deleteSession(const QString& name) {
    return worker_->run<void>([folder = capturesFolder_, name] {
        // A name that is not a bare zip or partial name is ignored without error.
        if (!isBareName(name, capture_format::zipSuffix) && !isBareName(name, capture_format::partialSuffix)) return;
        const fs::path path = workingPath(folder, name);
        // symlink_status makes a symlink at the name neither a file nor a directory, so it is left
        // alone; a missing path is a no-op.
        const fs::file_status status = fs::symlink_status(path);
        if (fs::is_regular_file(status))
            fs::remove(path);
        else if (fs::is_directory(status))
            fs::remove_all(path);
    });
}

// Order: validate allowing a torn tail, repair the journal, work out the window, trim, validate
// strictly, then zip and delete. A name without the partial suffix is ignored.
void DefaultCaptureStorage::recoverSync(const fs::path& capturesFolder, const QString& name) {
    if (!isBareName(name, capture_format::partialSuffix)) return;
    const fs::path directory = workingPath(capturesFolder, name);
    if (auto problem = _validatePartial(directory, true)) throw CaptureFormatError(*problem);

    Json manifest = readManifest(directory);
    const auto journal = _readJournal(readFile(directory / capture_format::journalFile), true);
    // Dropping the torn line lets trimSync decode the journal and the strict check pass.
    if (journal.tornTrailing) replaceFile(directory / capture_format::journalFile, encodeJournal(journal.records));

    // Other profiles trim with start 0, which still drops records lacking a non-negative t and
    // files no kept record names.
    std::int64_t windowStart = 0;
    if (manifest["capture_profile"] == capture_format::debugIncident) {
        const bool hasWindow = manifest.contains("debug_window") && manifest["debug_window"].is_object();
        const Json window = hasWindow ? manifest["debug_window"] : Json::object();
        // lastT starts at 0 and becomes the largest record time; triggerRecordT is the first
        // incident_trigger with an integer t.
        std::int64_t lastT = 0;
        std::optional<std::int64_t> triggerRecordT;
        for (const Json& record : journal.records) {
            lastT = std::max(lastT, timeOf(record));
            if (!triggerRecordT && record.value("type", Json()) == "incident_trigger" &&
                record.contains("t") && record["t"].is_number_integer())
                triggerRecordT = record["t"].get<std::int64_t>();
        }
        const bool windowHasTrigger = window.contains("trigger_t") && window["trigger_t"].is_number_integer();
        // The manifest's trigger_t wins over the journal's; with neither, the window is measured
        // back from lastT.
        const std::optional<std::int64_t> triggerT =
            windowHasTrigger ? std::optional(window["trigger_t"].get<std::int64_t>()) : triggerRecordT;
        const bool hasPre = window.contains("pre_ms") && window["pre_ms"].is_number_integer() &&
                            window["pre_ms"].get<std::int64_t>() >= 0;
        // pre_ms falls back to 15000 when absent, not an integer, or negative.
        const std::int64_t pre = hasPre ? window["pre_ms"].get<std::int64_t>() : 15000;
        // A missing or null trigger_t is filled in from the journal; trimSync rewrites this
        // manifest again with its counts.
        if (hasWindow && (!window.contains("trigger_t") || window["trigger_t"].is_null()) && triggerRecordT) {
            manifest["debug_window"]["trigger_t"] = *triggerRecordT;
            replaceFile(directory / capture_format::manifestFile, capture_format::encodeLine(manifest));
        }
        // A window reaching back past the first moment keeps everything.
        if (__builtin_sub_overflow(triggerT.value_or(lastT), pre, &windowStart)) windowStart = 0;
    }
    // Example: trigger 20000, pre 15000 gives start 5000; trigger 10000 gives -5000, clamped to 0
    // so everything is kept.
    trimSync(capturesFolder, name, std::max<std::int64_t>(0, windowStart), {});
    if (auto problem = _validatePartial(directory, false)) throw CaptureFormatError(*problem);
    // Strips the partial suffix and appends the zip suffix, so "x" plus partialSuffix becomes "x"
    // plus zipSuffix beside it.
    const QString base = name.left(name.size() - qsizetype(std::strlen(capture_format::partialSuffix)));
    zipAndDeleteSync(capturesFolder, name, base + QLatin1String(capture_format::zipSuffix));
}

UiFuture<void> DefaultCaptureStorage::recoverSession(const QString& name) {
    return worker_->run<void>([folder = capturesFolder_, name] { recoverSync(folder, name); });
}

}  // namespace lv
