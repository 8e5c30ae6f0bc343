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
//   bench_audio cues [JUMPS [CHANGES [BUSY]]]
//                                     the application itself (BENCH_APP, else this build's pelorin2;
//                                     offscreen, or on the X display BENCH_DISPLAY; the demo show in
//                                     a private data folder, OSC on a port of its own) plays the Waltz beside BUSY busy
//                                     threads (default 6); the desk sends JUMPS jumps ("/vand/event/E3/go", default 20)
//                                     and CHANGES song changes ("/vand/song/N/play", default 20). Recorded on
//                                     null.monitor, per cue: the longest hole of exact zeros from the command to the
//                                     new place, whether the new place's first sound is heard twice, and the command to
//                                     the new place heard (its first sound as heard from a stop)
//   bench_audio appgaps [SECONDS [BUSY]]
//                                     the application as above plays the Waltz (its vamp, for
//                                     ever) beside BUSY busy threads; gaps counted on null.monitor
//   bench_audio firstgo [STARTS [BUSY [at-once]]]
//                                     fresh starts of the application as above (default 16), quiet and
//                                     beside BUSY busy threads (default 6): "/vand/song/2/play" sent
//                                     0.5 s after it says "****Opening port", to the first note heard
//                                     (above -40 dBFS on null.monitor), and the start to it; median,
//                                     max, and the starts never heard within 20 s. BENCH_APPS=A:B
//                                     takes turns between binaries, start by start; "at-once": the
//                                     command goes as soon as the port is bound, before the line
//   bench_audio controls [REPS [BUSY [DEPTHS]]]
//                                     beside BUSY busy threads (default 6), the buffer held at each of
//                                     DEPTHS (ms, with commas; default 20,320,1280,2000): call to a level
//                                     change heard, how late a 2 s fade is heard (1 dB down, less where
//                                     its curve has it), song skipped by Pause, 0.8 s, Continue, the
//                                     longest hole at a far jump, a stop's and a pause's call to silence,
//                                     a play 0.6 s after a stop to its first sound, the clicks at those
//                                     commands and the changes heard behind all the stream held;
//                                     then, held at 320 and 2000 ms, commands that meet a timed cue
//                                     (pause and continue, jump back, jump over it, stop): its sends
//                                     against those expected and how late after its place is heard,
//                                     the level where a jump lands with a volume change in the same
//                                     turn, a stop's call to silence, and the largest step (a click)
//   bench_audio meeting [REPS [BUSY]]
//                                     the second half of controls alone, with the largest step of each command
//   bench_audio appstop [STOPS [BUSY]]
//                                     the application as above plays the Waltz and the desk sends
//                                     /vand/stop, then /vand/pause, beside BUSY busy threads (default
//                                     0): datagram to silence on null.monitor (median, min, max) and
//                                     the largest step; and the song played 0.5 s after a stop, to its
//                                     first sound heard (VAND_OUTPUT_BUFFER_MS holds the application's
//                                     buffer at that depth)
//   bench_audio farjump [JUMPS [BUSY]]
//                                     beside BUSY busy threads (default 6), the buffer held at 2 s: a
//                                     change to a 20-minute song not yet decoded, then a jump 900 s
//                                     into it 0.3 or 1.0 s later (JUMPS of them, default 6, as a seek
//                                     while playing, and as many as the desk's GO of an event: pause,
//                                     seek, continue), the song read from the disk and from a slow share
//                                     (each read 20 ms and its size at 500 KB/s, one at a time): the
//                                     longest silence heard from the jump on, and the song's file opened
//                                     and read from the change until 20 s after the jump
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
#include <map>
#include <mutex>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <csignal>
#include <deque>
#include <fstream>
#include <functional>
#include <sstream>

#include <pulse/simple.h>
#include <sndfile.h>

#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "CL/ChangeLog.h"
#include "CL/Events.h"
#include "DemoShow.h"
#include "EngineBench.h"
#include "notify/EventObserver.h"
#include "vand_pelorin/ManualAudioClock.h"
#include "vand_pelorin/PulseClock.h"
#include "vand_pelorin/SongFiles.h"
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
// Records `sink`'s monitor, stereo floats at 48 kHz in 10 ms fragments.
pa_simple* RecordMonitor(const std::string& sink, const char* name) {
  pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 48000, 2};
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.fragsize = 8 * 480;
  const std::string source = sink + ".monitor";
  return pa_simple_new(nullptr, "bench_audio", PA_STREAM_RECORD, source.c_str(), name, &spec, nullptr, &attr, nullptr);
}

// Reads the sink's monitor in 10 ms fragments on a thread of its own.
class GapCounter {
 public:
  explicit GapCounter(const std::string& sink, bool verbose = false) : name_(sink), verbose_(verbose) {
    stream_ = RecordMonitor(sink, "gaps");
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

// --- the running application ---------------------------------------------

// The application's pid while it runs: ended with the bench, however the
// bench ends.
std::atomic<pid_t> g_appPid{0};

void EndOnSignal(int sig) {
  const pid_t app = g_appPid.load();
  if (app > 0) kill(app, SIGTERM);
  _exit(128 + sig);
}

// The application as a crew runs it: the real binary (BENCH_APP, else this
// build's), offscreen, on the demo show in a private data folder, its OSC on
// a port of its own; the desk's commands are datagrams to that port. Ended
// (terminated, then killed) when this goes; it dies with the bench too.
class App {
 public:
  // `watchOutput`: its standard output is read, and the moment it says it
  // opened its OSC port is kept (Opened()); with `untilBound`, the moment
  // its port is bound instead, read from the kernel's tables.
  // `program`: that binary in place of the one named above.
  explicit App(bool watchOutput = false, const QString& program = {}, bool untilBound = false) {
    const char* given = std::getenv("BENCH_APP");
    const QString binary = !program.isEmpty() ? program : QString::fromUtf8(given && *given ? given : VAND_APP_PATH);
    home_ = dir_.path();
    const fs::path data = fs::path(home_.toStdString()) / "pelorin";
    QProcess demo;
    demo.start(
        QStringLiteral(VAND_MAKE_DEMO_SHOW_PATH),
        {QStringLiteral("--if-missing"), QStringLiteral("--data-folder"), QString::fromStdString(data.string())});
    if (!demo.waitForFinished(120000) || demo.exitCode() != 0) {
      std::fprintf(stderr, "the demo show was not installed\n");
      return;
    }
    port_ = FreeUdpPort();
    std::ofstream(data / "osc_settings.vand")
        << "{\n    \"oscEnabled\": true,\n    \"oscListenPort\": " << port_ << ",\n    \"version\": \"1.0\"\n}\n";
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home_);
    // BENCH_DISPLAY: on that X display, as scripts/run starts it without one.
    const QString display = qEnvironmentVariable("BENCH_DISPLAY");
    if (display.isEmpty()) {
      environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    } else {
      environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
      environment.insert(QStringLiteral("DISPLAY"), display);
    }
    environment.insert(QStringLiteral("QT_QUICK_CONTROLS_STYLE"), QStringLiteral("Basic"));
    process_.setProcessEnvironment(environment);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (!watchOutput) process_.setStandardOutputFile(QProcess::nullDevice());
    process_.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    started_ = Clock::now();
    process_.start(binary, {});
    if (!process_.waitForStarted(10000)) {
      std::fprintf(stderr, "%s did not start\n", qPrintable(binary));
      return;
    }
    g_appPid.store(static_cast<pid_t>(process_.processId()));
    std::signal(SIGINT, EndOnSignal);
    std::signal(SIGTERM, EndOnSignal);
    std::signal(SIGHUP, EndOnSignal);
    socket_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    // Its OSC port is taken once the show is open.
    const auto until = Clock::now() + 60s;
    const QByteArray line = "****Opening port " + QByteArray::number(port_);
    QByteArray output;
    while (Clock::now() < until && process_.state() == QProcess::Running) {
      if (watchOutput) {
        if (process_.waitForReadyRead(untilBound ? 0 : 2)) output += process_.readAllStandardOutput();
        if (untilBound ? PortBound(port_) : output.contains(line)) {
          opened_ = Clock::now();
          ok_ = true;
          return;
        }
        continue;
      }
      if (PortTaken(port_)) {
        ok_ = true;
        return;
      }
      process_.waitForFinished(100);
    }
    std::fprintf(stderr, "the application did not open its OSC port %u\n", port_);
  }
  ~App() {
    if (socket_ >= 0) ::close(socket_);
    if (process_.state() != QProcess::NotRunning) {
      process_.terminate();
      if (!process_.waitForFinished(10000)) {
        process_.kill();
        process_.waitForFinished(5000);
      }
    }
    g_appPid.store(0);
  }
  bool Ok() const { return ok_ && process_.state() == QProcess::Running; }
  // How it ended, when it did.
  std::string Ended() {
    if (process_.state() == QProcess::Running) return "it runs";
    return process_.exitStatus() == QProcess::CrashExit ? "it crashed (" + process_.errorString().toStdString() + ")"
                                                        : "it exited with " + std::to_string(process_.exitCode());
  }
  fs::path ShowFolder() const { return fs::path(home_.toStdString()) / "pelorin" / "shows" / "demo"; }
  // When the process was started, and when it said it opened its OSC port
  // (watchOutput only).
  Clock::time_point Started() const { return started_; }
  Clock::time_point Opened() const { return opened_; }
  pid_t Pid() const { return g_appPid.load(); }

  // An OSC message without arguments, as a desk sends it.
  void Send(const std::string& address) const {
    std::string packet = address;
    packet.append(4 - address.size() % 4, '\0');
    packet.append(",\0\0\0", 4);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port_);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(socket_, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
  }

 private:
  static quint16 FreeUdpPort() {
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(a);
    quint16 port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &size) == 0) {
      port = ntohs(a.sin_port);
    }
    ::close(s);
    return port;
  }
  // Some socket is bound to the port, as the kernel's tables say (a probe
  // bind could make the application's own bind fail).
  static bool PortBound(quint16 port) {
    char local[16];
    std::snprintf(local, sizeof(local), ":%04X ", port);
    for (const char* table : {"/proc/net/udp", "/proc/net/udp6"}) {
      std::ifstream file(table);
      std::string row;
      std::getline(file, row);  // header
      while (std::getline(file, row)) {
        std::istringstream fields(row);
        std::string slot, address;
        fields >> slot >> address;
        if ((address + ' ').find(local) != std::string::npos) return true;
      }
    }
    return false;
  }
  static bool PortTaken(quint16 port) {
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    const bool taken = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0;
    ::close(s);
    return taken;
  }

  QTemporaryDir dir_;
  QString home_;
  QProcess process_;
  Clock::time_point started_, opened_;
  quint16 port_ = 0;
  int socket_ = -1;
  bool ok_ = false;
};

// `n` threads spinning until this goes.
class BusyLoops {
 public:
  explicit BusyLoops(int n) {
    for (int i = 0; i < n; ++i) {
      loops_.emplace_back([this] {
        volatile std::uint64_t x = 0;
        while (spin_.load(std::memory_order_relaxed)) x = x + 1;
      });
    }
  }
  ~BusyLoops() {
    spin_.store(false);
    for (auto& t : loops_) t.join();
  }

 private:
  std::atomic<bool> spin_{true};
  std::vector<std::thread> loops_;
};

// Everything a sink plays (its monitor, stereo, 10 ms fragments read on a
// thread of its own), and when each fragment was heard: a moment's place in
// the recording, worked out from the fragments around it.
class Tape {
 public:
  explicit Tape(const std::string& sink) {
    stream_ = RecordMonitor(sink, "tape");
    if (stream_) thread_ = std::thread([this] { Run(); });
  }
  ~Tape() {
    run_.store(false);
    if (thread_.joinable()) thread_.join();
    if (stream_) pa_simple_free(stream_);
  }
  bool Ok() const { return stream_ != nullptr; }

  // The frame heard at `t`; negative before the tape began.
  std::int64_t FrameAt(Clock::time_point t) const {
    std::lock_guard lock(mutex_);
    std::vector<double> guesses;
    for (const Mark& m : marks_) {
      const double ms = std::chrono::duration<double, std::milli>(t - m.at).count();
      if (std::abs(ms) < 100.0) guesses.push_back(static_cast<double>(m.frame) + ms * 48.0);
    }
    if (guesses.empty()) return -1;
    std::nth_element(guesses.begin(), guesses.begin() + guesses.size() / 2, guesses.end());
    return std::llround(guesses[guesses.size() / 2]);
  }
  std::int64_t Frames() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::int64_t>(samples_.size() / 2);
  }
  // Frames [from, to) (stereo, interleaved), clipped to what was recorded.
  std::vector<float> Slice(std::int64_t from, std::int64_t to) const {
    std::lock_guard lock(mutex_);
    const std::int64_t n = static_cast<std::int64_t>(samples_.size() / 2);
    from = std::clamp<std::int64_t>(from, 0, n);
    to = std::clamp<std::int64_t>(to, from, n);
    return {samples_.begin() + 2 * from, samples_.begin() + 2 * to};
  }

 private:
  struct Mark {
    std::int64_t frame;  // the end of a fragment
    Clock::time_point at;
  };
  void Run() {
    std::vector<float> chunk(480 * 2);
    while (run_.load()) {
      if (pa_simple_read(stream_, chunk.data(), chunk.size() * sizeof(float), nullptr) < 0) return;
      const auto returned = Clock::now();
      const double unreadMs = static_cast<double>(pa_simple_get_latency(stream_, nullptr)) / 1000.0;
      std::lock_guard lock(mutex_);
      samples_.insert(samples_.end(), chunk.begin(), chunk.end());
      marks_.push_back({static_cast<std::int64_t>(samples_.size() / 2),
                        returned - std::chrono::duration_cast<Clock::duration>(
                                       std::chrono::duration<double, std::milli>(unreadMs))});
      if (marks_.size() > 2000) marks_.erase(marks_.begin(), marks_.begin() + 1000);
    }
  }
  pa_simple* stream_ = nullptr;
  std::thread thread_;
  std::atomic<bool> run_{true};
  mutable std::mutex mutex_;
  // Appended to without moving what it holds: a vector's growth copied the
  // whole recording under the lock, and held up the caller that asks where
  // the tape is (and the command it was about to send) for up to half a
  // second beside busy loops.
  std::deque<float> samples_;
  std::deque<Mark> marks_;
};

// The normalised correlation of `pattern` (mono) with the left channel of
// `stereo` from frame `at`.
double Likeness(const std::vector<float>& pattern, const std::vector<float>& stereo, std::size_t at) {
  double xy = 0.0, xx = 0.0, yy = 0.0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const double x = pattern[i], y = stereo[2 * (at + i)];
    xy += x * y;
    xx += x * x;
    yy += y * y;
  }
  return xx > 0.0 && yy > 0.0 ? xy / std::sqrt(xx * yy) : 0.0;
}

// Where `pattern` is heard in `stereo` (its left channel), from the start:
// each place alike enough, the best of its neighbourhood, in order.
// The same frames played again match to the last bit (1.0000); the music
// elsewhere near a cue stays below 0.96.
constexpr double kSame = 0.99;
// The new place heard shaped otherwise (a fade over it).
constexpr double kReshaped = 0.8;

std::vector<std::size_t> Places(const std::vector<float>& pattern, const std::vector<float>& stereo,
                                double kAlike = kSame) {
  const std::size_t frames = stereo.size() / 2;
  std::vector<std::size_t> found;
  if (frames < pattern.size()) return found;
  std::size_t best = 0;
  double bestLikeness = 0.0;
  for (std::size_t at = 0; at + pattern.size() <= frames; ++at) {
    const double l = Likeness(pattern, stereo, at);
    if (l >= kAlike && (bestLikeness == 0.0 || at - best < 48)) {
      if (l > bestLikeness) {
        best = at;
        bestLikeness = l;
      }
    } else if (bestLikeness > 0.0 && at - best >= 48) {
      found.push_back(best);
      bestLikeness = 0.0;
      if (l >= kAlike) {
        best = at;
        bestLikeness = l;
      }
    }
  }
  if (bestLikeness > 0.0) found.push_back(best);
  return found;
}

// The longest run of frames that are exactly zero in both channels, in ms.
double LongestHoleMs(const std::vector<float>& stereo) {
  std::size_t run = 0, longest = 0;
  for (std::size_t i = 0; i + 1 < stereo.size(); i += 2) {
    run = stereo[i] == 0.0f && stereo[i + 1] == 0.0f ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return static_cast<double>(longest) / 48.0;
}

// Sleeps while the Qt event loop of the bench turns (the QProcess).
void Wait(std::chrono::milliseconds ms) {
  const auto until = Clock::now() + ms;
  while (Clock::now() < until) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::min<Clock::duration>(5ms, until - Clock::now()));
  }
}

std::int64_t UntilLouder(const Tape& tape, std::int64_t from, float level, std::chrono::milliseconds patience);

// Waits until `tape` hears sound after frame `from`; the first frame heard.
std::int64_t UntilHeard(const Tape& tape, std::int64_t from, std::chrono::milliseconds patience) {
  return UntilLouder(tape, from, 0.0f, patience);
}

int Gone(App& app) {
  std::fprintf(stderr, "the application ended: %s\n", app.Ended().c_str());
  return 1;
}

int AppGapBench(double seconds, int busy) {
  if (!HaveServer()) return 2;
  App app;
  if (!app.Ok()) return 1;
  GapCounter gaps("null", true);
  if (!gaps.Ok()) return 1;
  gaps.Ignore(true);
  Wait(2500ms);  // a null sink takes a new stream up within its idle block
  BusyLoops loops(busy);
  // The Waltz vamps for ever.
  app.Send("/vand/song/2/play");
  Wait(1500ms);
  gaps.Ignore(false);
  const auto t0 = Clock::now();
  for (int s = 1; s <= static_cast<int>(seconds); ++s) {
    Wait(std::chrono::duration_cast<std::chrono::milliseconds>(t0 + std::chrono::seconds(s) - Clock::now()));
    if (!app.Ok()) {
      std::fprintf(stderr, "after %d s: ", s);
      return Gone(app);
    }
    if (s % 60 == 0) {
      std::printf("  %4d s: %d gaps\n", s, gaps.Get().gaps);
      std::fflush(stdout);
    }
  }
  gaps.Ignore(true);
  const auto r = gaps.Get();
  std::printf("the application (offscreen, the demo Waltz) for %.0f s beside %d busy threads on %u cores:\n", seconds,
              busy, std::thread::hardware_concurrency());
  std::printf("%d gaps (%.1f ms in all, the longest %.1f ms) in %.0f s heard\n", r.gaps, r.gapMs, r.longestMs,
              r.heardS);
  app.Send("/vand/stop");
  Wait(500ms);
  return 0;
}

// Waits until `tape` hears a frame above `level` after frame `from`; the
// first such frame, or -1.
std::int64_t UntilLouder(const Tape& tape, std::int64_t from, float level, std::chrono::milliseconds patience) {
  const auto until = Clock::now() + patience;
  std::int64_t looked = std::max<std::int64_t>(from, 0);
  while (Clock::now() < until) {
    const std::int64_t end = tape.Frames();
    const auto part = tape.Slice(looked, end);
    for (std::size_t i = 0; i + 1 < part.size(); i += 2) {
      if (std::abs(part[i]) > level || std::abs(part[i + 1]) > level) return looked + static_cast<std::int64_t>(i / 2);
    }
    looked = end;
    Wait(10ms);
  }
  return -1;
}

// Fresh starts of the application, each sent "/vand/song/2/play" half a
// second after it said it opened its OSC port (`atOnce`: as soon as its port
// is bound): the command to the first frame above -40 dBFS on null.monitor,
// and the start to that note. `busy` threads spin from before the start to
// the end of each run. BENCH_APPS (binaries separated by ':') takes turns,
// start by start, so that each meets the same load.
int FirstGoBench(int starts, int busy, bool atOnce) {
  if (!HaveServer()) return 2;
  Tape tape("null");
  if (!tape.Ok()) return 1;
  Wait(2500ms);                    // a null sink takes a new stream up within its idle block
  constexpr float kLevel = 0.01f;  // -40 dBFS
  constexpr auto kPatience = 20s;
  QStringList programs = qEnvironmentVariable("BENCH_APPS").split(':', Qt::SkipEmptyParts);
  if (programs.isEmpty()) programs << QString();
  struct Figures {
    std::vector<double> opening, heard, startToNote;
    int never = 0, failed = 0;
  };
  for (const int loops : {0, busy}) {
    std::vector<Figures> figures(static_cast<std::size_t>(programs.size()));
    for (int i = 0; i < starts; ++i) {
      for (int p = 0; p < programs.size(); ++p) {
        Figures& f = figures[static_cast<std::size_t>(p)];
        BusyLoops spin(loops);
        App app(true, programs[p], atOnce);
        if (!app.Ok()) {
          ++f.failed;
          std::fprintf(stderr, "start %d: the application did not open its port (%s)\n", i + 1, app.Ended().c_str());
          continue;
        }
        f.opening.push_back(std::chrono::duration<double, std::milli>(app.Opened() - app.Started()).count());
        if (!atOnce) Wait(std::chrono::duration_cast<std::chrono::milliseconds>(app.Opened() + 500ms - Clock::now()));
        const auto sent = Clock::now();
        app.Send("/vand/song/2/play");
        std::int64_t from = tape.FrameAt(sent);
        if (from < 0) from = tape.Frames();
        const std::int64_t first = UntilLouder(tape, from, kLevel, kPatience);
        if (first < 0) {
          ++f.never;
          std::fprintf(stderr, "start %d: not heard within %lld s (%s)\n", i + 1,
                       static_cast<long long>(kPatience.count()), app.Ended().c_str());
          // BENCH_STACKS: the stacks of an application that is not heard, to this file.
          if (const char* stacks = std::getenv("BENCH_STACKS"); stacks && *stacks && app.Pid() > 0) {
            const std::string command =
                "gdb -p " + std::to_string(app.Pid()) + " -batch -ex 'thread apply all bt' >> '" + stacks + "' 2>&1";
            if (std::system(command.c_str()) != 0) std::fprintf(stderr, "gdb failed\n");
          }
        } else {
          const double ms = static_cast<double>(first - from) / 48.0;
          f.heard.push_back(ms);
          f.startToNote.push_back(std::chrono::duration<double, std::milli>(sent - app.Started()).count() + ms);
        }
        app.Send("/vand/stop");
        Wait(300ms);
      }
    }
    for (int p = 0; p < programs.size(); ++p) {
      const Figures& f = figures[static_cast<std::size_t>(p)];
      std::printf(
          "%s%s:\n", programs.size() > 1 ? qPrintable(programs[p] + ", ") : "",
          (std::string("fresh start, \"/vand/song/2/play\" ") +
           (atOnce ? "as soon as its port is bound" : "0.5 s after \"****Opening port\"") + ", beside " +
           std::to_string(loops) + " busy threads on " + std::to_string(std::thread::hardware_concurrency()) + " cores")
              .c_str());
      if (!f.opening.empty()) Report(atOnce ? "  start to the port bound" : "  start to the port opened", f.opening);
      if (!f.heard.empty()) Report("  command to the first note heard", f.heard);
      if (!f.startToNote.empty()) Report("  start to the first note heard", f.startToNote);
      std::printf("  %d starts: %zu heard, %d never heard (within %lld s), %d did not open their port\n", starts,
                  f.heard.size(), f.never, static_cast<long long>(kPatience.count()), f.failed);
    }
    std::fflush(stdout);
  }
  return 0;
}

// A cue and what it should be heard to start with.
struct Cue {
  const char* name;
  std::string address;
  std::vector<float> start;   // the first sound of the new place (left channel), from `kStartSkipMs` in
  double ownSilenceMs = 0.0;  // exact zeros the new place itself begins with
};

// The exact zeros (in both channels) an audio file begins with, in ms.
double LeadingSilenceMs(const fs::path& file) {
  SF_INFO info{};
  SNDFILE* f = sf_open(file.c_str(), SFM_READ, &info);
  if (!f) return 0.0;
  std::vector<float> frames(static_cast<std::size_t>(info.channels) * 4800);
  const sf_count_t got = sf_readf_float(f, frames.data(), 4800);
  sf_close(f);
  sf_count_t zeros = 0;
  for (; zeros < got; ++zeros) {
    const auto* frame = &frames[static_cast<std::size_t>(zeros * info.channels)];
    if (std::any_of(frame, frame + info.channels, [](float x) { return x != 0.0f; })) break;
  }
  return static_cast<double>(zeros) * 1000.0 / info.samplerate;
}
// The first milliseconds of a new place are mixed with the old sound's fade.
constexpr double kStartSkipMs = 4.0;
constexpr double kStartMs = 10.0;

// The new place's first sound, heard from a stop: the cue is sent with
// nothing playing.
bool Learn(App& app, const Tape& tape, Cue& cue, const std::string& before) {
  app.Send("/vand/stop");
  Wait(800ms);
  if (!before.empty()) {
    app.Send(before);
    Wait(300ms);
    app.Send("/vand/stop");
    Wait(800ms);
  }
  const std::int64_t from = tape.Frames();
  app.Send(cue.address);
  const std::int64_t heard = UntilHeard(tape, from, 5000ms);
  if (heard < 0) return false;
  Wait(300ms);
  const auto skip = static_cast<std::int64_t>(kStartSkipMs * 48.0);
  const auto part = tape.Slice(heard + skip, heard + skip + static_cast<std::int64_t>(kStartMs * 48.0));
  cue.start.clear();
  for (std::size_t i = 0; i < part.size(); i += 2) cue.start.push_back(part[i]);
  return cue.start.size() == static_cast<std::size_t>(kStartMs * 48.0);
}

int AppCueBench(int jumps, int changes, int busy) {
  if (!HaveServer()) return 2;
  App app;
  if (!app.Ok()) return 1;
  Tape tape("null");
  if (!tape.Ok()) return 1;
  Wait(2500ms);  // a null sink takes a new stream up within its idle block
  // The Waltz's vamp (bars 3 to 5, for ever) begins at its marker E3.
  Cue jump{"jump", "/vand/event/E3/go", {}};
  Cue toOverture{"song 1", "/vand/song/1/play", {}, LeadingSilenceMs(app.ShowFolder() / "audio" / "01-overture.ogg")};
  Cue toWaltz{"song 2", "/vand/song/2/play", {}, LeadingSilenceMs(app.ShowFolder() / "audio" / "02-waltz.ogg")};
  if (!Learn(app, tape, toWaltz, "/vand/song/1/play") || !Learn(app, tape, toOverture, "/vand/song/2/play") ||
      !Learn(app, tape, jump, "/vand/song/2/play")) {
    std::fprintf(stderr, "the cues' new places were not heard from a stop\n");
    return 1;
  }
  app.Send("/vand/stop");
  Wait(800ms);
  BusyLoops loops(busy);
  app.Send("/vand/song/2/play");
  Wait(4000ms);
  struct Heard {
    const char* name;
    double holeMs = 0.0;
    double toNewMs = -1.0;  // negative: not heard
    int times = 0;          // the new place's first sound heard this often
    bool reshaped = false;  // heard only shaped otherwise than from a stop
  };
  std::vector<Heard> heard;
  auto run = [&](const Cue& cue) {
    const auto at = Clock::now();
    app.Send(cue.address);
    Wait(2000ms);
    const std::int64_t call = tape.FrameAt(at);
    Heard h{cue.name};
    if (call < 0) {
      heard.push_back(h);
      return;
    }
    // Up to 1.5 s for the new place, then 400 ms to hear it again.
    const auto after = tape.Slice(call, call + 48 * 1900);
    auto places = Places(cue.start, after);
    h.times = static_cast<int>(places.size());
    if (places.empty()) {
      places = Places(cue.start, after, kReshaped);
      h.reshaped = !places.empty();
    }
    // Holes from just before the command up to where the new place's own
    // sound begins (its own silence is no hole).
    std::int64_t end = 48 * 1500;
    if (!places.empty()) {
      const std::size_t first = places.front();
      h.toNewMs = (static_cast<double>(first) - kStartSkipMs * 48.0) / 48.0;
      if (!h.reshaped) {
        h.times = static_cast<int>(
            std::count_if(places.begin(), places.end(), [&](std::size_t p) { return p < first + 48 * 400; }));
      }
      end = static_cast<std::int64_t>(first) - std::llround((kStartSkipMs + cue.ownSilenceMs) * 48.0);
    }
    h.holeMs = LongestHoleMs(tape.Slice(call - 48 * 20, call + end));
    std::printf("  %-7s hole %6.1f ms  new place heard %s  its first sound heard %d time%s%s\n", cue.name, h.holeMs,
                h.toNewMs < 0.0 ? "never " : (std::to_string(std::lround(h.toNewMs)) + " ms").c_str(), h.times,
                h.times == 1 ? "" : "s", h.reshaped ? " (the new place heard faded otherwise)" : "");
    std::fflush(stdout);
    heard.push_back(h);
  };
  std::printf(
      "cues in the application beside %d busy threads on %u cores (song 1 begins with %.1f ms of its own "
      "silence, song 2 with %.1f ms; not counted as holes):\n",
      busy, std::thread::hardware_concurrency(), toOverture.ownSilenceMs, toWaltz.ownSilenceMs);
  // Each jump 3.5 s after the last: 1 s into the vamp's 2.5 s, away from its start.
  for (int i = 0; i < jumps; ++i) {
    run(jump);
    Wait(1500ms);
    if (!app.Ok()) return Gone(app);
  }
  for (int i = 0; i < changes; ++i) {
    run(i % 2 == 0 ? toOverture : toWaltz);
    if (!app.Ok()) return Gone(app);
  }
  app.Send("/vand/stop");
  Wait(500ms);
  auto summary = [&](const char* what, const std::function<bool(const Heard&)>& which) {
    std::vector<double> holes, toNew;
    int repeats = 0, never = 0, over = 0, reshaped = 0;
    for (const Heard& h : heard) {
      if (!which(h)) continue;
      holes.push_back(h.holeMs);
      if (h.holeMs > 10.0) ++over;
      if (h.toNewMs < 0.0) {
        ++never;
      } else {
        toNew.push_back(h.toNewMs);
      }
      if (h.times > 1) ++repeats;
      if (h.reshaped) ++reshaped;
    }
    if (holes.empty()) return;
    std::sort(holes.begin(), holes.end());
    std::sort(toNew.begin(), toNew.end());
    std::printf("%-13s %2zu cues: hole median %5.1f ms max %5.1f (%d over 10 ms); repeated %d", what, holes.size(),
                holes[holes.size() / 2], holes.back(), over, repeats);
    if (!toNew.empty()) {
      std::printf("; command -> new place median %5.1f ms max %6.1f", toNew[toNew.size() / 2], toNew.back());
    }
    if (reshaped) std::printf("; %d heard faded otherwise", reshaped);
    if (never) std::printf("; %d never heard", never);
    std::printf("\n");
  };
  summary("jumps", [](const Heard& h) { return std::string(h.name) == "jump"; });
  summary("song changes", [](const Heard& h) { return std::string(h.name) != "jump"; });
  summary("all", [](const Heard&) { return true; });
  return 0;
}

}  // namespace

// A show of one song whose audio is a 440 Hz tone rising steadily in level
// (0.02 at the start, 0.01 more each second): the level heard tells the
// place heard, to a millisecond.
constexpr double kRiseFrom = 0.02, kRisePerS = 0.01;
void WriteRisingTone(const Show& show, double seconds) {
  for (const auto& entry : fs::directory_iterator(show.folder / "audio")) {
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(entry.path().c_str(), SFM_WRITE, &info);
    if (!f) continue;
    std::vector<float> block(4800 * 2);
    const auto frames = static_cast<std::int64_t>(seconds * 48000.0);
    for (std::int64_t n = 0; n < frames; n += 4800) {
      for (std::int64_t i = 0; i < 4800; ++i) {
        const double t = static_cast<double>(n + i) / 48000.0;
        block[2 * i] = block[2 * i + 1] =
            static_cast<float>((kRiseFrom + kRisePerS * t) * std::sin(2.0 * std::numbers::pi * 440.0 * t));
      }
      sf_writef_float(f, block.data(), 4800);
    }
    sf_close(f);
  }
}

// The tone's level in 2 ms steps over `left` (25 ms windows, eleven periods
// of the tone, centred).
constexpr std::size_t kLevelWindow = 1200;
std::vector<double> LevelTrace(const std::vector<float>& left) {
  std::vector<double> out;
  for (std::size_t from = 0; from + kLevelWindow <= left.size(); from += 96) {
    out.push_back(Amplitude(left.data() + from, kLevelWindow, 440.0));
  }
  return out;
}
// The time (ms from the start of the trace's recording) of trace step `i`.
double TraceMs(std::size_t i) { return static_cast<double>(i) * 2.0 + 12.5; }
// The place in the song (ms) heard at sample `at` of `left`, from the
// level of the window ending there (the window's centre plus the rest).
double PlaceEndingAt(const std::vector<float>& left, std::size_t at) {
  const double level = Amplitude(left.data() + at - kLevelWindow, kLevelWindow, 440.0);
  return (level - kRiseFrom) / kRisePerS * 1000.0 + kLevelWindow / 2.0 / 48.0;
}
double PlaceStartingAt(const std::vector<float>& left, std::size_t at) {
  const double level = Amplitude(left.data() + at, kLevelWindow, 440.0);
  return (level - kRiseFrom) / kRisePerS * 1000.0 - kLevelWindow / 2.0 / 48.0;
}

// Records a sink's monitor: stereo, and the left channel.
struct Take {
  std::vector<float> stereo, left;
};
Take Record(pa_simple* monitor, double ms) {
  Take t;
  t.stereo.resize(static_cast<std::size_t>(ms * 48.0) * 2);
  pa_simple_read(monitor, t.stereo.data(), t.stereo.size() * sizeof(float), nullptr);
  t.left.resize(t.stereo.size() / 2);
  for (std::size_t i = 0; i < t.left.size(); ++i) t.left[i] = t.stereo[2 * i];
  return t;
}
// Reads the monitor up to what it captures now and returns what is still
// unread, in ms: two reads in a row that had to wait tell it (nothing), as
// the server's own estimate lags on a busy machine.
double CaughtUp(pa_simple* monitor) {
  std::vector<float> chunk(240 * 2);
  for (int i = 0, waited = 0; i < 400; ++i) {
    const auto before = Clock::now();
    if (pa_simple_read(monitor, chunk.data(), chunk.size() * sizeof(float), nullptr) < 0) break;
    waited = Clock::now() - before >= 3ms ? waited + 1 : 0;
    if (waited == 2) return 0.0;
  }
  return static_cast<double>(pa_simple_get_latency(monitor, nullptr)) / 1000.0;
}

// Beside `busy` busy loops, with the buffer held at 20, 320 and 1280 ms:
// from the call to the level change heard (volume to half), from the call to
// the fade heard (a 2 s fade: the time its level is 1 dB down, less where the
// curve has it), how much song Pause, 0.8 s, Continue skips (from the level
// heard), and the longest hole at a far jump.
int ControlsBench(int reps, int busy, const std::vector<double>& depths) {
  if (!HaveServer()) return 2;
  Show show(1, 40, true);
  WriteRisingTone(show, 82.0);
  BusyLoops loops(busy);
  std::printf("controls beside %d busy threads on %u cores, %d of each:\n", busy, std::thread::hardware_concurrency(),
              reps);
  for (double depth : depths) {
    vand::player::PulseClock::Settings settings;
    settings.targetMs = depth;
    settings.maxTargetMs = depth;
    auto clock = std::make_shared<vand::player::PulseClock>(settings);
    auto engine = Engine(show, clock);
    engine->SetOutputDeviceUid("null");
    engine->WaitUntilSettled(20s);
    pa_simple* monitor = RecordMonitor("null", "controls");
    if (!monitor || clock->GetStats().silent) return 1;
    std::vector<double> level, fade, skip, hole, fromStop, stop, pause;
    int dry = 0;
    // Commands judged for a click, those with one, and the largest step
    // against the signal's own.
    int judged = 0, clicks = 0;
    double worstStep = 0.0;
    const auto firstStats = clock->GetStats();
    // The largest step of `left` within `windowMs` of `fromMs` against the
    // tone's own largest at full level, `placeS` into the song, a second on;
    // a step more than half as large again is a click.
    auto judgeSteps = [&](const std::vector<float>& left, double placeS, double fromMs, double windowMs) {
      const auto at = [&](double ms) {
        return std::clamp<std::size_t>(static_cast<std::size_t>(std::max(0.0, ms) * 48.0), 0, left.size());
      };
      const double own = (kRiseFrom + kRisePerS * (placeS + 1.0)) * 2.0 * std::numbers::pi * 440.0 / 48000.0;
      double step = 0.0;
      for (std::size_t i = std::max<std::size_t>(1, at(fromMs)); i < at(fromMs + windowMs); ++i) {
        step = std::max(step, double(std::abs(left[i] - left[i - 1])));
      }
      ++judged;
      worstStep = std::max(worstStep, step / own);
      if (step > 1.5 * own) ++clicks;
    };
    auto play = [&](std::uint32_t tick) {
      engine->Stop();
      engine->SetVolume(1.0);
      engine->Seek(tick);
      engine->Play();
      const auto until = Clock::now() + 5s;
      while (clock->GetStats().latencyMs < depth * 0.4 && Clock::now() < until) std::this_thread::sleep_for(10ms);
      Record(monitor, 300);
    };
    for (int r = 0; r < reps; ++r) {
      // Level change.
      play(2000);
      auto before = clock->GetStats();
      double queued = CaughtUp(monitor);
      engine->SetVolume(0.5);
      auto t = Record(monitor, queued + 600);
      auto trace = LevelTrace(t.left);
      const double full = trace.empty() ? 0.0 : trace.front();
      for (std::size_t i = 0; i < trace.size(); ++i) {
        if (trace[i] < full * 0.75) {
          level.push_back(TraceMs(i) - queued);
          break;
        }
      }
      judgeSteps(t.left, 2.5, queued, 500.0);
      if (clock->GetStats().underruns != before.underruns) ++dry;
      // Fade start.
      play(8000);
      before = clock->GetStats();
      queued = CaughtUp(monitor);
      engine->Fade({}, 2.0f);
      t = Record(monitor, queued + 1500);
      trace = LevelTrace(t.left);
      const double start = trace.empty() ? 0.0 : trace.front();
      const double expected = 2000.0 * std::acos(std::pow(10.0, -1.0 / 20.0)) * 2.0 / std::numbers::pi;
      for (std::size_t i = 0; i < trace.size(); ++i) {
        // Against the level the tone would have risen to unfaded.
        const double unfaded = start + kRisePerS * (TraceMs(i) - TraceMs(0)) / 1000.0;
        if (trace[i] < unfaded * std::pow(10.0, -1.0 / 20.0)) {
          fade.push_back(TraceMs(i) - queued - expected);
          break;
        }
      }
      if (clock->GetStats().underruns != before.underruns) ++dry;
      // Pause, 0.8 s, Continue: the place heard last before the pause and
      // first after the continue.
      play(14000);
      before = clock->GetStats();
      queued = CaughtUp(monitor);
      engine->Pause(false);
      std::this_thread::sleep_for(800ms);
      engine->Continue();
      t = Record(monitor, queued + 800 + 1500);
      {
        // Where the sound ends (100 ms of silence follow) and starts again;
        // the place 10 ms inside each, carried to the edge.
        const auto& l = t.left;
        std::size_t end = 0, again = 0, quiet = 0;
        for (std::size_t i = 0; i < l.size(); ++i) {
          quiet = std::abs(l[i]) < 1e-4f ? quiet + 1 : 0;
          if (quiet == 4800) {
            end = i + 1 - quiet;
            break;
          }
        }
        for (std::size_t i = end + 4800; end > 0 && i < l.size(); ++i) {
          if (std::abs(l[i]) > 1e-4f) {
            again = i;
            break;
          }
        }
        if (end > kLevelWindow + 480 && again > 0 && again + 480 + kLevelWindow < l.size()) {
          const double left = PlaceEndingAt(l, end - 480) + 10.0;
          const double right = PlaceStartingAt(l, again + 480) - 10.0;
          skip.push_back(right - left);
        }
      }
      if (clock->GetStats().underruns != before.underruns) ++dry;
      // A far jump.
      play(20000);
      before = clock->GetStats();
      engine->Seek(70000);
      t = Record(monitor, 2000 + depth);
      hole.push_back(LongestHoleMs(t.stereo));
      if (clock->GetStats().underruns != before.underruns) ++dry;
      // Stop and pause: the call to the silence heard.
      for (const bool isPause : {false, true}) {
        play(isPause ? 30000 : 24000);
        before = clock->GetStats();
        queued = CaughtUp(monitor);
        if (isPause) {
          engine->Pause(false);
        } else {
          engine->Stop();
        }
        t = Record(monitor, queued + 500);
        const double end = SoundEndMs(t.left);
        (isPause ? pause : stop).push_back(end - queued);

        judgeSteps(t.left, isPause ? 30.5 : 24.5, queued, end - queued + 30.0);
        if (clock->GetStats().underruns != before.underruns) ++dry;
      }
      // Play 0.6 s after a stop: the call to the first sound heard.
      play(36000);
      engine->Stop();
      Record(monitor, 600);
      engine->Seek(36000);
      before = clock->GetStats();
      queued = CaughtUp(monitor);
      engine->Play();
      t = Record(monitor, queued + depth + 500);
      {
        std::size_t first = 0;
        while (first < t.left.size() && std::abs(t.left[first]) <= 1e-3f) ++first;
        if (first < t.left.size()) {
          fromStop.push_back(static_cast<double>(first) / 48.0 - queued);
          judgeSteps(t.left, 36.0, static_cast<double>(first) / 48.0, 30.0);
        }
      }
      if (clock->GetStats().underruns != before.underruns) ++dry;
    }
    const auto lastStats = clock->GetStats();
    engine->Stop();
    pa_simple_free(monitor);
    std::printf("buffer %4.0f ms (latency %.0f ms, %d runs with an underrun):\n", depth, clock->GetStats().latencyMs,
                dry);
    if (!level.empty()) Report("  level change, call to heard", level);
    if (!fade.empty()) Report("  fade start, late by", fade);
    if (!skip.empty()) Report("  pause, 0.8 s, continue: skips", skip);
    if (!hole.empty()) Report("  far jump: longest hole", hole);
    if (!fromStop.empty()) Report("  play 0.6 s after a stop, to heard", fromStop);
    if (!stop.empty()) Report("  stop, call to silence", stop);
    if (!pause.empty()) Report("  pause, call to silence", pause);
    std::printf("  clicks: %d of %d commands (largest step %.2f times the signal's own)\n", clicks, judged, worstStep);
    std::printf("  fell behind what the stream held: %llu; placed from the server's last answer: %llu\n",
                static_cast<unsigned long long>(lastStats.fellBehind - firstStats.fellBehind),
                static_cast<unsigned long long>(lastStats.estimated - firstStats.estimated));
    std::fflush(stdout);
  }
  return 0;
}

// The application plays the Waltz and the desk stops or pauses it, `stops`
// times each, beside `busy` busy loops: from the datagram sent to the start
// of the silence heard on null.monitor (the first of a run of 1 ms blocks
// below -40 dBFS lasting 100 ms), and the largest step between samples within
// 30 ms of it against the largest of the 100 ms before the datagram (a click);
// and "/vand/song/2/play" sent 0.5 s after a stop, to its first sound heard
// (above -40 dBFS).
int AppStopBench(int stops, int busy) {
  if (!HaveServer()) return 2;
  App app;
  if (!app.Ok()) return 1;
  Tape tape("null");
  if (!tape.Ok()) return 1;
  Wait(2500ms);  // a null sink takes a new stream up within its idle block
  const double ownSilenceMs = LeadingSilenceMs(app.ShowFolder() / "audio" / "02-waltz.ogg");
  BusyLoops loops(busy);
  std::vector<double> silence[2], heard;
  double step[2] = {0.0, 0.0}, ratio[2] = {0.0, 0.0};
  int unheard[2] = {0, 0}, neverHeard = 0;
  // `what` (0: stop, 1: pause) sent now: its call to silence.
  auto halt = [&](int what) {
    const auto sent = Clock::now();
    app.Send(what == 0 ? "/vand/stop" : "/vand/pause");
    Wait(500ms);
    const std::int64_t from = tape.FrameAt(sent);
    if (from < 0) {
      ++unheard[what];
      return;
    }
    const auto part = tape.Slice(from, from + 48 * 450);
    const std::size_t blocks = part.size() / 96;
    std::size_t quiet = 0;
    std::optional<std::size_t> start;
    for (std::size_t b = 0; b < blocks && !start; ++b) {
      double sum = 0.0;
      for (std::size_t k = 0; k < 96; ++k) sum += double(part[b * 96 + k]) * part[b * 96 + k];
      quiet = std::sqrt(sum / 96.0) < 0.01 ? quiet + 1 : 0;
      if (quiet == 100) start = b + 1 - quiet;
    }
    if (!start) {
      ++unheard[what];
      return;
    }
    silence[what].push_back(static_cast<double>(*start));
    double largest = 0.0, own = 0.0;
    for (std::size_t k = 2; k < std::min(part.size(), (*start + 30) * 96); k += 2) {
      largest = std::max(largest, double(std::abs(part[k] - part[k - 2])));
    }
    const auto before = tape.Slice(from - 48 * 100, from);
    for (std::size_t k = 2; k < before.size(); k += 2) own = std::max(own, double(std::abs(before[k] - before[k - 2])));
    step[what] = std::max(step[what], largest);
    if (own > 0.0) ratio[what] = std::max(ratio[what], largest / own);
  };
  // The song started from a stop: its call to the first sound heard.
  auto play = [&] {
    const auto sent = Clock::now();
    app.Send("/vand/song/2/play");
    std::int64_t from = tape.FrameAt(sent);
    if (from < 0) from = tape.Frames();
    const std::int64_t first = UntilLouder(tape, from, 0.01f, 5000ms);
    if (first < 0) {
      ++neverHeard;
    } else {
      heard.push_back(static_cast<double>(first - from) / 48.0);
    }
  };
  for (int i = 0; i < stops; ++i) {
    play();
    Wait(1500ms);
    halt(0);
    play();
    Wait(1500ms);
    halt(1);
    app.Send("/vand/stop");
    Wait(500ms);
    if (!app.Ok()) return Gone(app);
  }
  const char* held = std::getenv("VAND_OUTPUT_BUFFER_MS");
  std::printf("the desk's commands beside %d busy threads, the buffer %s, %d of each:\n", busy,
              held && *held ? (std::string("held at ") + held + " ms").c_str() : "as the application keeps it", stops);
  for (int what = 0; what < 2; ++what) {
    const char* name = what == 0 ? "stop" : "pause";
    if (!silence[what].empty())
      Report(what == 0 ? "  /vand/stop to silence" : "  /vand/pause to silence", silence[what]);
    std::printf("  %s: largest step near the end %.4f (%.2f times the music's own), %d not heard to end\n", name,
                step[what], ratio[what], unheard[what]);
  }
  if (!heard.empty()) Report("  play 0.5 s after a stop, to heard", heard);
  std::printf("  (the song's file begins with %.1f ms of silence)\n", ownSilenceMs);
  std::printf("  plays never heard within 5 s: %d\n", neverHeard);
  return 0;
}

// Sends of timeline cues, timed, as the application's sender takes them: a
// call made while the engine is not playing sends nothing.
class TimedOsc final : public vand::PlayerOscCallback {
 public:
  void ExecuteEvent(const CL::Osc&, unsigned delayMs) override {
    if (engine && !engine->GetIsPlaying()) return;
    std::lock_guard lock(mutex);
    sent.push_back(Clock::now() + std::chrono::milliseconds(delayMs));
  }
  void EnqueueEvent(const CL::Osc&, unsigned) override {}
  void SetDefaultPort(std::uint16_t) override {}
  std::vector<Clock::time_point> Take() {
    std::lock_guard lock(mutex);
    std::vector<Clock::time_point> out;
    out.swap(sent);
    return out;
  }
  vand::Pelorin2AudioInterface* engine = nullptr;
  std::mutex mutex;
  std::vector<Clock::time_point> sent;
};

// Beside `busy` busy loops, with the buffer held at 320 and 2000 ms: commands
// that meet a timed cue half a second ahead (a pause and a continue, a jump
// back, a jump over it, a stop), each cue's sends and how late each came
// after its place was heard; a volume change and a jump in one turn, the
// level heard where the jump lands (1 is the new level); a stop, call to
// silence; the largest step between samples in all of it (a click: the
// rising tone itself moves less than 0.01).
int MeetingBench(int reps, int busy) {
  constexpr UInt32 kCue = 30000;
  Show show(1, 40, true);
  WriteRisingTone(show, 82.0);
  {
    CL::ChangeLog log;
    log.SetVersion(cmn::VANDVersion(1, 1));
    log.SetShowIdentifier("bench");
    log.GetOrCreateSongLog("1").Add(CL::Osc(kCue, "S1", CL::OscProperties("/cue", "N")));
    log.SaveToFile(show.folder / CL::ChangeLog::MakeFileName("Bench", log.GetVersion()));
  }
  BusyLoops loops(busy);
  std::printf("commands that meet a cue, beside %d busy threads, %d of each:\n", busy, reps);
  for (double depth : {320.0, 2000.0}) {
    vand::player::PulseClock::Settings settings;
    settings.targetMs = depth;
    settings.maxTargetMs = depth;
    auto clock = std::make_shared<vand::player::PulseClock>(settings);
    auto osc = std::make_shared<TimedOsc>();
    vand::player::EngineOptions options;
    options.clock = clock;
    auto engine =
        std::make_unique<vand::Pelorin2AudioInterface>(show.folder.string(), show.data.string(), osc, options);
    engine->ThrowIfThreadExceptions();
    engine->WaitUntilSettled(60s);
    osc->engine = engine.get();
    engine->SetOutputDeviceUid("null");
    engine->WaitUntilSettled(20s);
    pa_simple* monitor = RecordMonitor("null", "meeting");
    if (!monitor || clock->GetStats().silent) return 1;
    std::vector<double> late, landing, silence;
    int expected = 0, sends = 0;
    double step = 0.0;
    // Plays towards the cue, `beforeMs` of it left to be heard.
    auto towards = [&](double beforeMs) {
      engine->Stop();
      engine->SetVolume(1.0);
      engine->Seek(kCue - 2500);
      engine->Play();
      Record(monitor, 2500.0 - beforeMs - CaughtUp(monitor));
      osc->Take();
    };
    // The ms of `t` where the cue's place is heard (from the tone's level), none: -1.
    auto heardAt = [&](const Take& t) {
      const std::vector<double> trace = LevelTrace(t.left);
      const double at = kRiseFrom + kRisePerS * kCue / 1000.0;
      for (std::size_t i = 1; i < trace.size(); ++i) {
        if (trace[i - 1] < at && trace[i] >= at && trace[i] - trace[i - 1] < 0.001) return TraceMs(i);
      }
      return -1.0;
    };
    // The largest step of each command's recording.
    std::map<std::string, double> steps;
    auto stepOf = [&](const char* what, const Take& t) {
      double& worst = steps[what];
      for (std::size_t i = 1; i < t.left.size(); ++i) {
        worst = std::max(worst, double(std::abs(t.left[i] - t.left[i - 1])));
      }
    };
    std::map<std::string, std::pair<int, int>> sendsOf;  // sent, expected
    auto judge = [&](const char* what, const Take& t, Clock::time_point from, int passes) {
      stepOf(what, t);
      const auto sent = osc->Take();
      expected += passes;
      sends += static_cast<int>(sent.size());
      sendsOf[what].first += static_cast<int>(sent.size());
      sendsOf[what].second += passes;
      const double heard = heardAt(t);
      for (const auto& at : sent) {
        if (heard >= 0.0) late.push_back(std::chrono::duration<double, std::milli>(at - from).count() - heard);
      }
    };
    for (int r = 0; r < reps; ++r) {
      // A pause half a second before the cue, and a continue a second later.
      towards(500.0);
      double queued = CaughtUp(monitor);
      auto from = Clock::now() - std::chrono::microseconds(static_cast<long>(queued * 1000.0));
      engine->Pause(false);
      std::this_thread::sleep_for(1000ms);
      engine->Continue();
      judge("pause, continue", Record(monitor, queued + 2500.0), from, 1);
      // A jump back a second and a half from 0.3 s before it.
      towards(300.0);
      queued = CaughtUp(monitor);
      from = Clock::now() - std::chrono::microseconds(static_cast<long>(queued * 1000.0));
      engine->Seek(kCue - 1500);
      judge("jump back", Record(monitor, queued + 2500.0), from, 1);
      // A jump over it.
      towards(300.0);
      queued = CaughtUp(monitor);
      from = Clock::now() - std::chrono::microseconds(static_cast<long>(queued * 1000.0));
      engine->Seek(kCue + 1000);
      judge("jump over", Record(monitor, queued + 1500.0), from, 0);
      // A stop 0.1 s before it.
      towards(100.0);
      queued = CaughtUp(monitor);
      from = Clock::now() - std::chrono::microseconds(static_cast<long>(queued * 1000.0));
      engine->Stop();
      Take t = Record(monitor, queued + 1000.0);
      silence.push_back(SoundEndMs(t.left) - queued);
      judge("stop", t, from, 0);
      // Half the volume and a jump in one turn: the level where it lands.
      towards(1000.0);
      queued = CaughtUp(monitor);
      engine->SetVolume(0.5);
      engine->Seek(60000);
      t = Record(monitor, queued + 600.0 + depth);
      const std::vector<double> trace = LevelTrace(t.left);
      const double full = kRiseFrom + kRisePerS * 60.0;
      for (std::size_t i = 0; i < trace.size(); ++i) {
        // The first window that is all of the new place: above the old
        // place's level at half, and steady.
        if (TraceMs(i) > queued + 5.0 && i + 5 < trace.size() && std::abs(trace[i + 5] - trace[i]) < 0.002 &&
            trace[i] > 0.4 * full) {
          landing.push_back(trace[i] / full / 0.5);
          break;
        }
      }
      stepOf("volume and jump", t);
    }
    for (const auto& [what, worst] : steps) step = std::max(step, worst);
    engine->Stop();
    pa_simple_free(monitor);
    std::printf("buffer %4.0f ms: cue sends %d of %d expected; largest step %.4f\n", depth, sends, expected, step);
    for (const auto& [what, worst] : steps) std::printf("  largest step, %-16s %.4f\n", what.c_str(), worst);
    for (const auto& [what, n] : sendsOf) std::printf("  cue sends, %-19s %d of %d\n", what.c_str(), n.first, n.second);
    if (!late.empty()) Report("  cue sent after its place heard", late);
    if (!landing.empty()) {
      std::sort(landing.begin(), landing.end());
      std::printf("  volume and jump: level at the landing (1: the new level) min %.3f max %.3f\n", landing.front(),
                  landing.back());
    }
    if (!silence.empty()) Report("  stop near the cue, call to silence", silence);
    std::fflush(stdout);
  }
  return 0;
}

// A change to a 20-minute song nothing of which is decoded, then a jump far
// into it a moment later, beside `busy` busy loops with 2 s buffered, from
// the disk and from a slow share: the longest run of exact silence heard
// from the jump on, and the song file's opens and bytes read.
int FarJumpBench(int jumps, int busy) {
  if (!HaveServer()) return 2;
  QTemporaryDir dir;
  const fs::path folder = fs::path(dir.path().toStdString()) / "show";
  const fs::path data = fs::path(dir.path().toStdString()) / "data";
  fs::create_directories(data);
  vand::player::ShowDefinition def;
  def.identifier = "bench";
  def.showName = "Bench";
  def.songs = {Song("1", 16), Song("2", 16), Song("3", 600)};
  std::printf("writing a 20-minute song...\n");
  std::fflush(stdout);
  vand::demo::WriteShowFolder(folder, def, vand::demo::AudioStyle{});
  const fs::path long_ = folder / "audio" / "3.ogg";
  const double megabytes = static_cast<double>(fs::file_size(long_)) / 1e6;
  BusyLoops loops(busy);
  std::printf("far jump into a 20-minute song of %.1f MB beside %d busy threads, 2 s buffered, %d jumps:\n", megabytes,
              busy, jumps);
  for (const bool slow : {false, true}) {
    auto files = slow ? std::make_shared<vand::player::SlowSongFiles>(20ms, 500e3)
                      : std::make_shared<vand::player::SlowSongFiles>();
    vand::player::PulseClock::Settings settings;
    settings.targetMs = 2000.0;
    settings.maxTargetMs = 2000.0;
    auto clock = std::make_shared<vand::player::PulseClock>(settings);
    vand::player::EngineOptions options;
    options.clock = clock;
    options.files = files;
    auto engine = std::make_unique<vand::Pelorin2AudioInterface>(folder.string(), data.string(), nullptr, options);
    engine->ThrowIfThreadExceptions();
    engine->SetOutputDeviceUid("null");
    engine->WaitUntilSettled(60s);
    Tape tape("null");
    if (!tape.Ok() || clock->GetStats().silent) return 1;
    // A seek while playing; the desk's GO of an event (pause, seek, continue).
    // By kind (a seek, the desk's GO) and by how soon after the song change (0.3 s, 1.0 s).
    std::vector<double> silence[2][2], opens, read;
    int dry = 0;
    for (int j = 0; j < 2 * jumps; ++j) {
      const bool go = j >= jumps;
      engine->Stop();
      engine->LoadSong("1");
      engine->Play();
      const auto until = Clock::now() + 10s;
      while (clock->GetStats().latencyMs < 1500.0 && Clock::now() < until) std::this_thread::sleep_for(10ms);
      std::this_thread::sleep_for(300ms);
      const auto before = clock->GetStats();
      const auto counted = files->CountsOf(long_);
      engine->LoadSong("3");
      engine->Play();
      std::this_thread::sleep_for(j % 2 ? 1000ms : 300ms);
      const auto jumpAt = Clock::now();
      // As the application sends the desk's GO: its commands held, taken together.
      if (go) engine->HoldCommands(true);
      if (go) engine->Pause(false);
      engine->Seek(900000);
      if (go) engine->Continue();
      if (go) engine->HoldCommands(false);
      std::this_thread::sleep_for(300ms);
      const std::int64_t from = tape.FrameAt(jumpAt);  // while the tape still tells
      std::this_thread::sleep_for(20s);
      if (from < 0) continue;
      if (clock->GetStats().underruns != before.underruns) ++dry;
      silence[go ? 1 : 0][j % 2].push_back(LongestHoleMs(tape.Slice(from, from + 48 * 6000)));
      const auto now = files->CountsOf(long_);
      opens.push_back(now.opens - counted.opens);
      read.push_back(static_cast<double>(now.bytes - counted.bytes) / 1e6);
    }
    engine->Stop();
    std::printf("%s (%d runs with an underrun):\n", slow ? "a slow share" : "the disk", dry);
    auto line = [](const char* what, std::vector<double> v, const char* unit) {
      if (v.empty()) return;
      std::sort(v.begin(), v.end());
      std::string all;
      for (double x : v) {
        char one[32];
        std::snprintf(one, sizeof one, " %.1f", x);
        all += one;
      }
      std::printf("  %-34s median %7.1f %s  min %7.1f  max %7.1f  (%s)\n", what, v[v.size() / 2], unit, v.front(),
                  v.back(), all.c_str() + 1);
    };
    line("longest silence, seek 0.3 s after", silence[0][0], "ms");
    line("longest silence, seek 1.0 s after", silence[0][1], "ms");
    line("longest silence, the desk's GO 0.3 s", silence[1][0], "ms");
    line("longest silence, the desk's GO 1.0 s", silence[1][1], "ms");
    line("file opens", opens, "  ");
    line("read", read, "MB");
    std::fflush(stdout);
  }
  return 0;
}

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
  if (mode == "cues") {
    return AppCueBench(static_cast<int>(number(2, 20)), static_cast<int>(number(3, 20)),
                       static_cast<int>(number(4, 6)));
  }
  if (mode == "appgaps") return AppGapBench(number(2, 60.0), static_cast<int>(number(3, 6)));
  if (mode == "appstop") return AppStopBench(static_cast<int>(number(2, 20)), static_cast<int>(number(3, 0)));
  if (mode == "controls") {
    const int reps = static_cast<int>(number(2, 5)), busy = static_cast<int>(number(3, 6));
    std::vector<double> depths;
    if (argc > 4) {
      std::stringstream list(argv[4]);
      for (std::string depth; std::getline(list, depth, ',');) depths.push_back(std::atof(depth.c_str()));
    }
    if (depths.empty()) depths = {20.0, 320.0, 1280.0, 2000.0};
    const int rc = ControlsBench(reps, busy, depths);
    return rc != 0 ? rc : MeetingBench(reps, busy);
  }
  if (mode == "firstgo") {
    return FirstGoBench(static_cast<int>(number(2, 16)), static_cast<int>(number(3, 6)),
                        argc > 4 && std::string(argv[4]) == "at-once");
  }
  if (mode == "gaps") return GapBench(number(2, 60.0), static_cast<int>(number(3, 6)), number(4, 20.0));
  if (mode == "meeting") return MeetingBench(static_cast<int>(number(2, 5)), static_cast<int>(number(3, 6)));
  if (mode == "farjump") return FarJumpBench(static_cast<int>(number(2, 6)), static_cast<int>(number(3, 6)));
  std::fprintf(
      stderr,
      "usage: bench_audio render|callgrind "
      "plain|stretched|cue|underruns|memory|idle|stop|gaps|stall|cues|appgaps|appstop|firstgo|probe|controls|farjump "
      "[N]\n");
  return 2;
}
