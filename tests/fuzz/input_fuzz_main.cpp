#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "tests/fuzz/input_fuzz.h"

// One libFuzzer driver per target; the build names the target and, for the
// device parsers' drivers, which are built without the application, says so.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
#ifdef LV_FUZZ_DEVICE_TARGET
    static const lvfuzz::InputTarget* target = lvfuzz::findInputTarget(lvfuzz::deviceInputTargets(), LV_FUZZ_TARGET);
#else
    static const lvfuzz::InputTarget* target = lvfuzz::findInputTarget(lvfuzz::inputTargets(), LV_FUZZ_TARGET);
#endif
    if (!target) std::abort();
    target->run(data, size);
    return 0;
}
