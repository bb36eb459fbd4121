#pragma once

#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "app/components/left_toolbar.h"

namespace lv {

// Where a layer sits inside its parent: any of the four edges may anchor it;
// the unanchored extent is the layer's natural size.
struct LayerAnchor {
    std::optional<double> left, top, right, bottom;

    QRect place(QSize parent, QSize natural) const;
};

// A layer of the design page that keeps itself anchored when the page resizes.
class PositionedLayer : public QWidget {
    Q_OBJECT
public:
    PositionedLayer(QWidget* content, LayerAnchor anchor, QWidget* parent = nullptr);
    QWidget* content() const { return content_; }
    const LayerAnchor& anchor() const { return anchor_; }
    void setAnchor(const LayerAnchor& anchor);
    // Takes the place the anchor gives; a layer that moves by itself may do more.
    virtual void reposition();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* content_;
    LayerAnchor anchor_;
};

// A positioned layer whose moves and size changes run over a fixed time. Its
// first place after it is shown is taken at once: a layer that comes back
// does not fly in from where it last stood.
class AnimatedPositionedLayer final : public PositionedLayer {
    Q_OBJECT
public:
    AnimatedPositionedLayer(QWidget* content, LayerAnchor anchor, int durationMs, QWidget* parent = nullptr);
    void reposition() override;
    // Where the layer is heading (where it stands once no move runs).
    QRect targetGeometry() const;
    const QVariantAnimation& move() const { return move_; }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    QVariantAnimation move_;
    bool placed_ = false;
};

// Where a note whose height follows its width (`heightFor`) fits along the
// bottom edge of `page`, else along its top edge, touching none of `taken`
// and keeping `margin` from them and from the edges: the widest free stretch,
// at most `widest` across and as near the middle as it allows. When neither
// edge has a stretch `narrowest` across, the spot `freeInnerSpot` finds, a
// little closer to its neighbours if need be; when there is none, the spot
// `leastCoveringSpot` finds. The note is always given a place on the page.
QRect freeEdgeSpot(QSize page, const std::vector<QRect>& taken, const std::function<int(int)>& heightFor, int margin,
                   int narrowest, int widest);

// The lowest free spot anywhere on `page` for such a note, as wide as fits
// there (`narrowest` to `widest`), touching none of `taken`; empty when none.
QRect freeInnerSpot(QSize page, const std::vector<QRect>& taken, const std::function<int(int)>& heightFor,
                    int margin, int narrowest, int widest);

// A `width` x `height` spot on `page` that touches the fewest of `taken`
// (with `margin` around each), and of those covers the least of them.
QRect leastCoveringSpot(QSize page, const std::vector<QRect>& taken, int height, int margin, int width);

// A layer that takes a free spot along the page's bottom or top edge, away
// from what `taken` reports (in the page's coordinates) when it is placed, and
// that lets every pointer event through to what lies below.
class FreeSpotLayer final : public PositionedLayer {
    Q_OBJECT
public:
    using Taken = std::function<std::vector<QRect>()>;
    FreeSpotLayer(QWidget* content, Taken taken, QWidget* parent = nullptr);
    void reposition() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Taken taken_;
    bool repositionQueued_ = false;
    // The canvas moves its nodes without a layer event (a relayout that
    // animates): the spot is looked at again while the layer is shown.
    QTimer* recheck_;
};

// The outer frame of the design page: the blue background and its layers,
// lowest first, each placing itself.
class DesignScaffold : public QWidget {
    Q_OBJECT
public:
    static constexpr QRgb kBackground = 0xFF1996FC;

    explicit DesignScaffold(QWidget* parent = nullptr);
    // Takes ownership; earlier layers are drawn below later ones. Earlier
    // layers left out of the new list are deleted, except those in `kept`,
    // which are only hidden so that they come back as they were.
    void setLayers(const std::vector<QWidget*>& layers, const std::vector<QWidget*>& kept = {});
    const std::vector<QPointer<QWidget>>& layers() const { return layers_; }

    // The palette layer first, then the column (landscape) or row (portrait) of
    // circular action buttons, 15 px apart.
    static std::vector<PositionedLayer*> buildOverlayControls(const std::vector<QWidget*>& buttons, bool isLandscape,
                                                              bool playMode, PaletteCallback paletteCallback,
                                                              const QString& designPaletteKey,
                                                              const QString& playPaletteKey, double insetBottom,
                                                              double insetRight, double safeLeft, double safeTop,
                                                              PaletteSounds sounds = {});

    static LayerAnchor paletteAnchor(bool isLandscape, double insetBottom, double safeLeft, double safeTop);
    static LayerAnchor buttonsAnchor(bool isLandscape, double insetBottom, double insetRight, double safeLeft);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    std::vector<QPointer<QWidget>> layers_;
};

}  // namespace lv
