#include "tests/fuzz/input_fuzz.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <array>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "robot/protocol_codec.h"
#include "robot/robot_firmware_build_id.h"
#include "robot/robot_firmware_image.h"
#include "robot/robot_ota_capability.h"
#include "robot/robot_ota_client.h"
#include "robot/robot_ota_confirmation.h"
#include "robot/usb_flash/esp_image.h"
#include "robot/usb_flash/esp_rom_protocol.h"
#include "robot/usb_flash/usb_user_firmware.h"
#include "tests/fuzz/input_fuzz_support.h"
#include "vision/detector/candidate_decode.h"
#include "vision/detector/letterbox.h"
#include "vision/model_manifest.h"

// The parsers of what the robot and the model package send, fuzzed without
// the application around them.
namespace lvfuzz {

using namespace lv;

namespace {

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

// What the robot's update receiver answers: the capability advertisement,
// an error body and the firmware version text.
void updateAnswers(const std::uint8_t* data, std::size_t size) {
    const QByteArray body = bytesOf(data, size);
    (void)robotOtaReceiverMessage(body);
    // As the client reads an advertisement: any failure of the JSON reader
    // (a number out of range is not a syntax error) is a refusal, and then
    // only the advertisement's own refusal may come out of reading it.
    nlohmann::json answer;
    try {
        answer = nlohmann::json::parse(body.constData(), body.constData() + body.size());
    } catch (const nlohmann::json::exception&) {
    }
    try {
        if (answer.is_object()) (void)RobotOtaCapability::fromJson(answer);
    } catch (const RobotOtaFormatException&) {
    }
    (void)isRobotFirmwareAtLeastV120(QString::fromUtf8(body));
}

// The receiver's confirmation after a whole upload. Only an answer naming
// this image's length, digest and the carried version confirms it; anything
// else is refused with the client's own exception and no other.
void uploadConfirmation(const std::uint8_t* data, std::size_t size) {
    static const RobotFirmwareImage image(kCarriedFirmwareVersion, QByteArrayLiteral("lumenvole fuzz image"));
    const QByteArray body = bytesOf(data, size);
    RobotOtaResult result;
    try {
        result = parseRobotOtaConfirmation(body, image);
    } catch (const RobotOtaException&) {
        return;
    }
    const auto answer = nlohmann::json::parse(body.constData(), body.constData() + body.size());
    require(answer.at("ok") == true && jsonInteger(answer.at("bytes")) == image.bytes().size() &&
            answer.at("sha256") == image.sha256().toStdString() &&
            answer.at("version") == kCarriedFirmwareVersion.toStdString());
    require(answer.at("restarting") == result.restarting);
}

constexpr std::array kDeviceTargets{
    InputTarget{"robot_frame", robotFrame},
    InputTarget{"detector_output", detectorOutput},
    InputTarget{"model_manifest", modelManifest},
    InputTarget{"rom_replies", romReplies},
    InputTarget{"esp_image", espImage},
    InputTarget{"update_answers", updateAnswers},
    InputTarget{"upload_confirmation", uploadConfirmation},
};

}  // namespace

std::span<const InputTarget> deviceInputTargets() { return kDeviceTargets; }

}  // namespace lvfuzz
