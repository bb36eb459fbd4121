/*
 * Checks that DetectionResult::fromRaw turns the worker's JSON into recognitions, stats and
 * thresholds, and that it tolerates malformed input. sample() builds a Recognition with every
 * field set, mask included. The first test sends it through toJson and fromRaw, mixed in with
 * elements that are not recognitions. The second test runs a table of raw inputs, and each input
 * is checked by its own lambda.
 */
#include <gtest/gtest.h>

#include "vision/recognition.h"

namespace {

using lv::DetectionResult;
using lv::Recognition;
using Json = nlohmann::ordered_json;

// Every optional field is set so that the equality checks cover the mask too. The grid's four
// entries match maskWidth 2 times maskHeight 2.
Recognition sample() {
    Recognition r;
    r.id = 2;
    r.label = "cup";
    r.score = 0.7;
    // The rectangle is built from corners (200,80) and (280,160), so it is 80 by 80. toString
    // prints it as fromLTRB with those four edges.
    r.location = QRectF(QPointF(200, 80), QPointF(280, 160));
    r.maskCoefficients = {0.0, 1.0};
    r.maskGrid = std::vector<bool>{true, false, false, true};
    r.maskWidth = 2;
    r.maskHeight = 2;
    return r;
}

TEST(DetectionResult, RecognitionsSurviveTheTripFromTheWorker) {
    const Recognition r = sample();
    // The integer 42 and the empty object are not recognitions, so only r.toJson() should come
    // back.
    Json raw = {{"recognitions", Json::array({r.toJson(), 42, Json::object()})}};
    const auto result = DetectionResult::fromRaw(raw);
    ASSERT_EQ(result.recognitions.size(), 1u);  // elements that are no recognition are skipped
    EXPECT_EQ(result.recognitions[0], r);
    EXPECT_EQ(r.toString(), "Recognition(id: 2, label: cup, score: 0.7, location: Rect.fromLTRB(200.0, 80.0, 280.0, 160.0))");

    // With the three mask fields reset, toJson writes no "mask" key, and fromJson still rebuilds
    // an equal value.
    Recognition unmasked = r;
    unmasked.maskGrid.reset();
    unmasked.maskWidth.reset();
    unmasked.maskHeight.reset();
    EXPECT_FALSE(unmasked.toJson().contains("mask"));
    EXPECT_EQ(Recognition::fromJson(unmasked.toJson()), unmasked);
}

TEST(DetectionResult, ConversionIsTolerant) {
    struct Case {
        const char* name;
        Json raw;
        std::function<void(const DetectionResult&)> check;
    };
    const Case cases[] = {
        {"Empty", Json::object(),
         [](const DetectionResult& r) {
             EXPECT_FALSE(r.frameId);
             EXPECT_TRUE(r.recognitions.empty());
             EXPECT_TRUE(r.stats.empty());
             EXPECT_FALSE(r.error);
             EXPECT_FALSE(r.confidenceThreshold);
             EXPECT_TRUE(r.preNmsCandidates.empty());
             EXPECT_TRUE(r.preprocessingDecisions.empty());
         }},
        {"NotAnObject", Json::array({1, 2}), [](const DetectionResult& r) { EXPECT_TRUE(r.recognitions.empty()); }},
        {"StatsOfOtherTypes", {{"stats", {{"count", 3}, {"ratio", 0.5}, {"whole", 2.0}, {"ok", true}}}},
         [](const DetectionResult& r) {
             // Stats of any JSON type are kept as strings. The double 2.0 should come out as "2.0"
             // rather than "2".
             EXPECT_EQ(r.stats.at("count"), "3");
             EXPECT_EQ(r.stats.at("ratio"), "0.5");
             EXPECT_EQ(r.stats.at("whole"), "2.0");
             EXPECT_EQ(r.stats.at("ok"), "true");
             // A stat not named Error sets no error.
             EXPECT_FALSE(r.error);
         }},
        {"ErrorFromStats", {{"stats", {{"Error", "bad frame"}}}},
         [](const DetectionResult& r) { EXPECT_EQ(r.error, QString("bad frame")); }},
        {"ErrorWins", {{"stats", {{"Error", "from stats"}}}, {"error", "own"}},
         [](const DetectionResult& r) { EXPECT_EQ(r.error, QString("own")); }},
        {"WrongTypes",
         {{"frame_id", "7"}, {"recognitions", "none"}, {"stats", "x"}, {"confidence_threshold", "0.4"},
          {"pre_nms_candidates", Json::array({1, {{"class", "cup"}}})}, {"preprocessing_decisions", 3}},
         [](const DetectionResult& r) {
             // Values of the wrong type are dropped, not converted: the string "7" gives no
             // frameId and "0.4" gives no threshold.
             EXPECT_FALSE(r.frameId);
             EXPECT_TRUE(r.recognitions.empty());
             EXPECT_TRUE(r.stats.empty());
             EXPECT_FALSE(r.confidenceThreshold);
             // Only the object element of pre_nms_candidates survives; the bare 1 is skipped.
             ASSERT_EQ(r.preNmsCandidates.size(), 1u);
             EXPECT_EQ(r.preNmsCandidates[0]["class"], "cup");
             EXPECT_TRUE(r.preprocessingDecisions.empty());
         }},
        {"Numbers", {{"frame_id", 12}, {"confidence_threshold", 1}, {"nms_iou_threshold", 0.45}},
         [](const DetectionResult& r) {
             EXPECT_EQ(r.frameId, 12);
             // The integer 1 is accepted where the threshold is a double.
             EXPECT_EQ(r.confidenceThreshold, 1.0);
             EXPECT_EQ(r.nmsIouThreshold, 0.45);
         }},
    };
    for (const auto& c : cases) {
        // All cases share this loop, so the trace names the case that failed.
        SCOPED_TRACE(c.name);
        c.check(DetectionResult::fromRaw(c.raw));
    }
}

}  // namespace
