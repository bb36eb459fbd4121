/*
 * Builds the page's fixed canvas nodes and gives UniqueKey its text. Each fixed robot node is an
 * immovable, sensory, excitatory InfiniteCanvasNode with a fresh NodeKey, a 15 by 15
 * TransparentBox child, a square side, and an engine value. The viewport node has zero size,
 * sensory 0, and a caller-given key. build fills every field except tailNode.
 * robotNodesInListOrder places the caller's left eye second.
 */
#include "app/state/designbrain_fixed_nodes.h"

#include <atomic>

namespace lv {
namespace {

// A bijective scramble of a counter, so consecutive keys do not look alike and never collide.
std::uint64_t scramble(std::uint64_t x) {
    // Each round folds the high half into the low half, multiplies, and keeps the low 32 bits, so
    // the result always fits in 32 bits.
    x = (x ^ (x >> 16)) * 0x45d9f3bULL & 0xFFFFFFFFULL;
    x = (x ^ (x >> 16)) * 0x45d9f3bULL & 0xFFFFFFFFULL;
    return (x ^ (x >> 16)) & 0xFFFFFFFFULL;
}

// The value is the node's engine index. A side of 0, used for the right eye, gives it no area on
// the drawing.
NodePtr fixedNode(int value, double side, const QString& elementKey = {}) {
    auto node = std::make_shared<InfiniteCanvasNode>(
        std::make_shared<TransparentBox>(QSizeF(15, 15), elementKey), NodeKey::create(), QPointF(0, 0),
        QSizeF(side, side), InfiniteCanvasNode::Options().movable(false).sensory(1).withValue(value));
    node->isExcitatory = 1;
    return node;
}

}  // namespace

// Because the counter is atomic and starts at 1, keys made on different threads still get distinct
// ids. The text is the scrambled id in lowercase hex, zero-padded to at least five digits. For
// example, a scrambled value of 0x3f gives "[#0003f]", and values above five hex digits make
// longer text.
UniqueKey::UniqueKey() {
    static std::atomic<std::uint64_t> counter{1};
    id_ = counter.fetch_add(1);
    text_ = QStringLiteral("[#%1]").arg(scramble(id_), 5, 16, QLatin1Char('0'));
}

// Each call builds a new node with value 1; sharing one across pages is left to the caller.
NodePtr DesignBrainFixedNodes::makeLeftEye() { return fixedNode(1, 20); }

NodePtr DesignBrainFixedNodes::makeViewport(const NodeKey& key, std::optional<int> value, QPointF offset) {
    return std::make_shared<InfiniteCanvasNode>(std::make_shared<TransparentBox>(QSizeF(0, 0)), key, offset,
                                                QSizeF(0, 0),
                                                InfiniteCanvasNode::Options().movable(false).sensory(0).withValue(value));
}

// The robot nodes take values 0 and 2 to 12, with value 1 left to the left eye. The viewport
// starts with no value at the origin.
DesignBrainFixedNodes DesignBrainFixedNodes::build(const NodeKey& viewportKey) {
    DesignBrainFixedNodes nodes;
    nodes.nodeViewport = makeViewport(viewportKey, std::nullopt, QPointF(0, 0));
    nodes.nodeDistanceSensor = fixedNode(0, 20);
    // The right eye has no place on the drawing; it only keeps engine index 2.
    nodes.nodeRightEyeSensor = fixedNode(2, 0);
    nodes.nodeLeftMotorForward = fixedNode(5, 20);
    nodes.nodeRightMotorForward = fixedNode(6, 20);
    nodes.nodeLeftMotorBackward = fixedNode(7, 20);
    nodes.nodeRightMotorBackward = fixedNode(8, 20);
    nodes.nodeMicrophoneSensor = fixedNode(3, 20);
    nodes.nodeSpeaker = fixedNode(4, 20);
    nodes.nodeLed = fixedNode(9, 20, QStringLiteral("initial-graph-led-paint"));
    nodes.nodeRedLed = fixedNode(10, 20);
    nodes.nodeGreenLed = fixedNode(11, 20);
    nodes.nodeBlueLed = fixedNode(12, 20);
    return nodes;
}

// Thirteen entries, whose values in list order are 0, 1, 2, 5, 6, 7, 8, 3, 4, 9, 10, 11, 12.
std::vector<NodePtr> DesignBrainFixedNodes::robotNodesInListOrder(const NodePtr& leftEye) const {
    return {nodeDistanceSensor,     leftEye,        nodeRightEyeSensor, nodeLeftMotorForward, nodeRightMotorForward,
            nodeLeftMotorBackward,  nodeRightMotorBackward, nodeMicrophoneSensor, nodeSpeaker, nodeLed,
            nodeRedLed,             nodeGreenLed,   nodeBlueLed};
}

}  // namespace lv
