#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace lvfuzz {

// One parser of outside input under fuzzing: the bytes go in the way they
// arrive in the application, and every answer other than a clean verdict or
// the parser's own refusal (a crash, a sanitizer report, a hang, a broken
// invariant) is a fault. `name` is also the folder of the target's seeds.
struct InputTarget {
    const char* name;
    void (*run)(const std::uint8_t* data, std::size_t size);
};

std::span<const InputTarget> inputTargets();
const InputTarget* findInputTarget(const char* name);

}  // namespace lvfuzz
