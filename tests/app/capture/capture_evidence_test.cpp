// Camera frames and detector evidence, recorded into real files and checked
// the way storage checks an interrupted session.
#include "tests/app/capture/capture_service_fixture.h"

#include "vision/sha256.h"

namespace {

using namespace capture_test;
using lv::CaptureInferenceResult;

const QByteArray kJpeg = QByteArrayLiteral("\xff\xd8 a frame \xff\xd9");

Json prediction(const std::string& label, double x, std::optional<std::vector<bool>> mask = std::nullopt,
                int width = 3, int height = 3) {
    Json p{{"class", label}, {"label", label}, {"color", label}, {"score", 0.75},
           {"box", {{"x", x}, {"y", 2.0}, {"w", 10.0}, {"h", 20.0}}}, {"accepted", true}};
    if (mask) {
        p["mask_grid"] = *mask;
        p["mask_width"] = width;
        p["mask_height"] = height;
    }
    return p;
}

CaptureInferenceResult resultFor(int frameId, Json predictions = Json::array()) {
    CaptureInferenceResult result;
    result.frameId = frameId;
    result.predictions = std::move(predictions);
    result.confidenceThreshold = 0.5;
    result.nmsIouThreshold = 0.45;
    result.stats = Json{{"inference_ms", "12"}};
    result.preNmsCandidates = Json::array({Json{{"score", 0.1}}});
    result.preprocessingDecisions = Json{{"letterbox", true}};
    return result;
}

class CaptureEvidenceTest : public CaptureServiceTest {};

TEST_F(CaptureEvidenceTest, FramesAreSampledSavedAndHashed) {
    EXPECT_FALSE(service->observeFrame(kJpeg, false, true, true));  // no session
    startSession();  // 5 frames per second: one saved frame per 200 ms
    struct Case {
        int at;
        bool busy, willInfer, valid;
        std::string decision, reason;
    };
    const std::vector<Case> cases{
        {0, false, true, true, "saved", "sampling_admitted"},
        {150, false, true, true, "inferred_unsaved", "sampling_interval"},
        {199, false, false, true, "dropped_sampling", "sampling_interval"},
        {200, false, true, true, "saved", "sampling_admitted"},
        {210, true, false, false, "decode_error", "invalid_jpeg"},  // broken beats busy
        {220, true, false, true, "skipped_busy", "inference_busy"},
        {400, false, false, true, "saved", "sampling_admitted"},
    };
    int now = 0;
    for (const Case& c : cases) {
        clock.advance(c.at - now);
        now = c.at;
        const auto admission = service->observeFrame(c.valid ? kJpeg : QByteArrayLiteral("nope"), c.busy, c.willInfer,
                                                     c.valid);
        ASSERT_TRUE(admission);
    }
    EXPECT_EQ(service->frameCount(), 3);
    EXPECT_EQ(service->observedFrameCount(), 7);
    // Inferred frames hold their inference reserve until a record closes them.
    EXPECT_TRUE(service->recordInferenceStart(1));
    await(service->stop());

    const auto journal = zippedJournal();
    std::vector<Json> frames;
    for (const Json& r : journal)
        if (r["type"] == "frame") frames.push_back(r);
    ASSERT_EQ(frames.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(frames[i]["frame_id"], i + 1);
        EXPECT_EQ(frames[i]["t"], cases[i].at);
        EXPECT_EQ(frames[i]["decision"], cases[i].decision);
        EXPECT_EQ(frames[i]["reason"], cases[i].reason);
        EXPECT_EQ(frames[i].contains("file"), cases[i].decision == "saved");
    }
    EXPECT_EQ(frames[6].dump(), R"({"t":400,"type":"frame","frame_id":7,"decision":"saved","reason":"sampling_admitted","file":"frames/f000007.jpg","seq":3,"jpeg_sha256":")" +
                                    lv::sha256Hex(kJpeg).toStdString() + R"("})");
    EXPECT_EQ(cf::readZipEntry(zip(), "frames/f000004.jpg"), kJpeg);
    // Frames 1 and 2 were sent to the detector and never answered.
    std::vector<Json> inferences;
    for (const Json& r : journal)
        if (r["type"] == "inference") inferences.push_back(r);
    ASSERT_EQ(inferences.size(), 3u);
    EXPECT_EQ(inferences[0].dump(), R"({"t":400,"type":"inference","frame_id":1,"start_t":400,"end_t":400,"confidence_threshold":null,"nms_iou_threshold":null,"timing_stats":{},"predictions":[],"error":"capture_stopped"})");
    EXPECT_EQ(inferences[1]["frame_id"], 2);
    EXPECT_EQ(inferences[2]["frame_id"], 4);
    EXPECT_EQ(zippedManifest()["frame_count"], 3);
    EXPECT_EQ(zippedManifest()["observed_frame_count"], 7);
}

TEST_F(CaptureEvidenceTest, AnInferenceIsJournaledWithItsDetectionsAndMasks) {
    lv::CaptureStartOptions o = options();
    o.verboseInference = false;
    await(service->start(o));
    const auto admission = service->observeFrame(kJpeg, false, true, true);
    ASSERT_TRUE(admission);
    clock.advance(3);
    ASSERT_TRUE(service->recordInferenceStart(admission->frameId));
    clock.advance(40);
    std::vector<bool> cells(9, false);
    cells[8] = true;
    Json predictions = Json::array({prediction("cup", 1.0), prediction("ball", 2.0, cells), prediction("cat", 3.0)});
    predictions[2].erase("slot");
    predictions[0]["slot"] = 7;
    service->recordInferenceResult(resultFor(admission->frameId, predictions));
    service->recordInferenceResult(resultFor(admission->frameId));  // already closed: ignored
    service->recordInferenceResult(resultFor(99));                  // never observed: ignored
    await(service->stop());

    const auto journal = zippedJournal();
    EXPECT_EQ(typesOf(journal), (std::vector<std::string>{"frame", "inference", "detect", "detect", "detect"}));
    const Json& inference = journal[1];
    EXPECT_EQ(inference["start_t"], 3);
    EXPECT_EQ(inference["end_t"], 43);
    EXPECT_EQ(inference["t"], 43);
    EXPECT_FALSE(inference.contains("pre_nms_candidates"));
    EXPECT_FALSE(inference.contains("preprocessing_decisions"));
    EXPECT_EQ(inference["error"], nullptr);
    EXPECT_EQ(inference["predictions"][0].dump(), R"({"class":"cup","score":0.75,"box":{"x":1.0,"y":2.0,"w":10.0,"h":20.0}})");
    const QByteArray mask("\x00\x01", 2);
    EXPECT_EQ(inference["predictions"][1]["mask_ref"].dump(),
              R"({"file":"masks/f000001_p001.bin","encoding":"bitset_lsb_first","width":3,"height":3,"sha256":")" +
                  lv::sha256Hex(mask).toStdString() + R"("})");
    EXPECT_FALSE(inference["predictions"][2].contains("mask_ref"));
    EXPECT_EQ(cf::readZipEntry(zip(), "masks/f000001_p001.bin"), mask);
    EXPECT_EQ(journal[2]["slot"], 7);
    EXPECT_EQ(journal[3]["slot"], 1);
    EXPECT_EQ(journal[4]["slot"], 2);
    EXPECT_EQ(journal[3].dump(), R"({"t":43,"type":"detect","frame_id":1,"label":"ball","color":"ball","slot":1,"x":2.0,"y":2.0,"score":0.75,"w":10.0,"h":20.0,"accepted":true})");
}

TEST_F(CaptureEvidenceTest, VerboseSessionsKeepCandidatesAndMismatchedMasksAreNotSaved) {
    lv::CaptureStartOptions o = options();
    o.verboseInference = true;
    await(service->start(o));
    const auto admission = service->observeFrame(kJpeg, false, true, true);
    ASSERT_TRUE(service->recordInferenceStart(admission->frameId));
    Json noWidth = prediction("cup", 1.0, std::vector<bool>(9, true));
    noWidth.erase("mask_width");
    // A grid that does not fill its declared size could never be checked.
    const Json shortGrid = prediction("cup", 1.0, std::vector<bool>(5, true));
    service->recordInferenceResult(resultFor(admission->frameId, Json::array({noWidth, shortGrid})));
    await(service->stop());
    const Json inference = zippedJournal()[1];
    EXPECT_EQ(inference["pre_nms_candidates"].dump(), R"([{"score":0.1}])");
    EXPECT_EQ(inference["preprocessing_decisions"].dump(), R"({"letterbox":true})");
    for (const Json& p : inference["predictions"]) EXPECT_FALSE(p.contains("mask_ref"));
    EXPECT_FALSE(cf::readZipEntry(zip(), "masks/").has_value());
}

TEST_F(CaptureEvidenceTest, RefusedAndFailedSubmissionsCloseTheirFrames) {
    startSession();
    const auto first = service->observeFrame(kJpeg, false, true, true);
    ASSERT_TRUE(service->recordInferenceStart(first->frameId));
    lv::UiPromise<bool> refused;
    const auto answer = service->settleInferenceSubmission(first->frameId, refused.future());
    refused.setValue(false);
    EXPECT_FALSE(await(answer));

    clock.advance(200);
    const auto second = service->observeFrame(kJpeg, false, true, true);
    ASSERT_TRUE(service->recordInferenceStart(second->frameId));
    const auto failed = service->settleInferenceSubmission(
        second->frameId, lv::failedFuture<bool>(std::make_exception_ptr(std::runtime_error("worker died"))));
    EXPECT_FALSE(await(failed));
    // Without a session a submission's answer passes through.
    EXPECT_TRUE(await(service->settleInferenceSubmission(std::nullopt, lv::readyFuture(true))));
    await(service->stop());

    std::vector<std::string> errors;
    for (const Json& r : zippedJournal())
        if (r["type"] == "inference") errors.push_back(r["error"]);
    EXPECT_EQ(errors, (std::vector<std::string>{"detector_submission_rejected", "detector_submission_error: worker died"}));
    EXPECT_FALSE(service->recordInferenceStart(first->frameId));  // the session is over
}

TEST_F(CaptureEvidenceTest, AFrameThatDoesNotFitEndsTheSessionWithOneSizeLimitRecord) {
    const QByteArray big(4000, 'j');
    service = make(512 + 3000);
    startSession();
    ASSERT_TRUE(service->observeFrame(kJpeg, false, false, true));
    clock.advance(200);
    const auto refused = service->observeFrame(big, false, false, true);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->frameId, 2);
    EXPECT_FALSE(service->isCapturing());
    EXPECT_FALSE(service->observeFrame(kJpeg, false, false, true));
    await(service->stop());
    const auto journal = zippedJournal();
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal[1].dump(),
              R"({"t":200,"type":"frame","frame_id":2,"decision":"dropped_sampling","reason":"session_size_limit"})");
    EXPECT_FALSE(cf::readZipEntry(zip(), "frames/f000002.jpg").has_value());
    EXPECT_EQ(zippedManifest()["ended_clean"], true);
}

TEST_F(CaptureEvidenceTest, AnInferenceThatDoesNotFitLeavesASizeLimitRecordAndTheSessionGoesOn) {
    service = make(512 + 2600);
    startSession();
    const auto admission = service->observeFrame(kJpeg, false, true, true);
    ASSERT_TRUE(admission);
    Json many = Json::array();
    for (int i = 0; i < 20; ++i) many.push_back(prediction("object", i, std::vector<bool>(64, true), 8, 8));
    service->recordInferenceResult(resultFor(admission->frameId, many));
    EXPECT_TRUE(service->isCapturing());
    service->recordTx(QStringLiteral("still recording"));
    await(service->stop());
    const auto journal = zippedJournal();
    EXPECT_EQ(typesOf(journal), (std::vector<std::string>{"frame", "inference", "tx"}));
    EXPECT_EQ(journal[1]["error"], "capture_size_limit");
    EXPECT_EQ(journal[1]["confidence_threshold"], 0.5);
    EXPECT_EQ(journal[1]["timing_stats"].dump(), R"({"inference_ms":"12"})");
    EXPECT_EQ(journal[1]["predictions"].size(), 0u);
    EXPECT_FALSE(cf::readZipEntry(zip(), "masks/f000001_p000.bin").has_value());
}

TEST_F(CaptureEvidenceTest, ARecoveredSessionWithEvidenceValidates) {
    startSession(QStringLiteral("debug_incident"));
    for (int i = 0; i < 4; ++i) {
        const auto admission = service->observeFrame(kJpeg + QByteArray::number(i), false, true, true);
        ASSERT_TRUE(service->recordInferenceStart(admission->frameId));
        service->recordInferenceResult(
            resultFor(admission->frameId, Json::array({prediction("cup", i, std::vector<bool>(9, i % 2 == 0))})));
        clock.advance(250);
    }
    clock.advance(10000);
    pump();
    service.reset();
    pump();
    EXPECT_FALSE(lv::DefaultCaptureStorage::_validatePartial(working(), false).has_value());
    auto next = make();
    await(next->initialize());
    await(next->recoverSession(kBase + ".partial"));
    EXPECT_EQ(zippedManifest()["frame_count"], 4);
    EXPECT_TRUE(cf::readZipEntry(zip(), "masks/f000003_p000.bin").has_value());
}

}  // namespace

namespace {

TEST_F(CaptureEvidenceTest, ALateAnswerAboutAnEarlierSessionsFrameNeverClosesTheSameIdInTheNext) {
    startSession();
    const auto first = service->observeFrame(kJpeg, false, true, true);
    ASSERT_TRUE(service->recordInferenceStart(first->frameId));
    lv::UiPromise<bool> late;
    const auto answer = service->settleInferenceSubmission(first->frameId, late.future());
    await(service->stop());

    startSession();
    const auto again = service->observeFrame(kJpeg, false, true, true);
    ASSERT_EQ(again->frameId, first->frameId);
    ASSERT_TRUE(service->recordInferenceStart(again->frameId));
    late.setValue(false);  // the detector refuses the earlier session's frame, late
    EXPECT_FALSE(await(answer));
    service->recordInferenceResult(resultFor(again->frameId, Json::array({prediction("cup", 1.0)})));
    await(service->stop());

    std::vector<Json> inferences;
    for (const Json& r : zippedJournal())
        if (r["type"] == "inference") inferences.push_back(r);
    ASSERT_EQ(inferences.size(), 1u);
    EXPECT_TRUE(inferences[0]["error"].is_null()) << inferences[0].dump();
    EXPECT_EQ(inferences[0]["predictions"].size(), 1u);
}

}  // namespace
