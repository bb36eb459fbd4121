#pragma once

#include <cstdint>
#include <memory>

#include "native/symbol_resolver.h"

namespace lv {

// Bindings to the native colour finder, which lives in the engine library.
// Each function is looked up on first use and kept; a missing one throws
// NativeSymbolError when it is first called.
class NativeOpenCV {
public:
    explicit NativeOpenCV(std::shared_ptr<const SymbolResolver> resolver = SymbolResolver::processImage());

    std::int32_t initializeOpenCV();
    // The engine state, visual preference values, visual preferences and
    // motor contacts, in that order; null pointers detach the finder.
    std::int32_t passPreprocessPointers(std::int32_t* state, double* visPrefsVals, std::int16_t* visPrefs,
                                        double* neuronContacts);
    // The JPEG and its length, 100 centroid values (out), a 320 x 240 x 4 debug
    // image (out), boxes (four floats each, or null) and their count, and the
    // active colours (bits: 1 blue, 2 green, 4 red).
    std::int32_t findColorInImage(std::uint8_t* jpeg, std::uint32_t length, std::uint16_t* centroids,
                                  std::uint8_t* debugImage, float* boxes, std::int32_t boxCount,
                                  std::int32_t activeColours);

private:
    std::shared_ptr<const SymbolResolver> resolver_;
    std::int32_t (*initialize_)() = nullptr;
    std::int32_t (*passPreprocessPointers_)(std::int32_t*, double*, std::int16_t*, double*) = nullptr;
    std::int32_t (*findColorInImage_)(std::uint8_t*, std::uint32_t, std::uint16_t*, std::uint8_t*, float*,
                                      std::int32_t, std::int32_t) = nullptr;
};

// Prepares the colour finder and hands it the four engine buffers (or, with
// null pointers, takes them back).
void initializeOpenCV(std::int32_t* state, double* visPrefsVals, std::int16_t* visPrefs, double* neuronContacts,
                      std::shared_ptr<const SymbolResolver> resolver = SymbolResolver::processImage());

}  // namespace lv
