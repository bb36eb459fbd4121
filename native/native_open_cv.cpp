/*
 * Lazy wrappers around the colour finder's three native functions: each pointer is looked up by
 * name on its first call and cached. The free helper initializes the finder, then hands it the
 * engine buffers.
 */
#include "native/native_open_cv.h"

namespace lv {

NativeOpenCV::NativeOpenCV(std::shared_ptr<const SymbolResolver> resolver) : resolver_(std::move(resolver)) {}

std::int32_t NativeOpenCV::initializeOpenCV() {
    // The lookup sits here rather than in the constructor, so a library lacking this symbol fails
    // only when the function is first called.
    if (!initialize_) initialize_ = requireSymbol<decltype(initialize_)>(*resolver_, "initializeOpenCV");
    return initialize_();
}

std::int32_t NativeOpenCV::passPreprocessPointers(std::int32_t* state, double* visPrefsVals, std::int16_t* visPrefs,
                                                  double* neuronContacts) {
    if (!passPreprocessPointers_) {
        passPreprocessPointers_ = requireSymbol<decltype(passPreprocessPointers_)>(*resolver_, "passPreprocessPointers");
    }
    return passPreprocessPointers_(state, visPrefsVals, visPrefs, neuronContacts);
}

std::int32_t NativeOpenCV::findColorInImage(std::uint8_t* jpeg, std::uint32_t length, std::uint16_t* centroids,
                                            std::uint8_t* debugImage, float* boxes, std::int32_t boxCount,
                                            std::int32_t activeColours) {
    if (!findColorInImage_) {
        findColorInImage_ = requireSymbol<decltype(findColorInImage_)>(*resolver_, "findColorInImage_opencv");
    }
    return findColorInImage_(jpeg, length, centroids, debugImage, boxes, boxCount, activeColours);
}

void initializeOpenCV(std::int32_t* state, double* visPrefsVals, std::int16_t* visPrefs, double* neuronContacts,
                      std::shared_ptr<const SymbolResolver> resolver) {
    // A temporary binding whose cached pointers die with it, so each call of this helper looks
    // both symbols up again; initialization must come before the pointer hand-over.
    NativeOpenCV binding(std::move(resolver));
    binding.initializeOpenCV();
    binding.passPreprocessPointers(state, visPrefsVals, visPrefs, neuronContacts);
}

}  // namespace lv
