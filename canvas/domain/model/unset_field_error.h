#pragma once

#include <stdexcept>
#include <string>

namespace lv {

// Reading a field that its creator has not set yet is a programming fault;
// painting and wiring catch it at their edge so that it never leaves a paint.
class UnsetFieldError : public std::logic_error {
public:
    explicit UnsetFieldError(const std::string& field)
        : std::logic_error("Field '" + field + "' has not been initialized."), field_(field) {}
    const std::string& field() const { return field_; }

private:
    std::string field_;
};

}  // namespace lv
