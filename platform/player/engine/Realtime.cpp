#include "engine/Realtime.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <time.h>

#include <dbus/dbus.h>

#include "kit/Log.h"

namespace vand::player {
namespace {

constexpr const char* kService = "org.freedesktop.RealtimeKit1";
constexpr const char* kObject = "/org/freedesktop/RealtimeKit1";
// What the service grants a real-time thread of CPU without sleeping (its
// default): it refuses processes whose limit is higher.
constexpr rlim_t kServiceRunTimeUs = 200000;

// --- overruns of the real-time limit ---

// The handler writes the id of the thread it moved off real-time scheduling
// (0: it ran on a thread that was not real-time) into the pipe; the watcher
// thread reads it.
int overrunPipe[2] = {-1, -1};
// The soft limit set for the service (0: none), set back after each overrun:
// the system raises it by a second when it signals.
std::atomic<rlim_t> softLimitUs{0};
// Threads of this process moved to real-time scheduling here.
std::mutex madeMutex;
std::vector<pid_t> made;

// The guard's wake-up: the ids of threads made real-time, as they are made.
int guardPipe[2] = {-1, -1};
// When the guard last moved a thread (steady clock, ms; 0: never).
std::atomic<std::int64_t> guardMovedMs{0};

pid_t ThreadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }

std::int64_t NowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

bool IsRealtime(int policy) {
  policy &= ~SCHED_RESET_ON_FORK;
  return policy == SCHED_FIFO || policy == SCHED_RR;
}

// Normal scheduling; keeps the reset-on-fork flag, which only a privileged
// caller may clear.
bool ToNormal(pid_t tid) {
  sched_param param{};
  return sched_setscheduler(tid, SCHED_OTHER | SCHED_RESET_ON_FORK, &param) == 0;
}

bool OurThread(pid_t tid) { return syscall(SYS_tgkill, getpid(), tid, 0) == 0; }

// Only plain system calls: nothing that allocates, locks or logs.
void OnOverrun(int) {
  const int saved = errno;
  pid_t moved = 0;
  if (IsRealtime(sched_getscheduler(0)) && ToNormal(0)) moved = ThreadId();
  [[maybe_unused]] const ssize_t n = write(overrunPipe[1], &moved, sizeof moved);
  errno = saved;
}

// Reads the file at `path` into `buffer` (text, ended by a 0); false when it
// cannot. Plain system calls only.
bool ReadSmallFile(const char* path, char* buffer, std::size_t size) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const ssize_t n = read(fd, buffer, size - 1);
  close(fd);
  if (n <= 0) return false;
  buffer[n] = '\0';
  return true;
}

// A thread's state letter as the kernel tells it ('R': running or about to).
char StateOf(pid_t tid) {
  char path[64];
  char text[512];
  std::snprintf(path, sizeof path, "/proc/self/task/%d/stat", static_cast<int>(tid));
  if (!ReadSmallFile(path, text, sizeof text)) return '?';
  const char* end = std::strrchr(text, ')');
  return end != nullptr && end[1] != '\0' && end[2] != '\0' ? end[2] : '?';
}

// The threads made real-time here that still are, and of those the running
// ones; these leave real-time scheduling (all of them when none runs).
int MoveRunningOff() {
  std::vector<pid_t> realtime;
  {
    std::lock_guard lock(madeMutex);
    for (pid_t tid : made) {
      if (OurThread(tid) && IsRealtime(sched_getscheduler(tid))) realtime.push_back(tid);
    }
  }
  std::vector<pid_t> running;
  for (pid_t tid : realtime) {
    if (StateOf(tid) == 'R') running.push_back(tid);
  }
  if (running.empty()) running = realtime;
  int moved = 0;
  for (pid_t tid : running) moved += ToNormal(tid) ? 1 : 0;
  return moved;
}

void WatchOverruns() {
  if (IsRealtime(sched_getscheduler(0))) ToNormal(0);
  // One thread at least takes the signal when the overrunning one blocks it.
  sigset_t mask;
  sigemptyset(&mask);
  sigaddset(&mask, SIGXCPU);
  pthread_sigmask(SIG_UNBLOCK, &mask, nullptr);
  pid_t tid = 0;
  for (;;) {
    const ssize_t n = read(overrunPipe[0], &tid, sizeof tid);
    if (n < 0 && errno == EINTR) continue;
    if (n != sizeof tid) return;
    // The thread leaves real-time scheduling before the soft limit is set
    // back: set back first, a thread still running would be signalled again
    // for the same overrun.
    const int moved = tid != 0 ? 1 : MoveRunningOff();
    const rlim_t soft = softLimitUs.load();
    rlimit limit{};
    if (soft != 0 && getrlimit(RLIMIT_RTTIME, &limit) == 0 && limit.rlim_cur != soft) {
      limit.rlim_cur = std::min(soft, limit.rlim_max);
      setrlimit(RLIMIT_RTTIME, &limit);
    }
    const std::string overran =
        "A real-time thread ran past its real-time limit" +
        (soft != 0 ? " (" + std::to_string(soft / 1000) + " ms without a pause)" : std::string());
    // The guard may have moved the thread before a signal that waited for a
    // processor was taken: it said so already.
    if (tid == 0 && moved == 0 && NowMs() - guardMovedMs.load() < 5000) continue;
    if (tid != 0) {
      kit::Log(kit::LogLevel::Warning, "engine",
               overran + ": thread " + std::to_string(tid) + " goes on without real-time scheduling.");
    } else {
      kit::Log(kit::LogLevel::Warning, "engine",
               overran + ": " + std::to_string(moved) + (moved == 1 ? " thread goes" : " threads go") +
                   " on without real-time scheduling.");
    }
  }
}

// --- the guard ---

// Above every thread made real-time here, so that it runs while one of them
// computes on every processor it may use.
constexpr int kGuardAbove = 10;
constexpr int kGuardPeriodMs = 10;
std::atomic<pid_t> guardTid{0};
std::atomic<bool> guardRealtime{false};

// A thread's voluntary context switches (each a sleep, which sets the
// system's count of real-time CPU back) and the CPU it has run in all.
bool Sample(pid_t tid, unsigned long long& switches, unsigned long long& runNs) {
  char path[64];
  char text[4096];
  std::snprintf(path, sizeof path, "/proc/self/task/%d/status", static_cast<int>(tid));
  if (!ReadSmallFile(path, text, sizeof text)) return false;
  const char* line = std::strstr(text, "\nvoluntary_ctxt_switches:");
  if (line == nullptr || std::sscanf(line, "\nvoluntary_ctxt_switches: %llu", &switches) != 1) return false;
  std::snprintf(path, sizeof path, "/proc/self/task/%d/schedstat", static_cast<int>(tid));
  return ReadSmallFile(path, text, sizeof text) && std::sscanf(text, "%llu", &runNs) == 1;
}

// CPU a thread made real-time here may run without a sleep before the guard
// moves it: between the soft limit, whose signal moves it when taken in
// time, and the hard one, at which the system ends the process.
unsigned long long GuardLimitNs() {
  rlimit limit{};
  const rlim_t soft = softLimitUs.load();
  rlim_t us = 150000;
  if (getrlimit(RLIMIT_RTTIME, &limit) == 0 && limit.rlim_max != RLIM_INFINITY) {
    us = soft != 0 && soft < limit.rlim_max ? soft + (limit.rlim_max - soft) / 2 : limit.rlim_max * 3 / 4;
  }
  return static_cast<unsigned long long>(us) * 1000ULL;
}

// Samples the threads made real-time here every kGuardPeriodMs while any is,
// and moves one that has run past GuardLimitNs without a sleep to normal
// scheduling; the watcher logs it. Does not depend on the overrun signal,
// which another thread takes when the overrunning one blocks it, and which
// may wait for a processor there.
void Guard() {
  guardTid.store(ThreadId());
  struct Watched {
    pid_t tid;
    unsigned long long switches;
    unsigned long long baseNs;
  };
  std::vector<Watched> watched;
  watched.reserve(16);
  for (;;) {
    pollfd wake{guardPipe[0], POLLIN, 0};
    const int ready = poll(&wake, 1, watched.empty() ? -1 : kGuardPeriodMs);
    if (ready < 0 && errno != EINTR) return;
    if (ready > 0) {
      if ((wake.revents & POLLIN) == 0) return;
      pid_t tid = 0;
      while (read(guardPipe[0], &tid, sizeof tid) == sizeof tid) {
        if (std::none_of(watched.begin(), watched.end(), [&](const Watched& w) { return w.tid == tid; })) {
          watched.push_back({tid, ~0ULL, 0});
        }
      }
    }
    const unsigned long long limitNs = GuardLimitNs();
    for (auto it = watched.begin(); it != watched.end();) {
      unsigned long long switches = 0;
      unsigned long long runNs = 0;
      if (!OurThread(it->tid) || !IsRealtime(sched_getscheduler(it->tid))) {
        it = watched.erase(it);
        continue;
      }
      if (!Sample(it->tid, switches, runNs)) {
        ++it;
        continue;
      }
      if (switches != it->switches) {
        it->switches = switches;
        it->baseNs = runNs;
      } else if (runNs - it->baseNs >= limitNs && ToNormal(it->tid)) {
        guardMovedMs.store(NowMs());
        [[maybe_unused]] const ssize_t n = write(overrunPipe[1], &it->tid, sizeof it->tid);
        it = watched.erase(it);
        continue;
      }
      ++it;
    }
  }
}

bool BySystem(pid_t tid, int priority);
bool ByService(pid_t tid, int priority);

// The guard runs real-time as soon as a thread is, granted the same way.
void MakeGuardRealtime(RealtimeBy by) {
  if (guardRealtime.load() || guardTid.load() == 0) return;
  const int priority = sched_get_priority_min(SCHED_FIFO) + kGuardAbove;
  const bool granted =
      by == RealtimeBy::System ? BySystem(guardTid.load(), priority) : ByService(guardTid.load(), priority);
  if (granted) guardRealtime.store(true);
}

// Once, before the first thread is made real-time.
void WatchForOverruns() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (pipe2(overrunPipe, O_CLOEXEC) != 0) return;
    fcntl(overrunPipe[1], F_SETFL, fcntl(overrunPipe[1], F_GETFL) | O_NONBLOCK);
    std::thread(WatchOverruns).detach();
    if (pipe2(guardPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
      std::thread(Guard).detach();
      while (guardTid.load() == 0) std::this_thread::yield();
    }
    struct sigaction action {};
    action.sa_handler = &OnOverrun;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGXCPU, &action, nullptr);
  });
}

void Remember(pid_t tid) {
  {
    std::lock_guard lock(madeMutex);
    std::erase_if(made, [](pid_t t) { return !OurThread(t); });
    if (std::find(made.begin(), made.end(), tid) == made.end()) made.push_back(tid);
  }
  if (guardPipe[1] >= 0) {
    [[maybe_unused]] const ssize_t n = write(guardPipe[1], &tid, sizeof tid);
  }
}

// --- the two ways ---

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

bool NiceBySystem(pid_t tid, int nice) {
  // The limit counts nice levels from 20 (limit 20 - nice allows `nice`).
  const auto wanted = static_cast<rlim_t>(20 - nice);
  rlimit limit{};
  if (getrlimit(RLIMIT_NICE, &limit) == 0 && limit.rlim_cur < wanted &&
      (limit.rlim_max == RLIM_INFINITY || limit.rlim_max >= wanted)) {
    limit.rlim_cur = wanted;
    setrlimit(RLIMIT_NICE, &limit);
  }
  return setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) == 0;
}

// The process's real-time CPU limit within what the service accepts, with a
// soft limit at half of it: an overrun is signalled well before the end.
bool LimitRunTime() {
  rlimit limit{};
  if (getrlimit(RLIMIT_RTTIME, &limit) != 0) return false;
  const rlim_t hard = limit.rlim_max == RLIM_INFINITY ? kServiceRunTimeUs : std::min(limit.rlim_max, kServiceRunTimeUs);
  const rlim_t soft = std::min(limit.rlim_cur, hard / 2);
  softLimitUs.store(soft);
  limit.rlim_cur = soft;
  limit.rlim_max = hard;
  return setrlimit(RLIMIT_RTTIME, &limit) == 0;
}

// Asks the service `method` for thread `tid` with `level` (a dbus type code
// saying how the level is sent).
bool AskService(const char* method, pid_t tid, int level, int levelType) {
  DBusError error;
  dbus_error_init(&error);
  DBusConnection* bus = dbus_bus_get_private(DBUS_BUS_SYSTEM, &error);
  if (!bus) {
    dbus_error_free(&error);
    return false;
  }
  dbus_connection_set_exit_on_disconnect(bus, false);
  bool granted = false;
  if (DBusMessage* call = dbus_message_new_method_call(kService, kObject, kService, method)) {
    dbus_uint64_t thread = static_cast<dbus_uint64_t>(tid);
    dbus_uint32_t unsignedLevel = static_cast<dbus_uint32_t>(level);
    dbus_int32_t signedLevel = static_cast<dbus_int32_t>(level);
    const void* levelValue = levelType == DBUS_TYPE_INT32 ? static_cast<const void*>(&signedLevel) : &unsignedLevel;
    if (dbus_message_append_args(call, DBUS_TYPE_UINT64, &thread, levelType, levelValue, DBUS_TYPE_INVALID)) {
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

bool ByService(pid_t tid, int priority) {
  return LimitRunTime() && AskService("MakeThreadRealtime", tid, priority, DBUS_TYPE_UINT32);
}

}  // namespace

pid_t CurrentThreadId() { return ThreadId(); }

RealtimeBy MakeRealtime(pid_t tid, int above, bool system) {
  if (tid <= 0) return RealtimeBy::None;
  WatchForOverruns();
  const int priority = sched_get_priority_min(SCHED_FIFO) + above;
  RealtimeBy by = RealtimeBy::None;
  if (system && BySystem(tid, priority)) {
    by = RealtimeBy::System;
  } else if (ByService(tid, priority)) {
    by = RealtimeBy::Service;
  }
  if (by != RealtimeBy::None) {
    MakeGuardRealtime(by);
    Remember(tid);
  }
  return by;
}

RealtimeBy MakeHighPriority(pid_t tid, int nice, bool system) {
  if (tid <= 0) return RealtimeBy::None;
  if (system && NiceBySystem(tid, nice)) return RealtimeBy::System;
  if (AskService("MakeThreadHighPriority", tid, nice, DBUS_TYPE_INT32)) return RealtimeBy::Service;
  return RealtimeBy::None;
}

}  // namespace vand::player
