/*
 * Tests the helpers behind the brain document format. These cover number and value text, edge and
 * value-part strings, title sanitising and the local timestamp text. They also cover thumbnail
 * encoding, per-node engine parameters, annotation-key choice, drawn-neuron output and the
 * assembled document content. Several tests pin exact texts and key orders, because a saved file
 * must match them token for token. The timestamp test sets TZ to UTC and calls tzset so local-time
 * output is predictable, then restores the previous TZ.
 */
#include <gtest/gtest.h>

#include <QTimeZone>
#include <cstdlib>
#include <ctime>

#include "core/brain_codec/brain_codec.h"
#include "core/brain_codec/brain_document_error.h"
#include "core/brain_codec/brain_document_format.h"
#include "core/brain_codec/value_text.h"
#include "tests/core/brain_codec/sample_brain.h"

using namespace lv;

namespace {

// Each real keeps a fraction or exponent so it stays distinct from an integer: 2.0 not 2, 1e20
// written out in full, 1e21 switched to exponent form, and -0.0 keeping its sign. The text is the
// shortest one that reads back to the same double, as 0.1 + 0.2 shows.
TEST(ValueText, WritesRealsInTheShortestFormWithAFractionOrExponent) {
    const std::pair<double, const char*> cases[] = {
        {2.0, "2.0"},       {0.02, "0.02"},          {-65.0, "-65.0"},      {0.1 + 0.2, "0.30000000000000004"},
        {1e21, "1e+21"},    {1e20, "100000000000000000000.0"}, {1.5e-7, "1.5e-7"}, {0.000001, "0.000001"},
        {-0.0, "-0.0"},     {123.456, "123.456"},    {5e-324, "5e-324"},    {1.7976931348623157e308, "1.7976931348623157e+308"}};
    for (const auto& [value, text] : cases) EXPECT_EQ(realText(value), text);
}

TEST(ValueText, ShowsTextsBareAndContainersInBrackets) {
    const Json value = Json::parse(R"({"k":[1,"two",3.0,null,true],"n":{"x":-4}})");
    // Strings appear without quotes, and object keys appear bare. Items are separated by a comma
    // and a space, and the real 3.0 keeps its fraction.
    EXPECT_EQ(valueText(value), "{k: [1, two, 3.0, null, true], n: {x: -4}}");
    EXPECT_EQ(valueText(Json::array()), "[]");
    EXPECT_EQ(valueText(Json::object()), "{}");
}

TEST(IdentityTexts, EdgeStringsSplitOnlyAtASingleSeparator) {
    EXPECT_EQ(splitEdgeString("node_1_#_node_2"), std::make_pair(std::string("node_1"), std::string("node_2")));
    // Two separators or none give no value, so an edge string must contain exactly one.
    EXPECT_FALSE(splitEdgeString("a_#_b_#_c"));
    EXPECT_FALSE(splitEdgeString("a_b"));
    // A trailing separator yields a final empty part rather than being dropped.
    EXPECT_EQ(splitValueParts("Left_@_1_@_"), (std::vector<std::string>{"Left", "1", ""}));
    EXPECT_EQ(joinValueParts({"1", "8"}), "1_@_8");
}

TEST(InfoBlock, TitleReplacesEachReservedCharacterAndNothingElse) {
    // Each of the ten reserved characters (backslash, slash, colon, star, question mark, double
    // quote, both angle brackets, bar and @) becomes an underscore. Spaces, dots, letter case and
    // non-ASCII letters pass through untouched.
    EXPECT_EQ(sanitizeBrainTitle(QStringLiteral(R"(a\b/c:d*e?f"g<h>i|j@k)")), QStringLiteral("a_b_c_d_e_f_g_h_i_j_k"));
    EXPECT_EQ(sanitizeBrainTitle(QStringLiteral("  Mixed Case .. ü ")), QStringLiteral("  Mixed Case .. ü "));
    EXPECT_EQ(sanitizeBrainTitle(QStringLiteral("/@/")), QStringLiteral("___"));
}

TEST(InfoBlock, TimestampIsLocalWithMillisecondsAndMicrosecondsWhenPresent) {
    // The current TZ is saved so it can be restored afterwards, or unset if it was not set before.
    const QByteArray savedTz = qgetenv("TZ");
    qputenv("TZ", "UTC");
    tzset();
    // 2024-03-05T07:08:09.010 UTC
    const std::int64_t millis = 1709622489010;
    // The argument is in microseconds. A zero sub-millisecond remainder prints three fractional
    // digits; adding 11 microseconds prints six, ending in 010011.
    EXPECT_EQ(brainTimestampText(millis * 1000), QStringLiteral("2024-03-05T07:08:09.010"));
    EXPECT_EQ(brainTimestampText(millis * 1000 + 11), QStringLiteral("2024-03-05T07:08:09.010011"));
    // forSave sanitises the title, so "my/brain" becomes "my_brain", and it fills in author and
    // version itself.
    const BrainInfo info = BrainInfo::forSave(QStringLiteral("my/brain"), QStringLiteral("d"), millis * 1000 + 7);
    EXPECT_EQ(lvtest::keysOf(info.toJson()), (std::vector<std::string>{"title", "description", "author", "version", "timestamp"}));
    EXPECT_EQ(info.toJson()["title"], "my_brain");
    EXPECT_EQ(info.toJson()["author"], "User");
    EXPECT_EQ(info.toJson()["version"], "1.0.1");
    EXPECT_EQ(info.toJson()["timestamp"], "2024-03-05T07:08:09.010007");
    if (savedTz.isNull()) qunsetenv("TZ"); else qputenv("TZ", savedTz);
    tzset();
}

TEST(Thumbnails, Base64IsStrictAndTheOlderByteListIsReadToo) {
    const QByteArray png("\x89PNG\r\n\x1a\n", 8);
    const std::string text = thumbnailToBase64(png);
    EXPECT_EQ(text, "iVBORw0KGgo=");
    EXPECT_EQ(thumbnailFromBase64(text), png);
    // Empty text decodes to no bytes rather than failing, while text outside the base64 alphabet
    // throws.
    EXPECT_TRUE(thumbnailFromBase64("").isEmpty());
    EXPECT_THROW(thumbnailFromBase64("not base64!"), BrainDocumentException);

    // screenshotBytes accepts either base64 text or a list of byte values. A value above 255, a
    // non-integer, undecodable text or any other JSON type gives no result.
    EXPECT_EQ(screenshotBytes(Json(text)), png);
    EXPECT_EQ(screenshotBytes(Json::parse("[137,80,78,71,13,10,26,10]")), png);
    EXPECT_FALSE(screenshotBytes(Json::parse("[137,256]")));
    EXPECT_FALSE(screenshotBytes(Json::parse("[1.5]")));
    EXPECT_FALSE(screenshotBytes(Json("***")));
    EXPECT_FALSE(screenshotBytes(Json(5)));
}

TEST(NodeParameters, CurrentAndWReadTheEngineCellAtTheDocumentIndex) {
    // Cell k holds k + 0.5, so each returned value shows which cell was read.
    std::vector<double> buffer(220);
    for (std::size_t k = 0; k < buffer.size(); ++k) buffer[k] = static_cast<double>(k) + 0.5;
    const std::span<const double> full(buffer);
    const std::span<const double> short_(buffer.data(), 20);
    struct Case {
        std::int64_t index;
        std::span<const double> buffer;
        double current, w;
    };
    // Negative indexes and indexes at or past the buffer end fall back to current 0.0 and w 2.0.
    // Otherwise both read the cell at the index, for example 13 reads 13.5. With the 20-cell view,
    // 19 is the last readable index.
    for (const Case& c : {Case{-1, full, 0.0, 2.0}, Case{-2, full, 0.0, 2.0}, Case{0, full, 0.5, 0.5},
                          Case{13, full, 13.5, 13.5}, Case{219, full, 219.5, 219.5}, Case{220, full, 0.0, 2.0},
                          Case{19, short_, 19.5, 19.5}, Case{20, short_, 0.0, 2.0}}) {
        EXPECT_EQ(brainparams::currentForNode(c.buffer, c.index), c.current) << c.index;
        EXPECT_EQ(brainparams::wForNode(c.buffer, c.index), c.w) << c.index;
    }
}

TEST(NodeEntries, AnnotationKeyPrefersTheMappingThenTheLoadedKeyThenTheCurrentOne) {
    const std::string mapped = "[#aaaaa]";
    // A non-null mapping pointer wins outright; an empty loaded key falls through to the current
    // key.
    EXPECT_EQ(BrainNodeEntry::chooseAnnKey(&mapped, "[#bbbbb]", "[#ccccc]"), mapped);
    EXPECT_EQ(BrainNodeEntry::chooseAnnKey(nullptr, "[#bbbbb]", "[#ccccc]"), "[#bbbbb]");
    EXPECT_EQ(BrainNodeEntry::chooseAnnKey(nullptr, "", "[#ccccc]"), "[#ccccc]");
}

TEST(DrawnNeurons, NucleusComesFromTheLiveDrawingOrFallsBackToTheTemplateCentre) {
    BrainDrawnNeuronTemplate first;
    first.centerX = 1.0;
    first.centerY = 2.0;
    first.dendrites.push_back(BrainDendriteEntry{});
    BrainDrawnNeuronTemplate second = first;
    second.centerX = 7.0;
    // Only one live nucleus is given for two templates. The first takes x, y, width and height
    // from it. The second falls back to its template centre (7.0, 2.0) and a width of 30.0.
    const Json list = drawnNeuronListToJson({first, second}, {BrainNucleus{10.0, 11.0, 12.0, 13.0}});
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(lvtest::keysOf(list[0]), (std::vector<std::string>{"arrowSize", "xNucleus", "yNucleus", "widthNucleus",
                                                          "heightNucleus", "dendrites", "centerPos", "circleRadius",
                                                          "neuronIdx", "randomVariation1", "randomVariation2"}));
    EXPECT_EQ(list[0]["xNucleus"], 10.0);
    EXPECT_EQ(list[0]["heightNucleus"], 13.0);
    EXPECT_EQ(list[1]["xNucleus"], 7.0);
    EXPECT_EQ(list[1]["yNucleus"], 2.0);
    EXPECT_EQ(list[1]["widthNucleus"], 30.0);
    // The dendrite keys come out in alphabetical order.
    EXPECT_EQ(lvtest::keysOf(list[0]["dendrites"][0]),
              (std::vector<std::string>{"angle", "hasSecondLevel", "sinapseFirstLevel", "sinapseSecondLevel",
                                        "xFirstLevel", "xSecondLevel", "xTriangleFirstLevel", "xTriangleSecondLevel",
                                        "yFirstLevel", "ySecondLevel", "yTriangleFirstLevel", "yTriangleSecondLevel"}));
}

TEST(DocumentContent, ABrainWithoutUserNeuronsHasFifteenNodesWithDefaults) {
    // Even with no user neurons the document holds 15 nodes, whose indexes appear in the fixed
    // order checked below.
    const lvtest::SampleBrain brain(0, 0);
    const Json v1 = brain.content.toLegacyJson();
    const Json v2 = brain.v2();

    std::vector<std::string> expectedKeys(kBrainDocumentKeys.begin(), kBrainDocumentKeys.end());
    EXPECT_EQ(lvtest::keysOf(v2), expectedKeys);
    // The v1 key list is the v2 list without its first key, formatVersion.
    expectedKeys.erase(expectedKeys.begin());
    EXPECT_EQ(lvtest::keysOf(v1), expectedKeys);

    ASSERT_EQ(v2["nodes"].size(), 15u);
    std::vector<std::int64_t> indexes;
    for (const auto& node : v2["nodes"]) indexes.push_back(node["index"].get<std::int64_t>());
    EXPECT_EQ(indexes, (std::vector<std::int64_t>{-1, -2, 0, 1, 2, 5, 6, 7, 8, 3, 4, 9, 10, 11, 12}));
    // Every per-node parameter list has exactly one entry per node.
    for (const char* key : {"a", "b", "c", "d", "i", "w"}) EXPECT_EQ(v2[key].size(), 15u) << key;
    for (int handle : {0, 1}) {
        // The first two entries are compared as dumped text so the real tokens are checked with
        // their fraction, e.g. "2.0" rather than "2".
        EXPECT_EQ(v2["a"][handle].dump(), "0.02");
        EXPECT_EQ(v2["b"][handle].dump(), "0.2");
        EXPECT_EQ(v2["c"][handle].dump(), "-65.0");
        EXPECT_EQ(v2["d"][handle].dump(), "2.0");
        EXPECT_EQ(v2["i"][handle].dump(), "0.0");
        EXPECT_EQ(v2["w"][handle].dump(), "2.0");
    }
    EXPECT_EQ(lvtest::keysOf(v1["nodes"][0]), (std::vector<std::string>{"valKey", "annKey", "index", "position", "color", "shape"}));
    EXPECT_EQ(v1["nodes"][0]["shape"], "CustomPainter");
    EXPECT_EQ(v1["nodes"][1]["shape"], "SizedBox");
    EXPECT_EQ(v1["nodes"][2]["shape"], "CustomPaint");
    EXPECT_EQ(lvtest::keysOf(v2["nodes"][0]), (std::vector<std::string>{"valKey", "annKey", "index", "position", "color"}));
    EXPECT_EQ(v2["nodes"][3]["color"], v2["nodes"][3]["position"]);
    EXPECT_EQ(v2["rawSyntheticNeuron"].size(), 13u);
}

TEST(DocumentContent, RefusesParameterListsThatAreNotNodeAligned) {
    lvtest::SampleBrain brain(1, 0);
    // Removing one current value, or adding an extra w, breaks the one-entry-per-node rule, and
    // toLegacyJson throws std::logic_error.
    brain.content.i.pop_back();
    try {
        brain.content.toLegacyJson();
        FAIL();
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Brain current list is not node-aligned");
    }
    // The sample is rebuilt so the second check starts again from aligned lists.
    brain = lvtest::SampleBrain(1, 0);
    brain.content.w.push_back(2.0);
    EXPECT_THROW(brain.content.toLegacyJson(), std::logic_error);
}

}  // namespace
