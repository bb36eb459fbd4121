/*
 * Passes each libFuzzer input to the brain document fuzz entry.
 */
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/brain_document_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    lvfuzz::readBrainDocumentBytes(data, size);
    return 0;
}
