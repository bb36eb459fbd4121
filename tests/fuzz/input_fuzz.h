#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace lvfuzz {

// One parser of outside input under fuzzing: the bytes go in the way they
// arrive in the application, and every answer other than a clean verdict or
// the parser's own refusal (a crash, a sanitizer report, a hang, a broken
// invariant) is a fault. `name` is also the folder of the target's seeds.
struct InputTarget {
    const char* name;
    void (*run)(const std::uint8_t* data, std::size_t size);
};

// Every target; those of the robot's and the model package's parsers, which
// build without the application, are also listed on their own.
std::span<const InputTarget> inputTargets();
std::span<const InputTarget> deviceInputTargets();
// Those of files and messages other local processes leave for the application.
std::span<const InputTarget> fileInputTargets();

inline const InputTarget* findInputTarget(std::span<const InputTarget> targets, const char* name) {
    for (const InputTarget& target : targets)
        if (std::string_view(target.name) == name) return &target;
    return nullptr;
}

}  // namespace lvfuzz
