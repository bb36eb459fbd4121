/*
 * Converts single values and whole maps between the page's QVariant maps and JSON, keeping
 * integers and reals apart. The single-value functions do the typing, and the map functions apply
 * them key by key, building JSON objects through ObjectBuilder.
 */
#include "app/controllers/brain_map_values.h"

#include <QMetaType>

namespace lv {

using namespace brainjson;

QVariant variantFromJson(const Json& value) {
    if (value.is_null()) return {};
    if (value.is_boolean()) return value.get<bool>();
    // The integer test comes before the general number test, so an integral JSON number becomes a
    // qlonglong and not a double.
    if (isInteger(value)) return QVariant::fromValue<qlonglong>(integerValue(value));
    if (value.is_number()) return value.get<double>();
    if (value.is_string()) return QString::fromStdString(value.get_ref<const std::string&>());
    // Lists and objects do not occur in these maps; they are kept as their text.
    return QString::fromStdString(value.dump());
}

Json jsonFromVariant(const QVariant& value) {
    // An invalid or null variant becomes JSON null, the reverse of the null case in
    // variantFromJson.
    if (!value.isValid() || value.isNull()) return nullptr;
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return static_cast<std::int64_t>(value.toLongLong());
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        // Unsigned long variants are read as unsigned and then stored as a signed 64-bit integer.
        return static_cast<std::int64_t>(value.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    // Strings and every type not listed are written as their toString text.
    default:
        return value.toString().toStdString();
    }
}

AnyMap anyMapFromJson(const Json& object) {
    AnyMap out;
    // Input that is not an object gives an empty map instead of a fault.
    if (!object.is_object()) return out;
    out.reserve(object.size());
    for (const auto& [key, value] : object.get_ref<const Json::object_t&>())
        out.insert_or_assign(QString::fromStdString(key), variantFromJson(value));
    return out;
}

Json jsonFromAnyMap(const AnyMap& map) {
    ObjectBuilder out;
    for (const auto& [key, value] : map) out.set(key.toStdString(), jsonFromVariant(value));
    return std::move(out).take();
}

Json jsonFromStringMap(const StringMap& map) {
    ObjectBuilder out;
    for (const auto& [key, value] : map) out.set(key.toStdString(), value.toStdString());
    return std::move(out).take();
}

}  // namespace lv
