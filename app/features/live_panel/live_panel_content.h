#pragma once

#include <QColor>
#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <array>
#include <optional>
#include <vector>

#include "core/foundation/ordered.h"
#include "vision/recognition.h"

namespace lv {

// What the camera preview and the legend beside it show: computed from the
// page's vision values on every build, in both modes.
namespace live_panel_content {

inline constexpr double kMarkerSize = 25;
inline constexpr double kDotSize = 10;
// A blob counts once its area passes this.
inline constexpr int kDotMinArea = 11;
inline constexpr int kBlobsPerChannel = 5;
inline constexpr int kValuesPerBlob = 5;
inline constexpr double kFrameWidth = 320;
inline constexpr double kFrameHeight = 240;
inline constexpr double kBarHeight = 4;

// A colour channel of the colour finder: its name, colour and result bit.
struct ColourChannel {
    QString name;
    QRgb colour;
    int bit;
};
const std::array<ColourChannel, 3>& colourChannels();

// A recognised object's marker (25 x 25) in camera-box coordinates.
struct ObjectMarker {
    QPointF topLeft;
    QString glyph;
    bool operator==(const ObjectMarker&) const = default;
};

// A colour blob's dot (10 x 10) in camera-box coordinates.
struct ColourDot {
    QPointF topLeft;
    QRgb colour;
    bool operator==(const ColourDot&) const = default;
};

// One row of the "Visual Targets:" legend: a colour swatch, or the label's glyph.
struct LegendEntry {
    QString name;
    std::optional<QRgb> swatch;
    QString glyph;
    bool operator==(const LegendEntry&) const = default;
};

struct CameraOverlay {
    std::vector<ColourDot> dots;
    std::vector<ObjectMarker> markers;
    // In the order the names joined: object labels in recognition order, then colours.
    std::vector<LegendEntry> legend;
};

struct VisionInputs {
    const std::vector<Recognition>* recognitions = nullptr;
    QStringList cameraTargetLabels;
    const OrderedMap<QString, QString>* cameraTargetIcons = nullptr;
    std::array<bool, 80> objectLabelsShown{};
    std::array<bool, 3> colorChannelsShown{};
    // The colours asked for in the last colour check (bits 1 blue, 2 green, 4 red).
    int lastActiveColors = 0;
    // Three colours x five blobs x (column, row, area, width, fifth value).
    QList<int> centroids;
};

// The markers, dots and legend for a camera box of `box` (W x H).
CameraOverlay cameraOverlay(const VisionInputs& inputs, QSizeF box);

// The glyph shown for a label; "?" when it has none.
QString glyphFor(const OrderedMap<QString, QString>& icons, const QString& label);

// One eye connection's area under the camera: a segment on a track.
struct EyeAreaBar {
    double trackWidth = 0;
    double segmentLeft = 0;
    double segmentWidth = 0;
    QRgb colour = 0;  // at 80 % opacity
    bool operator==(const EyeAreaBar&) const = default;
};

// The segment's colour for a visual target index.
QRgb eyeAreaColour(int targetIndex);

// One bar per eye connection of `sensory` (connection key -> target index),
// in map order, whose target is valid and whose area text (side, a, b joined
// by "_@_") reads; others give none.
std::vector<EyeAreaBar> eyeAreaBars(const OrderedMap<QString, QVariant>& sensory,
                                    const OrderedMap<QString, QVariant>& areas, qsizetype targetCount,
                                    double trackWidth);

}  // namespace live_panel_content
}  // namespace lv
