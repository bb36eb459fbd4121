#pragma once

#include <QString>
#include <stdexcept>

namespace lv {

// A file or folder that could not be read, written, copied or made. What it
// says names the whole path, for the log; `plainText` leaves every folder out,
// for a sentence to the user, which names the brain or the file itself.
class FileError : public std::runtime_error {
public:
    enum class Action { read, write, copy, makeFolder, find };

    FileError(Action action, const QString& path, const QString& systemReason = {});

    Action action() const { return action_; }
    const QString& path() const { return path_; }
    // "the file cannot be written (Permission denied)": no path, no file name.
    QString plainText() const;

private:
    Action action_;
    QString path_;
    QString systemReason_;
};

// The error's text for the user: a FileError's plain text, otherwise what the
// error says.
QString plainErrorText(const std::exception_ptr& error);

}  // namespace lv
