#include "tests/fuzz/input_fuzz.h"

#include <QByteArray>
#include <QFile>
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
#include "robot/robot_ota_answer.h"
#include "robot/robot_ota_capability.h"
#include "robot/robot_ota_client.h"
#include "robot/robot_ota_confirmation.h"
#include "robot/usb_flash/esp_image.h"
#include "robot/usb_flash/esp_rom_protocol.h"
#include "robot/usb_flash/usb_bundled_firmware.h"
#include "robot/usb_flash/usb_user_firmware.h"
#include "tests/fuzz/input_fuzz_support.h"
#include "tests/support/firmware_test_bundle.h"
#include "vision/detector/candidate_decode.h"
#include "vision/detector/detector_server.h"
#include "vision/detector/letterbox.h"
#include "vision/model_manifest.h"
#include "vision/model_package_error.h"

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
// With the shape byte's top bit, the counts reach a real model's (up to 8,400
// anchors, 32 mask coefficients, 160 x 160 prototypes), and the payload's
// floats are repeated to fill the output, so a short input can make every
// anchor of a real-sized output pass.
void detectorOutput(const std::uint8_t* data, std::size_t size) {
    Params params(data, size);
    const std::uint8_t shape = params.next();
    const bool transposed = shape & 1;
    const bool realSize = shape & 0x80;
    const int classes = 1 + (shape >> 1) % 4;
    int maskCoefficients = (shape >> 3) % 4;
    int anchors = 1 + params.next() % 48;
    int prototypeSize = 1 + params.next() % 8;
    const int inputSize = std::array{32, 320, 640}[params.next() % 3];
    const int sourceWidth = 1 + params.next() * 3, sourceHeight = 1 + params.next() * 3;
    if (realSize) {
        anchors = 1 + (anchors - 1 + 48 * (params.next() | params.next() << 8)) % 8400;
        prototypeSize = 1 + params.next() % 160;
        maskCoefficients = params.next() % 33;
    }
    const int channels = 4 + classes + maskCoefficients;

    const QByteArray rest = params.rest();
    std::vector<float> floats(static_cast<std::size_t>(rest.size()) / sizeof(float));
    if (!floats.empty()) std::memcpy(floats.data(), rest.constData(), floats.size() * sizeof(float));
    std::vector<float> output(static_cast<std::size_t>(anchors * channels), 0.0f);
    std::vector<float> prototypes(static_cast<std::size_t>(prototypeSize * prototypeSize * maskCoefficients), 0.5f);
    if (realSize && !floats.empty()) {
        for (std::size_t i = 0; i < output.size(); ++i) output[i] = floats[i % floats.size()];
        for (std::size_t i = 0; i < prototypes.size(); ++i) prototypes[i] = floats[(output.size() + i) % floats.size()];
    } else {
        std::copy_n(floats.begin(), std::min(floats.size(), output.size()), output.begin());
        if (floats.size() > output.size())
            std::copy_n(floats.begin() + static_cast<std::ptrdiff_t>(output.size()),
                        std::min(floats.size() - output.size(), prototypes.size()), prototypes.begin());
    }

    const QStringList labels = QStringList{"person", "cup", "bottle", "ball"}.mid(0, classes);
    const auto geometry = VisionLetterboxGeometry::calculate(inputSize, sourceHeight, sourceWidth);
    auto decoded =
        decodeVisionCandidates(4, labels, geometry, transposed, maskCoefficients, inputSize, 0.25, anchors, channels, output);
    require(decoded.candidates.size() <= std::min(static_cast<std::size_t>(anchors), kMaxVisionCandidates));
    std::stable_sort(decoded.candidates.begin(), decoded.candidates.end(),
                     [](const Recognition& a, const Recognition& b) { return a.score > b.score; });
    const MaskPrototypes masks{prototypeSize, maskCoefficients, transposed, prototypes};
    const auto kept = suppressAndMask(decoded.candidates, 0.45, masks, geometry, inputSize);
    require(kept.size() <= kMaxVisionDetections);
    for (const Recognition& one : kept) {
        require(labels.contains(one.label));
        if (one.maskGrid)
            require(one.maskGrid->size() == static_cast<std::size_t>(one.maskWidth.value_or(0) * one.maskHeight.value_or(0)));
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

// The checks the model package runs on a manifest it has accepted: the model
// file's digest, the live tensors' shapes and types against the declared ones
// and the detector's start parameters. The declared values pass every check;
// with one thing changed (which and how the first two bytes say) the check
// refuses with the package's own exception.
void modelChecks(const std::uint8_t* data, std::size_t size) {
    Params params(data, size);
    const std::uint8_t change = params.next();
    const std::uint8_t value = params.next();
    const QByteArray text = params.rest();
    std::optional<VisionModelManifest> manifest;
    try {
        const auto json = nlohmann::ordered_json::parse(text.constData(), text.constData() + text.size());
        if (!json.is_object()) return;
        manifest = VisionModelManifest::fromJson(json);
    } catch (const std::exception&) {
        return;  // not accepted: the manifest entry's ground
    }
    require(detectorInitParameters(*manifest).is_object());
    for (const VisionModelSpec& model : manifest->models) {
        QString digest = model.declaredDigest;
        std::vector<Shape> inputs{model.input.shape}, outputs;
        QStringList inputTypes{model.input.elementType}, outputTypes;
        for (const VisionTensorSpec& output : model.outputs) {
            outputs.push_back(output.shape);
            outputTypes << output.elementType;
        }
        const auto check = [&] {
            manifest->validateModelHash(digest, model.formatName);
            manifest->validateTensorShapes(model.formatName, inputs, outputs);
            manifest->validateRuntimeTensors(model.formatName, inputTypes, inputs, outputTypes, outputs);
        };
        check();

        std::vector<Shape*> shapes{&inputs.front()};
        for (Shape& output : outputs) shapes.push_back(&output);
        Shape& shape = *shapes[value % shapes.size()];
        QString& type = value % 2 ? inputTypes.front() : (outputTypes.isEmpty() ? inputTypes.front() : outputTypes.back());
        switch (change % 6) {
        case 0:
            if (shape.empty()) return;
            shape[value % shape.size()] ^= 1 + (value >> 4);
            break;
        case 1: shape.push_back(value); break;
        case 2:
            if (shape.empty()) return;
            shape.pop_back();
            break;
        case 3: type += QLatin1Char('x'); break;
        case 4: digest = digest.isEmpty() ? QStringLiteral("0") : digest.chopped(1) + (digest.endsWith('0') ? '1' : '0'); break;
        case 5:
            if (value % 2 && !outputs.empty()) {
                outputs.pop_back();
                outputTypes.removeLast();
            } else {
                const Shape extra = shape;
                const QString extraType = type;
                outputs.push_back(extra);
                outputTypes << extraType;
            }
            break;
        }
        bool refused = false;
        try {
            check();
        } catch (const VisionModelPackageException&) {
            refused = true;
        }
        require(refused);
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

QByteArray bundleFile(const char* asset) {
    QFile file(QStringLiteral(LV_FIRMWARE_BUNDLE_DIR "/") + QLatin1String(asset));
    require(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

// The official parts the application carries, here the test bundle's, checked
// as the application checks its own when it loads them.
const UsbBundledFirmware& testBundle() {
    static const UsbBundledFirmware bundle = [] {
        const auto json = [](const char* asset) {
            const QByteArray text = bundleFile(asset);
            return nlohmann::ordered_json::parse(text.constData(), text.constData() + text.size());
        };
        return UsbBundledFirmware::verify(bundleFile(kUsbFirmwareAppAsset), bundleFile(kUsbBootApp0Asset),
                                          bundleFile(kUsbBootloaderAsset), json(kOtaLayoutManifestAsset),
                                          bundleFile(kUsbPartitionTableAsset), json(kUsbPartsManifestAsset),
                                          lvtest::kFirmwareTestBundlePins);
    }();
    return bundle;
}

// A firmware file the user picked: the image check at the app and boot
// offsets, the partition table check, and the judgement of the file alone
// and beside the official parts.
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
    for (const UsbBundledFirmware* official : {static_cast<const UsbBundledFirmware*>(nullptr), &testBundle()}) {
        const UsbUserFirmwareVerdict verdict = validateUserFirmware(bytes, official);
        require(verdict.accepted() == (verdict.kind && !verdict.refusal) && !verdict.message.isEmpty());
    }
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

// The receiver's HTTP answer to an upload as it arrives in pieces. Whatever
// the bytes, the reader holds no more than its limit after any piece, and
// comes to the verdict it comes to when the same bytes arrive at once.
void uploadAnswer(const std::uint8_t* data, std::size_t size) {
    RobotOtaAnswerReader cut;
    inPieces(data, size, [&](const QByteArray& piece) {
        cut.add(piece);
        require(cut.heldBytes() <= RobotOtaAnswerReader::kMaxHeldBytes);
    });
    Params params(data, size);
    params.next();
    RobotOtaAnswerReader whole;
    whole.add(params.rest());
    require(whole.heldBytes() <= RobotOtaAnswerReader::kMaxHeldBytes);
    for (RobotOtaAnswerReader* reader : {&cut, &whole}) {
        reader->closed();
        require(int(reader->complete()) + int(reader->oversize()) + int(reader->malformed()) <= 1);
        require(reader->body().size() <= RobotOtaClient::kMaxAnswerBytes);
        require(reader->complete() || reader->body().isEmpty() || !reader->finished());
    }
    require(cut.complete() == whole.complete() && cut.oversize() == whole.oversize() &&
            cut.malformed() == whole.malformed() && cut.headDone() == whole.headDone() &&
            cut.status() == whole.status() && cut.body() == whole.body());
}

constexpr std::array kDeviceTargets{
    InputTarget{"robot_frame", robotFrame},
    InputTarget{"detector_output", detectorOutput},
    InputTarget{"model_manifest", modelManifest},
    InputTarget{"model_checks", modelChecks},
    InputTarget{"rom_replies", romReplies},
    InputTarget{"esp_image", espImage},
    InputTarget{"update_answers", updateAnswers},
    InputTarget{"upload_confirmation", uploadConfirmation},
    InputTarget{"upload_answer", uploadAnswer},
};

}  // namespace

std::span<const InputTarget> deviceInputTargets() { return kDeviceTargets; }

}  // namespace lvfuzz
