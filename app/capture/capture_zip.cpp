/*
 * Packs a session working directory into a zip with libzip and reads single entries back out.
 * collect walks the directory, keeps only regular files and folders (skipping replace
 * temporaries), adds a frames folder when there is none, and orders manifest, journal, then the
 * rest by name. writeSessionZip builds the archive in a temporary beside the target, deflating
 * each file and recording its modification time and Unix mode, then syncs, renames and syncs the
 * parent folder. readZipEntry reports every failure as nullopt.
 */
#include "app/capture/capture_zip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "app/capture/capture_session_format.h"

namespace lv::capture_format {

namespace fs = std::filesystem;

namespace {

// info comes from lstat; the frames folder made up by collect has an empty path and only a mode
// and a time set.
struct Entry {
    std::string name;  // relative, "/"-separated; directories end with "/"
    fs::path path;
    struct stat info {};
};

// manifest.json and events.jsonl lead, then everything else by name, so two
// packs of one directory list their entries alike.
int rank(const std::string& name) {
    // Compares the whole relative name, so only the top-level manifest and journal lead.
    if (name == manifestFile) return 0;
    if (name == journalFile) return 1;
    return 2;
}

std::vector<Entry> collect(const fs::path& directory) {
    std::vector<Entry> entries;
    bool hasFrames = false;
    // The default options do not descend through directory symlinks.
    for (auto it = fs::recursive_directory_iterator(directory); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path& path = it->path();
        struct stat info {};
        // lstat describes a link itself, so symlinks are found and skipped by the next check
        // rather than followed.
        if (::lstat(path.c_str(), &info) != 0)
            throw std::runtime_error("cannot read " + path.string() + ": " + std::strerror(errno));
        if (!S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode)) continue;  // links, devices, sockets
        // A crash while a file was being replaced leaves its temporary; the
        // replaced file itself holds the session's content.
        if (S_ISREG(info.st_mode) && path.filename().string().ends_with(temporarySuffix)) continue;
        // Relative and "/"-separated, e.g. "frames/1.jpg"; folders gain a trailing "/", e.g.
        // "frames/".
        std::string name = path.lexically_relative(directory).generic_string();
        if (S_ISDIR(info.st_mode)) name += '/';
        if (name == std::string(framesFolder) + '/') hasFrames = true;
        entries.push_back({std::move(name), path, info});
    }
    // Every archive holds the frames folder, even when the working directory has none; the made-up
    // entry gets mode 0755 and the current time.
    if (!hasFrames) {
        Entry frames{std::string(framesFolder) + '/', {}, {}};
        frames.info.st_mode = S_IFDIR | 0755;
        frames.info.st_mtime = ::time(nullptr);
        entries.push_back(std::move(frames));
    }
    // A folder sorts before its contents because "frames/" is a prefix of "frames/1.jpg".
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return std::pair(rank(a.name), a.name) < std::pair(rank(b.name), b.name);
    });
    return entries;
}

std::string zipError(zip_t* archive) { return zip_strerror(archive); }

// Forces a file's bytes, or a folder's entries, to the disk. The working
// directory is deleted right after packing, so the zip must be durable first.
bool syncToDisk(const fs::path& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

}  // namespace

void writeSessionZip(const fs::path& directory, const fs::path& zipPath) {
    const std::vector<Entry> entries = collect(directory);
    const fs::path temporary = zipPath.string() + temporarySuffix;
    std::error_code ignored;
    // A temporary from an earlier crash is removed first; ZIP_TRUNCATE then starts the archive
    // empty.
    fs::remove(temporary, ignored);

    int code = 0;
    zip_t* archive = zip_open(temporary.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive) throw std::runtime_error("cannot create " + temporary.string());
    // The message is built before zip_discard frees the archive, since zip_strerror reads from it;
    // the temporary is removed before throwing.
    auto fail = [&](const std::string& what) {
        const std::string message = what + ": " + zipError(archive);
        zip_discard(archive);
        fs::remove(temporary, ignored);
        throw std::runtime_error(message);
    };
    for (const Entry& entry : entries) {
        zip_int64_t index = -1;
        if (S_ISDIR(entry.info.st_mode)) {
            index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_UTF_8);
        } else {
            // A file source is read when zip_close writes the archive, not here.
            zip_source_t* source = zip_source_file(archive, entry.path.c_str(), 0, -1);
            if (!source) fail("cannot read " + entry.path.string());
            index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
            // A source that was not added still belongs to the caller and is freed here.
            if (index < 0) {
                zip_source_free(source);
                fail("cannot add " + entry.name);
            }
            if (zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_DEFLATE, 0) != 0)
                fail("cannot compress " + entry.name);
        }
        if (index < 0) fail("cannot add " + entry.name);
        // Unix tools read the mode from the high 16 bits of the external attributes, so st_mode is
        // shifted left by 16.
        if (zip_file_set_mtime(archive, zip_uint64_t(index), entry.info.st_mtime, 0) != 0 ||
            zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                             zip_uint32_t(entry.info.st_mode) << 16) != 0)
            fail("cannot set attributes of " + entry.name);
    }
    // libzip writes the archive during zip_close, so read or write errors of the sources surface
    // here.
    if (zip_close(archive) != 0) fail("cannot write " + temporary.string());
    // The zip's bytes must be on disk before the rename, because the caller deletes the working
    // directory right after.
    if (!syncToDisk(temporary, O_RDONLY)) {
        const std::string message = "cannot flush " + temporary.string() + ": " + std::strerror(errno);
        fs::remove(temporary, ignored);
        throw std::runtime_error(message);
    }
    fs::rename(temporary, zipPath);
    // Some file systems cannot sync a folder; the zip's own bytes are safe already.
    syncToDisk(zipPath.parent_path(), O_RDONLY | O_DIRECTORY);
}

// Gives nullopt when the archive cannot be opened, the entry is missing, its size is unknown or
// above 64 MiB, or fewer bytes are read than its size.
std::optional<QByteArray> readZipEntry(const fs::path& zipPath, const std::string& entryName) {
    int code = 0;
    zip_t* archive = zip_open(zipPath.c_str(), ZIP_RDONLY, &code);
    if (!archive) return std::nullopt;
    // The archive is opened read-only, so discarding it on every return is all the cleanup needed.
    std::unique_ptr<zip_t, void (*)(zip_t*)> closer(archive, zip_discard);
    zip_stat_t info;
    zip_stat_init(&info);
    if (zip_stat(archive, entryName.c_str(), 0, &info) != 0 || !(info.valid & ZIP_STAT_SIZE)) return std::nullopt;
    // A manifest is small; a huge entry is not one of ours.
    if (info.size > 64u * 1024 * 1024) return std::nullopt;
    zip_file_t* file = zip_fopen(archive, entryName.c_str(), 0);
    if (!file) return std::nullopt;
    // The buffer is sized from the entry's stated size and filled in one read.
    QByteArray bytes(qsizetype(info.size), '\0');
    const zip_int64_t read = zip_fread(file, bytes.data(), info.size);
    zip_fclose(file);
    if (read != zip_int64_t(info.size)) return std::nullopt;
    return bytes;
}

}  // namespace lv::capture_format
