#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "vision/provenance.h"

namespace lv {

// The on-disk layout of one capture session. Everything here is a file format
// that sessions sent in by users are read back with, so it binds byte for byte.
namespace capture_format {

using Json = nlohmann::ordered_json;
using UtcMicros = std::chrono::sys_time<std::chrono::microseconds>;

inline constexpr int schemaVersion = 2;
inline constexpr const char* capturesFolderName = "captures";
inline constexpr const char* manifestFile = "manifest.json";
inline constexpr const char* journalFile = "events.jsonl";
inline constexpr const char* framesFolder = "frames";
inline constexpr const char* masksFolder = "masks";
inline constexpr const char* partialSuffix = ".partial";
inline constexpr const char* zipSuffix = ".zip";
// A file being replaced is written under its name with this ending first; one
// left behind by a crash is never part of a session.
inline constexpr const char* temporarySuffix = ".tmp";
inline constexpr const char* trainingCandidate = "training_candidate";
inline constexpr const char* debugIncident = "debug_incident";
inline constexpr const char* maskEncoding = "bitset_lsb_first";
inline constexpr const char* freshBrainText = R"({"kind":"fresh_brain","persisted_file":false,"revision":1})";

// "20261213T191625Z": the session's creation second in UTC.
QString sessionTimestamp(UtcMicros createdUtc);
// "2026-12-13T19:16:25.123Z", with three more digits only when the microseconds are not zero.
QString createdUtcText(UtcMicros createdUtc);
// "lumenvole-capture-v2-macos-<timestamp>-<first group of the session id>".
QString sessionBaseName(UtcMicros createdUtc, const QString& sessionId);

// "frames/f000001.jpg"; wider ids are written in full.
QString frameFileName(std::int64_t frameId);
// "masks/f000001_p000.bin".
QString maskFileName(std::int64_t frameId, std::int64_t predictionIndex);

// Compact UTF-8 JSON followed by one line feed. Text that is not valid UTF-8
// (a garbled robot message) is written with replacement characters rather
// than losing the record.
QByteArray encodeLine(const Json& object);

// Packs width x height cells eight to a byte: cell i sets bit i % 8 of byte i / 8.
QByteArray packMask(const std::vector<bool>& cells);
inline std::int64_t maskByteCount(std::int64_t width, std::int64_t height) { return (width * height + 7) / 8; }

struct BrainFileProvenance {
    QString sha256;
    bool persisted = false;

    // A brain loaded from or saved to a file is identified by its JSON text;
    // any other brain by the canonical fresh-brain text.
    static BrainFileProvenance fromBrain(const std::optional<QString>& persistedJson);
    Json toJson() const;
};

struct DebugWindow {
    std::int64_t preMs = 15000;
    std::int64_t postMs = 15000;
    std::optional<std::int64_t> triggerT;
    bool verboseInference = false;
    bool simState = false;
};

struct Manifest {
    QString captureProfile = trainingCandidate;
    QString sessionId;
    UtcMicros createdUtc{};
    QString appVersion;
    QString buildNumber;
    QString osVersion;
    int width = 320;
    int height = 240;
    int sampleFps = 0;
    std::int64_t frameCount = 0;
    std::int64_t observedFrameCount = 0;
    std::int64_t durationMs = 0;
    std::optional<QString> firmwareVersion;
    std::optional<int> protocolVersion;
    bool robotConnected = false;
    // Names the object detector (its model format and runtime) and, under
    // "provenance", is written in its own JSON form.
    VisionProvenance vision;
    QString colorImpl = QStringLiteral("native_opencv");
    BrainFileProvenance brainFile;
    QStringList labels;
    QString notes;
    // Written only for debug_incident sessions.
    DebugWindow debugWindow;
    bool endedClean = false;

    Json toJson() const;
};

}  // namespace capture_format
}  // namespace lv
