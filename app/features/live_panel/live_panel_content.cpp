/*
 * Turns the page's vision values into what the camera preview draws: object markers and colour
 * dots scaled from the 320 x 240 frame to the shown box, a legend that names each label or colour
 * once, and eye-area bars placed along a track. cameraOverlay first walks the recognitions, then
 * each colour channel's five blobs in the flat centroid list. eyeAreaBars walks the sensory map
 * and reads each connection's area text. None of these functions keeps mutable state between
 * calls, so they can run on every build.
 */
#include "app/features/live_panel/live_panel_content.h"

#include <algorithm>
#include <cmath>

#include "canvas/presentation/state/visual_target_contract.h"

namespace lv::live_panel_content {
namespace {

// An area bound as a whole number ("160", or "160.0" from an older file).
std::optional<int> wholeBound(const QString& text) {
    // The text is read as a double. Text that does not parse, is not finite or has a magnitude
    // over 1e6 gives nothing, so the cast cannot overflow. A fraction is cut toward zero: "160.7"
    // gives 160 and "-3.5" gives -3.
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value) || std::abs(value) > 1e6) return std::nullopt;
    return static_cast<int>(value);
}

}  // namespace

const std::array<ColourChannel, 3>& colourChannels() {
    // Built once, on the first call. The position (blue, green, red) is the index into
    // colorChannelsShown and into the centroid blocks, and bits 1, 2 and 4 match lastActiveColors.
    static const std::array<ColourChannel, 3> channels{{
        {QStringLiteral("Blue"), 0xFF1996FC, 1},
        {QStringLiteral("Green"), 0xFF55EE55, 2},
        {QStringLiteral("Red"), 0xFFFF4444, 4},
    }};
    return channels;
}

QString glyphFor(const OrderedMap<QString, QString>& icons, const QString& label) {
    const auto it = icons.find(label);
    // A label with no entry and a label mapped to an empty string both show "?".
    return it == icons.end() || it->second.isEmpty() ? QStringLiteral("?") : it->second;
}

CameraOverlay cameraOverlay(const VisionInputs& inputs, QSizeF box) {
    CameraOverlay overlay;
    // These map frame coordinates into the box. A 213 x 160 box gives sx ≈ 0.666 and sy ≈ 0.667,
    // so the frame point (160, 120) lands at about (106.5, 80).
    const double sx = box.width() / kFrameWidth;
    const double sy = box.height() / kFrameHeight;
    // When no icon map is given, this empty map is used, so every glyph comes out "?".
    const OrderedMap<QString, QString> noIcons;
    const auto& icons = inputs.cameraTargetIcons ? *inputs.cameraTargetIcons : noIcons;
    // Names already in the legend. It is shared by the object pass and the colour pass, so each
    // name gets one legend row.
    QStringList joined;

    if (inputs.recognitions) {
        for (const Recognition& recognition : *inputs.recognitions) {
            // A recognition shows only when its label is a camera target whose objectLabelsShown
            // flag is set. An unknown label gives -1, and an index of 80 or more is skipped rather
            // than read.
            const qsizetype target = inputs.cameraTargetLabels.indexOf(recognition.label);
            if (target < 0 || target >= static_cast<qsizetype>(inputs.objectLabelsShown.size()) ||
                !inputs.objectLabelsShown[static_cast<std::size_t>(target)])
                continue;
            const QPointF centre = recognition.location.center();
            const QString glyph = glyphFor(icons, recognition.label);
            // The marker is centred on the recognition: half of the 25-point marker is taken off
            // each coordinate, so a scaled centre x of 106.5 gives a left edge of 94.
            overlay.markers.push_back({QPointF(centre.x() * sx - kMarkerSize / 2, centre.y() * sy - kMarkerSize / 2),
                                       glyph});
            if (!joined.contains(recognition.label)) {
                joined << recognition.label;
                overlay.legend.push_back({recognition.label, std::nullopt, glyph});
            }
        }
    }

    const auto& centroids = inputs.centroids;
    for (std::size_t c = 0; c < colourChannels().size(); ++c) {
        const ColourChannel& channel = colourChannels()[c];
        // A channel draws only when it is switched on and its bit was in the last colour request.
        // For example, lastActiveColors 5 (blue and red) skips green.
        if (!inputs.colorChannelsShown[c] || (inputs.lastActiveColors & channel.bit) == 0) continue;
        bool placed = false;
        for (int j = 0; j < kBlobsPerChannel; ++j) {
            // Channel c's block starts at c × 25, and each blob takes five values. Green's third
            // blob (c 1, j 2) starts at 35, where i, i+1 and i+2 are column, row and area.
            const qsizetype i = static_cast<qsizetype>(c) * kBlobsPerChannel * kValuesPerBlob + j * kValuesPerBlob;
            // Stops at the first blob whose five values are not all present, so a short list draws
            // only complete blobs.
            if (i + 4 >= centroids.size()) break;
            // Only an area above 11 draws a dot. A small blob is skipped, but the later blobs of
            // the channel are still read.
            if (centroids[i + 2] <= kDotMinArea) continue;
            overlay.dots.push_back(
                {QPointF(centroids[i] * sx - kDotSize / 2, centroids[i + 1] * sy - kDotSize / 2), channel.colour});
            placed = true;
        }
        // A colour gets a legend row only if it placed at least one dot, and it comes after all
        // object labels.
        if (placed && !joined.contains(channel.name)) {
            joined << channel.name;
            overlay.legend.push_back({channel.name, channel.colour, QString()});
        }
    }
    return overlay;
}

QRgb eyeAreaColour(int targetIndex) {
    switch (targetIndex) {
    // Indices 0, 2 and 4 have their own colours. Every other index shares the last one.
    case 0: return 0xFF2196F3;
    case 2: return 0xFF4CAF50;
    case 4: return 0xFFF44336;
    default: return 0xFFFD8164;
    }
}

std::vector<EyeAreaBar> eyeAreaBars(const OrderedMap<QString, QVariant>& sensory,
                                    const OrderedMap<QString, QVariant>& areas, qsizetype targetCount,
                                    double trackWidth) {
    std::vector<EyeAreaBar> bars;
    for (const auto& [key, value] : sensory) {
        // A connection whose value gives no valid target index for targetCount draws no bar.
        const std::optional<int> target = validatedVisualTargetIndex(value, targetCount);
        if (!target) continue;
        const auto area = areas.find(key);
        if (area == areas.end()) continue;
        // "Left_@_40_@_160" splits into side "Left" and bounds 40 and 160. Text with no separator
        // gives no bar.
        const QStringList parts = area->second.toString().split(QStringLiteral("_@_"));
        if (parts.size() < 2) continue;
        const QString& side = parts[0];
        double lo = 0, hi = 0;
        // "Any" spans the whole frame and ignores any bounds.
        if (side == QLatin1String("Any")) {
            lo = 0;
            hi = kFrameWidth;
        } else if (side == QLatin1String("Left") || side == QLatin1String("Right") ||
                   side == QLatin1String("Custom")) {
            // Both bounds are needed; a bound that is not a whole number draws nothing.
            if (parts.size() < 3) continue;
            const std::optional<int> a = wholeBound(parts[1]);
            const std::optional<int> b = wholeBound(parts[2]);
            if (!a || !b) continue;
            // The bounds may come in either order: "Right_@_300_@_160" gives lo 160 and hi 300.
            lo = std::min(*a, *b);
            hi = std::max(*a, *b);
        } else {
            continue;
        }
        // Frame x values are scaled to the track. With a track of 213, lo 40 and hi 160 give a
        // left of 26.625 and a width of 79.875.
        bars.push_back({trackWidth, lo * trackWidth / kFrameWidth, (hi - lo) * trackWidth / kFrameWidth,
                        eyeAreaColour(*target)});
    }
    return bars;
}

}  // namespace lv::live_panel_content
