#pragma once

#include <stdexcept>
#include <string>

namespace lv {

// An operation asked of an object in a state that does not allow it.
class StateError : public std::logic_error {
public:
    explicit StateError(const std::string& message) : std::logic_error(message) {}
};

}  // namespace lv
