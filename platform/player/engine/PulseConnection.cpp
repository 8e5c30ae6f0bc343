/*
 * Connects a PulseAudio client context on a threaded mainloop and looks up sinks by name, each
 * time by issuing a request under the loop lock and sleeping in WaitFor until a callback signals
 * the loop. The state callback records a failure and calls Failed(), and the timer callback sets
 * timedOut so WaitFor can check the stop flag and the deadline. Close ends the context under the
 * lock before stopping and freeing the loop.
 */
#include "engine/PulseConnection.h"

#include <pthread.h>
#include <csignal>

#include "engine/Realtime.h"

namespace vand::player {

PulseConnection::PulseConnection(const PulseClock::Settings& settings, const std::atomic<bool>& stop)
    : settings(settings), stop(stop) {}

void PulseConnection::OnContextState(pa_context* c, void* self) {
  auto* o = static_cast<PulseConnection*>(self);
  const pa_context_state_t state = pa_context_get_state(c);
  // Only FAILED and TERMINATED count as failure; other states just wake the waiter so it re-checks
  // its ready condition.
  if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) {
    o->failure.store(pa_context_errno(c));
    o->failed.store(true);
    o->Failed();
  }
  pa_threaded_mainloop_signal(o->loop, 0);
}

void PulseConnection::OnTimeout(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
  auto* o = static_cast<PulseConnection*>(self);
  // WaitFor reads this to choose between re-arming the 100 ms timer and giving up on stop or
  // deadline.
  o->timedOut = true;
  pa_threaded_mainloop_signal(o->loop, 0);
}

bool PulseConnection::Connect(std::string& why) {
  loop = pa_threaded_mainloop_new();
  if (!loop) {
    why = "cannot create the sound server's event loop";
    return false;
  }
  pa_proplist* props = pa_proplist_new();
  pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "music");
  context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop), settings.clientName.c_str(), props);
  pa_proplist_free(props);
  if (!context) {
    why = "cannot create a sound server context";
    return false;
  }
  pa_context_set_state_callback(context, &PulseConnection::OnContextState, this);
  const std::string& server = settings.server;
  // An empty server setting passes null so the library picks its default server; NOAUTOSPAWN keeps
  // it from starting one.
  if (pa_context_connect(context, server.empty() ? nullptr : server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    // Early returns leave loop and context allocated; the destructor's Close frees both.
    why = pa_strerror(pa_context_errno(context));
    return false;
  }
  if (pa_threaded_mainloop_start(loop) < 0) {
    why = "cannot start the sound server's event loop";
    return false;
  }
  // Locking before waiting means no state change or signal can slip in between the ready check and
  // the wait.
  pa_threaded_mainloop_lock(loop);
  pa_threaded_mainloop_once_unlocked(
      loop,
      [](pa_threaded_mainloop* m, void* self) {
        // The loop blocks every signal; made real-time, it takes the one of
        // an overrun itself, so that it leaves real-time scheduling at once
        // instead of waiting for another thread, which a busy machine may not
        // run before the system ends the process.
        sigset_t overrun;
        sigemptyset(&overrun);
        sigaddset(&overrun, SIGXCPU);
        pthread_sigmask(SIG_UNBLOCK, &overrun, nullptr);
        // A nonzero loopTid is half of Connect's ready condition, so Connect succeeds only after
        // this has run on the loop thread.
        static_cast<PulseConnection*>(self)->loopTid.store(CurrentThreadId());
        pa_threaded_mainloop_lock(m);
        pa_threaded_mainloop_signal(m, 0);
        pa_threaded_mainloop_unlock(m);
      },
      this);
  const bool ok = WaitFor([&] { return pa_context_get_state(context) == PA_CONTEXT_READY && loopTid.load() != 0; },
                          [&] { return !PA_CONTEXT_IS_GOOD(pa_context_get_state(context)); });
  // WaitFor keeps timedOut only when the deadline passed without a stop, so a stop reports the
  // context's error text instead.
  if (!ok) why = timedOut ? "the sound server did not answer" : pa_strerror(pa_context_errno(context));
  pa_threaded_mainloop_unlock(loop);
  return ok;
}

bool PulseConnection::HasSink(const std::string& name) {
  struct Query {
    PulseConnection* o;
    bool done = false;
    bool found = false;
  } query{this};
  pa_threaded_mainloop_lock(loop);
  pa_operation* op = pa_context_get_sink_info_by_name(
      context, name.c_str(),
      [](pa_context*, const pa_sink_info* info, int eol, void* userdata) {
        auto* q = static_cast<Query*>(userdata);
        if (info) q->found = true;
        if (eol) q->done = true;
        pa_threaded_mainloop_signal(q->o->loop, 0);
      },
      &query);
  if (op) {
    WaitFor([&] { return query.done; }, [&] { return !PA_CONTEXT_IS_GOOD(pa_context_get_state(context)); });
    // If the wait ended without end-of-list, cancelling keeps the callback from writing to the
    // stack-held query later.
    if (!query.done) pa_operation_cancel(op);
    pa_operation_unref(op);
  }
  pa_threaded_mainloop_unlock(loop);
  return query.found;
}

void PulseConnection::Disconnect() {
  if (context) {
    // Clearing callbacks first keeps the disconnect's TERMINATED state from reaching Failed().
    pa_context_set_state_callback(context, nullptr, nullptr);
    pa_context_set_subscribe_callback(context, nullptr, nullptr);
    pa_context_disconnect(context);
    pa_context_unref(context);
    context = nullptr;
  }
}

void PulseConnection::Close() {
  if (!loop) return;
  pa_threaded_mainloop_lock(loop);
  Disconnect();
  pa_threaded_mainloop_unlock(loop);
  // The lock must be released before stopping, which waits for the mainloop thread.
  pa_threaded_mainloop_stop(loop);
  pa_threaded_mainloop_free(loop);
  loop = nullptr;
}

}  // namespace vand::player
