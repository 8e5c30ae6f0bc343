#pragma once

// The heap's pages: which thread faults them in, and when.
//
// Threads: KeepLargeBlocksForReuse once, first thing in main, before any
// thread starts; TouchedRoom on any thread.

#include <cstddef>

namespace vand::os {

// Keeps blocks of up to 32 MiB in the heap when they are freed, instead of
// mapping each one fresh and unmapping it on free, and keeps up to 64 MiB
// free at the top of the heap instead of giving it back at once. A song of
// very many markers rebuilds lists of several MB on the GUI thread; reusing
// the heap's pages spares the thousands of page faults that fresh pages cost
// there. On glibc only; elsewhere it does nothing.
void KeepLargeBlocksForReuse();

// An empty vector or string with room for `count` elements, every page of
// that room written on the calling thread. A fresh page faults in on the
// thread that first writes it, at some tens of microseconds each on a
// virtual machine: a worker makes the room for lists of many MB, and the
// GUI thread fills them without faulting.
template <typename Container>
Container TouchedRoom(std::size_t count) {
  Container room;
  room.resize(count);
  room.clear();
  return room;
}

}  // namespace vand::os
