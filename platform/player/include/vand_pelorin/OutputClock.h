#pragma once

// What drives the engine's block loop.
//
// An output clock calls BlockSink::RunBlock with the number of output frames
// that became due since the last call. The null clock does so from its own
// thread every 10 ms in real time (silent output); the manual clock does so
// only when a test advances it, on the test's thread, so tests step playback
// by hand and never sleep. Only one RunBlock call runs at a time.
//
// A clock that plays sound (Renders() true: the PulseClock, the manual audio
// clock of tests) also pulls samples from the sink's RenderSource, on its
// output thread, a little behind the blocks: RunBlock is the control tick
// (commands, flow, events), Render only turns what the ticks published into
// samples. LatencyFrames tells the engine how far the sound heard lags behind
// the frames the blocks have reached.
//
// A sound clock tells its output listener at once when its output is lost
// and when sound is back (Lost()).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace vand::player {

// The output level's course from a frame on (frame 0): a level moving
// linearly from `levelFrom` to `levelTo` over `levelFrames`, times a fade
// falling as a quarter cosine from `fadeFrom`, `fadeElapsed` frames into its
// `fadeFrames`, to silence (no fade: `fadeFrames` 0, the factor stays
// `fadeFrom`). A clock that keeps the level itself (KeepsGain) applies it
// where the sound is heard, so that a change is heard at once however much
// sound its output holds.
struct GainCourse {
  double levelFrom = 1.0;
  double levelTo = 1.0;
  double levelFrames = 0.0;
  double fadeFrom = 1.0;
  double fadeFrames = 0.0;
  double fadeElapsed = 0.0;

  // The gain `frame` frames from the start (at least 0).
  double At(double frame) const;
  // Frames until it stays where it ends.
  double Length() const;
  // The gain it ends at.
  double End() const { return At(Length()); }
  // The same course `frames` later.
  GainCourse Advanced(double frames) const;
  // Both give the same gain all along (within a ten-thousandth).
  bool SameAs(const GainCourse& other) const;
};

// The sound of the engine, pulled by the output thread.
class RenderSource {
 public:
  // Writes `frames` interleaved stereo float frames. Never blocks, allocates,
  // logs or touches files. One thread at a time.
  virtual void Render(float* out, std::int64_t frames) = 0;
  // Moves rendering to output frame `frame` at once: on, or back to a frame
  // from which no event has been applied yet, or where a command's sound began
  // that is all that sounds since; false otherwise. Whatever sounded before falls silent there without a fade
  // (the caller fades out what it wrote itself); the next Render starts at
  // `frame`, with what the events due by then ask for. Same thread rules as
  // Render.
  virtual bool SkipTo(std::int64_t frame) {
    (void)frame;
    return false;
  }
  // Where the sound that a command started at output frame `frame` began in
  // what was rendered (later than `frame` when rendering came to it late);
  // none when rendering has not come to it yet. Same thread rules as Render.
  virtual std::optional<std::int64_t> SoundBegan(std::int64_t frame) const {
    (void)frame;
    return std::nullopt;
  }

 protected:
  ~RenderSource() = default;
};

class BlockSink {
 public:
  // Renders `frames` output frames (0: only apply queued commands).
  virtual void RunBlock(std::int64_t frames) = 0;
  // The same for blocks that run ahead of time, past what the output will
  // play by the time it is heard (a rewrite's new sound, made at once): no
  // time passes for what runs in time (a fade, a ramp of the level).
  virtual void RunBlockAhead(std::int64_t frames) { RunBlock(frames); }
  // RunBlock threw, or the clock could not start. A running clock goes on
  // calling RunBlock afterwards; a clock that failed to start does not.
  virtual void OnClockFailure(std::exception_ptr error) = 0;
  // The sound to render; null when the engine makes none.
  virtual RenderSource* Source() { return nullptr; }
  // Nothing sounds, ramps or waits to be delivered: a clock may sleep until
  // Wake (and a sound clock may pause its stream). Called between blocks.
  virtual bool Idle() const { return false; }
  // Playback is stopped, paused or faded: nothing the blocks run so far asked
  // for sounds any more (a fade or ramp under way changes nothing heard). A
  // sound clock may then drop what it has queued and not yet played, after a
  // short fade. Called between blocks.
  virtual bool Halted() const { return false; }
  // The earliest output frame, in the blocks run since the last call, where a
  // command started sound anew (a start, a jump, a song change, a continue).
  // A sound clock may write that change into what its stream holds already.
  // Called between blocks.
  virtual std::optional<std::int64_t> TakeCommandFrame() { return std::nullopt; }
  // With TakeCommandFrame: the output frame from which that command's sound
  // goes in, when it lies past where the output may rewrite what it holds
  // (the command acts where the sound heard comes to); none: at once.
  // Called between blocks.
  virtual std::optional<std::int64_t> TakeSpliceFrame() { return std::nullopt; }
  // A start of sound (a continue, a play) is queued that the next block
  // applies: a halt may be only the first command of a cue that goes on at
  // once. Called between blocks.
  virtual bool CommandsWaiting() const { return false; }
  // The last halt was a stop: nothing that follows goes on from the old
  // sound (a start after it begins anew), so the halt need not wait for the
  // rest of its cue. Called between blocks.
  virtual bool HaltIsStop() const { return false; }
  // What the output held from output frame `from` on, up to `to` (none: all
  // of it), was written over and is not heard: the cues placed there are
  // withdrawn. Called between blocks.
  virtual void Withdrawn(std::int64_t from, std::optional<std::int64_t> to) {
    (void)from;
    (void)to;
  }
  // For a clock that keeps the level (OutputClock::KeepsGain): the level's
  // course from the command that last changed it, since the last call (none:
  // it runs on as told). The sink then leaves its sound at full level.
  // Called between blocks.
  virtual std::optional<GainCourse> TakeGainCourse() { return std::nullopt; }

 protected:
  ~BlockSink() = default;
};

// Told that a clock's output was lost (true) or that sound is back (false).
// Called on the clock's own threads, with no lock of the clock held; it
// returns at once (it queues the news for its own thread) and never calls the
// clock. Calls from two threads may arrive in either order, and one may
// repeat the last news: what acts on a call reads Lost() then.
using OutputListener = std::function<void(bool lost)>;

// The listener of one clock, shared with the clock's threads. Any thread.
class OutputNews {
 public:
  void Set(OutputListener listener);
  // Calls the listener, if any, outside the lock that guards it.
  void Tell(bool lost) const;

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const OutputListener> listener_;
};

class OutputClock {
 public:
  virtual ~OutputClock() = default;
  // Starts delivering blocks at `sampleRate` frames per second. The first
  // RunBlock call tells the sink that the clock runs. Throws when it cannot start.
  virtual void Start(BlockSink& sink, int sampleRate) = 0;
  // After it returns no RunBlock call runs or will run. Idempotent; not to be
  // called from inside RunBlock.
  virtual void Stop() = 0;
  // A command is waiting: run a block soon. Any thread.
  virtual void Wake() = 0;
  // Frames rendered but not yet heard.
  virtual std::int64_t LatencyFrames() const { return 0; }
  // The output frame where the sound of the last halt since the last call
  // ended (where its cut began, or what the stream held played out). Called
  // between blocks.
  virtual std::optional<std::int64_t> TakeHaltFrame() { return std::nullopt; }
  // The most frames a change written into what the output holds renders at
  // once (a start or a jump is heard after no more than this much of it).
  virtual std::int64_t HeldFrames() const { return LatencyFrames(); }
  // Output frames per block the clock aims at.
  virtual std::int64_t BlockFrames() const = 0;
  // The clock pulls sound from the sink's RenderSource.
  virtual bool Renders() const { return false; }
  // The clock applies the output level itself, from BlockSink::TakeGainCourse;
  // otherwise the sink renders it.
  virtual bool KeepsGain() const { return false; }
  // The clock plays sound, but no output takes it: playback goes on silently
  // until an output opens again. Any thread.
  virtual bool Lost() const { return false; }
  // Plays on the device with this id (empty: the default device) from now
  // on, or as soon as it is open; returns the id it plays on, empty when it is
  // the default (a clock that switches later returns `id`, and DeviceInUse
  // tells the device once it plays there). A clock without devices takes any
  // id. Not on the clock's threads; never waits for the output.
  virtual std::string SelectDevice(const std::string& id) { return id; }
  // The device it plays on now (empty: the default device); while lost, the
  // device it opens first when an output opens again. Nothing from a clock
  // without devices. Any thread; never waits for the output.
  virtual std::optional<std::string> DeviceInUse() const { return std::nullopt; }
  // Tests and tools: waits until the output asked for last is open and in
  // use, or failed to open; false after `timeout`. Never on the GUI thread.
  virtual bool WaitForOutput(std::chrono::milliseconds timeout) {
    (void)timeout;
    return true;
  }
  // Tells `listener` (empty: nobody) of every loss and return from now on,
  // not of the state the output is in now (Lost()). Any thread; a call
  // already under way may still reach the listener set before.
  void SetOutputListener(OutputListener listener) { news_->Set(std::move(listener)); }

 protected:
  const std::shared_ptr<OutputNews>& News() const { return news_; }

 private:
  std::shared_ptr<OutputNews> news_ = std::make_shared<OutputNews>();
};

// Silent output: consumes frames in real time, one block about every 10 ms.
// Stop joins the thread; called from the clock's own thread (the engine
// destroyed from one of its callbacks) it lets the thread end by itself.
class NullClock final : public OutputClock {
 public:
  NullClock();
  ~NullClock() override;
  void Start(BlockSink& sink, int sampleRate) override;
  void Stop() override;
  void Wake() override;
  std::int64_t BlockFrames() const override { return blockFrames_; }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    bool woken = false;
  };
  static void Run(std::shared_ptr<State> state, BlockSink* sink, int sampleRate);

  std::shared_ptr<State> state_;
  std::int64_t blockFrames_ = 480;
  std::thread thread_;
};

// Test clock: blocks run only through Advance and Pump, on the caller's thread.
class ManualClock final : public OutputClock {
 public:
  ManualClock() = default;
  void Start(BlockSink& sink, int sampleRate) override;
  void Stop() override;
  void Wake() override {}
  std::int64_t BlockFrames() const override { return blockFrames_; }

  // Runs blocks of 10 ms (the last one shorter) until `ms` of output have passed.
  void Advance(double ms);
  // Applies queued commands without advancing playback.
  void Pump();
  bool Running() const { return sink_ != nullptr; }
  int SampleRate() const { return sampleRate_; }

 private:
  BlockSink* sink_ = nullptr;
  int sampleRate_ = 48000;
  std::int64_t blockFrames_ = 480;
  double fraction_ = 0.0;
};

}  // namespace vand::player
