#include "tests/fuzz/input_fuzz.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QString>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <vector>

#include "app/components/mjpeg_stream_parser.h"
#include "app/capture/capture_storage_io.h"
#include "app/controllers/image_preprocessor.h"
#include "engine/color_finder.h"
#include "robot/protocol_codec.h"
#include "robot/robot_firmware_build_id.h"
#include "robot/robot_firmware_image.h"
#include "robot/robot_ota_capability.h"
#include "robot/robot_ota_client.h"
#include "robot/usb_flash/esp_image.h"
#include "robot/usb_flash/esp_rom_protocol.h"
#include "robot/usb_flash/usb_user_firmware.h"
#include "vision/detector/candidate_decode.h"
#include "vision/detector/letterbox.h"
#include "vision/model_manifest.h"

namespace lvfuzz {

using namespace lv;

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

QByteArray bytesOf(const std::uint8_t* data, std::size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// Reads the leading bytes of an input as small parameters; what is left is
// the payload. Missing bytes read as 0, so every input is usable.
class Params {
public:
    Params(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t next() { return at_ < size_ ? data_[at_++] : 0; }
    QByteArray rest() const { return at_ < size_ ? bytesOf(data_ + at_, size_ - at_) : QByteArray(); }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// Hands the payload over in pieces of the size the first byte chooses, as a
// socket or a serial port would.
template <typename Feed>
void inPieces(const std::uint8_t* data, std::size_t size, Feed&& feed) {
    Params params(data, size);
    const qsizetype piece = 1 + params.next();
    const QByteArray payload = params.rest();
    for (qsizetype at = 0; at < payload.size(); at += piece) feed(payload.mid(at, piece));
}

// A frame from the robot, read under every protocol version the link may have agreed.
void robotFrame(const std::uint8_t* data, std::size_t size) {
    const QString frame = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (const std::optional<int> version : {std::optional<int>(), std::optional<int>(1), std::optional<int>(2),
                                             std::optional<int>(3)})
        (void)RobotProtocolCodec::decode(frame, version);
    (void)RobotProtocolCodec::protocolHelloReplyVersion(frame);
    (void)RobotProtocolCodec::isKnownGoodFirmwareVersion(frame);
    (void)isRobotFirmwareAtLeastV120(frame);
}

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

// A detector's raw output, decoded, suppressed and masked as a frame's would be.
void detectorOutput(const std::uint8_t* data, std::size_t size) {
    Params params(data, size);
    const std::uint8_t shape = params.next();
    const bool transposed = shape & 1;
    const int classes = 1 + (shape >> 1) % 4;
    const int maskCoefficients = (shape >> 3) % 4;
    const int anchors = 1 + params.next() % 48;
    const int prototypeSize = 1 + params.next() % 8;
    const int inputSize = std::array{32, 320, 640}[params.next() % 3];
    const int sourceWidth = 1 + params.next() * 3, sourceHeight = 1 + params.next() * 3;
    const int channels = 4 + classes + maskCoefficients;

    const QByteArray rest = params.rest();
    std::vector<float> floats(static_cast<std::size_t>(rest.size()) / sizeof(float));
    if (!floats.empty()) std::memcpy(floats.data(), rest.constData(), floats.size() * sizeof(float));
    std::vector<float> output(static_cast<std::size_t>(anchors * channels), 0.0f);
    std::copy_n(floats.begin(), std::min(floats.size(), output.size()), output.begin());
    std::vector<float> prototypes(static_cast<std::size_t>(prototypeSize * prototypeSize * maskCoefficients), 0.5f);
    if (floats.size() > output.size())
        std::copy_n(floats.begin() + static_cast<std::ptrdiff_t>(output.size()),
                    std::min(floats.size() - output.size(), prototypes.size()), prototypes.begin());

    const QStringList labels = QStringList{"person", "cup", "bottle", "ball"}.mid(0, classes);
    const auto geometry = VisionLetterboxGeometry::calculate(inputSize, sourceHeight, sourceWidth);
    auto decoded =
        decodeVisionCandidates(4, labels, geometry, transposed, maskCoefficients, inputSize, 0.25, anchors, channels, output);
    require(decoded.candidates.size() <= static_cast<std::size_t>(anchors));
    std::stable_sort(decoded.candidates.begin(), decoded.candidates.end(),
                     [](const Recognition& a, const Recognition& b) { return a.score > b.score; });
    const MaskPrototypes masks{prototypeSize, maskCoefficients, transposed, prototypes};
    for (const Recognition& kept : suppressAndMask(decoded.candidates, 0.45, masks, geometry, inputSize)) {
        require(labels.contains(kept.label));
        if (kept.maskGrid)
            require(kept.maskGrid->size() == static_cast<std::size_t>(kept.maskWidth.value_or(0) * kept.maskHeight.value_or(0)));
    }
}

// The detection model package's manifest, as the package loader reads it.
void modelManifest(const std::uint8_t* data, std::size_t size) {
    try {
        const auto json = nlohmann::ordered_json::parse(data, data + size);
        if (!json.is_object()) return;
        const VisionModelManifest manifest = VisionModelManifest::fromJson(json);
        (void)manifest.detectorClassNames();
        (void)manifest.visualTargetLabels();
        (void)manifest.visualTargetIcons();
        (void)buildVisionCameraMenu(manifest, {QStringLiteral("Red"), QStringLiteral("Green"), QStringLiteral("Blue")});
    } catch (const std::exception&) {
        // Every failure of the manifest's load becomes the package's load failure.
    }
}

// Bytes from the robot's ROM bootloader over the serial line: SLIP frames and their replies.
void romReplies(const std::uint8_t* data, std::size_t size) {
    SlipDecoder decoder;
    inPieces(data, size, [&](const QByteArray& piece) {
        for (const QByteArray& frame : decoder.add(piece)) {
            require(frame.size() <= static_cast<qsizetype>(size));
            if (const auto reply = EspRomResponse::tryParse(frame)) (void)espRomErrorText(reply->error());
        }
    });
}

// A firmware file the user picked: the image check at the app and boot
// offsets and the partition table check.
void espImage(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes = bytesOf(data, size);
    for (const std::int64_t start : {std::int64_t(0), std::int64_t(0x10000)}) {
        if (start >= bytes.size()) break;
        try {
            const EspImageInfo info = parseEsp32S3Image(bytes, start);
            require(info.length > 0 && start + info.length <= bytes.size());
        } catch (const EspImageException&) {
        }
    }
    (void)tryParsePartitionTable(bytes);
    (void)tryParsePartitionTable(bytes.mid(0x8000, 0xC00));
    (void)robotFirmwareBuildId(bytes);
    (void)validateUserFirmware(bytes, nullptr);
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

// What the robot's update receiver answers: the capability advertisement,
// an error body and the firmware version text.
void updateAnswers(const std::uint8_t* data, std::size_t size) {
    const QByteArray body = bytesOf(data, size);
    (void)robotOtaReceiverMessage(body);
    try {
        const auto answer = nlohmann::json::parse(body.constData(), body.constData() + body.size());
        if (answer.is_object()) (void)RobotOtaCapability::fromJson(answer);
    } catch (const nlohmann::json::parse_error&) {
    } catch (const RobotOtaFormatException&) {
    }
    (void)isRobotFirmwareAtLeastV120(QString::fromUtf8(body));
}

constexpr std::array kTargets{
    InputTarget{"robot_frame", robotFrame},     InputTarget{"mjpeg_stream", mjpegStream},
    InputTarget{"camera_jpeg", cameraJpeg},     InputTarget{"detector_output", detectorOutput},
    InputTarget{"model_manifest", modelManifest}, InputTarget{"rom_replies", romReplies},
    InputTarget{"esp_image", espImage},         InputTarget{"update_answers", updateAnswers},
    InputTarget{"capture_journal", captureJournal},
};

}  // namespace

std::span<const InputTarget> inputTargets() { return kTargets; }

const InputTarget* findInputTarget(const char* name) {
    for (const InputTarget& target : kTargets)
        if (std::string_view(target.name) == name) return &target;
    return nullptr;
}

}  // namespace lvfuzz
