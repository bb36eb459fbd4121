#pragma once

#include "core/brain_codec/brain_json.h"

namespace lv {

// Checks every value of the version-1 form of a version-2 document that the
// rebuild reads, and turns it into the exact type the rebuild expects (reals,
// integers, checked texts). Missing maps, lists, drawn neurons and window
// sizes are filled in and appended at the end; every other key keeps its
// place. The first fault throws "Brain graph has malformed " + path.
Json normalizeV2RebuildInputs(const Json& legacyDocument, double windowWidth, double windowHeight);
// The same on a document the caller gives up, without copying it.
Json normalizeV2RebuildInputs(Json&& legacyDocument, double windowWidth, double windowHeight);

}  // namespace lv
