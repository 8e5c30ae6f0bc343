#include "engine/PulseOutput.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace vand::player {
namespace {

using SteadyClock = std::chrono::steady_clock;
// Latencies this far above the deepest buffer are taken for stale timing data.
constexpr double kStaleLatencyMs = 1000.0;
// A question the server took later than this was held up on its way (the
// server or this process stood still a moment), and a rewrite's margin grows
// with it: the read position is asked for again, up to this many times in
// all (a busy machine may hold the server up for a whole turn of its
// scheduler, and twice that margin delays the halt as much again).
constexpr double kSlowAnswerMs = 3.0;
constexpr int kMostAsks = 3;
// After a slow answer, the server is asked until it reads on steadily again,
// up to this many times in all.
constexpr int kMostAsksAfterStandstill = 6;
// After its buffer changed, a stream's requests tell nothing of the server
// for this long.
constexpr std::int64_t kSettleNs = 1000000000;
constexpr std::int64_t kProbeGiveUpNs = 2000000000;

// How long the server took to take a question: told when the clocks agree,
// else half the round trip.
double TakenMs(const pa_timing_info* info, double answerMs) {
  return info && info->synchronized_clocks ? static_cast<double>(info->transport_usec) / 1000.0 : answerMs / 2.0;
}

}  // namespace

void Output::OnWrite(pa_stream* s, std::size_t bytes, void* self) {
  auto* o = static_cast<Output*>(self);
  if (!o->Current()) return;
  if (!o->corked.load(std::memory_order_acquire)) {
    // The server let half the buffer drain before it asked: it is about to
    // be too short. (Not while the buffer settles after a change, nor while
    // a rewrite is on its way: the server asks for what it took back.)
    const std::int64_t target = o->st->targetFrames.load();
    const bool settled = NowNs() - o->st->targetSetNs.load(std::memory_order_relaxed) > kSettleNs;
    if (o->flowing.exchange(true, std::memory_order_relaxed) && settled &&
        !o->writesHeld.load(std::memory_order_acquire) && bytes >= static_cast<std::size_t>(target / 2) * kFrameBytes &&
        !o->st->probation.load()) {
      o->st->nearMisses.fetch_add(1, std::memory_order_relaxed);
    }
  }
  o->Write(s, bytes);
}

void Output::OnUnderflow(pa_stream*, void* self) {
  auto* o = static_cast<Output*>(self);
  if (o->Current() && !o->corked.load() && !o->starting.load(std::memory_order_relaxed)) {
    o->st->underruns.fetch_add(1, std::memory_order_relaxed);
  }
}

void Output::OnStarted(pa_stream*, int, void* self) {
  static_cast<Output*>(self)->starting.store(false, std::memory_order_relaxed);
}

void Output::OnMoved(pa_stream* s, void* self) {
  auto* o = static_cast<Output*>(self);
  if (!o->Current()) return;
  o->flowing.store(false, std::memory_order_relaxed);
  o->st->uncorkedAtNs.store(NowNs(), std::memory_order_relaxed);
  // The server moves the streams of a device that goes away to its default
  // device; the output moves its stream back to the sink asked for.
  const char* to = pa_stream_get_device_name(s);
  const bool wanted = to && !o->want.empty() && o->want == to;
  o->st->moved.store(!wanted);
  o->st->movedTo.store(wanted ? OutputShared::MovedTo::Wanted : OutputShared::MovedTo::Elsewhere);
}

void Output::OnStreamState(pa_stream* s, void* self) {
  auto* o = static_cast<Output*>(self);
  const pa_stream_state_t state = pa_stream_get_state(s);
  if (state == PA_STREAM_FAILED || (state == PA_STREAM_TERMINATED && s == o->stream)) {
    o->failure.store(pa_context_errno(pa_stream_get_context(s)));
    o->failed.store(true);
    if (o->Current()) o->st->kick.Release();
  }
  pa_threaded_mainloop_signal(o->loop, 0);
}

void Output::OnSinkEvent(pa_context* c, pa_subscription_event_type_t type, std::uint32_t, void* self) {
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

void Output::Failed() {
  if (Current()) st->kick.Release();
}

void Output::OnCorked(pa_stream* s, int, void* self) {
  auto* o = static_cast<Output*>(self);
  // Fill the whole buffer at once, so playback starts after one buffer.
  if (o->Current() && !o->corked.load(std::memory_order_acquire) && s == o->stream) {
    const std::size_t free = pa_stream_writable_size(s);
    if (free != static_cast<std::size_t>(-1)) o->Write(s, free);
  }
}

void Output::Write(pa_stream* s, std::size_t bytes) {
  if (!Current() || corked.load(std::memory_order_acquire) || s != stream) return;
  if (writesHeld.load(std::memory_order_acquire)) {
    askedMeanwhile.store(true, std::memory_order_relaxed);
    return;
  }
  if (st->probation.load(std::memory_order_acquire)) {
    WriteSilence(s, bytes);
    st->kick.Release();
    return;
  }
  std::int64_t frames = st->written.load(std::memory_order_relaxed);
  std::int64_t at = streamFrames;
  while (bytes >= kFrameBytes) {
    void* data = nullptr;
    std::size_t size = bytes;
    if (pa_stream_begin_write(s, &data, &size) < 0 || !data || size < kFrameBytes) break;
    auto n = static_cast<std::int64_t>(size / kFrameBytes);
    auto* out = static_cast<float*>(data);
    const std::int64_t carried = std::min(n, st->carryLeft.load(std::memory_order_relaxed));
    if (carried > 0) {
      n = carried;
      std::copy_n(st->carry.data() + 2 * st->carryTaken, 2 * n, out);
      st->carryTaken += n;
      st->carryLeft.fetch_sub(n, std::memory_order_relaxed);
    } else if (st->source) {
      st->source->Render(out, n);
    } else {
      std::fill_n(out, n * 2, 0.0f);
    }
    if (st->lookForSound.load(std::memory_order_relaxed) &&
        std::any_of(out, out + n * 2, [](float x) { return x != 0.0f; })) {
      st->lookForSound.store(false, std::memory_order_relaxed);
      st->soundStartNs.store(NowNs(), std::memory_order_relaxed);
    }
    st->RememberAndLevel(out, n, at);
    const pa_seek_mode_t seek = writeOnRead ? PA_SEEK_RELATIVE_ON_READ : PA_SEEK_RELATIVE;
    writeOnRead = false;
    if (pa_stream_write(s, data, static_cast<std::size_t>(n) * kFrameBytes, nullptr, 0, seek) < 0) break;
    at += n;
    if (carried <= 0) frames += n;
    bytes -= static_cast<std::size_t>(n) * kFrameBytes;
  }
  streamFrames = at;
  st->Published(frames, LatencyUs());
  st->kick.Release();
}

void Output::WriteSilence(pa_stream* s, std::size_t bytes) {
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

const pa_timing_info* Output::Timing() const {
  const pa_timing_info* info = pa_stream_get_timing_info(stream);
  if (!info || info->read_index_corrupt || info->write_index_corrupt || info->read_index < 0 ||
      pa_timeval_cmp(&info->timestamp, &startedAt) < 0) {
    return nullptr;
  }
  // Before the stream plays, the sink may still keep the long block it
  // idles with.
  if (info->playing) {
    const auto held = static_cast<std::int64_t>(
        std::min<pa_usec_t>(info->sink_usec, static_cast<pa_usec_t>(st->settings.maxTargetMs * 1000.0)));
    sinkHeldMaxUs = std::max(sinkHeldMaxUs, held);
  }
  return info;
}

bool Output::Position(StreamPosition& at) const {
  const pa_timing_info* info = Timing();
  if (!info) return false;
  at.read = ReadFrames(info->read_index, kFrameBytes, info->playing != 0,
                       static_cast<std::int64_t>(pa_timeval_age(&info->timestamp)), st->rate);
  at.writeIndex = info->write_index / static_cast<std::int64_t>(kFrameBytes);
  at.written = st->written.load(std::memory_order_relaxed);
  at.remembered = st->historyValid;
  at.rate = st->rate;
  return true;
}

bool Output::WriteInstead(std::int64_t frames, std::int64_t replaced, std::int64_t first) {
  const auto bytes = frames * static_cast<std::int64_t>(kFrameBytes);
  const auto back = replaced * static_cast<std::int64_t>(kFrameBytes);
  const char* from = reinterpret_cast<const char*>(st->rewrite.data() + 2 * first);
  // In the server's own memory blocks, as the write callback writes: a copy
  // of a long span into new blocks takes milliseconds the cut has not got.
  std::int64_t done = 0;
  while (done < bytes) {
    void* data = nullptr;
    auto size = static_cast<std::size_t>(bytes - done);
    if (pa_stream_begin_write(stream, &data, &size) < 0 || !data || size < kFrameBytes) return false;
    size = std::min<std::size_t>(size / kFrameBytes * kFrameBytes, static_cast<std::size_t>(bytes - done));
    std::memcpy(data, from + done, size);
    if (pa_stream_write(stream, data, size, nullptr, done == 0 ? -back : 0, PA_SEEK_RELATIVE) < 0) return false;
    done += static_cast<std::int64_t>(size);
  }
  st->RememberInstead(st->rewritePre.data() + 2 * first, st->rewriteGain.data() + first, frames, replaced);
  streamFrames += frames - replaced;
  return true;
}

void Output::SendWritten() {
  writesHeld.store(true, std::memory_order_release);
  pa_threaded_mainloop_unlock(loop);
}

void Output::TakeBack() { pa_threaded_mainloop_lock(loop); }

void Output::WriteHeld(std::size_t bytes) {
  writesHeld.store(false, std::memory_order_relaxed);
  Write(stream, bytes);
  writesHeld.store(true, std::memory_order_release);
}

void Output::WriteAgain() {
  writesHeld.store(false, std::memory_order_release);
  if (!askedMeanwhile.exchange(false, std::memory_order_relaxed)) return;
  const std::size_t free = pa_stream_writable_size(stream);
  if (free != static_cast<std::size_t>(-1) && free > 0) Write(stream, free);
}

void Output::AppendSilence(std::int64_t frames) {
  WriteSilence(stream, static_cast<std::size_t>(frames) * kFrameBytes);
}

void Output::Rendered(std::int64_t written) { st->Published(written, LatencyUs()); }

void Output::CutWritten(std::int64_t from) {
  // Checked against the server's read index, in the server's count: a flush
  // moved its write index back, and this stream's count ran on. Its write
  // index, as libpulse keeps it, includes what was just written.
  const pa_timing_info* info = pa_stream_get_timing_info(stream);
  if (!info || info->write_index_corrupt) return;
  cutFrom = from - (streamFrames - info->write_index / static_cast<std::int64_t>(kFrameBytes));
  checkWaits = false;
  // The server answers this after it has taken the rewrite.
  if (pa_operation* op = pa_stream_update_timing_info(stream, &Output::OnCutTaken, this)) pa_operation_unref(op);
}

void Output::SoundWritten(const float* frames, std::int64_t n) {
  if (st->lookForSound.load(std::memory_order_relaxed) &&
      std::any_of(frames, frames + 2 * n, [](float x) { return x != 0.0f; })) {
    st->lookForSound.store(false, std::memory_order_relaxed);
    st->soundStartNs.store(NowNs(), std::memory_order_relaxed);
  }
}

void Output::OnCutTaken(pa_stream* s, int success, void* self) {
  auto* o = static_cast<Output*>(self);
  if (!success || s != o->stream || !o->Current()) return;
  const pa_timing_info* info = pa_stream_get_timing_info(s);
  if (!info || info->read_index_corrupt || info->read_index < 0) return;
  const double read = static_cast<double>(info->read_index) / kFrameBytes;
  const double lead = (static_cast<double>(o->cutFrom) - read) / o->st->rate;
  // Asked right after the cut was written: how late the server took it.
  o->NoteTaken(info);
  // Asked with the rewrite's first moments: the engine thread may still be
  // making the rest, and has not counted the cut yet.
  if (o->writesHeld.load(std::memory_order_acquire)) {
    o->checkWaits = true;
    o->waitingLead = lead;
    return;
  }
  o->TellCutCheck(lead);
}

void Output::TellCutCheck(double lead) {
  st->lastCutLeadUs.store(std::llround(lead * 1e6), std::memory_order_relaxed);
  // None at all: the server had read past the cut and rewound to its start.
  if (lead <= 0.0) st->cutsLate.fetch_add(1, std::memory_order_relaxed);
  st->cutsChecked.fetch_add(1, std::memory_order_release);
}

void Output::CutCounted() {
  if (std::exchange(checkWaits, false)) TellCutCheck(waitingLead);
}

std::int64_t Output::SinkAheadFrames() const {
  const pa_buffer_attr* attr = pa_stream_get_buffer_attr(stream);
  const std::int64_t blockUs = !attr || attr->minreq == static_cast<std::uint32_t>(-1)
                                   ? std::llround(st->settings.requestMs * 1000.0)
                                   : static_cast<std::int64_t>(attr->minreq / kFrameBytes) * 1000000 / st->rate;
  const pa_timing_info* info = Timing();
  const std::int64_t heldUs =
      info && info->playing ? std::min(static_cast<std::int64_t>(info->sink_usec), sinkHeldMaxUs) : 0;
  const std::int64_t aheadUs = std::max({blockUs, sinkHeldMaxUs, heldUs}) - heldUs;
  return aheadUs * st->rate / 1000000;
}

std::int64_t Output::LatencyUs() const {
  const double perUsec = st->rate / 1e6;
  const pa_timing_info* info = Timing();
  st->latencyTold.store(info != nullptr, std::memory_order_relaxed);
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

bool Output::UpdateTiming(double timeoutMs) {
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
  WaitFor([&] { return update.done; }, [&] { return !PA_STREAM_IS_GOOD(pa_stream_get_state(stream)); }, timeoutMs);
  if (!update.done) pa_operation_cancel(op);
  pa_operation_unref(op);
  return update.done;
}

// What the sink may read before the rewrite reaches it is in the rewrite's
// margin (SinkAheadFrames), so a sink about to take its next block is not
// waited for: on a busy machine each such wait held the halt up by a wake-up
// of this thread.
bool Output::FreshTiming(double& answerMs, double& takenMs, double patienceMs) {
  const auto until = SteadyClock::now() + std::chrono::duration<double, std::milli>(patienceMs);
  bool slow = false;
  std::int64_t lastRead = -1;
  timeval lastStamp{};
  for (int asks = 1;; ++asks) {
    const auto asked = SteadyClock::now();
    const double left = std::chrono::duration<double, std::milli>(until - asked).count();
    if (left <= 0.0 || !UpdateTiming(left)) return false;
    answerMs = std::chrono::duration<double, std::milli>(SteadyClock::now() - asked).count();
    // A server that stood still reads on, once it runs again, at once as far
    // as the time it stood still (a sink that keeps time): until two answers
    // agree with the time between them, what it read may still jump on.
    bool steady = true;
    const pa_timing_info* info = pa_stream_get_timing_info(stream);
    takenMs = TakenMs(info, answerMs);
    NoteTaken(info);
    if (info && !info->read_index_corrupt) {
      if (lastRead >= 0) {
        const double readMs = static_cast<double>(info->read_index - lastRead) / kFrameBytes * 1000.0 / st->rate;
        const double tookMs = static_cast<double>(pa_timeval_diff(&info->timestamp, &lastStamp)) / 1000.0;
        steady = readMs <= tookMs + st->settings.requestMs + kSlowAnswerMs;
      }
      lastRead = info->read_index;
      lastStamp = info->timestamp;
    }
    // Only the way there tells what a write loses of its margin (and what a
    // server held up read meanwhile); an answer slow on its way back is as
    // good as a quick one.
    slow = slow || takenMs > kSlowAnswerMs;
    if (takenMs > kSlowAnswerMs && asks < kMostAsks) continue;
    if (slow && (asks == 1 || !steady) && asks < kMostAsksAfterStandstill) continue;
    return true;
  }
}

void Output::Probe() {
  // One whose answer never came (the stream was flushed or moved) is given up.
  if (probing && NowNs() - probeSentNs < kProbeGiveUpNs) return;
  probing = true;
  probeAsks = 0;
  probeAfterAnswer = false;
  probeSentNs = NowNs();
  if (pa_operation* op = pa_stream_update_timing_info(stream, &Output::OnProbe, this)) {
    pa_operation_unref(op);
  } else {
    probing = false;
  }
}

void Output::NoteTaken(const pa_timing_info* info) {
  if (!info || !info->synchronized_clocks) return;
  const auto tookUs = static_cast<std::int64_t>(info->transport_usec);
  std::int64_t was = takenMostUs.load(std::memory_order_relaxed);
  while (tookUs > was && !takenMostUs.compare_exchange_weak(was, tookUs, std::memory_order_relaxed)) {
  }
}

void Output::OnProbe(pa_stream* s, int success, void* self) {
  auto* o = static_cast<Output*>(self);
  if (s != o->stream || !o->Current()) return;
  const double answerMs = static_cast<double>(NowNs() - o->probeSentNs) / 1e6;
  const pa_timing_info* info = success ? pa_stream_get_timing_info(s) : nullptr;
  // The first question went from the engine thread, as a rewrite's write
  // does (the loop's thread wakes to send it); the next right after an answer.
  o->NoteTaken(info);
  if (o->probeAfterAnswer) {
    o->probing = false;
    return;
  }
  // Asked again after a slow answer, as a rewrite asks.
  const double takenMs = TakenMs(info, answerMs);
  if (++o->probeAsks < kMostAsks && takenMs > kSlowAnswerMs) {
    o->probeSentNs = NowNs();
  } else {
    o->probeAfterAnswer = true;
  }
  if (pa_operation* op = pa_stream_update_timing_info(s, &Output::OnProbe, o)) {
    pa_operation_unref(op);
  } else {
    o->probing = false;
  }
}

pa_buffer_attr Output::Attributes(double targetMs) const {
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = static_cast<std::uint32_t>(Bytes(targetMs));
  // Played as soon as a request's worth is there (a start, or a stream run
  // dry), not once the whole buffer is: a start's first moments are played
  // while the rest is made, and a stream that ran dry is heard again at once.
  attr.prebuf = static_cast<std::uint32_t>(Bytes(st->settings.requestMs));
  attr.minreq = static_cast<std::uint32_t>(Bytes(st->settings.requestMs));
  attr.fragsize = static_cast<std::uint32_t>(-1);
  return attr;
}

void Output::SetTarget(double targetMs) {
  const pa_buffer_attr attr = Attributes(targetMs);
  if (pa_operation* op = pa_stream_set_buffer_attr(stream, &attr, nullptr, nullptr)) pa_operation_unref(op);
}

std::int64_t Output::Bytes(double ms) const {
  return static_cast<std::int64_t>(std::llround(ms * st->rate / 1000.0)) * kFrameBytes;
}

bool Output::OpenStream(const std::string& name, double targetMs, std::string& why) {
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
  const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_EARLY_REQUESTS | PA_STREAM_AUTO_TIMING_UPDATE |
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

void Output::StartPlaying() {
  starting.store(true, std::memory_order_relaxed);
  if (pa_operation* op = pa_stream_trigger(stream, &Output::OnStarted, this)) {
    pa_operation_unref(op);
  } else {
    starting.store(false, std::memory_order_relaxed);
  }
}

void Output::Close() {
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

}  // namespace vand::player
