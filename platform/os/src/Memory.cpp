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
  // Setting the threshold stops glibc raising the trim threshold with it:
  // freed blocks at the top of the heap would go back to the system at once
  // and be faulted in afresh when asked for again. Twice the largest block
  // kept, as glibc's own adjustment keeps it.
  constexpr int kTrimThreshold = 2 * kMmapThreshold;
  mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
  mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
#endif
}

}  // namespace vand::os
