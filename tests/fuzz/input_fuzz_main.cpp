#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "tests/fuzz/input_fuzz.h"

// One libFuzzer driver per target; the build names the target.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const lvfuzz::InputTarget* target = lvfuzz::findInputTarget(LV_FUZZ_TARGET);
    if (!target) std::abort();
    target->run(data, size);
    return 0;
}
