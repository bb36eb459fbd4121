#include "app/dialogs/brain_name_filter.h"

#include "core/brain_codec/brain_document_format.h"

namespace lv {

QValidator::State BrainNameFilter::validate(QString& input, int& position) const {
    for (qsizetype i = input.size() - 1; i >= 0; --i) {
        if (!isBannedInBrainTitle(input[i])) continue;
        input.remove(i, 1);
        if (i < position) --position;
    }
    return Acceptable;
}

}  // namespace lv
