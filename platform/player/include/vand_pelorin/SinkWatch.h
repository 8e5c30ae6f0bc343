#pragma once

// The sound server's sinks (the PulseAudio protocol), as the server last told
// them: the one place that lists the output devices.
//
// Threads: one connection for the process, on a libpulse event loop of its
// own, made at the first call and kept for the life of the process. While it
// is up, the server's sink events keep the list current; a server that is
// missing or goes away is asked again at the next call, so that a server that
// starts after the program is found. Now is for any thread, the GUI's too:
// it never waits on the server. Only WaitForAnswer waits (worker threads).

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace vand::player {

class SinkWatch {
 public:
  struct Sink {
    std::uint32_t index = 0;
    std::string name;
    std::string description;
  };

  enum class Known {
    // No answer yet, or the server took a connection and did not answer
    // (hung): no news about the devices.
    Unknown,
    NoServer,  // no server takes a connection
    Listed,    // the server's sinks, in its order
  };

  struct Listing {
    Known known = Known::Unknown;
    std::vector<Sink> sinks;
  };

  static SinkWatch& Instance();

  // What the server last told, at once; with no server known, the server is
  // asked again for later calls.
  Listing Now();
  // As Now, but without a list asks the server and waits for its answer, up
  // to `wait` after the connection was asked for.
  Listing WaitForAnswer(std::chrono::milliseconds wait);

  SinkWatch(const SinkWatch&) = delete;
  SinkWatch& operator=(const SinkWatch&) = delete;

  struct Connection;

 private:
  SinkWatch();
  Connection* connection_;
};

}  // namespace vand::player
