/*
 * Derives every live-panel dimension in one pass from the window size and the expanded flag.
 * derive classifies the window, sizes the camera at 4:3, then caps it by the window height. The
 * wave, the widths and the panel height follow from the camera. wavePlotBox and legendWidth read
 * the derived fields back.
 */
#include "app/features/live_panel/live_panel_sizes.h"

#include <algorithm>
#include <limits>

namespace lv {

LivePanelSizes LivePanelSizes::derive(QSizeF window, bool isExpanded) {
    LivePanelSizes s;
    const double w = window.width();
    const double h = window.height();
    s.isExpanded = isExpanded;
    s.isLandscape = w > h;
    // The shorter side decides: 1024 x 768 is large, 800 x 480 is not.
    s.isLargeScreen = std::min(w, h) >= 600;
    s.isPhonePortraitExpanded = !s.isLargeScreen && isExpanded && !s.isLandscape;
    s.isWideLayout = s.isLandscape || s.isLargeScreen;

    // A 400 x 800 phone, expanded, gets 380 x 285. The height cap (0.88 × 800 = 704) is not
    // reached, and the wave is 150.
    double cameraWidth = w * (s.isLandscape ? 0.7 : s.isLargeScreen ? 0.9 : 0.95);
    if (s.isWideLayout && isExpanded) cameraWidth -= 140;
    double cameraHeight = cameraWidth * 0.75;
    // A large portrait window gives the camera a little less, leaving room for the wave.
    if (!s.isLandscape && isExpanded && !s.isPhonePortraitExpanded) {
        cameraWidth *= 0.9;
        cameraHeight *= 0.9;
    }
    s.headerAllowance = s.isWideLayout ? 30 : 80;
    if (isExpanded) {
        const double limit = h * (s.isLandscape ? 0.85 : 0.88);
        // A 1280 x 720 window, expanded, starts at 756 x 567. 567 × 1.6 + 30 exceeds the limit of
        // 612, so the height becomes 363.75 and the width 485.
        if (cameraHeight * 1.6 + s.headerAllowance > limit) {
            cameraHeight = (limit - s.headerAllowance) / 1.6;
            cameraWidth = cameraHeight * 4 / 3;
        }
    }
    s.cameraWidth = cameraWidth;
    s.cameraHeight = cameraHeight;
    s.waveHeight = s.isPhonePortraitExpanded ? 150 : cameraHeight * 0.6;
    s.expandedWidth = cameraWidth + (s.isWideLayout ? 148 : 16);
    s.collapsedWidth = s.isLandscape ? 359 : s.isLargeScreen ? 750 : w - 8;
    s.panelHeight = cameraHeight + s.waveHeight + s.headerAllowance + 16;
    return s;
}

QSizeF LivePanelSizes::wavePlotBox() const {
    // On a collapsed 400-wide phone, the asked width is 378 but the room is 372, so the box is 372
    // wide.
    const double asked = isExpanded ? expandedWidth : isWideLayout ? 337 : collapsedWidth - kContentInset;
    // The box and its margins stay inside the panel's content column.
    const double room = contentWidth() - 2 * kWaveMargin;
    return {std::min(asked, room), isExpanded ? waveHeight : kCollapsedWaveHeight};
}

double LivePanelSizes::legendWidth() const {
    if (isExpanded) return isWideLayout ? 120 : expandedWidth;
    // A collapsed narrow layout sets no limit on the legend.
    return isWideLayout ? 124 : std::numeric_limits<double>::infinity();
}

}  // namespace lv
