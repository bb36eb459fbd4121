/*
 * Tests the detector stack against a canned TFLite model package. It covers loading and
 * tensor-contract checks in Detector::loadModel, the DetectorService pipeline from encoded frame
 * bytes to DetectionResult, one-frame-in-flight admission, start/stop lifecycle, and the
 * Detector's answer timeout driven by a fake clock. Service tests start a service and wait for the
 * probe's result, which is an error for the empty probe frame. They then feed frames and pump the
 * Qt event loop until the collector holds the expected number of results.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>

#include "tests/support/fake_clock.h"
#include "tests/vision/detector_harness.h"
#include "tests/vision/vision_fixture.h"
#include "vision/detector/detector.h"
#include "vision/detector/tflite_interpreter.h"
#include "vision/detector_service.h"
#include "vision/model_package.h"

namespace {

using lv::DetectionResult;
using lv::DetectorService;
using lv::VisionModelPackage;
using lvtest::collect;
using lvtest::encode;
using lvtest::pumpUntil;
using lvtest::startAndWaitReady;
using Code = lv::VisionModelPackageErrorCode;

// The test package, installed as a real one would be: the canned model,
// whose outputs the generator fixes (see tests/vision/model-gen/make_model.py).
const VisionModelPackage& cannedPackage() {
    // Function-local static, so the package loads on first use only. If loading fails, the stored
    // exception is rethrown to the caller and the static stays uninitialised, so the next call
    // tries again.
    static const VisionModelPackage package = [] {
        const auto future = lv::loadInstalledVisionModelPackage(QStringLiteral(LV_CANNED_MODEL_ROOT));
        if (!future.hasValue()) std::rethrow_exception(future.error());
        return future.value();
    }();
    return package;
}

// Uniform mid-grey JPEG, 320 x 240 by default. Letterboxed into the 64 x 64 input at scale 0.2, it
// becomes 64 x 48 with (64 - 48) / 2 = 8 padding rows above and below.
QByteArray greyFrame(int w = 320, int h = 240) {
    QImage image(w, h, QImage::Format_RGB888);
    image.fill(QColor(90, 90, 90));
    return encode(image, "JPG");
}

TEST(DetectorModel, LoadsTheShippedModelAndChecksItsLiveTensors) {
    const auto interpreter = lv::Detector::loadModel(cannedPackage());
    // These are the shapes the shipped model's live tensors report, which the manifest's declared
    // shapes must match; the refusal messages below list the same shapes.
    EXPECT_EQ(interpreter->inputShape(0), (std::vector<int>{1, 64, 64, 3}));
    EXPECT_EQ(interpreter->outputShape(1), (std::vector<int>{1, 16, 16, 4}));
    // Pins the linked runtime's reported version string; a different runtime build fails this
    // check.
    EXPECT_EQ(lv::TfliteInterpreter::runtimeVersion(), "2.2.0");
}

TEST(DetectorModel, RefusesModelsThatBreakTheContract) {
    // Each case edits a copy of the package and of its manifest, then names the error code and the
    // message prefix that loading must produce.
    struct Case {
        const char* name;
        std::function<void(VisionModelPackage&, lv::VisionModelManifest&)> edit;
        Code code;
        QString message;
    };
    const Case cases[] = {
        {"NotAModel", [](VisionModelPackage& p, lv::VisionModelManifest&) { p.modelBytes = "definitely not a flatbuffer"; },
         Code::modelRefused, QStringLiteral("TFLite interpreter refused the validated model bytes: ")},
        {"DeclaredInputDiffers",
         [](VisionModelPackage& p, lv::VisionModelManifest& m) {
             // Only the declared input shape changes; the model bytes keep their real 1x64x64x3
             // tensor. p.model is reassigned so the package's own model entry agrees with the
             // edited manifest.
             m.models[0].input.shape = {1, 32, 32, 3};
             p.model = m.models[0];
         },
         Code::shapeMismatch,
         QStringLiteral("tflite tensor shapes inputs=[[1, 64, 64, 3]] outputs=[[1, 12, 20], [1, 16, 16, 4]] do not "
                        "match inputs=[[1, 32, 32, 3]] outputs=[[1, 12, 20], [1, 16, 16, 4]].")},
        {"DeclaredTypeDiffers",
         [](VisionModelPackage& p, lv::VisionModelManifest& m) {
             m.models[0].outputs[1].elementType = "uint8";
             p.model = m.models[0];
         },
         Code::shapeMismatch,
         QStringLiteral("tflite tensor dtypes inputs=[float32] outputs=[float32, float32] do not match "
                        "inputs=[float32] outputs=[float32, uint8].")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from a fresh copy of the cached package, so one case's edits never
        // reach the next.
        VisionModelPackage package = cannedPackage();
        // The manifest is held as a shared pointer to const, so it is copied here, edited, and
        // then rewrapped before loading.
        auto manifest = *package.manifest;
        ASSERT_EQ(manifest.models[0].formatName, "tflite");
        c.edit(package, manifest);
        package.manifest = std::make_shared<const lv::VisionModelManifest>(manifest);
        // Only a prefix is compared, because the refusal message carries more detail after the
        // colon.
        const auto error = lvtest::catchPackageError([&] { lv::Detector::loadModel(package); });
        EXPECT_EQ(error.code(), c.code);
        EXPECT_TRUE(error.message().startsWith(c.message)) << error.message().toStdString();

        // The service must reject the same package at start and stay unstarted, not just the bare
        // loader.
        DetectorService service;
        const auto started = service.start(package);
        ASSERT_TRUE(started.hasError());
        EXPECT_FALSE(service.isStarted());
    }
}

TEST(DetectorService, ReturnsTheCannedDetectionsThroughTheWholePipeline) {
    DetectorService service;
    auto got = collect(service);
    ASSERT_TRUE(startAndWaitReady(service, cannedPackage()));
    // Start always sends a probe frame, and its (error) result must be drained before real frames
    // are counted.
    ASSERT_TRUE(pumpUntil([&] { return got->results.size() == 1; }));  // the probe's error result
    got->results.clear();

    // The arguments are frame bytes, frame id and the verbose flag. The future's true means the
    // frame was accepted, not that detection succeeded.
    const auto sent = service.processFrame(greyFrame(), 41, true);
    ASSERT_TRUE(sent.hasValue());
    EXPECT_TRUE(sent.value());
    ASSERT_TRUE(pumpUntil([&] { return !got->results.empty(); }));
    const DetectionResult& r = got->results[0];
    ASSERT_FALSE(r.error) << r.error->toStdString();
    EXPECT_EQ(r.frameId, 41);

    // 320 x 240 into 64: scale 0.2, 64 x 48, 8 rows of padding on top. The
    // second person box overlaps the first (IoU 0.80) and the ball scores
    // 0.35, under the first frame's threshold of about 0.424.
    struct Expected {
        int id;
        const char* label;
        float score;
        QRectF location;
        int maskWidth, maskHeight;
        std::vector<bool> rowPattern;  // one mask row; every row is the same or as listed
    };
    // Ids 1 (the suppressed second person) and the ball are absent, so only three recognitions
    // remain, in this order.
    const Expected expected[] = {
        {0, "person", 0.9f, QRectF(QPointF(110, 40), QPointF(210, 120)), 7, 5, {true, true, true, false, false, false, false}},
        {2, "cup", 0.7f, QRectF(QPointF(200, 80), QPointF(280, 160)), 5, 5, {}},
        {3, "bottle", 0.6f, QRectF(QPointF(30, 190), QPointF(70, 230)), 4, 4, {true, true, true, true}},
    };
    ASSERT_EQ(r.recognitions.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const auto& e = expected[i];
        const auto& got1 = r.recognitions[i];
        SCOPED_TRACE(e.label);
        EXPECT_EQ(got1.id, e.id);
        EXPECT_EQ(got1.label, e.label);
        EXPECT_FLOAT_EQ(static_cast<float>(got1.score), e.score);
        EXPECT_NEAR(got1.location.left(), e.location.left(), 1e-3);
        EXPECT_NEAR(got1.location.top(), e.location.top(), 1e-3);
        EXPECT_NEAR(got1.location.right(), e.location.right(), 1e-3);
        EXPECT_NEAR(got1.location.bottom(), e.location.bottom(), 1e-3);
        ASSERT_TRUE(got1.maskGrid.has_value());
        EXPECT_EQ(got1.maskWidth, e.maskWidth);
        EXPECT_EQ(got1.maskHeight, e.maskHeight);
        // An empty pattern means the rows differ; the cup's rows are checked separately below.
        if (!e.rowPattern.empty()) {
            std::vector<bool> grid;
            for (int row = 0; row < e.maskHeight; ++row) grid.insert(grid.end(), e.rowPattern.begin(), e.rowPattern.end());
            EXPECT_EQ(*got1.maskGrid, grid);
        }
    }
    // The cup's prototype is positive above prototype row 8: its rows 6 and 7 of 6..10.
    std::vector<bool> cup;
    // Five prototype rows, 6 through 10, each 5 cells wide; only rows 6 and 7 are set.
    for (int row = 6; row <= 10; ++row) cup.insert(cup.end(), 5, row < 8);
    EXPECT_EQ(*r.recognitions[1].maskGrid, cup);

    EXPECT_EQ(r.stats.at("Frame"), "320x240");
    EXPECT_EQ(r.stats.at("MaxScore"), "0.900");
    EXPECT_EQ(r.stats.at("Transposed"), "false");
    QStringList keys;
    for (const auto& [key, value] : r.stats) keys << key;
    // Stats keep insertion order: the four timings come first, then Transposed, Frame and
    // MaxScore.
    EXPECT_EQ(keys, (QStringList{"Conversion time:", "Pre-processing time:", "Inference time:", "Total time:",
                                 "Transposed", "Frame", "MaxScore"}));
    ASSERT_TRUE(r.confidenceThreshold);
    // 0.25 + 0.498 * 0.35 is about 0.4243, so the ball's 0.35 falls below the threshold and is
    // dropped before suppression.
    EXPECT_NEAR(*r.confidenceThreshold, 0.25 + 127.0 / 255.0 * 0.35, 1e-9);
    EXPECT_EQ(r.nmsIouThreshold, 0.45);
    // Verbose: every candidate before suppression, best first, and the letterbox decisions.
    ASSERT_EQ(r.preNmsCandidates.size(), 4u);
    EXPECT_EQ(r.preNmsCandidates[1]["class"], "person");
    // Matches the 8-row letterbox worked out for greyFrame; a width of 320 * 0.2 = 64 needs no
    // side padding.
    EXPECT_EQ(r.preprocessingDecisions["padding"].dump(), R"({"left":0,"top":8,"right":0,"bottom":8})");
    EXPECT_EQ(r.preprocessingDecisions["tensor_layout"], "NHWC");
}

TEST(DetectorService, EveryAcceptedFrameGetsExactlyOneResult) {
    DetectorService service;
    auto got = collect(service);
    ASSERT_TRUE(startAndWaitReady(service, cannedPackage()));
    ASSERT_TRUE(pumpUntil([&] { return got->results.size() == 1; }));
    // The probe frame had no bytes: an error result with its frame id.
    EXPECT_EQ(got->results[0].frameId, 0);
    EXPECT_TRUE(got->results[0].recognitions.empty());
    ASSERT_TRUE(got->results[0].error);
    EXPECT_EQ(got->results[0].stats.at("Error"), *got->results[0].error);

    // One in flight: a second frame offered at once is refused, not queued.
    EXPECT_TRUE(service.processFrame("not an image", 5, false).value());
    EXPECT_FALSE(service.processFrame(greyFrame(), 6, false).value());
    ASSERT_TRUE(pumpUntil([&] { return got->results.size() == 2; }));
    EXPECT_EQ(got->results[1].frameId, 5);
    EXPECT_TRUE(got->results[1].error);
    // Decoding failed before letterboxing, so no padding decision was recorded.
    EXPECT_FALSE(got->results[1].preprocessingDecisions.contains("padding"));

    // A frame that is already the model's size is not resized, and has no padding.
    EXPECT_TRUE(service.processFrame(encode(QImage(64, 64, QImage::Format_RGB888), "PNG"), std::nullopt, true).value());
    ASSERT_TRUE(pumpUntil([&] { return got->results.size() == 3; }));
    EXPECT_FALSE(got->results[2].frameId);
    EXPECT_FALSE(got->results[2].error);
    EXPECT_EQ(got->results[2].preprocessingDecisions["padding"].dump(), R"({"left":0,"top":0,"right":0,"bottom":0})");
    EXPECT_EQ(got->results[2].stats.at("Frame"), "64x64");
}

TEST(DetectorService, StartsOnceAndAnswersFalseLaterWithoutADetector) {
    DetectorService idle;
    const auto answer = idle.processFrame(greyFrame(), 1, false);
    // Even an unstarted service answers through the event loop, never synchronously, and resolves
    // false.
    EXPECT_FALSE(answer.isFinished());  // never at once
    ASSERT_TRUE(pumpUntil([&] { return answer.isFinished(); }));
    EXPECT_FALSE(answer.value());

    DetectorService service;
    ASSERT_TRUE(service.start(cannedPackage()).hasValue());
    EXPECT_TRUE(service.isStarted());
    VisionModelPackage broken = cannedPackage();
    broken.modelBytes = "garbage";
    // Start returns success for an already-started service without inspecting the new package, so
    // the garbage bytes go unnoticed.
    EXPECT_TRUE(service.start(broken).hasValue());  // already started: no second worker, no check
}

TEST(DetectorService, PublishesNothingAfterStop) {
    DetectorService service;
    auto got = collect(service);
    ASSERT_TRUE(startAndWaitReady(service, cannedPackage()));
    ASSERT_TRUE(pumpUntil([&] { return got->results.size() == 1; }));
    got->results.clear();

    ASSERT_TRUE(service.processFrame(greyFrame(), 9, false).value());
    // Stop may race a result already produced for frame 9, and that result must still not reach
    // listeners.
    service.stop();  // the result may be on its way
    EXPECT_TRUE(service.isClosed());
    EXPECT_FALSE(service.isStarted());
    // Pumps events for 300 ms of real time to give any late result a chance to arrive.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(got->results.empty());
    // A stopped service resolves frame requests false, through the event loop.
    const auto after = service.processFrame(greyFrame(), 10, false);
    ASSERT_TRUE(pumpUntil([&] { return after.isFinished(); }));
    EXPECT_FALSE(after.value());
}

TEST(Detector, ASilentWorkerIsReleasedByTheAnswerTimeout) {
    lvtest::FakeClock clock;
    // The Detector is driven by a fake clock with a 1000 ms answer timeout, and its results arrive
    // as raw JSON.
    auto detector = lv::Detector::start(cannedPackage(), clock, 1000);
    std::vector<nlohmann::ordered_json> results;
    detector->setRawResultListener([&](const nlohmann::ordered_json& r) { results.push_back(r); });
    ASSERT_TRUE(pumpUntil([&] { return detector->isReady(); }));

    ASSERT_TRUE(detector->processFrame(greyFrame(), 77, false));
    // Readiness is cleared synchronously when a frame is sent, so frame 78 is refused at once.
    EXPECT_FALSE(detector->isReady());  // cleared on send, before the worker's busy
    EXPECT_FALSE(detector->processFrame(greyFrame(), 78, false));

    // Advancing the fake clock fires the timeout synchronously. It publishes an error for frame 77
    // and restores readiness, all before the worker's real answer is handled.
    clock.advance(1000);  // the worker's answer has not been handled yet
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]["frame_id"], 77);
    EXPECT_EQ(results[0]["error"], "The detector did not answer within 1000 ms.");
    EXPECT_TRUE(detector->isReady());

    // The late answer for frame 77 is dropped; the next frame is answered normally.
    ASSERT_TRUE(detector->processFrame(greyFrame(), 79, false));
    ASSERT_TRUE(pumpUntil([&] { return results.size() == 2; }));
    // A 200 ms settle confirms that the late answer for frame 77 never becomes a third result.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 200) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[1]["frame_id"], 79);
    EXPECT_FALSE(results[1].contains("error"));
    EXPECT_TRUE(detector->isReady());
}

}  // namespace
