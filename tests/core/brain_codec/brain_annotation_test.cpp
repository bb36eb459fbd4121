/*
 * Tests how BrainAnnotation entries are read from and written to JSON. A missing or non-list
 * "annotations" value yields an empty list, non-object elements are skipped, and absent fields
 * take defaults. The thumbnail bytes travel as base64 text. Values of the wrong type or
 * undecodable base64 throw BrainDocumentException, whose kind tells the two apart. The round-trip
 * test pins the exact key order that toJson writes and checks that fromJson inverts it.
 */
#include <gtest/gtest.h>

#include "core/brain_codec/brain_annotation.h"
#include "core/brain_codec/brain_document_error.h"

using namespace lv;

namespace {

TEST(BrainAnnotation, ReadsNoneFromAMissingOrMalformedList) {
    // Each of these forms (absent, null, a number or a lone object) is treated as having no
    // annotations rather than as an error.
    for (const char* document : {R"({})", R"({"annotations":null})", R"({"annotations":5})", R"({"annotations":{"id":"1"}})"})
        EXPECT_TRUE(BrainAnnotation::listFromJson(Json::parse(document)).isEmpty()) << document;
}

TEST(BrainAnnotation, SkipsNonObjectsAndDefaultsMissingFields) {
    // Only the object survives; 7, "x" and null are dropped, and the object's missing fields stay
    // default-constructed.
    const auto list = BrainAnnotation::listFromJson(Json::parse(R"({"annotations":[7,{"id":"1700"},"x",null]})"));
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0], (BrainAnnotation{QStringLiteral("1700"), {}, {}, {}, {}}));
}

TEST(BrainAnnotation, NullOrEmptyThumbnailGivesNoBytesAndWritesEmptyText) {
    for (const char* entry : {R"({"thumbnail":null})", R"({"thumbnail":""})"}) {
        const BrainAnnotation annotation = BrainAnnotation::fromJson(Json::parse(entry));
        EXPECT_TRUE(annotation.thumbnail.isEmpty());
        // Both inputs write the thumbnail key back as an empty string rather than null or an
        // omitted key.
        EXPECT_EQ(annotation.toJson()["thumbnail"], "");
    }
}

TEST(BrainAnnotation, RoundTripsThroughJsonInKeyOrder) {
    const BrainAnnotation annotation{QStringLiteral("1700000000000"),
                                     {QStringLiteral("[#00001]"), QStringLiteral("[#00002]")},
                                     {QStringLiteral("[#00001]_#_[#00002]")},
                                     QStringLiteral("fires when the light goes on ☀"),
                                     QByteArray("\x89PNG\0\x01", 6)};
    const Json json = annotation.toJson();
    EXPECT_EQ(json.dump(),
              R"({"id":"1700000000000","neuronKeys":["[#00001]","[#00002]"],"edgeStrings":["[#00001]_#_[#00002]"],)"
              R"("description":"fires when the light goes on ☀","thumbnail":"iVBORwAB"})");
    EXPECT_EQ(BrainAnnotation::fromJson(json), annotation);
    // The implicit Json conversion must give the same value as toJson.
    EXPECT_EQ(Json(annotation), json);
    const Json list = BrainAnnotation::listToJson({annotation, annotation});
    EXPECT_EQ(BrainAnnotation::listFromJson(Json{{"annotations", list}}), (QList<BrainAnnotation>{annotation, annotation}));
}

TEST(BrainAnnotation, RefusesValuesOfTheWrongTypeAndBadBase64) {
    struct Case {
        const char* entry;
        BrainDocumentException::Kind kind;
    };
    using K = BrainDocumentException::Kind;
    // Every wrong value type reports kind type; only text that fails base64 decoding reports kind
    // format.
    for (const Case& c : {Case{R"({"id":5})", K::type}, Case{R"({"description":[]})", K::type},
                          Case{R"({"neuronKeys":"a"})", K::type}, Case{R"({"neuronKeys":["a",1]})", K::type},
                          Case{R"({"edgeStrings":[null]})", K::type}, Case{R"({"thumbnail":12})", K::type},
                          Case{R"({"thumbnail":"@@@"})", K::format}}) {
        try {
            BrainAnnotation::fromJson(Json::parse(c.entry));
            ADD_FAILURE() << "accepted " << c.entry;
        } catch (const BrainDocumentException& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.entry;
        }
    }
    // A faulty element fails the whole list: the load treats it as a failed load.
    EXPECT_THROW(BrainAnnotation::listFromJson(Json::parse(R"({"annotations":[{"id":"1"},{"id":2}]})")),
                 BrainDocumentException);
}

}  // namespace
