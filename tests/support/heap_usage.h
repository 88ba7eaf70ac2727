#pragma once
// Bytes the sanitizer's allocator holds now, for tests that show no growth; zero
// when the tests run without a sanitizer runtime.
#include <cstddef>

extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace kestrimora::testing {

inline bool heapUsageKnown() { return __sanitizer_get_current_allocated_bytes != nullptr; }
inline size_t heapInUse() { return heapUsageKnown() ? __sanitizer_get_current_allocated_bytes() : 0; }

}  // namespace kestrimora::testing
