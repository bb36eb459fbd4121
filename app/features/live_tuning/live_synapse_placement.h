#pragma once

#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

#include "app/features/live_tuning/live_synapse_inspector.h"
#include "app/features/live_tuning/live_synapse_inspector_controller.h"
#include "app/features/live_tuning/live_tuning_layouts.h"

namespace lv {

// What the page needs to give the inspector the phone screen: the state it
// shows, where everything goes, and the card itself.
struct PhoneLiveSynapseInspectorCompactSurface {
    PhoneLiveSynapseInspectorSnapshot snapshot;
    PhoneLiveSynapseInspectorLayout layout;
    QPointer<LiveSynapseInspector> card;

    static PhoneLiveSynapseInspectorCompactSurface compose(LiveSynapseInspector* card,
                                                           const PhoneLiveSynapseInspectorLayout& layout,
                                                           const PhoneLiveSynapseInspectorSnapshot& snapshot) {
        return {snapshot, layout, card};
    }
    bool isValid() const { return snapshot.canComposeCompactSurface(); }
};

// A layer that stands at one rectangle of the screen with its content filling it.
class LiveSynapseRectLayer final : public QWidget {
    Q_OBJECT
public:
    LiveSynapseRectLayer(const QString& key, const QRectF& rect, QWidget* content, QWidget* parent = nullptr);
    QWidget* content() const { return content_; }

private:
    QPointer<QWidget> content_;
};

// A layer that shows only one rectangle of a view laid out over the whole
// screen: the view keeps its place on the screen and is cut to the rectangle.
class LiveSynapseClippedLayer : public QWidget {
    Q_OBJECT
public:
    LiveSynapseClippedLayer(const QString& key, const QRectF& clip, QSizeF screen, QWidget* content,
                            QWidget* parent = nullptr);
    QWidget* content() const { return content_; }

private:
    QPointer<QWidget> content_;
};

// The page while the inspector is docked: the canvas view cut to the canvas
// rectangle, then the page's other layers in their order.
class PhoneLiveSynapseInspectorPageComposition final : public QWidget {
    Q_OBJECT
public:
    static inline const QString kKey = QStringLiteral("phone_live_synapse_page_composition");
    static inline const QString kCanvasKey = QStringLiteral("phone_live_synapse_canvas_bounds");

    PhoneLiveSynapseInspectorPageComposition(const PhoneLiveSynapseInspectorLayout& layout, QSizeF screen,
                                             QWidget* canvasView, const std::vector<QWidget*>& layers,
                                             QWidget* parent = nullptr);
    LiveSynapseClippedLayer* canvasBounds() const { return canvas_; }

private:
    LiveSynapseClippedLayer* canvas_;
};

// The live-pin overlay, cut to the canvas rectangle like the canvas below it.
class PhoneLiveSynapseInspectorCanvasOverlay final : public LiveSynapseClippedLayer {
    Q_OBJECT
public:
    static inline const QString kKey = QStringLiteral("phone_live_synapse_canvas_overlay");
    PhoneLiveSynapseInspectorCanvasOverlay(const PhoneLiveSynapseInspectorLayout& layout, QSizeF screen,
                                           QWidget* livePinOverlay, QWidget* parent = nullptr)
        : LiveSynapseClippedLayer(kKey, layout.canvasRect, screen, livePinOverlay, parent) {}
};

// The live panel at the card's rectangle while the surface is valid.
struct PhoneLiveSynapseInspectorDock {
    static inline const QString kKey = QStringLiteral("live_synapse_inspector_bounds");
    // A layer at the card rectangle holding `livePanel`; `livePanel` itself,
    // unchanged, when the surface is not valid.
    static QWidget* build(const PhoneLiveSynapseInspectorCompactSurface& surface, QWidget* livePanel);
};

// The page's overlay controls, stacked to fill the bottom bar.
struct PhoneLiveSynapseInspectorReservedControls {
    static inline const QString kKey = QStringLiteral("phone_live_synapse_reserved_controls_bounds");
    static LiveSynapseRectLayer* build(const PhoneLiveSynapseInspectorLayout& layout,
                                       const std::vector<QWidget*>& controls);
};

// The desktop tuning card at `rect`: a box of the card's natural size,
// scaled to fit the rectangle at its top centre.
QWidget* positionPlayLiveTuningDesktopSurface(const QRectF& rect, const std::function<QWidget*()>& cardBuilder,
                                              QSizeF cardSize);
inline const QString kDesktopLiveTuningCardKey = QStringLiteral("desktop_live_tuning_card_bounds");

}  // namespace lv
