#pragma once

#include <QString>
#include <exception>

namespace lv {

// The runtime type name of the error ("StateError", "std::runtime_error").
QString errorTypeName(const std::exception_ptr& error);
// The error's own text, or its type name when it carries none.
QString errorText(const std::exception_ptr& error);

}  // namespace lv
