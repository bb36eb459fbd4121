#include "vision/detector/frame_enhancement.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace lv {

EnhancementTable buildEnhancementTable(double runningLuminance) {
    const double b = runningLuminance / 255.0;
    const double gamma = 0.5 + 0.5 * b;
    const double contrast = 1.3 - 0.3 * b;
    EnhancementTable table{};
    for (int i = 0; i < 256; ++i) {
        const double v = std::pow(i / 255.0, gamma);
        table[static_cast<std::size_t>(i)] = static_cast<float>(std::clamp((v - 0.5) * contrast + 0.5, 0.0, 1.0));
    }
    return table;
}

double adaptiveConfidenceThreshold(double runningLuminance, double minimum, double maximum) {
    return minimum + runningLuminance / 255.0 * (maximum - minimum);
}

double pixelLuma(int r, int g, int b) { return 0.299 * r + 0.587 * g + 0.114 * b; }

int saturateChannel(int channel, double luma) {
    const double boosted = std::trunc((channel - luma) * 1.35 + luma);
    return static_cast<int>(std::clamp(boosted, 0.0, 255.0));
}

double fillModelInput(const QImage& resized, const VisionLetterboxGeometry& g, int s, bool channelFirst,
                      const EnhancementTable& table, std::span<float> input) {
    const std::size_t plane = static_cast<std::size_t>(s) * static_cast<std::size_t>(s);
    if (s <= 0 || input.size() < plane * 3)
        throw std::invalid_argument("the model input buffer is smaller than its declared size");
    if (resized.width() != g.resizedWidth || resized.height() != g.resizedHeight || g.leftPadding < 0 ||
        g.topPadding < 0 || g.leftPadding + g.resizedWidth > s || g.topPadding + g.resizedHeight > s)
        throw std::invalid_argument("the resized frame does not fit the model input");

    std::fill(input.begin(), input.end(), 0.0f);
    const QImage rgb = resized.format() == QImage::Format_RGB888 ? resized : resized.convertToFormat(QImage::Format_RGB888);
    double lumaSum = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        const uchar* row = rgb.constScanLine(y);
        const std::size_t yy = static_cast<std::size_t>(g.topPadding + y);
        for (int x = 0; x < rgb.width(); ++x) {
            const int r = row[x * 3], gr = row[x * 3 + 1], b = row[x * 3 + 2];
            const double t = pixelLuma(r, gr, b);
            const float values[3] = {table[static_cast<std::size_t>(saturateChannel(r, t))],
                                     table[static_cast<std::size_t>(saturateChannel(gr, t))],
                                     table[static_cast<std::size_t>(saturateChannel(b, t))]};
            const std::size_t xx = static_cast<std::size_t>(g.leftPadding + x);
            if (channelFirst) {
                for (std::size_t k = 0; k < 3; ++k) input[xx + yy * s + k * plane] = values[k];
            } else {
                const std::size_t at = (yy * s + xx) * 3;
                for (std::size_t k = 0; k < 3; ++k) input[at + k] = values[k];
            }
            lumaSum += t;
        }
    }
    return lumaSum;
}

double nextRunningLuminance(double runningLuminance, double lumaSum, long long pixels) {
    if (pixels <= 0) return runningLuminance;
    return runningLuminance * 0.8 + (lumaSum / static_cast<double>(pixels)) * 0.2;
}

}  // namespace lv
