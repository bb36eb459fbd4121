/*
 * Tests the key translation applied when an older document is loaded. LoadKeyMap pairs each saved
 * key with its new key. translateLoadedNeuron re-keys per-node maps, and translateLoadedMap
 * re-keys connection maps whose keys join two saved keys with an underscore. Entries whose keys do
 * not resolve are dropped, and the results follow the input's order.
 */
#include <gtest/gtest.h>

#include "core/brain_codec/brain_key_translation.h"

using namespace lv;

namespace {

// Flattens the ordered map into pairs, so the comparisons check order as well as content.
std::vector<std::pair<std::string, std::string>> entries(const OrderedMap<std::string, std::string>& map) {
    return {map.begin(), map.end()};
}

TEST(TranslateLoadedNeuron, ReKeysTrimsAndDropsUnknownKeys) {
    const LoadKeyMap keys = {{"node_13", "[#0000a]"}, {"[#old14]", "[#0000b]"}, {"15", "[#0000c]"}};
    const Json map = Json::parse(R"({"node_13":" Inhibitory ","[#gone]":"Quiet","[#old14]":"Highly active",
                                     "15":7,"node_13 ":"x"})");
    // "[#gone]" and the key "node_13 " with a trailing space are not in the key map, so they are
    // dropped. Text values are trimmed, and the number 7 becomes the text "7".
    EXPECT_EQ(entries(translateLoadedNeuron(map, keys)),
              (std::vector<std::pair<std::string, std::string>>{
                  {"[#0000a]", "Inhibitory"}, {"[#0000b]", "Highly active"}, {"[#0000c]", "7"}}));
    // With the third argument true, retired types are replaced: "Inhibitory" becomes "Quiet" while
    // "Highly active" is kept.
    EXPECT_EQ(entries(translateLoadedNeuron(map, keys, true)),
              (std::vector<std::pair<std::string, std::string>>{
                  {"[#0000a]", "Quiet"}, {"[#0000b]", "Highly active"}, {"[#0000c]", "7"}}));
}

TEST(TranslateLoadedNeuron, MigratesEveryRetiredTypeAndLetsALaterEntryWin) {
    const LoadKeyMap keys = {{"a", "[#1]"}, {"b", "[#2]"}, {"c", "[#3]"}, {"d", "[#4]"}, {"e", "[#1]"}};
    const Json map = Json::parse(R"({"a":"Excitatory","b":"Positive","c":"Negative","d":"Delay","e":"Custom"})");
    // "a" and "e" both map to "[#1]", so "Custom" overwrites "Excitatory" but the entry keeps its
    // first place. "Positive" and "Negative" become "Quiet", and "Delay" is kept.
    EXPECT_EQ(entries(translateLoadedNeuron(map, keys, true)),
              (std::vector<std::pair<std::string, std::string>>{
                  {"[#1]", "Custom"}, {"[#2]", "Quiet"}, {"[#3]", "Quiet"}, {"[#4]", "Delay"}}));
}

TEST(TranslateLoadedMap, SplitsOldKeysThatContainUnderscoresThemselves) {
    const LoadKeyMap keys = {{"node_1", "[#00001]"}, {"node_13", "[#0000d]"}, {"node_1_node", "[#fffff]"},
                             {"13", "[#0000e]"}};
    const Json map = Json::parse(R"({"node_1_node_13":25.0,"node_13_node_1":-3,"node_1_node_99":1,
                                     "13_node_1":"1_@_8","[#zz]_node_1":2})");
    // "node_1_node_13" could also split as "node_1_node" + "13", but the earlier key "node_1"
    // wins. Values are copied unchanged, including the text "1_@_8", and keys with an unknown half
    // are dropped.
    EXPECT_EQ(translateLoadedMap(map, keys).dump(),
              R"({"[#00001]_[#0000d]":25.0,"[#0000d]_[#00001]":-3,"[#0000e]_[#00001]":"1_@_8"})");
}

TEST(TranslateLoadedMap, TheEarliestKeyOfTheKeyMapDecidesAnAmbiguousSplit) {
    // "a_b_c" reads as a + "b_c" or as "a_b" + c; the key map's order decides.
    const Json map = Json::parse(R"({"a_b_c":1})");
    const LoadKeyMap aFirst = {{"a", "[#A]"}, {"a_b", "[#AB]"}, {"b_c", "[#BC]"}, {"c", "[#C]"}};
    const LoadKeyMap abFirst = {{"a_b", "[#AB]"}, {"a", "[#A]"}, {"b_c", "[#BC]"}, {"c", "[#C]"}};
    EXPECT_EQ(translateLoadedMap(map, aFirst).dump(), R"({"[#A]_[#BC]":1})");
    EXPECT_EQ(translateLoadedMap(map, abFirst).dump(), R"({"[#AB]_[#C]":1})");
}

TEST(TranslateLoadedMap, KeysOfAnyLengthAreSplitInOnePass) {
    // Two million underscores can only split into halves of one million and 999999 underscores,
    // and the second half is no key. So that entry maps to nothing, while the other two resolve.
    const std::string longKey(1'000'000, '_');
    const LoadKeyMap keys = {{"a", "[#A]"}, {longKey, "[#L]"}};
    Json map = Json::object();
    map[std::string(2'000'000, '_')] = 1;
    map["a_" + longKey] = 2;
    map[longKey + "_a"] = 3;
    EXPECT_EQ(translateLoadedMap(map, keys).dump(), R"({"[#A]_[#L]":2,"[#L]_[#A]":3})");
}

}  // namespace
