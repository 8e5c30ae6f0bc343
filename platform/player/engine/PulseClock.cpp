// The clock: its state, the engine thread, the opener thread and the calls
// of other threads. The connection to the server is engine/PulseConnection.h,
// the stream writer engine/PulseOutput.h.

#include "vand_pelorin/PulseClock.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <vector>

#include <pulse/pulseaudio.h>

#include "engine/BufferPolicy.h"
#include "engine/PulseOutput.h"
#include "engine/Realtime.h"
#include "engine/StreamRewrite.h"
#include "engine/StreamTail.h"
#include "kit/Log.h"

namespace vand::player {
namespace {

using SteadyClock = std::chrono::steady_clock;
// How long a newly opened stream may wait for the server's first request.
constexpr double kFirstRequestMs = 3000.0;
// Silence written ahead of the sound when a paused stream starts again: the
// server skips up to about 3 ms of what a stream it had emptied holds when it
// plays it again (the start's fade-in, were it not there). Every millisecond
// of it is one more before the start is heard.
constexpr double kStartLeadMs = 5.0;
// A start's first moments: written (and played) at once, before the blocks
// for the rest of the buffer run, in one of the server's blocks (at most):
// a server held up when the start was given catches up at once on what it
// holds when it wakes, faster than it takes what was written after.
constexpr double kStartHeadMs = 120.0;
// The rest of the buffer follows in pieces of this much.
constexpr double kStartPieceMs = 60.0;
// What was written last, kept for a rewrite's fade: the deepest buffer and this
// much more (a stream holds more than its target for a while after the
// target shrank, and a halt writes past it).
constexpr double kHistoryBeyondMs = 500.0;
// The engine loop looks at the output at least every quarter of the
// watchdog; a gap this much longer means the program itself stood still.
constexpr double kOwnStallMs = 100.0;
// An output given up that holds more than this is cut where the new one
// goes on ...
constexpr double kCutAtSwitchMs = 100.0;
// ... (past a rewrite's margin by this much more: the old device playing a
// little longer costs nothing, a busy server reading past the cut repeats
// that much on the new one) ...
constexpr double kSwitchCutLaterMs = 30.0;
// ... and closed this long after its cut should be heard (a busy server
// plays late), but no later than kCloseWaitMaxNs.
constexpr double kCloseAfterCutMs = 50.0;
constexpr std::int64_t kCloseWaitMaxNs = 250000000;
// How long a shallow stream given up waits for the server to take its cork
// and tell where it read (a server held up a moment on a busy machine).
constexpr double kCorkWaitMs = 100.0;
// What a rewrite adds to its margin for a server that takes writes late (a
// busy machine) is learnt before a cut clicks: while the stream plays, the
// server is asked what a rewrite asks this often, and the margin grows to
// how late it took a question from this thread or one sent right after its
// answer, a rewrite's or a cut's check (beyond the margin's own first
// milliseconds). A cut the server took with less than
// kLeadWantedMs left between what it had read and the cut's start widens
// it too, by what it lacked and kLateStepMs more. Up to the most; kept for
// minutes, as the buffer's depth is: it shrinks by a quarter after each
// kLateKeptMs without the server coming near it again.
constexpr double kProbeEveryMs = 100.0;
constexpr double kLeadWantedMs = 1.0;
constexpr double kLateStepMs = 2.0;
constexpr double kMaxLateMarginMs = 20.0;
constexpr double kLateKeptMs = 60000.0;
// The margin learnt last, by any clock of the process: how late this machine's
// server takes writes does not start again with a new clock.
std::atomic<double> learntLateMarginMs{0.0};
// How long a rewrite waits for the server to tell its read position: what is
// written meanwhile would reach the server only after it has answered. Past
// that (a server standing still, left to the watchdog) the rewrite is placed
// from its last answer moved on by the clock, this much further on.
constexpr double kAnswerPatienceMs = 400.0;
constexpr double kEstimateMarginMs = 20.0;
// How long a halt waits for further commands of the same cue before it is cut.
constexpr double kHaltGraceMs = 2.0;
// A buffer grown after underruns shrinks by a quarter after each such stretch
// of playing without one ...
constexpr double kShrinkAfterMs = 60000.0;
// ... but not below the depth the last underrun made it grow to, until this
// much playing without an underrun.
constexpr double kKeepDryDepthMs = 600000.0;

std::string Ms(double ms) { return std::to_string(static_cast<long long>(std::llround(ms))) + " ms"; }

// The rendering threads' real-time priority above the least one.
constexpr int kRenderPriority = 2;
// The engine thread's nice level under normal scheduling: it renders halts
// and splices, and is woken ahead of ordinary threads so as not to make them
// late on a busy machine.
constexpr int kEngineNice = -11;

}  // namespace

struct PulseClock::State : OutputShared {
  BlockSink* sink = nullptr;
  std::int64_t blockFrames = 480;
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

  std::atomic<bool> silent{true};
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

  // Engine thread.
  bool wasHalted = true;
  std::int64_t controlFrames = 0;  // frames the blocks reached
  std::int64_t idleSince = -1;     // frames written when the sink became idle
  mutable std::int64_t heard = 0;  // never moves back
  // Frames rendered silently: the level's course is placed by them while no
  // output takes audio (`courseSilent`: none is open, or the one open stalled
  // or plays silence until the server asks for more), by the stream's own
  // count otherwise.
  std::int64_t silentFrames = 0;
  bool courseSilent = true;
  // The cuts the server reported on so far, and what a rewrite's margin
  // adds for a server that takes writes late (a busy machine).
  std::uint64_t cutsSeen = 0;
  std::atomic<double> lateMarginMs{learntLateMarginMs.load(std::memory_order_relaxed)};
  std::int64_t lateKeptSinceNs = NowNs();  // when the server last came near the margin learnt
  std::int64_t probedNs = 0;               // when the server was last asked while playing
  std::atomic<double> lastMarginMs{0.0};
  // How long the server took to tell its read position for the last rewrite.
  std::atomic<double> lastAnswerMs{0.0};
  std::int64_t loopNs = 0;      // when the loop last looked at the output
  std::int64_t ownStallNs = 0;  // when the engine last ran again after standing still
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
  std::optional<std::int64_t> CorkedUnread(Output& o);
  double Unread() const;
  void CourseToSilence();
  void CourseToStream();
  void TakeUp();
  // Under the mainloop lock: a corked stream made ready to play from its
  // start (the silence it begins with written), and then played.
  void Uncork(Output& o);
  void ResumeStream(Output& o);
  void SetCorked(bool cork);
  bool CueGoesOn();
  // Frames past the read position where a rewrite begins, the server having
  // taken `takenMs` to take the question it answered.
  double Margin(double takenMs);
  // What rewrites add to their margin, from what was learnt since last.
  void LearnLate();
  // While the stream plays: asks the server what a rewrite asks, now and then.
  void ProbeNowAndThen();
  void Rewrite(const TurnChange& change);
  // Under the loop lock: the stream holds only silence from what the server
  // last told it had read on (the least it may have read).
  bool HoldsOnlySilence() const;
  // A start while the stream plays only silence: what it holds is dropped
  // and the start's sound goes where the server reads, asking it nothing.
  void StartAfresh(const TurnChange& change);
  // A paused stream starts again, with the sound the blocks run ahead made.
  void StartPaused();
  // Under the loop lock: a start's first moments, written from the renderer
  // (their blocks have run) in one of the server's blocks.
  void WriteHead(Output& o);
  std::int64_t HeadFrames() const;
  // Under the loop lock, the stream playing its head: the rest of the buffer
  // once its blocks have run (without the lock meanwhile). `owed`: bytes
  // written beyond what the server asked for, for what it no longer holds
  // but asks for only once it has taken the start.
  void WriteRest(Output& o, std::size_t owed);
  void AdaptBuffer(bool playing);
  void LetGo();
  void GoSilent(const std::string& why);
  void Stall();
  void RunBlocksTo(std::int64_t target, bool ahead = false);
  void RenderSilently(std::int64_t frames);
  void Run();

  // --- opener thread ---
  void Opener();
  void Schedule(const Output& o);
  std::unique_ptr<Output> OpenWanted(const std::string& name, bool request, std::string& why);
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
      // An output given up plays on to its cut: closed earlier, it would
      // drop what lies before the cut, which the new one does not play.
      std::int64_t closeAt = 0;
      for (const auto& o : closing) closeAt = std::max(closeAt, o->closeAtNs);
      const std::int64_t wait = std::min(closeAt - NowNs(), kCloseWaitMaxNs);
      if (wait > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(wait));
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

// Frames written to the stream in use that the server has not read yet (a
// rewrite places the level's course from the read position on, too). Under
// the output's loop lock.
double PulseClock::State::Unread() const {
  StreamPosition at;
  if (!out->Position(at)) return static_cast<double>(out->LatencyUs()) * rate / 1e6;
  return std::max(0.0, static_cast<double>(at.writeIndex) - at.read);
}

// The level's course runs on in the frames rendered silently, from where the
// server read (what the stream held past that is not heard). Under the
// output's loop lock when there is one.
void PulseClock::State::CourseToSilence() {
  if (courseSilent) return;
  if (out) {
    const double along = static_cast<double>(out->streamFrames) - courseOrigin;
    course = course.Advanced(std::clamp(along - Unread(), 0.0, std::max(0.0, along)));
  }
  courseOrigin = static_cast<double>(silentFrames);
  blendFrom = course.At(0.0);
  courseSilent = true;
}

// The stream takes audio: the level's course goes on in its frames, where the
// server reads now at the place the silent frames brought it to (the silence
// the stream holds is read first). Under the output's loop lock.
void PulseClock::State::CourseToStream() {
  if (!courseSilent || !out) return;
  course = course.Advanced(std::max(0.0, static_cast<double>(silentFrames) - courseOrigin));
  courseOrigin = static_cast<double>(out->streamFrames) - Unread();
  blendFrom = course.At(0.0);
  courseSilent = false;
}

// Under the loop lock of a stream given up: corks it and asks where the
// server read once it took the cork (the question follows the cork, and is
// answered after it); the frames it had not read by then, or none when the
// server does not say in time.
std::optional<std::int64_t> PulseClock::State::CorkedUnread(Output& o) {
  struct Answers {
    Output* o;
    bool corked = false;
    bool timed = false;
  } answers{&o};
  pa_operation* cork = pa_stream_cork(
      o.stream, 1,
      [](pa_stream*, int success, void* userdata) {
        auto* a = static_cast<Answers*>(userdata);
        a->corked = success != 0;
        pa_threaded_mainloop_signal(a->o->loop, 0);
      },
      &answers);
  pa_operation* timing = !cork ? nullptr
                               : pa_stream_update_timing_info(
                                     o.stream,
                                     [](pa_stream*, int success, void* userdata) {
                                       auto* a = static_cast<Answers*>(userdata);
                                       a->timed = success != 0;
                                       pa_threaded_mainloop_signal(a->o->loop, 0);
                                     },
                                     &answers);
  if (timing) {
    o.WaitFor([&] { return answers.timed; }, [&] { return !PA_STREAM_IS_GOOD(pa_stream_get_state(o.stream)); },
              kCorkWaitMs);
  }
  for (pa_operation* op : {cork, timing}) {
    if (!op) continue;
    // Its answer, should it come later, is not waited for.
    if (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_operation_cancel(op);
    pa_operation_unref(op);
  }
  StreamPosition at;
  if (!answers.corked || !answers.timed || !o.Position(at)) return std::nullopt;
  return std::max<std::int64_t>(0, at.writeIndex - std::llround(at.read));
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
  // What the output given up held and had not played goes on the new one
  // first; the level runs on along its course there. Nothing more is
  // rendered into the old one, so that what it holds stays put while the
  // server is asked where it reads: what it played meanwhile is not carried.
  // A deep stream is cut where the new one goes on (halfway through the
  // cut's fade), and closed once the cut is heard: uncut, it played on until
  // the opener came to close it, late on a busy machine, and that much was
  // heard twice. A shallow one (or one whose cut the server did not answer
  // for in time) is corked at once, and what the server had not read once it
  // took the cork is carried: a cut's margin would make it wait longer.
  std::int64_t carried = 0;
  std::int64_t carriedFrom = 0;  // where in `carry` it begins
  if (out && !out->corked.load() && !silent.load() && !probation.load()) {
    pa_threaded_mainloop_lock(out->loop);
    out->retired.store(true, std::memory_order_release);
    const auto unplayedNow = [&] { return std::llround(static_cast<double>(out->LatencyUs()) * rate / 1e6); };
    double answerMs = 0.0, takenMs = 0.0;
    const bool deep = unplayedNow() > std::llround(kCutAtSwitchMs * rate / 1000.0);
    const bool answered = deep && out->FreshTiming(answerMs, takenMs, kAnswerPatienceMs);
    std::int64_t unplayed = unplayedNow();
    // The last `frames` frames written, as rendered, kept to be carried.
    std::int64_t held = 0;
    const auto keep = [&](std::int64_t frames) {
      held = std::clamp<std::int64_t>(frames, 0, historyValid);
      for (std::int64_t i = 0; i < held; ++i) {
        const float* pre = Remembered(held - i);
        carry[static_cast<std::size_t>(2 * i)] = pre[0];
        carry[static_cast<std::size_t>(2 * i + 1)] = pre[1];
      }
    };
    TurnChange cut;
    cut.cut = true;
    bool cutLanded = false;
    if (answered) {
      lastAnswerMs.store(answerMs, std::memory_order_relaxed);
      keep(unplayed);  // before the cut, which writes over it
      const TailRewrite done = RewriteTail(*out, cut, Margin(takenMs) + kSwitchCutLaterMs * rate / 1000.0);
      if (done.cut) {
        cutLanded = true;
        framesCut.fetch_add(done.framesReplaced, std::memory_order_relaxed);
        unplayed = done.framesReplaced - std::llround(kHaltFadeMs / 2.0 * rate / 1000.0);
        const double toCutMs =
            static_cast<double>(out->LatencyUs()) / 1000.0 - static_cast<double>(done.framesReplaced) * 1000.0 / rate;
        out->closeAtNs = NowNs() + std::llround((std::max(0.0, toCutMs) + kHaltFadeMs + kCloseAfterCutMs) * 1e6);
      }
    }
    if (!cutLanded) {
      // Stopped here, not when the opener comes to close it: late on a busy
      // machine. It plays on until the server takes the cork: what it had
      // not read by then is carried.
      if (const std::optional<std::int64_t> unread = CorkedUnread(*out)) unplayed = *unread;
      // Kept once known: a server held still meanwhile read less than the
      // estimate says.
      keep(unplayed);
    }
    carried = std::clamp<std::int64_t>(unplayed, 0, held);
    carriedFrom = held - carried;
    pa_threaded_mainloop_unlock(out->loop);
  }
  // Where the course got to in the stream given up, at the first frame carried.
  const double along = !courseSilent && out ? static_cast<double>(out->streamFrames - carried) - courseOrigin : 0.0;
  Retire(std::move(out));
  out = std::move(next);
  pa_threaded_mainloop_lock(out->loop);
  carryTaken = carriedFrom;
  carryLeft.store(carried, std::memory_order_relaxed);
  if (!courseSilent) {
    course = course.Advanced(std::max(0.0, along));
    courseOrigin = 0.0;
    blendFrom = course.At(0.0);
  }
  pa_threaded_mainloop_unlock(out->loop);
  historyValid = 0;
  moved.store(false);
  hasOutput.store(true);
  Show(out->device);
  if (silent.load()) {
    if (sink->Idle()) {
      pa_threaded_mainloop_lock(out->loop);
      silent.store(false);
      probation.store(false);
      CourseToStream();
      pa_threaded_mainloop_unlock(out->loop);
      idleSince = -1;
      SoundIsBack();
    } else {
      // Silence plays on the new stream until the server asks for more; the
      // level's course runs on in the frames rendered silently meanwhile.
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
    Uncork(o);
    ResumeStream(o);
  }
  pa_threaded_mainloop_unlock(o.loop);
}

// Under the mainloop lock: a corked stream starts again from its start (a
// short silence first); the server plays it once ResumeStream asks.
void PulseClock::State::Uncork(Output& o) {
  o.corked.store(false, std::memory_order_release);
  o.flowing.store(false);
  uncorkedAtNs.store(NowNs(), std::memory_order_relaxed);
  pa_gettimeofday(&o.startedAt);
  o.startFrames = o.streamFrames;
  lookForSound.store(true, std::memory_order_relaxed);
  // The server skips the first milliseconds of a stream that starts again
  // emptied: they are silence, not the start of the sound (its fade-in).
  const auto lead = static_cast<std::size_t>(std::llround(kStartLeadMs * rate / 1000.0)) * kFrameBytes;
  o.WriteSilence(o.stream, lead);
}

// Under the mainloop lock: the server plays the stream again.
void PulseClock::State::ResumeStream(Output& o) {
  if (pa_operation* op = pa_stream_cork(o.stream, 0, &Output::OnCorked, &o)) pa_operation_unref(op);
  if (pa_operation* op = pa_stream_update_timing_info(o.stream, nullptr, nullptr)) pa_operation_unref(op);
}

void PulseClock::State::StartPaused() {
  Output& o = *out;
  pa_threaded_mainloop_lock(o.loop);
  // The head goes with the lead, before the server plays the stream again.
  Uncork(o);
  WriteHead(o);
  ResumeStream(o);
  o.StartPlaying();
  WriteRest(o, 0);
  pa_threaded_mainloop_unlock(o.loop);
}

std::int64_t PulseClock::State::HeadFrames() const {
  std::int64_t frames = std::llround(kStartHeadMs * rate / 1000.0);
  if (out && out->context) {
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, static_cast<std::uint32_t>(rate), 2};
    const std::size_t tile = pa_context_get_tile_size(out->context, &spec);
    if (tile != static_cast<std::size_t>(-1) && tile >= kFrameBytes) {
      frames = std::min<std::int64_t>(frames, static_cast<std::int64_t>(tile / kFrameBytes));
    }
  }
  return frames;
}

void PulseClock::State::WriteHead(Output& o) {
  o.Write(o.stream, static_cast<std::size_t>(HeadFrames()) * kFrameBytes);
  o.writeOnRead = false;
}

void PulseClock::State::WriteRest(Output& o, std::size_t owed) {
  const std::int64_t piece = std::llround(kStartPieceMs * rate / 1000.0);
  const auto pieceBytes = static_cast<std::size_t>(piece) * kFrameBytes;
  // The rest follows a piece at a time, each once its blocks have run: well
  // ahead of the server, which plays the first moments meanwhile (and, held
  // up, finds them all there when it wakes).
  while (!stop.load()) {
    const std::size_t asked = pa_stream_writable_size(o.stream);
    if (asked == static_cast<std::size_t>(-1)) break;
    const std::size_t free = std::max(asked, owed);
    if (free < kFrameBytes) break;
    o.SendWritten();
    RunBlocksTo(written.load(std::memory_order_relaxed) + piece + blockFrames, true);
    o.TakeBack();
    const std::size_t bytes = std::min(free, pieceBytes);
    o.WriteHeld(bytes);
    owed -= std::min(owed, bytes);
  }
  o.WriteAgain();
}

bool PulseClock::State::HoldsOnlySilence() const {
  const pa_timing_info* info = out->Timing();
  if (!info || carryLeft.load(std::memory_order_relaxed) > 0) return false;
  const std::int64_t unread = (info->write_index - info->read_index) / static_cast<std::int64_t>(kFrameBytes);
  if (unread > historyValid) return false;
  for (std::int64_t back = 1; back <= unread; ++back) {
    const float* pre = Remembered(back);
    if ((pre[0] != 0.0f || pre[1] != 0.0f) && RememberedGain(back) != 0.0f) return false;
  }
  return true;
}

void PulseClock::State::StartAfresh(const TurnChange& change) {
  const std::int64_t from = std::max(*change.soundFrom, written.load(std::memory_order_relaxed));
  // The blocks of its first moments only: the rest run once those play.
  RunBlocksTo(std::max<std::int64_t>(controlFrames, from + HeadFrames() + blockFrames), true);
  if (stop.load() || !out) return;
  Output& o = *out;
  pa_threaded_mainloop_lock(o.loop);
  std::optional<std::int64_t> dropped;
  // The server asks for the whole buffer again once it has taken the start;
  // what it asked for already is counted in what it may take now.
  const std::size_t asked = pa_stream_writable_size(o.stream);
  const auto whole = static_cast<std::size_t>(targetFrames.load()) * kFrameBytes;
  const std::size_t owed = asked == static_cast<std::size_t>(-1) ? 0 : whole - std::min(whole, asked);
  if (const pa_timing_info* info = o.Timing()) {
    dropped = written.load(std::memory_order_relaxed) -
              (info->write_index - info->read_index) / static_cast<std::int64_t>(kFrameBytes);
  }
  DropCarry();
  // The head goes where the server reads when it takes it, in place of all
  // the stream holds: never a moment of an emptied stream (a flush's), which
  // a server held up meanwhile would play as a gap or the start's first
  // milliseconds lost.
  o.starting.store(true, std::memory_order_relaxed);
  o.writeOnRead = true;
  historyValid = 0;
  o.flowing.store(false);
  uncorkedAtNs.store(NowNs(), std::memory_order_relaxed);
  pa_gettimeofday(&o.startedAt);
  o.startFrames = o.streamFrames;
  lookForSound.store(true, std::memory_order_relaxed);
  if (change.course) {
    course = *change.course;
    courseOrigin = static_cast<double>(o.streamFrames);
    blendFrom = course.At(0.0);
  }
  if (source) (void)source->SkipTo(from);
  Published(from, o.LatencyUs());
  WriteHead(o);
  o.StartPlaying();
  WriteRest(o, owed);
  if (pa_operation* op = pa_stream_update_timing_info(o.stream, nullptr, nullptr)) pa_operation_unref(op);
  splices.fetch_add(1, std::memory_order_relaxed);
  pa_threaded_mainloop_unlock(o.loop);
  if (dropped && *dropped < from) sink->Withdrawn(*dropped, from);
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

void PulseClock::State::LearnLate() {
  const std::int64_t now = NowNs();
  double margin = lateMarginMs.load(std::memory_order_relaxed);
  const double was = margin;
  // Anything at three quarters of the margin or more keeps it.
  const auto learnt = [&](double ms) {
    if (ms >= 0.75 * margin) lateKeptSinceNs = now;
    margin = std::min(kMaxLateMarginMs, std::max(margin, ms));
  };
  const std::uint64_t checked = cutsChecked.load(std::memory_order_acquire);
  if (checked != cutsSeen) {
    cutsSeen = checked;
    const double lead = static_cast<double>(lastCutLeadUs.load(std::memory_order_relaxed)) / 1000.0;
    if (lead < kLeadWantedMs) learnt(margin + (kLeadWantedMs - lead) + kLateStepMs);
  }
  if (out) {
    const double tookMs = static_cast<double>(out->takenMostUs.exchange(0, std::memory_order_relaxed)) / 1000.0;
    if (tookMs > 0.0) learnt(tookMs - kRewriteMarginMs);
  }
  if (static_cast<double>(now - lateKeptSinceNs) > kLateKeptMs * 1e6) {
    margin = margin * 0.75 < 0.1 ? 0.0 : margin * 0.75;
    lateKeptSinceNs = now;
  }
  if (margin == was) return;
  lateMarginMs.store(margin, std::memory_order_relaxed);
  learntLateMarginMs.store(margin, std::memory_order_relaxed);
}

void PulseClock::State::ProbeNowAndThen() {
  const std::int64_t now = NowNs();
  if (!out || out->corked.load() || static_cast<double>(now - probedNs) < kProbeEveryMs * 1e6) return;
  probedNs = now;
  pa_threaded_mainloop_lock(out->loop);
  out->Probe();
  pa_threaded_mainloop_unlock(out->loop);
  LearnLate();
}

double PulseClock::State::Margin(double takenMs) {
  LearnLate();
  // The server may read that much further before the rewrite reaches it:
  // what the sink takes ahead, and as long as it took to take this question
  // or, at the most lately, one sent right after a quick answer.
  const double ahead = out ? static_cast<double>(out->SinkAheadFrames()) : 0.0;
  return RewriteMarginFrames(std::max(takenMs, lateMarginMs.load(std::memory_order_relaxed)), rate) + ahead;
}

// The turn's one rewrite of what the stream holds (engine/StreamTail.h):
// after a halt the renderer renders its own stop first and the stream keeps
// only a short fade of it; for a start the blocks are run as far as the
// stream holds, so that what follows the command is in place; a new level
// is written into all of it. While no stream takes audio, a new level runs
// from the frames rendered silently now.
void PulseClock::State::Rewrite(const TurnChange& change) {
  if (change.Empty()) return;
  if (!out || courseSilent) {
    if (change.course) {
      course = *change.course;
      courseOrigin = static_cast<double>(silentFrames);
      blendFrom = course.At(0.0);
    }
    return;
  }
  const bool live = !silent.load() && !out->corked.load() && !probation.load();
  if (change.soundFrom && !change.cut && live) {
    pa_threaded_mainloop_lock(out->loop);
    const bool afresh = HoldsOnlySilence();
    pa_threaded_mainloop_unlock(out->loop);
    if (afresh) {
      StartAfresh(change);
      return;
    }
  }
  if (change.soundFrom && live) {
    RunBlocksTo(std::max(controlFrames, *change.soundFrom) + targetFrames.load() + 2 * blockFrames, true);
    if (stop.load() || !out) return;
  }
  Output& o = *out;
  TailRewrite done;
  pa_threaded_mainloop_lock(o.loop);
  TurnChange asked = change;
  if (!live) {
    asked.cut = false;
    asked.soundFrom.reset();
  }
  if (asked.cut || asked.soundFrom) DropCarry();
  // The level given back past a fade to silence that its halt spared (a
  // fade-out's end) is the level of what plays next: what the stream still
  // holds of that fade is cut at once, not heard at the level given back.
  const bool fadeCut = live && !asked.cut && !asked.soundFrom && asked.course && wasHalted && course.End() < 1e-6 &&
                       asked.course->End() >= 1e-6;
  if (asked.cut) {
    halts.fetch_add(1, std::memory_order_relaxed);
    const std::int64_t fade = std::llround(kSinkFadeMs * rate / 1000.0);
    // The renderer's own fade-out runs from the halt's place, or from where
    // it renders now when the output pulled past that place already: all of
    // it is written before the rewrite, none of it left to follow.
    const std::int64_t at = written.load(std::memory_order_relaxed);
    const std::int64_t ahead = std::max(controlFrames, at) + fade - at;
    if (ahead > 0) o.Write(o.stream, static_cast<std::size_t>(ahead) * kFrameBytes);
    // After a fade to silence the cut spares the fade: it is heard to its end.
    asked.notBefore = FadeToSilenceEnd(*this, asked);
  }
  if (live) {
    double answerMs = 0.0, takenMs = 0.0;
    const bool answered = o.FreshTiming(answerMs, takenMs, kAnswerPatienceMs);
    double margin = Margin(answered ? takenMs : 0.0);
    lastAnswerMs.store(answerMs, std::memory_order_relaxed);
    if (!answered) {
      // From where the server read when it last told, moved on by the clock.
      estimated.fetch_add(1, std::memory_order_relaxed);
      margin += kEstimateMarginMs * rate / 1000.0;
      lastAnswerMs.store(kAnswerPatienceMs, std::memory_order_relaxed);
    }
    lastMarginMs.store(margin * 1000.0 / rate, std::memory_order_relaxed);
    TurnChange made = asked;
    made.cut = asked.cut || fadeCut;
    done = RewriteTail(o, made, margin);
    if (fadeCut) o.CutCounted();
  } else if (asked.course) {
    RegainFromNext(o, *asked.course);
  }
  if (asked.cut) {
    if (done.cut) {
      framesCut.fetch_add(done.framesReplaced, std::memory_order_relaxed);
      cuts.fetch_add(1, std::memory_order_relaxed);
      haltFrame.store(done.cutFrame);
    } else {
      cutsSkipped.fetch_add(1, std::memory_order_relaxed);
      haltFrame.store(controlFrames);
    }
    o.CutCounted();
  }
  if (asked.soundFrom) {
    if (done.spliced == Spliced::Not) {
      splicesSkipped.fetch_add(1, std::memory_order_relaxed);
    } else {
      splices.fetch_add(1, std::memory_order_relaxed);
      if (done.spliced == Spliced::InPlace) splicesInPlace.fetch_add(1, std::memory_order_relaxed);
    }
  }
  if (done.regained) regains.fetch_add(1, std::memory_order_relaxed);
  if (live && ((asked.cut && !done.cut) || (asked.soundFrom && done.spliced == Spliced::Not) ||
               (asked.course && !done.regained))) {
    fellBehind.fetch_add(1, std::memory_order_relaxed);
  }
  pa_threaded_mainloop_unlock(o.loop);
  if (done.withdrawnFrom) {
    sink->Withdrawn(*done.withdrawnFrom, asked.soundFrom ? asked.soundFrom : std::nullopt);
  }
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
  if (out) {
    // The level runs on along its course while no output plays.
    pa_threaded_mainloop_lock(out->loop);
    CourseToSilence();
    pa_threaded_mainloop_unlock(out->loop);
  }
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
  CourseToSilence();
  silent.store(true);
  out->flowing.store(false);
  probation.store(true);
  pa_threaded_mainloop_unlock(out->loop);
  probationSinceNs = NowNs();
  LogLoss("the sound output stopped taking audio");
}

// Runs blocks up to `target` frames (at least one block, for the commands);
// `ahead`: ahead of time.
void PulseClock::State::RunBlocksTo(std::int64_t target, bool ahead) {
  // Commands apply at a block's start, before its frames are counted: the
  // latency they see is the sound's behind the place they act at.
  if (!ahead) sink->RunBlock(0);
  if (target <= controlFrames) return;
  while (controlFrames < target && !stop.load()) {
    const std::int64_t n = std::min(blockFrames, target - controlFrames);
    controlFrames += n;
    if (ahead) {
      sink->RunBlockAhead(n);
    } else {
      sink->RunBlock(n);
    }
  }
}

// Rendering on this thread: the silent fallback.
void PulseClock::State::RenderSilently(std::int64_t frames) {
  std::int64_t done = written.load(std::memory_order_relaxed);
  silentFrames += frames;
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
            pa_threaded_mainloop_lock(out->loop);
            probation.store(false);
            silent.store(false);
            CourseToStream();
            pa_threaded_mainloop_unlock(out->loop);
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
        if (const std::optional<GainCourse> next = sink->TakeGainCourse()) {
          TurnChange change;
          change.course = next;
          Rewrite(change);
        }
        RenderSilently(frames);
        continue;
      }

      if (!out || out->failed.load()) {
        GoSilent(out ? std::string("the sound server connection failed: ") + pa_strerror(out->failure.load())
                     : std::string("no sound output is open"));
        // Silent frames count from here: the time the stream played is not made up for.
        last = SteadyClock::now();
        fraction = 0.0;
        continue;
      }
      const std::int64_t rendered = written.load(std::memory_order_acquire);
      const bool idle = sink->Idle();
      const bool isCorked = out->corked.load();
      // While the stream is paused the blocks run ahead by the first moments
      // it plays when it starts (the rest as they are written).
      RunBlocksTo(rendered + (idle ? 0 : blockFrames));
      if (isCorked && !idle && !stop.load()) {
        RunBlocksTo(rendered + std::llround(kStartLeadMs * rate / 1000.0) + HeadFrames() + blockFrames, true);
      }
      if (stop.load()) return;
      // What the turn's commands ask of the sound, written into what the
      // stream holds at once (a halt followed by further commands, such as
      // the desk's jump, pause, seek, continue, is cut only once they have
      // run: a start among them is written over the old sound instead).
      Rewrite(GatherTurn(*sink, wasHalted, isCorked, [this] { return CueGoesOn(); }));
      if (stop.load()) return;
      const bool idleNow = sink->Idle();
      AdaptBuffer(!isCorked && !idleNow);
      if (!idleNow) {
        idleSince = -1;
        if (isCorked) StartPaused();
      } else if (!isCorked) {
        if (idleSince < 0) idleSince = rendered;
        // Once what was written (the last fade-out) has been heard.
        if (rendered - idleSince >= targetFrames.load() + 2 * blockFrames) SetCorked(true);
      }
      std::int64_t frames = 0, latency = 0, at = 0;
      Snapshot(frames, latency, at);
      // A stream is not taken for dead while it may still be playing what it
      // held at the last write (a deep buffer is asked for more in large,
      // far-apart pieces), nor for a time the engine itself did not run (the
      // whole program stood still: the server's quiet was not the output's).
      const std::int64_t nowNs = NowNs();
      if (static_cast<double>(nowNs - loopNs) > (settings.watchdogMs / 4.0 + kOwnStallMs) * 1e6) ownStallNs = nowNs;
      loopNs = nowNs;
      const std::int64_t since =
          std::max({at + latency * 1000, uncorkedAtNs.load(std::memory_order_relaxed), ownStallNs});
      const double patienceMs =
          out->flowing.load() ? settings.watchdogMs : std::max(settings.watchdogMs, kFirstRequestMs);
      if (!out->corked.load() && !idleNow && static_cast<double>(nowNs - since) > patienceMs * 1e6) {
        Stall();
        last = SteadyClock::now();
        fraction = 0.0;
        continue;
      }
      ProbeNowAndThen();
      kick.Wait(out->corked.load() && idleNow ? -1.0 : std::min(settings.watchdogMs / 4.0, kProbeEveryMs));
      if (silent.load()) {
        last = SteadyClock::now();
        fraction = 0.0;
      }
    }
  } catch (...) {
    if (!stop.load()) sink->OnClockFailure(std::current_exception());
  }
}

namespace {

// The default settings; VAND_OUTPUT_BUFFER_MS (1 to 10000) holds the buffer at
// that depth, neither growing nor shrinking (to measure the application at a
// given depth).
PulseClock::Settings DefaultSettings() {
  PulseClock::Settings settings;
  const char* held = std::getenv("VAND_OUTPUT_BUFFER_MS");
  if (!held || !*held) return settings;
  char* end = nullptr;
  const double ms = std::strtod(held, &end);
  if (*end != '\0' || !(ms >= 1.0 && ms <= 10000.0)) {
    kit::Log(kit::LogLevel::Warning, "engine",
             std::string("VAND_OUTPUT_BUFFER_MS is not a depth from 1 to 10000 ms (\"") + held + "\"): ignored.");
    return settings;
  }
  settings.targetMs = ms;
  settings.maxTargetMs = ms;
  return settings;
}

}  // namespace

PulseClock::PulseClock() : PulseClock(DefaultSettings()) {}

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
  st->Allocate(static_cast<std::int64_t>(historyFrames));
  st->carry.assign(historyFrames * 2, 0.0f);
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
  // Corked, the stream has played all it was written, but for what it
  // carries over from the output given up; the frame it is written next
  // waits for it to start again, so that frame is not about to be heard (a
  // cue placed there goes out once the stream plays it).
  if (!st.out || st.out->corked.load()) {
    st.heard = frames - st.carryLeft.load(std::memory_order_relaxed) - 1;
    return std::max<std::int64_t>(0, st.controlFrames - st.heard);
  }
  // Until the server asks for more or tells where it reads after the stream
  // started, what was written is all waiting to be played: a start the
  // server takes up late is not taken for heard.
  const bool playing = st.latencyTold.load(std::memory_order_relaxed) || st.out->flowing.load();
  const double sinceMs = playing ? static_cast<double>(NowNs() - at) / 1e6 : 0.0;
  const double lag = static_cast<double>(latency) / 1e6 * st.rate - sinceMs / 1000.0 * st.rate;
  st.heard = std::max(st.heard, frames - static_cast<std::int64_t>(std::llround(std::max(0.0, lag))));
  return std::max<std::int64_t>(0, st.controlFrames - st.heard);
}

std::optional<std::int64_t> PulseClock::TakeHaltFrame() {
  if (!state_) return std::nullopt;
  const std::int64_t frame = state_->haltFrame.exchange(-1);
  if (frame < 0) return std::nullopt;
  return frame;
}

// A splice rewrites all the stream holds, and runs the blocks a buffer and
// two blocks ahead for it; a stream that starts takes a buffer at once.
std::int64_t PulseClock::HeldFrames() const {
  if (!state_ || state_->silent.load()) return 0;
  return std::max(LatencyFrames(), state_->targetFrames.load() + 2 * state_->blockFrames);
}

bool PulseClock::KeepsGain() const { return true; }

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
  s.lateMarginMs = st.lateMarginMs.load();
  s.lastAnswerMs = st.lastAnswerMs.load();
  s.splices = st.splices.load();
  s.splicesSkipped = st.splicesSkipped.load();
  s.splicesInPlace = st.splicesInPlace.load();
  s.regains = st.regains.load();
  s.fellBehind = st.fellBehind.load();
  s.estimated = st.estimated.load();
  s.lastMarginMs = st.lastMarginMs.load();
  return s;
}

}  // namespace vand::player
