/*
 * Builds the fixed canvas nodes of the design page and the process-wide identity keys. fixedNode
 * makes one shared record with a value, a tooltip name, a square size and a 15 by 15 child box.
 * build assembles the viewport node around a given key plus the twelve per-page nodes, and
 * inListOrder puts the separately made left eye between the distance sensor and the right eye.
 * UniqueKey draws its ids from one atomic counter shared by the whole process.
 */
#include "app/pages/designbrain_fixed_nodes.h"

#include <atomic>

namespace lv {
namespace {

// A bijective scramble of a counter, so consecutive keys do not look alike and never collide.
std::uint64_t scramble(std::uint64_t x) {
    // Each step mixes the high bits into the low ones and keeps 32 bits, so the result always fits
    // in 32 bits.
    x = (x ^ (x >> 16)) * 0x45d9f3bULL & 0xFFFFFFFFULL;
    x = (x ^ (x >> 16)) * 0x45d9f3bULL & 0xFFFFFFFFULL;
    return (x ^ (x >> 16)) & 0xFFFFFFFFULL;
}

// side is used for both width and height, so 20 gives a 20 by 20 node.
FixedNode fixedNode(int value, const QString& name, double side) {
    auto node = std::make_shared<FixedNodeRecord>();
    node->value = value;
    node->tooltipName = name;
    node->size = QSizeF(side, side);
    node->childBox = QSizeF(15, 15);
    return node;
}

}  // namespace

// fetch_add hands out distinct ids even when keys are built on several threads, and equality
// compares only these ids. The text is the scrambled id in hex, zero-padded to at least five
// digits: a scramble of 0x3f gives "[#0003f]".
UniqueKey::UniqueKey() {
    static std::atomic<std::uint64_t> counter{1};
    id_ = counter.fetch_add(1);
    text_ = QStringLiteral("[#%1]").arg(scramble(id_), 5, 16, QLatin1Char('0'));
}

FixedNode DesignBrainFixedNodes::makeLeftEye() { return fixedNode(1, QStringLiteral("Eye Sensor"), 20); }

// Unlike the other nodes, the viewport takes the caller's key instead of a new one, has sensory 0,
// zero sizes and no value.
DesignBrainFixedNodes DesignBrainFixedNodes::build(const NodeKey& viewportKey) {
    DesignBrainFixedNodes nodes;
    auto viewport = std::make_shared<FixedNodeRecord>();
    viewport->key = viewportKey;
    viewport->tooltipName = QStringLiteral("viewport");
    viewport->sensory = 0;
    viewport->size = QSizeF(0, 0);
    viewport->childBox = QSizeF(0, 0);
    nodes.nodeViewport = viewport;
    nodes.nodeDistanceSensor = fixedNode(0, QStringLiteral("Distance Sensor"), 20);
    nodes.nodeRightEyeSensor = fixedNode(2, QStringLiteral("Right Eye"), 0);
    nodes.nodeLeftMotorForward = fixedNode(5, QStringLiteral("Left Motor (Forward)"), 20);
    nodes.nodeRightMotorForward = fixedNode(6, QStringLiteral("Right Motor (Forward)"), 20);
    nodes.nodeLeftMotorBackward = fixedNode(7, QStringLiteral("Left Motor (Backward)"), 20);
    nodes.nodeRightMotorBackward = fixedNode(8, QStringLiteral("Right Motor (Backward)"), 20);
    nodes.nodeMicrophoneSensor = fixedNode(3, QStringLiteral("Microphone"), 20);
    nodes.nodeSpeaker = fixedNode(4, QStringLiteral("Speaker"), 20);
    nodes.nodeLed = fixedNode(9, QStringLiteral("Lights"), 20);
    nodes.nodeLed->childElementKey = QStringLiteral("initial-graph-led-paint");
    nodes.nodeRedLed = fixedNode(10, QStringLiteral("Red Led"), 20);
    nodes.nodeGreenLed = fixedNode(11, QStringLiteral("Green Led"), 20);
    nodes.nodeBlueLed = fixedNode(12, QStringLiteral("Blue Led"), 20);
    return nodes;
}

// Returns fourteen nodes; vector index 0 holds list position 1, so the left eye at index 2 is
// position 3.
std::vector<FixedNode> DesignBrainFixedNodes::inListOrder(const FixedNode& leftEye) const {
    return {nodeViewport,          nodeDistanceSensor,     leftEye,          nodeRightEyeSensor,
            nodeLeftMotorForward,  nodeRightMotorForward,  nodeLeftMotorBackward, nodeRightMotorBackward,
            nodeMicrophoneSensor,  nodeSpeaker,            nodeLed,          nodeRedLed,
            nodeGreenLed,          nodeBlueLed};
}

}  // namespace lv
