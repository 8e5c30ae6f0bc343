// Sound benchmarks of the player engine (run on demand):
//   bench_audio render [SECONDS]      engine cost per second of 48 kHz stereo, plain and in a tempo-scale
//                                     region (control ticks and rendering, on the manual sound clock)
//   bench_audio callgrind plain|stretched SECONDS
//                                     the same for one case, to run under callgrind (see callgrind-render)
//   bench_audio cue [STARTS]          Play() to the first sound frame handed to the stream, plus the
//                                     stream's latency while playing (needs PULSE_SERVER: scripts/start-audio)
//   bench_audio underruns [SECONDS [TARGET_MS REQUEST_MS]]
//                                     play that long on the sound server (buffer 20/5 ms); underruns counted
//   bench_audio memory                resident size with the demo show, and while playing through a
//                                     show of 12 songs
//   bench_audio idle [SECONDS]        CPU of a stopped engine on the sound server
//   bench_audio stop [STOPS]          Stop() to silence on the default sink's monitor, beside a bare
//                                     stream's flush (20/5 ms buffer) on the same server
//   bench_audio gaps [SECONDS [BUSY [TARGET_MS]]]
//                                     the engine (buffer first TARGET_MS, 20) plays on "null" and a
//                                     bare stream (20/5 ms, its own
//                                     writing thread) the same audio on "null2", beside BUSY busy
//                                     threads (default 6); gaps counted on both monitors, and stop and
//                                     play to what is heard, every 10 s
//   bench_audio probe [JUMPS]        a jump to a single 10 ms burst (bar 9, silence after it) while a
//                                     tone plays, the engine thread held up 0, 35, 50, 100 and 200 ms
//                                     inside the jump's block: how often the burst was heard, and where
//   bench_audio stall [SECONDS]       a private sound server (scripts/start-audio) is held up
//                                     (SIGSTOP) for SECONDS while playing, then stopped and started
//                                     again; meanwhile this thread chooses devices and asks for the
//                                     stats, the device and the loss every 20 ms, as the window does
//                                     (once it is back, only asking): the longest of those calls in
//                                     each phase
// Songs are synthesised (clicks and chords, Ogg Vorbis at 44.1 kHz, as the demo show's).

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>
#include <csignal>
#include <fstream>

#include <pulse/simple.h>
#include <sndfile.h>

#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include "CL/ChangeLog.h"
#include "CL/Events.h"
#include "DemoShow.h"
#include "EngineBench.h"
#include "notify/EventObserver.h"
#include "vand_pelorin/ManualAudioClock.h"
#include "vand_pelorin/PulseClock.h"
#include "vand_pelorin2/Pelorin2AudioInterface.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

using vand::bench::ProcessCpuSeconds;
using vand::bench::ResidentMiB;
using vand::bench::ThreadCpuSeconds;

vand::player::SongDefinition Song(const std::string& number, int bars) {
  vand::player::SongDefinition s;
  s.number = number;
  s.name = "Song " + number;
  s.audio = "audio/" + number + ".ogg";
  s.startTick = 0;
  s.barCount = bars;
  s.tempos = {{"1", 120.0}};
  s.meters = {{"1", 4, 4}};
  s.keys = {{"1", -3, 0}};
  return s;
}

// A show of `songs` songs of `bars` bars (2 s a bar), with a tempo-scale
// region of 0.9 over the whole of song 2 when there is one.
struct Show {
  QTemporaryDir dir;
  fs::path folder, data;
  // `wav`: 48 kHz WAV files (quick to write, for runs under callgrind).
  Show(int songs, int bars, bool wav = false) {
    folder = fs::path(dir.path().toStdString()) / "show";
    data = fs::path(dir.path().toStdString()) / "data";
    fs::create_directories(data);
    vand::player::ShowDefinition def;
    def.identifier = "bench";
    def.showName = "Bench";
    for (int i = 1; i <= songs; ++i) def.songs.push_back(Song(std::to_string(i), bars));
    vand::demo::AudioStyle style;  // Ogg Vorbis, 44.1 kHz, stereo, music
    if (wav) {
      style.format = vand::demo::AudioStyle::Format::Wav;
      style.sampleRate = 48000;
    }
    vand::demo::WriteShowFolder(folder, def, style);
    CL::ChangeLog log;
    log.SetVersion(cmn::VANDVersion(1, 0));
    log.SetShowIdentifier("bench");
    if (songs >= 2) log.GetOrCreateSongLog("2").Add(CL::TempoScale(0, static_cast<UInt32>(bars) * 2000, "D1", 0.9));
    log.SaveToFile(folder / CL::ChangeLog::MakeFileName("Bench", log.GetVersion()));
  }
};

std::unique_ptr<vand::Pelorin2AudioInterface> Engine(const Show& show,
                                                     std::shared_ptr<vand::player::OutputClock> clock) {
  vand::player::EngineOptions options;
  options.clock = std::move(clock);
  auto engine =
      std::make_unique<vand::Pelorin2AudioInterface>(show.folder.string(), show.data.string(), nullptr, options);
  engine->ThrowIfThreadExceptions();
  if (!engine->WaitUntilSettled(60s)) std::fprintf(stderr, "decoding did not finish\n");
  return engine;
}

// CPU seconds of the calling thread to run and render `seconds` of song `song`.
double RenderCost(const Show& show, const std::string& song, double seconds) {
  auto clock = std::make_shared<vand::player::ManualAudioClock>();
  auto engine = Engine(show, clock);
  engine->LoadSong(song);
  clock->Pump();
  engine->WaitUntilSettled(60s);
  engine->Play();
  const double cpu0 = ThreadCpuSeconds();
  double energy = 0.0;
  for (double done = 0.0; done < seconds; done += 1.0) {
    for (float x : clock->Render(1000.0)) energy += double(x) * x;
  }
  const double cpu = ThreadCpuSeconds() - cpu0;
  if (!(energy > 0.0)) std::fprintf(stderr, "song %s rendered silence\n", song.c_str());
  return cpu;
}

int RenderBench(double seconds) {
  Show show(2, 100);  // 200 s songs
  for (const char* song : {"1", "2"}) {
    const double cpu = RenderCost(show, song, seconds);
    std::printf("%s: %.0f s of 48 kHz stereo in %.3f s of CPU: %.2f %% of a core\n",
                std::string(song) == "1" ? "plain    " : "stretched", seconds, cpu, cpu / seconds * 100.0);
  }
  return 0;
}

int CallgrindBench(const std::string& which, double seconds) {
  Show show(2, static_cast<int>(seconds / 2.0) + 3, true);
  const double cpu = RenderCost(show, which == "stretched" ? "2" : "1", seconds);
  std::printf("%s: %.0f s rendered (%.3f s of CPU)\n", which.c_str(), seconds, cpu);
  return 0;
}

bool HaveServer() {
  if (std::getenv("PULSE_SERVER")) return true;
  std::fprintf(stderr, "PULSE_SERVER is not set: start a private server with scripts/start-audio\n");
  return false;
}

int CueBench(int starts) {
  if (!HaveServer()) return 2;
  Show show(1, 30);
  auto clock = std::make_shared<vand::player::PulseClock>();
  auto engine = Engine(show, clock);
  if (clock->GetStats().silent) return 1;
  std::this_thread::sleep_for(2500ms);  // a null sink takes a new stream up within its idle block
  std::vector<double> total, toWrite, latency;
  for (int i = 0; i < starts; ++i) {
    const auto before = clock->GetStats().soundStart;
    const auto t0 = Clock::now();
    engine->Play();
    while (clock->GetStats().soundStart == before) std::this_thread::sleep_for(100us);
    const double written = std::chrono::duration<double, std::milli>(clock->GetStats().soundStart - t0).count();
    std::this_thread::sleep_for(300ms);
    const double streamLatency = clock->GetStats().latencyMs;  // while playing
    toWrite.push_back(written);
    latency.push_back(streamLatency);
    total.push_back(written + streamLatency);
    engine->Stop();
    std::this_thread::sleep_for(400ms);  // the stream pauses once the stop is heard
  }
  auto report = [&](const char* what, std::vector<double> v) {
    std::sort(v.begin(), v.end());
    std::printf("%-34s median %6.2f ms  min %6.2f  max %6.2f  spread %5.2f ms\n", what, v[v.size() / 2], v.front(),
                v.back(), v.back() - v.front());
  };
  std::printf("cue latency over %d starts (stream target 20 ms):\n", starts);
  report("Play() to first sound written", toWrite);
  report("stream latency (playing)", latency);
  report("total", total);
  return 0;
}

int UnderrunBench(double seconds, double targetMs, double requestMs) {
  if (!HaveServer()) return 2;
  const int bars = static_cast<int>(seconds / 2.0) + 5;
  Show show(1, bars);
  vand::player::PulseClock::Settings settings;
  settings.targetMs = targetMs;
  settings.requestMs = requestMs;
  auto clock = std::make_shared<vand::player::PulseClock>(settings);
  auto engine = Engine(show, clock);
  std::this_thread::sleep_for(2500ms);
  const auto before = clock->GetStats();
  engine->Play();
  const double cpu0 = ProcessCpuSeconds();
  const auto t0 = Clock::now();
  for (int s = 1; s <= static_cast<int>(seconds); ++s) {
    std::this_thread::sleep_until(t0 + std::chrono::seconds(s));
    const auto now = clock->GetStats();
    if (now.underruns != before.underruns || s % 10 == 0) {
      std::printf("  %3d s: %6.2f s written, tick %6u, %llu underruns\n", s,
                  static_cast<double>(now.framesWritten - before.framesWritten) / 48000.0, engine->GetTickIndex(),
                  static_cast<unsigned long long>(now.underruns - before.underruns));
    }
  }
  const double cpu = ProcessCpuSeconds() - cpu0;
  const auto after = clock->GetStats();
  std::printf("%.0f s of playback: %llu underruns, silent fallback: %s, tick %u, %.2f %% of a core\n", seconds,
              static_cast<unsigned long long>(after.underruns - before.underruns), after.silent ? "yes" : "no",
              engine->GetTickIndex(), cpu / seconds * 100.0);
  return 0;
}

int MemoryBench() {
  {
    QTemporaryDir dir;
    const fs::path folder = fs::path(dir.path().toStdString()) / "demo";
    vand::demo::WriteDemoShow(folder);
    const double before = ResidentMiB();
    auto clock = std::make_shared<vand::player::ManualAudioClock>();
    vand::player::EngineOptions options;
    options.clock = clock;
    auto engine =
        std::make_unique<vand::Pelorin2AudioInterface>(folder.string(), dir.path().toStdString(), nullptr, options);
    engine->WaitUntilSettled(60s);
    std::printf("demo show loaded (first two songs decoded): %.1f MiB resident (%.1f MiB before)\n", ResidentMiB(),
                before);
  }
  Show show(12, 60);  // 12 songs of 2 minutes
  auto clock = std::make_shared<vand::player::ManualAudioClock>();
  auto engine = Engine(show, clock);
  std::printf("12-song show loaded: %.1f MiB resident\n", ResidentMiB());
  for (int i = 1; i <= 12; ++i) {
    engine->LoadSong(std::to_string(i));
    clock->Pump();
    engine->WaitUntilSettled(60s);
    engine->Play();
    clock->Render(2000.0);
    std::printf("  song %2d playing: %.1f MiB resident, %zu songs held\n", i, ResidentMiB(), engine->SongsHeld());
  }
  return 0;
}

int IdleBench(double seconds) {
  if (!HaveServer()) return 2;
  Show show(1, 10);
  auto clock = std::make_shared<vand::player::PulseClock>();
  auto engine = Engine(show, clock);
  std::this_thread::sleep_for(2500ms);
  engine->Play();
  std::this_thread::sleep_for(1s);
  engine->Stop();
  std::this_thread::sleep_for(500ms);
  const double cpu0 = ProcessCpuSeconds();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const double cpu = ProcessCpuSeconds() - cpu0;
  std::printf("stopped for %.0f s: %.4f s of CPU, %.3f %% of a core\n", seconds, cpu, cpu / seconds * 100.0);
  return 0;
}

// Reads the default sink's monitor in 10 ms fragments.
class Monitor {
 public:
  Monitor() {
    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 48000, 2};
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.fragsize = 8 * 480;
    stream_ = pa_simple_new(nullptr, "bench_audio", PA_STREAM_RECORD, "@DEFAULT_MONITOR@", "monitor", &spec, nullptr,
                            &attr, nullptr);
  }
  ~Monitor() {
    if (stream_) pa_simple_free(stream_);
  }
  bool Ok() const { return stream_ != nullptr; }
  // The left channel of the next `ms`; afterwards, when that returned and how
  // much had been captured but not yet read then.
  std::vector<float> Take(double ms) {
    std::vector<float> stereo(static_cast<std::size_t>(ms * 48.0) * 2);
    pa_simple_read(stream_, stereo.data(), stereo.size() * sizeof(float), nullptr);
    returned = Clock::now();
    unreadMs = static_cast<double>(pa_simple_get_latency(stream_, nullptr)) / 1000.0;
    std::vector<float> left(stereo.size() / 2);
    for (std::size_t i = 0; i < left.size(); ++i) left[i] = stereo[2 * i];
    return left;
  }
  Clock::time_point returned;
  double unreadMs = 0.0;

 private:
  pa_simple* stream_ = nullptr;
};

// Milliseconds from the start of `left` to where the sound last exceeds a whisper.
double SoundEndMs(const std::vector<float>& left) {
  std::size_t end = 0;
  for (std::size_t i = 0; i < left.size(); ++i) {
    if (std::abs(left[i]) > 1e-3f) end = i + 1;
  }
  return static_cast<double>(end) / 48.0;
}

// `call` at a moment the monitor knows: from it to the silence heard.
template <class Call>
double CallToSilence(Monitor& monitor, Call call) {
  const double unread = monitor.unreadMs;
  const auto returned = monitor.returned;
  const auto t = Clock::now();
  call();
  const double at = unread + std::chrono::duration<double, std::milli>(t - returned).count();
  return SoundEndMs(monitor.Take(200)) - at;
}

void Report(const char* what, std::vector<double> v) {
  std::sort(v.begin(), v.end());
  std::printf("%-34s median %6.2f ms  min %6.2f  max %6.2f\n", what, v[v.size() / 2], v.front(), v.back());
}

int StopBench(int stops) {
  if (!HaveServer()) return 2;
  Monitor monitor;
  if (!monitor.Ok()) return 1;
  std::vector<double> engineStops, bareFlushes;
  {
    Show show(1, 30);
    auto clock = std::make_shared<vand::player::PulseClock>();
    auto engine = Engine(show, clock);
    if (clock->GetStats().silent) return 1;
    monitor.Take(2500);  // a null sink takes a new stream up within its idle block
    for (int i = 0; i < stops; ++i) {
      engine->Play();
      monitor.Take(400);
      engineStops.push_back(CallToSilence(monitor, [&] { engine->Stop(); }));
      monitor.Take(200);
    }
  }
  {
    // A bare stream playing a tone, written from its own thread.
    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 48000, 2};
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = 20 * 48 * 8;
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = 5 * 48 * 8;
    pa_simple* bare =
        pa_simple_new(nullptr, "bench_audio", PA_STREAM_PLAYBACK, nullptr, "bare", &spec, nullptr, &attr, nullptr);
    if (!bare) return 1;
    monitor.Take(2500);
    for (int i = 0; i < stops; ++i) {
      std::atomic<bool> run{true};
      std::thread writer([&] {
        std::vector<float> chunk(240 * 2);
        std::int64_t n = 0;
        while (run.load()) {
          for (std::size_t f = 0; f < 240; ++f, ++n) {
            chunk[2 * f] = chunk[2 * f + 1] =
                0.5f * static_cast<float>(std::sin(2.0 * 3.14159265 * 440.0 * n / 48000.0));
          }
          pa_simple_write(bare, chunk.data(), chunk.size() * sizeof(float), nullptr);
        }
      });
      monitor.Take(400);
      bareFlushes.push_back(CallToSilence(monitor, [&] {
        run.store(false);
        pa_simple_flush(bare, nullptr);
      }));
      writer.join();
      pa_simple_flush(bare, nullptr);
      monitor.Take(200);
    }
    pa_simple_free(bare);
  }
  std::printf("call to silence on the default sink's monitor, %d stops:\n", stops);
  Report("engine Stop()", engineStops);
  Report("bare stream flush", bareFlushes);
  return 0;
}

// Counts gaps in what a sink plays: runs of exact digital silence, in both
// channels, with sound on both sides (each is heard as a click or a hole).
// Reads the sink's monitor in 10 ms fragments on a thread of its own.
class GapCounter {
 public:
  explicit GapCounter(const std::string& sink, bool verbose = false) : name_(sink), verbose_(verbose) {
    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 48000, 2};
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.fragsize = 8 * 480;
    const std::string source = sink + ".monitor";
    stream_ =
        pa_simple_new(nullptr, "bench_audio", PA_STREAM_RECORD, source.c_str(), "gaps", &spec, nullptr, &attr, nullptr);
    if (stream_) thread_ = std::thread([this] { Run(); });
  }
  ~GapCounter() {
    run_.store(false);
    if (thread_.joinable()) thread_.join();
    if (stream_) pa_simple_free(stream_);
  }
  bool Ok() const { return stream_ != nullptr; }
  // While ignored (around a stop or a start), silence is not counted.
  void Ignore(bool ignore) { ignore_.store(ignore); }
  // When the monitor last turned from sound to silence, and from silence to
  // sound (the time the frame was heard).
  Clock::time_point LastSilence() const {
    std::lock_guard lock(mutex_);
    return lastSilence_;
  }
  Clock::time_point LastSound() const {
    std::lock_guard lock(mutex_);
    return lastSound_;
  }
  struct Result {
    int gaps = 0;
    double gapMs = 0.0;
    double longestMs = 0.0;
    double heardS = 0.0;
  };
  Result Get() const {
    std::lock_guard lock(mutex_);
    return result_;
  }

 private:
  void Run() {
    std::vector<float> chunk(480 * 2);
    std::int64_t zeros = 0;
    bool sound = false;  // sound was heard before the current run of silence
    bool ignoredRun = false;
    while (run_.load()) {
      if (pa_simple_read(stream_, chunk.data(), chunk.size() * sizeof(float), nullptr) < 0) return;
      const auto returned = Clock::now();
      const double unreadMs = static_cast<double>(pa_simple_get_latency(stream_, nullptr)) / 1000.0;
      const bool ignore = ignore_.load();
      std::lock_guard lock(mutex_);
      for (std::size_t f = 0; f < 480; ++f) {
        // When this frame was heard.
        auto at = [&] {
          const double ago = unreadMs + static_cast<double>(480 - f) / 48.0;
          return returned - std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(ago));
        };
        if (chunk[2 * f] == 0.0f && chunk[2 * f + 1] == 0.0f) {
          if (zeros == 0) silenceAt_ = at();
          if (ignore) ignoredRun = true;
          ++zeros;
          if (zeros == kMinGapFrames && sound) lastSilence_ = silenceAt_;
          continue;
        }
        if (zeros >= kMinGapFrames || !sound) {
          lastSound_ = at();
          if (sound && !ignoredRun && !ignore) {
            const double ms = static_cast<double>(zeros) / 48.0;
            ++result_.gaps;
            result_.gapMs += ms;
            result_.longestMs = std::max(result_.longestMs, ms);
            if (verbose_) std::printf("  %s: a gap of %.1f ms at %.1f s\n", name_.c_str(), ms, result_.heardS);
          }
        }
        zeros = 0;
        ignoredRun = false;
        sound = true;
        result_.heardS += 1.0 / 48000.0;
      }
    }
  }

  // Music crosses zero in both channels at once now and then, for a frame or
  // two; a dropout is a server block or more.
  static constexpr std::int64_t kMinGapFrames = 8;
  const std::string name_;
  const bool verbose_;
  pa_simple* stream_ = nullptr;
  std::thread thread_;
  std::atomic<bool> run_{true};
  std::atomic<bool> ignore_{false};
  mutable std::mutex mutex_;
  Result result_;
  Clock::time_point lastSilence_{}, lastSound_{}, silenceAt_{};
};

// A bare client: plays `file` (looped) on `sink` through a 20/5 ms stream,
// written from a thread of its own, as a small player would.
class BareStream {
 public:
  BareStream(const fs::path& file, const std::string& sink) {
    SF_INFO info{};
    SNDFILE* f = sf_open(file.c_str(), SFM_READ, &info);
    if (!f) return;
    audio_.resize(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_float(f, audio_.data(), info.frames);
    sf_close(f);
    if (info.channels != 2) return;
    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, static_cast<std::uint32_t>(info.samplerate), 2};
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(20 * info.samplerate / 1000 * 8);
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(5 * info.samplerate / 1000 * 8);
    stream_ =
        pa_simple_new(nullptr, "bench_audio", PA_STREAM_PLAYBACK, sink.c_str(), "bare", &spec, nullptr, &attr, nullptr);
    if (!stream_) return;
    thread_ = std::thread([this, rate = info.samplerate] {
      const std::size_t block = static_cast<std::size_t>(rate / 200) * 2;  // 5 ms
      std::size_t at = 0;
      while (run_.load()) {
        if (at + block > audio_.size()) at = 0;
        if (pa_simple_write(stream_, audio_.data() + at, block * sizeof(float), nullptr) < 0) return;
        at += block;
      }
    });
  }
  ~BareStream() {
    run_.store(false);
    if (thread_.joinable()) thread_.join();
    if (stream_) pa_simple_free(stream_);
  }
  bool Ok() const { return stream_ != nullptr; }

 private:
  std::vector<float> audio_;
  pa_simple* stream_ = nullptr;
  std::thread thread_;
  std::atomic<bool> run_{true};
};

int GapBench(double seconds, int busy, double targetMs) {
  if (!HaveServer()) return 2;
  const int bars = static_cast<int>(seconds / 2.0) + 10;
  Show show(1, bars);
  vand::player::PulseClock::Settings settings;
  settings.targetMs = targetMs;
  auto clock = std::make_shared<vand::player::PulseClock>(settings);
  auto engine = Engine(show, clock);
  engine->SetOutputDeviceUid("null");
  if (clock->GetStats().silent) return 1;
  GapCounter engineGaps("null", true), bareGaps("null2");
  if (!engineGaps.Ok() || !bareGaps.Ok()) return 1;
  std::this_thread::sleep_for(2500ms);  // a null sink takes a new stream up within its idle block
  std::atomic<bool> spin{true};
  std::vector<std::thread> loops;
  for (int i = 0; i < busy; ++i) {
    loops.emplace_back([&] {
      volatile std::uint64_t x = 0;
      while (spin.load(std::memory_order_relaxed)) x = x + 1;
    });
  }
  BareStream bare(show.folder / "audio" / "1.ogg", "null2");
  if (!bare.Ok()) std::fprintf(stderr, "the bare stream did not open\n");
  const auto before = clock->GetStats();
  engine->Play();
  const auto t0 = Clock::now();
  std::vector<double> toSilence, toSound;
  for (int s = 1; s <= static_cast<int>(seconds); ++s) {
    std::this_thread::sleep_until(t0 + std::chrono::seconds(s));
    if (s % 10 == 0 && s + 2 < static_cast<int>(seconds)) {
      engineGaps.Ignore(true);
      const auto stopAt = Clock::now();
      engine->Stop();
      std::this_thread::sleep_for(500ms);
      const auto silence = engineGaps.LastSilence();
      if (silence > stopAt) toSilence.push_back(std::chrono::duration<double, std::milli>(silence - stopAt).count());
      const auto playAt = Clock::now();
      engine->Play();
      std::this_thread::sleep_for(500ms);
      const auto sound = engineGaps.LastSound();
      if (sound > playAt) toSound.push_back(std::chrono::duration<double, std::milli>(sound - playAt).count());
      engineGaps.Ignore(false);
    }
    if (s % 60 == 0) {
      const auto e = engineGaps.Get(), b = bareGaps.Get();
      std::printf("  %4d s: engine %d gaps, bare stream %d gaps, underruns %llu\n", s, e.gaps, b.gaps,
                  static_cast<unsigned long long>(clock->GetStats().underruns - before.underruns));
      std::fflush(stdout);
    }
  }
  engineGaps.Ignore(true);
  const auto after = clock->GetStats();
  engine->Stop();
  spin.store(false);
  for (auto& t : loops) t.join();
  auto line = [](const char* who, const GapCounter::Result& r) {
    std::printf("%-14s %3d gaps (%.1f ms in all, the longest %.1f ms) in %.0f s heard\n", who, r.gaps, r.gapMs,
                r.longestMs, r.heardS);
  };
  std::printf("%.0f s beside %d busy threads on %u cores:\n", seconds, busy, std::thread::hardware_concurrency());
  line("engine", engineGaps.Get());
  line("bare stream", bareGaps.Get());
  std::printf("engine underruns %llu, latency at the end %.1f ms, silent fallback: %s\n",
              static_cast<unsigned long long>(after.underruns - before.underruns), after.latencyMs,
              after.silent ? "yes" : "no");
  if (!toSilence.empty()) Report("Stop() to silence heard", toSilence);
  if (!toSound.empty()) Report("Play() to sound heard", toSound);
  return 0;
}

// Amplitude of the `hz` component of `s` (Goertzel).
double Amplitude(const float* s, std::size_t n, double hz) {
  const double coefficient = 2.0 * std::cos(2.0 * std::numbers::pi * hz / 48000.0);
  double s1 = 0.0, s2 = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double s0 = s[i] + coefficient * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return n == 0 ? 0.0 : 2.0 * std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - coefficient * s1 * s2)) / double(n);
}

// Where bursts of `hz` begin in `left`, in milliseconds: runs of 2 ms windows
// where it sounds, apart by 5 ms or more; and how long it sounded in all.
struct Bursts {
  std::vector<double> at;
  double soundingMs = 0.0;
};
Bursts FindBursts(const std::vector<float>& left, double hz) {
  Bursts b;
  double last = -1e9;
  for (std::size_t from = 0; from + 96 <= left.size(); from += 48) {
    if (Amplitude(left.data() + from, 96, hz) < 0.2) continue;
    const double ms = static_cast<double>(from) / 48.0;
    if (ms - last >= 5.0) b.at.push_back(ms);
    b.soundingMs += 1.0;
    last = ms;
  }
  return b;
}

int ProbeBench(int jumps) {
  if (!HaveServer()) return 2;
  constexpr double kBurstHz = 3000.0;
  Show show(1, 16, true);
  // 440 Hz up to bar 9 (16 s), a 10 ms burst there, then silence.
  for (const auto& entry : fs::directory_iterator(show.folder / "audio")) {
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* sf = sf_open(entry.path().c_str(), SFM_WRITE, &info);
    if (!sf) return 1;
    std::vector<float> samples(48000 * 34);
    for (std::size_t i = 0; i < samples.size(); ++i) {
      const double t = static_cast<double>(i) / 48000.0;
      samples[i] = static_cast<float>(t < 16.0    ? 0.5 * std::sin(2.0 * std::numbers::pi * 440.0 * t)
                                      : t < 16.01 ? 0.8 * std::sin(2.0 * std::numbers::pi * kBurstHz * t)
                                                  : 0.0);
    }
    sf_writef_float(sf, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(sf);
  }
  auto clock = std::make_shared<vand::player::PulseClock>();
  auto engine = Engine(show, clock);
  if (clock->GetStats().silent) return 1;
  Monitor monitor;
  if (!monitor.Ok()) return 1;
  // The engine thread sleeps once in the jump's block: at its first playhead
  // at bar 9 or past it.
  struct Late {
    std::atomic<int> ms{0};
    std::atomic<bool> armed{false};
  } late;
  notify::EventObserver observer;
  observer.SetCallbackFunc(
      [](int, int value, const char*, void* context) {
        auto* l = static_cast<Late*>(context);
        if (value >= 16000 && l->armed.exchange(false)) std::this_thread::sleep_for(std::chrono::milliseconds(l->ms));
      },
      &late);
  observer.Register(notify::PlayerEvent::Playhead, 0);
  auto until = [&](bool heard) {
    for (int i = 0; i < 1000; ++i) {
      const auto chunk = monitor.Take(10);
      double sum = 0.0;
      for (float x : chunk) sum += double(x) * x;
      const double rms = std::sqrt(sum / double(chunk.size()));
      if (heard ? rms > 0.3 : rms < 1e-4) return true;
    }
    return false;
  };
  std::printf(
      "a jump to a single 10 ms burst, %d times for each delay of the engine thread in the jump's block\n"
      "(buffer %.0f ms at the start):\n",
      jumps, clock->GetStats().targetMs);
  for (const int delay : {0, 35, 50, 100, 200}) {
    int once = 0, repeated = 0, unheard = 0;
    double longest = 0.0;  // sounding, one jump
    std::string where;
    for (int j = 0; j < jumps; ++j) {
      engine->Stop();
      if (!until(false)) return 1;
      engine->Play();
      if (!until(true)) return 1;
      monitor.Take(300);
      late.ms.store(delay);
      late.armed.store(true);
      engine->SeekToBar("9");
      const Bursts bursts = FindBursts(monitor.Take(delay + 800.0), kBurstHz);
      longest = std::max(longest, bursts.soundingMs);
      // A 10 ms burst sounds in about 11 windows; a repeat joined to it, longer.
      const bool repeat = bursts.at.size() > 1 || bursts.soundingMs >= 16.0;
      if (bursts.at.empty()) {
        ++unheard;
      } else if (repeat) {
        ++repeated;
      } else {
        ++once;
      }
      if (bursts.at.size() > 1) {
        where += " [";
        for (std::size_t b = 1; b < bursts.at.size(); ++b) {
          where += (b > 1 ? " " : "") + std::to_string(static_cast<int>(std::lround(bursts.at[b] - bursts.at[0])));
        }
        where += " ms]";
      }
    }
    std::printf("  %3d ms late: heard once %2d, more than once %2d, not at all %2d; the longest sounding %.0f ms%s%s\n",
                delay, once, repeated, unheard, longest,
                where.empty() ? "" : "; repeats after the first:", where.c_str());
    std::fflush(stdout);
  }
  engine->Stop();
  return 0;
}

// A private sound server in `folder` (scripts/start-audio).
bool Server(const char* script, const QString& folder) {
  QProcess p;
  p.start(QStringLiteral(VAND_SCRIPTS_DIR "/") + script, {folder});
  return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

int StallBench(double seconds) {
  QTemporaryDir dir;
  const QString folder = dir.path() + "/audio";
  if (!Server("start-audio", folder)) {
    std::fprintf(stderr, "the private sound server did not start\n");
    return 1;
  }
  struct Stopper {
    QString folder;
    ~Stopper() { Server("stop-audio", folder); }
  } stopper{folder};
  auto pid = [&] {
    std::ifstream file((folder + "/runtime/pulse/pid").toStdString());
    pid_t p = 0;
    file >> p;
    return p;
  };
  Show show(1, static_cast<int>(seconds) + 30);
  vand::player::PulseClock::Settings settings;
  settings.server = "unix:" + folder.toStdString() + "/runtime/pulse/native";
  auto clock = std::make_shared<vand::player::PulseClock>(settings);
  auto engine = Engine(show, clock);
  if (clock->GetStats().silent) return 1;
  engine->Play();
  // The window's calls for `ms`, a device chosen every half second when
  // `choose`: the longest.
  int choice = 0;
  auto calls = [&](double ms, bool choose = true) {
    double longest = 0.0;
    const auto until =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(ms));
    for (int i = 0; Clock::now() < until; ++i) {
      const auto t0 = Clock::now();
      if (choose && i % 25 == 0) engine->SetOutputDeviceUid(++choice % 2 ? "null2" : "null");
      (void)clock->GetStats();
      (void)engine->GetOutputDeviceUid();
      (void)engine->IsOutputLost();
      longest = std::max(longest, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      std::this_thread::sleep_for(20ms);
    }
    return longest;
  };
  const double playing = calls(2000.0);
  const pid_t server = pid();
  kill(server, SIGSTOP);
  const double held = calls(seconds * 1000.0);
  kill(server, SIGCONT);
  const double after = calls(2000.0);
  Server("stop-audio", folder);
  const double gone = calls(3000.0);
  if (!Server("start-audio", folder)) return 1;
  const auto restarted = Clock::now();
  const double back = calls(6000.0, false);
  const auto stats = clock->GetStats();
  const double heardAfter = std::chrono::duration<double>(stats.soundStart - restarted).count();
  std::printf("the window's calls (device chosen every 0.5 s; stats, device and loss every 20 ms), longest:\n");
  std::printf("  playing                 %8.2f ms\n", playing);
  std::printf("  server held up %4.0f s   %8.2f ms\n", seconds, held);
  std::printf("  server going on         %8.2f ms\n", after);
  std::printf("  server gone             %8.2f ms\n", gone);
  std::printf("  server back             %8.2f ms (only asking)\n", back);
  std::printf("heard at the end: %s, on \"%s\"", stats.silent ? "no" : "yes", stats.device.c_str());
  if (!stats.silent) std::printf(", %.1f s after the server was back", heardAfter);
  std::printf("\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const std::string mode = argc > 1 ? argv[1] : "";
  auto number = [&](int i, double fallback) { return argc > i ? std::atof(argv[i]) : fallback; };
  if (mode == "render") return RenderBench(number(2, 60.0));
  if (mode == "callgrind" && argc > 2) return CallgrindBench(argv[2], number(3, 10.0));
  if (mode == "cue") return CueBench(static_cast<int>(number(2, 20)));
  if (mode == "underruns") return UnderrunBench(number(2, 60.0), number(3, 20.0), number(4, 5.0));
  if (mode == "memory") return MemoryBench();
  if (mode == "idle") return IdleBench(number(2, 10.0));
  if (mode == "stop") return StopBench(static_cast<int>(number(2, 20)));
  if (mode == "stall") return StallBench(number(2, 5.0));
  if (mode == "probe") return ProbeBench(static_cast<int>(number(2, 12)));
  if (mode == "gaps") return GapBench(number(2, 60.0), static_cast<int>(number(3, 6)), number(4, 20.0));
  std::fprintf(stderr,
               "usage: bench_audio render|callgrind plain|stretched|cue|underruns|memory|idle|stop|gaps|stall [N]\n");
  return 2;
}
