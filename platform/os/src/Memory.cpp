#include "vand/os/Memory.h"

// Any C library header defines __GLIBC__ on glibc; it must come before the test.
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vand::os {

void KeepLargeBlocksForReuse() {
#if defined(__GLIBC__)
  // The largest threshold glibc's own adjustment reaches on 64-bit.
  constexpr int kMmapThreshold = 32 * 1024 * 1024;
  mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
#endif
}

}  // namespace vand::os
