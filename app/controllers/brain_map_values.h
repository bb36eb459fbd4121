#pragma once

#include <QString>
#include <QVariant>

#include "app/state/designbrain_page_fields.h"
#include "core/brain_codec/brain_json.h"

namespace lv {

// The page keeps a brain's maps as ordered QVariant maps; documents hold them
// as JSON. Integers stay integers and reals stay reals both ways, so a saved
// 25.0 reads back as 25.0 and a saved 25 as 25.
QVariant variantFromJson(const Json& value);
Json jsonFromVariant(const QVariant& value);

// A JSON object as a page map (values converted one by one) and back.
AnyMap anyMapFromJson(const Json& object);
Json jsonFromAnyMap(const AnyMap& map);
Json jsonFromStringMap(const StringMap& map);

}  // namespace lv
