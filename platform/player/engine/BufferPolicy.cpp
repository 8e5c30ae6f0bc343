/*
 * Turns the server's running counts of underruns and near misses into a buffer depth: each Step
 * compares them with the counts seen last, grows the target on a change, and shrinks it after a
 * calm stretch of playing.
 */
#include "engine/BufferPolicy.h"

#include <algorithm>

namespace vand::player {

// Clamps so that 1 <= first <= deepest and no time is negative: with first 20 and deepest 10, both
// become 20.
BufferPolicy::BufferPolicy(double firstMs, double deepestMs, double calmMs, double memoryMs)
    : firstMs_(std::max(1.0, firstMs)), deepestMs_(std::max(firstMs_, deepestMs)), calmMs_(std::max(0.0, calmMs)),
      memoryMs_(std::max(0.0, memoryMs)), targetMs_(firstMs_), keptMs_(firstMs_) {}

BufferPolicy::Event BufferPolicy::Step(std::uint64_t underruns, std::uint64_t nearMisses, bool playing,
                                       std::int64_t nowNs) {
  if (!started_) {
    started_ = true;
    calmSinceNs_ = nowNs;
    lastNs_ = nowNs;
  }
  if (playing && wasPlaying_) playedDryFreeNs_ += static_cast<double>(nowNs - lastNs_);
  lastNs_ = nowNs;
  wasPlaying_ = playing;
  if (underruns != underrunsSeen_) {
    underrunsSeen_ = underruns;
    nearMissesSeen_ = nearMisses;
    calmSinceNs_ = nowNs;
    playedDryFreeNs_ = 0.0;
    // From 20 ms, one underrun gives 80 and another 320, capped at the deepest; keptMs holds that
    // depth until memoryMs of playing passes.
    targetMs_ = std::min(deepestMs_, targetMs_ * 4.0);
    keptMs_ = std::max(keptMs_, targetMs_);
    return Event::RanDry;
  }
  if (keptMs_ > firstMs_ && playedDryFreeNs_ > memoryMs_ * 1e6) keptMs_ = firstMs_;
  if (nearMisses != nearMissesSeen_) {
    nearMissesSeen_ = nearMisses;
    calmSinceNs_ = nowNs;
    targetMs_ = std::min(deepestMs_, targetMs_ * 2.0);
    return Event::RanLow;
  }
  // Only playing counts as calm: a stopped stream tells nothing of the server.
  if (!playing) {
    calmSinceNs_ = nowNs;
    return Event::None;
  }
  if (targetMs_ > keptMs_ && static_cast<double>(nowNs - calmSinceNs_) > calmMs_ * 1e6) {
    calmSinceNs_ = nowNs;
    targetMs_ = std::max(keptMs_, targetMs_ * 0.75);
    return Event::Calm;
  }
  return Event::None;
}

}  // namespace vand::player
