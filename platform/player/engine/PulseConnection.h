#pragma once

// A connection to the sound server on a mainloop thread of its own: the
// threaded mainloop, the context, connecting with its timeout, and sink
// lookups.
//
// Threads:
// - The opener thread makes it and connects it (Connect, HasSink): these wait
//   on the server, each up to the connection timeout, and give up within
//   100 ms of the clock's stop. They take no lock another thread of the clock
//   takes.
// - Its mainloop thread runs its callbacks; a failure of the context is
//   marked (`failed`, `failure`) and told through Failed(), on that thread.
// - WaitFor runs with the loop lock held, on the thread that holds it (the
//   opener while it opens; the clock's engine thread while it asks for a
//   stream's timing, with a timeout of its own).
// - Close on any thread that holds no loop lock: it stops the mainloop
//   thread and waits for it.

#include <algorithm>
#include <atomic>
#include <string>

#include <sys/types.h>

#include <pulse/pulseaudio.h>

#include "vand_pelorin/PulseClock.h"

namespace vand::player {

// Waits on the server look at the clock's stop this often.
inline constexpr double kStopCheckMs = 100.0;

struct PulseConnection {
  // `settings` (server, client name, connection timeout) and `stop` outlive it.
  PulseConnection(const PulseClock::Settings& settings, const std::atomic<bool>& stop);
  PulseConnection(const PulseConnection&) = delete;
  PulseConnection& operator=(const PulseConnection&) = delete;
  virtual ~PulseConnection() { Close(); }

  const PulseClock::Settings& settings;
  const std::atomic<bool>& stop;
  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  pa_time_event* timer = nullptr;
  bool timedOut = false;
  std::atomic<bool> failed{false};
  std::atomic<int> failure{0};    // a pa_error_code
  std::atomic<pid_t> loopTid{0};  // its mainloop thread

  // Connects and starts the mainloop thread; false with `why` when the
  // server cannot be reached in time.
  bool Connect(std::string& why);
  // Whether the server has a sink with this name.
  bool HasSink(const std::string& name);

  // Waits (with the loop lock held) until `ready` or a failure; false on
  // failure, after `timeoutMs` (the connection timeout when negative), or
  // when the clock stops.
  template <class Ready, class Failed>
  bool WaitFor(Ready ready, Failed failedNow, double timeoutMs = -1.0) {
    if (timeoutMs < 0.0) timeoutMs = settings.connectTimeoutMs;
    const pa_usec_t deadline = pa_rtclock_now() + static_cast<pa_usec_t>(timeoutMs * 1000.0);
    auto next = [&] { return std::min(deadline, pa_rtclock_now() + static_cast<pa_usec_t>(kStopCheckMs * 1000.0)); };
    timedOut = false;
    timer = pa_context_rttime_new(context, next(), &PulseConnection::OnTimeout, this);
    bool ok = false;
    for (;;) {
      if (ready()) {
        ok = true;
        break;
      }
      if (failedNow()) break;
      if (timedOut) {
        if (stop.load() || pa_rtclock_now() >= deadline) break;
        timedOut = false;
        pa_context_rttime_restart(context, timer, next());
      }
      pa_threaded_mainloop_wait(loop);
    }
    if (timer) {
      pa_threaded_mainloop_get_api(loop)->time_free(timer);
      timer = nullptr;
    }
    timedOut = timedOut && !stop.load();
    return ok;
  }

  // Under the loop lock: ends the context (its callbacks first).
  void Disconnect();
  // Disconnects, then stops and frees the mainloop.
  void Close();

  // The context failed (its mainloop thread, under the loop lock).
  virtual void Failed() {}

  static void OnContextState(pa_context* c, void* self);
  static void OnTimeout(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self);
};

}  // namespace vand::player
