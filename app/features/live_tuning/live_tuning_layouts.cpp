/*
 * Computes the screen rectangles for live tuning from the screen size and its safe-area insets. On
 * a phone the bottom bar is placed first, the card is stacked above it, and the canvas takes what
 * is left above the card. On the desktop the live panel and the tuning card are scaled by a single
 * factor and anchored at the top right, side by side or one below the other.
 */
#include "app/features/live_tuning/live_tuning_layouts.h"

#include <algorithm>

namespace lv {

PhoneLiveSynapseInspectorLayout PhoneLiveSynapseInspectorLayout::production(const QMarginsF& insets, QSizeF screen) {
    const double w = screen.width();
    const double h = screen.height();
    PhoneLiveSynapseInspectorLayout layout;
    // A square screen counts as portrait.
    layout.landscape = w > h;
    // With a height of 800 and a bottom inset of 34, the bar starts at 800 - 34 - 70 - 8 = 688 and
    // reaches down to the screen's bottom edge.
    const double barTop = h - insets.bottom() - kBottomBarHeight - kMargin;
    layout.bottomBarRect = QRectF(QPointF(0, barTop), QPointF(w, h));
    const double cardBottom = barTop - kMargin;
    // On a screen too short for any card the room left is negative: the card
    // then has no height rather than reaching above the safe area.
    const double room = std::max(0.0, cardBottom - (insets.top() + kMargin));
    // Continuing that example with a top inset of 47, room is 680 - 55 = 625, so a portrait card
    // keeps its 206 and spans 474 to 680.
    const double cardHeight = std::clamp(layout.landscape ? kLandscapeCardHeight : kPortraitCardHeight, 0.0, room);
    layout.cardRect = QRectF(QPointF(kMargin, cardBottom - cardHeight), QPointF(w - kMargin, cardBottom));
    // The canvas ends one margin above the card, at 466 in that example; the max keeps its height
    // from going negative when the card has no room.
    layout.canvasRect = QRectF(QPointF(0, insets.top()), QPointF(w, std::max(insets.top(), layout.cardRect.top() - kMargin)));
    return layout;
}

PlayLiveTuningDesktopLayout PlayLiveTuningDesktopLayout::production(QSizeF card, QSizeF panel, const QMarginsF& insets,
                                                                    QSizeF screen) {
    // Both rectangles are anchored to this right edge, one margin inside the safe area.
    const double right = screen.width() - insets.right() - kMargin;
    const double availableWidth = std::max(0.0, right - (insets.left() + kMargin));
    const double top = insets.top() + kMargin;
    const double availableHeight = std::max(0.0, screen.height() - insets.bottom() - kBottomReserve - kMargin - top);
    // The scale is never above 1; empty content or no room at all gives 0, which makes both
    // rectangles empty.
    const auto boundedScale = [&](double w, double h) {
        if (w <= 0 || h <= 0 || availableWidth <= 0 || availableHeight <= 0) return 0.0;
        return std::min({1.0, availableWidth / w, availableHeight / h});
    };
    // With a 300x400 panel, a 200x300 card and 1000x500 of room, side by side needs 508x400 and
    // keeps scale 1.
    const double sideBySide = boundedScale(panel.width() + card.width() + kMargin,
                                           std::max(panel.height(), card.height()));
    // Stacked, the same pair needs 300x708, giving min(1, 3.33, 0.71) = 0.71, so the side-by-side
    // layout wins.
    const double stacked = boundedScale(std::max(panel.width(), card.width()),
                                        panel.height() + card.height() + kMargin);
    // On a tie the side-by-side arrangement is used.
    const bool side = sideBySide >= stacked;
    const double scale = side ? sideBySide : stacked;
    const QSizeF scaledPanel = panel * scale;
    const QSizeF scaledCard = card * scale;

    PlayLiveTuningDesktopLayout layout;
    // The panel's top-right corner sits at the top right of the free area; the card goes to its
    // left, or below it right-aligned.
    layout.livePanelRect = QRectF(QPointF(right - scaledPanel.width(), top), scaledPanel);
    if (side) {
        const double cardRight = layout.livePanelRect.left() - kMargin;
        layout.tuningCardRect = QRectF(QPointF(cardRight - scaledCard.width(), top), scaledCard);
    } else {
        layout.tuningCardRect =
            QRectF(QPointF(right - scaledCard.width(), layout.livePanelRect.bottom() + kMargin), scaledCard);
    }
    layout.livePanelNaturalSize = panel;
    layout.tuningCardNaturalSize = card;
    return layout;
}

}  // namespace lv
