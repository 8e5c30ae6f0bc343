#pragma once

// Real-time scheduling for the engine's own threads, as audio programs ask
// for it: the system's own (privileges, or a real-time limit that may be
// raised far enough), else the desktop's real-time service (RealtimeKit on
// the system bus, found at DBUS_SYSTEM_BUS_ADDRESS or the usual socket).
// Without either the thread runs as it is.
//
// Threads: any thread of the process, for itself or another of its threads.
// MakeRealtime may wait on the service up to kServiceTimeoutMs; never call it
// on the GUI thread or where sound is rendered.

#include <sys/types.h>

namespace vand::player {

enum class RealtimeBy {
  None,     // neither granted it
  System,   // the system's own scheduling call
  Service,  // the desktop's real-time service
};

inline constexpr int kServiceTimeoutMs = 1000;

// The calling thread's kernel id, as MakeRealtime takes it.
pid_t CurrentThreadId();

// Moves thread `tid` of this process to first-in-first-out real-time
// scheduling, `above` priorities over the least one. `system`: the system's
// own call is tried first (tests of the service turn it off).
RealtimeBy MakeRealtime(pid_t tid, int above, bool system = true);

}  // namespace vand::player
