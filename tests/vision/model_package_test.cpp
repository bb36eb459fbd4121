/*
 * Checks loading a vision model package from an asset folder: the manifest is read and validated,
 * the chosen model file is read and checked against its declared SHA-256, and the result comes
 * back as a UiFuture holding either the package or the thrown error. PackageFolder builds a
 * throwaway folder from the shared manifest fixture, and failureOf unpacks a failed future into
 * its package exception. Further tests cover the package the application ships, a package copied
 * into an install root, and refusal of pipes, links and folders at package paths. The rest cover
 * regenerating the canned package, the provenance JSON and the SHA-256 helper.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <optional>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
        // Parent folders are created first, so a nested asset path can be written in one call.
        QDir().mkpath(QFileInfo(full).path());
        QFile file(full);
        // ASSERT only returns from this helper; the calling test carries on and fails later on the
        // missing file.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // A valid manifest over a model file of `model` bytes.
    void writeValid(const QByteArray& model, const std::function<void(Json&)>& edit = {}) {
        Json json = lvtest::validManifestJson();
        // The tflite digest is made to match the bytes written, so the package is valid unless
        // `edit`, which runs afterwards, overrides it.
        json["models"]["tflite"]["sha256"] = lv::sha256Hex(model).toStdString();
        if (edit) edit(json);
        // This path must match the fixture's tflite asset_path, which the provenance test shows as
        // assets/models/m.tflite.
        write("assets/models/m.tflite", model);
        write(lv::kVisionModelManifestAsset, QByteArray::fromStdString(json.dump()));
    }
    // Each call gives a fresh file-backed bundle rooted at the temporary folder, which is deleted
    // along with the PackageFolder.
    std::shared_ptr<lv::AssetBundle> bundle() const { return std::make_shared<lv::FileAssetBundle>(dir_.path()); }
    QString path() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
};

lv::VisionModelPackageException failureOf(const lv::UiFuture<lv::VisionModelPackage>& future) {
    // The EXPECT flags a future that succeeded; the rethrown error is then caught as a package
    // exception.
    EXPECT_TRUE(future.hasError());
    return lvtest::catchPackageError([&] { std::rethrow_exception(future.error()); });
}

TEST(ModelPackage, LoadsTheModelCheckedByItsDigest) {
    PackageFolder folder;
    const QByteArray model("model bytes");
    folder.writeValid(model);
    // With no format argument the tflite entry is loaded, as the formatName check below shows.
    const auto future = lv::loadVisionModelPackageFrom(folder.bundle());
    ASSERT_TRUE(future.hasValue());
    const auto& package = future.value();
    EXPECT_EQ(package.modelBytes, model);
    EXPECT_EQ(package.model.formatName, "tflite");
    EXPECT_EQ(package.visualTargetLabels(), (QStringList{"person", "ball"}));
    // Distinct buffers show the bytes were read back from the file rather than shared with the
    // test's QByteArray.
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
    // Load failures are wrapped as "Unable to load <asset>: ...", while a contract failure such as
    // schema 3 passes through with its own text; NoManifest leaves the folder empty.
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
             // The manifest and the digest are valid, but the manifest points at a file that is
             // never written.
             f.writeValid("m", [](Json& j) { j["models"]["tflite"]["asset_path"] = "assets/models/gone.tflite"; });
         },
         Code::invalidManifest, QStringLiteral("Unable to load assets/models/gone.tflite: ")},
        {"WrongDigest",
         [](PackageFolder& f) {
             // The bytes are intact but the declared digest is replaced, so only the digest
             // comparison fails.
             f.writeValid("m", [](Json& j) { j["models"]["tflite"]["sha256"] = std::string(64, 'f'); });
         },
         Code::hashMismatch, QStringLiteral("tflite model SHA-256 ")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder per case keeps one case's files out of the next.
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
    // With "onnx" requested, the returned bytes are the onnx file's, checked against the onnx
    // entry's own digest.
    const auto future = lv::loadVisionModelPackageFrom(folder.bundle(), "onnx");
    ASSERT_TRUE(future.hasValue());
    EXPECT_EQ(future.value().modelBytes, onnx);
}

// Copies the canned test package into `root`, as a user would drop a package into "assets/models/".
void installCannedPackage(const QString& root) {
    // LV_CANNED_MODEL_ROOT is a string literal macro, pasted next to the suffix to form one path.
    const QDir from(QStringLiteral(LV_CANNED_MODEL_ROOT "/assets/models"));
    QDir().mkpath(QDir(root).filePath("assets/models"));
    // Only plain files are copied; any subfolders are skipped.
    for (const QString& name : from.entryList(QDir::Files))
        ASSERT_TRUE(QFile::copy(from.filePath(name), QDir(root).filePath("assets/models/" + name))) << name.toStdString();
}

// Returns true only for a VisionModelNotInstalledException whose what() text is the static reason;
// a success or any other exception returns false, which is how a broken package is told from an
// absent one.
bool notInstalled(const lv::UiFuture<lv::VisionModelPackage>& future) {
    if (!future.hasError()) return false;
    try {
        std::rethrow_exception(future.error());
    } catch (const lv::VisionModelNotInstalledException& e) {
        return QString::fromUtf8(e.what()) == lv::VisionModelNotInstalledException::reason();
    } catch (...) {
    }
    return false;
}

TEST(ModelPackage, TheApplicationShipsTheDetectorSetUpConverts) {
    EXPECT_FALSE(lv::assetPath(lv::kVisionModelManifestAsset).isEmpty()) << "set-up installs assets/models/";
    const auto first = lv::loadVisionModelPackage();
    // A second call must give a future equal to the first.
    EXPECT_TRUE(first == lv::loadVisionModelPackage()) << "loaded once";
    ASSERT_TRUE(first.hasValue());
    const auto& package = first.value();
    EXPECT_EQ(package.model.assetPath, "assets/models/detector-coco.tflite");
    EXPECT_EQ(package.manifest->detectorClassNames().size(), 80);
    // Every class with a glyph is offered, within the eyes' 73 target slots.
    const QStringList targets = package.visualTargetLabels();
    EXPECT_EQ(targets.size(), lv::VisionModelManifest::maxVisualTargets);
    for (const char* label : {"person", "dog", "bicycle", "cup", "sports ball", "kite"}) EXPECT_TRUE(targets.contains(label)) << label;
    EXPECT_EQ(package.visualTargetIcons().at("dog"), QString::fromUtf8("\U0001F415"));
    // A capture records which model saw the frames.
    const auto provenance = lv::loadVisionProvenance();
    ASSERT_TRUE(provenance.hasValue());
    // The provenance digest equals the manifest's declared digest, which the load has already
    // matched against the bytes.
    EXPECT_EQ(provenance.value().modelDigest, package.model.declaredDigest);
}

TEST(ModelPackage, APackageDroppedIntoAssetsModelsLoadsUnchanged) {
    QTemporaryDir empty;
    // An empty root has no manifest, which counts as not installed rather than as a broken
    // package.
    EXPECT_TRUE(notInstalled(lv::loadInstalledVisionModelPackage(empty.path())));

    QTemporaryDir root;
    installCannedPackage(root.path());
    const auto installed = lv::loadInstalledVisionModelPackage(root.path());
    ASSERT_TRUE(installed.hasValue());
    const auto& package = installed.value();
    // The loaded bytes hash to the declared digest, so the copy is byte for byte.
    EXPECT_EQ(lv::sha256Hex(package.modelBytes), package.model.declaredDigest);
    EXPECT_FALSE(package.visualTargetLabels().isEmpty());

    // There, but refused: a fault of the package, not an absent one.
    QFile::remove(QDir(root.path()).filePath(package.model.assetPath));
    const auto broken = lv::loadInstalledVisionModelPackage(root.path());
    EXPECT_FALSE(notInstalled(broken));
    // With the manifest present but its model file gone, the error is invalidManifest and not the
    // not-installed one.
    EXPECT_EQ(failureOf(broken).code(), Code::invalidManifest);
}

// Something of the user's at a package file's place that is no plain file is
// reported as a file that cannot be read, and is never read: the package is
// loaded from the page's constructor, and a reader left waiting on a pipe
// would hold the window before it ever showed.
TEST(ModelPackage, OnlyPlainFilesAreReadAtThePackagesPlaces) {
    const QString manifest = lv::kVisionModelManifestAsset;
    const QString model = QStringLiteral("assets/models/m.tflite");
    const struct {
        const char* what;
        QString at;    // the package file that is not a plain one
        bool viaLink;  // a link to it at the place, rather than the thing itself
        bool folder;   // a folder, else a named pipe
    } cases[] = {
        {"a pipe as the manifest", manifest, false, false},
        {"a link to a pipe as the manifest", manifest, true, false},
        {"a pipe as the model", model, false, false},
        {"a folder as the model", model, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PackageFolder folder;
        folder.writeValid("model bytes");
        const QString place = QDir(folder.path()).filePath(c.at);
        // In the link case the pipe is made at "elsewhere" inside the folder, and the package
        // place becomes a link to it.
        const QString thing = c.viaLink ? QDir(folder.path()).filePath("elsewhere") : place;
        // The valid file written above is removed first, because mkfifo, mkpath and link each need
        // the place to be free.
        ASSERT_TRUE(QFile::remove(place));
        if (c.folder)
            ASSERT_TRUE(QDir().mkpath(thing));
        else
            ASSERT_EQ(::mkfifo(QFile::encodeName(thing).constData(), 0600), 0);
        if (c.viaLink) ASSERT_TRUE(QFile::link(thing, place));

        // On a thread of its own, so that a reader stuck on the pipe fails the
        // case instead of the run; the future is looked at once it has joined.
        std::atomic<bool> done{false};
        // The thread writes loaded and the main thread reads it only after join; done is atomic
        // because the main thread polls it in the meantime.
        std::optional<lv::UiFuture<lv::VisionModelPackage>> loaded;
        std::thread load([&] {
            loaded = lv::loadVisionModelPackageFrom(folder.bundle());
            done = true;
        });
        // Polls every 5 ms for up to ten seconds.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // A load still running at this point waited on the pipe; the case fails, but the loop
        // below still frees the thread so that join can return.
        EXPECT_TRUE(done) << "the load waited on the pipe";
        while (!done) {
            // Lets a reader stuck in open() through: a writer that comes and goes.
            const int fd = ::open(QFile::encodeName(thing).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        load.join();
        const auto error = failureOf(*loaded);
        EXPECT_EQ(error.code(), Code::invalidManifest);
        // The message names the package place, not the link target, and repeats it after the
        // colon.
        EXPECT_EQ(error.message().toStdString(),
                  QStringLiteral("Unable to load %1: asset %1 cannot be read").arg(c.at).toStdString());
    }
}

// Regenerates the canned package and compares the three files byte for byte with the checked-in
// copies, so a generator change must come with updated canned files.
TEST(ModelPackage, TheCannedTestModelIsWhatTheGeneratorMakes) {
    const QString root = QStringLiteral(LV_CANNED_MODEL_ROOT);
    QTemporaryDir out;
    QProcess generator;
    generator.start(root + "/../model-gen/make_model.py", {"canned", out.path()});
    // Waits up to 60 seconds; a timeout or a non-zero exit stops the test, and a non-zero exit
    // shows the script's stderr.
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
    // The class-map digest covers the class names joined by newlines, with no trailing newline.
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
    // Comparing the dumped text fixes key order and number formatting as well as values, so
    // reordering fields in toJson breaks this test.
    EXPECT_EQ(json.dump(), expected);
}

TEST(Sha256, KnownDigests) {
    // These are the published digests of empty input and "abc", in the lower-case hex that
    // manifest digests are compared against exactly.
    EXPECT_EQ(lv::sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(lv::sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
