#pragma once

#include <QSizeF>

namespace lv {

// The live panel's sizes, derived from the window on every build in play
// mode; nothing of it is stored on the page. The main screen places the panel
// with the same values.
struct LivePanelSizes {
    static constexpr double kCollapsedCameraWidth = 213;
    static constexpr double kCollapsedCameraHeight = 160;
    static constexpr double kCollapsedWaveHeight = 160;
    // The panel's card margin and padding take 14 of its outer width.
    static constexpr double kContentInset = 14;
    static constexpr double kWaveMargin = 3;

    bool isExpanded = false;
    bool isLandscape = false;
    bool isLargeScreen = false;
    bool isPhonePortraitExpanded = false;
    bool isWideLayout = false;
    // The camera preview when expanded (the collapsed box is always 213 x 160).
    double cameraWidth = 0;
    double cameraHeight = 0;
    double headerAllowance = 0;
    double waveHeight = 0;
    double expandedWidth = 0;
    double collapsedWidth = 0;
    double panelHeight = 0;

    static LivePanelSizes derive(QSizeF window, bool isExpanded);

    // The camera box as displayed.
    QSizeF cameraBox() const {
        return isExpanded ? QSizeF(cameraWidth, cameraHeight) : QSizeF(kCollapsedCameraWidth, kCollapsedCameraHeight);
    }
    // The panel's outer width as it stands.
    double panelWidth() const { return isExpanded ? expandedWidth : collapsedWidth; }
    double contentWidth() const { return panelWidth() - kContentInset; }
    // The wave plot box, inside its 3-pixel margin.
    QSizeF wavePlotBox() const;
    // The width of the eye-area bars' track.
    double eyeBarTrackWidth() const { return isExpanded ? cameraWidth : kCollapsedCameraWidth; }
    // The legend column's width; none is unconstrained.
    double legendWidth() const;
};

}  // namespace lv
