#pragma once

// Sound through the PulseAudio protocol (a PulseAudio server, or PipeWire's).
//
// Threads:
// - Each output (a connection to the server with one stream) has libpulse's
//   mainloop thread of its own, which renders: when the stream asks for data,
//   the sink's RenderSource fills it. Only the output in use renders; an
//   output being replaced stops rendering under its own lock first. These
//   threads alone run with real-time scheduling, where the system or the
//   desktop's real-time service grants it; one that overruns the real-time
//   limit goes on without it (logged from a thread of normal priority).
// - The clock's engine thread runs the blocks under normal scheduling (not
//   real-time): it runs commands, observers, logging and saves, and takes
//   locks the GUI thread takes. Where granted it has a raised nice level, so
//   that it wakes at once on a busy machine: it renders a halt's fade and a
//   splice under the output's mainloop lock (which passes the rendering
//   thread's priority on to it while that thread waits for the lock). After
//   each write it keeps the blocks one block ahead of the frames
//   written; commands (Wake) run at once. When the sink is idle the stream
//   is paused (corked) and the thread sleeps until the next command: a
//   stopped show costs nothing. It takes up the outputs the opener hands over.
// - The opener thread connects and opens every output (at start, for
//   SelectDevice, and about every second while the output is lost) without
//   any lock the other threads take, and hands it over; it also closes the
//   outputs let go of. Waiting on the server happens only there, on the
//   engine thread (a rewrite's read position, 400 ms at most; a slow answer
//   is asked for again until the server reads on steadily; a shallow stream
//   given up, 100 ms at most for its cork and where it read) and on the
//   mainloop threads.
// - SelectDevice, DeviceInUse, Lost and GetStats come from other threads (the
//   GUI) and return at once: they never wait on the server.
//
// Buffering: a target of `targetMs` at first with 4 ms requests. The whole
// target is held in the stream, where it can be written again; the sink is
// asked to keep no more than one request of it ahead (early requests), since
// what a sink has taken is beyond a rewrite. After an underrun (the server
// found the stream empty: a busy machine) the target grows fourfold, after a
// request for half of it or more (the server let it run low) it doubles, up to
// maxTargetMs. It shrinks back by a quarter after each minute of playing
// without either, for ten minutes after an underrun no lower than the depth it
// grew to then; underruns are counted and logged. The frames heard are the
// frames written minus the stream's latency.
//
// Depth is never heard, because every change is written into what the stream
// holds rather than queued behind it, and the output level is the clock's own
// (KeepsGain): the stream is rendered at full level and each frame is brought
// to the level's course as it is written. (The level stays with the clock,
// not the server's per-stream volume, so that a fade's course, a cut and a
// splice are placed on the same frames.)
//
// A turn is the blocks that run the commands queued (Wake) and what they ask
// of the sound, gathered once they have run (engine/StreamTail.h): a halt
// (Stop, Pause, the end of a fade), a start of sound anew (a start, a jump, a
// song change, a continue), a new course of the level (a volume change, a
// fade, a fade-to). The turn then writes what the stream holds from a little
// past the server's read position on once: after a halt, a 2 ms fade of the
// same sound and silence (a halt that ends a fade to silence spares the fade,
// up to where the level given back after it, as at a fade-out's end, cuts
// what is left of it);
// after a start, the sound rendered from the command on, the old sound fading
// out over it in 3 ms; otherwise the sound as it was; all of it at the level's
// course. The order of the commands within a turn, and what earlier turns
// wrote, cannot matter. When the stream holds a start's sound there already,
// it plays on as it is (what the server played of it is never played again).
// A start that acts where the sound heard comes to (an exit at the end of
// the pass heard: BlockSink::TakeSpliceFrame) goes in from there.
// The blocks that make a start's new sound run ahead of time: fades and ramps
// go on in the time heard. The output frames the rewrite replaced are told to
// the sink (BlockSink::Withdrawn), which withdraws the cues placed there.
// A halt other than a stop, followed by a start of sound whose audio is
// ready (queued, or queued within 2 ms: the rest of one cue, such as the
// seek and continue after a pause, or the play after a song change), is not
// cut until it has run; the start is written over the old sound, so that the
// cue leaves no silence. Any other halt (a stop, a halt beside an unrelated
// command, or beside a start still waiting for its audio) is cut at once.
// The rewrite starts past the read position by a margin that grows with the
// time the server took to take the question, with the time writing the span
// takes, and with how late this machine's server takes what is written: the
// clock asks it now and then while the stream plays what a rewrite asks,
// and learns from cuts it took with too little room (a busy machine), before
// a cut clicks; what is learnt is kept for minutes. A server that does not
// answer is waited for (what is written meanwhile would reach it only after
// the answer), up to a limit; past it the rewrite is placed from where it
// last told, moved on by the clock, further on. A command is never placed
// behind all the stream holds unless the margin passes what is queued
// (engine/StreamRewrite.h maps the frames). Every rewrite is placed again
// just before it is written, from the read position as it stands then (the
// engine thread may have been held up): a start's new sound lands later,
// from its start, a cut or a level further on. The first moments are
// written at once and the rest of the span after them, so that a deep
// stream's span costs the landing no time. A start while the stream plays
// only silence drops what it holds, so that the server plays the start from
// where it reads without being asked; a start there, or from a paused
// stream, writes its first moments and has them played at once, and the
// rest of the buffer follows a piece at a time as its blocks run. A change of device
// carries what the stream given up held and had not played over to the new
// stream, which plays it first: the song goes on from the place heard.
// Nothing more is written to the stream given up, and what it holds is
// measured once the server has told where it reads, so that what it played
// meanwhile is not carried. A deep stream given up is cut there as a halt
// cuts, so that nothing is heard twice however late it is closed. While no
// output takes audio (none is open, or the one open stalled or plays silence
// until the server asks for more), the level runs on along its course in the
// frames rendered silently in real time, and the stream takes it up where it
// got to once it takes audio.
//
// Without a server, or when the stream fails, the clock goes on silently in
// real time at the same position, with one warning. When the stream stops
// taking audio (a watchdog) the same happens while the stream is kept: it is
// heard again as soon as the server asks for more, and replaced when it has
// not after a few seconds. A stream is not taken for dead while it may still
// be playing what it held at the last write (the watchdog's patience counts
// from when that has played out), nor for a time the engine thread itself
// stood still (the whole program stopped: the server's quiet was not the
// output's fault). A reopened stream plays silence until the server
// asks for more; then the sound goes on there from the current position
// (logged). The output listener hears of a loss when it is said (from the
// engine or the opener thread) and of the return from the engine thread. A
// stream the server moved to another device gets a new stream's patience.
// A stream that plays elsewhere than on the device asked for (missing when
// it opened, or gone since) is moved back there by the server as soon as the
// server has that device again: the transport goes on, and DeviceInUse says
// it once the server has moved it.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "vand_pelorin/OutputClock.h"

namespace vand::player {

class PulseClock final : public OutputClock {
 public:
  struct Settings {
    std::string server;  // empty: libpulse's choice (PULSE_SERVER, else the user's server)
    std::string clientName = "pelorin2";
    // The buffer the server keeps filled, at first, and the least: deep
    // enough for a busy machine from the first note (depth is not heard).
    double targetMs = 320.0;
    double maxTargetMs = 2000.0;  // the deepest it may grow to after underruns
    double requestMs = 4.0;       // smallest request
    double watchdogMs = 500.0;    // a playing stream silent this long has stopped
    double retryMs = 1000.0;      // between attempts to open an output while lost
    double connectTimeoutMs = 3000.0;
  };

  struct Stats {
    bool silent = false;  // the silent fallback runs
    std::string device;   // the sink in use; empty: the server's default
    std::uint64_t underruns = 0;
    // Requests for half the buffer or more: the server let it run low.
    std::uint64_t nearMisses = 0;
    double targetMs = 0.0;  // the buffer the server keeps filled now
    bool realtime = false;  // the rendering thread runs with real-time scheduling
    std::int64_t framesWritten = 0;
    double latencyMs = 0.0;  // the stream's latency at the last write
    // When the first frame that was not silent was written after the stream last started.
    std::chrono::steady_clock::time_point soundStart{};
    // Halts of a playing stream, and what became of what the stream held then.
    std::uint64_t halts = 0;
    std::uint64_t cuts = 0;  // rewritten with the fade
    // Left to play out (the sink's own fade, within the buffer): the server
    // told its read position too late for a cut ahead of it.
    std::uint64_t cutsSkipped = 0;
    std::int64_t framesCut = 0;  // frames rewritten, all cuts
    // Cuts the server has reported on right after taking them, and of those
    // the ones it had already read past (a click).
    std::uint64_t cutsChecked = 0;
    std::uint64_t cutsLate = 0;
    // The last reported cut: how far its fade began after what the server
    // had read (negative: late).
    double lastCutLeadMs = 0.0;
    // What rewrites add to their margin for a server that takes writes late
    // (learnt while playing, and from cuts it took with too little room).
    double lateMarginMs = 0.0;
    // How long the server took to tell its read position for the last
    // rewrite (asked again after a slow answer; the patience when it did not
    // tell); the margin grows with it.
    double lastAnswerMs = 0.0;
    // How far past the read position the last rewrite began.
    double lastMarginMs = 0.0;
    // Rewrites the server did not tell its read position for in time:
    // placed from where it last told, moved on by the clock.
    std::uint64_t estimated = 0;
    // Commands that started sound anew while the stream played, written into
    // what it held; and those left to be heard behind the queue (frames from
    // the command on had been rendered already).
    std::uint64_t splices = 0;
    std::uint64_t splicesSkipped = 0;
    // Of the splices, those whose command's sound the stream held already
    // where the rewrite would begin (the engine came to it late): left as
    // they are, so that nothing the server played is heard again.
    std::uint64_t splicesInPlace = 0;
    // Changes of level written into what the stream held.
    std::uint64_t regains = 0;
    // Turns whose change (a halt, a start, a level) could not be written
    // into what the stream held, and was heard only behind all of it.
    std::uint64_t fellBehind = 0;
  };

  // The default settings, but for VAND_OUTPUT_BUFFER_MS in the environment
  // (1 to 10000): the buffer held at that depth.
  PulseClock();
  explicit PulseClock(Settings settings);
  ~PulseClock() override;

  // Never throws for want of a server: the silent fallback starts instead.
  void Start(BlockSink& sink, int sampleRate) override;
  void Stop() override;
  void Wake() override;
  std::int64_t LatencyFrames() const override;
  std::optional<std::int64_t> TakeHaltFrame() override;
  std::int64_t HeldFrames() const override;
  std::int64_t BlockFrames() const override;
  bool Renders() const override { return true; }
  bool KeepsGain() const override;
  bool Lost() const override;
  // Switches to the sink whose name is `id` (an unknown one: the default,
  // with a warning) as soon as the opener has opened it; returns `id` at once.
  // A sink that cannot be opened leaves the output as it is.
  std::string SelectDevice(const std::string& id) override;
  std::optional<std::string> DeviceInUse() const override;
  bool WaitForOutput(std::chrono::milliseconds timeout) override;

  Stats GetStats() const;

  struct State;

 private:
  Settings settings_;
  std::shared_ptr<State> state_;
  std::thread thread_;
  std::thread opener_;
};

}  // namespace vand::player
