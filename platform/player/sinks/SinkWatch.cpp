#include "vand_pelorin/SinkWatch.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "kit/Log.h"

namespace vand::player {

namespace {

// A connection that has not brought a list after this is given up: the list
// stays unknown, and the next call asks again.
constexpr pa_usec_t kConnectTimeoutUs = 3000 * PA_USEC_PER_MSEC;

}  // namespace

// Callers take `mutex` only to read or to ask; the event loop's callbacks
// take it only to publish. Nobody holds `mutex` while taking the loop's lock.
struct SinkWatch::Connection {
  pa_threaded_mainloop* loop = nullptr;

  // Under the event loop's lock.
  pa_context* context = nullptr;
  pa_time_event* timeout = nullptr;
  pa_defer_event* asked = nullptr;
  std::vector<Sink> pending;
  bool querying = false;
  bool again = false;

  std::mutex mutex;
  std::condition_variable answered;
  bool attempting = false;  // a connection is asked for and has not answered
  std::chrono::steady_clock::time_point attemptSince;
  std::uint64_t answers = 0;  // outcomes published so far
  Listing listing;

  Connection() {
    loop = pa_threaded_mainloop_new();
    if (loop && pa_threaded_mainloop_start(loop) < 0) {
      pa_threaded_mainloop_free(loop);
      loop = nullptr;
    }
    if (!loop) kit::Log(kit::LogLevel::Error, "devices", "Cannot start the event loop that lists the output devices.");
  }

  // Has the event loop connect unless a connection is under way; `lock`
  // holds `mutex` and holds it again on return. Never waits on the server:
  // the connection is made on the event loop's thread.
  void Ask(std::unique_lock<std::mutex>& lock) {
    if (attempting || !loop) return;
    attempting = true;
    attemptSince = std::chrono::steady_clock::now();
    lock.unlock();
    pa_threaded_mainloop_lock(loop);
    if (!asked) {
      pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop);
      asked = api->defer_new(api, &Connection::OnAsked, this);
    }
    pa_threaded_mainloop_unlock(loop);
    lock.lock();
  }

  // --- the event loop's thread, under its lock ---

  static void OnAsked(pa_mainloop_api* api, pa_defer_event* e, void* self) {
    auto* c = static_cast<Connection*>(self);
    api->defer_free(e);
    c->asked = nullptr;
    c->Connect();
  }

  void Connect() {
    if (context) return;
    context = pa_context_new(pa_threaded_mainloop_get_api(loop), "Output devices");
    if (!context) {
      Fail(Known::NoServer);
      return;
    }
    pa_context_set_state_callback(context, &Connection::OnState, this);
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      Fail(Known::NoServer);
      return;
    }
    if (context) timeout = pa_context_rttime_new(context, pa_rtclock_now() + kConnectTimeoutUs, &OnTimeout, this);
  }

  void ClearTimeout() {
    if (timeout) pa_threaded_mainloop_get_api(loop)->time_free(timeout);
    timeout = nullptr;
  }

  // The connection is over: `known` says whether that tells anything of the
  // devices (a server that refused or went away) or not (one that hung).
  void Fail(Known known) {
    ClearTimeout();
    if (context) {
      pa_context_set_state_callback(context, nullptr, nullptr);
      pa_context_set_subscribe_callback(context, nullptr, nullptr);
      if (PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) pa_context_disconnect(context);
      pa_context_unref(context);
      context = nullptr;
    }
    querying = false;
    again = false;
    Publish(known, {});
  }

  void Publish(Known known, std::vector<Sink> sinks) {
    {
      std::lock_guard lock(mutex);
      listing.known = known;
      listing.sinks = std::move(sinks);
      attempting = false;
      ++answers;
    }
    answered.notify_all();
  }

  // Asks for the whole list; events during a query ask again after it.
  void Query() {
    if (querying) {
      again = true;
      return;
    }
    querying = true;
    again = false;
    pending.clear();
    pa_operation* op = pa_context_get_sink_info_list(context, &Connection::OnSink, this);
    if (!op) {
      Fail(Known::NoServer);
      return;
    }
    pa_operation_unref(op);
  }

  static void OnState(pa_context* c, void* self) {
    auto* watch = static_cast<Connection*>(self);
    if (c != watch->context) return;
    switch (pa_context_get_state(c)) {
      case PA_CONTEXT_READY:
        pa_context_set_subscribe_callback(c, &Connection::OnEvent, watch);
        if (pa_operation* op = pa_context_subscribe(c, PA_SUBSCRIPTION_MASK_SINK, nullptr, nullptr)) {
          pa_operation_unref(op);
        }
        watch->Query();
        break;
      case PA_CONTEXT_FAILED:
      case PA_CONTEXT_TERMINATED: watch->Fail(Known::NoServer); break;
      default: break;
    }
  }

  static void OnEvent(pa_context* c, pa_subscription_event_type_t type, std::uint32_t, void* self) {
    auto* watch = static_cast<Connection*>(self);
    if (c == watch->context && (type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) == PA_SUBSCRIPTION_EVENT_SINK) {
      watch->Query();
    }
  }

  static void OnSink(pa_context* c, const pa_sink_info* info, int eol, void* self) {
    auto* watch = static_cast<Connection*>(self);
    if (c != watch->context) return;
    if (info) {
      watch->pending.push_back(
          Sink{info->index, info->name ? info->name : "", info->description ? info->description : ""});
    }
    if (!eol) return;
    watch->querying = false;
    if (watch->again) {
      watch->Query();
      return;
    }
    watch->ClearTimeout();
    std::vector<Sink> sinks = std::move(watch->pending);
    std::sort(sinks.begin(), sinks.end(), [](const Sink& a, const Sink& b) { return a.index < b.index; });
    watch->Publish(Known::Listed, std::move(sinks));
  }

  // Connected but never answered (a hung server): no news.
  static void OnTimeout(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
    static_cast<Connection*>(self)->Fail(Known::Unknown);
  }
};

SinkWatch& SinkWatch::Instance() {
  static auto* watch = new SinkWatch;  // its thread runs until the process ends
  return *watch;
}

SinkWatch::SinkWatch() : connection_(new Connection) {}

SinkWatch::Listing SinkWatch::Now() {
  Connection& c = *connection_;
  std::unique_lock lock(c.mutex);
  if (!c.loop) return {Known::NoServer, {}};
  if (c.listing.known != Known::Listed) c.Ask(lock);
  return c.listing;
}

SinkWatch::Listing SinkWatch::WaitForAnswer(std::chrono::milliseconds wait) {
  Connection& c = *connection_;
  std::unique_lock lock(c.mutex);
  if (!c.loop) return {Known::NoServer, {}};
  if (c.listing.known != Known::Listed) {
    const std::uint64_t seen = c.answers;
    c.Ask(lock);
    c.answered.wait_until(lock, c.attemptSince + wait, [&] { return c.answers != seen; });
  }
  return c.listing;
}

}  // namespace vand::player
