#pragma once

namespace lv {

// Where a source frame lands in the model's square input: scaled to fit,
// centred, the rest left black.
struct VisionLetterboxGeometry {
    double scale = 1;
    int resizedWidth = 0;
    int resizedHeight = 0;
    int leftPadding = 0;
    int topPadding = 0;

    // Throws std::invalid_argument for a non-positive size.
    static VisionLetterboxGeometry calculate(int inputSize, int sourceHeight, int sourceWidth);

    friend bool operator==(const VisionLetterboxGeometry&, const VisionLetterboxGeometry&) = default;
};

}  // namespace lv
