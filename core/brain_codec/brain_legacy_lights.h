#pragma once

#include <string>

#include "core/brain_codec/brain_json.h"

namespace lv {

// Documents without "version" were written before the lights node existed:
// their colour LEDs sit at indexes 9 to 11. This moves every index from 9 up
// one place, appends a lights node entry under `lightsKeyText`, and inserts
// its defaults at list position 9 of the parameter and delay lists. The
// parameter lists stay aligned with the nodes by position, which is why the
// node goes to the end while its values go to position 9. A missing or short
// list is refused (BrainDocumentException, format) before anything changes.
void insertLegacyLightsNode(Json& document, const std::string& lightsKeyText);

}  // namespace lv
