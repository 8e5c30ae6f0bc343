#pragma once

// Wakes the clock's engine thread. Release from any thread (the output thread
// too: sem_post neither blocks nor allocates); Wait on the engine thread takes
// every release made so far. (A POSIX semaphore: std::counting_semaphore's
// timed wait in this libstdc++ can miss a release and sleep on.)

#include <cstdint>

#include <cerrno>
#include <ctime>

#include <semaphore.h>

namespace vand::player {

class Wakeup {
 public:
  Wakeup() { sem_init(&sem_, 0, 0); }
  ~Wakeup() { sem_destroy(&sem_); }
  Wakeup(const Wakeup&) = delete;
  Wakeup& operator=(const Wakeup&) = delete;

  void Release() { sem_post(&sem_); }
  // Waits for a release, at most `ms` (no limit when negative).
  void Wait(double ms) {
    if (ms < 0.0) {
      while (sem_wait(&sem_) != 0 && errno == EINTR) {
      }
    } else {
      timespec until{};
      clock_gettime(CLOCK_MONOTONIC, &until);
      const auto ns = static_cast<std::int64_t>(ms * 1e6) + until.tv_nsec;
      until.tv_sec += static_cast<time_t>(ns / 1000000000);
      until.tv_nsec = static_cast<long>(ns % 1000000000);
      while (sem_clockwait(&sem_, CLOCK_MONOTONIC, &until) != 0 && errno == EINTR) {
      }
    }
    while (sem_trywait(&sem_) == 0) {
    }
  }

 private:
  sem_t sem_;
};

}  // namespace vand::player
