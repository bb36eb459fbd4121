/*
 * Checks that VisionModelManifest::fromJson either builds a manifest from manifest JSON or refuses
 * it with a set error code and message. Each case starts from lvtest::validManifestJson, edits the
 * JSON in place and then parses it. ManifestRefused runs a table of refusals through one
 * parameterised test, and ManifestAccepted runs edits that sit just inside the rules and must
 * still parse. Later tests read a parsed manifest back: model order, class and target lists, and
 * the camera menu. They also check digest and runtime-tensor validation and fix the exact text of
 * the errors, including the plain sentences shown to users.
 */
#include <gtest/gtest.h>

#include "tests/vision/vision_fixture.h"
#include "vision/model_manifest.h"
#include "vision/model_package.h"

namespace {

using lv::VisionModelManifest;
using lv::VisionModelPackageErrorCode;
using lvtest::catchPackageError;
using lvtest::Json;
using lvtest::validManifestJson;
using Code = VisionModelPackageErrorCode;

const QString kChannelMessage =
    QStringLiteral("classes=3, declared=3, channels=9 vs 5+3+2, prototype channels=2.");
// Shared by every refusal of class names, icon keys or target ids; the message does not say which
// rule failed, so the case name is the only thing that tells these refusals apart.
const QString kReferences = QStringLiteral("Class names and visual-target references must be unique and valid.");
// One message covers both a wrong schema version and a model set that is not tflite plus onnx,
// such as a third entry or a missing onnx one.
const QString kSchema = QStringLiteral("Expected schema 1 with TFLite and ONNX model entries.");

// Gives the manifest `n` classes, every one offered as a visual target.
void offerTargets(Json& j, int n) {
    Json classes = Json::array();
    Json ids = Json::array();
    for (int i = 0; i < n; ++i) {
        classes.push_back({{"name", "c" + std::to_string(i)}, {"icon_key", "p"}});
        ids.push_back(i);
    }
    j["classes"] = classes;
    j["visual_target_projection"]["class_ids"] = ids;
    j["output_contract"]["class_count"] = n;
    // Channels are kept at 4 box + n classes + 2 prototype, the split the fixture's messages show
    // (9 = 4+3+2 for three classes), so the class-count check still agrees for any n.
    j["output_contract"]["expected_channels"] = n + 6;
    // Both models' first output is resized to match, so a refusal cannot come from the shape check
    // instead of the target limit.
    for (const char* f : {"tflite", "onnx"}) j["models"][f]["outputs"][0]["shape"] = {1, n + 6, 8400};
}

// One refusal: `edit` changes a valid manifest, and the parse must throw `code` with `message`;
// `name` also becomes the generated test name, so it must be a unique identifier.
struct RefusedCase {
    const char* name;
    std::function<void(Json&)> edit;
    Code code;
    QString message;  // exact, or the start of it when `prefixOnly`
    bool prefixOnly = false;
};

// Lets gtest print a failing parameter as its name instead of dumping the raw bytes of the struct,
// std::function included.
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class ManifestRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(ManifestRefused, FailsWithItsCodeAndMessage) {
    const auto& c = GetParam();
    Json json = validManifestJson();
    c.edit(json);
    // catchPackageError runs the parse and returns the thrown package error, so the checks below
    // can read its code and text.
    const auto error = catchPackageError([&] { VisionModelManifest::fromJson(json); });
    // The full error text is streamed on failure, so a wrong code still shows which check fired.
    EXPECT_EQ(error.code(), c.code) << error.toString().toStdString();
    // Prefix matching leaves the tail of the message unpinned; the cases that use it pin only the
    // field path and the rule.
    if (c.prefixOnly)
        EXPECT_TRUE(error.message().startsWith(c.message)) << error.message().toStdString();
    else
        EXPECT_EQ(error.message(), c.message);
}

// In the count messages the fields are listed classes, declared count, expected channels, then
// box+declared+prototype terms; DeclaredClassCount shows that the sum uses the declared 4 (4+4+2)
// while the listed classes stay 3. The last argument below names each generated test after its
// case.
INSTANTIATE_TEST_SUITE_P(
    Contract, ManifestRefused,
    ::testing::Values(
        RefusedCase{"FormulaSpacing",
                    [](Json& j) {
                        j["output_contract"]["channel_formula"] = "box_channels+class_count+mask_coefficients";
                        j["schema_version"] = 2;  // the formula is checked before any contract step
                    },
                    Code::invalidManifest, QStringLiteral("Unsupported output-channel formula.")},
        RefusedCase{"SchemaTwo", [](Json& j) { j["schema_version"] = 2; }, Code::invalidManifest, kSchema},
        RefusedCase{"ThirdModel", [](Json& j) { j["models"]["coreml"] = j["models"]["onnx"]; }, Code::invalidManifest,
                    kSchema},
        RefusedCase{"OnlyTflite", [](Json& j) { j["models"].erase("onnx"); }, Code::invalidManifest, kSchema},
        RefusedCase{"BoxChannelsFive",
                    [](Json& j) {
                        // 5+3+2 equals the declared 10, so the total alone does not decide: a box
                        // count other than the fixture's 4 is refused even when the sum agrees.
                        j["output_contract"]["box_channels"] = 5;
                        j["output_contract"]["expected_channels"] = 10;
                    },
                    Code::classCountMismatch,
                    QStringLiteral("classes=3, declared=3, channels=10 vs 5+3+2, prototype channels=2.")},
        RefusedCase{"DeclaredClassCount", [](Json& j) { j["output_contract"]["class_count"] = 4; },
                    Code::classCountMismatch,
                    QStringLiteral("classes=3, declared=4, channels=9 vs 4+4+2, prototype channels=2.")},
        RefusedCase{"PrototypeChannels", [](Json& j) { j["mask_contract"]["prototype_channels"] = 3; },
                    Code::classCountMismatch,
                    QStringLiteral("classes=3, declared=3, channels=9 vs 4+3+2, prototype channels=3.")},
        RefusedCase{"DuplicateName", [](Json& j) { j["classes"][1]["name"] = "person"; }, Code::invalidManifest,
                    kReferences},
        RefusedCase{"EmptyName", [](Json& j) { j["classes"][1]["name"] = ""; }, Code::invalidManifest, kReferences},
        RefusedCase{"EmptyIconKey", [](Json& j) { j["classes"][1]["icon_key"] = ""; }, Code::invalidManifest,
                    kReferences},
        RefusedCase{"IdEqualsClassCount", [](Json& j) { j["visual_target_projection"]["class_ids"] = {0, 3}; },
                    Code::invalidManifest, kReferences},
        RefusedCase{"NegativeId", [](Json& j) { j["visual_target_projection"]["class_ids"] = {-1}; },
                    Code::invalidManifest, kReferences},
        RefusedCase{"RepeatedId", [](Json& j) { j["visual_target_projection"]["class_ids"] = {2, 2}; },
                    Code::invalidManifest, kReferences},
        RefusedCase{"ProjectedIconMissing", [](Json& j) { j["icons"].erase("b"); }, Code::invalidManifest,
                    kReferences},
        // Target 73 would be camera slot 80: the first slot of the next neuron.
        RefusedCase{"SeventyFourTargets", [](Json& j) { offerTargets(j, 74); }, Code::invalidManifest, kReferences},
        RefusedCase{"InitialBelowMinimum",
                    [](Json& j) {
                        // The initial 0.2 lies below the 0.3 minimum; BoundsAllEqual in the
                        // accepted list shows the bounds are inclusive.
                        j["postprocessing"]["native_confidence"] = {{"minimum", 0.3}, {"maximum", 0.6}, {"initial", 0.2}};
                    },
                    Code::invalidManifest, QStringLiteral("Native confidence bounds must contain the initial threshold.")},
        RefusedCase{"ThreeOutputs",
                    [](Json& j) { j["models"]["onnx"]["outputs"].push_back(j["models"]["onnx"]["outputs"][1]); },
                    Code::shapeMismatch, QStringLiteral("onnx declared shapes contradict the output contract.")},
        RefusedCase{"InputFloat16", [](Json& j) { j["models"]["tflite"]["input"]["dtype"] = "float16"; },
                    Code::shapeMismatch, QStringLiteral("tflite declared shapes contradict the output contract.")},
        RefusedCase{"AnchorsNotInShape", [](Json& j) { j["output_contract"]["anchors"] = 2100; }, Code::shapeMismatch,
                    QStringLiteral("tflite declared shapes contradict the output contract.")},
        RefusedCase{"PrototypeWidthNotInShape", [](Json& j) { j["mask_contract"]["prototype_width"] = 160; },
                    Code::shapeMismatch, QStringLiteral("tflite declared shapes contradict the output contract.")},
        RefusedCase{"PackageVersionNumber", [](Json& j) { j["package_version"] = 3; }, Code::invalidManifest,
                    QStringLiteral("Malformed model manifest: \"package_version\" must be a text, found number")},
        RefusedCase{"AnchorsAsReal", [](Json& j) { j["output_contract"]["anchors"] = 8400.0; }, Code::invalidManifest,
                    QStringLiteral("Malformed model manifest: \"output_contract.anchors\" must be an integer"), true},
        RefusedCase{"MissingIcons", [](Json& j) { j.erase("icons"); }, Code::invalidManifest,
                    QStringLiteral("Malformed model manifest: \"icons\" must be present"), true},
        RefusedCase{"NotAnObject", [](Json& j) { j = Json::array(); }, Code::invalidManifest,
                    QStringLiteral("Malformed model manifest: "), true}),
    [](const auto& info) { return std::string(info.param.name); });

// Each edit sits just inside a rule the refusal table tests from outside. An icon that no
// projected class uses may be missing. Equal confidence bounds pass. A first output laid out
// anchors-first (1, 8400, 9) passes like channels-first. The onnx entry may come first. An integer
// is taken where a real threshold is expected, unlike AnchorsAsReal, where a whole-valued real is
// refused for an integer field. 73 targets fit where 74 do not.
TEST(ManifestAccepted, EdgeCasesThatAreValid) {
    struct Case {
        const char* name;
        std::function<void(Json&)> edit;
    };
    const Case cases[] = {
        {"AsIs", [](Json&) {}},
        {"UnprojectedIconMissing", [](Json& j) { j["icons"].erase("c"); }},
        {"BoundsAllEqual",
         [](Json& j) { j["postprocessing"]["native_confidence"] = {{"minimum", 0.4}, {"maximum", 0.4}, {"initial", 0.4}}; }},
        {"AnchorsFirst",
         [](Json& j) {
             for (const char* f : {"tflite", "onnx"}) j["models"][f]["outputs"][0]["shape"] = {1, 8400, 9};
         }},
        {"OnnxFirst",
         [](Json& j) {
             // Rebuilding the object puts onnx ahead of tflite, which must still parse even though
             // the manifest keeps models in file order, as ManifestParse checks.
             Json models = Json::object();
             models["onnx"] = j["models"]["onnx"];
             models["tflite"] = j["models"]["tflite"];
             j["models"] = models;
         }},
        {"ThresholdAsInteger", [](Json& j) { j["postprocessing"]["nms_iou_threshold"] = 1; }},
        {"SeventyThreeTargets", [](Json& j) { offerTargets(j, 73); }},
    };
    for (const auto& c : cases) {
        Json json = validManifestJson();
        c.edit(json);
        // Every case starts from a fresh fixture, so edits never stack; the name is streamed so a
        // throw points at the edit that caused it.
        EXPECT_NO_THROW(VisionModelManifest::fromJson(json)) << c.name;
    }
}

TEST(ManifestParse, KeepsValuesInFileOrder) {
    // The fixture lists tflite then onnx and the classes person, cup, ball, with classes 0 and 2
    // projected as visual targets.
    const auto m = VisionModelManifest::fromJson(validManifestJson());
    ASSERT_EQ(m.models.size(), 2u);
    EXPECT_EQ(m.models[0].formatName, "tflite");
    EXPECT_EQ(m.models[1].formatName, "onnx");
    EXPECT_EQ(m.modelFor("onnx").assetPath, "assets/models/m.onnx");
    EXPECT_EQ(m.modelFor("tflite").outputs[1].shape, (lv::Shape{1, 32, 32, 2}));
    EXPECT_EQ(m.detectorClassNames(), (QStringList{"person", "cup", "ball"}));
    EXPECT_EQ(m.visualTargetLabels(), (QStringList{"person", "ball"}));
    const auto icons = m.visualTargetIcons();
    ASSERT_EQ(icons.size(), 2u);
    // Icons come out in target order: person first, then ball with icon "B".
    EXPECT_EQ(icons.begin()->first, "person");
    EXPECT_EQ(std::next(icons.begin())->second, "B");
    EXPECT_DOUBLE_EQ(m.confidenceInitial, 0.4);
    EXPECT_DOUBLE_EQ(m.webThreshold, 0.5);
    EXPECT_EQ(m.preprocessingRevision, "pre-1");

    // Asking for a format the manifest lacks throws invalidManifest rather than returning an empty
    // entry.
    const auto missing = catchPackageError([&] { m.modelFor("coreml"); });
    EXPECT_EQ(missing.code(), Code::invalidManifest);
    EXPECT_EQ(missing.message(), "No coreml model entry.");
}

TEST(ManifestProjection, CameraMenuAppendsTargetsAfterTheFixedEntries) {
    Json json = validManifestJson();
    const auto m = VisionModelManifest::fromJson(json);
    const QStringList fixed{"Blue", "Blue (side)", "Green", "Green (side)", "Red", "Red (side)", "Movement"};
    // The fixed entries are copied unchanged and one entry per visual target is appended in
    // class-id order: 7 fixed + 2 targets gives 9.
    const auto menu = lv::buildVisionCameraMenu(m, fixed);
    ASSERT_EQ(menu.size(), 9);
    EXPECT_EQ(menu.mid(0, 7), fixed);
    EXPECT_EQ(menu[7], "person");  // class 0
    EXPECT_EQ(menu[8], "ball");    // class 2
}

TEST(ManifestDigest, ComparesLowerCaseTextExactly) {
    const QString digest(64, QLatin1Char('a'));
    Json json = validManifestJson();
    // The declared digest is the same 64 hex digits in upper case and must still be refused, so
    // the comparison does no case folding.
    json["models"]["tflite"]["sha256"] = digest.toUpper().toStdString();
    const auto upper = VisionModelManifest::fromJson(json);
    const auto error = catchPackageError([&] { upper.validateModelHash(digest); });
    EXPECT_EQ(error.code(), Code::hashMismatch);
    // The message puts the computed digest first and the declared one second.
    EXPECT_EQ(error.message(), QStringLiteral("tflite model SHA-256 %1 does not match %2.").arg(digest, digest.toUpper()));
    EXPECT_TRUE(error.userMessage().startsWith("The object detector's model is damaged"));

    // Once the declared text is lower case, the same computed digest passes.
    json["models"]["tflite"]["sha256"] = digest.toStdString();
    EXPECT_NO_THROW(VisionModelManifest::fromJson(json).validateModelHash(digest));
}

TEST(ManifestRuntimeTensors, NamesLiveAndDeclaredTensorsInTheMessage) {
    const auto m = VisionModelManifest::fromJson(validManifestJson());
    const std::vector<lv::Shape> inputs{{1, 640, 640, 3}};
    const std::vector<lv::Shape> outputs{{1, 9, 8400}, {1, 32, 32, 2}};
    // These dtypes and shapes equal the fixture's tflite entry, so the check of the live
    // interpreter tensors passes.
    EXPECT_NO_THROW(m.validateRuntimeTensors("tflite", {"float32"}, inputs, {"float32", "float32"}, outputs));

    // Only the input size differs (320 against 640); the message prints the live tensors first and
    // the declared ones second, inputs before outputs.
    const auto shapes = catchPackageError(
        [&] { m.validateTensorShapes("tflite", {{1, 320, 320, 3}}, outputs); });
    EXPECT_EQ(shapes.code(), Code::shapeMismatch);
    EXPECT_EQ(shapes.message(),
              "tflite tensor shapes inputs=[[1, 320, 320, 3]] outputs=[[1, 9, 8400], [1, 32, 32, 2]] do not match "
              "inputs=[[1, 640, 640, 3]] outputs=[[1, 9, 8400], [1, 32, 32, 2]].");

    // A missing second output is a shape mismatch too.
    const auto oneOutput = catchPackageError([&] { m.validateTensorShapes("tflite", inputs, {{1, 9, 8400}}); });
    EXPECT_EQ(oneOutput.code(), Code::shapeMismatch);

    // Shapes match here, so the uint8 input alone trips the check; dtype errors share the
    // shapeMismatch code but print their own dtype lists.
    const auto types = catchPackageError(
        [&] { m.validateRuntimeTensors("tflite", {"uint8"}, inputs, {"float32", "float32"}, outputs); });
    EXPECT_EQ(types.code(), Code::shapeMismatch);
    EXPECT_EQ(types.message(),
              "tflite tensor dtypes inputs=[uint8] outputs=[float32, float32] do not match inputs=[float32] "
              "outputs=[float32, float32].");
}

TEST(ManifestErrors, TextForms) {
    const lv::VisionModelPackageException e(Code::shapeMismatch, "boom");
    // toString puts the code name in parentheses after the exception name, while lv::toString of a
    // code prefixes the enum type name.
    EXPECT_EQ(e.toString(), "VisionModelPackageException(shapeMismatch): boom");
    EXPECT_EQ(lv::toString(Code::classCountMismatch), "VisionModelPackageErrorCode.classCountMismatch");
}

TEST(ManifestErrors, TheUserIsToldTheCauseInPlainWordsAndWhatToDo) {
    // No code names in what a student reads: the cause, what it means for the
    // eyes, the command that repairs it (set-up converts the package again) and
    // the restart that lets the app take the repaired package.
    const struct {
        Code code;
        const char* sentence;
    } cases[] = {
        {Code::hashMismatch,
         "The object detector's model is damaged, so objects cannot be seen. Run scripts/setup to repair it, then "
         "start this app again."},
        {Code::invalidManifest,
         "The object detector's model package cannot be read, so objects cannot be seen. Run scripts/setup to repair "
         "it, then start this app again."},
        {Code::modelRefused,
         "The object detector's model is not one this app can run, so objects cannot be seen. Run scripts/setup to "
         "replace it, then start this app again."},
        {Code::shapeMismatch,
         "The object detector's model does not fit this app, so objects cannot be seen. Run scripts/setup to replace "
         "it, then start this app again."},
        {Code::classCountMismatch,
         "The object detector's model does not fit this app, so objects cannot be seen. Run scripts/setup to replace "
         "it, then start this app again."},
    };
    for (const auto& c : cases) {
        // The code name is traced, so a failing row shows which code's sentence is wrong.
        SCOPED_TRACE(lv::visionModelPackageErrorCodeName(c.code).toStdString());
        // userMessage depends only on the code; the technical text "boom" never reaches the
        // sentence, and the two fit errors share one sentence.
        EXPECT_EQ(lv::VisionModelPackageException(c.code, "boom").userMessage(), c.sentence);
    }
    // Not-installed is its own exception with a static reason, telling the user to install rather
    // than repair.
    EXPECT_EQ(lv::VisionModelNotInstalledException::reason(),
              "No object-detection model is installed, so objects cannot be seen. Run scripts/setup to install it, "
              "then start this app again.");
}

}  // namespace
