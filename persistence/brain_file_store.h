#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>

namespace lv {

// The brains' folder under a documents folder: "<documents>/lumenvole/text".
QString brainsFolderIn(const QString& documents);

// Whether anything stands at `path`: a file, a folder, a pipe, a link
// (broken or not, never followed). A name any of them holds is taken.
bool entryExists(const QString& path);

// The longest file name, in bytes, that common file systems take (255), less
// the ending (".XXXXXX") of the temporary name an atomic write gives the file
// beside it where the system has no unnamed temporary files.
inline constexpr int kTemporaryNameEnding = 7;
inline constexpr int kBrainFileNameLimit = 255 - kTemporaryNameEnding;

// A saved brain's file name: the title as a file name can carry it, "@@@_@@@",
// the save time in microseconds since the epoch, ".brain". Whatever the title
// holds (a leading dot, control characters, more than a name can hold), the
// name is a plain file that the library lists, at most `limitBytes` bytes of
// UTF-8: the title's part is cut between two characters as the user sees them.
// The document keeps the whole title; the name only shows it.
QString brainFileName(const QString& title, std::int64_t saveMicros, int limitBytes = kBrainFileNameLimit);

// The path of a new save in `folder`. Saves never replace a file: when an
// entry of that name exists already (two saves in one microsecond), the time moves
// on by a microsecond until the name is free; `saveMicros` follows it. The
// name fits the longest name the folder's file system takes.
QString newBrainFilePath(const QString& folder, const QString& title, std::int64_t& saveMicros);

// Writes the whole file or nothing: the bytes go to a temporary file beside
// `path`, which replaces `path` in one rename, so a crash or a full disk never
// leaves a damaged file. `beforeCommit` runs between the write and the rename
// (tests stop a process there). Throws std::runtime_error with the reason.
void writeFileAtomically(const QString& path, const QByteArray& bytes, const std::function<void()>& beforeCommit = {});

}  // namespace lv
