#pragma once

#include <QMarginsF>
#include <QRectF>
#include <QSizeF>

namespace lv {

// The phone screen while the live synapse inspector is open: the canvas stays
// visible above the card, and the page's overlay controls keep a bar below it.
// All rectangles are in logical pixels of the screen.
struct PhoneLiveSynapseInspectorLayout {
    static constexpr double kMargin = 8;
    static constexpr double kBottomBarHeight = 70;
    static constexpr double kLandscapeCardHeight = 108;
    static constexpr double kPortraitCardHeight = 206;

    QRectF canvasRect;
    QRectF cardRect;
    QRectF bottomBarRect;
    bool landscape = false;

    // `insets` are the screen's safe-area insets.
    static PhoneLiveSynapseInspectorLayout production(const QMarginsF& insets, QSizeF screen);
    bool operator==(const PhoneLiveSynapseInspectorLayout&) const = default;
};

// Where the desktop build puts the live panel and the tuning card beside it:
// side by side when that leaves them larger than stacked, both scaled down
// together (never up) to fit above the page's bottom controls.
struct PlayLiveTuningDesktopLayout {
    static constexpr double kMargin = 8;
    static constexpr double kBottomReserve = 70;

    QRectF livePanelRect;
    QRectF tuningCardRect;
    // The sizes both are laid out at before they are scaled into their rectangles.
    QSizeF livePanelNaturalSize;
    QSizeF tuningCardNaturalSize;

    static PlayLiveTuningDesktopLayout production(QSizeF tuningCardSize, QSizeF livePanelSize,
                                                  const QMarginsF& insets, QSizeF screen);
    bool operator==(const PlayLiveTuningDesktopLayout&) const = default;
};

}  // namespace lv
