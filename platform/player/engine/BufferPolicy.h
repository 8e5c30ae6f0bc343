#pragma once

// How deep the sound output's buffer is kept. After the server found the
// stream empty (an underrun) or let it run low (a request for half of it or
// more), the buffer doubles, up to the deepest; after each stretch of playing
// without either it shrinks by a quarter, down to the first. A cue costs no
// time for the depth (it is written into what the stream holds), so the
// buffer grows as far as the machine needs, within the deepest.
//
// Threads: a plain value, owned by the clock's engine thread.

#include <cstdint>

namespace vand::player {

class BufferPolicy {
 public:
  // What the last Step saw.
  enum class Event {
    None,
    RanDry,  // an underrun since the last step
    RanLow,  // a request for half the buffer or more since the last step
    Calm,    // a stretch of playing without either: the buffer shrank
  };

  // `firstMs` is kept at first and never undercut; `deepestMs` is never
  // passed (at least `firstMs`); `calmMs` of playing without an underrun or
  // a request for half the buffer shrinks it once.
  BufferPolicy(double firstMs, double deepestMs, double calmMs);

  // The server's counts of underruns and of requests for half the buffer so
  // far, whether the stream plays, and the time now (nanoseconds, any steady
  // origin). The buffer to keep is TargetMs() afterwards.
  Event Step(std::uint64_t underruns, std::uint64_t nearMisses, bool playing, std::int64_t nowNs);

  double TargetMs() const { return targetMs_; }
  double FirstMs() const { return firstMs_; }
  double DeepestMs() const { return deepestMs_; }

 private:
  double firstMs_;
  double deepestMs_;
  double calmMs_;
  double targetMs_;
  std::uint64_t underrunsSeen_ = 0;
  std::uint64_t nearMissesSeen_ = 0;
  std::int64_t calmSinceNs_ = 0;
  bool started_ = false;
};

}  // namespace vand::player
