#pragma once

#include <QString>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/brain_codec/brain_json.h"

namespace lv {

// Converts brain documents between their two versions: version 2 starts with
// "formatVersion" and its nodes have no "shape"; version 1 has no
// "formatVersion" and ends every node with "shape". Everything else passes
// through in the order it came.
class BrainCodecException : public std::runtime_error {
public:
    enum class Kind { unsupportedVersion, nodesNotList, nodeNotObject, nodeMissingValKey, nodeIndexNotNumber };

    BrainCodecException(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}

    Kind kind() const { return kind_; }
    std::string message() const { return what(); }
    // "BrainCodecException: " followed by the message.
    QString toString() const;

private:
    Kind kind_;
};

struct BrainNode {
    std::string valKey;
    std::int64_t index = 0;            // "index" truncated toward zero
    Json fields = Json::object();      // every entry but "valKey" and "shape", in order
    std::vector<std::string> keyOrder; // every key but "shape", "valKey" included

    static BrainNode fromMap(const Json& entry);
    static BrainNode fromMap(Json&& entry);
    // "SizedBox" for the viewport node, "CustomPainter" for the link-tail
    // handle, "CustomPaint" for every other node.
    static const char* shapeFor(std::int64_t index);
    Json toLegacyMap() const;
    Json rebuildWithoutShape() const;
};

struct BrainModel {
    std::vector<BrainNode> nodes;
    Json fields = Json::object();      // every top-level entry but "formatVersion" and "nodes"
    std::vector<std::string> keyOrder; // every top-level key but "formatVersion", "nodes" included

    // The rvalue forms move the values out instead of copying them.
    Json toLegacyMap() const&;
    Json toLegacyMap() &&;
    Json toV2Map() const&;
    Json toV2Map() &&;
    Json rebuild(Json nodeMaps) &&;
};

class BrainCodec {
public:
    static constexpr int currentFormatVersion = 2;

    static BrainModel decode(const Json& document);
    // Leaves the document unchanged when it is refused.
    static BrainModel decode(Json&& document);
    static Json toLegacyMap(const Json& document) { return decode(document).toLegacyMap(); }
    static Json toLegacyMap(Json&& document) { return decode(std::move(document)).toLegacyMap(); }
};

}  // namespace lv
