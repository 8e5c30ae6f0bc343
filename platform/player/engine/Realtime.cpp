#include "engine/Realtime.h"

#include <cstdint>

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <dbus/dbus.h>

namespace vand::player {
namespace {

constexpr const char* kService = "org.freedesktop.RealtimeKit1";
constexpr const char* kObject = "/org/freedesktop/RealtimeKit1";
// What the service grants a real-time thread of CPU without sleeping (its
// default): it refuses processes whose limit is higher.
constexpr rlim_t kServiceRunTimeUs = 200000;

bool BySystem(pid_t tid, int priority) {
  rlimit limit{};
  if (getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur < static_cast<rlim_t>(priority) &&
      (limit.rlim_max == RLIM_INFINITY || limit.rlim_max >= static_cast<rlim_t>(priority))) {
    limit.rlim_cur = static_cast<rlim_t>(priority);
    setrlimit(RLIMIT_RTPRIO, &limit);
  }
  sched_param param{};
  param.sched_priority = priority;
  return sched_setscheduler(tid, SCHED_FIFO | SCHED_RESET_ON_FORK, &param) == 0;
}

// The process's real-time CPU limit within what the service accepts.
bool LimitRunTime() {
  rlimit limit{};
  if (getrlimit(RLIMIT_RTTIME, &limit) != 0) return false;
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max <= kServiceRunTimeUs) return true;
  limit.rlim_cur = kServiceRunTimeUs;
  limit.rlim_max = kServiceRunTimeUs;
  return setrlimit(RLIMIT_RTTIME, &limit) == 0;
}

bool ByService(pid_t tid, int priority) {
  if (!LimitRunTime()) return false;
  DBusError error;
  dbus_error_init(&error);
  DBusConnection* bus = dbus_bus_get_private(DBUS_BUS_SYSTEM, &error);
  if (!bus) {
    dbus_error_free(&error);
    return false;
  }
  dbus_connection_set_exit_on_disconnect(bus, false);
  bool granted = false;
  if (DBusMessage* call = dbus_message_new_method_call(kService, kObject, kService, "MakeThreadRealtime")) {
    dbus_uint64_t thread = static_cast<dbus_uint64_t>(tid);
    dbus_uint32_t level = static_cast<dbus_uint32_t>(priority);
    if (dbus_message_append_args(call, DBUS_TYPE_UINT64, &thread, DBUS_TYPE_UINT32, &level, DBUS_TYPE_INVALID)) {
      if (DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus, call, kServiceTimeoutMs, &error)) {
        granted = dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_METHOD_RETURN;
        dbus_message_unref(reply);
      }
    }
    dbus_message_unref(call);
  }
  dbus_error_free(&error);
  dbus_connection_close(bus);
  dbus_connection_unref(bus);
  return granted;
}

}  // namespace

pid_t CurrentThreadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }

RealtimeBy MakeRealtime(pid_t tid, int above, bool system) {
  if (tid <= 0) return RealtimeBy::None;
  const int priority = sched_get_priority_min(SCHED_FIFO) + above;
  if (system && BySystem(tid, priority)) return RealtimeBy::System;
  if (ByService(tid, priority)) return RealtimeBy::Service;
  return RealtimeBy::None;
}

}  // namespace vand::player
