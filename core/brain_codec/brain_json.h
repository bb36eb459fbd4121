#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace lv {

// Brain documents keep key order and tell integer tokens from real ones, so
// every brain document is one of these.
using Json = nlohmann::ordered_json;

namespace brainjson {

// An integer token that fits 64 bits. Non-negative integers may arrive as
// the library's unsigned kind; those past the signed range count as reals,
// the way a reader with 64-bit integers sees them.
bool isInteger(const Json& value);
std::int64_t integerValue(const Json& value);  // requires isInteger
bool isFiniteNumber(const Json& value);

// Truncates toward zero and clamps to the 64-bit range; NaN gives 0.
std::int64_t truncateToInt64(double value);

// Object look-ups on ordered_json are linear scans; a document can hold
// thousands of connection keys, so every look-up in a loop goes through an
// index built once.
class ObjectIndex {
public:
    ObjectIndex() = default;
    explicit ObjectIndex(const Json& object);
    const Json* find(std::string_view key) const;
    bool contains(std::string_view key) const { return find(key) != nullptr; }

private:
    // Objects of a few keys (nodes, dendrites) are scanned instead.
    static constexpr std::size_t kScanLimit = 16;
    const Json* small_ = nullptr;
    std::unordered_map<std::string_view, const Json*> entries_;
};

// Appends an entry to an object whose keys the caller knows to be new,
// without the linear duplicate scan of Json::operator[].
void appendNew(Json& object, std::string key, Json value);

// Sets a key: replaced in place when present, appended otherwise.
void setKey(Json& object, std::string_view key, Json value);

const Json* findKey(const Json& object, std::string_view key);

}  // namespace brainjson
}  // namespace lv
