#include "app/dialogs/brain_name_filter.h"

#include "core/brain_codec/brain_document_format.h"

namespace lv {

QValidator::State BrainNameFilter::validate(QString& input, int& position) const {
    // A field's length limit counts UTF-16 units and may keep one half of a
    // character; the half goes too, so the title is whole text.
    const auto halfACharacter = [&input](qsizetype i) {
        if (input[i].isHighSurrogate()) return i + 1 >= input.size() || !input[i + 1].isLowSurrogate();
        if (input[i].isLowSurrogate()) return i == 0 || !input[i - 1].isHighSurrogate();
        return false;
    };
    for (qsizetype i = input.size() - 1; i >= 0; --i) {
        if (!isBannedInBrainTitle(input[i]) && !halfACharacter(i)) continue;
        input.remove(i, 1);
        if (i < position) --position;
    }
    return Acceptable;
}

}  // namespace lv
