/*
 * Tests reading brain files from raw bytes. readBrainDocument refuses bytes that are not UTF-8,
 * not JSON, not an object, nested too deeply, empty or missing the parameter lists, each with a
 * fixed message. parseBrainDocumentText and encodeBrainDocument keep key order, integer versus
 * real tokens and the last value of a repeated key. As a result, a v2 document written to disk,
 * read back and written again gives identical bytes. A read result also tells v1 from v2 and
 * carries the annotations found in the file.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "core/brain_codec/brain_codec.h"
#include "core/brain_codec/brain_document_error.h"
#include "core/brain_codec/brain_document_reader.h"
#include "tests/core/brain_codec/sample_brain.h"

using namespace lv;

namespace {

// Turns a refusal into its message so cases can compare strings; "accepted" marks input that read
// without throwing.
std::string refusalOf(std::string_view bytes) {
    try {
        readBrainDocument(bytes, 1200.0, 800.0);
    } catch (const BrainDocumentException& e) {
        return e.what();
    }
    return "accepted";
}

// Round-trips the text through a real file in the temporary directory, so the test sees the bytes
// a save and a later load would. Open failures are reported but do not stop the test.
QByteArray writeAndReadBack(const QTemporaryDir& dir, const QString& name, const std::string& text) {
    const QString path = dir.filePath(name);
    QFile out(path);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(text.data(), static_cast<qint64>(text.size()));
    out.close();
    QFile in(path);
    EXPECT_TRUE(in.open(QIODevice::ReadOnly));
    return in.readAll();
}

TEST(BrainDocumentText, RefusesBytesThatAreNotAUtf8JsonObject) {
    struct Case {
        std::string bytes;
        std::string message;
    };
    const std::string json = "Brain file is not valid JSON: ";
    // The first five byte sequences share the UTF-8 message. Whitespace alone, or a byte-order
    // mark followed by a newline, counts as empty. 65 nested arrays exceed the depth limit.
    for (const Case& c : {Case{"{\"version\":\"\xC3\x28\"}", "Brain file is not valid UTF-8 text"},
                          Case{"{\"version\":\"\xED\xA0\x80\"}", "Brain file is not valid UTF-8 text"},
                          Case{"{\"version\":\"\xC0\xAF\"}", "Brain file is not valid UTF-8 text"},
                          Case{"{\"version\":\"\xF4\x90\x80\x80\"}", "Brain file is not valid UTF-8 text"},
                          Case{"{\"v\":\"\xE2\x82\"}", "Brain file is not valid UTF-8 text"},
                          Case{"[1,2]", "Brain file does not hold a JSON object"},
                          Case{"\"text\"", "Brain file does not hold a JSON object"},
                          Case{std::string(65, '[') + std::string(65, ']'), "Brain file is nested too deeply"},
                          Case{"", "Brain file is empty"},
                          Case{" \r\n\t", "Brain file is empty"},
                          Case{"\xEF\xBB\xBF\n", "Brain file is empty"}}) {
        EXPECT_EQ(refusalOf(c.bytes), c.message);
    }
    // Syntax errors carry the JSON prefix followed by a detail, and only the prefix is checked.
    // The cases are truncation, trailing text, a number too large for a double, single quotes and
    // a leading zero.
    for (const std::string bytes : {"{", "{\"a\":1} x", "{\"a\":1e400}", "{'a':1}", "{\"a\":01}"})
        EXPECT_EQ(refusalOf(bytes).rfind(json, 0), 0u) << bytes;
}

TEST(BrainDocumentText, KeepsKeyOrderNumberKindsAndTheLastOfRepeatedKeys) {
    // The repeated "y" keeps its first position but takes its last value, 3. 9223372036854775808
    // is one past the int64 maximum, so it is read as a real and written as 9.223372036854776e+18.
    const Json parsed = parseBrainDocumentText(
        R"({"z":25.0,"a":25,"m":{"y":1,"x":2,"y":3},"big":9223372036854775808,"neg":-7,"s":"ü☀"})");
    EXPECT_EQ(lvtest::keysOf(parsed), (std::vector<std::string>{"z", "a", "m", "big", "neg", "s"}));
    EXPECT_EQ(parsed["m"].dump(), R"({"y":3,"x":2})");
    EXPECT_TRUE(parsed["big"].is_number_float());
    EXPECT_EQ(encodeBrainDocument(parsed),
              R"({"z":25.0,"a":25,"m":{"y":3,"x":2},"big":9.223372036854776e+18,"neg":-7,"s":"ü☀"})");
}

TEST(BrainDocumentText, ReadsEscapesAndNumberEdgesAsJsonDefinesThem) {
    struct Case {
        const char* text;
        const char* written;  // the value as it is written back
    };
    // Escapes are decoded on read and written back minimally: \/ becomes /, a surrogate pair
    // becomes one character, and a NUL stays escaped. -0 reads as integer 0, 0.5e1 as real 5.0 and
    // the underflowing 1e-400 as 0.0. A value below the int64 minimum becomes a real, while the
    // int64 maximum stays an integer.
    for (const Case& c : {Case{R"({"v":"\u00fc\n\t\"\\\/"})", R"({"v":"ü\n\t\"\\/"})"},
                          Case{R"({"v":"\ud83e\udde0"})", R"({"v":"🧠"})"},
                          Case{R"({"v":"a\u0000b"})", R"({"v":"a\u0000b"})"},
                          Case{"\xEF\xBB\xBF {\"v\" : [ -0 , 0.5e1 ]}\n", R"({"v":[0,5.0]})"},
                          Case{R"({"v":1e-400})", R"({"v":0.0})"},
                          Case{R"({"v":-9223372036854775809})", R"({"v":-9.223372036854776e+18})"},
                          Case{R"({"v":9223372036854775807})", R"({"v":9223372036854775807})"}})
        EXPECT_EQ(encodeBrainDocument(parseBrainDocumentText(c.text)), c.written) << c.text;

    // Lone surrogates, a raw tab inside a string, an unknown escape, malformed numbers, a misspelt
    // literal, trailing commas and a missing colon are all refused.
    for (const char* text : {R"({"v":"\ud800"})", R"({"v":"\udc00x"})", "{\"v\":\"a\tb\"}", R"({"v":"\x"})",
                             R"({"v":-})", R"({"v":1.})", R"({"v":.5})", R"({"v":+1})", R"({"v":tru})",
                             R"({"v":1,})", R"({,})", R"({"v" 1})"})
        EXPECT_EQ(refusalOf(text).rfind("Brain file is not valid JSON: ", 0), 0u) << text;
}

TEST(BrainDocumentText, HandlesLargeMapsWithRepeatedKeysInOrder) {
    // There are 3000 distinct keys plus a repeat of k5 at the end. The repeat replaces the value
    // but the key keeps its original position, so the size stays 3000.
    std::string text = "{\"m\":{";
    for (int k = 0; k < 3000; ++k) text += "\"k" + std::to_string(k) + "\":" + std::to_string(k) + ",";
    text += "\"k5\":-1}}";
    const Json parsed = parseBrainDocumentText(text);
    ASSERT_EQ(parsed["m"].size(), 3000u);
    EXPECT_EQ(parsed["m"]["k5"], -1);
    EXPECT_EQ(lvtest::keysOf(parsed["m"])[5], "k5");
    EXPECT_EQ(lvtest::keysOf(parsed["m"]).back(), "k2999");
}

TEST(BrainDocumentFile, WriteReadWriteIsByteStable) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string first = encodeBrainDocument(lvtest::SampleBrain(6, 12).v2());
    const QByteArray onDisk = writeAndReadBack(dir, QStringLiteral("first.brain"), first);
    const Json reread = parseBrainDocumentText(std::string_view(onDisk.constData(), onDisk.size()));
    const std::string second = encodeBrainDocument(BrainCodec::decode(reread).toV2Map());
    // The byte-for-byte string comparison is the point: decoding and re-encoding must not reorder
    // keys or change number tokens.
    EXPECT_TRUE(second == first);
    EXPECT_NE(first.find(R"("mapConnectome":{)"), std::string::npos);
    EXPECT_NE(first.find(":25.0"), std::string::npos);
    EXPECT_EQ(first.rfind(R"({"formatVersion":2,"version":"1.0.1","nodes":[)", 0), 0u);

    // The load reads the same brain in version-1 form, with the integers it
    // reads as reals (LED shares 50, 22, 13) turned into reals.
    const BrainDocumentRead read = readBrainDocument(std::string_view(onDisk.constData(), onDisk.size()), 1.0, 1.0);
    // isVersion2 reports the file's own format even though read.document holds the version-1 form,
    // and decoding that form gives back the same v2 map.
    EXPECT_TRUE(read.isVersion2);
    EXPECT_TRUE(BrainCodec::decode(read.document).toV2Map() == reread);
    EXPECT_EQ(read.document["mapLedNeuron"].begin()->dump(), "50.0");
}

TEST(BrainDocumentFile, ReadsVersionOneShapesAndKeepsUnknownVersionsAsRead) {
    // A v1 document: no formatVersion, a shape stored on each node, integer parameter tokens and a
    // screenshot given as a byte list.
    const std::string v1 = R"({"nodes":[{"valKey":"node_0","index":0,"position":[1,2],"shape":"CustomPaint"},
        {"shape":"SizedBox","valKey":"v","index":-2,"position":[0,0]}],
        "edges":["node_0_#_v"],"a":[1],"b":[2],"c":[-65],"d":[2],"i":[0],"w":[2],
        "mapConnectome":{"node_0_v":25},"auxServoRestAngle":90,"screenshot":[137,80],"annotations":[{"id":"9"}]})";
    const BrainDocumentRead read = readBrainDocument(v1, 1.0, 1.0);
    EXPECT_FALSE(read.isVersion2);
    // Shape moves to the end of the node even though the file listed it first.
    EXPECT_EQ(lvtest::keysOf(read.document["nodes"][1]), (std::vector<std::string>{"valKey", "index", "position", "shape"}));
    EXPECT_EQ(read.document["nodes"][1]["shape"], "SizedBox");
    // Unlike in the v2 load above, integer tokens here stay integers.
    EXPECT_EQ(read.document["mapConnectome"].dump(), R"({"node_0_v":25})");
    EXPECT_EQ(read.document["a"].dump(), "[1]");
    ASSERT_EQ(read.annotations.size(), 1);
    EXPECT_EQ(read.annotations[0].id, QStringLiteral("9"));

    // The reader treats none of these as v2. For 3 and the text "2" the stored shape is kept. For
    // 2.5, whose integer part is 2, the shape is rederived from index 0 as CustomPaint.
    for (const char* version : {"3", "\"2\"", "2.5"}) {
        const std::string text = std::string(R"({"formatVersion":)") + version +
                                 R"(,"nodes":[{"valKey":"k","index":0,"shape":"x"}],"a":[],"b":[],"c":[],"d":[],"i":[],"w":[]})";
        const BrainDocumentRead other = readBrainDocument(text, 1.0, 1.0);
        EXPECT_FALSE(other.isVersion2) << version;
        EXPECT_EQ(other.document["nodes"][0]["shape"], std::string(version) == "2.5" ? "CustomPaint" : "x") << version;
    }
}

TEST(BrainDocumentFile, RefusesDocumentsWithoutTheParameterLists) {
    // The first document lacks "i" and the second lacks "nodes"; both get the same message.
    EXPECT_EQ(refusalOf(R"({"nodes":[],"a":[],"b":[],"c":[],"d":[],"w":[]})"), "Brain graph is missing required arrays");
    EXPECT_EQ(refusalOf(R"({"formatVersion":3,"a":[],"b":[],"c":[],"d":[],"i":[],"w":[]})"),
              "Brain graph is missing required arrays");
}

TEST(BrainDocumentFile, RefusesAVersionTwoDocumentTheCodecRefuses) {
    Json document = lvtest::SampleBrain(1, 0).v2();
    // Without valKey the codec refuses the node, and prepareBrainDocument reports that as a
    // BrainDocumentException.
    document["nodes"][0].erase("valKey");
    EXPECT_THROW(prepareBrainDocument(document, 1.0, 1.0), BrainDocumentException);
}

}  // namespace
