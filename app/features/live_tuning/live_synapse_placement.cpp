/*
 * Builds the Qt widget layers that place the live-tuning pieces on screen: the canvas view and pin
 * overlay cut to the canvas rectangle, the live panel at the card rectangle, overlay controls
 * stacked over the bottom bar, and the desktop card at a given rectangle. Every layer gets its key
 * as object name and a translucent background. Rect layers fill their geometry through a
 * zero-margin vertical layout, while clipped layers reparent their content and shift it by the
 * negative top-left corner so it keeps its screen position.
 */
#include "app/features/live_tuning/live_synapse_placement.h"

#include <QStackedLayout>
#include <QVBoxLayout>

#include "app/features/live_panel/live_panel_layers.h"

namespace lv {

LiveSynapseRectLayer::LiveSynapseRectLayer(const QString& key, const QRectF& rect, QWidget* content, QWidget* parent)
    : QWidget(parent), content_(content) {
    setObjectName(key);
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Null content leaves an empty transparent layer at the rectangle.
    if (content) layout->addWidget(content);
    // toRect rounds the rectangle to whole pixels.
    setGeometry(rect.toRect());
}

LiveSynapseClippedLayer::LiveSynapseClippedLayer(const QString& key, const QRectF& clip, QSizeF screen,
                                                 QWidget* content, QWidget* parent)
    : QWidget(parent), content_(content) {
    setObjectName(key);
    setAttribute(Qt::WA_TranslucentBackground);
    const QRect bounds = clip.toRect();
    setGeometry(bounds);
    // A widget never paints outside its parent: this layer is the clip.
    if (content) {
        content->setParent(this);
        // Example: a clip at (0, 100) puts the screen-sized content at (0, -100), so a point drawn
        // at screen y 150 shows at layer y 50, the same place on screen.
        content->setGeometry(QRect(-bounds.topLeft(), screen.toSize()));
        content->show();
    }
}

PhoneLiveSynapseInspectorPageComposition::PhoneLiveSynapseInspectorPageComposition(
    const PhoneLiveSynapseInspectorLayout& layout, QSizeF screen, QWidget* canvasView,
    const std::vector<QWidget*>& layers, QWidget* parent)
    : QWidget(parent) {
    setObjectName(kKey);
    setAttribute(Qt::WA_TranslucentBackground);
    resize(screen.toSize());
    // Created first so the canvas sits lowest; each later layer is raised above the ones before it
    // in vector order, and null entries are skipped.
    canvas_ = new LiveSynapseClippedLayer(kCanvasKey, layout.canvasRect, screen, canvasView, this);
    for (QWidget* layer : layers) {
        if (!layer) continue;
        layer->setParent(this);
        layer->raise();
        layer->show();
    }
}

QWidget* PhoneLiveSynapseInspectorDock::build(const PhoneLiveSynapseInspectorCompactSurface& surface,
                                              QWidget* livePanel) {
    // An invalid surface gets livePanel back unwrapped, with no layer built.
    if (!surface.isValid()) return livePanel;
    return new LiveSynapseRectLayer(kKey, surface.layout.cardRect, livePanel);
}

LiveSynapseRectLayer* PhoneLiveSynapseInspectorReservedControls::build(const PhoneLiveSynapseInspectorLayout& layout,
                                                                       const std::vector<QWidget*>& controls) {
    auto* stack = new QWidget;
    stack->setAttribute(Qt::WA_TranslucentBackground);
    auto* stacked = new QStackedLayout(stack);
    // StackAll shows every control at once, one over another, instead of only the current page.
    stacked->setStackingMode(QStackedLayout::StackAll);
    for (QWidget* control : controls)
        if (control) stacked->addWidget(control);
    return new LiveSynapseRectLayer(kKey, layout.bottomBarRect, stack);
}

QWidget* positionPlayLiveTuningDesktopSurface(const QRectF& rect, const std::function<QWidget*()>& cardBuilder,
                                              QSizeF cardSize) {
    // A missing builder or a null card gives an empty layer at the rectangle.
    QWidget* card = cardBuilder ? cardBuilder() : nullptr;
    QWidget* fitted = card ? fitContentTopCentre(card, cardSize) : nullptr;
    return new LiveSynapseRectLayer(kDesktopLiveTuningCardKey, rect, fitted);
}

}  // namespace lv
