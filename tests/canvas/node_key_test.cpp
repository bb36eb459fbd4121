/*
 * Tests how node keys are made, formatted and kept apart, and how edge records, node records and
 * the key-indexed node list behave. NodeKey::create yields keys whose text() is a bracketed
 * five-digit lower-case hex tag built from shortHash(). The registry tests feed NodeKeyRegistry a
 * scripted proposal source so collisions happen on demand. The list test checks that indexOf and
 * find stay right after erase, insert, set, push_back, removeIf and truncate.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <unordered_set>
#include <vector>

#include "canvas/domain/model/infinite_canvas_edge.h"
#include "canvas/domain/model/infinite_canvas_node.h"
#include "canvas/domain/model/node_list.h"

using namespace lv;

TEST(NodeKey, TextIsHashInSquareBracketsWithFiveLowerCaseHexDigits) {
    // Anchored at both ends, so any extra character, upper-case digit or a sixth digit fails the
    // match.
    const QRegularExpression format(QStringLiteral("^\\[#[0-9a-f]{5}\\]$"));
    for (int i = 0; i < 200; ++i) {
        const NodeKey key = NodeKey::create();
        EXPECT_TRUE(format.match(key.text()).hasMatch()) << key.text().toStdString();
        // The text must come from shortHash() alone, through the same formatter tested directly
        // below.
        EXPECT_EQ(key.text(), nodeKeyText(key.shortHash()));
    }
    // Values are zero-padded to five digits, so 0x00a3f keeps its leading zeros.
    EXPECT_EQ(nodeKeyText(0x00a3f), QStringLiteral("[#00a3f]"));
    EXPECT_EQ(nodeKeyText(0xfffff), QStringLiteral("[#fffff]"));
}

TEST(NodeKey, LiveKeysNeverShareATextAndComparedByIdentity) {
    // 20,000 live keys in a 20-bit space would collide about 190 times if the
    // texts were plain hashes; every per-neuron map depends on them being apart.
    std::vector<NodeKey> keys;
    // insert().second is false when the text was already present, which flags a duplicate.
    std::unordered_set<QString> texts;
    for (int i = 0; i < 20000; ++i) {
        keys.push_back(NodeKey::create());
        EXPECT_TRUE(texts.insert(keys.back().text()).second) << "duplicate " << keys.back().text().toStdString();
    }
    // A copy must compare and hash equal to its source, while two separately created keys stay
    // unequal.
    const NodeKey copy = keys[7];
    EXPECT_EQ(copy, keys[7]);
    EXPECT_NE(keys[7], keys[8]);
    EXPECT_EQ(std::hash<NodeKey>{}(copy), std::hash<NodeKey>{}(keys[7]));
}

TEST(NodeKeyRegistry, SkipsValuesHeldByLiveKeysAndReusesReleasedOnes) {
    // The candidate source proposes values that collide on purpose.
    std::vector<std::uint32_t> proposals{5, 5, 7, 5, 0x100005, 9};
    // Taking next modulo the list size cycles through the proposals, and setting next back to 0
    // replays them from the start.
    std::size_t next = 0;
    NodeKeyRegistry registry([&] { return proposals[next++ % proposals.size()]; });

    EXPECT_EQ(registry.acquire(), 5u);
    EXPECT_EQ(registry.acquire(), 7u);  // second 5 is taken
    EXPECT_EQ(registry.acquire(), 9u);  // 5 and 0x100005 (5 in 20 bits) are taken
    EXPECT_EQ(registry.liveCount(), 3u);
    // Releasing 5 frees it, so after the rewind the first proposal, 5, is accepted again.
    registry.release(5);
    next = 0;
    EXPECT_EQ(registry.acquire(), 5u);
}

TEST(NodeKeyRegistry, AStuckSourceStillTerminatesWithAFreeValue) {
    // The source only ever proposes 42, so 100 distinct results show that acquire finds other free
    // values when proposals repeat.
    NodeKeyRegistry registry([] { return 42u; });
    std::unordered_set<std::uint32_t> values;
    for (int i = 0; i < 100; ++i) EXPECT_TRUE(values.insert(registry.acquire()).second);
}

TEST(NodeKey, ConnectionKeysJoinTheTwoTexts) {
    const NodeKey a = NodeKey::create(), b = NodeKey::create();
    // The plain key joins the two texts with "_" and the file key with "_#_", source first in
    // both.
    EXPECT_EQ(connectionKey(a, b), a.text() + "_" + b.text());
    EXPECT_EQ(connectionFileKey(a, b), a.text() + "_#_" + b.text());
    InfiniteCanvasEdge edge(a, b);
    EXPECT_EQ(edge.connectionKey(), connectionKey(a, b));
}

TEST(CanvasRecords, NewEdgeAndNodeCarryTheirDefaults) {
    InfiniteCanvasEdge edge(NodeKey::create(), NodeKey::create());
    EXPECT_EQ(edge.curvature, 0);
    EXPECT_EQ(edge.connectionStrength, 0.0);
    EXPECT_FALSE(edge.color.has_value());
    EXPECT_FALSE(edge.label.has_value());
    EXPECT_EQ(edge.flashStamp, 0);
    EXPECT_FALSE(edge.isLedEdge);

    InfiniteCanvasNode node(nullptr, NodeKey::create(), QPointF(1, 2), QSizeF(20, 20));
    EXPECT_EQ(node.isExcitatory, 1);
    EXPECT_EQ(node.isSensory, 0);
    EXPECT_TRUE(node.allowMove);
    EXPECT_TRUE(node.valKey.isEmpty());
    // A node's id() is its key's text.
    EXPECT_EQ(node.id(), node.key.text());
    EXPECT_EQ(node.syntheticNeuron, nullptr);
}

TEST(CanvasRecords, UpdateMovesOnlyMovableNodesButAlwaysResizes) {
    struct Case {
        bool allowMove;
        std::optional<QPointF> offset;
        std::optional<QSizeF> size;
        QPointF expectedOffset;
        QSizeF expectedSize;
    };
    // Moving is gated by allowMove and resizing is not; a nullopt argument leaves that field
    // unchanged, as the fourth case keeps offset (1,1).
    const Case cases[] = {
        {true, QPointF(5, 6), std::nullopt, QPointF(5, 6), QSizeF(24, 24)},
        {false, QPointF(5, 6), std::nullopt, QPointF(1, 1), QSizeF(24, 24)},
        {false, QPointF(5, 6), QSizeF(0, 0), QPointF(1, 1), QSizeF(0, 0)},
        {true, std::nullopt, QSizeF(0, 0), QPointF(1, 1), QSizeF(0, 0)},
    };
    for (const auto& c : cases) {
        InfiniteCanvasNode node(nullptr, NodeKey::create(), QPointF(1, 1), QSizeF(24, 24),
                                InfiniteCanvasNode::Options().movable(c.allowMove));
        node.update(c.offset, c.size);
        EXPECT_EQ(node.offset, c.expectedOffset);
        EXPECT_EQ(node.size, c.expectedSize);
    }
}

// Trace: erasing a gives [b,c]; inserting d gives [d,b,c]; set(1,c) gives [d,c,c]; push_back(b)
// gives [d,c,c,b]; removeIf drops both c entries, giving [d,b]; truncate(1) leaves [d].
TEST(NodeList, KeyLookupFollowsEveryKindOfChange) {
    auto make = [] { return std::make_shared<InfiniteCanvasNode>(nullptr, NodeKey::create(), QPointF(), QSizeF()); };
    NodeList list{make(), make(), make()};
    const NodePtr a = list[0], b = list[1], c = list[2];
    EXPECT_EQ(list.indexOf(c->key), 2);

    list.eraseFirst(a->key);
    EXPECT_EQ(list.indexOf(a->key), -1);
    EXPECT_EQ(list.indexOf(c->key), 1);

    const NodePtr d = make();
    list.insert(0, d);
    EXPECT_EQ(list.indexOf(b->key), 1);
    list.set(1, c);  // c now appears twice: the first occurrence wins
    EXPECT_EQ(list.indexOf(c->key), 1);
    EXPECT_EQ(list.indexOf(b->key), -1);

    list.push_back(b);
    EXPECT_EQ(list.find(b->key), b);
    EXPECT_EQ(list.removeIf([&](const NodePtr& n) { return n == c; }), 2u);
    EXPECT_EQ(list.indexOf(b->key), 1);
    list.truncate(1);
    EXPECT_EQ(list.find(b->key), nullptr);
}
