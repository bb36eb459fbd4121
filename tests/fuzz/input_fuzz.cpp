#include "tests/fuzz/input_fuzz.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QString>
#include <array>
#include <exception>
#include <vector>

#include "app/components/mjpeg_stream_parser.h"
#include "app/capture/capture_storage_io.h"
#include "app/controllers/image_preprocessor.h"
#include "engine/color_finder.h"
#include "tests/fuzz/input_fuzz_support.h"

// The parsers that live in the application: the camera stream, its frames
// and the capture journal; and the list of every input target.
namespace lvfuzz {

using namespace lv;

namespace {

// The camera stream's body, split into frames whatever the peer sends.
void mjpegStream(const std::uint8_t* data, std::size_t size) {
    MjpegStreamParser parser;
    qsizetype framed = 0;
    inPieces(data, size, [&](const QByteArray& piece) {
        for (const QByteArray& frame : parser.feed(piece)) {
            require(MjpegStreamParser::isWholeJpeg(frame));
            require(ImagePreprocessor::isValidJpeg(frame));
            framed += frame.size();
        }
    });
    require(framed <= static_cast<qsizetype>(size));
}

// A camera frame as the per-frame hook checks it and the colour finder reads it.
void cameraJpeg(const std::uint8_t* data, std::size_t size) {
    (void)ImagePreprocessor::isValidJpeg(bytesOf(data, size));
    std::array<std::uint16_t, engine::ColorFinder::kCentroidValues> centroids{};
    std::vector<std::uint8_t> debug(engine::ColorFinder::kDebugImageBytes);
    const std::array<float, 4> box{40, 30, 200, 180};
    for (const bool boxed : {false, true}) {
        const std::int32_t found = engine::ColorFinder::find(data, static_cast<std::uint32_t>(size), centroids.data(),
                                                             debug.data(), boxed ? box.data() : nullptr, boxed ? 1 : 0, 7);
        require(found >= -1 && found <= 3 * engine::ColorFinder::kBlobsPerColour);
    }
}

// An interrupted capture session's journal, as listing and recovery read it:
// beside a sound manifest, so every record reaches the checks.
void captureJournal(const std::uint8_t* data, std::size_t size) {
    static QTemporaryDir folder;
    static const bool prepared = [] {
        QDir(folder.path()).mkpath(QStringLiteral("frames"));
        QFile manifest(folder.filePath(QStringLiteral("manifest.json")));
        return manifest.open(QIODevice::WriteOnly) &&
               manifest.write(R"({"schema_version":2,"ended_clean":false,"capture_profile":"debug_incident",)"
                              R"("session_id":"3f2504e0-4f89-41d3-9a0c-0305e82c3301"})"
                              "\n") > 0;
    }();
    require(prepared);
    const QByteArray bytes = bytesOf(data, size);
    for (const bool allowTorn : {false, true}) {
        try {
            (void)DefaultCaptureStorage::_readJournal(bytes, allowTorn);
        } catch (const std::exception&) {
            // Damage other than a torn last line is the reader's refusal.
        }
    }
    QFile journal(folder.filePath(QStringLiteral("events.jsonl")));
    require(journal.open(QIODevice::WriteOnly | QIODevice::Truncate) && journal.write(bytes) == bytes.size());
    journal.close();
    (void)DefaultCaptureStorage::_validatePartial(folder.path().toStdString(), true);
}

constexpr std::array kAppTargets{
    InputTarget{"mjpeg_stream", mjpegStream},
    InputTarget{"camera_jpeg", cameraJpeg},
    InputTarget{"capture_journal", captureJournal},
};

}  // namespace

std::span<const InputTarget> inputTargets() {
    static const std::vector<InputTarget> all = [] {
        std::vector<InputTarget> targets(deviceInputTargets().begin(), deviceInputTargets().end());
        targets.insert(targets.end(), kAppTargets.begin(), kAppTargets.end());
        targets.insert(targets.end(), fileInputTargets().begin(), fileInputTargets().end());
        return targets;
    }();
    return all;
}

}  // namespace lvfuzz
