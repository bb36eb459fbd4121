#pragma once

#include <cstddef>
#include <cstdint>

namespace lvfuzz {

enum class Outcome { accepted, refused };

// Reads the bytes as a brain file the way a load does and checks that what
// was accepted writes back stably. Refusals are the expected answer to bad
// input; anything else (a crash, a sanitizer report, another exception, an
// unstable round trip) is a fault.
Outcome readBrainDocumentBytes(const std::uint8_t* data, std::size_t size);

}  // namespace lvfuzz
