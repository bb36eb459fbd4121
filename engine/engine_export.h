#pragma once

// Only the C entry points and the few C++ types that tests and benchmarks
// drive directly leave the shared library; everything else stays hidden.
#define LV_ENGINE_API __attribute__((visibility("default")))
