#pragma once

#include <cstdint>

#include "engine/engine_export.h"

namespace lv::engine {

// The colour finder's hold on the engine buffers the application hands it.
// Finding colours arrives with the vision work; until then a search reports
// no blob, and the buffers are only held and released.
class LV_ENGINE_API ColorFinder {
public:
    static ColorFinder& instance();

    struct Attached {
        std::int32_t* state = nullptr;
        double* visPrefsVals = nullptr;
        std::int16_t* visPrefs = nullptr;
        double* neuronContacts = nullptr;
    };

    void attach(const Attached& buffers);
    Attached attached() const;
    // Clears the centroid records (100 values) so the caller reads no blob.
    std::int32_t find(std::uint16_t* centroids);

private:
    ColorFinder() = default;
    Attached attached_;
};

}  // namespace lv::engine
