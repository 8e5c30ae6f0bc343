#pragma once

// Real-time scheduling for the threads that render sound, as audio programs
// ask for it: the system's own (privileges, or a real-time limit that may be
// raised far enough), else the desktop's real-time service (RealtimeKit on
// the system bus, found at DBUS_SYSTEM_BUS_ADDRESS or the usual socket).
// Without either the thread runs as it is. Only threads whose work is
// real-time safe are moved (no lock another thread holds long, no
// allocation, no log line, no file, no callback into the application).
//
// Through the service the process's real-time limit (CPU a real-time thread
// may use without sleeping) is at most the service's 200 ms: the system ends
// the process at that limit. A lower soft limit comes first (half of it): the
// system signals the overrun (SIGXCPU), the thread that overran leaves
// real-time scheduling at once (inside the signal handler), and a thread of
// normal priority logs it and sets the soft limit back for the next overrun.
// When the overrunning thread blocks the signal (libpulse's mainloop threads
// block every signal), the threads made real-time here that were running
// then leave it instead. The thread that takes the signal then may wait for
// a processor past the hard limit on a busy machine, so a guard does not
// depend on it: a thread of higher real-time priority (granted the same
// way) samples the threads made real-time here every 10 ms and moves one
// that has run halfway from the soft limit to the hard one without a sleep.
// `above` stays below the guard's 10.
//
// A thread whose work is not real-time safe but must answer quickly (the
// engine thread) may instead get a raised nice level (MakeHighPriority): it
// keeps normal scheduling, so it never starves other threads and no
// real-time limit applies, yet it is woken ahead of threads at the default
// level. The same two ways grant it.
//
// Threads: any thread of the process, for itself or another of its threads.
// MakeRealtime and MakeHighPriority may wait on the service up to
// kServiceTimeoutMs; never call them on the GUI thread or where sound is
// rendered. The first MakeRealtime starts the thread that logs overruns
// (normal priority) and the guard, both for the life of the process.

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

// Gives thread `tid` of this process the nice level `nice` (negative:
// raised) under normal scheduling.
RealtimeBy MakeHighPriority(pid_t tid, int nice, bool system = true);

}  // namespace vand::player
