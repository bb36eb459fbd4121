#pragma once

#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QVariantAnimation>
#include <QWidget>
#include <optional>
#include <vector>

#include "app/features/live_tuning/live_tuning_layouts.h"
#include "app/features/scaffold/design_scaffold.h"
#include "app/state/designbrain_fixed_nodes.h"

namespace lv {

class LivePanel;


// Keeps the live panel, and with it the camera stream's connection and the
// wave plot's history, alive while the page moves it between layers and places.
class PersistentLivePanelSubtree final : public QWidget {
    Q_OBJECT
public:
    PersistentLivePanelSubtree(ElementKey subtreeKey, QWidget* child, QWidget* parent = nullptr);

    const ElementKey& subtreeKey() const { return subtreeKey_; }
    QWidget* child() const { return child_; }
    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    ElementKey subtreeKey_;
    QPointer<QWidget> child_;
};

// The page's layers followed by the side layers, so that side cards lie above.
std::vector<QWidget*> composePlayLiveTuningLayers(const std::vector<QWidget*>& sideLayers,
                                                  const std::vector<QWidget*>& pageLayers);

// The layer "desktop_live_panel_bounds" that holds the subtree: with a layout,
// at the layout's live-panel rectangle at once; without one, at left, top and
// width with a free height, moving and resizing over one second. Each call
// for the same subtree answers the same layer with its new place.
PositionedLayer* positionPlayLivePanelForTuning(PersistentLivePanelSubtree* subtree,
                                                const std::optional<PlayLiveTuningDesktopLayout>& layout,
                                                double left, double top, double width);

// The subtree itself without a size; otherwise the subtree laid out at exactly
// that size, scaled to fit its slot at the top centre, keeping its aspect ratio.
QWidget* fitPlayLiveTuningPortraitContent(PersistentLivePanelSubtree* subtree, std::optional<QSizeF> size);
// `content` laid out at exactly `natural`, scaled to fit whatever place the
// returned box is given (never distorted), at the top centre.
QWidget* fitContentTopCentre(QWidget* content, QSizeF natural);

// The layer that places the live panel, animating its moves.
class LivePanelLayer final : public PositionedLayer {
    Q_OBJECT
public:
    static inline const QString kKey = QStringLiteral("desktop_live_panel_bounds");

    explicit LivePanelLayer(QWidget* content);
    // The place to take; `height` none follows the content.
    void setPlace(double left, double top, double width, std::optional<double> height, bool animate);
    void reposition() override;
    QRect targetGeometry() const;

protected:
    bool event(QEvent* event) override;

private:
    double left_ = 0, top_ = 0, width_ = 0;
    std::optional<double> height_;
    bool animate_ = true;
    bool placed_ = false;
    QVariantAnimation move_;
};

}  // namespace lv
