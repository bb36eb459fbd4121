#pragma once

#include <QPointF>
#include <QSizeF>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "canvas/domain/model/node_key.h"

namespace lv {

// An identity key whose text is "[#" + a short hash + "]"; each one is new.
class UniqueKey {
public:
    UniqueKey();
    const QString& text() const { return text_; }
    std::uint64_t id() const { return id_; }
    friend bool operator==(const UniqueKey& a, const UniqueKey& b) { return a.id_ == b.id_; }

private:
    std::uint64_t id_;
    QString text_;
};

// A key that a test or a painter can look an element up by: a label and a unique identity.
struct ElementKey {
    explicit ElementKey(QString label = {}) : label(std::move(label)) {}
    QString label;
    UniqueKey key;
};

// One fixed canvas node as the page builds it, before the canvas set-up puts
// the fifteen nodes into the canvas controller's list.
struct FixedNodeRecord {
    // The identity its canvas node carries.
    NodeKey key = NodeKey::create();
    std::optional<int> value;  // the viewport node has none until it is placed
    QString tooltipName;
    QSizeF size;
    int sensory = 1;
    int isExcitatory = 1;
    bool movable = false;
    bool clipped = false;
    QString label;
    QString valKey;
    QPointF offset;
    QSizeF childBox;        // the transparent child box
    QString childElementKey;  // "initial-graph-led-paint" on the lights node
};
using FixedNode = std::shared_ptr<FixedNodeRecord>;

// The page's fixed nodes in their canvas-list positions 1 to 14 (position 0,
// the link-tail handle, is built by the canvas set-up).
struct DesignBrainFixedNodes {
    FixedNode nodeViewport;
    FixedNode nodeDistanceSensor;
    FixedNode nodeRightEyeSensor;
    FixedNode nodeLeftMotorForward;
    FixedNode nodeRightMotorForward;
    FixedNode nodeLeftMotorBackward;
    FixedNode nodeRightMotorBackward;
    FixedNode nodeMicrophoneSensor;
    FixedNode nodeSpeaker;
    FixedNode nodeLed;
    FixedNode nodeRedLed;
    FixedNode nodeGreenLed;
    FixedNode nodeBlueLed;

    // Builds the twelve per-page nodes and the viewport node around the shared
    // viewport key; the left eye is the process's own (makeLeftEye).
    static DesignBrainFixedNodes build(const NodeKey& viewportKey);
    // Nodes at list positions 1 to 14 (the left eye is at 3).
    std::vector<FixedNode> inListOrder(const FixedNode& leftEye) const;
    // The left eye node shared by every page of the process.
    static FixedNode makeLeftEye();
};

}  // namespace lv
