#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace lv {

// An operation asked of an object in a state that does not allow it.
class StateError : public std::logic_error {
public:
    explicit StateError(const std::string& message) : std::logic_error(message) {}
};

// An argument outside what the operation accepts, named with the offending value.
class ArgumentError : public std::invalid_argument {
public:
    ArgumentError(std::string name, std::string message, std::optional<long long> value = std::nullopt)
        : std::invalid_argument(describe(name, message, value)),
          name_(std::move(name)),
          message_(std::move(message)),
          value_(value) {}
    const std::string& name() const { return name_; }
    const std::string& message() const { return message_; }
    std::optional<long long> value() const { return value_; }

private:
    static std::string describe(const std::string& name, const std::string& message, std::optional<long long> value) {
        std::string text = "Invalid argument (" + name + "): " + message;
        if (value) text += ": " + std::to_string(*value);
        return text;
    }
    std::string name_;
    std::string message_;
    std::optional<long long> value_;
};

}  // namespace lv
