#pragma once

// How deep the sound output's buffer is kept. After the server found the
// stream empty (an underrun) the buffer grows fourfold, and for a while
// (`memoryMs` of playing without another) it keeps at least that depth; after
// a request for half of it or more (the server let it run low) it doubles;
// both up to the deepest. After each stretch of playing
// without either it shrinks by a quarter, down to what it keeps, and
// otherwise down to the first. A cue and a change of level cost no time for
// the depth (the clock writes them into what the stream holds:
// vand_pelorin/PulseClock.h says how), so the buffer grows as far as the
// machine needs, within the deepest.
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
  // a request for half the buffer shrinks it once; `memoryMs` of playing
  // without an underrun forgets the depth that ran dry.
  BufferPolicy(double firstMs, double deepestMs, double calmMs, double memoryMs);

  // The server's counts of underruns and of requests for half the buffer so
  // far, whether the stream plays, and the time now (nanoseconds, any steady
  // origin). The buffer to keep is TargetMs() afterwards.
  Event Step(std::uint64_t underruns, std::uint64_t nearMisses, bool playing, std::int64_t nowNs);

  double TargetMs() const { return targetMs_; }
  double FirstMs() const { return firstMs_; }
  double DeepestMs() const { return deepestMs_; }
  // The least it shrinks to now.
  double KeptMs() const { return keptMs_; }

 private:
  double firstMs_;
  double deepestMs_;
  double calmMs_;
  double memoryMs_;
  double targetMs_;
  double keptMs_;
  std::uint64_t underrunsSeen_ = 0;
  std::uint64_t nearMissesSeen_ = 0;
  std::int64_t calmSinceNs_ = 0;
  double playedDryFreeNs_ = 0.0;  // playing since the last underrun
  std::int64_t lastNs_ = 0;       // the last step
  bool wasPlaying_ = false;       // at the last step
  bool started_ = false;
};

}  // namespace vand::player
