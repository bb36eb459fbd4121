/*
 * Derives a tone curve and a confidence threshold from the running scene luminance, writes a
 * letterboxed frame into the model's float input through per-pixel saturation and that curve, and
 * folds the frame's luma back into the running luminance. fillModelInput returns the luma sum that
 * nextRunningLuminance consumes, so a table built afterwards reflects this frame.
 */
#include "vision/detector/frame_enhancement.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace lv {

// At luminance 0, gamma is 0.5 and contrast 1.3, so entry 16 is sqrt(16/255)=0.25, then
// (0.25-0.5)*1.3+0.5≈0.18. At 255 both are 1 and each entry is just i/255.
EnhancementTable buildEnhancementTable(double runningLuminance) {
    const double b = runningLuminance / 255.0;
    const double gamma = 0.5 + 0.5 * b;
    const double contrast = 1.3 - 0.3 * b;
    EnhancementTable table{};
    for (int i = 0; i < 256; ++i) {
        const double v = std::pow(i / 255.0, gamma);
        // The clamp matters once contrast exceeds 1: at luminance 0, entry 0 gives
        // (0-0.5)*1.3+0.5=-0.15, stored as 0.
        table[static_cast<std::size_t>(i)] = static_cast<float>(std::clamp((v - 0.5) * contrast + 0.5, 0.0, 1.0));
    }
    return table;
}

// Not clamped. With minimum 0.2, maximum 0.5 and luminance 51, the result is 0.2+0.2*0.3=0.26; it
// leaves that range only if the luminance leaves 0..255.
double adaptiveConfidenceThreshold(double runningLuminance, double minimum, double maximum) {
    return minimum + runningLuminance / 255.0 * (maximum - minimum);
}

double fillModelInput(const QImage& resized, const VisionLetterboxGeometry& g, int s, bool channelFirst,
                      const EnhancementTable& table, std::span<float> input) {
    const std::size_t size = static_cast<std::size_t>(s);
    const std::size_t plane = size * size;
    if (s <= 0 || input.size() < plane * 3)
        throw std::invalid_argument("the model input buffer is smaller than its declared size");
    if (resized.width() != g.resizedWidth || resized.height() != g.resizedHeight || g.leftPadding < 0 ||
        g.topPadding < 0 || g.leftPadding + g.resizedWidth > s || g.topPadding + g.resizedHeight > s)
        throw std::invalid_argument("the resized frame does not fit the model input");

    // Every frame pixel is written below, so only the letterbox border needs
    // zeroing: the same input as clearing everything first, in one pass less.
    const std::size_t left = static_cast<std::size_t>(g.leftPadding);
    const std::size_t top = static_cast<std::size_t>(g.topPadding);
    const std::size_t w = static_cast<std::size_t>(g.resizedWidth);
    const std::size_t h = static_cast<std::size_t>(g.resizedHeight);
    const std::size_t planes = channelFirst ? 3 : 1;
    const std::size_t depth = channelFirst ? 1 : 3;  // floats per pixel within a plane
    // Channel first means three S*S planes, and channel last means one plane of S*S pixels with
    // three floats each, so both cover 3*S*S floats. For S=640 and a 640x480 frame, top is 80:
    // rows 0..79 and 560..639 are cleared whole.
    for (std::size_t k = 0; k < planes; ++k) {
        float* base = input.data() + k * plane;
        std::fill(base, base + top * size * depth, 0.0f);
        std::fill(base + (top + h) * size * depth, base + plane * depth, 0.0f);
        for (std::size_t y = top; y < top + h; ++y) {
            float* row = base + y * size * depth;
            std::fill(row, row + left * depth, 0.0f);
            std::fill(row + (left + w) * depth, row + size * depth, 0.0f);
        }
    }
    // Floats past 3*S*S, when the span is longer, are zeroed as well.
    std::fill(input.begin() + static_cast<std::ptrdiff_t>(plane * 3), input.end(), 0.0f);

    // RGB888 gives three bytes per pixel in R, G, B order, which the px += 3 stride and the
    // px[0..2] reads rely on.
    const QImage rgb = resized.format() == QImage::Format_RGB888 ? resized : resized.convertToFormat(QImage::Format_RGB888);
    double lumaSum = 0;
    for (std::size_t y = 0; y < h; ++y) {
        const uchar* px = rgb.constScanLine(static_cast<int>(y));
        const std::size_t first = (top + y) * size + left;  // pixel index of the row's first pixel
        float* out = input.data() + (channelFirst ? first : first * 3);
        for (std::size_t x = 0; x < w; ++x, px += 3) {
            const int r = px[0], gr = px[1], b = px[2];
            const double t = pixelLuma(r, gr, b);
            const float vr = table[static_cast<std::size_t>(saturateChannel(r, t))];
            const float vg = table[static_cast<std::size_t>(saturateChannel(gr, t))];
            const float vb = table[static_cast<std::size_t>(saturateChannel(b, t))];
            if (channelFirst) {
                out[x] = vr;
                out[x + plane] = vg;
                out[x + 2 * plane] = vb;
            } else {
                out[x * 3] = vr;
                out[x * 3 + 1] = vg;
                out[x * 3 + 2] = vb;
            }
            // The sum uses the camera pixel's luma before saturation and the curve, so the running
            // luminance follows the scene and not the enhanced output.
            lumaSum += t;
        }
    }
    return lumaSum;
}

// Zero pixels leave the value unchanged instead of dividing by zero. Otherwise it is a moving
// average with weight 0.2: running 127 and a frame mean of 50 give 101.6+10=111.6.
double nextRunningLuminance(double runningLuminance, double lumaSum, long long pixels) {
    if (pixels <= 0) return runningLuminance;
    return runningLuminance * 0.8 + (lumaSum / static_cast<double>(pixels)) * 0.2;
}

}  // namespace lv
