#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <array>
#include <exception>
#include <filesystem>
#include <fstream>

#include "app/capture/capture_session_format.h"
#include "app/capture/capture_storage_io.h"
#include "app/capture/capture_zip.h"
#include "persistence/brain_catalogue.h"
#include "persistence/brain_file_instance.h"
#include "persistence/example_brain_loader.h"
#include "tests/fuzz/input_fuzz.h"
#include "tests/fuzz/input_fuzz_support.h"

// The parsers of files and messages that another process on this machine
// leaves for the application: the file-open channel, the brains folder as the
// library lists it and the capture sessions in the captures folder.
namespace lvfuzz {

using namespace lv;
namespace fs = std::filesystem;

namespace {

// The paths another start of the application, or any local process, writes
// to the file-open channel, in the pieces a socket hands over. As long as the
// sender is not cut off, the paths are exactly the input's non-empty ended lines.
void brainFileChannel(const std::uint8_t* data, std::size_t size) {
    BrainFilePathLines lines;
    QStringList paths;
    QByteArray received;
    bool cutOff = false;
    inPieces(data, size, [&](const QByteArray& piece) {
        if (cutOff) return;
        received += piece;
        paths += lines.add(piece);
        cutOff = lines.overflowed();
    });
    if (cutOff) return;
    QStringList expected;
    QList<QByteArray> sent = received.split('\n');
    sent.removeLast();  // unended
    for (const QByteArray& line : sent)
        if (!line.isEmpty()) expected << QString::fromUtf8(line);
    require(paths == expected);
}

// A file of the brains folder as the library lists it: its info block, tags
// and complexity, and its thumbnail.
void libraryListing(const std::uint8_t* data, std::size_t size) {
    const QString text = QString::fromUtf8(bytesOf(data, size));
    BrainInfoMap info;
    try {
        addBrainDocumentInfo(text, info, QStringLiteral("Name"), QStringLiteral("Imported File"));
    } catch (const std::exception&) {
        // The listing keeps the name's title for a file it cannot read.
    }
    const BrainInfoMap extracted = _extractBrainInfo(text, QStringLiteral("fuzz.brain"));
    require(extracted.find(QStringLiteral("title")) != extracted.end() &&
            extracted.find(QStringLiteral("complexity")) != extracted.end());
    try {
        (void)decodeScreenshot(text);
    } catch (const std::exception&) {
        // A thumbnail that cannot be read is the library's empty tile.
    }
}

void writeFile(const fs::path& path, const QByteArray& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.constData(), bytes.size());
    require(out.good());
}

// A capture session in the captures folder: an interrupted one (a manifest
// and a journal, the first byte's low bit clear, the next two the manifest's
// length) as listing, validation and recovery read it, or a session zip as
// listing reads it.
void captureSession(const std::uint8_t* data, std::size_t size) {
    static QTemporaryDir root;
    const fs::path captures = fs::path(root.path().toStdString()) / "captures";
    std::error_code ignored;
    fs::remove_all(captures, ignored);
    fs::create_directories(captures);

    Params params(data, size);
    const bool zipped = params.next() & 1;
    const qsizetype manifestLength = params.next() | params.next() << 8;
    const QByteArray rest = params.rest();
    if (zipped) {
        const fs::path zip = captures / (std::string("s") + capture_format::zipSuffix);
        writeFile(zip, rest);
        (void)capture_format::readZipEntry(zip, capture_format::manifestFile);
        (void)capture_format::readZipEntry(zip, capture_format::journalFile);
        (void)DefaultCaptureStorage::_listSessions(captures);
        return;
    }
    const QString name = QStringLiteral("s") + QLatin1String(capture_format::partialSuffix);
    const fs::path directory = captures / name.toStdString();
    fs::create_directories(directory / capture_format::framesFolder);
    writeFile(directory / capture_format::manifestFile, rest.left(manifestLength));
    writeFile(directory / capture_format::journalFile, rest.mid(manifestLength));
    for (const bool allowTorn : {false, true}) (void)DefaultCaptureStorage::_validatePartial(directory, allowTorn);
    (void)DefaultCaptureStorage::_listSessions(captures);
    try {
        DefaultCaptureStorage::recoverSync(captures, name);
    } catch (const std::exception&) {
        // A session that cannot be recovered stays as it was, listed as invalid.
    }
    // What recovery left: the session's zip, or the directory.
    (void)DefaultCaptureStorage::_listSessions(captures);
}

constexpr std::array kFileTargets{
    InputTarget{"brain_file_channel", brainFileChannel},
    InputTarget{"library_listing", libraryListing},
    InputTarget{"capture_session", captureSession},
};

}  // namespace

std::span<const InputTarget> fileInputTargets() { return kFileTargets; }

}  // namespace lvfuzz
