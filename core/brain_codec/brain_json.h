#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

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

// Whether the value truncated toward zero is a 64-bit integer.
bool fitsInt64(double value);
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

// Appends an entry to an object whose keys the caller knows to be new.
// Insertion scans the keys there are, so this is for objects of a few dozen
// keys; larger ones are made with ObjectBuilder.
void appendNew(Json& object, std::string key, Json value);

// Gathers the entries of an object of any size and makes it in one step. A
// key given again replaces the earlier value where it stands, as a repeated
// key in a JSON text does. The object is made through the library's range
// constructor: entry-by-entry insertion scans every key each time, and
// reaching into the library's storage could break unseen with an update.
class ObjectBuilder {
public:
    void set(std::string key, Json value);
    std::size_t size() const { return entries_.size(); }
    Json take() &&;

private:
    // Few entries are scanned for a repeat; past this many an index takes over.
    static constexpr std::size_t kScanLimit = 32;
    std::vector<std::pair<std::string, Json>> entries_;
    std::unordered_map<std::string, std::size_t> positions_;
};

// Sets a key: replaced in place when present, appended otherwise.
void setKey(Json& object, std::string_view key, Json value);

const Json* findKey(const Json& object, std::string_view key);

}  // namespace brainjson
}  // namespace lv
