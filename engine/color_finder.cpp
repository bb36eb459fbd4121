#include "engine/color_finder.h"

#include <algorithm>

#include "engine/engine_abi.h"

namespace lv::engine {
namespace {
constexpr int kCentroidValues = 100;
}

// Called on the UI thread (hand-over) and on the colour worker (search); the
// search touches only its own buffers, so the hand-over needs no lock.
ColorFinder& ColorFinder::instance() {
    static ColorFinder finder;
    return finder;
}

void ColorFinder::attach(const Attached& buffers) { attached_ = buffers; }

ColorFinder::Attached ColorFinder::attached() const { return attached_; }

std::int32_t ColorFinder::find(std::uint16_t* centroids) {
    if (centroids) std::fill(centroids, centroids + kCentroidValues, std::uint16_t{0});
    return 0;
}

}  // namespace lv::engine

extern "C" {

int32_t initializeOpenCV(void) {
    return 0;
}

int32_t passPreprocessPointers(int32_t* state, double* visPrefsVals, int16_t* visPrefs, double* neuronContacts) {
    lv::engine::ColorFinder::instance().attach({state, visPrefsVals, visPrefs, neuronContacts});
    return 0;
}

int32_t findColorInImage_opencv(uint8_t*, uint32_t, uint16_t* centroids, uint8_t*, float*, int32_t, int32_t) {
    return lv::engine::ColorFinder::instance().find(centroids);
}

}  // extern "C"
