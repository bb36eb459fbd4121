/*
 * Tests the readers that turn one saved node entry into a LoadedNodeEntry and one saved drawing
 * entry into a LoadedDrawing, and how strict each is about JSON types. A node entry needs a text
 * valKey and a position of two numbers. A drawing without dendrites reads as empty. Integer tokens
 * where reals are expected are refused from version-1 input, while a version-2 document first goes
 * through prepareBrainDocument, which turns them into reals.
 */
#include <gtest/gtest.h>

#include <functional>

#include "core/brain_codec/brain_codec.h"
#include "core/brain_codec/brain_document_error.h"
#include "core/brain_codec/brain_document_reader.h"
#include "core/brain_codec/brain_loaded_node.h"
#include "tests/core/brain_codec/sample_brain.h"

using namespace lv;

namespace {

TEST(LoadedNodeEntry, ReadsPositionKeysAndIndex) {
    struct Case {
        const char* entry;
        const char* annotationKey;
        std::optional<std::int64_t> index;
    };
    // A null or absent annKey falls back to valKey. A real index is cut to its whole part, so 7.9
    // gives 7, and a missing index stays empty.
    for (const Case& c : {Case{R"({"valKey":"[#1]","index":15,"position":[3,4.5]})", "[#1]", 15},
                          Case{R"({"valKey":"[#1]","annKey":null,"index":7.9,"position":[3,4.5]})", "[#1]", 7},
                          Case{R"({"valKey":"[#1]","annKey":"[#old]","position":[3,4.5]})", "[#old]", std::nullopt}}) {
        const LoadedNodeEntry node = LoadedNodeEntry::read(Json::parse(c.entry));
        EXPECT_EQ(node.valKey, "[#1]");
        EXPECT_EQ(node.annotationKey, c.annotationKey) << c.entry;
        EXPECT_EQ(node.index, c.index) << c.entry;
        EXPECT_EQ(node.x, 3.0);
        EXPECT_EQ(node.y, 4.5);
    }
    // Refused in turn: a non-text valKey, a one-element position, a text coordinate, a numeric
    // annKey and a missing position.
    for (const char* entry : {R"({"valKey":5,"position":[0,0]})", R"({"valKey":"k","position":[0]})",
                              R"({"valKey":"k","position":["0",1]})", R"({"valKey":"k","annKey":3,"position":[0,0]})",
                              R"({"valKey":"k"})"})
        EXPECT_THROW(LoadedNodeEntry::read(Json::parse(entry)), BrainDocumentException) << entry;
}

TEST(LoadedDrawing, AnEntryWithoutDendritesIsAPlainCircle) {
    EXPECT_FALSE(LoadedDrawing::read(Json::object()));
    // Without a dendrites field the result is empty, whatever else the entry holds.
    EXPECT_FALSE(LoadedDrawing::read(Json::parse(R"({"xNucleus":"anything","centerPos":null})")));
}

TEST(LoadedDrawing, ReadsTheSavedDrawing) {
    const lvtest::SampleBrain brain(1, 0);
    // The first user neuron's drawing sits at position 13 of rawSyntheticNeuron.
    const Json entry = brain.v2()["rawSyntheticNeuron"][13];
    const auto loaded = LoadedDrawing::read(entry);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->drawing.centerX, entry["centerPos"][0].get<double>());
    EXPECT_EQ(loaded->nucleus.width, 30.0);
    EXPECT_EQ(loaded->drawing.randomVariation2, 0.75);
    ASSERT_EQ(loaded->drawing.dendrites.size(), 4u);
    EXPECT_EQ(loaded->drawing.dendrites[1].angle, 90.0);
    EXPECT_FALSE(loaded->drawing.dendrites[1].hasSecondLevel);
    EXPECT_EQ(loaded->drawing.dendrites[3].ySecondLevel, 19.5);
}

TEST(LoadedDrawing, VersionOneNeedsRealTokensWhereVersionTwoIsNormalised) {
    const lvtest::SampleBrain brain(1, 0);
    const Json entry = brain.v2()["rawSyntheticNeuron"][13];
    // Each fault alone must be refused: an integer where a real is required, text or a number
    // where a real, bool, object or list is needed, and a missing nucleus field.
    const std::vector<std::function<void(Json&)>> faults = {
        [](Json& e) { e["widthNucleus"] = 30; },
        [](Json& e) { e["randomVariation1"] = 1; },
        [](Json& e) { e["dendrites"][0]["angle"] = 90; },
        [](Json& e) { e["dendrites"][0]["yFirstLevel"] = "1.0"; },
        [](Json& e) { e["dendrites"][0]["hasSecondLevel"] = 1; },
        [](Json& e) { e["dendrites"][1] = 5; },
        [](Json& e) { e["dendrites"] = 5; },
        [](Json& e) { e.erase("xNucleus"); },
    };
    for (std::size_t k = 0; k < faults.size(); ++k) {
        Json faulty = entry;
        faults[k](faulty);
        EXPECT_THROW(LoadedDrawing::read(faulty), BrainDocumentException) << k;
    }
    // Any number will do for the second level and the triangle tips.
    Json loose = entry;
    loose["dendrites"][0]["xSecondLevel"] = 20;
    loose["centerPos"] = Json::array({1, 2});
    EXPECT_TRUE(LoadedDrawing::read(loose));

    // The same integer nucleus width in a version-2 document is turned into
    // 30.0 by the checks before the rebuild reads it.
    Json document = brain.v2();
    document["rawSyntheticNeuron"][13]["widthNucleus"] = 30;
    // After preparation the same entry reads without error.
    const Json read = prepareBrainDocument(document, 1.0, 1.0).document;
    EXPECT_TRUE(LoadedDrawing::read(read["rawSyntheticNeuron"][13]));
}

}  // namespace
