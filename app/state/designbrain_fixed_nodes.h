#pragma once

#include <QSizeF>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "canvas/domain/model/canvas_view.h"
#include "canvas/domain/model/infinite_canvas_node.h"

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

// The child of a fixed node: a transparent box that draws nothing; the
// lights node's box carries the element key "initial-graph-led-paint".
class TransparentBox : public CanvasView {
public:
    explicit TransparentBox(QSizeF box, QString elementKey = {}) : box(box), elementKey(std::move(elementKey)) {}
    void paint(QPainter&, const QSizeF&) override {}
    // Nothing drawn never changes: the canvas keeps its picture of the neurons around it.
    std::optional<std::uint64_t> paintSignature() const override { return 0; }
    const QSizeF box;
    const QString elementKey;
};

// The page's fixed canvas nodes. They are the canvas nodes themselves: the
// canvas set-up puts these very objects into the controller's list, so the
// layout's offsets and the drawn neurons it attaches are seen through them.
struct DesignBrainFixedNodes {
    // Built by the canvas set-up: the link-tail handle at list position 0.
    NodePtr tailNode;
    // Position 1. The constructor's node has no value; the canvas set-up
    // replaces it by one placed at the window's far corner, value -2.
    NodePtr nodeViewport;
    NodePtr nodeDistanceSensor;
    NodePtr nodeRightEyeSensor;
    NodePtr nodeLeftMotorForward;
    NodePtr nodeRightMotorForward;
    NodePtr nodeLeftMotorBackward;
    NodePtr nodeRightMotorBackward;
    NodePtr nodeMicrophoneSensor;
    NodePtr nodeSpeaker;
    NodePtr nodeLed;
    NodePtr nodeRedLed;
    NodePtr nodeGreenLed;
    NodePtr nodeBlueLed;

    // Builds the twelve per-page nodes and the viewport node around the shared
    // viewport key; the left eye is the process's own (makeLeftEye).
    static DesignBrainFixedNodes build(const NodeKey& viewportKey);
    // The thirteen robot nodes in canvas order, positions 2 to 14 (the left eye at 3).
    std::vector<NodePtr> robotNodesInListOrder(const NodePtr& leftEye) const;
    // The left eye node shared by every page of the process.
    static NodePtr makeLeftEye();
    // The viewport node: no drawing, never moved.
    static NodePtr makeViewport(const NodeKey& key, std::optional<int> value, QPointF offset);
};

}  // namespace lv
