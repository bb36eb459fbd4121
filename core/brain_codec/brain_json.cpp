/*
 * Helpers the brain codec uses over ordered_json: integer and finiteness tests, double-to-int64
 * truncation, and ways around the library's linear key scans. ObjectIndex maps every key of a
 * large object once and falls back to findKey's scan for small ones. It holds pointers and string
 * views into the object it was built from, so that object must outlive the index and stay
 * unchanged. ObjectBuilder gathers entries, replacing a repeated key where it first stood, and
 * hands over the finished object once. setKey, findKey and appendNew scan linearly.
 */
#include "core/brain_codec/brain_json.h"

#include <cassert>
#include <cmath>
#include <iterator>
#include <limits>

namespace lv::brainjson {

bool isInteger(const Json& value) {
    // An unsigned value past INT64_MAX, such as 2^63, gives false, so integerValue's cast never
    // meets one.
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return value.is_number_integer();
}

std::int64_t integerValue(const Json& value) {
    // Relies on isInteger: an unsigned value here is at most INT64_MAX, so the cast keeps it
    // unchanged.
    if (value.is_number_unsigned()) return static_cast<std::int64_t>(value.get<std::uint64_t>());
    return value.get<std::int64_t>();
}

bool isFiniteNumber(const Json& value) {
    if (!value.is_number()) return false;
    // Integer tokens are always finite; only a stored float can be NaN or infinity.
    return !value.is_number_float() || std::isfinite(value.get<double>());
}

namespace {
// 2^63 is exactly representable; anything at or past it does not fit.
constexpr double kInt64Limit = 9223372036854775808.0;
}  // namespace

// The range is [-2^63, 2^63): -2^63 truncates to INT64_MIN, while 2^63 does not fit. NaN fails
// both comparisons and gives false.
bool fitsInt64(double value) { return value >= -kInt64Limit && value < kInt64Limit; }

std::int64_t truncateToInt64(double value) {
    if (std::isnan(value)) return 0;
    // Casting an out-of-range double is undefined behaviour, so both ends clamp first; 1e19 gives
    // INT64_MAX.
    if (value >= kInt64Limit) return std::numeric_limits<std::int64_t>::max();
    if (value <= -kInt64Limit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

ObjectIndex::ObjectIndex(const Json& object) {
    // A non-object leaves both members empty, so find returns nullptr for every key.
    if (!object.is_object()) return;
    const auto& entries = object.get_ref<const Json::object_t&>();
    // A small object keeps only a pointer, and find scans it each time.
    if (entries.size() <= kScanLimit) {
        small_ = &object;
        return;
    }
    entries_.reserve(entries.size());
    // The string_view keys point into the object's own key strings.
    for (const auto& [key, value] : entries) entries_.emplace(std::string_view(key), &value);
}

const Json* ObjectIndex::find(std::string_view key) const {
    if (small_) return findKey(*small_, key);
    const auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : it->second;
}

void appendNew(Json& object, std::string key, Json value) {
    if (!object.is_object()) object = Json::object();
    // On a repeated key, emplace keeps the old value; the assert fires only in debug builds.
    [[maybe_unused]] const bool added = object.get_ref<Json::object_t&>().emplace(key, std::move(value)).second;
    assert(added && "appendNew given a key the object already holds");
}

void ObjectBuilder::set(std::string key, Json value) {
    // On the set call that finds 32 entries already held, all of them are indexed once; from then
    // on positions_ is never empty and stays in step.
    if (positions_.empty() && entries_.size() >= kScanLimit)
        for (std::size_t k = 0; k < entries_.size(); ++k) positions_.emplace(entries_[k].first, k);
    std::optional<std::size_t> earlier;
    if (positions_.empty()) {
        for (std::size_t k = 0; k < entries_.size() && !earlier; ++k)
            if (entries_[k].first == key) earlier = k;
    } else if (const auto it = positions_.find(key); it != positions_.end()) {
        earlier = it->second;
    }
    // A repeat keeps its first position and takes the new value, as a repeated key in a JSON text
    // does.
    if (earlier) {
        entries_[*earlier].second = std::move(value);
        return;
    }
    // The new entry's position is the current size, the slot emplace_back is about to fill.
    if (!positions_.empty()) positions_.emplace(key, entries_.size());
    entries_.emplace_back(std::move(key), std::move(value));
}

Json ObjectBuilder::take() && {
    // set has already made the keys unique, so the range constructor adds no key scan of its own.
    Json::object_t object(std::make_move_iterator(entries_.begin()), std::make_move_iterator(entries_.end()));
    // Clearing both members leaves the builder empty after it is moved from.
    entries_.clear();
    positions_.clear();
    return Json(std::move(object));
}

void setKey(Json& object, std::string_view key, Json value) {
    if (!object.is_object()) object = Json::object();
    auto& entries = object.get_ref<Json::object_t&>();
    // This is a linear scan over every entry, so it suits small objects only.
    for (auto& entry : entries) {
        if (entry.first == key) {
            entry.second = std::move(value);
            return;
        }
    }
    appendNew(object, std::string(key), std::move(value));
}

const Json* findKey(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    for (const auto& entry : object.get_ref<const Json::object_t&>())
        if (entry.first == key) return &entry.second;
    return nullptr;
}

}  // namespace lv::brainjson
