/*
 * Formats session times, names and evidence paths, packs masks into bits and serializes the
 * manifest. split breaks a microsecond UTC time into calendar fields, and the timestamp functions
 * join them with zero padding. Manifest::toJson writes its keys in a fixed order, since Json keeps
 * insertion order, and nests the vision and brain-file provenance.
 */
#include "app/capture/capture_session_format.h"

#include "vision/sha256.h"

namespace lv::capture_format {

namespace {

struct UtcParts {
    int year;
    unsigned month, day, hour, minute, second, millis, micros;
};

UtcParts split(UtcMicros t) {
    using namespace std::chrono;
    // floor rounds toward earlier days, so the time of day is never negative, even before the
    // epoch.
    const auto day = floor<days>(t);
    const year_month_day ymd{day};
    const hh_mm_ss<microseconds> time{t - day};
    const auto sub = time.subseconds().count();
    return {int(ymd.year()),           unsigned(ymd.month()),          unsigned(ymd.day()),
            unsigned(time.hours().count()), unsigned(time.minutes().count()), unsigned(time.seconds().count()),
            unsigned(sub / 1000),      unsigned(sub % 1000)};
}

// Zero-fills to at least width digits. Wider values stay whole, so pad(1234567, 6) gives
// "1234567".
QString pad(std::int64_t value, int width) { return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0')); }

}  // namespace

QString sessionTimestamp(UtcMicros createdUtc) {
    const UtcParts p = split(createdUtc);
    return QString::number(p.year) + pad(p.month, 2) + pad(p.day, 2) + QLatin1Char('T') + pad(p.hour, 2) +
           pad(p.minute, 2) + pad(p.second, 2) + QLatin1Char('Z');
}

QString createdUtcText(UtcMicros createdUtc) {
    const UtcParts p = split(createdUtc);
    QString text = QString::number(p.year) + QLatin1Char('-') + pad(p.month, 2) + QLatin1Char('-') + pad(p.day, 2) +
                   QLatin1Char('T') + pad(p.hour, 2) + QLatin1Char(':') + pad(p.minute, 2) + QLatin1Char(':') +
                   pad(p.second, 2) + QLatin1Char('.') + pad(p.millis, 3);
    // The extra digits appear only when nonzero, giving ".123Z" or ".123456Z".
    if (p.micros != 0) text += pad(p.micros, 3);
    return text + QLatin1Char('Z');
}

QString sessionBaseName(UtcMicros createdUtc, const QString& sessionId) {
    // Hyphens are removed first, so the first eight characters are taken from the id's digits,
    // then lower-cased.
    const QString shortId = QString(sessionId).remove(QLatin1Char('-')).left(8).toLower();
    return QStringLiteral("lumenvole-capture-v2-macos-") + sessionTimestamp(createdUtc) + QLatin1Char('-') + shortId;
}

QString frameFileName(std::int64_t frameId) {
    return QStringLiteral("frames/f") + pad(frameId, 6) + QStringLiteral(".jpg");
}

QString maskFileName(std::int64_t frameId, std::int64_t predictionIndex) {
    return QStringLiteral("masks/f") + pad(frameId, 6) + QStringLiteral("_p") + pad(predictionIndex, 3) +
           QStringLiteral(".bin");
}

QByteArray encodeLine(const Json& object) {
    // Compact output with no ASCII escaping. Invalid UTF-8 is replaced by U+FFFD instead of
    // throwing.
    std::string text = object.dump(-1, ' ', false, Json::error_handler_t::replace);
    text.push_back('\n');
    return QByteArray::fromStdString(text);
}

QByteArray packMask(const std::vector<bool>& cells) {
    // (n + 7) / 8 zero-filled bytes hold n cells. Ten cells need 2 bytes, and cell 9 sets bit 1 of
    // byte 1.
    QByteArray bytes(qsizetype((cells.size() + 7) / 8), '\0');
    for (std::size_t i = 0; i < cells.size(); ++i)
        if (cells[i]) bytes[qsizetype(i / 8)] = char(quint8(bytes[qsizetype(i / 8)]) | (1u << (i % 8)));
    return bytes;
}

BrainFileProvenance BrainFileProvenance::fromBrain(const std::optional<QString>& persistedJson) {
    if (persistedJson) return {sha256Hex(persistedJson->toUtf8()), true};
    // Without a persisted file, the hash is of freshBrainText, so every fresh brain shares one
    // digest.
    return {sha256Hex(QByteArray(freshBrainText)), false};
}

Json BrainFileProvenance::toJson() const {
    Json out = Json::object();
    out["sha256"] = sha256.toLower().toStdString();
    out["source"] = persisted ? "persisted_brain_json" : "canonical_fresh_brain_representation_v1";
    out["persisted"] = persisted;
    // Only the fresh form embeds its canonical text, so the digest can be checked from the
    // manifest alone.
    if (!persisted) out["canonical_representation"] = freshBrainText;
    return out;
}

Json Manifest::toJson() const {
    const std::string created = createdUtcText(createdUtc).toStdString();
    Json m = Json::object();
    m["schema_version"] = schemaVersion;
    m["capture_profile"] = captureProfile.toStdString();
    m["session_id"] = sessionId.toStdString();
    m["created_utc"] = created;
    m["app_version"] = appVersion.toStdString();
    m["build_number"] = buildNumber.toStdString();
    m["platform"] = "macos";
    m["os_version"] = osVersion.toStdString();
    m["camera_source"] = "robot-mjpeg";
    m["resolution"] = Json{{"w", width}, {"h", height}};
    // A sampleFps of 0 is written as the text "all" instead of a number.
    if (sampleFps == 0)
        m["sample_fps"] = "all";
    else
        m["sample_fps"] = sampleFps;
    m["frame_count"] = frameCount;
    m["observed_frame_count"] = observedFrameCount;
    m["duration_ms"] = durationMs;
    m["firmware_version"] = firmwareVersion ? Json(firmwareVersion->toStdString()) : Json(nullptr);
    m["protocol_version"] = protocolVersion ? Json(*protocolVersion) : Json(nullptr);
    m["robot_connected"] = robotConnected;
    Json detector = Json::object();
    detector["object"] = Json{{"impl", vision.format.toStdString()}, {"runtime", vision.runtimeId.toStdString()}};
    detector["color"] = Json{{"impl", colorImpl.toStdString()}};
    m["detector"] = detector;
    Json provenance = Json::object();
    // The monotonic clock's zero is paired with the creation time.
    provenance["anchors"] = Json{{"wall_clock_utc", created}, {"monotonic_ms", 0}};
    const Json visionRecord = vision.toJson();
    for (const auto& [key, value] : visionRecord.items()) provenance[key] = value;
    provenance["brain_file"] = brainFile.toJson();
    m["provenance"] = provenance;
    Json labelArray = Json::array();
    for (const QString& label : labels) labelArray.push_back(label.toStdString());
    m["labels"] = labelArray;
    m["notes"] = notes.toStdString();
    // debug_window appears only for debug_incident sessions.
    if (captureProfile == QLatin1String(debugIncident)) {
        Json window = Json::object();
        window["pre_ms"] = debugWindow.preMs;
        window["post_ms"] = debugWindow.postMs;
        window["trigger_t"] = debugWindow.triggerT ? Json(*debugWindow.triggerT) : Json(nullptr);
        window["verbose_inference"] = debugWindow.verboseInference;
        window["sim_state"] = debugWindow.simState;
        m["debug_window"] = window;
    }
    // The partial check in checkManifest accepts only a manifest whose ended_clean is false.
    m["ended_clean"] = endedClean;
    return m;
}

}  // namespace lv::capture_format
