#include "vand_pelorin/PulseClock.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <vector>

#include <cerrno>
#include <ctime>

#include <semaphore.h>

#include <pulse/pulseaudio.h>

#include "engine/BufferPolicy.h"
#include "engine/PulseConnection.h"
#include "engine/Realtime.h"
#include "engine/StreamRewrite.h"
#include "kit/Log.h"

namespace vand::player {
namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr std::size_t kFrameBytes = 2 * sizeof(float);
// How long a newly opened stream may wait for the server's first request.
constexpr double kFirstRequestMs = 3000.0;
// Latencies this far above the deepest buffer are taken for stale timing data.
constexpr double kStaleLatencyMs = 1000.0;
// A rewrite (halt or splice) replaces what the stream holds after this fade,
// from a little past the server's read position on (what the server may
// already have taken; engine/StreamRewrite.h says where).
constexpr double kCutFadeMs = 3.0;
// What was written last, kept for that fade: the deepest buffer and this
// much more (a stream holds more than its target for a while after the
// target shrank, and a halt writes past it).
constexpr double kHistoryBeyondMs = 500.0;
// Rendered past a halt before the cut: more than the sink's own stop fade, so
// that the sink is silent from there on.
constexpr double kSinkFadeMs = 8.0;
// How long a halt waits for further commands of the same cue before it is cut.
constexpr double kHaltGraceMs = 2.0;
// How long a rewrite waits for the server's read position.
constexpr double kTimingWaitMs = 50.0;
// A sink holding less than this takes its next block at any moment.
constexpr pa_usec_t kSinkPullUs = 1500;
// A buffer grown after underruns shrinks by a quarter after each such stretch
// of playing without one ...
constexpr double kShrinkAfterMs = 60000.0;
// ... but not below the depth the last underrun made it grow to, until this
// much playing without an underrun.
constexpr double kKeepDryDepthMs = 600000.0;
// After its buffer changed, a stream's requests tell nothing of the server
// for this long.
constexpr std::int64_t kSettleNs = 1000000000;

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now().time_since_epoch()).count();
}

std::string Ms(double ms) { return std::to_string(static_cast<long long>(std::llround(ms))) + " ms"; }

// Wakes the engine thread. Release from any thread (the output thread too:
// sem_post neither blocks nor allocates); Wait on the engine thread takes
// every release made so far. (A POSIX semaphore: std::counting_semaphore's
// timed wait in this libstdc++ can miss a release and sleep on.)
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

// The rendering threads' real-time priority above the least one.
constexpr int kRenderPriority = 2;
// The engine thread's nice level under normal scheduling: it renders halts
// and splices, and is woken ahead of ordinary threads so as not to make them
// late on a busy machine.
constexpr int kEngineNice = -11;

}  // namespace

struct Output;

struct PulseClock::State {
  Settings settings;
  BlockSink* sink = nullptr;
  RenderSource* source = nullptr;
  int rate = 48000;
  std::int64_t blockFrames = 480;
  // The buffer the server keeps filled (changed by the engine thread), and
  // when it last changed.
  std::atomic<std::int64_t> targetFrames{960};
  std::atomic<std::int64_t> targetSetNs{0};

  Wakeup kick;
  std::atomic<bool> stop{false};

  // The output in use: the engine thread's alone.
  std::unique_ptr<Output> out;
  std::atomic<bool> hasOutput{false};

  // Between the opener, the engine thread and the callers. Never held while
  // waiting on the server.
  std::mutex handoffMutex;
  std::condition_variable openerWake;
  std::condition_variable settledCv;
  std::unique_ptr<Output> handed;                // opened, for the engine thread to take up
  bool takingUp = false;                         // the engine thread takes one up now
  std::vector<std::unique_ptr<Output>> dispose;  // let go of, for the opener to close
  std::string wanted;                            // the device asked for; reopened after a loss
  std::uint64_t requested = 0;                   // requests to open `wanted`
  std::uint64_t answered = 0;                    // requests the opener is done with
  bool openerDone = false;

  // `wanted` and the device in use as other threads read them.
  mutable std::mutex shownMutex;
  std::string wantedShown;
  std::string deviceShown;
  // Where the server moved the current stream since it was shown (set on the
  // rendering thread, which takes no lock): the device is read through
  // DeviceShown.
  enum class MovedTo { None, Wanted, Elsewhere };
  std::atomic<MovedTo> movedTo{MovedTo::None};

  // The server moved the current stream off its device (set on its thread).
  std::atomic<bool> moved{false};
  std::atomic<bool> silent{true};
  // The output plays silence until the server asks for more: only a stream
  // that takes audio ends the silent fallback.
  std::atomic<bool> probation{false};
  std::int64_t probationSinceNs = 0;  // engine thread
  std::atomic<bool> told{false};      // the loss was logged
  // Makes saying a loss or a return one step: the engine and the opener may
  // both find the output gone at once.
  std::mutex sayMutex;
  std::shared_ptr<OutputNews> news;  // told of each loss said and each return, outside any lock
  std::atomic<bool> realtime{false};
  std::atomic<pid_t> engineTid{0};
  // Opener thread: real-time scheduling was said, and the engine thread's
  // priority raised.
  bool scheduled = false;
  bool engineScheduled = false;

  // Written by whoever renders (under the current output's loop lock): the
  // last frames written to the stream (a ring ending at historyEnd), of which
  // historyValid were written since it last started or was flushed.
  std::vector<float> history;
  std::int64_t historyEnd = 0;
  std::int64_t historyValid = 0;
  std::vector<float> rewrite;  // a rewritten tail
  std::vector<float> fresh;    // the sound rendered for a splice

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
  std::atomic<std::uint64_t> cutsChecked{0};
  std::atomic<std::uint64_t> cutsLate{0};
  std::atomic<std::int64_t> lastCutLeadUs{0};
  std::atomic<std::uint64_t> splices{0};
  std::atomic<std::uint64_t> splicesSkipped{0};
  std::atomic<std::uint64_t> splicesInPlace{0};
  std::atomic<bool> lookForSound{false};
  std::atomic<std::int64_t> soundStartNs{0};
  std::atomic<std::int64_t> uncorkedAtNs{0};

  // Engine thread.
  bool wasHalted = true;
  std::int64_t controlFrames = 0;  // frames the blocks reached
  std::int64_t idleSince = -1;     // frames written when the sink became idle
  mutable std::int64_t heard = 0;  // never moves back
  std::vector<float> scratch;
  BufferPolicy buffer{20.0, 20.0, kShrinkAfterMs, kKeepDryDepthMs};

  void Show(const std::string& device) {
    std::lock_guard lock(shownMutex);
    deviceShown = device;
    movedTo.store(MovedTo::None);
  }

  // The device in use as shown; under shownMutex.
  std::string DeviceShown() const {
    switch (movedTo.load()) {
      case MovedTo::Wanted: return wantedShown;
      case MovedTo::Elsewhere: return std::string();
      case MovedTo::None: break;
    }
    return deviceShown;
  }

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

  void Remember(const float* out, std::int64_t n) {
    const auto size = static_cast<std::int64_t>(history.size() / 2);
    if (size == 0) return;
    for (std::int64_t i = std::max<std::int64_t>(0, n - size); i < n; ++i) {
      const std::int64_t at = (historyEnd + i) % size;
      history[static_cast<std::size_t>(2 * at)] = out[2 * i];
      history[static_cast<std::size_t>(2 * at + 1)] = out[2 * i + 1];
    }
    historyEnd = (historyEnd + n) % size;
    historyValid = std::min(size, historyValid + n);
  }

  // The last `n` frames remembered are replaced by `out`.
  void RememberInstead(const float* out, std::int64_t n) {
    const auto size = static_cast<std::int64_t>(history.size() / 2);
    if (size == 0) return;
    historyEnd = ((historyEnd - n) % size + size) % size;
    historyValid = std::max<std::int64_t>(0, historyValid - n);
    Remember(out, n);
  }

  // The remembered frame `back` frames before the last one written, plus one.
  const float* Remembered(std::int64_t back) const {
    const auto size = static_cast<std::int64_t>(history.size() / 2);
    const std::int64_t at = ((historyEnd - back) % size + size) % size;
    return &history[static_cast<std::size_t>(2 * at)];
  }

  // The fade that ends what a rewrite replaces: frame `i` of it.
  float FadeGain(std::int64_t i) const {
    const auto fade = std::max<std::int64_t>(1, std::llround(kCutFadeMs * rate / 1000.0));
    if (i >= fade) return 0.0f;
    const double x = static_cast<double>(i) / static_cast<double>(fade);
    return static_cast<float>(0.5 + 0.5 * std::cos(x * 3.14159265358979323846));
  }

  // Said before it shows in Lost(); once per loss unless `again` (a device
  // asked for that does not open says so each time).
  void LogLoss(const std::string& why, bool again = false) {
    {
      std::lock_guard lock(sayMutex);
      if (told.load() && !again) return;
      kit::Log(kit::LogLevel::Warning, "engine", "No sound output (" + why + "): playback goes on silently.");
      told.store(true);
    }
    news->Tell(true);
  }

  // Wakes those waiting for the output to settle, after a change of it.
  void Settle() {
    { std::lock_guard lock(handoffMutex); }
    settledCv.notify_all();
  }
  // The output asked for last is open and in use, or failed to open (under
  // handoffMutex).
  bool Settled() const {
    return openerDone || (answered == requested && !handed && !takingUp && !(hasOutput.load() && probation.load()));
  }

  void SoundIsBack() {
    {
      std::lock_guard lock(sayMutex);
      if (!told.exchange(false)) return;
      kit::Log(kit::LogLevel::Info, "engine", "Sound output open again: playback is heard.");
    }
    news->Tell(false);
  }

  // --- engine thread ---
  void Retire(std::unique_ptr<Output> o);
  void TakeUp();
  void SetCorked(bool cork);
  bool CueGoesOn();
  void Halt();
  void Splice(std::int64_t frame);
  void AdaptBuffer(bool playing);
  void LetGo();
  void GoSilent(const std::string& why);
  void Stall();
  void RunBlocksTo(std::int64_t target);
  void RenderSilently(std::int64_t frames);
  void Run();

  // --- opener thread ---
  void Opener();
  void Schedule(const Output& o);
  std::unique_ptr<Output> OpenWanted(const std::string& name, bool request, std::string& why);
};

// A connection to the server with one stream, on a mainloop thread of its own.
// Made and opened by the opener thread; used by the engine thread (under the
// loop lock) and by its own callbacks once taken up.
struct Output : PulseConnection {
  using State = PulseClock::State;

  State* st;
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
  // Under the loop lock: frames written to the stream, and when it last
  // started with its frames written by then; where the last cut's fade began.
  std::int64_t streamFrames = 0;
  timeval startedAt{};
  std::int64_t startFrames = 0;
  std::int64_t cutFrom = 0;

  explicit Output(State* state) : PulseConnection(state->settings, state->stop), st(state) {}
  ~Output() override { Close(); }

  bool Current() const { return !retired.load(std::memory_order_acquire); }

  // --- callbacks (its mainloop thread) ---
  static void OnWrite(pa_stream* s, std::size_t bytes, void* self) {
    auto* o = static_cast<Output*>(self);
    if (!o->Current()) return;
    if (!o->corked.load(std::memory_order_acquire)) {
      // The server let half the buffer drain before it asked: it is about to
      // be too short. (Not while the buffer settles after a change.)
      const std::int64_t target = o->st->targetFrames.load();
      const bool settled = NowNs() - o->st->targetSetNs.load(std::memory_order_relaxed) > kSettleNs;
      if (o->flowing.exchange(true, std::memory_order_relaxed) && settled &&
          bytes >= static_cast<std::size_t>(target / 2) * kFrameBytes && !o->st->probation.load()) {
        o->st->nearMisses.fetch_add(1, std::memory_order_relaxed);
      }
    }
    o->Write(s, bytes);
  }

  static void OnUnderflow(pa_stream*, void* self) {
    auto* o = static_cast<Output*>(self);
    if (o->Current() && !o->corked.load()) o->st->underruns.fetch_add(1, std::memory_order_relaxed);
  }

  // The server moved the stream (its device went away): the new device may
  // take a while to ask, as a new stream's does.
  static void OnMoved(pa_stream* s, void* self) {
    auto* o = static_cast<Output*>(self);
    if (!o->Current()) return;
    o->flowing.store(false, std::memory_order_relaxed);
    o->st->uncorkedAtNs.store(NowNs(), std::memory_order_relaxed);
    // The server moves the streams of a device that goes away to its default
    // device; the output moves its stream back to the sink asked for.
    const char* to = pa_stream_get_device_name(s);
    const bool wanted = to && !o->want.empty() && o->want == to;
    o->st->moved.store(!wanted);
    o->st->movedTo.store(wanted ? State::MovedTo::Wanted : State::MovedTo::Elsewhere);
  }

  static void OnStreamState(pa_stream* s, void* self) {
    auto* o = static_cast<Output*>(self);
    const pa_stream_state_t state = pa_stream_get_state(s);
    if (state == PA_STREAM_FAILED || (state == PA_STREAM_TERMINATED && s == o->stream)) {
      o->failure.store(pa_context_errno(pa_stream_get_context(s)));
      o->failed.store(true);
      if (o->Current()) o->st->kick.Release();
    }
    pa_threaded_mainloop_signal(o->loop, 0);
  }

  // A sink came: when it may be the one asked for while the stream plays
  // elsewhere, the stream is moved there (the server refuses a move to a sink
  // of another name). Waits on nothing.
  static void OnSinkEvent(pa_context* c, pa_subscription_event_type_t type, std::uint32_t, void* self) {
    auto* o = static_cast<Output*>(self);
    if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK ||
        (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) != PA_SUBSCRIPTION_EVENT_NEW) {
      return;
    }
    if (o->retired.load() || !o->stream || pa_stream_get_state(o->stream) != PA_STREAM_READY) return;
    const char* on = pa_stream_get_device_name(o->stream);
    if (on && o->want == on) return;
    if (pa_operation* op =
            pa_context_move_sink_input_by_name(c, pa_stream_get_index(o->stream), o->want.c_str(), nullptr, nullptr)) {
      pa_operation_unref(op);
    }
  }

  void Failed() override {
    if (Current()) st->kick.Release();
  }

  static void OnCorked(pa_stream* s, int, void* self) {
    auto* o = static_cast<Output*>(self);
    // Fill the whole buffer at once, so playback starts after one buffer.
    if (o->Current() && !o->corked.load(std::memory_order_acquire) && s == o->stream) {
      const std::size_t free = pa_stream_writable_size(s);
      if (free != static_cast<std::size_t>(-1)) o->Write(s, free);
    }
  }

  // --- rendering: its mainloop thread, or the engine thread holding the loop lock ---
  void Write(pa_stream* s, std::size_t bytes) {
    if (!Current() || corked.load(std::memory_order_acquire) || s != stream) return;
    if (st->probation.load(std::memory_order_acquire)) {
      WriteSilence(s, bytes);
      st->kick.Release();
      return;
    }
    std::int64_t frames = st->written.load(std::memory_order_relaxed);
    while (bytes >= kFrameBytes) {
      void* data = nullptr;
      std::size_t size = bytes;
      if (pa_stream_begin_write(s, &data, &size) < 0 || !data || size < kFrameBytes) break;
      const auto n = static_cast<std::int64_t>(size / kFrameBytes);
      auto* out = static_cast<float*>(data);
      if (st->source) {
        st->source->Render(out, n);
      } else {
        std::fill_n(out, n * 2, 0.0f);
      }
      if (st->lookForSound.load(std::memory_order_relaxed) &&
          std::any_of(out, out + n * 2, [](float x) { return x != 0.0f; })) {
        st->lookForSound.store(false, std::memory_order_relaxed);
        st->soundStartNs.store(NowNs(), std::memory_order_relaxed);
      }
      st->Remember(out, n);
      if (pa_stream_write(s, data, static_cast<std::size_t>(n) * kFrameBytes, nullptr, 0, PA_SEEK_RELATIVE) < 0) break;
      frames += n;
      bytes -= static_cast<std::size_t>(n) * kFrameBytes;
    }
    streamFrames += frames - st->written.load(std::memory_order_relaxed);
    st->Published(frames, LatencyUs());
    st->kick.Release();
  }

  void WriteSilence(pa_stream* s, std::size_t bytes) {
    while (bytes >= kFrameBytes) {
      void* data = nullptr;
      std::size_t size = bytes;
      if (pa_stream_begin_write(s, &data, &size) < 0 || !data || size < kFrameBytes) break;
      const auto n = static_cast<std::int64_t>(size / kFrameBytes);
      std::fill_n(static_cast<float*>(data), n * 2, 0.0f);
      if (pa_stream_write(s, data, static_cast<std::size_t>(n) * kFrameBytes, nullptr, 0, PA_SEEK_RELATIVE) < 0) break;
      streamFrames += n;
      bytes -= static_cast<std::size_t>(n) * kFrameBytes;
    }
  }

  // Timing that came after the stream last started.
  const pa_timing_info* Timing() const {
    const pa_timing_info* info = pa_stream_get_timing_info(stream);
    if (!info || info->read_index_corrupt || info->write_index_corrupt || info->read_index < 0 ||
        pa_timeval_cmp(&info->timestamp, &startedAt) < 0) {
      return nullptr;
    }
    return info;
  }

  // Under the loop lock: where the stream stands, for a rewrite; false
  // without timing from after it last started.
  bool Position(StreamPosition& at) const {
    const pa_timing_info* info = Timing();
    if (!info) return false;
    at.read = ReadFrames(info->read_index, kFrameBytes, info->playing != 0,
                         static_cast<std::int64_t>(pa_timeval_age(&info->timestamp)), st->rate);
    at.writeIndex = info->write_index / static_cast<std::int64_t>(kFrameBytes);
    at.written = st->written.load(std::memory_order_relaxed);
    at.remembered = st->historyValid;
    return true;
  }

  // Replaces the last `frames` frames written by `data` (as many).
  bool WriteInstead(const float* data, std::int64_t frames) {
    const auto bytes = frames * static_cast<std::int64_t>(kFrameBytes);
    if (pa_stream_write(stream, data, static_cast<std::size_t>(bytes), nullptr, -bytes, PA_SEEK_RELATIVE) < 0) {
      return false;
    }
    st->RememberInstead(data, frames);
    return true;
  }

  // Under the loop lock: replaces what the stream holds from a little past
  // the server's read position on by the same sound fading out, then silence.
  // The sound heard up to there is untouched, so the cut makes no step.
  bool Cut(double answerMs) {
    StreamPosition at;
    if (!Position(at)) return false;
    const RewriteSpan span = Rewritable(at, RewriteMarginFrames(answerMs, st->rate));
    const std::int64_t queued = span.frames;
    if (queued == 0) return false;
    auto& cut = st->rewrite;
    for (std::int64_t i = 0; i < queued; ++i) {
      const float* old = st->Remembered(queued - i);
      const float gain = st->FadeGain(i);
      cut[static_cast<std::size_t>(2 * i)] = old[0] * gain;
      cut[static_cast<std::size_t>(2 * i + 1)] = old[1] * gain;
    }
    if (!WriteInstead(cut.data(), queued)) return false;
    cutFrom = span.from;
    st->framesCut.fetch_add(queued, std::memory_order_relaxed);
    // The server answers this after it has taken the rewrite.
    if (pa_operation* op = pa_stream_update_timing_info(stream, &Output::OnCutTaken, this)) pa_operation_unref(op);
    return true;
  }

  enum class Spliced { Written, InPlace, Not };

  // Under the loop lock: the sound from output frame `frame` on (where a
  // command started sound anew) replaces what the stream holds from a little
  // past the server's read position on, the old sound fading out over it.
  // InPlace when the stream holds the command's sound there already (the
  // renderer came to it before the splice): what the server may have played
  // of it is never written again. Not when nothing was queued, or the
  // renderer went past `frame` and cannot go back there.
  Spliced Splice(std::int64_t frame, double answerMs) {
    StreamPosition at;
    if (!st->source || !Position(at)) return Spliced::Not;
    const SplicePlan plan =
        PlanSplice(at, RewriteMarginFrames(answerMs, st->rate), frame, st->source->SoundBegan(frame));
    if (plan.kind == SplicePlan::Kind::InPlace) return Spliced::InPlace;
    if (plan.kind == SplicePlan::Kind::None || !st->source->SkipTo(plan.soundFrom)) return Spliced::Not;
    const std::int64_t queued = plan.span.frames;
    auto& mix = st->rewrite;
    auto& fresh = st->fresh;
    st->source->Render(fresh.data(), queued);
    for (std::int64_t i = 0; i < queued; ++i) {
      const float* old = st->Remembered(queued - i);
      const float gain = st->FadeGain(i);
      mix[static_cast<std::size_t>(2 * i)] = old[0] * gain + fresh[static_cast<std::size_t>(2 * i)];
      mix[static_cast<std::size_t>(2 * i + 1)] = old[1] * gain + fresh[static_cast<std::size_t>(2 * i + 1)];
    }
    // The stream holds the rendered frames from here on, whatever happens:
    // what was rendered before `frame` is never heard.
    const bool ok = WriteInstead(mix.data(), queued);
    if (!ok) WriteSilence(stream, static_cast<std::size_t>(queued) * kFrameBytes);
    if (st->lookForSound.load(std::memory_order_relaxed) &&
        std::any_of(fresh.begin(), fresh.begin() + 2 * queued, [](float x) { return x != 0.0f; })) {
      st->lookForSound.store(false, std::memory_order_relaxed);
      st->soundStartNs.store(NowNs(), std::memory_order_relaxed);
    }
    if (!ok) streamFrames += queued;
    st->Published(plan.soundFrom + queued, LatencyUs());
    return ok ? Spliced::Written : Spliced::Not;
  }

  // Whether the server took the cut before it had read that far. (What it
  // read but has not played yet it may take back; a cut that relies on that
  // is heard as a click on a busy machine.)
  static void OnCutTaken(pa_stream* s, int success, void* self) {
    auto* o = static_cast<Output*>(self);
    if (!success || s != o->stream || !o->Current()) return;
    const pa_timing_info* info = pa_stream_get_timing_info(s);
    if (!info || info->read_index_corrupt || info->read_index < 0) return;
    const double read = static_cast<double>(info->read_index) / kFrameBytes;
    const double lead = (static_cast<double>(o->cutFrom) - read) / o->st->rate;
    o->st->lastCutLeadUs.store(std::llround(lead * 1e6), std::memory_order_relaxed);
    if (lead < 0.0) o->st->cutsLate.fetch_add(1, std::memory_order_relaxed);
    o->st->cutsChecked.fetch_add(1, std::memory_order_release);
  }

  // How long what was written to this stream takes to be heard: the write
  // position minus the server's read position (interpolated since its last
  // report) plus the sink's own latency. (libpulse's interpolated latency
  // reads zero on a null sink, so it is worked out here.)
  // Until the server reports after a start, what was written since the start
  // (the buffer was empty then) is taken as waiting.
  std::int64_t LatencyUs() const {
    const double perUsec = st->rate / 1e6;
    const pa_timing_info* info = Timing();
    if (!info) {
      const auto waiting = static_cast<double>(std::min(streamFrames - startFrames, st->targetFrames.load()));
      return static_cast<std::int64_t>(waiting / perUsec);
    }
    double heard = static_cast<double>(info->read_index) / kFrameBytes - static_cast<double>(info->sink_usec) * perUsec;
    if (info->playing) heard += static_cast<double>(pa_timeval_age(&info->timestamp)) * perUsec;
    // libpulse keeps the write index up to date with every write.
    const double lag = std::clamp(static_cast<double>(info->write_index) / kFrameBytes - heard, 0.0,
                                  (st->settings.maxTargetMs + kStaleLatencyMs) * 1000.0 * perUsec);
    return static_cast<std::int64_t>(lag / perUsec);
  }

  // Under the loop lock: asks the server for the stream's timing and waits
  // for the answer (a short while).
  bool UpdateTiming() {
    struct Update {
      Output* o;
      bool done = false;
    } update{this};
    pa_operation* op = pa_stream_update_timing_info(
        stream,
        [](pa_stream*, int, void* userdata) {
          auto* u = static_cast<Update*>(userdata);
          u->done = true;
          pa_threaded_mainloop_signal(u->o->loop, 0);
        },
        &update);
    if (!op) return false;
    WaitFor([&] { return update.done; }, [&] { return !PA_STREAM_IS_GOOD(pa_stream_get_state(stream)); },
            kTimingWaitMs);
    if (!update.done) pa_operation_cancel(op);
    pa_operation_unref(op);
    return update.done;
  }

  // Under the loop lock: the read position, fresh, for a rewrite; false when
  // the server did not tell it in time. A sink about to take its next block
  // (what it holds is nearly played) is let take it first. `answerMs`: how
  // long the answer took.
  bool FreshTiming(double& answerMs) {
    auto asked = SteadyClock::now();
    bool fresh = UpdateTiming();
    const pa_timing_info* info = fresh ? pa_stream_get_timing_info(stream) : nullptr;
    if (info && info->playing && info->sink_usec < kSinkPullUs) {
      const double waitMs = static_cast<double>(info->sink_usec) / 1000.0 + 0.5;
      WaitFor([] { return false; }, [] { return false; }, waitMs);
      asked = SteadyClock::now();
      fresh = UpdateTiming();
    }
    answerMs = std::chrono::duration<double, std::milli>(SteadyClock::now() - asked).count();
    return fresh;
  }

  // The stream's buffer: `targetMs` kept filled, the server asking for no
  // less than the smallest request.
  pa_buffer_attr Attributes(double targetMs) const {
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(Bytes(targetMs));
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(Bytes(st->settings.requestMs));
    attr.fragsize = static_cast<std::uint32_t>(-1);
    return attr;
  }

  // Under the loop lock: a new buffer target for the server.
  void SetTarget(double targetMs) {
    const pa_buffer_attr attr = Attributes(targetMs);
    if (pa_operation* op = pa_stream_set_buffer_attr(stream, &attr, nullptr, nullptr)) pa_operation_unref(op);
  }

  std::int64_t Bytes(double ms) const {
    return static_cast<std::int64_t>(std::llround(ms * st->rate / 1000.0)) * kFrameBytes;
  }

  // --- opening (the opener thread, before it is handed over) ---
  // A new stream on `name` (empty: the default sink), paused, keeping
  // `targetMs` in its buffer.
  bool OpenStream(const std::string& name, double targetMs, std::string& why) {
    pa_threaded_mainloop_lock(loop);
    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_FLOAT32LE;
    spec.rate = static_cast<std::uint32_t>(st->rate);
    spec.channels = 2;
    pa_channel_map map;
    pa_channel_map_init_stereo(&map);
    stream = pa_stream_new(context, "Playback", &spec, &map);
    if (!stream) {
      why = pa_strerror(pa_context_errno(context));
      pa_threaded_mainloop_unlock(loop);
      return false;
    }
    pa_stream_set_write_callback(stream, &Output::OnWrite, this);
    pa_stream_set_underflow_callback(stream, &Output::OnUnderflow, this);
    pa_stream_set_state_callback(stream, &Output::OnStreamState, this);
    pa_stream_set_moved_callback(stream, &Output::OnMoved, this);
    const pa_buffer_attr attr = Attributes(targetMs);
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE |
                                                      PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_START_CORKED);
    bool ok =
        pa_stream_connect_playback(stream, name.empty() ? nullptr : name.c_str(), &attr, flags, nullptr, nullptr) == 0;
    if (ok) {
      ok = WaitFor([&] { return pa_stream_get_state(stream) == PA_STREAM_READY; },
                   [&] { return !PA_STREAM_IS_GOOD(pa_stream_get_state(stream)); });
    }
    if (!ok) why = timedOut ? "the sound server did not open the stream" : pa_strerror(pa_context_errno(context));
    if (ok && !want.empty()) {
      pa_context_set_subscribe_callback(context, &Output::OnSinkEvent, this);
      if (pa_operation* op = pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SINK, nullptr, nullptr)) {
        pa_operation_unref(op);
      }
    }
    pa_threaded_mainloop_unlock(loop);
    if (ok) device = name;
    return ok;
  }

  void Close() {
    if (!loop) return;
    pa_threaded_mainloop_lock(loop);
    retired.store(true);
    corked.store(true);
    if (stream) {
      pa_stream_set_write_callback(stream, nullptr, nullptr);
      pa_stream_set_underflow_callback(stream, nullptr, nullptr);
      pa_stream_set_state_callback(stream, nullptr, nullptr);
      pa_stream_set_moved_callback(stream, nullptr, nullptr);
      pa_stream_disconnect(stream);
      pa_stream_unref(stream);
      stream = nullptr;
    }
    Disconnect();
    pa_threaded_mainloop_unlock(loop);
    PulseConnection::Close();
  }
};

// --- the opener thread ---

// A new output on `name` (an unknown sink: the default one, said when this
// was asked for); null with `why` when none opens, or when the output in use
// plays on that sink already (why empty then).
std::unique_ptr<Output> PulseClock::State::OpenWanted(const std::string& name, bool request, std::string& why) {
  auto o = std::make_unique<Output>(this);
  o->want = name;
  if (!o->Connect(why)) return nullptr;
  std::string sink = name;
  if (!sink.empty() && !o->HasSink(sink)) {
    if (stop.load()) return nullptr;
    if (request) {
      kit::Log(kit::LogLevel::Warning, "engine",
               "Unknown output device \"" + sink + "\": playing on the default device.");
    }
    sink.clear();
  }
  // An output on that device that plays, or waits for the server to take
  // audio, stays.
  if (request && hasOutput.load() && (!silent.load() || probation.load()) && !moved.load()) {
    std::lock_guard lock(shownMutex);
    if (DeviceShown() == sink) return nullptr;
  }
  const double bufferMs = static_cast<double>(targetFrames.load()) * 1000.0 / rate;
  if (stop.load() || !o->OpenStream(sink, bufferMs, why)) return nullptr;
  return o;
}

// Real-time scheduling for an output's rendering thread, before it renders;
// said once. Only rendering threads get it: the engine thread runs commands,
// observers, logging and saves, and takes locks the GUI thread takes; it gets
// a raised nice level once.
void PulseClock::State::Schedule(const Output& o) {
  const RealtimeBy by = MakeRealtime(o.loopTid.load(), kRenderPriority);
  realtime.store(by != RealtimeBy::None);
  if (!engineScheduled && engineTid.load() != 0) {
    engineScheduled = true;
    MakeHighPriority(engineTid.load(), kEngineNice);
  }
  if (scheduled) return;
  scheduled = true;
  if (by == RealtimeBy::None) {
    kit::Log(kit::LogLevel::Info, "engine",
             "The sound output renders without real-time scheduling: neither the system nor a real-time service "
             "grants it.");
  } else {
    kit::Log(kit::LogLevel::Info, "engine",
             std::string("The sound output renders with real-time scheduling, granted by ") +
                 (by == RealtimeBy::System ? "the system." : "the desktop's real-time service."));
  }
}

void PulseClock::State::Opener() {
  std::unique_lock lock(handoffMutex);
  auto lastAttempt = SteadyClock::now() - std::chrono::hours(1);
  const auto retry =
      std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double, std::milli>(settings.retryMs));
  while (!stop.load()) {
    if (!dispose.empty()) {
      auto closing = std::move(dispose);
      dispose.clear();
      lock.unlock();
      closing.clear();
      lock.lock();
      continue;
    }
    const bool request = answered != requested;
    const bool lost = silent.load() && !hasOutput.load() && !handed;
    if (!request && !(lost && SteadyClock::now() - lastAttempt >= retry)) {
      if (lost) {
        openerWake.wait_until(lock, lastAttempt + retry);
      } else {
        openerWake.wait(lock);
      }
      continue;
    }
    const std::string name = wanted;
    const std::uint64_t serial = requested;
    lock.unlock();
    std::string why;
    std::unique_ptr<Output> o = OpenWanted(name, request, why);
    lock.lock();
    lastAttempt = SteadyClock::now();
    if (stop.load()) break;
    if (o) {
      lock.unlock();
      Schedule(*o);
      lock.lock();
      if (handed) dispose.push_back(std::move(handed));
      handed = std::move(o);
      kick.Release();
    } else if (!why.empty()) {
      // A device asked for that does not open leaves an output that plays as
      // it is; with none playing, each such request says so, and retries say
      // the loss once.
      const bool playing = hasOutput.load() && !silent.load();
      lock.unlock();
      if (request && playing) {
        kit::Log(kit::LogLevel::Warning, "engine",
                 "Cannot open the output device \"" + (name.empty() ? std::string("(default)") : name) + "\" (" + why +
                     "): playback stays where it is.");
      } else {
        LogLoss(why, request);
      }
      lock.lock();
    }
    if (request) answered = serial;
    settledCv.notify_all();
  }
  openerDone = true;
  settledCv.notify_all();
}

// --- the engine thread ---

void PulseClock::State::Retire(std::unique_ptr<Output> o) {
  if (!o) return;
  pa_threaded_mainloop_lock(o->loop);
  o->retired.store(true, std::memory_order_release);
  o->corked.store(true);
  pa_threaded_mainloop_unlock(o->loop);
  {
    std::lock_guard lock(handoffMutex);
    dispose.push_back(std::move(o));
  }
  openerWake.notify_all();
}

// Takes up an output the opener handed over, in place of the one in use.
void PulseClock::State::TakeUp() {
  std::unique_ptr<Output> next;
  {
    std::lock_guard lock(handoffMutex);
    next = std::move(handed);
    takingUp = next != nullptr;
  }
  if (!next) return;
  Retire(std::move(out));
  out = std::move(next);
  historyValid = 0;
  moved.store(false);
  hasOutput.store(true);
  Show(out->device);
  if (silent.load()) {
    if (sink->Idle()) {
      silent.store(false);
      probation.store(false);
      idleSince = -1;
      SoundIsBack();
    } else {
      // Silence plays on the new stream until the server asks for more.
      probation.store(true);
      probationSinceNs = NowNs();
      SetCorked(false);
    }
  }
  {
    std::lock_guard lock(handoffMutex);
    takingUp = false;
  }
  settledCv.notify_all();
}

void PulseClock::State::SetCorked(bool cork) {
  if (!out) return;
  Output& o = *out;
  pa_threaded_mainloop_lock(o.loop);
  if (cork) {
    o.corked.store(true, std::memory_order_release);
    // The buffer holds only silence by now: dropping it keeps the next start quick.
    if (pa_operation* op = pa_stream_cork(o.stream, 1, nullptr, nullptr)) pa_operation_unref(op);
    if (pa_operation* op = pa_stream_flush(o.stream, nullptr, nullptr)) pa_operation_unref(op);
    historyValid = 0;
  } else {
    o.corked.store(false, std::memory_order_release);
    o.flowing.store(false);
    uncorkedAtNs.store(NowNs(), std::memory_order_relaxed);
    pa_gettimeofday(&o.startedAt);
    o.startFrames = o.streamFrames;
    lookForSound.store(true, std::memory_order_relaxed);
    if (pa_operation* op = pa_stream_cork(o.stream, 0, &Output::OnCorked, &o)) pa_operation_unref(op);
    if (pa_operation* op = pa_stream_update_timing_info(o.stream, nullptr, nullptr)) pa_operation_unref(op);
  }
  pa_threaded_mainloop_unlock(o.loop);
}

// After a block that halted playback: whether more commands are queued, or
// come within a moment (the rest of the cue, from a caller that queues its
// commands one at a time). It looks without taking the wake-ups, which then
// run those commands at once.
bool PulseClock::State::CueGoesOn() {
  const auto until = SteadyClock::now() + std::chrono::duration<double, std::milli>(kHaltGraceMs);
  for (;;) {
    if (sink->CommandsWaiting()) return true;
    if (SteadyClock::now() >= until || stop.load()) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

// After a block that halted playback: the renderer renders its own stop now,
// and the stream keeps only a short fade of it.
void PulseClock::State::Halt() {
  if (!out || silent.load()) return;
  Output& o = *out;
  pa_threaded_mainloop_lock(o.loop);
  if (!o.corked.load() && !probation.load()) {
    halts.fetch_add(1, std::memory_order_relaxed);
    const std::int64_t fade = std::llround(kSinkFadeMs * rate / 1000.0);
    const std::int64_t ahead = controlFrames + fade - written.load(std::memory_order_relaxed);
    if (ahead > 0) o.Write(o.stream, static_cast<std::size_t>(ahead) * kFrameBytes);
    double answerMs = 0.0;
    if (o.FreshTiming(answerMs) && o.Cut(answerMs)) {
      cuts.fetch_add(1, std::memory_order_relaxed);
    } else {
      cutsSkipped.fetch_add(1, std::memory_order_relaxed);
    }
  }
  pa_threaded_mainloop_unlock(o.loop);
}

// A command started sound anew at output frame `frame` while the stream
// plays: the blocks are run as far as the stream holds, so that what follows
// the command is in place, and the change is written into what the stream
// holds.
void PulseClock::State::Splice(std::int64_t frame) {
  if (!out || silent.load() || out->corked.load()) return;
  RunBlocksTo(std::max(controlFrames, frame) + targetFrames.load() + 2 * blockFrames);
  if (stop.load() || !out) return;
  Output& o = *out;
  pa_threaded_mainloop_lock(o.loop);
  if (!o.corked.load() && !probation.load()) {
    double answerMs = 0.0;
    const Output::Spliced spliced = o.FreshTiming(answerMs) ? o.Splice(frame, answerMs) : Output::Spliced::Not;
    if (spliced == Output::Spliced::Not) {
      splicesSkipped.fetch_add(1, std::memory_order_relaxed);
    } else {
      splices.fetch_add(1, std::memory_order_relaxed);
      if (spliced == Output::Spliced::InPlace) splicesInPlace.fetch_add(1, std::memory_order_relaxed);
    }
  }
  pa_threaded_mainloop_unlock(o.loop);
}

// The buffer follows its policy; the server is told of each change.
void PulseClock::State::AdaptBuffer(bool playing) {
  const std::uint64_t runs = underruns.load(std::memory_order_relaxed);
  const std::int64_t now = NowNs();
  const double was = buffer.TargetMs();
  const BufferPolicy::Event event = buffer.Step(runs, nearMisses.load(std::memory_order_relaxed), playing, now);
  const double next = buffer.TargetMs();
  if (event == BufferPolicy::Event::RanDry) {
    kit::Log(kit::LogLevel::Warning, "engine",
             "The sound output ran dry (" + std::to_string(runs) + (runs == 1 ? " time" : " times") + " so far): " +
                 (next > was ? "its buffer grows to " + Ms(next) : "its buffer stays at " + Ms(next)) + ".");
  } else if (event == BufferPolicy::Event::RanLow && next > was) {
    kit::Log(kit::LogLevel::Info, "engine", "The sound output's buffer ran low: it grows to " + Ms(next) + ".");
  } else if (event == BufferPolicy::Event::Calm) {
    kit::Log(kit::LogLevel::Info, "engine", "The sound output's buffer shrinks to " + Ms(next) + ".");
  }
  if (next == was) return;
  targetFrames.store(std::llround(next * rate / 1000.0));
  targetSetNs.store(now, std::memory_order_relaxed);
  if (!out) return;
  pa_threaded_mainloop_lock(out->loop);
  out->SetTarget(next);
  pa_threaded_mainloop_unlock(out->loop);
}

// The output is let go of: the opener opens another.
void PulseClock::State::LetGo() {
  hasOutput.store(false);
  Retire(std::move(out));
  Settle();
}

// The output failed: the engine goes on silently; the opener looks for an
// output. Said once per loss.
void PulseClock::State::GoSilent(const std::string& why) {
  silent.store(true);
  probation.store(false);
  LetGo();
  LogLoss(why);
}

// The stream stopped taking audio: the engine goes on silently, and the
// stream is kept; it is heard again when the server asks for more, and let
// go of when it has not after a while.
void PulseClock::State::Stall() {
  // Under the loop lock: a write under way renders its last, and from here
  // on this thread renders.
  pa_threaded_mainloop_lock(out->loop);
  silent.store(true);
  out->flowing.store(false);
  probation.store(true);
  pa_threaded_mainloop_unlock(out->loop);
  probationSinceNs = NowNs();
  LogLoss("the sound output stopped taking audio");
}

// Runs blocks up to `target` frames (at least one block, for the commands).
void PulseClock::State::RunBlocksTo(std::int64_t target) {
  if (target <= controlFrames) {
    sink->RunBlock(0);
    return;
  }
  while (controlFrames < target && !stop.load()) {
    const std::int64_t n = std::min(blockFrames, target - controlFrames);
    controlFrames += n;
    sink->RunBlock(n);
  }
}

// Rendering on this thread: the silent fallback.
void PulseClock::State::RenderSilently(std::int64_t frames) {
  std::int64_t done = written.load(std::memory_order_relaxed);
  while (frames > 0) {
    const std::int64_t n = std::min<std::int64_t>(frames, static_cast<std::int64_t>(scratch.size() / 2));
    if (source) source->Render(scratch.data(), n);
    done += n;
    frames -= n;
  }
  Published(done, 0);
}

void PulseClock::State::Run() {
  try {
    if (stop.load()) return;
    engineTid.store(CurrentThreadId());
    sink->RunBlock(0);
    auto last = SteadyClock::now();
    double fraction = 0.0;
    while (!stop.load()) {
      TakeUp();
      if (silent.load()) {
        if (probation.load() && out) {
          if (out->flowing.load()) {
            probation.store(false);
            silent.store(false);
            idleSince = -1;
            wasHalted = false;
            SoundIsBack();
            Settle();
            continue;
          }
          if (out->failed.load() || static_cast<double>(NowNs() - probationSinceNs) > kFirstRequestMs * 1e6) {
            probation.store(false);
            LetGo();
          }
        }
        const bool idle = sink->Idle();
        if (idle) {
          kick.Wait(-1.0);
          last = SteadyClock::now();
        } else {
          kick.Wait(10.0);
        }
        if (stop.load()) return;
        const auto now = SteadyClock::now();
        double due = std::chrono::duration<double>(now - last).count() * rate + fraction;
        last = now;
        auto frames = static_cast<std::int64_t>(due);
        fraction = due - static_cast<double>(frames);
        frames = std::min<std::int64_t>(frames, rate / 4);  // a stall is not made up for
        RunBlocksTo(controlFrames + frames);
        if (stop.load()) return;
        (void)sink->TakeCommandFrame();
        RenderSilently(frames);
        continue;
      }

      if (!out) {
        GoSilent("no sound output is open");
        continue;
      }
      if (out->failed.load()) {
        GoSilent(std::string("the sound server connection failed: ") + pa_strerror(out->failure.load()));
        continue;
      }
      const std::int64_t rendered = written.load(std::memory_order_acquire);
      const bool idle = sink->Idle();
      const bool isCorked = out->corked.load();
      // While the stream is paused the blocks run ahead by a whole buffer,
      // which the stream takes at once when it starts.
      std::int64_t ahead = isCorked ? targetFrames.load() + blockFrames : blockFrames;
      if (idle) ahead = 0;
      RunBlocksTo(rendered + ahead);
      if (stop.load()) return;
      if (const std::optional<std::int64_t> command = sink->TakeCommandFrame(); command && !isCorked) {
        Splice(*command);
        if (stop.load()) return;
      }
      // A halt followed by further commands (the desk's jump is pause, seek,
      // continue; a song change is load, play) is cut only once they have run:
      // a start among them is spliced over the old sound instead, without a
      // cut's silence for the new sound to wait behind.
      const bool halted = sink->Halted();
      const bool haltWaits = halted && !wasHalted && !isCorked && CueGoesOn();
      if (halted && !wasHalted && !isCorked && !haltWaits) Halt();
      wasHalted = halted && !haltWaits;
      const bool idleNow = sink->Idle();
      AdaptBuffer(!isCorked && !idleNow);
      if (!idleNow) {
        idleSince = -1;
        if (isCorked) SetCorked(false);
      } else if (!isCorked) {
        if (idleSince < 0) idleSince = rendered;
        // Once what was written (the last fade-out) has been heard.
        if (rendered - idleSince >= targetFrames.load() + 2 * blockFrames) SetCorked(true);
      }
      std::int64_t frames = 0, latency = 0, at = 0;
      Snapshot(frames, latency, at);
      const std::int64_t since = std::max(at, uncorkedAtNs.load(std::memory_order_relaxed));
      const double patienceMs =
          out->flowing.load() ? settings.watchdogMs : std::max(settings.watchdogMs, kFirstRequestMs);
      if (!out->corked.load() && !idleNow && static_cast<double>(NowNs() - since) > patienceMs * 1e6) {
        Stall();
        last = SteadyClock::now();
        fraction = 0.0;
        continue;
      }
      kick.Wait(out->corked.load() && idleNow ? -1.0 : settings.watchdogMs / 4.0);
      if (silent.load()) {
        last = SteadyClock::now();
        fraction = 0.0;
      }
    }
  } catch (...) {
    if (!stop.load()) sink->OnClockFailure(std::current_exception());
  }
}

PulseClock::PulseClock() : PulseClock(Settings{}) {}

PulseClock::PulseClock(Settings settings) : settings_(std::move(settings)) {}

PulseClock::~PulseClock() { Stop(); }

void PulseClock::Start(BlockSink& sink, int sampleRate) {
  if (thread_.joinable()) throw std::logic_error("the output clock runs already");
  auto st = std::make_shared<State>();
  st->settings = settings_;
  st->news = News();
  st->settings.targetMs = std::max(1.0, settings_.targetMs);
  st->settings.maxTargetMs = std::max(st->settings.targetMs, settings_.maxTargetMs);
  st->sink = &sink;
  st->source = sink.Source();
  st->rate = std::max(1, sampleRate);
  st->blockFrames = std::max<std::int64_t>(1, st->rate / 100);
  st->buffer = BufferPolicy(st->settings.targetMs, st->settings.maxTargetMs, kShrinkAfterMs, kKeepDryDepthMs);
  st->targetFrames.store(std::llround(st->buffer.TargetMs() * st->rate / 1000.0));
  st->scratch.resize(static_cast<std::size_t>(st->blockFrames * 2));
  const auto historyFrames =
      static_cast<std::size_t>(std::llround((st->settings.maxTargetMs + kHistoryBeyondMs) * st->rate / 1000.0));
  st->history.assign(historyFrames * 2, 0.0f);
  st->rewrite.assign(historyFrames * 2, 0.0f);
  st->fresh.assign(historyFrames * 2, 0.0f);
  // The first output opens on the opener thread: until it is taken up the
  // engine runs silently, without a word.
  st->requested = 1;
  state_ = st;
  thread_ = std::thread([st] { st->Run(); });
  opener_ = std::thread([st] { st->Opener(); });
}

void PulseClock::Stop() {
  if (!state_) return;
  State& st = *state_;
  st.stop.store(true);
  st.kick.Release();
  { std::lock_guard lock(st.handoffMutex); }
  st.openerWake.notify_all();
  // Called from the engine thread (the engine destroyed from one of its
  // callbacks), the thread sees the stop when the current block returns and
  // the outputs go with the state.
  const bool fromEngine = thread_.joinable() && thread_.get_id() == std::this_thread::get_id();
  if (fromEngine) {
    thread_.detach();
  } else if (thread_.joinable()) {
    thread_.join();
  }
  // The opener ends within a moment of the stop, unless libpulse itself holds
  // it; then it ends by itself and closes what it opened.
  if (opener_.joinable()) {
    std::unique_lock lock(st.handoffMutex);
    const bool done = st.settledCv.wait_for(lock, std::chrono::seconds(1), [&] { return st.openerDone; });
    lock.unlock();
    if (done) {
      opener_.join();
    } else {
      opener_.detach();
    }
  }
  if (fromEngine) return;
  std::unique_ptr<Output> handed;
  std::vector<std::unique_ptr<Output>> dispose;
  {
    std::lock_guard lock(st.handoffMutex);
    handed = std::move(st.handed);
    dispose = std::move(st.dispose);
  }
  st.hasOutput.store(false);
  st.out.reset();
}

void PulseClock::Wake() {
  if (state_) state_->kick.Release();
}

std::int64_t PulseClock::LatencyFrames() const {
  if (!state_) return 0;
  State& st = *state_;
  std::int64_t frames = 0, latency = 0, at = 0;
  st.Snapshot(frames, latency, at);
  if (st.silent.load()) return 0;
  std::int64_t heard = frames;
  if (st.out && !st.out->corked.load()) {
    const double sinceMs = static_cast<double>(NowNs() - at) / 1e6;
    const double lag = static_cast<double>(latency) / 1e6 * st.rate - sinceMs / 1000.0 * st.rate;
    heard = frames - static_cast<std::int64_t>(std::llround(std::max(0.0, lag)));
  }
  st.heard = std::max(st.heard, heard);
  return std::max<std::int64_t>(0, st.controlFrames - st.heard);
}

std::int64_t PulseClock::BlockFrames() const { return state_ ? state_->blockFrames : 480; }

std::string PulseClock::SelectDevice(const std::string& id) {
  if (!state_) return id;
  State& st = *state_;
  {
    std::lock_guard lock(st.shownMutex);
    st.wantedShown = id;
  }
  {
    std::lock_guard lock(st.handoffMutex);
    st.wanted = id;
    ++st.requested;
  }
  st.openerWake.notify_all();
  return id;
}

bool PulseClock::WaitForOutput(std::chrono::milliseconds timeout) {
  if (!state_) return true;
  State& st = *state_;
  std::unique_lock lock(st.handoffMutex);
  return st.settledCv.wait_for(lock, timeout, [&] { return st.Settled(); });
}

bool PulseClock::Lost() const { return state_ && state_->silent.load() && state_->told.load(); }

std::optional<std::string> PulseClock::DeviceInUse() const {
  if (!state_) return std::nullopt;
  const State& st = *state_;
  std::lock_guard lock(st.shownMutex);
  return st.silent.load() ? st.wantedShown : st.DeviceShown();
}

PulseClock::Stats PulseClock::GetStats() const {
  Stats s;
  if (!state_) return s;
  const State& st = *state_;
  {
    std::lock_guard lock(st.shownMutex);
    s.device = st.DeviceShown();
  }
  s.silent = st.silent.load();
  s.underruns = st.underruns.load();
  s.nearMisses = st.nearMisses.load();
  s.targetMs = static_cast<double>(st.targetFrames.load()) * 1000.0 / st.rate;
  s.realtime = st.realtime.load();
  s.framesWritten = st.written.load();
  s.latencyMs = static_cast<double>(st.latencyUs.load()) / 1000.0;
  const std::int64_t ns = st.soundStartNs.load();
  s.soundStart = SteadyClock::time_point(std::chrono::nanoseconds(ns));
  s.halts = st.halts.load();
  s.cuts = st.cuts.load();
  s.cutsSkipped = st.cutsSkipped.load();
  s.framesCut = st.framesCut.load();
  s.cutsChecked = st.cutsChecked.load(std::memory_order_acquire);
  s.cutsLate = st.cutsLate.load();
  s.lastCutLeadMs = static_cast<double>(st.lastCutLeadUs.load()) / 1000.0;
  s.splices = st.splices.load();
  s.splicesSkipped = st.splicesSkipped.load();
  s.splicesInPlace = st.splicesInPlace.load();
  return s;
}

}  // namespace vand::player
