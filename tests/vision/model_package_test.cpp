#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "core/foundation/asset_bundle.h"
#include "core/foundation/assets.h"
#include "tests/vision/vision_fixture.h"
#include "vision/model_package.h"
#include "vision/provenance.h"
#include "vision/sha256.h"

namespace {

using lv::VisionModelPackageErrorCode;
using lvtest::Json;
using Code = VisionModelPackageErrorCode;

// A folder holding "assets/models/..." written by the test.
class PackageFolder {
public:
    void write(const QString& path, const QByteArray& bytes) {
        const QString full = dir_.filePath(path);
        QDir().mkpath(QFileInfo(full).path());
        QFile file(full);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // A valid manifest over a model file of `model` bytes.
    void writeValid(const QByteArray& model, const std::function<void(Json&)>& edit = {}) {
        Json json = lvtest::validManifestJson();
        json["models"]["tflite"]["sha256"] = lv::sha256Hex(model).toStdString();
        if (edit) edit(json);
        write("assets/models/m.tflite", model);
        write(lv::kVisionModelManifestAsset, QByteArray::fromStdString(json.dump()));
    }
    std::shared_ptr<lv::AssetBundle> bundle() const { return std::make_shared<lv::FileAssetBundle>(dir_.path()); }
    QString path() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
};

lv::VisionModelPackageException failureOf(const lv::UiFuture<lv::VisionModelPackage>& future) {
    EXPECT_TRUE(future.hasError());
    return lvtest::catchPackageError([&] { std::rethrow_exception(future.error()); });
}

TEST(ModelPackage, LoadsTheModelCheckedByItsDigest) {
    PackageFolder folder;
    const QByteArray model("model bytes");
    folder.writeValid(model);
    const auto future = lv::loadVisionModelPackageFrom(folder.bundle());
    ASSERT_TRUE(future.hasValue());
    const auto& package = future.value();
    EXPECT_EQ(package.modelBytes, model);
    EXPECT_EQ(package.model.formatName, "tflite");
    EXPECT_EQ(package.visualTargetLabels(), (QStringList{"person", "ball"}));
    EXPECT_NE(package.modelBytes.constData(), model.constData());
}

TEST(ModelPackage, LoadFailuresNameWhatCouldNotBeLoaded) {
    struct Case {
        const char* name;
        std::function<void(PackageFolder&)> prepare;
        Code code;
        QString message;
    };
    const QString manifest = lv::kVisionModelManifestAsset;
    const Case cases[] = {
        {"NoManifest", [](PackageFolder&) {}, Code::invalidManifest,
         QStringLiteral("Unable to load assets/models/model_manifest.json: ")},
        {"BadJson", [&](PackageFolder& f) { f.write(manifest, "{not json"); }, Code::invalidManifest,
         QStringLiteral("Unable to load assets/models/model_manifest.json: ")},
        {"JsonArray", [&](PackageFolder& f) { f.write(manifest, "[1]"); }, Code::invalidManifest,
         QStringLiteral("Unable to load assets/models/model_manifest.json: the manifest is not a JSON object")},
        {"ContractFailurePassesThrough",
         [](PackageFolder& f) { f.writeValid("m", [](Json& j) { j["schema_version"] = 3; }); }, Code::invalidManifest,
         QStringLiteral("Expected schema 1 with TFLite and ONNX model entries.")},
        {"NoModelFile",
         [](PackageFolder& f) {
             f.writeValid("m", [](Json& j) { j["models"]["tflite"]["asset_path"] = "assets/models/gone.tflite"; });
         },
         Code::invalidManifest, QStringLiteral("Unable to load assets/models/gone.tflite: ")},
        {"WrongDigest",
         [](PackageFolder& f) {
             f.writeValid("m", [](Json& j) { j["models"]["tflite"]["sha256"] = std::string(64, 'f'); });
         },
         Code::hashMismatch, QStringLiteral("tflite model SHA-256 ")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PackageFolder folder;
        c.prepare(folder);
        const auto error = failureOf(lv::loadVisionModelPackageFrom(folder.bundle()));
        EXPECT_EQ(error.code(), c.code);
        EXPECT_TRUE(error.message().startsWith(c.message)) << error.message().toStdString();
    }
}

TEST(ModelPackage, OnnxEntryIsCheckedAgainstItsOwnDigest) {
    PackageFolder folder;
    const QByteArray onnx("onnx bytes");
    folder.writeValid("tflite bytes", [&](Json& j) { j["models"]["onnx"]["sha256"] = lv::sha256Hex(onnx).toStdString(); });
    folder.write("assets/models/m.onnx", onnx);
    const auto future = lv::loadVisionModelPackageFrom(folder.bundle(), "onnx");
    ASSERT_TRUE(future.hasValue());
    EXPECT_EQ(future.value().modelBytes, onnx);
}

TEST(ModelPackage, ApplicationPackageIsLoadedOnceAndShipsRealDigests) {
    const auto first = lv::loadVisionModelPackage();
    EXPECT_TRUE(first == lv::loadVisionModelPackage());
    ASSERT_TRUE(first.hasValue());
    const auto& package = first.value();
    for (const auto& model : package.manifest->models) {
        const auto bytes = lv::readAsset(model.assetPath);
        ASSERT_TRUE(bytes.has_value()) << model.assetPath.toStdString();
        EXPECT_EQ(lv::sha256Hex(*bytes), model.declaredDigest) << model.assetPath.toStdString();
    }
}

TEST(ModelPackage, ShippedModelIsWhatTheGeneratorMakes) {
    const QString shipped = lv::assetPath(lv::kVisionModelManifestAsset);
    ASSERT_FALSE(shipped.isEmpty());
    const QString root = QFileInfo(shipped).absoluteDir().absoluteFilePath("../..");
    QTemporaryDir out;
    QProcess generator;
    generator.start(root + "/tools/model-gen/make_model.py", {"canned", out.path()});
    ASSERT_TRUE(generator.waitForFinished(60000));
    ASSERT_EQ(generator.exitCode(), 0) << generator.readAllStandardError().toStdString();
    for (const char* name : {"model_manifest.json", "detector-canned.tflite", "detector-canned.onnx"}) {
        QFile made(out.filePath(QStringLiteral("assets/models/") + name));
        QFile kept(root + "/assets/models/" + name);
        ASSERT_TRUE(made.open(QIODevice::ReadOnly) && kept.open(QIODevice::ReadOnly)) << name;
        EXPECT_TRUE(made.readAll() == kept.readAll()) << name << " differs from a fresh generator run";
    }
}

TEST(Provenance, RecordsModelClassesTensorsAndThresholdsInOrder) {
    PackageFolder folder;
    folder.writeValid("model bytes");
    const auto future = lv::loadVisionProvenanceFrom(folder.bundle());
    ASSERT_TRUE(future.hasValue());
    const Json json = future.value().toJson();
    const QString classDigest = lv::sha256Hex("person\ncup\nball");
    const std::string expected =
        R"({"model":{"asset_path":"assets/models/m.tflite","sha256":")" +
        lv::sha256Hex("model bytes").toStdString() +
        R"(","format":"tflite"},"class_map":{"source":"assets/models/model_manifest.json","sha256":")" +
        classDigest.toStdString() +
        R"("},"tensors":{"inputs":[{"shape":[1,640,640,3],"dtype":"float32","layout":"NHWC"}],)"
        R"("outputs":[{"shape":[1,9,8400],"dtype":"float32","layout":"CA"},{"shape":[1,32,32,2],"dtype":"float32","layout":"NHWC"}]},)"
        R"("runtime":{"identifier":"tensorflow-lite-c-api-2.2.0","delegate":"cpu"},"preprocessing_revision":"pre-1",)"
        R"("confidence_nms":{"mode":"dynamic_luminance","minimum":0.25,"maximum":0.6,"initial":0.4,"nms_iou_threshold":0.45}})";
    EXPECT_EQ(json.dump(), expected);

    const auto app = lv::loadVisionProvenance();
    EXPECT_TRUE(app == lv::loadVisionProvenance());
    EXPECT_TRUE(app.hasValue());
}

TEST(Sha256, KnownDigests) {
    EXPECT_EQ(lv::sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(lv::sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
