#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <memory>
#include <optional>

#include "canvas/domain/model/canvas_view.h"
#include "canvas/domain/model/node_key.h"

namespace lv {

class SyntheticNeuron;

enum class ClipBehavior { none, hardEdge, antiAlias, antiAliasWithSaveLayer };

// One canvas node: a neuron, a fixed robot sensor or actuator, the link-tail
// handle or the viewport marker. A plain record; the controller owns the list.
class InfiniteCanvasNode {
public:
    struct Options {
        bool allowMove = true;
        int isSensory = 0;
        std::optional<QString> label{};
        std::optional<int> value{};

        Options& movable(bool v) { allowMove = v; return *this; }
        Options& sensory(int v) { isSensory = v; return *this; }
        Options& withLabel(const std::optional<QString>& v) {
            if (v) label.emplace(*v); else label.reset();
            return *this;
        }
        Options& withValue(std::optional<int> v) { value = v; return *this; }
    };

    InfiniteCanvasNode(std::shared_ptr<CanvasView> child, NodeKey key, QPointF offset, QSizeF size)
        : InfiniteCanvasNode(std::move(child), std::move(key), offset, size, Options{}) {}
    InfiniteCanvasNode(std::shared_ptr<CanvasView> child, NodeKey key, QPointF offset, QSizeF size, Options options);

    // 1 excitatory, 0 inhibitory.
    int isExcitatory = 1;
    // 1 for the thirteen fixed robot nodes.
    int isSensory = 0;
    const NodeKey key;
    // The key text this node had in the brain document it was loaded from.
    QString valKey;
    QSizeF size;
    QPointF offset;
    std::optional<QString> label;
    // Kind number: -2 viewport, -1 tail handle, 0..12 fixed nodes, else a running number.
    std::optional<int> value;
    std::shared_ptr<CanvasView> child;
    bool allowMove = true;
    ClipBehavior clipBehavior = ClipBehavior::none;
    // The drawn neuron, set once by the node's creator; null until then.
    std::shared_ptr<SyntheticNeuron> syntheticNeuron;

    QString id() const { return key.text(); }
    QPointF center() const { return offset + QPointF(size.width() / 2.0, size.height() / 2.0); }
    QRectF rect() const { return QRectF(offset, size); }

    // A given offset applies only while the node may move; a given size always applies.
    void update(std::optional<QPointF> newOffset = std::nullopt, std::optional<QSizeF> newSize = std::nullopt);
};

using NodePtr = std::shared_ptr<InfiniteCanvasNode>;

}  // namespace lv
