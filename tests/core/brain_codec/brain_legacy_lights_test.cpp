/*
 * Tests insertLegacyLightsNode, which upgrades a document saved before the lights node existed.
 * Node indexes from 9 up move up by one, a lights node with index 9 is appended to the node list,
 * and default values are inserted at position 9 of each per-neuron list. A missing or short list
 * is refused with a BrainDocumentException.
 */
#include <gtest/gtest.h>

#include "core/brain_codec/brain_document_error.h"
#include "core/brain_codec/brain_legacy_lights.h"

using namespace lv;

namespace {

// Nodes as a file from before the lights node holds them: colour LEDs at 9 to 11.
Json oldFile() {
    Json doc = Json::object();
    Json nodes = Json::array();
    // Thirteen nodes with indexes 0 to 12, and thirteen-entry lists whose values equal their
    // positions, so any shifted entry is easy to spot.
    for (int k = 0; k <= 12; ++k) nodes.push_back({{"valKey", "n" + std::to_string(k)}, {"index", k}});
    doc["nodes"] = nodes;
    for (const char* key : {"a", "b", "c", "d", "i", "w", "mapDelayNeuron", "mapRhytmicNeuron", "mapCountingNeuron",
                            "rawSyntheticNeuron"}) {
        Json list = Json::array();
        // rawSyntheticNeuron entries are objects carrying neuronIdx, unlike the plain numbers of
        // the other lists.
        for (int k = 0; k <= 12; ++k) list.push_back(key == std::string("rawSyntheticNeuron") ? Json{{"neuronIdx", k}} : Json(k));
        doc[key] = list;
    }
    return doc;
}

}  // namespace

TEST(BrainLegacyLights, MovesTheOldLedsUpAndInsertsTheLightsDefaultsAtNine) {
    Json doc = oldFile();
    insertLegacyLightsNode(doc, "[#light]");
    const Json& nodes = doc["nodes"];
    ASSERT_EQ(nodes.size(), 14u);
    EXPECT_EQ(nodes[8]["index"], 8);
    // Nodes keep their place in the list; only their index field changes.
    EXPECT_EQ(nodes[9]["index"], 10) << "9 and up move one place";
    EXPECT_EQ(nodes[12]["index"], 13);
    EXPECT_EQ(nodes.back().dump(),
              R"({"valKey":"[#light]","index":9,"position":[0,0],"color":[280,520],"shape":"CustomPaint"})");
    const std::pair<const char*, Json> inserted[] = {{"a", 0.02}, {"b", 0.18}, {"c", -65}, {"d", 2}, {"i", 5},
                                                     {"w", 2},    {"mapDelayNeuron", -1}, {"mapRhytmicNeuron", -1},
                                                     {"mapCountingNeuron", -1}};
    for (const auto& [key, value] : inserted) {
        SCOPED_TRACE(key);
        ASSERT_EQ(doc[key].size(), 14u);
        EXPECT_EQ(doc[key][9], value);
        EXPECT_EQ(doc[key][10], 9) << "the former ninth value moves back one place";
    }
    // The drawing inserted at position 9 is a copy of entry 0.
    EXPECT_EQ(doc["rawSyntheticNeuron"][9], doc["rawSyntheticNeuron"][0]);
}

TEST(BrainLegacyLights, RefusesAMissingOrShortListAndChangesNothing) {
    for (const char* key : {"a", "mapCountingNeuron", "rawSyntheticNeuron"}) {
        SCOPED_TRACE(key);
        Json missing = oldFile();
        missing.erase(key);
        const Json before = missing;
        EXPECT_THROW(insertLegacyLightsNode(missing, "[#light]"), BrainDocumentException);
        // The document is compared with a copy taken before the call, so a refusal must leave it
        // exactly as it was.
        EXPECT_EQ(missing, before);
        Json shortList = oldFile();
        shortList[key] = Json::array({1, 2});
        EXPECT_THROW(insertLegacyLightsNode(shortList, "[#light]"), BrainDocumentException);
    }
}
