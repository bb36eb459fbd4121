#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>

namespace lv {

// The brains' folder under a documents folder: "<documents>/lumenvole/text".
QString brainsFolderIn(const QString& documents);

// A saved brain's file name: the sanitised title, "@@@_@@@", the save time in
// microseconds since the epoch, ".brain".
QString brainFileName(const QString& title, std::int64_t saveMicros);

// The path of a new save in `folder`. Saves never replace a file: when a file
// of that name exists already (two saves in one microsecond), the time moves
// on by a microsecond until the name is free; `saveMicros` follows it.
QString newBrainFilePath(const QString& folder, const QString& title, std::int64_t& saveMicros);

// Writes the whole file or nothing: the bytes go to a temporary file beside
// `path`, which replaces `path` in one rename, so a crash or a full disk never
// leaves a damaged file. `beforeCommit` runs between the write and the rename
// (tests stop a process there). Throws std::runtime_error with the reason.
void writeFileAtomically(const QString& path, const QByteArray& bytes, const std::function<void()>& beforeCommit = {});

}  // namespace lv
