#pragma once

#include <QImage>
#include <array>
#include <span>

#include "vision/detector/letterbox.h"

namespace lv {

using EnhancementTable = std::array<float, 256>;

// The tone curve for a scene whose recent mean luma is `runningLuminance`
// (0..255): dark scenes are brightened (gamma towards 0.5) and stretched (up
// to 1.3 times around mid-grey), bright ones left as they are.
EnhancementTable buildEnhancementTable(double runningLuminance);

// The detection threshold for that scene: the darker, the closer to `minimum`.
double adaptiveConfidenceThreshold(double runningLuminance, double minimum, double maximum);

// One channel pushed away from the pixel's luma `t` by 1.35, truncated towards
// zero and clamped to 0..255. Inline: it runs three times per input pixel.
inline int saturateChannel(int channel, double luma) {
    const double boosted = (channel - luma) * 1.35 + luma;
    if (boosted <= 0.0) return 0;  // truncating (-1, 0] also gives 0
    if (boosted >= 255.0) return 255;
    return static_cast<int>(boosted);  // truncates towards zero
}

// Luma of an RGB pixel.
inline double pixelLuma(int r, int g, int b) { return 0.299 * r + 0.587 * g + 0.114 * b; }

// Leaves `input` (S x S x 3 floats) black outside the frame and writes `resized` (already resized
// to the geometry's size) into it through saturation and `table`, channel
// first or last. Answers the luma sum of the written pixels. Throws
// std::invalid_argument when the buffer or image does not fit the geometry.
double fillModelInput(const QImage& resized, const VisionLetterboxGeometry& geometry, int inputSize,
                      bool channelFirst, const EnhancementTable& table, std::span<float> input);

// The running luminance after a frame of `pixels` pixels with luma sum `lumaSum`.
double nextRunningLuminance(double runningLuminance, double lumaSum, long long pixels);

}  // namespace lv
