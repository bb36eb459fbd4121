#include "vision/detector/letterbox.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace lv {

VisionLetterboxGeometry VisionLetterboxGeometry::calculate(int inputSize, int sourceHeight, int sourceWidth) {
    if (inputSize <= 0 || sourceHeight <= 0 || sourceWidth <= 0)
        throw std::invalid_argument("cannot letterbox a " + std::to_string(sourceWidth) + "x" +
                                    std::to_string(sourceHeight) + " frame into " + std::to_string(inputSize));
    VisionLetterboxGeometry g;
    g.scale = std::min(double(inputSize) / sourceWidth, double(inputSize) / sourceHeight);
    // std::round rounds halves away from zero; the clamp only guards against
    // a rounding step past the input for extreme aspect ratios.
    g.resizedWidth = std::clamp(static_cast<int>(std::round(sourceWidth * g.scale)), 1, inputSize);
    g.resizedHeight = std::clamp(static_cast<int>(std::round(sourceHeight * g.scale)), 1, inputSize);
    g.leftPadding = (inputSize - g.resizedWidth) / 2;
    g.topPadding = (inputSize - g.resizedHeight) / 2;
    return g;
}

}  // namespace lv
