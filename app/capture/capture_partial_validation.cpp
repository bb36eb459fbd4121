// Reading journals and checking interrupted working directories, record by
// record and file by file, before they may be finished into a zip.
#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <limits>

#include "app/capture/capture_session_format.h"
#include "app/capture/capture_storage_io.h"
#include "vision/sha256.h"

namespace lv {

namespace fs = std::filesystem;
using Json = DefaultCaptureStorage::Json;

namespace {

// Decodes the whole buffer only to learn whether the decoder hit an error. The decoded text is
// thrown away, and the error is raised as an exception that the callers catch.
void requireUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString ignored = decoder.decode(bytes);
    if (decoder.hasError()) throw std::runtime_error("journal is not valid UTF-8");
}

// Records the recorder writes are a few levels deep; a deeper line is not one
// of them, and walking it (copying, writing back) would recurse without bound.
constexpr int kMaxRecordDepth = 32;

// The parse callback sees the nesting depth of each value. Throwing from it stops a line deeper
// than kMaxRecordDepth before the value is built. It returns true otherwise, so no value is
// dropped. Malformed JSON also throws, from the parser itself. A well-formed array or number is
// rejected here, because every journal record must be an object.
Json parseObject(const QByteArray& line) {
    const auto boundDepth = [](int depth, Json::parse_event_t, Json&) {
        if (depth > kMaxRecordDepth) throw std::runtime_error("journal line is nested too deeply");
        return true;
    };
    Json value = Json::parse(line.constData(), line.constData() + line.size(), boundDepth);
    if (!value.is_object()) throw std::runtime_error("journal line is not a JSON object");
    return value;
}

// Reads the whole file into memory. An open failure throws with the path and Qt's error text, and
// _validatePartial turns that into its message.
QByteArray readAll(const fs::path& path) {
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.string() + ": " + file.errorString().toStdString());
    return file.readAll();
}

bool isRegularFile(const fs::path& path) {
    // A link is never evidence: it would not be packed, and could point anywhere.
    std::error_code error;
    // symlink_status does not follow links, so a link to a regular file gives false. The
    // error_code overload makes an unreadable path also give false instead of throwing.
    return fs::is_regular_file(fs::symlink_status(path, error));
}

bool hasText(const Json& object, const char* key) { return object.contains(key) && object[key].is_string(); }
bool hasInteger(const Json& object, const char* key) {
    return object.contains(key) && object[key].is_number_integer();
}

bool matches(const QRegularExpression& pattern, const Json& value) {
    return value.is_string() && pattern.match(QString::fromStdString(value.get<std::string>())).hasMatch();
}

// Returns nullopt when the manifest is acceptable and a message when it is valid JSON but the
// wrong kind of session. An unreadable file or malformed JSON throws instead.
std::optional<QString> checkManifest(const fs::path& directory) {
    // Per call, not shared: a pattern is only reentrant, and every storage
    // (each with a worker thread of its own) validates with these.
    const QRegularExpression sessionIdPattern(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[1-5][0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"),
        QRegularExpression::CaseInsensitiveOption);
    const QByteArray bytes = readAll(directory / capture_format::manifestFile);
    const Json manifest = Json::parse(bytes.constData(), bytes.constData() + bytes.size());
    if (!manifest.is_object()) throw std::runtime_error("manifest is not a JSON object");
    // Only a literal schema_version of 2 and an ended_clean of exactly false pass. A cleanly ended
    // session, or one lacking either key, is refused.
    if (!(manifest.contains("schema_version") && manifest["schema_version"] == 2 &&
          manifest.contains("ended_clean") && manifest["ended_clean"] == false))
        return QStringLiteral("partial manifest is not an interrupted schema-v2 capture");
    // A missing profile becomes null, which equals neither profile name and so is rejected.
    const Json profile = manifest.contains("capture_profile") ? manifest["capture_profile"] : Json();
    if (profile != capture_format::trainingCandidate && profile != capture_format::debugIncident)
        return QStringLiteral("partial manifest has an invalid capture_profile");
    if (!manifest.contains("session_id") || !matches(sessionIdPattern, manifest["session_id"]))
        return QStringLiteral("partial manifest has an invalid session_id");
    return std::nullopt;
}

// Walks the records in file order and fills frameIds for checkSecondPass. Only frame records add
// ids, and inference and detect records are checked here only for having an integer frame_id.
// Saved frames are checked against real files: the path stays under frames/, the file is regular
// and not linked, and the bytes hash to the recorded digest.
std::optional<QString> checkFirstPass(const fs::path& directory, const std::vector<Json>& records,
                                      std::set<std::int64_t>& frameIds) {
    const QRegularExpression framePattern(QStringLiteral("^frames/f.*\\.jpg$"));
    const QRegularExpression digestPattern(QStringLiteral("^[0-9a-fA-F]{64}$"));
    static const std::set<std::string> decisions = {"saved", "inferred_unsaved", "skipped_busy", "dropped_sampling",
                                                    "decode_error"};
    // Starting at -1 lets a first t of 0 pass. Comparing with < allows equal stamps, so t = 5, 5,
    // 7 passes while 5, 4 fails.
    std::int64_t lastT = -1;
    // Because the comparison is <=, ids must strictly increase from above 0. The sequence 1, 2, 4
    // passes, while 1, 1 or a first id of 0 fails.
    std::int64_t lastFrameId = 0;
    std::set<std::string> savedFiles;
    for (const Json& record : records) {
        if (!hasInteger(record, "t") || record["t"].get<std::int64_t>() < 0 || record["t"].get<std::int64_t>() < lastT)
            return QStringLiteral("event timestamps are invalid or non-monotonic");
        if (!hasText(record, "type") || record["type"].get<std::string>().empty())
            return QStringLiteral("event types must be nonempty strings");
        const std::string type = record["type"];
        if (type == "frame") {
            if (!hasInteger(record, "frame_id") || record["frame_id"].get<std::int64_t>() <= lastFrameId)
                return QStringLiteral("frame identities are not unique and monotonic");
            const std::int64_t frameId = record["frame_id"];
            frameIds.insert(frameId);
            if (!hasText(record, "decision") || !decisions.count(record["decision"].get<std::string>()))
                return QStringLiteral("frame has an invalid admission decision");
            // Any decision other than saved must carry none of the three saved-frame fields.
            if (record["decision"] != "saved") {
                if (record.contains("file") || record.contains("seq") || record.contains("jpeg_sha256"))
                    return QStringLiteral("unsaved frame includes saved-frame evidence fields");
            } else {
                // seq must be positive, and the digest must be exactly 64 hex digits in either
                // case.
                if (!hasText(record, "file") || !matches(framePattern, record["file"]) || !hasInteger(record, "seq") ||
                    record["seq"].get<std::int64_t>() <= 0 || !hasText(record, "jpeg_sha256") ||
                    !matches(digestPattern, record["jpeg_sha256"]))
                    return QStringLiteral("saved frame has invalid file, sequence, or digest fields");
                const std::string file = record["file"];
                // insert reports false for a repeat, which catches two frame records naming one
                // file.
                if (!savedFiles.insert(file).second) return QStringLiteral("saved frame file is referenced more than once");
                // The pattern alone lets "frames/f/../../x.jpg" through, but it normalizes to
                // "x.jpg", and _evidenceFile refuses that.
                const auto path = DefaultCaptureStorage::_evidenceFile(directory, file, capture_format::framesFolder);
                if (!path) return QStringLiteral("saved frame path escapes frames/");
                if (!isRegularFile(*path)) return QStringLiteral("saved frame file is missing");
                // The recorded digest is lower-cased before it is compared with the hash of the
                // file's bytes.
                if (QString::fromStdString(record["jpeg_sha256"]).toLower() != sha256Hex(readAll(*path)))
                    return QStringLiteral("saved frame digest mismatch");
            }
            lastFrameId = frameId;
        }
        // Whether the id names a real frame is checked in the second pass, once every frame id is
        // known. This allows an inference to appear before its frame record.
        if ((type == "inference" || type == "detect") && !hasInteger(record, "frame_id"))
            return QString::fromStdString(type) + QStringLiteral(" event is missing an integer frame_id");
        // lastT advances on every record, not only frames.
        lastT = record["t"];
    }
    return std::nullopt;
}

// width and height must be at least 1, which also keeps the division in checkSecondPass away from
// zero. The sha256 field only has to be text here; its value is checked against the file later.
bool validMaskRef(const Json& ref) {
    return ref.is_object() && hasText(ref, "file") && ref.contains("encoding") &&
           ref["encoding"] == capture_format::maskEncoding && hasInteger(ref, "width") &&
           ref["width"].get<std::int64_t>() >= 1 && hasInteger(ref, "height") &&
           ref["height"].get<std::int64_t>() >= 1 && hasText(ref, "sha256");
}

std::optional<QString> checkSecondPass(const fs::path& directory, const std::vector<Json>& records,
                                       const std::set<std::int64_t>& frameIds) {
    for (const Json& record : records) {
        // Every record with an integer frame_id must name a frame seen in the first pass.
        if (hasInteger(record, "frame_id") && !frameIds.count(record["frame_id"].get<std::int64_t>()))
            return QStringLiteral("frame-scoped event references an unknown frame_id");
        if (!record.contains("predictions") || !record["predictions"].is_array()) continue;
        for (const Json& prediction : record["predictions"]) {
            // A prediction without a mask, or with a null mask_ref, needs no file.
            if (!prediction.is_object() || !prediction.contains("mask_ref") || prediction["mask_ref"].is_null())
                continue;
            const Json& ref = prediction["mask_ref"];
            if (!validMaskRef(ref)) return QStringLiteral("prediction has an invalid mask_ref");
            const auto path = DefaultCaptureStorage::_evidenceFile(directory, ref["file"], capture_format::masksFolder);
            if (!path || !isRegularFile(*path)) return QStringLiteral("prediction mask file is missing or unsafe");
            const std::int64_t width = ref["width"], height = ref["height"];
            const QByteArray bytes = readAll(*path);
            // Dimensions too large to multiply cannot describe any file on disk.
            if (width > std::numeric_limits<std::int64_t>::max() / height - 7 ||
                capture_format::maskByteCount(width, height) != bytes.size())
                return QStringLiteral("prediction mask dimensions do not match its bytes");
            // Unlike the frame digest, this comparison is exact and case-sensitive.
            if (QString::fromStdString(ref["sha256"]) != sha256Hex(bytes))
                return QStringLiteral("prediction mask digest mismatch");
        }
    }
    return std::nullopt;
}

}  // namespace

// The journal is split after its last line feed. Everything up to that point must be valid UTF-8
// and parse as objects, or the call throws. The rest may be a line torn by a crash. When
// allowTornTrailing is set, a bad remainder is dropped and flagged instead of thrown; a remainder
// that parses is kept. With no line feed at all, lastIndexOf gives -1, so everything counts as
// trailing. Example: "a\nb" splits into "a\n" and "b".
DefaultCaptureStorage::_JournalReadResult DefaultCaptureStorage::_readJournal(const QByteArray& bytes,
                                                                              bool allowTornTrailing) {
    const qsizetype lastLineFeed = bytes.lastIndexOf('\n');
    const QByteArray complete = bytes.left(lastLineFeed + 1);
    const QByteArray trailing = bytes.mid(lastLineFeed + 1);

    _JournalReadResult result;
    requireUtf8(complete);
    qsizetype start = 0;
    while (start < complete.size()) {
        qsizetype end = start;
        while (end < complete.size() && complete[end] != '\n' && complete[end] != '\r') ++end;
        const QByteArray line = complete.mid(start, end - start).trimmed();
        if (!line.isEmpty()) result.records.push_back(parseObject(line));
        start = end + 1;
        // For CRLF, the LF is consumed as part of the same terminator.
        if (end < complete.size() && complete[end] == '\r' && end + 1 < complete.size() && complete[end + 1] == '\n') ++start;
    }
    if (!trailing.isEmpty()) {
        try {
            requireUtf8(trailing);
            const QByteArray line = trailing.trimmed();
            if (!line.isEmpty()) result.records.push_back(parseObject(line));
        } catch (const std::exception&) {
            if (!allowTornTrailing) throw;
            result.tornTrailing = true;
        }
    }
    return result;
}

// The strict form: a torn last line throws instead of being dropped.
std::vector<Json> DefaultCaptureStorage::_decodeJournal(const QByteArray& bytes) {
    return _readJournal(bytes, false).records;
}

// The check is purely lexical and never touches the filesystem. The normalized relative path must
// begin with the folder, so "frames/../x" becomes "x" and fails. The joined path must then still
// lie inside directory. It returns that normalized joined path.
std::optional<fs::path> DefaultCaptureStorage::_evidenceFile(const fs::path& directory, const std::string& relativePath,
                                                             const std::string& folder) {
    const fs::path normal = fs::path(relativePath).lexically_normal();
    if (normal.is_absolute() || !normal.generic_string().starts_with(folder + "/")) return std::nullopt;
    const fs::path joined = (directory / normal).lexically_normal();
    const fs::path inside = joined.lexically_relative(directory.lexically_normal());
    // A result beginning with ".." lies outside directory. An empty result means no relative path
    // could be formed, for example when one path is absolute and the other relative.
    if (inside.empty() || inside.generic_string().starts_with("..")) return std::nullopt;
    return joined;
}

// Checks the manifest first, then the journal's records, then the evidence files. It returns the
// first problem found, or nullopt. Any exception from reading or parsing becomes a message with
// the "partial validation failed: " prefix.
std::optional<QString> DefaultCaptureStorage::_validatePartial(const fs::path& directory, bool allowTornTrailing) {
    try {
        if (!fs::exists(directory / capture_format::manifestFile) || !fs::exists(directory / capture_format::journalFile))
            return QStringLiteral("missing manifest.json or events.jsonl");
        if (auto problem = checkManifest(directory)) return problem;
        const auto journal = _readJournal(readAll(directory / capture_format::journalFile), allowTornTrailing);
        std::set<std::int64_t> frameIds;
        if (auto problem = checkFirstPass(directory, journal.records, frameIds)) return problem;
        return checkSecondPass(directory, journal.records, frameIds);
    } catch (const std::exception& error) {
        return QStringLiteral("partial validation failed: ") + QString::fromUtf8(error.what());
    }
}

}  // namespace lv
