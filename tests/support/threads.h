#pragma once

#include <cstddef>
#include <filesystem>
#include <system_error>

namespace lvtest {

// How many threads this process runs now, the caller's included.
inline std::size_t threadCount() {
    std::error_code error;
    std::size_t count = 0;
    for (std::filesystem::directory_iterator it("/proc/self/task", error), end; !error && it != end; it.increment(error))
        ++count;
    return count;
}

}  // namespace lvtest
