#pragma once

#include <QColor>
#include <QPointF>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "app/state/change_notifier.h"
#include "app/state/designbrain_page_fields.h"
#include "canvas/domain/model/canvas_view.h"
#include "canvas/domain/model/infinite_canvas_node.h"
#include "canvas/presentation/view/inline_painter.h"
#include "core/foundation/clock.h"

namespace lv {

class GeneralSensorPainter;

// What the link-tail handle reads of its page when it paints.
struct AxonTailHooks {
    // The handle is drawn only in axon-drawing mode.
    std::function<bool()> isDrawTail;
    // The style of the selected neuron, which picks the head's shape.
    std::function<QString()> neuronStyle;
    // The engine index of the first selected node; none without a selection.
    std::function<std::optional<int>()> selectedIndex;
    // That neuron's spike notifier; null outside the notifier list.
    std::function<std::shared_ptr<ValueNotifier<std::int64_t>>(int index)> spikeNotifier;
    // Asks the canvas to paint again while a flash fades.
    std::function<void()> repaint;
};

// The child of the link-tail handle: a line up to the neuron it hangs from and
// a head, a triangle for an excitatory neuron and a ring for an inhibitory
// one. The head flashes green (excitatory) or red (inhibitory) fading to
// white over 750 ms each time the selected neuron spikes.
class AxonTailPainter : public CanvasView {
public:
    static constexpr QRgb kRimColor = 0xFFFD8164;
    static constexpr QRgb kExcitatoryFlash = 0xFF00FF00;
    static constexpr int kFlashMs = 750;
    // The handle sits this far below its neuron; the line reaches back up.
    static constexpr double kTipRise = 40.0;

    AxonTailPainter(std::shared_ptr<TailHeadState> head, AxonTailHooks hooks, const Clock& clock,
                    TimerFactory& timers);
    ~AxonTailPainter() override;
    AxonTailPainter(const AxonTailPainter&) = delete;
    AxonTailPainter& operator=(const AxonTailPainter&) = delete;

    void paint(QPainter& painter, const QSizeF& size) override;
    // A hidden tail draws nothing; a shown one follows its flash and is drawn afresh.
    std::optional<std::uint64_t> paintSignature() const override;
    // The colour the head has now: white without a spike source, else the flash's.
    QColor headColor();
    // The painter of the handle's drawing with its head in `colour`.
    InlinePainter buildTail(QColor colour) const;

private:
    void follow(std::optional<int> index);
    void onSpike();
    void stopFollowing();

    std::shared_ptr<TailHeadState> head_;
    AxonTailHooks hooks_;
    const Clock& clock_;
    TimerFactory& timers_;
    std::optional<int> followedIndex_;
    std::shared_ptr<ValueNotifier<std::int64_t>> notifier_;
    int notifierListener_ = 0;
    QColor flashFrom_;
    std::optional<std::int64_t> flashStartMs_;
    std::unique_ptr<TimerHandle> flashTicker_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// The move constraint of the canvas: a user neuron may only be dragged where
// all eight probes around it (24 along the axes, 18 on the diagonals) lie
// inside the brain's outline. Fixed nodes, and neurons labelled after a sensor
// or actuator, move freely. Returns the offset to use: the proposed one, or
// the node's current one when the move is refused. Without an outline (the
// drop targets are not built yet) every constrained move is refused.
QPointF constrainToBrainOutline(const InfiniteCanvasNode& node, QPointF proposed, const GeneralSensorPainter* outline,
                                double brainHomeX, double brainScale, double zoneOffsetY);

}  // namespace lv
