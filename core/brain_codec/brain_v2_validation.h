#pragma once

#include "core/brain_codec/brain_json.h"

namespace lv {

// Structural checks of a version-2 document, run before anything of it is
// used. Throws BrainDocumentException (format) with one of the fixed
// "Brain graph ..." texts at the first fault; never changes the document.
void validateV2GraphAndParameters(const Json& document, bool allowMissingCurrent = false);

// Documents written before "i" was saved have none: they get one 0.0 per
// node. Any other document comes back unchanged.
Json recoverMissingV2Current(Json document);

// "formatVersion" equal to the number 2 (2.0 counts, the text "2" does not).
bool isVersion2Document(const Json& document);

}  // namespace lv
