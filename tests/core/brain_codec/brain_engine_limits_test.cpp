/*
 * Checks the engine limits that prepareBrainDocument enforces before a rebuild: a cap of 219
 * neurons, and a signed 16-bit range for neuron parameters and several per-connection maps. Each
 * case runs a sample document, in version 2 or converted to version 1, through outcome, which
 * turns a refusal into its exception text so the exact message can be compared. A sample built
 * with 207 gives 220 neurons, one over the cap, and one built with 206 gives 219.
 */
#include <gtest/gtest.h>

#include <functional>

#include "core/brain_codec/brain_document_error.h"
#include "core/brain_codec/brain_document_reader.h"
#include "tests/core/brain_codec/sample_brain.h"

using namespace lv;

namespace {

// Returns "accepted" when preparation succeeds and otherwise the BrainDocumentException text. No
// other exception type is caught, so any other error fails the test.
std::string outcome(const Json& document) {
    try {
        prepareBrainDocument(document, 1.0, 1.0);
    } catch (const BrainDocumentException& e) {
        return e.what();
    }
    return "accepted";
}

TEST(BrainEngineLimits, AcceptsTheLargestBrainAndRefusesOneNeuronMore) {
    const Json largest = lvtest::SampleBrain(206, 40).v2();
    EXPECT_EQ(outcome(largest), "accepted");
    // One neuron past the largest accepted brain is refused, and the message gives both the count
    // found and the cap.
    EXPECT_EQ(outcome(lvtest::SampleBrain(207, 0).v2()), "Brain graph has too many neurons: 220 (at most 219)");

    // Version-1 documents are held to the same limit.
    Json legacy = lvtest::SampleBrain(207, 0).content.toLegacyJson();
    EXPECT_EQ(outcome(legacy), "Brain graph has too many neurons: 220 (at most 219)");
}

TEST(BrainEngineLimits, CountsEveryEntryTheRebuildWouldTurnIntoANeuron) {
    // Only one viewport and one link-tail entry are handles; repeated handle
    // indexes, text indexes and missing ones are all entries to build.
    struct Case {
        const char* name;
        Json extra;
    };
    // Indexes -1 and -2 are already taken by the sample's link-tail and viewport handles, so these
    // entries repeat them rather than add new handles.
    const Case cases[] = {
        {"repeated link-tail index", {{"valKey", "x"}, {"index", -1}}},
        {"repeated viewport index", {{"valKey", "x"}, {"index", -2}}},
        {"text index", {{"valKey", "x"}, {"index", "13"}}},
        {"no index", {{"valKey", "x"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A legacy sample built with 205 is the accepted baseline at 218 neurons. One extra entry
        // makes 219, which is still accepted, and a second makes 220, which is refused. So each
        // kind of entry must count as exactly one neuron.
        Json legacy = lvtest::SampleBrain(205, 0).content.toLegacyJson();
        EXPECT_EQ(outcome(legacy), "accepted");
        legacy["nodes"].push_back(c.extra);
        EXPECT_EQ(outcome(legacy), "accepted") << "219 neurons fit";
        legacy["nodes"].push_back(c.extra);
        EXPECT_EQ(outcome(legacy), "Brain graph has too many neurons: 220 (at most 219)");
    }
}

TEST(BrainEngineLimits, RefusesValuesThatWouldWrapInASixteenBitCell) {
    const lvtest::SampleBrain brain(2, 1);
    // A connection key is two node keys joined by an underscore, and keyOf picks them by neuron
    // index. These four keys address entries in the per-connection maps below.
    const std::string conn = brain.keyOf(13) + "_" + brain.keyOf(14);
    const std::string speaker = brain.keyOf(13) + "_" + brain.keyOf(4);
    const std::string distance = brain.keyOf(0) + "_" + brain.keyOf(13);
    const std::string eye = brain.keyOf(1) + "_" + brain.keyOf(13);
    const std::string prefix = "Brain graph has a value out of the engine's range at ";
    struct Case {
        std::function<void(Json&)> mutate;
        std::string message;
    };
    // Values are rounded before the range check, so -32768.4 passes and -32768.6 fails. The
    // mapConnectome case shows that connection weights fall outside this check even at 1e9.
    const Case cases[] = {
        {[](Json& d) { d["c"][15] = -32768.4; }, "accepted"},
        {[](Json& d) { d["c"][15] = -32768.6; }, prefix + "c[15]: -32768.6 (allowed -32768 to 32767)"},
        {[](Json& d) { d["d"][2] = 40000; }, prefix + "d[2]: 40000.0 (allowed -32768 to 32767)"},
        {[](Json& d) { d["mapDelayNeuron"][1] = 32767; }, "accepted"},
        {[](Json& d) { d["mapDelayNeuron"][1] = 32768; }, prefix + "mapDelayNeuron[1]: 32768 (allowed -32768 to 32767)"},
        {[](Json& d) { d["mapRhytmicNeuron"][0] = -70000.0; },
         prefix + "mapRhytmicNeuron[0]: -70000 (allowed -32768 to 32767)"},
        {[&](Json& d) { d["mapDistanceLimitNeuron"][distance] = "1_@_40000"; },
         prefix + "mapDistanceLimitNeuron[" + distance + "]: 1_@_40000 (allowed -32768 to 32767)"},
        {[&](Json& d) { d["mapSpeakerNeuron"][speaker] = 4978.0; }, "accepted"},
        {[&](Json& d) { d["mapSpeakerNeuron"][speaker] = 65536.0; },
         prefix + "mapSpeakerNeuron[" + speaker + "]: 65536.0 (allowed -32768 to 32767)"},
        {[&](Json& d) { d["mapConnectome"][conn] = 1e9; }, "accepted"},
        // Whole numbers past the 64-bit range are shown as the document has them.
        {[](Json& d) { d["mapDelayNeuron"][1] = 1e300; }, prefix + "mapDelayNeuron[1]: 1e+300 (allowed -32768 to 32767)"},
        {[](Json& d) { d["mapCountingNeuron"][0] = -1e19; },
         prefix + "mapCountingNeuron[0]: -10000000000000000000.0 (allowed -32768 to 32767)"},
        {[](Json& d) { d["mapRhytmicNeuron"][0] = std::uint64_t{10000000000000000000u}; },
         prefix + "mapRhytmicNeuron[0]: 10000000000000000000 (allowed -32768 to 32767)"},
        {[&](Json& d) { d["mapSensoryNeuron"][eye] = -9223372036854775808.0; },
         prefix + "mapSensoryNeuron[" + eye + "]: -9223372036854775808 (allowed -32768 to 32767)"},
        {[&](Json& d) { d["mapSensoryNeuron"][eye] = 9223372036854775808.0; },
         prefix + "mapSensoryNeuron[" + eye + "]: 9223372036854776000.0 (allowed -32768 to 32767)"},
    };
    for (const auto& c : cases) {
        // Each case mutates a fresh copy of the sample, so one case's change never reaches the
        // next.
        Json document = brain.v2();
        c.mutate(document);
        EXPECT_EQ(outcome(document), c.message);
    }
}

}  // namespace
