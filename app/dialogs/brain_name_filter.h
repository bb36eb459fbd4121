#pragma once

#include <QValidator>

namespace lv {

// Drops the characters a brain's title may not hold (those its file name
// cannot carry, and the at sign the library's file names use as their
// separator, and half a character that a length limit cut off) from
// whatever is typed or pasted. Every field that names a brain
// uses it, so the title the user sees is the one the library lists.
class BrainNameFilter final : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int& position) const override;
};

}  // namespace lv
