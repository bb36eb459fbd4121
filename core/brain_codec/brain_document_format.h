#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/brain_codec/brain_json.h"

namespace lv {

// The document version text written under "version" and in the info block.
inline constexpr std::string_view kBrainDocumentVersion = "1.0.1";

// Top-level keys of a version-2 document, in written order.
inline constexpr std::array<std::string_view, 40> kBrainDocumentKeys = {
    "formatVersion", "version", "nodes", "edges", "neuronTypes", "neuronStyles", "mapConnectome",
    "mapSensoryNeuron", "mapContactsNeuron", "mapDistanceNeuron", "mapDistanceLimitNeuron", "mapSpeakerNeuron",
    "mapMicrophoneNeuron", "mapMicrophoneTypeNeuron", "mapMicrophoneLimitNeuron", "mapLedNeuron",
    "mapLedNeuronPosition", "mapLedHex", "mapLedBrightness", "mapRemoteControlNeuron", "mapMotionNeuron",
    "rawSyntheticNeuron", "mapDelayNeuron", "mapRhytmicNeuron", "mapCountingNeuron", "auxServoRestPosition",
    "mapAuxMotorPower", "mapAreaSize", "a", "b", "c", "d", "i", "w", "windowWidth", "windowHeight",
    "screenDensity", "screenshot", "annotations", "info"};

// Node "index" values. The fixed robot neurons keep these numbers in
// documents; their engine order differs (motors before microphone).
namespace brainindex {
inline constexpr std::int64_t viewport = -2;
inline constexpr std::int64_t linkTail = -1;
inline constexpr std::int64_t distanceSensor = 0;
inline constexpr std::int64_t leftEye = 1;
inline constexpr std::int64_t rightEye = 2;
inline constexpr std::int64_t microphone = 3;
inline constexpr std::int64_t speaker = 4;
inline constexpr std::int64_t firstMotor = 5;
inline constexpr std::int64_t lastMotor = 8;
inline constexpr std::int64_t lights = 9;
inline constexpr std::int64_t lastLed = 12;
inline constexpr std::int64_t firstUserNeuron = 13;
// The engine's buffers hold 220 neurons and a brain may use at most 219.
inline constexpr std::int64_t engineCapacity = 220;
inline constexpr std::int64_t maxNeurons = 219;
}  // namespace brainindex

// Defaults of the per-node parameter arrays.
namespace brainparams {
inline constexpr double a = 0.02;
inline constexpr double b = 0.2;
inline constexpr double c = -65.0;
inline constexpr double d = 2.0;
inline constexpr double i = 0.0;
inline constexpr double w = 2.0;

// "i" and "w" take the engine buffers' cell at the node's document index
// (not its engine index: stored files have always been written this way).
double currentForNode(std::span<const double> currentBuffer, std::int64_t index);
double wForNode(std::span<const double> wBuffer, std::int64_t index);
}  // namespace brainparams

// Key texts, connection keys and edge strings are made with the node keys
// (canvas/domain/model/node_key.h); a document's edge string is read here.
// The two key texts of an edge string; none unless it holds exactly one "_#_".
std::optional<std::pair<std::string, std::string>> splitEdgeString(std::string_view edge);
// Multi-part map values are joined with "_@_".
std::string joinValueParts(const std::vector<std::string>& parts);
std::vector<std::string> splitValueParts(std::string_view text);

// True for each of \ / : * ? " < > | @: a file name cannot carry them, and the
// library's file names use the at sign as their separator.
bool isBannedInBrainTitle(QChar ch);
// The title with each banned character replaced by "_": the info title and
// the first part of the file name.
QString sanitizeBrainTitle(const QString& title);
// Local date and time, ISO-8601 without zone: milliseconds always, three
// more digits when the microseconds are not zero.
QString brainTimestampText(std::int64_t microsSinceEpoch);

// Thumbnails are standard Base64 with padding; "" is no thumbnail.
std::string thumbnailToBase64(const QByteArray& bytes);
// Throws BrainDocumentException (format) on text that is not Base64.
QByteArray thumbnailFromBase64(std::string_view text);
// "screenshot" as Base64 text, or as the older list of byte values. None when
// the value is neither.
std::optional<QByteArray> screenshotBytes(const Json& value);

}  // namespace lv
