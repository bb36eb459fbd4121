/*
 * Tests BrainCodec, which turns a parsed brain document into a BrainModel and writes it back as
 * either the legacy version-1 map or the version-2 map. Refusals are table-driven: each case fixes
 * the exception kind and exact message, and checks that decoding left its input unchanged. The
 * other tests pin the output: formatVersion first in v2 and absent in v1, and node shape derived
 * from the index and placed last in v1 only. valKey becomes text. Integer and real tokens and key
 * order are kept, so a v2 document reproduces byte for byte.
 */
#include <gtest/gtest.h>

#include "core/brain_codec/brain_codec.h"
#include "tests/core/brain_codec/sample_brain.h"

using namespace lv;

namespace {

Json parse(const char* text) { return Json::parse(text); }

// One refused input: the JSON text, the kind it must throw and the exact text message() must
// return.
struct RefusedCase {
    const char* document;
    BrainCodecException::Kind kind;
    const char* message;
};

class CodecRefusal : public testing::TestWithParam<RefusedCase> {};

TEST_P(CodecRefusal, ThrowsWithItsExactMessage) {
    const auto& c = GetParam();
    const Json document = parse(c.document);
    // The copy taken before decoding lets the test show that decode left its input unmodified even
    // when it throws.
    const Json before = document;
    try {
        BrainCodec::decode(document);
        FAIL() << "accepted " << c.document;
    } catch (const BrainCodecException& e) {
        EXPECT_EQ(e.kind(), c.kind);
        EXPECT_EQ(e.message(), c.message);
        // toString prefixes the message with the exception's class name and a colon.
        EXPECT_EQ(e.toString(), QStringLiteral("BrainCodecException: ") + QString::fromUtf8(c.message));
    }
    EXPECT_EQ(document, before);
}

using K = BrainCodecException::Kind;
// The version cases show that 1, 3, text and a list are all refused. The message prints the value
// as valueText writes it, so the quoted "2" appears bare. The remaining cases require "nodes" to
// be a list and each node to be an object with a non-null valKey and a numeric index.
INSTANTIATE_TEST_SUITE_P(
    Messages, CodecRefusal,
    testing::Values(
        RefusedCase{R"({"formatVersion":3,"nodes":[]})", K::unsupportedVersion,
                    "unsupported formatVersion: 3 (this build reads v1 and v2)"},
        RefusedCase{R"({"formatVersion":1,"nodes":[]})", K::unsupportedVersion,
                    "unsupported formatVersion: 1 (this build reads v1 and v2)"},
        RefusedCase{R"({"formatVersion":"2","nodes":[]})", K::unsupportedVersion,
                    "unsupported formatVersion: 2 (this build reads v1 and v2)"},
        RefusedCase{R"({"formatVersion":-2.5,"nodes":[]})", K::unsupportedVersion,
                    "unsupported formatVersion: -2.5 (this build reads v1 and v2)"},
        RefusedCase{R"({"formatVersion":[2],"nodes":[]})", K::unsupportedVersion,
                    "unsupported formatVersion: [2] (this build reads v1 and v2)"},
        RefusedCase{R"({"edges":[]})", K::nodesNotList, "\"nodes\" is missing or not a list"},
        RefusedCase{R"({"nodes":{"a":1}})", K::nodesNotList, "\"nodes\" is missing or not a list"},
        RefusedCase{R"({"nodes":[{"valKey":"k","index":0},[1,"x",2.0]]})", K::nodeNotObject,
                    "a \"nodes\" entry is not an object: [1, x, 2.0]"},
        RefusedCase{R"({"nodes":[{"index":0,"position":[1.0,2.0]}]})", K::nodeMissingValKey,
                    "node is missing \"valKey\": {index: 0, position: [1.0, 2.0]}"},
        RefusedCase{R"({"nodes":[{"valKey":null,"index":0}]})", K::nodeMissingValKey,
                    "node is missing \"valKey\": {valKey: null, index: 0}"},
        RefusedCase{R"({"nodes":[{"valKey":"[#00001]"}]})", K::nodeIndexNotNumber,
                    "node \"index\" is not a number: {valKey: [#00001]}"},
        RefusedCase{R"({"nodes":[{"valKey":"k","index":"3"}]})", K::nodeIndexNotNumber,
                    "node \"index\" is not a number: {valKey: k, index: 3}"}));

// Since 2.9 is accepted, only the integer part of a numeric version is compared; null is treated
// like an absent key.
TEST(BrainCodec, AcceptsEveryVersionWhoseIntegerPartIsTwoOrThatIsAbsent) {
    for (const char* version : {"2", "2.0", "2.9", "null"}) {
        const Json document = parse((std::string(R"({"formatVersion":)") + version + R"(,"nodes":[]})").c_str());
        EXPECT_NO_THROW(BrainCodec::decode(document)) << version;
    }
    EXPECT_NO_THROW(BrainCodec::decode(parse(R"({"nodes":[]})")));
}

TEST(BrainCodec, MovesFormatVersionFirstAndKeepsEveryOtherKeyInPlace) {
    // formatVersion is placed third here so the test can see v2 move it to the front while the
    // other keys keep their relative order.
    const Json document = parse(R"({"version":"1.0.1","edges":[],"formatVersion":2,"nodes":[],"zeta":1,"a":[]})");
    const Json v2 = BrainCodec::decode(document).toV2Map();
    EXPECT_EQ(lvtest::keysOf(v2), (std::vector<std::string>{"formatVersion", "version", "edges", "nodes", "zeta", "a"}));
    EXPECT_TRUE(v2["formatVersion"].is_number_integer());
    // The legacy form drops formatVersion entirely.
    const Json v1 = BrainCodec::toLegacyMap(document);
    EXPECT_EQ(lvtest::keysOf(v1), (std::vector<std::string>{"version", "edges", "nodes", "zeta", "a"}));
    EXPECT_EQ(v1["nodes"], Json::array());
}

TEST(BrainCodec, PutsShapeLastInVersionOneAndDropsItInVersionTwo) {
    // The stored shape "Old" is ignored: the v1 output recomputes it from the index, so index 5
    // gives CustomPaint.
    const Json document =
        parse(R"({"nodes":[{"shape":"Old","valKey":"k","index":5,"position":[1.0,2.0]}]})");
    const BrainModel model = BrainCodec::decode(document);
    EXPECT_EQ(lvtest::keysOf(model.toLegacyMap()["nodes"][0]),
              (std::vector<std::string>{"valKey", "index", "position", "shape"}));
    EXPECT_EQ(model.toLegacyMap()["nodes"][0]["shape"], "CustomPaint");
    EXPECT_EQ(lvtest::keysOf(model.toV2Map()["nodes"][0]), (std::vector<std::string>{"valKey", "index", "position"}));
}

TEST(BrainCodec, DerivesShapeFromTheTruncatedIndexAndKeepsTheIndexAsRead) {
    struct Case {
        const char* index;
        const char* shape;
        std::int64_t truncated;
    };
    // The index is truncated toward zero before the shape is chosen. For example, -1.9 becomes -1
    // (CustomPainter), 3.7 becomes 3 (CustomPaint) and -2.0 becomes -2 (SizedBox). 1e300 saturates
    // at INT64_MAX.
    for (const Case& c : {Case{"-2", "SizedBox", -2}, Case{"-2.0", "SizedBox", -2}, Case{"-1", "CustomPainter", -1},
                          Case{"-1.9", "CustomPainter", -1}, Case{"3.7", "CustomPaint", 3}, Case{"0", "CustomPaint", 0},
                          Case{"1e300", "CustomPaint", INT64_MAX}}) {
        const Json document = parse((std::string(R"({"nodes":[{"valKey":"k","index":)") + c.index + "}]}").c_str());
        const BrainModel model = BrainCodec::decode(document);
        EXPECT_EQ(model.nodes[0].index, c.truncated) << c.index;
        EXPECT_EQ(model.toLegacyMap()["nodes"][0]["shape"], c.shape) << c.index;
        // The model holds the truncated integer, but both outputs write the index token exactly as
        // read, so 3.7 and -2.0 come back unchanged.
        EXPECT_EQ(model.toLegacyMap()["nodes"][0]["index"], document["nodes"][0]["index"]) << c.index;
        EXPECT_EQ(model.toV2Map()["nodes"][0]["index"].dump(), document["nodes"][0]["index"].dump()) << c.index;
    }
}

TEST(BrainCodec, TurnsANumericValKeyIntoText) {
    // Numeric valKeys become their shortest text: 12 gives "12" and 2.5 gives "2.5".
    const BrainModel model = BrainCodec::decode(parse(R"({"nodes":[{"valKey":12,"index":0},{"valKey":2.5,"index":1}]})"));
    EXPECT_EQ(model.toV2Map()["nodes"][0]["valKey"], "12");
    EXPECT_EQ(model.toV2Map()["nodes"][1]["valKey"], "2.5");
}

TEST(BrainCodec, ReproducesAVersionTwoDocumentExactly) {
    // Comparing dump() text rather than Json values also checks key order and number token kinds.
    const Json v2 = lvtest::SampleBrain(4, 6).v2();
    EXPECT_EQ(BrainCodec::decode(v2).toV2Map().dump(), v2.dump());
}

TEST(BrainCodec, ReproducesAVersionOneDocumentWithShapeMovedLast) {
    // The first node lists shape before index and carries a stale CustomPaint. The output moves
    // shape last and replaces its value with CustomPainter, derived from index -1.
    const Json v1 = parse(R"({"version":"1.0.0","nodes":[
        {"valKey":"a","shape":"CustomPaint","index":-1,"position":[0.0,0.0]},
        {"valKey":"b","index":-2,"position":[0.0,0.0],"shape":"SizedBox"}],"a":[0.02,0.02]})");
    const Json expected = parse(R"({"version":"1.0.0","nodes":[
        {"valKey":"a","index":-1,"position":[0.0,0.0],"shape":"CustomPainter"},
        {"valKey":"b","index":-2,"position":[0.0,0.0],"shape":"SizedBox"}],"a":[0.02,0.02]})");
    EXPECT_EQ(BrainCodec::toLegacyMap(v1).dump(), expected.dump());
}

TEST(BrainCodec, KeepsIntegerAndRealTokensApartThroughBothForms) {
    // 25.0 and 25 differ only in token kind, and both forms must keep that difference; v2 also
    // adds formatVersion 2 at the front.
    const Json document = parse(R"({"nodes":[],"mapConnectome":{"x_y":25.0,"y_x":25},"auxServoRestPosition":0.0})");
    const BrainModel model = BrainCodec::decode(document);
    EXPECT_EQ(model.toLegacyMap().dump(), R"({"nodes":[],"mapConnectome":{"x_y":25.0,"y_x":25},"auxServoRestPosition":0.0})");
    EXPECT_EQ(model.toV2Map().dump(),
              R"({"formatVersion":2,"nodes":[],"mapConnectome":{"x_y":25.0,"y_x":25},"auxServoRestPosition":0.0})");
}

}  // namespace
