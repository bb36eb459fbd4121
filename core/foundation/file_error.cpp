/*
 * Builds the two texts of a FileError. The what() string names the action, the full path and the
 * system's reason, for the log. plainText names only the action and adds the reason only when that
 * reason mentions no path or file name. plainErrorText rethrows an exception_ptr to choose between
 * FileError's plain text and the generic error text.
 */
#include "core/foundation/file_error.h"

#include <QFileInfo>

#include "core/foundation/error_text.h"

namespace lv {
namespace {

QString logText(FileError::Action action, const QString& path, const QString& systemReason) {
    QString text;
    switch (action) {
    case FileError::Action::read: text = QStringLiteral("cannot read "); break;
    case FileError::Action::write: text = QStringLiteral("cannot write "); break;
    case FileError::Action::copy: text = QStringLiteral("cannot copy to "); break;
    case FileError::Action::makeFolder: text = QStringLiteral("cannot create "); break;
    case FileError::Action::find: text = QStringLiteral("no such file: "); break;
    }
    text += path;
    // Example: write, "/data/a.brain", "Permission denied" gives "cannot write /data/a.brain:
    // Permission denied"; with no reason the text ends at the path.
    if (!systemReason.isEmpty()) text += QStringLiteral(": ") + systemReason;
    return text;
}

}  // namespace

FileError::FileError(Action action, const QString& path, const QString& systemReason)
    : std::runtime_error(logText(action, path, systemReason).toStdString()),
      action_(action),
      path_(path),
      systemReason_(systemReason) {}

QString FileError::plainText() const {
    QString text;
    switch (action_) {
    case Action::read: text = QStringLiteral("the file cannot be read"); break;
    case Action::write: text = QStringLiteral("the file cannot be written"); break;
    case Action::copy: text = QStringLiteral("the file cannot be copied"); break;
    case Action::makeFolder: text = QStringLiteral("the folder cannot be made"); break;
    case Action::find: text = QStringLiteral("there is no such file"); break;
    }
    // The system's own words only when they name no place: some of them carry the path.
    const QString name = QFileInfo(path_).fileName();
    // Example: path "/data/a.brain" with reason "Permission denied" adds " (Permission denied)"; a
    // reason containing a slash or "a.brain" is left out. The isEmpty guards matter: every string
    // contains the empty string, so an empty name would hide every reason.
    const bool namesAPlace = systemReason_.contains(QLatin1Char('/')) ||
                             (!name.isEmpty() && systemReason_.contains(name)) ||
                             (!path_.isEmpty() && systemReason_.contains(path_));
    if (!systemReason_.isEmpty() && !namesAPlace) text += QStringLiteral(" (") + systemReason_ + QLatin1Char(')');
    return text;
}

QString plainErrorText(const std::exception_ptr& error) {
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const FileError& e) {
        return e.plainText();
    } catch (...) {
        return errorText(error);
    }
}

}  // namespace lv
