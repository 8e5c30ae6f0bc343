#pragma once

// Test clock with sound. Like ManualClock, blocks run only when a test asks,
// on the test's thread; each block of 10 ms is rendered at once, and the test
// receives the samples.
//
// Two kinds of stream:
// - Simulated (the default): a stream latency makes what is heard (the
//   playhead, the events of playback) lag behind the blocks as on a sound
//   card, while the samples come straight from the renderer.
// - Held: the clock keeps `latencyFrames` in a stream of its own, as a sound
//   server keeps a stream's buffer, and Render returns the frames as they
//   leave it: what the listener hears. Every command is written into what
//   the stream holds, from a fixed margin past its read position (or where
//   the command's sound goes in, further on), as the sound server's clock
//   writes it, and the clock keeps the output level.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "vand_pelorin/OutputClock.h"

namespace vand::player {

class ManualAudioClock final : public OutputClock {
 public:
  enum class Stream { Simulated, Held };

  explicit ManualAudioClock(std::int64_t latencyFrames = 0, Stream stream = Stream::Simulated);
  ~ManualAudioClock() override;
  void Start(BlockSink& sink, int sampleRate) override;
  void Stop() override;
  void Wake() override {}
  std::int64_t LatencyFrames() const override;
  std::optional<std::int64_t> TakeHaltFrame() override;
  std::int64_t HeldFrames() const override;
  std::int64_t BlockFrames() const override { return blockFrames_; }
  bool Renders() const override { return true; }
  bool KeepsGain() const override { return held_ != nullptr; }

  // Runs and renders blocks until `ms` of output have passed; returns the
  // interleaved stereo samples (with a held stream, those heard).
  std::vector<float> Render(double ms);
  // Applies queued commands without advancing playback.
  void Pump();
  int SampleRate() const { return sampleRate_; }
  // Frames returned by Render so far.
  std::int64_t FramesRendered() const { return rendered_; }

 private:
  struct Held;

  // Held stream: runs the blocks on to `target` frames (`ahead`: ahead of
  // time), then writes what the turn's commands ask into what the stream holds.
  void RunBlocksTo(std::int64_t target, bool ahead = false);
  void Turn();

  BlockSink* sink_ = nullptr;
  RenderSource* source_ = nullptr;
  int sampleRate_ = 48000;
  std::int64_t blockFrames_ = 480;
  std::int64_t latency_ = 0;
  std::int64_t rendered_ = 0;
  std::int64_t control_ = 0;  // frames the blocks reached (held stream)
  double fraction_ = 0.0;
  std::unique_ptr<Held> held_;
};

}  // namespace vand::player
