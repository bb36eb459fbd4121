#pragma once

#include <QString>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace lv {

// A brain document that cannot be used. `format` is a value of the wrong form
// (the "Brain graph ..." refusals, bad Base64, text that is not JSON); `type`
// is a value of the wrong JSON type where a caller skipped the checks that
// would have refused it with a format message. `tooLarge` is a well-formed
// brain with more neurons than the robot can run. `empty` is a file with no
// document in it at all (nothing, or only blanks), told apart so that the user
// reads that the file is empty rather than where a parser stopped.
class BrainDocumentException : public std::runtime_error {
public:
    enum class Kind { format, type, tooLarge, empty };

    BrainDocumentException(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}

    static BrainDocumentException format(const std::string& message) { return {Kind::format, message}; }
    static BrainDocumentException type(const std::string& message) { return {Kind::type, message}; }
    static BrainDocumentException empty() { return {Kind::empty, "Brain file is empty"}; }
    static BrainDocumentException tooLarge(std::int64_t neurons, std::int64_t most) {
        BrainDocumentException e(Kind::tooLarge, "Brain graph has too many neurons: " + std::to_string(neurons) +
                                                     " (at most " + std::to_string(most) + ")");
        e.neurons_ = neurons;
        e.mostNeurons_ = most;
        return e;
    }

    Kind kind() const { return kind_; }
    QString message() const { return QString::fromStdString(what()); }
    // For `tooLarge`: the neurons the brain has and the most the robot runs.
    std::int64_t neurons() const { return neurons_; }
    std::int64_t mostNeurons() const { return mostNeurons_; }

private:
    Kind kind_;
    std::int64_t neurons_ = 0;
    std::int64_t mostNeurons_ = 0;
};

}  // namespace lv
