/*
 * Tests the two stages prepareBrainDocument runs on a version-2 document. Validation of the graph
 * and parameter lists fails with a few fixed messages. Normalisation names the path of the first
 * faulty value, and otherwise rewrites values into the types the rebuild reads. The parameterised
 * V2Refusal suite applies one mutation per case to a copy of a shared sample and expects the exact
 * message of the first fault. Further tests cover recovery of a missing current list, the
 * normalised output, edges that need no weight, and connection keys built from very long node
 * keys.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "core/brain_codec/brain_codec.h"
#include "core/brain_codec/brain_document_error.h"
#include "core/brain_codec/brain_document_reader.h"
#include "core/brain_codec/brain_v2_normalizer.h"
#include "core/brain_codec/brain_v2_validation.h"
#include "tests/core/brain_codec/sample_brain.h"

using namespace lv;

namespace {

// Node positions in the sample: 0 link tail, 1 viewport, 2 distance sensor,
// 3 left eye, 4 right eye, 5-8 motors, 9 microphone, 10 speaker, 11 lights,
// 12-14 LEDs, 15 and 16 the user neurons.
const lvtest::SampleBrain& sample() {
    // Built once and shared. Each use copies it through v2() before mutating, so cases cannot
    // affect one another.
    static const lvtest::SampleBrain brain(2, 1);
    return brain;
}
// Looks a node key up by neuron index. The user neurons carry indexes 13 and 14 at node positions
// 15 and 16, as the repeated_index case relies on.
std::string key(std::int64_t index) { return sample().keyOf(index); }
// A connection key joins two node keys with "_", and an edge joins them with "_#_".
std::string conn(std::int64_t from, std::int64_t to) { return key(from) + "_" + key(to); }
std::string edge(std::int64_t from, std::int64_t to) { return key(from) + "_#_" + key(to); }

// Returns "accepted", or the text of the BrainDocumentException that preparation throws.
std::string refusal(const std::function<void(Json&)>& mutate) {
    Json document = sample().v2();
    mutate(document);
    try {
        prepareBrainDocument(std::move(document), 1024.0, 768.0);
    } catch (const BrainDocumentException& e) {
        return e.what();
    }
    return "accepted";
}

struct RefusalCase {
    const char* name;
    std::function<void(Json&)> mutate;
    std::string message;
};

// Lets gtest print the case name when it reports a parameter.
std::ostream& operator<<(std::ostream& out, const RefusalCase& c) { return out << c.name; }

class V2Refusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(V2Refusal, StopsAtTheFirstFaultWithItsExactMessage) {
    EXPECT_EQ(refusal(GetParam().mutate), GetParam().message);
}

// Validation messages give no location. Normalisation messages are kPath followed by the path of
// the fault: a value, a whole list or map, or a map name followed by "key" when a key is at fault.
const std::string kArrays = "Brain graph is missing required arrays";
const std::string kNode = "Brain graph has a malformed node";
const std::string kEdge = "Brain graph has a malformed edge";
const std::string kParams = "Brain graph has malformed node parameters";
const std::string kPath = "Brain graph has malformed ";
const double kInf = std::numeric_limits<double>::infinity();

// Validation faults: required arrays missing, malformed nodes or edges, and parameter lists of the
// wrong type or with one entry too few or too many.
INSTANTIATE_TEST_SUITE_P(
    Validation, V2Refusal,
    testing::Values(
        RefusalCase{"nodes_not_a_list", [](Json& d) { d["nodes"] = Json::object(); }, kArrays},
        RefusalCase{"edges_missing", [](Json& d) { d.erase("edges"); }, kArrays},
        RefusalCase{"node_not_an_object", [](Json& d) { d["nodes"][3] = "node"; }, kNode},
        RefusalCase{"real_index", [](Json& d) { d["nodes"][15]["index"] = 13.0; }, kNode},
        RefusalCase{"text_index", [](Json& d) { d["nodes"][15]["index"] = "13"; }, kNode},
        RefusalCase{"numeric_valKey", [](Json& d) { d["nodes"][15]["valKey"] = 5; }, kNode},
        RefusalCase{"repeated_valKey", [](Json& d) { d["nodes"][16]["valKey"] = d["nodes"][15]["valKey"]; }, kNode},
        RefusalCase{"text_in_position", [](Json& d) { d["nodes"][3]["position"][0] = "1"; }, kNode},
        RefusalCase{"three_color_values", [](Json& d) { d["nodes"][3]["color"].push_back(1.0); }, kNode},
        RefusalCase{"numeric_annKey", [](Json& d) { d["nodes"][3]["annKey"] = 1; }, kNode},
        RefusalCase{"edge_with_two_separators", [](Json& d) { d["edges"][0] = edge(0, 13) + "_#_" + key(14); }, kEdge},
        RefusalCase{"edge_to_unknown_node", [](Json& d) { d["edges"][0] = key(0) + "_#_[#zzzzz]"; }, kEdge},
        RefusalCase{"edge_not_text", [](Json& d) { d["edges"][0] = 1; }, kEdge},
        RefusalCase{"w_one_short", [](Json& d) { d["w"].erase(d["w"].size() - 1); }, kParams},
        RefusalCase{"text_in_a", [](Json& d) { d["a"][4] = "0.02"; }, kParams},
        RefusalCase{"null_current", [](Json& d) { d["i"] = nullptr; }, kParams},
        RefusalCase{"current_one_long", [](Json& d) { d["i"].push_back(0.0); }, kParams}));

// Normalisation faults include a repeated or too-low index, non-finite numbers, bad distance
// bands, edges whose weight entry is missing, and connection keys naming unknown nodes. The rest
// are malformed values such as limits, areas, hex colours and brightness, plus broken drawing
// entries and settings given as text.
INSTANTIATE_TEST_SUITE_P(
    Normalisation, V2Refusal,
    testing::Values(
        RefusalCase{"repeated_index", [](Json& d) { d["nodes"][16]["index"] = 13; }, kPath + "nodes"},
        RefusalCase{"empty_valKey", [](Json& d) { d["nodes"][4]["valKey"] = ""; }, kPath + "nodes"},
        RefusalCase{"index_below_viewport", [](Json& d) { d["nodes"][15]["index"] = -3; }, kPath + "nodes"},
        RefusalCase{"infinite_position", [](Json& d) { d["nodes"][3]["position"][1] = kInf; },
                    kPath + "nodes[3].position"},
        RefusalCase{"infinite_color", [](Json& d) { d["nodes"][4]["color"][0] = -kInf; }, kPath + "nodes[4].color"},
        RefusalCase{"infinite_parameter", [](Json& d) { d["b"][6] = kInf; }, kPath + "b[6]"},
        RefusalCase{"distance_band_4", [](Json& d) { d["mapDistanceNeuron"][conn(0, 13)] = 4; },
                    kPath + "mapDistanceNeuron[" + conn(0, 13) + "]"},
        RefusalCase{"distance_band_missing", [](Json& d) { d["mapDistanceNeuron"].erase(conn(0, 13)); },
                    kPath + "mapDistanceNeuron[" + conn(0, 13) + "]"},
        RefusalCase{"right_eye_edge_without_weight", [](Json& d) { d["edges"].push_back(edge(2, 14)); },
                    kPath + "mapConnectome[" + conn(2, 14) + "]"},
        RefusalCase{"speaker_edge_without_tone", [](Json& d) { d["mapSpeakerNeuron"].erase(conn(13, 4)); },
                    kPath + "mapSpeakerNeuron[" + conn(13, 4) + "]"},
        RefusalCase{"motor_edge_without_weight", [](Json& d) { d["mapContactsNeuron"].erase(conn(13, 5)); },
                    kPath + "mapContactsNeuron[" + conn(13, 5) + "]"},
        RefusalCase{"connection_key_of_unknown_node", [](Json& d) { d["mapConnectome"]["[#zzzzz]_" + key(13)] = 1.0; },
                    kPath + "mapConnectome key"},
        RefusalCase{"connection_map_not_an_object", [](Json& d) { d["mapConnectome"] = Json::array(); },
                    kPath + "mapConnectome"},
        RefusalCase{"real_visual_target", [](Json& d) { d["mapSensoryNeuron"][conn(1, 13)] = 1.5; },
                    kPath + "mapSensoryNeuron[" + conn(1, 13) + "]"},
        RefusalCase{"text_weight", [](Json& d) { d["mapConnectome"][conn(13, 14)] = "25"; },
                    kPath + "mapConnectome[" + conn(13, 14) + "]"},
        RefusalCase{"limit_with_real_part", [](Json& d) { d["mapDistanceLimitNeuron"][conn(0, 13)] = "8_@_3.5"; },
                    kPath + "mapDistanceLimitNeuron[" + conn(0, 13) + "]"},
        RefusalCase{"limit_with_three_parts", [](Json& d) { d["mapMicrophoneLimitNeuron"][conn(3, 13)] = "1_@_2_@_3"; },
                    kPath + "mapMicrophoneLimitNeuron[" + conn(3, 13) + "]"},
        RefusalCase{"numeric_led_position", [](Json& d) { d["mapLedNeuronPosition"][conn(13, 10)] = 1111; },
                    kPath + "mapLedNeuronPosition[" + conn(13, 10) + "]"},
        RefusalCase{"area_with_two_parts", [](Json& d) { d["mapAreaSize"][conn(1, 13)] = "Left_@_1"; },
                    kPath + "mapAreaSize[" + conn(1, 13) + "]"},
        RefusalCase{"area_with_text_column", [](Json& d) { d["mapAreaSize"][conn(1, 13)] = "Left_@_1_@_end"; },
                    kPath + "mapAreaSize[" + conn(1, 13) + "]"},
        RefusalCase{"hex_of_five_digits", [](Json& d) { d["mapLedHex"][conn(13, 9)] = "FD816"; },
                    kPath + "mapLedHex[" + conn(13, 9) + "]"},
        RefusalCase{"hex_behind_number_sign", [](Json& d) { d["mapLedHex"][conn(13, 9)] = "#FD8164"; },
                    kPath + "mapLedHex[" + conn(13, 9) + "]"},
        RefusalCase{"brightness_nan", [](Json& d) { d["mapLedBrightness"][conn(13, 9)] = "NaN"; },
                    kPath + "mapLedBrightness[" + conn(13, 9) + "]"},
        RefusalCase{"brightness_word", [](Json& d) { d["mapLedBrightness"][conn(13, 9)] = "bright"; },
                    kPath + "mapLedBrightness[" + conn(13, 9) + "]"},
        RefusalCase{"type_of_unknown_node", [](Json& d) { d["neuronTypes"]["[#zzzzz]"] = "Quiet"; },
                    kPath + "neuronTypes key"},
        RefusalCase{"type_not_text", [](Json& d) { d["neuronTypes"][key(13)] = 1; },
                    kPath + "neuronTypes[" + key(13) + "]"},
        RefusalCase{"connection_key_in_node_map", [](Json& d) { d["mapMotionNeuron"][conn(13, 14)] = "Tap"; },
                    kPath + "mapMotionNeuron key"},
        RefusalCase{"fractional_delay", [](Json& d) { d["mapDelayNeuron"] = Json::array({1.5, 2}); },
                    kPath + "mapDelayNeuron[0]"},
        RefusalCase{"counting_not_a_list", [](Json& d) { d["mapCountingNeuron"] = "1"; }, kPath + "mapCountingNeuron"},
        RefusalCase{"fewer_drawings_than_neurons", [](Json& d) { d["rawSyntheticNeuron"].erase(0); },
                    kPath + "rawSyntheticNeuron"},
        RefusalCase{"drawing_not_an_object", [](Json& d) { d["rawSyntheticNeuron"][1] = 3; },
                    kPath + "rawSyntheticNeuron[1]"},
        RefusalCase{"drawing_without_centre", [](Json& d) { d["rawSyntheticNeuron"][2].erase("centerPos"); },
                    kPath + "rawSyntheticNeuron[2]"},
        RefusalCase{"drawing_without_nucleus_width", [](Json& d) { d["rawSyntheticNeuron"][2].erase("widthNucleus"); },
                    kPath + "rawSyntheticNeuron[2].widthNucleus"},
        RefusalCase{"fractional_drawing_number", [](Json& d) { d["rawSyntheticNeuron"][2]["neuronIdx"] = 1.5; },
                    kPath + "rawSyntheticNeuron[2].neuronIdx"},
        RefusalCase{"dendrite_without_level_flag",
                    [](Json& d) { d["rawSyntheticNeuron"][2]["dendrites"][1].erase("hasSecondLevel"); },
                    kPath + "rawSyntheticNeuron[2].dendrites[1]"},
        RefusalCase{"dendrite_angle_text", [](Json& d) { d["rawSyntheticNeuron"][2]["dendrites"][1]["angle"] = "90"; },
                    kPath + "rawSyntheticNeuron[2].dendrites[1].angle"},
        RefusalCase{"window_width_text", [](Json& d) { d["windowWidth"] = "1200"; }, kPath + "windowWidth"},
        RefusalCase{"density_text", [](Json& d) { d["screenDensity"] = "2"; }, kPath + "screenDensity"},
        RefusalCase{"servo_angle_text", [](Json& d) { d["auxServoRestAngle"] = "90"; }, kPath + "auxServoRestAngle"}));

TEST(V2Checks, RecoversAMissingCurrentAsOneRealZeroPerNode) {
    Json document = lvtest::SampleBrain(2, 1).v2();
    document.erase("i");
    // With true, validation tolerates a missing "i"; by default it refuses it.
    EXPECT_NO_THROW(validateV2GraphAndParameters(document, true));
    EXPECT_THROW(validateV2GraphAndParameters(document), BrainDocumentException);
    const Json recovered = recoverMissingV2Current(document);
    ASSERT_TRUE(recovered.contains("i"));
    // The recovered "i" is appended at the end, which is why back() reaches it, and it holds one
    // real 0.0 per node.
    EXPECT_EQ(recovered.back().size(), recovered["nodes"].size());
    for (const auto& current : recovered["i"]) EXPECT_EQ(current.dump(), "0.0");
    EXPECT_NO_THROW(validateV2GraphAndParameters(recovered));

    // Only a version-2 document with sound parameter lists is repaired.
    Json other = document;
    // The format version given as the text "2" is not repaired, while the number 2.0 is.
    other["formatVersion"] = "2";
    EXPECT_FALSE(recoverMissingV2Current(other).contains("i"));
    other = document;
    other["w"].erase(0);
    EXPECT_FALSE(recoverMissingV2Current(other).contains("i"));
    other = document;
    other["formatVersion"] = 2.0;
    EXPECT_TRUE(recoverMissingV2Current(other).contains("i"));
}

TEST(V2Checks, NormalisesValuesToTheTypesTheRebuildReads) {
    Json document = sample().v2();
    document["mapDistanceNeuron"][conn(0, 13)] = 2.0;
    document["rawSyntheticNeuron"][2]["widthNucleus"] = 30;
    document["rawSyntheticNeuron"][3] = Json{{"anything", "goes"}, {"neuronIdx", 7.0}};
    document["rawSyntheticNeuron"].push_back(Json::object());
    document["mapDelayNeuron"] = Json::array({nullptr, 300, 300.0});
    document["mapLedHex"][conn(13, 9)] = "fd8164";
    document["nodes"][5]["position"] = Json::array({3, 4});
    document["a"][0] = 1;
    document.erase("windowWidth");
    document.erase("mapMotionNeuron");
    document.erase("mapRhytmicNeuron");
    const Json before = document;

    // Normalisation works on a copy: the input document stays equal to before.
    const Json out = prepareBrainDocument(document, 1024.0, 768.0).document;
    EXPECT_EQ(document, before);
    EXPECT_FALSE(out.contains("formatVersion"));
    // The real band 2.0 becomes the integer 2, and the integer nucleus width 30 becomes the real
    // 30.0.
    EXPECT_EQ(out["mapDistanceNeuron"][conn(0, 13)].dump(), "2");
    EXPECT_EQ(out["rawSyntheticNeuron"][2]["widthNucleus"].dump(), "30.0");
    EXPECT_EQ(out["rawSyntheticNeuron"][3].dump(), R"({"anything":"goes","neuronIdx":7})");
    // The drawing number 7.0 becomes 7 and unknown drawing fields are kept. The extra appended
    // drawing is kept as well, giving 16 entries.
    EXPECT_EQ(out["rawSyntheticNeuron"].size(), 16u);
    // A null delay becomes -1, and 300 and 300.0 both become the integer 300.
    EXPECT_EQ(out["mapDelayNeuron"].dump(), "[-1,300,300]");
    EXPECT_EQ(out["mapLedHex"][conn(13, 9)], "fd8164");
    // Lower-case hex is kept as written, and a missing brightness is filled in as "0.50".
    EXPECT_EQ(out["mapLedBrightness"][conn(13, 9)], "0.50");
    EXPECT_EQ(out["nodes"][5]["position"].dump(), "[3.0,4.0]");
    EXPECT_EQ(out["nodes"][5]["shape"], "CustomPaint");
    EXPECT_EQ(out["a"][0].dump(), "1.0");
    // Integer positions become reals and a shape is added. windowHeight keeps the sample's value
    // rather than the 768 passed in.
    EXPECT_EQ(out["windowHeight"].dump(), "800.0");

    // Keys the document lacked are appended in the order they were checked.
    std::vector<std::string> tail = lvtest::keysOf(out);
    tail.erase(tail.begin(), tail.end() - 3);
    EXPECT_EQ(tail, (std::vector<std::string>{"mapMotionNeuron", "mapRhytmicNeuron", "windowWidth"}));
    // A missing windowWidth is filled from the width argument, 1024.
    EXPECT_EQ(out["windowWidth"].dump(), "1024.0");
    EXPECT_EQ(out["mapMotionNeuron"], Json::object());
    EXPECT_EQ(out["mapRhytmicNeuron"], Json::array());
}

TEST(V2Checks, EyeMicrophoneAndLightEdgesNeedNoWeight) {
    Json document = sample().v2();
    for (auto [from, to] : {std::pair{1, 14}, {3, 14}, {14, 9}, {14, 10}, {14, 12}})
        document["edges"].push_back(edge(from, to));
    EXPECT_EQ(refusal([&](Json& d) { d = document; }), "accepted");
}

TEST(V2Checks, AMissingDrawingListGivesOneEmptyDrawingPerNeuron) {
    Json document = sample().v2();
    document.erase("rawSyntheticNeuron");
    const Json out = prepareBrainDocument(document, 1.0, 1.0).document;
    // A missing drawing list becomes one empty object per neuron: 15, the sample's 17 nodes less
    // the link-tail and viewport handles.
    EXPECT_EQ(out["rawSyntheticNeuron"].size(), 15u);
    for (const auto& drawing : out["rawSyntheticNeuron"]) EXPECT_EQ(drawing, Json::object());
}

TEST(V2Checks, ConnectionKeysOfAnyLengthAreCheckedInOnePass) {
    // A node key of a million underscores: a connection key holding it could
    // split at a million places, of which one joins two nodes.
    const std::string longKey = "[#" + std::string(1'000'000, '_') + "]";
    std::string text = encodeBrainDocument(sample().v2());
    // The search resumes past the inserted text, so a replaced key is never scanned again. Every
    // occurrence of key(14) in nodes, edges and maps becomes the long key.
    for (auto at = text.find(key(14)); at != std::string::npos; at = text.find(key(14), at + longKey.size()))
        text.replace(at, key(14).size(), longKey);
    // readBrainDocument parses the text and then prepares it like the other documents here.
    const Json out = readBrainDocument(text, 1.0, 1.0).document;
    EXPECT_EQ(out["mapConnectome"].count(key(13) + "_" + longKey), 1u);

    // A key of nothing but two million separators joins no nodes at all.
    EXPECT_EQ(refusal([](Json& d) { d["mapConnectome"][std::string(2'000'000, '_')] = 1.0; }),
              kPath + "mapConnectome key");
}

TEST(V2Checks, NormaliserCalledWithoutValidationReportsTypeFaultsAsTypeErrors) {
    // Calls the normaliser directly, skipping validation, on a legacy map whose "a" is a number
    // rather than a list. The fault must still be reported as Kind::type.
    Json legacy = BrainCodec::toLegacyMap(sample().v2());
    legacy["a"] = 1;
    try {
        normalizeV2RebuildInputs(legacy, 1.0, 1.0);
        FAIL();
    } catch (const BrainDocumentException& e) {
        EXPECT_EQ(e.kind(), BrainDocumentException::Kind::type);
    }
}

}  // namespace
