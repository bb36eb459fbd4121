#pragma once

#include <QString>
#include <stdexcept>
#include <string>

namespace lv {

// A brain document that cannot be used. `format` is a value of the wrong form
// (the "Brain graph ..." refusals, bad Base64, text that is not JSON); `type`
// is a value of the wrong JSON type where a caller skipped the checks that
// would have refused it with a format message.
class BrainDocumentException : public std::runtime_error {
public:
    enum class Kind { format, type };

    BrainDocumentException(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}

    static BrainDocumentException format(const std::string& message) { return {Kind::format, message}; }
    static BrainDocumentException type(const std::string& message) { return {Kind::type, message}; }

    Kind kind() const { return kind_; }
    QString message() const { return QString::fromStdString(what()); }

private:
    Kind kind_;
};

}  // namespace lv
