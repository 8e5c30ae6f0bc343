#pragma once

// The stream writer: a stream on a connection to the server (Output), and
// what it shares with the clock (OutputShared): what was written last (to
// fade out over), the frames written with the stream's latency, and the
// counters.
//
// Threads:
// - The opener thread makes an Output and opens its stream (OpenStream waits
//   on the server, up to the connection timeout) before it hands it over.
// - Once taken up, its mainloop thread renders in the write callback, and
//   the clock's engine thread uses it holding the loop lock: it corks and
//   uncorks the stream, sets its buffer, renders a halt's fade and cut (and
//   the cut of an output it gives up), a splice and a start (FreshTiming
//   waits on the server for the read position, 400 ms at most; Probe only
//   asks). Whoever holds the loop lock renders; the history and the rewrite
//   buffers are theirs then.
// - The callbacks take no lock of the clock's and log nothing; they wake the
//   engine thread through `kick`. An output let go of (`retired`, set under
//   its loop lock) leaves the clock alone from then on.
// - OutputShared's atomics are read from any thread; the frames written, the
//   latency and when are read together through Snapshot.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <pulse/pulseaudio.h>

#include "engine/PulseConnection.h"
#include "engine/StreamRewrite.h"
#include "engine/StreamTail.h"
#include "engine/Wakeup.h"
#include "vand_pelorin/PulseClock.h"

namespace vand::player {

inline constexpr std::size_t kFrameBytes = 2 * sizeof(float);

inline std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The part of the clock's state that the stream writer reads and writes (the
// clock's state extends it): an Output sees no more of the clock than this.
struct OutputShared : StreamTail {
  PulseClock::Settings settings;
  RenderSource* source = nullptr;
  // The buffer the server keeps filled (changed by the engine thread), and
  // when it last changed.
  std::atomic<std::int64_t> targetFrames{960};
  std::atomic<std::int64_t> targetSetNs{0};

  Wakeup kick;
  std::atomic<bool> stop{false};

  // Where the server moved the current stream since it was shown (set on the
  // rendering thread, which takes no lock): the device is read through
  // DeviceShown.
  enum class MovedTo { None, Wanted, Elsewhere };
  std::atomic<MovedTo> movedTo{MovedTo::None};
  // The server moved the current stream off its device (set on its thread).
  std::atomic<bool> moved{false};
  // The output plays silence until the server asks for more: only a stream
  // that takes audio ends the silent fallback.
  std::atomic<bool> probation{false};

  // What the output given up held and had not played yet (at full level): a
  // new output plays it first, so that a change of device skips nothing.
  // Dropped by a halt or a splice, which replace that sound.
  std::vector<float> carry;
  std::int64_t carryTaken = 0;             // written so far
  std::atomic<std::int64_t> carryLeft{0};  // not yet written (read by any thread)
  void DropCarry() { carryLeft.store(0, std::memory_order_relaxed); }

  // Written by whoever renders (one at a time): frames rendered so far, the
  // stream's latency at that moment, and when. A sequence lock keeps the three
  // consistent for the engine thread.
  std::atomic<std::uint32_t> seq{0};
  std::atomic<std::int64_t> written{0};
  std::atomic<std::int64_t> latencyUs{0};
  std::atomic<std::int64_t> writtenAtNs{0};
  std::atomic<std::uint64_t> underruns{0};
  std::atomic<std::uint64_t> nearMisses{0};
  std::atomic<std::uint64_t> halts{0};
  std::atomic<std::uint64_t> cuts{0};
  std::atomic<std::uint64_t> cutsSkipped{0};
  std::atomic<std::int64_t> framesCut{0};
  std::atomic<std::int64_t> haltFrame{-1};  // where the last halt's sound ended (-1: taken)
  std::atomic<std::uint64_t> cutsChecked{0};
  std::atomic<std::uint64_t> cutsLate{0};
  std::atomic<std::int64_t> lastCutLeadUs{0};
  std::atomic<std::uint64_t> splices{0};
  std::atomic<std::uint64_t> splicesSkipped{0};
  std::atomic<std::uint64_t> splicesInPlace{0};
  std::atomic<std::uint64_t> regains{0};
  std::atomic<std::uint64_t> fellBehind{0};
  std::atomic<std::uint64_t> estimated{0};
  std::atomic<bool> lookForSound{false};
  std::atomic<std::int64_t> soundStartNs{0};
  std::atomic<std::int64_t> uncorkedAtNs{0};
  // The latency last published came from the server's answer since the
  // stream started; otherwise it is what was written since, as if nothing
  // had played yet.
  std::atomic<bool> latencyTold{false};

  void Published(std::int64_t frames, std::int64_t latency) {
    const std::uint32_t s = seq.load(std::memory_order_relaxed);
    seq.store(s + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    written.store(frames, std::memory_order_relaxed);
    latencyUs.store(latency, std::memory_order_relaxed);
    writtenAtNs.store(NowNs(), std::memory_order_relaxed);
    seq.store(s + 2, std::memory_order_release);
  }

  void Snapshot(std::int64_t& frames, std::int64_t& latency, std::int64_t& at) const {
    for (;;) {
      const std::uint32_t s1 = seq.load(std::memory_order_acquire);
      frames = written.load(std::memory_order_relaxed);
      latency = latencyUs.load(std::memory_order_relaxed);
      at = writtenAtNs.load(std::memory_order_relaxed);
      std::atomic_thread_fence(std::memory_order_acquire);
      if ((s1 & 1u) == 0 && seq.load(std::memory_order_relaxed) == s1) return;
    }
  }
};

// A connection to the server with one stream, on a mainloop thread of its own.
// Made and opened by the opener thread; used by the engine thread (under the
// loop lock) and by its own callbacks once taken up.
struct Output final : PulseConnection, HeldStream {
  OutputShared* st;
  pa_stream* stream = nullptr;
  std::string device;  // the sink it plays on; empty: the server's default
  // The sink asked for (set before the stream opens, read on its mainloop
  // thread): while the stream plays elsewhere, it is moved back there as soon
  // as the server has a sink of that name again.
  std::string want;

  // Set under the loop lock when another output takes over or it is let
  // go of: from then on its callbacks leave the clock alone.
  std::atomic<bool> retired{false};
  // The engine thread's; read by the write callback, which renders only while
  // it is false (the stream is paused on the server then).
  std::atomic<bool> corked{true};
  // The server asked for more since the stream opened, started or moved. A
  // sink that ran idle (a null sink renders two seconds ahead then) may hold
  // a new stream back until it catches up, so the watchdog gives it longer.
  std::atomic<bool> flowing{false};
  // Set by the engine thread while it makes the rest of a rewrite without
  // the loop lock: the write callback leaves the stream alone and notes that
  // the server asked.
  std::atomic<bool> writesHeld{false};
  // A start the server has not taken yet: what it dropped for it (a cork's
  // flush), not a busy machine, left the stream empty meanwhile.
  std::atomic<bool> starting{false};
  std::atomic<bool> askedMeanwhile{false};
  // Under the loop lock: the next write goes where the server reads when it
  // takes it, in place of all the stream holds (a start from silence: no
  // moment of an emptied stream before the sound reaches the server).
  bool writeOnRead = false;
  // Under the loop lock: a cut's check that came back meanwhile, told once
  // the engine thread has counted the cut (CutCounted).
  bool checkWaits = false;
  double waitingLead = 0.0;  // seconds
  // Under the loop lock: frames written to the stream (the level's course is
  // placed by this count; the server's indexes are another count: a flush
  // moves its write index back, this one runs on), and when it last started
  // with its frames written by then; where the last cut's fade began (in the
  // server's count).
  std::int64_t streamFrames = 0;
  timeval startedAt{};
  std::int64_t startFrames = 0;
  std::int64_t cutFrom = 0;
  // Under the loop lock: the most the server said the sink held rendered
  // and not yet heard while the stream played.
  mutable std::int64_t sinkHeldMaxUs = 0;
  // Given up with its stream cut: not closed before the cut is heard (set by
  // the engine thread before it lets go of the output, read by the opener).
  std::int64_t closeAtNs = 0;
  // Under the loop lock: a probe under way, its asks, whether the answer
  // came, and when the last question went. Its finding is taken by the
  // engine thread (any thread may read it).
  bool probing = false;
  int probeAsks = 0;
  bool probeAfterAnswer = false;
  std::int64_t probeSentNs = 0;
  // The longest the server took to take a question (a probe's, a rewrite's
  // or a cut's check) since the engine thread last took it: what a rewrite
  // written then would have lost of its margin.
  std::atomic<std::int64_t> takenMostUs{0};
  void NoteTaken(const pa_timing_info* info);

  explicit Output(OutputShared* state) : PulseConnection(state->settings, state->stop), st(state) {}
  ~Output() override { Close(); }

  bool Current() const { return !retired.load(std::memory_order_acquire); }

  // --- callbacks (its mainloop thread) ---
  static void OnWrite(pa_stream* s, std::size_t bytes, void* self);

  static void OnUnderflow(pa_stream*, void* self);
  // The server took a start (StartPlaying): from here on a stream it finds
  // empty ran dry.
  static void OnStarted(pa_stream*, int, void* self);

  // The server moved the stream (its device went away): the new device may
  // take a while to ask, as a new stream's does.
  static void OnMoved(pa_stream* s, void* self);

  static void OnStreamState(pa_stream* s, void* self);

  // A sink came: when it may be the one asked for while the stream plays
  // elsewhere, the stream is moved there (the server refuses a move to a sink
  // of another name). Waits on nothing.
  static void OnSinkEvent(pa_context* c, pa_subscription_event_type_t type, std::uint32_t, void* self);

  // The connection failed: the engine thread hears of it while this output is in use.
  void Failed() override;

  static void OnCorked(pa_stream* s, int, void* self);

  // --- rendering: its mainloop thread, or the engine thread holding the loop lock ---
  void Write(pa_stream* s, std::size_t bytes);

  void WriteSilence(pa_stream* s, std::size_t bytes);

  // Timing that came after the stream last started.
  const pa_timing_info* Timing() const;

  // --- HeldStream: the engine thread, holding the loop lock ---
  StreamTail& Tail() override { return *st; }
  RenderSource* Source() override { return st->source; }
  // False without timing from after the stream last started.
  bool Position(StreamPosition& at) const override;
  std::int64_t Frames() const override { return streamFrames; }
  bool WriteInstead(std::int64_t frames, std::int64_t replaced, std::int64_t first) override;
  void AppendSilence(std::int64_t frames) override;
  // libpulse sends what was written from the mainloop thread, once the loop
  // lock is free: the write callback writes nothing meanwhile.
  void SendWritten() override;
  void TakeBack() override;
  // After TakeBack: writes `bytes` as the write callback would, others'
  // writes still held.
  void WriteHeld(std::size_t bytes);
  void WriteAgain() override;
  void Rendered(std::int64_t written) override;
  // The server is asked when it has taken the cut (OnCutTaken).
  void CutWritten(std::int64_t from) override;
  void SoundWritten(const float* frames, std::int64_t n) override;

  // Whether the server took the cut before it had read that far. (What it
  // read but has not played yet it may take back; a cut that relies on that
  // is heard as a click on a busy machine.)
  static void OnCutTaken(pa_stream* s, int success, void* self);
  void TellCutCheck(double lead);
  // The engine thread counted the cut it wrote (under the loop lock): its
  // check, if it came back while the rewrite was made, is told now.
  void CutCounted();

  // How far the server's read index may move past its last report before a
  // rewrite reaches it. The sink keeps no more rendered ahead of what is
  // heard than its block: the stream's smallest request (the latency an
  // early-requests stream sets the sink to), or the most it was seen to hold,
  // if more. Of that it held some at the report; it reads only the rest, and
  // what is heard meanwhile (the read position moves on with it). A rewrite
  // that lands behind the read index loses its start: the server drops what
  // is written before the read index, rewinds, and plays the old sound there
  // again.
  std::int64_t SinkAheadFrames() const;

  // How long what was written to this stream takes to be heard: the write
  // position minus the server's read position (interpolated since its last
  // report) plus the sink's own latency. (libpulse's interpolated latency
  // reads zero on a null sink, so it is worked out here.)
  // Until the server reports after a start, what was written since the start
  // (the buffer was empty then) is taken as waiting.
  std::int64_t LatencyUs() const;

  // Under the loop lock: asks the server for the stream's timing and waits
  // for the answer, up to `timeoutMs`.
  bool UpdateTiming(double timeoutMs);

  // Under the loop lock: the read position, fresh, for a rewrite; false when
  // the server did not tell it within `patienceMs`. A question the server
  // took late is asked again, up to twice. A late answer is waited for: what
  // is written meanwhile would reach the server only after it has answered,
  // and by then the read position it told is where it stands. `answerMs`:
  // how long the answer used took; `takenMs`: how long the server took to
  // take its question.
  bool FreshTiming(double& answerMs, double& takenMs, double patienceMs);

  // Under the loop lock: asks the server what a rewrite asks, without one,
  // unless such a question is under way: the answer (asked again when slow),
  // then a question sent right after it; how late the server took each is
  // noted (takenMostUs). The answer keeps the read position told fresh.
  void Probe();
  static void OnProbe(pa_stream* s, int success, void* self);

  // The stream's buffer: `targetMs` kept filled, the server asking for no
  // less than the smallest request.
  pa_buffer_attr Attributes(double targetMs) const;

  // Under the loop lock: a new buffer target for the server.
  void SetTarget(double targetMs);

  std::int64_t Bytes(double ms) const;

  // --- opening (the opener thread, before it is handed over) ---
  // A new stream on `name` (empty: the default sink), paused, keeping
  // `targetMs` in its buffer.
  bool OpenStream(const std::string& name, double targetMs, std::string& why);

  // Under the loop lock: what was written is played at once, not once the
  // buffer is full; the stream found empty until the server takes this is
  // not counted as run dry.
  void StartPlaying();

  // Closes the stream, then the connection; from then on its callbacks
  // leave the clock alone.
  void Close();
};

}  // namespace vand::player
