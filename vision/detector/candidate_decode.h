#pragma once

#include <QRectF>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <span>
#include <vector>

#include "vision/detector/letterbox.h"
#include "vision/recognition.h"

namespace lv {

struct VisionCandidateDecode {
    std::vector<Recognition> candidates;  // in decode order, without mask grids
    double maxScore = 0;                  // the highest class score of the frame, threshold or not
};

// A model at real size has thousands of anchors, and a frame (a badly lit
// one, a broken model) may put every one of them above the threshold: only the
// best scoring candidates go on to suppression, and only so many detections
// come out of it, so a frame's decoding, masks and result stay bounded.
inline constexpr std::size_t kMaxVisionCandidates = 300;
inline constexpr std::size_t kMaxVisionDetections = 100;

// Turns the anchors of output 0 whose best class score is strictly above
// `threshold` into candidates in source-frame pixels: all of them, or the
// `kMaxVisionCandidates` best (the earlier anchor on a tie). Output 0 is stored
// anchor by anchor when `transposed`, else channel by channel. Throws
// std::invalid_argument when the buffer or counts do not fit together.
VisionCandidateDecode decodeVisionCandidates(int boxChannels, const QStringList& classLabels,
                                             const VisionLetterboxGeometry& geometry, bool transposed,
                                             int maskCoefficients, int inputSize, double threshold, int anchors,
                                             int channels, std::span<const float> output0);

// Intersection over union; 0 for boxes without area.
double calculateIoU(const QRectF& a, const QRectF& b);

// How the mask prototypes of output 1 are laid out and read.
struct MaskPrototypes {
    int size = 0;      // P: the grid is P x P cells
    int channels = 0;  // C: one prototype per mask coefficient
    bool channelFirst = false;
    std::span<const float> values;  // P x P x C floats
};

// Reads the prototype layout from output 1's live shape: channel-first when
// dimension 1 is the manifest's prototype channel count, else channel-last.
// The grid size is the dimension after the channels or the one before them.
// Answers size 0 for a shape of fewer than 4 dimensions.
struct PrototypeLayout {
    bool channelFirst = false;
    int size = 0;
};
PrototypeLayout prototypeLayoutOf(const std::vector<int>& shape, int channels);

// Fills the mask grid of `detection` from the prototype cells its box covers.
// Throws std::invalid_argument when the prototypes do not fit their counts.
void computeMaskGrid(Recognition& detection, const MaskPrototypes& prototypes, const VisionLetterboxGeometry& geometry,
                     int inputSize);

// Walks `sorted` (best score first) and keeps each candidate that overlaps no
// kept detection of the same label by more than `iouThreshold`, up to
// `kMaxVisionDetections`; kept ones get their mask grid.
std::vector<Recognition> suppressAndMask(const std::vector<Recognition>& sorted, double iouThreshold,
                                         const MaskPrototypes& prototypes, const VisionLetterboxGeometry& geometry,
                                         int inputSize);

// The evidence data capture keeps for a frame when asked to: the sorted
// candidates before suppression and the preprocessing decisions.
nlohmann::ordered_json nativeVerboseInferenceEvidence(int inputSize, int leftPadding, int topPadding,
                                                      const std::vector<Recognition>& sortedCandidates,
                                                      int resizedHeight, int resizedWidth, double scale,
                                                      int sourceHeight, int sourceWidth, const QString& layoutName);

}  // namespace lv
