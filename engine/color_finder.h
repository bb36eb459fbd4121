#pragma once

#include <cstdint>

#include "engine/engine_export.h"

namespace lv::engine {

// The colour finder: blue, green and red blobs in a camera JPEG, reported as
// centroid records in the 320 x 240 frame, with a picture of what it saw.
// It also holds the engine buffers the application hands it, which a search
// does not need.
class LV_ENGINE_API ColorFinder {
public:
    static ColorFinder& instance();

    static constexpr int kWidth = 320;
    static constexpr int kHeight = 240;
    static constexpr int kCentroidValues = 100;
    static constexpr int kBlobsPerColour = 5;
    static constexpr int kRecordValues = 5;
    static constexpr int kDebugImageBytes = kWidth * kHeight * 4;
    // No camera the robot carries sends a larger side; anything bigger is
    // refused from its header before any decoding memory is taken.
    static constexpr unsigned kMaxFrameSide = 2048;

    struct Attached {
        std::int32_t* state = nullptr;
        double* visPrefsVals = nullptr;
        std::int16_t* visPrefs = nullptr;
        double* neuronContacts = nullptr;
    };

    void attach(const Attached& buffers);
    Attached attached() const;

    // Decodes the JPEG (scaled to 320 x 240 when it is another size), finds
    // the active colours' blobs (bits: 1 blue, 2 green, 4 red), inside the
    // boxes when there are any (left, top, right, bottom in frame pixels),
    // and writes up to five records per colour, largest first, at colour x 25
    // + blob x 5: centre column, centre row, area, width, height. The debug
    // image (B, G, R, A bytes, rows top to bottom, may be null) shows the
    // frame dimmed with the found pixels in their colour. Returns the number
    // of blobs, or -1 for bytes that are not a JPEG (records and image zero).
    // Searches share nothing, so any number may run on separate threads.
    static std::int32_t find(const std::uint8_t* jpeg, std::uint32_t length, std::uint16_t* centroids,
                             std::uint8_t* debugImage, const float* boxes, std::int32_t boxCount,
                             std::int32_t activeColours);

private:
    ColorFinder() = default;
    Attached attached_;
};

}  // namespace lv::engine
