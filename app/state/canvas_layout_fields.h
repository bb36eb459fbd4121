/*
 * Holds one aggregate of geometry values with in-class defaults and no behaviour, so a
 * value-initialised instance carries the startup layout.
 */
#pragma once

#include <QSizeF>
#include <optional>

namespace lv {

// The page's window and layout geometry, in logical
// pixels; the minimum window until the first layout.
struct GeometryFields {
    double screenWidth = 870.0, screenHeight = 600.0;
    double prevScreenWidth = 870.0, prevScreenHeight = 600.0;
    double frameWidth = 870.0, frameHeight = 600.0;
    QSizeF frameSize{600, 600};
    double layoutScreenWidth = 870.0, layoutScreenHeight = 600.0;
    double brainWidth = 600.0, brainHeight = 600.0;
    // These stay empty until a brain size is recorded.
    std::optional<double> prevBrainWidth, prevBrainHeight;
    // prevBrainScale starts at 0.0, so it differs from brainScale until it is first set.
    double brainScale = 1.0, prevBrainScale = 0.0;
    double brainHomeX = 0.0, brainHomeY = 0.0;
    double zoneOffsetY = 0.0;
    // The default zone spans 200 by 260, inside the 600 by 600 brain.
    double zoneRectLeft = 300.0, zoneRectRight = 500.0, zoneRectTop = 170.0, zoneRectBottom = 430.0;
    double safePadding = 0.0, safePaddingLeft = 0.0, safePaddingTop = 0.0;
    bool isResizingFlag = false;
    // Stays unset until an orientation is decided.
    std::optional<bool> isPortrait;
    bool isInitialized = false;
    double _lastTransformScale = 1.0;
};

}  // namespace lv
