#include "core/brain_codec/brain_json.h"

#include <cmath>
#include <limits>

namespace lv::brainjson {

bool isInteger(const Json& value) {
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return value.is_number_integer();
}

std::int64_t integerValue(const Json& value) {
    if (value.is_number_unsigned()) return static_cast<std::int64_t>(value.get<std::uint64_t>());
    return value.get<std::int64_t>();
}

bool isFiniteNumber(const Json& value) {
    if (!value.is_number()) return false;
    return !value.is_number_float() || std::isfinite(value.get<double>());
}

std::int64_t truncateToInt64(double value) {
    if (std::isnan(value)) return 0;
    // 2^63 is exactly representable; anything at or past it saturates.
    constexpr double limit = 9223372036854775808.0;
    if (value >= limit) return std::numeric_limits<std::int64_t>::max();
    if (value <= -limit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

ObjectIndex::ObjectIndex(const Json& object) {
    if (!object.is_object()) return;
    const auto& entries = object.get_ref<const Json::object_t&>();
    if (entries.size() <= kScanLimit) {
        small_ = &object;
        return;
    }
    entries_.reserve(entries.size());
    for (const auto& [key, value] : entries) entries_.emplace(std::string_view(key), &value);
}

const Json* ObjectIndex::find(std::string_view key) const {
    if (small_) return findKey(*small_, key);
    const auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : it->second;
}

void appendNew(Json& object, std::string key, Json value) {
    if (!object.is_object()) object = Json::object();
    auto& entries = object.get_ref<Json::object_t&>();
    using Base = std::vector<Json::object_t::value_type, Json::object_t::allocator_type>;
    static_cast<Base&>(entries).emplace_back(std::move(key), std::move(value));
}

void setKey(Json& object, std::string_view key, Json value) {
    if (!object.is_object()) object = Json::object();
    auto& entries = object.get_ref<Json::object_t&>();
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
