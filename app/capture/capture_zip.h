#pragma once

#include <QByteArray>
#include <filesystem>
#include <optional>
#include <string>

namespace lv::capture_format {

// Packs the contents of `directory` into the zip at `zipPath`: paths relative to
// the directory with "/" separators, no top folder, deflated files, a
// "frames/" entry always, and modification times and permission modes kept.
// Symbolic links are skipped so nothing outside the session can be packed. The
// archive is written beside its final name and renamed into place only when
// complete, so a crash never leaves a half-written zip under the final name.
// Throws std::runtime_error on any failure; the directory is left untouched.
void writeSessionZip(const std::filesystem::path& directory, const std::filesystem::path& zipPath);

// The bytes of one entry of a zip, or nothing when the zip or entry cannot be read.
std::optional<QByteArray> readZipEntry(const std::filesystem::path& zipPath, const std::string& entryName);

}  // namespace lv::capture_format
