/*
 * Turns a detection model's raw output tensor into labelled boxes with bit masks, and builds a
 * JSON record of a frame's candidates before suppression and its preprocessing settings.
 * decodeVisionCandidates picks each anchor's best class and keeps the anchors above the threshold
 * whose boxes are finite, up to kMaxVisionCandidates of them. It maps each box back through the
 * letterbox into source-frame pixels. The caller sorts those candidates by score before
 * suppressAndMask, which greedily keeps boxes that do not overlap a kept box of the same label.
 * computeMaskGrid then maps each survivor back into model-input space and combines the prototype
 * cells under it with the survivor's mask coefficients. The thread_local scratch vectors are used
 * only by decodeVisionCandidates, which resets them on every call.
 */
#include "vision/detector/candidate_decode.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace lv {
namespace {

using Json = nlohmann::ordered_json;

// Both factors are widened to size_t before multiplying, so a product such as 8400 * 116 cannot
// overflow int. A negative factor would wrap to a huge value, so callers check signs first.
std::size_t cellCount(long long a, long long b) { return static_cast<std::size_t>(a) * static_cast<std::size_t>(b); }

// Per-anchor scratch reused from frame to frame: decoding runs on one worker
// thread at a time, and a frame then allocates nothing anchor-sized.
thread_local std::vector<double> bestScoreScratch;
thread_local std::vector<int> bestClassScratch;
// Indices of the anchors that pass the threshold, kept in ascending anchor order.
thread_local std::vector<int> passingScratch;

}  // namespace

VisionCandidateDecode decodeVisionCandidates(int boxChannels, const QStringList& classLabels,
                                             const VisionLetterboxGeometry& g, bool transposed, int maskCoefficients,
                                             int inputSize, double threshold, int anchors, int channels,
                                             std::span<const float> out) {
    const int k = static_cast<int>(classLabels.size());
    // Channels beyond boxes, classes and coefficients are allowed and ignored. For example, 4 box
    // channels, 80 labels and 32 coefficients need at least 116 channels.
    if (boxChannels < 4 || maskCoefficients < 0 || anchors < 0 || channels < boxChannels + k + maskCoefficients)
        throw std::invalid_argument("output 0 has fewer channels than boxes, classes and mask coefficients need");
    // Together with the channel check above, this keeps every value(i, ch) index inside the span.
    if (out.size() < cellCount(anchors, channels))
        throw std::invalid_argument("the output 0 buffer is smaller than its anchors and channels");
    // Boxes are divided by the scale later, so a zero or negative scale would blow them up or
    // mirror them.
    if (g.scale <= 0) throw std::invalid_argument("the letterbox scale is not positive");

    // For anchors = 8400 and channels = 116, anchor 5 channel 2 sits at 5*116+2 = 582 when
    // transposed, and at 2*8400+5 = 16805 otherwise.
    const auto value = [&](int i, int ch) -> double {
        return transposed ? out[cellCount(i, channels) + static_cast<std::size_t>(ch)]
                          : out[cellCount(ch, anchors) + static_cast<std::size_t>(i)];
    };

    // Best class per anchor, class by class: in the channel-by-channel layout
    // each class row is then read front to back instead of one float per cache
    // line. Strictly greater keeps the lower class on a tie, and a class whose
    // score is not above 0 never wins, exactly as scanning anchor by anchor.
    bestScoreScratch.assign(static_cast<std::size_t>(anchors), 0.0);
    // -1 marks an anchor where no class beat 0. A NaN score also never wins, because every
    // comparison with NaN is false.
    bestClassScratch.assign(static_cast<std::size_t>(anchors), -1);
    for (int ch = boxChannels; ch < boxChannels + k; ++ch) {
        for (int i = 0; i < anchors; ++i) {
            const double v = value(i, ch);
            if (v > bestScoreScratch[static_cast<std::size_t>(i)]) {
                bestScoreScratch[static_cast<std::size_t>(i)] = v;
                bestClassScratch[static_cast<std::size_t>(i)] = ch - boxChannels;
            }
        }
    }

    VisionCandidateDecode decoded;
    passingScratch.clear();
    for (int i = 0; i < anchors; ++i) {
        const double best = bestScoreScratch[static_cast<std::size_t>(i)];
        // maxScore covers anchors below the threshold too, and it never drops below 0 because the
        // best scores start at 0.
        decoded.maxScore = std::max(decoded.maxScore, best);
        // The class check matters when the threshold is negative. For example, with threshold -0.1
        // an anchor whose best score stayed 0 would pass the score test but has no class. A NaN
        // threshold rejects every anchor.
        if (!(best > threshold) || bestClassScratch[static_cast<std::size_t>(i)] < 0) continue;
        const double cx = value(i, 0), cy = value(i, 1), w = value(i, 2), h = value(i, 3);
        // A broken model can put NaN or infinities in a box: such an anchor
        // has no place in the frame, so it is no candidate.
        if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(w) || !std::isfinite(h)) continue;
        passingScratch.push_back(i);
    }
    // The cap applies only when more than kMaxVisionCandidates anchors pass.
    if (passingScratch.size() > kMaxVisionCandidates) {
        const auto better = [&](int a, int b) {
            const double sa = bestScoreScratch[static_cast<std::size_t>(a)], sb = bestScoreScratch[static_cast<std::size_t>(b)];
            // On equal scores the lower anchor index counts as better, so the cut is
            // deterministic.
            return sa > sb || (sa == sb && a < b);
        };
        // nth_element places the kMaxVisionCandidates best at the front in linear time, without a
        // full sort.
        std::nth_element(passingScratch.begin(), passingScratch.begin() + kMaxVisionCandidates - 1, passingScratch.end(),
                         better);
        passingScratch.resize(kMaxVisionCandidates);
        // Sorting restores ascending anchor order, so the candidates come out in the same order as
        // when no cap applies.
        std::sort(passingScratch.begin(), passingScratch.end());
    }

    decoded.candidates.reserve(passingScratch.size());
    for (const int i : passingScratch) {
        const double best = bestScoreScratch[static_cast<std::size_t>(i)];
        const int bestClass = bestClassScratch[static_cast<std::size_t>(i)];
        double cx = value(i, 0), cy = value(i, 1), w = value(i, 2), h = value(i, 3);
        // Some exports give boxes as fractions of the input; the height is
        // deliberately not looked at, as the trained models' exporters do not.
        if (cx <= 1.5 && cy <= 1.5 && w <= 1.5) {
            // Example at inputSize 640: cx 0.5, cy 0.25, w 0.1, h 0.2 become 320, 160, 64, 128.
            cx *= inputSize;
            cy *= inputSize;
            w *= inputSize;
            h *= inputSize;
        }
        Recognition r;
        // The id is the 0-based position in decode order, not the anchor index.
        r.id = static_cast<int>(decoded.candidates.size());
        // bestClass is within [0, k) here, since anchors with class -1 were skipped.
        r.label = classLabels[bestClass];
        r.score = best;
        // This undoes the letterbox. Example: leftPadding 0, topPadding 140, scale 0.5, cx 320, cy
        // 300, w 64, h 128 give centre (640, 320) and the rect (576, 192)-(704, 448).
        const double x = (cx - g.leftPadding) / g.scale;
        const double y = (cy - g.topPadding) / g.scale;
        r.location = QRectF(QPointF(x - w / g.scale / 2, y - h / g.scale / 2), QPointF(x + w / g.scale / 2, y + h / g.scale / 2));
        r.maskCoefficients.reserve(static_cast<std::size_t>(maskCoefficients));
        // The mask coefficients are the channels that follow the class channels.
        for (int ch = boxChannels + k; ch < boxChannels + k + maskCoefficients; ++ch) r.maskCoefficients.push_back(value(i, ch));
        decoded.candidates.push_back(std::move(r));
    }
    return decoded;
}

// The overlap on each axis is clamped at 0. Example: boxes (0,0,10,10) and (5,5,10,10) intersect
// in 25 with a union of 175, giving about 0.143. A union of 0 or less returns 0.
double calculateIoU(const QRectF& a, const QRectF& b) {
    const double w = std::max(0.0, std::min(a.right(), b.right()) - std::max(a.left(), b.left()));
    const double h = std::max(0.0, std::min(a.bottom(), b.bottom()) - std::max(a.top(), b.top()));
    const double intersection = w * h;
    const double unionArea = a.width() * a.height() + b.width() * b.height() - intersection;
    return unionArea > 0 ? intersection / unionArea : 0.0;
}

// Example with channels 32: shape [1,32,160,160] gives channel-first with size 160, and
// [1,160,160,32] gives channel-last with size 160.
PrototypeLayout prototypeLayoutOf(const std::vector<int>& shape, int channels) {
    if (shape.size() < 4) return {};
    const bool channelFirst = shape[1] == channels;
    return {channelFirst, channelFirst ? shape[2] : shape[1]};
}

void computeMaskGrid(Recognition& r, const MaskPrototypes& p, const VisionLetterboxGeometry& g, int inputSize) {
    // The checks come before any indexing, so every p.values read below stays in range.
    if (p.size <= 0 || p.channels < 0 || p.values.size() < cellCount(p.size, p.size) * static_cast<std::size_t>(p.channels))
        throw std::invalid_argument("the mask prototypes are smaller than their grid and channels");
    // Model-input pixels per prototype cell, for example 640 / 160 = 4.
    const double cell = double(inputSize) / p.size;
    // This is the inverse of the decode mapping: the source-pixel box goes back into model-input
    // pixels, padding included.
    const double cx = r.location.center().x() * g.scale + g.leftPadding;
    const double cy = r.location.center().y() * g.scale + g.topPadding;
    const double halfW = r.location.width() * g.scale / 2;
    const double halfH = r.location.height() * g.scale / 2;
    // Clamp in floating point first so that a wild box cannot overflow the int casts.
    const auto cellIndex = [&](double v) {
        // Clamping to [-1, P] before the cast keeps huge or infinite values in int range. NaN
        // becomes -1.
        return std::isnan(v) ? -1 : static_cast<int>(std::clamp(v, -1.0, double(p.size)));
    };
    // Floor and ceil widen the range to every cell the box touches. Example with cell 4: edges at
    // 10 and 30 give columns floor(2.5) = 2 through ceil(7.5) = 8.
    const int firstCol = std::max(0, cellIndex(std::floor((cx - halfW) / cell)));
    const int lastCol = std::min(p.size - 1, cellIndex(std::ceil((cx + halfW) / cell)));
    const int firstRow = std::max(0, cellIndex(std::floor((cy - halfH) / cell)));
    const int lastRow = std::min(p.size - 1, cellIndex(std::ceil((cy + halfH) / cell)));
    // A box wholly outside the grid leaves lastCol below firstCol, so the width is 0, the loops do
    // not run and the grid is empty.
    const int width = std::max(0, lastCol - firstCol + 1);
    const int height = std::max(0, lastRow - firstRow + 1);

    // The grid covers only the box's crop, stored row by row, width cells per row.
    std::vector<bool> grid(cellCount(width, height), false);
    // Only as many coefficients as both sides have are used; any extra on either side is ignored.
    const std::size_t coefficients = std::min(r.maskCoefficients.size(), static_cast<std::size_t>(p.channels));
    const std::size_t plane = cellCount(p.size, p.size);
    for (int m = firstRow; m <= lastRow; ++m) {
        for (int n = firstCol; n <= lastCol; ++n) {
            const std::size_t at = cellCount(m, p.size) + static_cast<std::size_t>(n);
            double v = 0;
            for (std::size_t k = 0; k < coefficients; ++k) {
                // Channel-first stores whole P x P planes one after another. Channel-last stores
                // the C values of each cell together.
                const float proto = p.channelFirst ? p.values[k * plane + at] : p.values[at * p.channels + k];
                v += proto * r.maskCoefficients[k];
            }
            // A cell is on when the dot product is positive, which is the same as its sigmoid
            // being above 0.5.
            grid[cellCount(m - firstRow, width) + static_cast<std::size_t>(n - firstCol)] = v > 0;
        }
    }
    r.maskGrid = std::move(grid);
    r.maskWidth = width;
    r.maskHeight = height;
}

// Expects its input best score first, so each kept box beat every candidate that it suppresses
// later. The cap is checked before each candidate, so at most kMaxVisionDetections come out. Only
// survivors pay for a mask, and an exception from computeMaskGrid propagates to the caller.
std::vector<Recognition> suppressAndMask(const std::vector<Recognition>& sorted, double iouThreshold,
                                         const MaskPrototypes& prototypes, const VisionLetterboxGeometry& g,
                                         int inputSize) {
    std::vector<Recognition> kept;
    for (const Recognition& candidate : sorted) {
        if (kept.size() >= kMaxVisionDetections) break;
        const bool suppressed = std::any_of(kept.begin(), kept.end(), [&](const Recognition& k) {
            // The comparison is made per label, so boxes of different labels may overlap freely.
            // An IoU exactly at the threshold is kept.
            return k.label == candidate.label && calculateIoU(k.location, candidate.location) > iouThreshold;
        });
        if (suppressed) continue;
        // Survivors are copied so that the const input stays untouched.
        Recognition survivor = candidate;
        computeMaskGrid(survivor, prototypes, g, inputSize);
        kept.push_back(std::move(survivor));
    }
    return kept;
}

// The candidate boxes are written as left, top, width and height in source pixels.
Json nativeVerboseInferenceEvidence(int s, int left, int top, const std::vector<Recognition>& sorted, int resizedHeight,
                                    int resizedWidth, double scale, int sourceHeight, int sourceWidth,
                                    const QString& layoutName) {
    Json candidates = Json::array();
    for (const auto& c : sorted) {
        Json item = Json::object();
        item["class"] = c.label.toStdString();
        item["score"] = c.score;
        item["box"] = Json::object();
        item["box"]["x"] = c.location.left();
        item["box"]["y"] = c.location.top();
        item["box"]["w"] = c.location.right() - c.location.left();
        item["box"]["h"] = c.location.bottom() - c.location.top();
        candidates.push_back(std::move(item));
    }
    const auto size = [](int w, int h) {
        Json o = Json::object();
        o["w"] = w;
        o["h"] = h;
        return o;
    };
    Json decisions = Json::object();
    decisions["source"] = size(sourceWidth, sourceHeight);
    decisions["model_input"] = size(s, s);
    decisions["resized"] = size(resizedWidth, resizedHeight);
    decisions["padding"] = Json::object();
    decisions["padding"]["left"] = left;
    decisions["padding"]["top"] = top;
    // Right and bottom padding fill the rest of the square input. Example: s 640, resizedHeight
    // 360, top 140 gives bottom 140.
    decisions["padding"]["right"] = s - resizedWidth - left;
    decisions["padding"]["bottom"] = s - resizedHeight - top;
    decisions["scale"] = scale;
    decisions["tensor_layout"] = layoutName.toStdString();
    decisions["normalization"] = Json::object();
    // The normalization, fill and filter entries are literals here and are not derived from any
    // argument.
    decisions["normalization"]["input_range"] = Json::array({0, 255});
    decisions["normalization"]["output_range"] = Json::array({0.0, 1.0});
    decisions["normalization"]["rgb_saturation_factor"] = 1.35;
    decisions["normalization"]["dynamic_enhancement_lut"] = true;
    decisions["letterbox_fill"] = 0.0;
    decisions["resize_filter"] = "nearest_neighbor";

    Json out = Json::object();
    out["pre_nms_candidates"] = std::move(candidates);
    out["preprocessing_decisions"] = std::move(decisions);
    return out;
}

}  // namespace lv
