#pragma once

// Called once, first thing in main, before any thread starts.

namespace vand::os {

// Keeps blocks of up to 32 MiB in the heap when they are freed, instead of
// mapping each one fresh and unmapping it on free, and keeps up to 64 MiB
// free at the top of the heap instead of giving it back at once. A song of
// very many markers rebuilds lists of several MB on the GUI thread; reusing
// the heap's pages spares the thousands of page faults that fresh pages cost
// there. On glibc only; elsewhere it does nothing.
void KeepLargeBlocksForReuse();

}  // namespace vand::os
