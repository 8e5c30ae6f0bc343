// Stands in for the desktop's real-time service on a test bus: answers
// MakeThreadRealtime(thread id, priority) as the service does, by moving the
// thread to first-in-first-out scheduling (the test runs with the privileges
// for it), and MakeThreadHighPriority(thread id, nice level) by setting the
// thread's nice level; or refuses every request when started with "--refuse".
// Connects to DBUS_SYSTEM_BUS_ADDRESS; prints "ready" once it owns its name.

#include <cstdio>
#include <cstring>

#include <sched.h>
#include <sys/resource.h>

#include <dbus/dbus.h>

int main(int argc, char** argv) {
  const bool refuse = argc > 1 && std::strcmp(argv[1], "--refuse") == 0;
  DBusError error;
  dbus_error_init(&error);
  DBusConnection* bus = dbus_bus_get(DBUS_BUS_SYSTEM, &error);
  if (!bus) {
    std::fprintf(stderr, "no bus: %s\n", error.message);
    return 1;
  }
  if (dbus_bus_request_name(bus, "org.freedesktop.RealtimeKit1", DBUS_NAME_FLAG_DO_NOT_QUEUE, &error) !=
      DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
    std::fprintf(stderr, "the name is taken\n");
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  while (dbus_connection_read_write(bus, -1)) {
    while (DBusMessage* message = dbus_connection_pop_message(bus)) {
      if (dbus_message_is_method_call(message, "org.freedesktop.RealtimeKit1", "MakeThreadRealtime")) {
        dbus_uint64_t thread = 0;
        dbus_uint32_t priority = 0;
        DBusMessage* reply = nullptr;
        if (refuse || !dbus_message_get_args(message, &error, DBUS_TYPE_UINT64, &thread, DBUS_TYPE_UINT32, &priority,
                                             DBUS_TYPE_INVALID)) {
          dbus_error_free(&error);
          reply = dbus_message_new_error(message, DBUS_ERROR_ACCESS_DENIED, "refused");
        } else {
          sched_param param{};
          param.sched_priority = static_cast<int>(priority);
          if (sched_setscheduler(static_cast<pid_t>(thread), SCHED_FIFO, &param) == 0) {
            reply = dbus_message_new_method_return(message);
          } else {
            reply = dbus_message_new_error(message, DBUS_ERROR_FAILED, "cannot");
          }
        }
        dbus_connection_send(bus, reply, nullptr);
        dbus_message_unref(reply);
      } else if (dbus_message_is_method_call(message, "org.freedesktop.RealtimeKit1", "MakeThreadHighPriority")) {
        dbus_uint64_t thread = 0;
        dbus_int32_t nice = 0;
        DBusMessage* reply = nullptr;
        if (refuse || !dbus_message_get_args(message, &error, DBUS_TYPE_UINT64, &thread, DBUS_TYPE_INT32, &nice,
                                             DBUS_TYPE_INVALID)) {
          dbus_error_free(&error);
          reply = dbus_message_new_error(message, DBUS_ERROR_ACCESS_DENIED, "refused");
        } else if (setpriority(PRIO_PROCESS, static_cast<id_t>(thread), nice) == 0) {
          reply = dbus_message_new_method_return(message);
        } else {
          reply = dbus_message_new_error(message, DBUS_ERROR_FAILED, "cannot");
        }
        dbus_connection_send(bus, reply, nullptr);
        dbus_message_unref(reply);
      }
      dbus_message_unref(message);
    }
  }
  return 0;
}
