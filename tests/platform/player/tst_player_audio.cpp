// The engine on a real sound server: a private PulseAudio daemon the test
// starts for itself (scripts/start-audio), so that no other test's sound or
// sinks meet its own. The tests play into null sinks of their own and record
// their monitors. CTest runs the functions in parts side by side, each with a
// server of its own (see main).
// Time passes for real here; every wait is for a condition or for recorded
// audio, with generous bounds.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <initializer_list>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <thread>
#include <vector>

#include <QGuiApplication>
#include <QMetaMethod>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <pulse/error.h>
#include <pulse/simple.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <fstream>

#include "AudioFixture.h"
#include "PlayerFixture.h"
#include "engine/Realtime.h"
#include "kit/Log.h"
#include "vand_pelorin/PulseClock.h"
#include "vand_pelorin/SongFiles.h"

using namespace player_test;
using E = notify::PlayerEvent;

namespace {

// How long a sink may take to let a stream be heard: a null sink nobody
// records renders two seconds ahead, and takes a new stream up only once
// that block has run out.
constexpr double kHearWithinMs = 10000.0;

// Records a sink's monitor at 48 kHz stereo float, in 10 ms fragments: while
// it is open the sink renders in small blocks too. `keepOnly`: it is never
// read, and keeps no more than a few fragments.
class Recorder {
 public:
  explicit Recorder(const std::string& sink, const std::string& server = {}, bool keepOnly = false) {
    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kRate, 2};
    pa_buffer_attr attr{};
    attr.fragsize = 4 * 2 * 480;
    attr.maxlength = keepOnly ? 4 * attr.fragsize : static_cast<std::uint32_t>(-1);
    const std::string source = sink + ".monitor";
    int error = 0;
    stream_ = pa_simple_new(server.empty() ? nullptr : server.c_str(), "tst_player_audio", PA_STREAM_RECORD,
                            source.c_str(), "record", &spec, nullptr, &attr, &error);
    if (!stream_) error_ = pa_strerror(error);
  }
  ~Recorder() {
    if (stream_) pa_simple_free(stream_);
  }
  const std::string& Error() const { return error_; }
  // Sound captured and not yet taken.
  double LatencyMs() {
    int error = 0;
    const pa_usec_t us = stream_ ? pa_simple_get_latency(stream_, &error) : 0;
    return static_cast<double>(us) / 1000.0;
  }
  // Reads up to what the monitor captures now, so that a call that follows
  // is heard from the next frame taken on; returns what is still unread, in
  // ms. The monitor runs with the clock: a read that waited for its last
  // frame took it as it was captured, and the read that did so soonest ties
  // the recording to the clock. Neither the server's estimate of what is
  // unread nor a read that waited tells it on a busy machine: the one lags,
  // the other may have waited for this thread.
  double CaughtUp() {
    using namespace std::chrono;
    for (int i = 0, waited = 0; i < 400; ++i) {
      const auto before = steady_clock::now();
      if (Take(5).empty()) break;
      waited = steady_clock::now() - before >= microseconds(3000) ? waited + 1 : 0;
      if (waited == 2) break;
    }
    return std::max(0.0, ClockMs() - soonestMs_ - TakenMs());
  }
  // The next `ms` of the monitor (blocks until recorded).
  std::vector<float> Take(double ms) {
    std::vector<float> out(static_cast<std::size_t>(std::llround(ms * kRate / 1000.0)) * 2);
    int error = 0;
    if (stream_ && pa_simple_read(stream_, out.data(), out.size() * sizeof(float), &error) < 0) out.clear();
    taken_ += static_cast<std::int64_t>(out.size() / 2);
    // When the recording's first frame would have been captured, read from this read.
    soonestMs_ = std::min(soonestMs_, ClockMs() - TakenMs());
    return out;
  }
  // Takes the monitor until the left channel's level over 10 ms passes
  // `level` (true), or stays below `level` when `quiet`; false after
  // kHearWithinMs of it.
  bool Until(double level, bool quiet = false) {
    for (double taken = 0.0; taken < kHearWithinMs; taken += 10.0) {
      const auto chunk = Take(10.0);
      if (chunk.empty()) return false;
      const double rms = Rms(Channel(chunk, 0));
      if (quiet ? rms < level : rms > level) return true;
    }
    return false;
  }
  bool UntilHeard() { return Until(0.3); }
  bool UntilSilent() { return Until(1e-4, true); }

 private:
  static double ClockMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
  }
  double TakenMs() const { return static_cast<double>(taken_) * 1000.0 / kRate; }

  pa_simple* stream_ = nullptr;
  std::string error_;
  std::int64_t taken_ = 0;  // frames read
  double soonestMs_ = std::numeric_limits<double>::infinity();
};

// A "targetMs" column with a row for each depth, named "320 ms buffered".
void BufferedRows(std::initializer_list<double> depths) {
  QTest::addColumn<double>("targetMs");
  for (const double ms : depths) QTest::newRow(qPrintable(QString("%1 ms buffered").arg(ms))) << ms;
}

// A buffer held at `ms`: it neither grows nor shrinks.
vand::player::PulseClock::Settings HeldAt(double ms) {
  vand::player::PulseClock::Settings settings;
  settings.targetMs = ms;
  settings.maxTargetMs = ms;
  return settings;
}

QString Pactl(const QStringList& arguments) {
  QProcess p;
  p.start("pactl", arguments);
  p.waitForFinished(10000);
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed() + QString::fromUtf8(p.readAllStandardError()).trimmed();
}

// Collects the engine's log lines.
std::vector<float> Left(const std::vector<float>& stereo, double fromMs, double toMs) {
  return Channel(stereo, 0, std::llround(fromMs * kRate / 1000.0), std::llround(toMs * kRate / 1000.0));
}

// The part [fromMs, toMs) of a one-channel recording.
std::vector<float> Part(const std::vector<float>& mono, double fromMs, double toMs) {
  const auto at = [&](double ms) {
    return std::clamp<std::ptrdiff_t>(std::llround(ms * kRate / 1000.0), 0, std::ssize(mono));
  };
  const std::ptrdiff_t from = at(fromMs);
  return {mono.begin() + from, mono.begin() + std::max(from, at(toMs))};
}

// A show of one 16-bar song (32 s) holding a 440 Hz tone, and an engine on a
// PulseAudio clock of its own, playing into `device`, decoded.
// With `second`, a second song like it holds that signal.
struct Player {
  Fixture show;
  std::shared_ptr<vand::player::PulseClock> clock;
  std::unique_ptr<vand::Pelorin2AudioInterface> engine;

  explicit Player(const std::string& device, vand::player::PulseClock::Settings settings = {},
                  const std::function<double(double, int)>& signal = Tone(440.0),
                  const std::function<double(double, int)>& second = {})
      : show(second ? SimpleShow({SimpleSong("1", 16), SimpleSong("2", 16)}) : SimpleShow({SimpleSong("1", 16)})) {
    WriteSignal(show.showFolder / "audio" / "1.wav", 34.0, signal);
    if (second) WriteSignal(show.showFolder / "audio" / "2.wav", 34.0, second);
    clock = std::make_shared<vand::player::PulseClock>(settings);
    vand::player::EngineOptions options;
    options.clock = clock;
    engine = std::make_unique<vand::Pelorin2AudioInterface>(show.showFolder.string(), show.dataFolder.string(), nullptr,
                                                            options);
    engine->ThrowIfThreadExceptions();
    engine->SetOutputDeviceUid(device.c_str());
    ready = engine->WaitUntilSettled(kPatience);
  }
  bool ready = false;
};

// The engine's lines but those of its buffer (a busy machine makes the
// stream run dry now and then, which the engine logs).
std::vector<std::string> EngineLines(const LogCapture& log) {
  std::vector<std::string> lines;
  for (const auto& line : log.Lines()) {
    if (line.find("The sound output") == std::string::npos) lines.push_back(line);
  }
  return lines;
}

// A private sound server of the test's own (scripts/start-audio), stopped
// when it goes.
class PrivateServer {
 public:
  PrivateServer() : folder_(dir_.path() + "/audio") {}
  ~PrivateServer() { Stop(); }
  // False when it did not start (Error() says why).
  bool Start() { return Script("start-audio"); }
  const QString& Error() const { return error_; }
  void Stop() { Script("stop-audio"); }
  std::string Address() const { return "unix:" + folder_.toStdString() + "/runtime/pulse/native"; }
  pid_t Pid() const {
    std::ifstream file((folder_ + "/runtime/pulse/pid").toStdString());
    pid_t pid = 0;
    file >> pid;
    return pid;
  }

 private:
  bool Script(const char* name) {
    QProcess p;
    p.start(QStringLiteral(VAND_SCRIPTS_DIR "/") + name, {folder_});
    const bool ok = p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    error_ = ok ? QString() : QString::fromUtf8(p.readAllStandardError()).trimmed();
    return ok;
  }

  QTemporaryDir dir_;
  QString folder_;
  QString error_;
};

// A sound server that takes connections and never answers (a hung server):
// a listening socket nobody accepts on.
class HungServer {
 public:
  explicit HungServer(const std::string& path) : path_(path) {
    fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof(address.sun_path) - 1);
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(fd_, 16) != 0) {
      Close();
    }
  }
  ~HungServer() { Close(); }
  bool Ok() const { return fd_ >= 0; }
  // Gone: every connection waiting on it fails.
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    unlink(path_.c_str());
  }

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace

class TstPlayerAudio : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void cleanupTestCase();
  void playsThroughTheSink();
  void playheadFollowsTheHeardAudio();
  void stopAndPlayAgainInOrder();
  void unknownDeviceFallsBackToTheDefault();
  void deviceSwitchKeepsThePosition();
  void deviceSwitchSkipsNothing_data();
  void deviceSwitchSkipsNothing();
  void depthIsHeldWhereItCanBeRewritten_data();
  void depthIsHeldWhereItCanBeRewritten();
  void deviceThatComesBackIsUsedAgain();
  void stalledOutputFallsBackToSilence();
  void haltIsHeardAtOnce_data();
  void soundComesBackWhenTheServerReturns();
  void fadeRunsOnAcrossAServerRestart_data();
  void fadeRunsOnAcrossAServerRestart();
  void haltIsHeardAtOnce();
  void pauseContinuesWhereItWasHeard_data();
  void pauseContinuesWhereItWasHeard();
  void idleStreamIsPaused();
  void jumpIsWrittenIntoTheQueue();
  void lateJumpIsHeardOnce_data();
  void lateJumpIsHeardOnce();
  void heldUpSpliceLandsWhole_data();
  void heldUpSpliceLandsWhole();
  void cueLeavesNoHole_data();
  void cueLeavesNoHole();
  void farJumpLeavesNoHole_data();
  void farJumpLeavesNoHole();
  void songChangeLeavesNoHole_data();
  void songChangeLeavesNoHole();
  void farJumpIntoASongStillDecodingLeavesNoHole_data();
  void farJumpIntoASongStillDecodingLeavesNoHole();
  void outputIsNotTakenForDead_data();
  void outputIsNotTakenForDead();
  void bufferGrowsAfterAnUnderrun();
  void rewritesLeaveTheBufferAsItIs_data();
  void rewritesLeaveTheBufferAsItIs();
  void heldUpAnswerDoesNotDelayTheCut();
  void commandIsHeardWhenTheServerWakes_data();
  void commandIsHeardWhenTheServerWakes();
  void firstHaltsOnAFlickeringServerDoNotClick();
  void startPlaysItsFirstMomentsFirst_data();
  void startPlaysItsFirstMomentsFirst();
  void callersNeverWaitOnTheServer();
  void levelChangeIsHeardAtOnce_data();
  void levelChangeIsHeardAtOnce();
  void levelHoldsThroughACommandOfTheSameTurn_data();
  void levelHoldsThroughACommandOfTheSameTurn();
  void fadeIsHeardWhole_data();
  void fadeIsHeardWhole();
  void cueOnAFirstTickFollowsTheFirstNote_data();
  void cueOnAFirstTickFollowsTheFirstNote();

 private:
  std::string LoadSink(const std::string& name);

  PrivateServer server_;
  std::vector<QString> modules_;
  std::string sink_;
  // One never-read recorder on each sink the tests use keeps it rendering in
  // small blocks, so that it takes a new stream up at once.
  std::vector<std::unique_ptr<Recorder>> keepers_;
};

void TstPlayerAudio::initTestCase() {
  QVERIFY2(server_.Start(), qPrintable("The test's sound server did not start: " + server_.Error()));
  qputenv("PULSE_SERVER", QByteArray::fromStdString(server_.Address()));
  const QString info = Pactl({"info"});
  if (!info.contains("Server Name")) {
    QFAIL(qPrintable("The test's sound server does not answer at " + QString::fromStdString(server_.Address()) + ": " +
                     info));
  }
  sink_ = LoadSink("tst_player_audio");
  // This thread marks when each call came against the recording: on a busy
  // machine it is woken ahead of the load, as the engine thread is.
  (void)vand::player::MakeHighPriority(vand::player::CurrentThreadId(), -11);
  keepers_.push_back(std::make_unique<Recorder>("null", std::string(), true));
}

void TstPlayerAudio::cleanupTestCase() {
  keepers_.clear();
  for (const auto& m : modules_) Pactl({"unload-module", m});
}

std::string TstPlayerAudio::LoadSink(const std::string& name) {
  const QString module = Pactl({"load-module", "module-null-sink", "sink_name=" + QString::fromStdString(name)});
  bool ok = false;
  module.toInt(&ok);
  if (ok) modules_.push_back(module);
  keepers_.push_back(std::make_unique<Recorder>(name, std::string(), true));
  return name;
}

void TstPlayerAudio::playsThroughTheSink() {
  Player p(sink_);
  QVERIFY(p.ready);
  auto& engine = *p.engine;
  QCOMPARE(engine.GetOutputDeviceUid(), sink_);
  Recorder recorder(sink_);
  QVERIFY2(recorder.Error().empty(), recorder.Error().c_str());
  engine.Play();
  QVERIFY(recorder.UntilHeard());
  auto heard = recorder.Take(1000);
  QCOMPARE(heard.size(), std::size_t(1000 * 96));
  // The song's 440 Hz tone, at its level (a busy machine may drop a few
  // milliseconds on the server's side, which costs a little level only).
  auto tone = Left(heard, 0, 1000);
  const double at440 = Amplitude(tone, 440.0, kRate);
  QVERIFY2(at440 > 0.4, qPrintable(QString::number(at440)));
  QVERIFY(Amplitude(tone, 220.0, kRate) < at440 / 10.0 && Amplitude(tone, 880.0, kRate) < at440 / 10.0);
  QVERIFY(engine.GetIsPlaying());
}

// The playhead advances at the speed of real time, and behind what was
// rendered: it is the position heard.
void TstPlayerAudio::playheadFollowsTheHeardAudio() {
  // A shallow buffer, heard and paused within a moment.
  vand::player::PulseClock::Settings settings;
  settings.targetMs = 20.0;
  Player p(sink_, settings);
  QVERIFY(p.ready);
  auto& engine = *p.engine;
  Recorder recorder(sink_);
  engine.Play();
  QVERIFY(recorder.UntilHeard());
  const auto t0 = std::chrono::steady_clock::now();
  const UInt32 tick0 = engine.GetTickIndex();
  recorder.Take(1000);
  const auto t1 = std::chrono::steady_clock::now();
  const UInt32 tick1 = engine.GetTickIndex();
  const double rate = (tick1 - tick0) / std::chrono::duration<double, std::milli>(t1 - t0).count();
  QVERIFY2(rate > 0.9 && rate < 1.1, qPrintable(QString("%1 ticks a millisecond").arg(rate)));
  // Rendered audio runs ahead of the playhead by the stream's latency: what
  // the stream holds, up to its buffer and the sink's own. (A stream run dry
  // on a busy machine grows its buffer meanwhile.)
  const auto stats = p.clock->GetStats();
  QVERIFY(!stats.silent);
  QVERIFY2(stats.latencyMs > 1.0 && stats.latencyMs < stats.targetMs + 80.0,
           qPrintable(QString("%1 ms, %2 ms buffered").arg(stats.latencyMs).arg(stats.targetMs)));
}

void TstPlayerAudio::stopAndPlayAgainInOrder() {
  EventRecorder rec;
  Player p(sink_);
  QVERIFY(p.ready);
  auto& engine = *p.engine;
  Recorder recorder(sink_);
  rec.Clear();
  engine.Play();
  QVERIFY(recorder.UntilHeard());
  QVERIFY(Rms(Left(recorder.Take(300), 0, 300)) > 0.3);
  engine.Stop();
  QVERIFY(recorder.UntilSilent());
  QVERIFY(Rms(Left(recorder.Take(200), 0, 200)) < 1e-4);
  engine.Play();
  QVERIFY(recorder.UntilHeard());
  QVERIFY(Rms(Left(recorder.Take(300), 0, 300)) > 0.3);
  engine.Stop();
  QVERIFY(WaitFor([&] {
    const auto events = rec.Snapshot();
    return std::count_if(events.begin(), events.end(), [](const auto& e) { return e.event == E::PlaybackStopped; }) ==
           2;
  }));

  // Started, playheads rising, stopped (back at the start), started, stopped.
  std::vector<int> states;
  int lastHead = -1;
  bool rising = true;
  for (const auto& e : rec.Take()) {
    if (e.event == E::PlaybackStarted || e.event == E::PlaybackStopped) {
      states.push_back(int(e.event));
      lastHead = -1;
    }
    if (e.event == E::Playhead) {
      if (states.size() % 2 == 1 && e.value < lastHead) rising = false;
      lastHead = e.value;
    }
  }
  QCOMPARE(states, (std::vector<int>{int(E::PlaybackStarted), int(E::PlaybackStopped), int(E::PlaybackStarted),
                                     int(E::PlaybackStopped)}));
  QVERIFY(rising);
  QCOMPARE(engine.GetTickIndex(), 0u);
}

void TstPlayerAudio::unknownDeviceFallsBackToTheDefault() {
  LogCapture log;
  Player p("no-such-device");
  QVERIFY(p.ready);
  auto& engine = *p.engine;
  QCOMPARE(engine.GetOutputDeviceUid(), std::string());
  const auto lines = EngineLines(log);
  QCOMPARE(lines.size(), std::size_t(1));
  QVERIFY2(lines[0].find("no-such-device") != std::string::npos, lines[0].c_str());
  Recorder recorder("null");  // the daemon's default sink
  engine.Play();
  // The song's tone at its level; a busy machine may drop a little of a
  // window, so it is looked for over a few.
  double at440 = 0.0;
  for (double taken = 0.0; at440 <= 0.4 && taken < kHearWithinMs; taken += 300.0) {
    at440 = Amplitude(Left(recorder.Take(300), 0, 300), 440.0, kRate);
  }
  QVERIFY2(at440 > 0.4, qPrintable(QString::number(at440)));
}

// Switching the device while playing reopens the stream where playback is.
void TstPlayerAudio::deviceSwitchKeepsThePosition() {
  const std::string other = LoadSink(sink_ + "_b");
  Player p(sink_);
  QVERIFY(p.ready);
  auto& engine = *p.engine;
  Recorder first(sink_);
  engine.Play();
  QVERIFY(first.UntilHeard());
  QVERIFY(WaitFor([&] { return engine.GetTickIndex() > 500; }));
  const UInt32 before = engine.GetTickIndex();
  Recorder second(other);
  const auto switched = std::chrono::steady_clock::now();
  engine.SetOutputDeviceUid(other.c_str());
  QVERIFY(p.clock->WaitForOutput(kPatience));
  QCOMPARE(engine.GetOutputDeviceUid(), other);
  const UInt32 after = engine.GetTickIndex();
  QVERIFY2(after >= before && after < before + 300, qPrintable(QString("%1 then %2").arg(before).arg(after)));
  // Playback goes on on the new sink from where it was: the playhead moves
  // on no faster than real time.
  QVERIFY(second.UntilHeard());
  QVERIFY(Rms(Left(second.Take(500), 0, 500)) > 0.3);
  const UInt32 later = engine.GetTickIndex();
  const double sinceMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - switched).count();
  QVERIFY2(later > after + 400 && later < after + sinceMs + 300,
           qPrintable(QString("%1 then %2 after %3 ms").arg(after).arg(later).arg(sinceMs)));
}

// Whether a run of plain zeros (a millisecond or more) is in a recording of
// the tone, which never holds one: the stream ran dry there.
bool HasZeroRun(const std::vector<float>& left) {
  std::size_t zeros = 0;
  for (float x : left) {
    zeros = x == 0.0f ? zeros + 1 : 0;
    if (zeros >= std::size_t(kRate / 1000)) return true;
  }
  return false;
}

void TstPlayerAudio::deviceSwitchSkipsNothing_data() {
  QTest::addColumn<double>("targetMs");
  QTest::addColumn<bool>("heldUp");
  QTest::newRow("20 ms buffered") << 20.0 << false;
  QTest::newRow("320 ms buffered") << 320.0 << false;
  QTest::newRow("80 ms buffered, the server held still as the new stream is taken up") << 80.0 << true;
  QTest::newRow("320 ms buffered, the server held still as the new stream is taken up") << 320.0 << true;
}

// Holds the engine thread in its next playhead, from Hold until LetGo.
class EngineHold {
 public:
  EngineHold() {
    observer_.SetCallbackFunc(&EngineHold::OnEvent, this);
    observer_.Register(E::Playhead, static_cast<int>(E::Playhead));
  }
  ~EngineHold() { LetGo(); }
  // True once the engine thread is held.
  bool Hold() {
    std::unique_lock lock(mutex_);
    armed_ = true;
    return changed_.wait_for(lock, kPatience, [&] { return held_; });
  }
  void LetGo() {
    {
      std::lock_guard lock(mutex_);
      armed_ = false;
    }
    changed_.notify_all();
  }

 private:
  static void OnEvent(int, int, const char*, void* context) {
    auto* self = static_cast<EngineHold*>(context);
    std::unique_lock lock(self->mutex_);
    if (!self->armed_) return;
    self->held_ = true;
    self->changed_.notify_all();
    self->changed_.wait(lock, [&] { return !self->armed_; });
    self->held_ = false;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool armed_ = false;
  bool held_ = false;
  notify::EventObserver observer_;
};

// The song's level rises with its time: the song goes on on the device
// chosen from the place last heard on the one before, whatever the stream
// held there. Guards against a switch that drops what the old stream held,
// which skips the buffer's depth of the song. (Judged where no hole shows in
// what is judged, the old device's sound up to its last and the new one's
// first 50 ms: a stream that ran dry there; a new stream that ran dry before
// its first sound skips nothing. Each switch goes to the other device.)
// Held up: the engine thread waits while the new stream opens, and the
// server stands still (30 ms) as the engine takes the new stream up and
// gives up the old one (a deep one is asked where it reads, a shallow one is
// corked); the server then plays on from the old one before it answers.
// Guards against a carry measured before the answer: the old stream was given
// more of the song meanwhile (deep), or played what it held until the server
// took the cork (shallow), and the new one played that again.
void TstPlayerAudio::deviceSwitchSkipsNothing() {
  QFETCH(double, targetMs);
  QFETCH(bool, heldUp);
  const pid_t server = server_.Pid();
  QVERIFY(server > 0);
  const std::string sinks[2] = {sink_, LoadSink(sink_ + "_skip")};
  constexpr double kSeconds = 34.0;
  Player p(sinks[0], HeldAt(targetMs), [](double t, int) { return 0.05 + 0.9 * t / kSeconds; });
  QVERIFY(p.ready);
  auto songMs = [](float level) { return (double(level) - 0.05) / 0.9 * kSeconds * 1000.0; };
  constexpr std::size_t kEdge = kRate / 200;
  p.engine->Play();
  constexpr int kSwitches = 3;
  int judged = 0, dry = 0, on = 0;
  QString skips;
  for (int attempt = 0; judged < kSwitches && attempt < 4 * kSwitches; ++attempt) {
    Recorder old(sinks[on]);
    QVERIFY(old.Until(0.03));
    // The stream's buffer fills.
    auto oldLeft = Left(old.Take(targetMs + 1000.0), 0, targetMs + 1000.0);
    Recorder next(sinks[1 - on]);
    EngineHold hold;
    if (heldUp) QVERIFY(hold.Hold());
    p.engine->SetOutputDeviceUid(sinks[1 - on].c_str());
    if (heldUp) {
      // The new stream is open, and handed over well before the engine goes on.
      QVERIFY(WaitFor([] { return Pactl({"list", "short", "sink-inputs"}).count('\n') == 1; }));
      QTest::qSleep(300);
      kill(server, SIGSTOP);
      hold.LetGo();
      QTest::qSleep(30);
      kill(server, SIGCONT);
    }
    QVERIFY(p.clock->WaitForOutput(kPatience));
    on = 1 - on;
    const auto after = Left(old.Take(800.0), 0, 800.0);
    oldLeft.insert(oldLeft.end(), after.begin(), after.end());
    const auto nextLeft = Left(next.Take(targetMs + 1500.0), 0, targetMs + 1500.0);
    // The old device: its last sound (a hole before it is a stream that ran
    // dry); the new one: its first sound.
    std::size_t last = oldLeft.size();
    while (last > 0 && oldLeft[last - 1] == 0.0f) --last;
    last = last > 0 ? last - 1 : 0;
    const auto first = std::find_if(nextLeft.begin(), nextLeft.end(), [](float x) { return x != 0.0f; });
    QVERIFY2(last > kEdge && std::distance(first, nextLeft.end()) > std::ptrdiff_t(kEdge),
             "no sound on one of the devices");
    // A stream that ran dry in what is judged left a hole there.
    const auto firstAt = static_cast<std::size_t>(std::distance(nextLeft.begin(), first));
    const std::vector<float> oldHeard(oldLeft.begin(), oldLeft.begin() + std::ptrdiff_t(last));
    const std::vector<float> nextHeard(
        first, nextLeft.begin() + std::ptrdiff_t(std::min(nextLeft.size(), firstAt + kRate / 20)));
    if (HasZeroRun(oldHeard) || HasZeroRun(nextHeard)) {
      ++dry;
      continue;
    }
    ++judged;
    const double heard = songMs(oldLeft[last - kEdge]) + 5.0;
    const double goesOn = songMs(*(first + kEdge)) - 5.0;
    skips += QString::number(goesOn - heard, 'f', 1) + " ";
    QVERIFY2(
        std::abs(goesOn - heard) <= 10.0,
        qPrintable(
            QString("last heard at %1 ms of the song, went on at %2 ms").arg(heard, 0, 'f', 1).arg(goesOn, 0, 'f', 1)));
  }
  QVERIFY2(judged == kSwitches, qPrintable(QString("%1 switches judged, %2 ran dry").arg(judged).arg(dry)));
  qInfo("song skipped (ms) at a device switch, %.0f ms buffered: %s (left out: %d ran dry)", targetMs,
        qPrintable(skips), dry);
}

void TstPlayerAudio::depthIsHeldWhereItCanBeRewritten_data() { BufferedRows({320.0, 1280.0}); }

// What a sink has taken from the stream no rewrite reaches: a halt, a level
// change or a jump is heard only once the sink has played it. However deep
// the buffer, the sink is asked to keep no more than a request's worth
// (5 ms) ahead. (A sink of its own, with no recorder asking for a latency.)
void TstPlayerAudio::depthIsHeldWhereItCanBeRewritten() {
  QFETCH(double, targetMs);
  const QString sink = QString::fromStdString(sink_) + "_depth";
  const QString module = Pactl({"load-module", "module-null-sink", "sink_name=" + sink});
  bool ok = false;
  module.toInt(&ok);
  QVERIFY2(ok, qPrintable(module));
  modules_.push_back(module);
  Player p(sink.toStdString(), HeldAt(targetMs));
  QVERIFY(p.ready);
  p.engine->Play();
  QVERIFY(WaitFor([&] { return p.engine->GetTickIndex() > 500; }));
  // "Latency: N usec, configured M usec" in the sink's block.
  const QString sinks = Pactl({"list", "sinks"});
  const qsizetype at = sinks.indexOf("Name: " + sink + "\n");
  QVERIFY(at >= 0);
  const QRegularExpressionMatch configured = QRegularExpression("configured (\\d+) usec").match(sinks, at);
  QVERIFY(configured.hasMatch());
  const double sinkMs = configured.captured(1).toDouble() / 1000.0;
  QVERIFY2(sinkMs <= 5.0, qPrintable(QString("the sink keeps %1 ms ahead").arg(sinkMs)));
}

// A chosen device that goes away and comes back takes the sound back by
// itself, while the transport plays on: nobody has to choose it again.
void TstPlayerAudio::deviceThatComesBackIsUsedAgain() {
  const std::string chosen = LoadSink(sink_ + "_returns");
  QVERIFY(!modules_.empty());
  Player p(chosen);
  QVERIFY(p.ready);
  auto& engine = *p.engine;
  QCOMPARE(engine.GetOutputDeviceUid(), chosen);
  {
    Recorder recorder(chosen);
    engine.Play();
    QVERIFY(recorder.UntilHeard());
  }
  const QString module = modules_.back();
  modules_.pop_back();
  Pactl({"unload-module", module});
  // The server moves the stream to its default device.
  QTRY_VERIFY_WITH_TIMEOUT(engine.GetOutputDeviceUid() != chosen, 10000);
  QVERIFY(engine.GetIsPlaying());

  const UInt32 backAt = engine.GetTickIndex();
  QCOMPARE(LoadSink(chosen), chosen);
  Recorder recorder(chosen);
  QTRY_COMPARE_WITH_TIMEOUT(engine.GetOutputDeviceUid(), chosen, 10000);
  QVERIFY(recorder.UntilHeard());
  QVERIFY(engine.GetIsPlaying());
  QVERIFY(engine.GetTickIndex() > backAt);
}

// A sink that stops taking audio (suspended) must not freeze the transport:
// the watchdog hands over to the silent clock at the same position.
void TstPlayerAudio::stalledOutputFallsBackToSilence() {
  const std::string stalled = LoadSink(sink_ + "_stall");
  LogCapture log;
  vand::player::PulseClock::Settings settings;
  settings.watchdogMs = 300.0;
  Player p(stalled, settings);
  QVERIFY(p.ready);
  auto& engine = *p.engine;
  auto& clock = p.clock;
  Recorder recorder(stalled);
  engine.Play();
  QVERIFY(recorder.UntilHeard());
  QVERIFY(WaitFor([&] { return engine.GetTickIndex() > 300; }));
  Pactl({"suspend-sink", QString::fromStdString(stalled), "1"});
  QVERIFY(WaitFor([&] { return clock->GetStats().silent; }));
  const UInt32 at = engine.GetTickIndex();
  QVERIFY(WaitFor([&] { return engine.GetTickIndex() > at + 500; }));
  QVERIFY(engine.GetIsPlaying());
  const auto lines = EngineLines(log);
  QCOMPARE(lines.size(), std::size_t(1));
  QVERIFY2(lines[0].find("silently") != std::string::npos, lines[0].c_str());
  Pactl({"suspend-sink", QString::fromStdString(stalled), "0"});
}

// Where the sound last exceeds a whisper, in milliseconds from the start.
double SoundEndsMs(const std::vector<float>& left) {
  std::size_t end = 0;
  for (std::size_t i = 0; i < left.size(); ++i) {
    if (std::abs(left[i]) > 1e-3f) end = i + 1;
  }
  return static_cast<double>(end) * 1000.0 / kRate;
}

// Where the largest step between neighbouring samples is, in milliseconds
// from the start.
double StepAtMs(const std::vector<float>& left) {
  std::size_t at = 0;
  double step = 0.0;
  for (std::size_t i = 1; i < left.size(); ++i) {
    const double d = std::abs(double(left[i]) - left[i - 1]);
    if (d > step) {
      step = d;
      at = i;
    }
  }
  return static_cast<double>(at) * 1000.0 / kRate;
}

// Whether sound comes back after a run of plain zeros (a millisecond or
// more): the stream ran dry, or something wrote silence ahead of sound.
bool HasDropout(const std::vector<float>& left) {
  std::size_t zeros = 0;
  for (float x : left) {
    if (x == 0.0f) {
      ++zeros;
    } else {
      if (zeros >= std::size_t(kRate / 1000) && std::abs(x) > 1e-3f) return true;
      if (std::abs(x) > 1e-3f) zeros = 0;
    }
  }
  return false;
}

void TstPlayerAudio::haltIsHeardAtOnce_data() {
  QTest::addColumn<bool>("pause");
  QTest::addColumn<double>("targetMs");
  QTest::addColumn<int>("during");  // 0: nothing; 1: a fade-out; 2: a fade to -6 dB
  QTest::newRow("stop") << false << 20.0 << 0;
  QTest::newRow("pause") << true << 20.0 << 0;
  // A busy machine grows the buffer: the halt is not heard behind it.
  QTest::newRow("stop, a second buffered") << false << 1000.0 << 0;
  QTest::newRow("pause, a second buffered") << true << 1000.0 << 0;
  // A fade under way does not hold the halt up.
  QTest::newRow("pause during a fade-out, 320 ms buffered") << true << 320.0 << 1;
  QTest::newRow("pause during a fade-to, 320 ms buffered") << true << 320.0 << 2;
  QTest::newRow("stop during a fade-to, 320 ms buffered") << false << 320.0 << 2;
  QTest::newRow("pause during a fade-out, a second buffered") << true << 1000.0 << 1;
}

// Stop and Pause rewrite what the stream holds, from past what the server has
// read, as a short fade of the same sound; when the server answered too
// slowly for a cut ahead of its read position, what the stream holds plays
// out (the renderer's own fade). Every halt whose recording up to the halt is
// whole is judged, cut or not: the sound ends without a click, and silence
// is never followed by the old sound (what a rewrite in the wrong place
// leaves). A cut began ahead of what the server had read. However deep the
// buffer, the sound ends within a few milliseconds of the call.
void TstPlayerAudio::haltIsHeardAtOnce() {
  QFETCH(bool, pause);
  QFETCH(double, targetMs);
  QFETCH(int, during);
  vand::player::PulseClock::Settings settings;
  settings.targetMs = targetMs;
  Player p(sink_, settings);
  QVERIFY(p.ready);
  auto& engine = *p.engine;
  auto& clock = *p.clock;
  Recorder recorder(sink_);
  constexpr int kHalts = 7;
  int judged = 0, dry = 0, uncut = 0;
  std::vector<double> delays;
  // A busy machine may starve the stream: a halt whose stream the server
  // reports dry, or whose recording up to the halt is broken, is counted and
  // the next one is judged instead.
  for (int attempt = 0; judged < kHalts && attempt < 5 * kHalts; ++attempt) {
    const auto start = clock.GetStats();
    engine.CancelFade();
    engine.SetVolume(1.0);
    engine.Play();
    QVERIFY(recorder.UntilHeard());
    if (during == 1) engine.Fade({}, 4.0f);
    if (during == 2) engine.FadeTo({}, 4.0f, 0.5f);
    const auto playing = Left(recorder.Take(200), 0, 200);
    const auto before = clock.GetStats();
    // What the monitor captured before the call is still to be taken.
    const double queued = recorder.CaughtUp();
    if (pause) {
      engine.Pause(false);
    } else {
      engine.Stop();
    }
    const auto recorded = recorder.Take(400);
    const auto left = Left(recorded, 0, 400);
    QVERIFY(WaitFor([&] {
      const auto now = clock.GetStats();
      return now.cutsSkipped > before.cutsSkipped || now.cutsChecked > before.cutsChecked;
    }));
    const auto after = clock.GetStats();
    QCOMPARE(after.halts, before.halts + 1);
    const auto upToHalt = Left(recorded, 0, std::min(queued, 400.0));
    if (after.underruns != start.underruns || HasZeroRun(playing) || HasZeroRun(upToHalt)) {
      ++dry;
      continue;
    }
    ++judged;
    QVERIFY2(!HasDropout(left), "silence, then the old sound again");
    const bool cut = after.cutsSkipped == before.cutsSkipped;
    // A 440 Hz tone at 0.5 moves at most 0.03 a sample; a step past that is a click.
    QVERIFY2(MaxStep(left) < 0.04,
             qPrintable(QString("a step of %1 at %2 ms, the call at %3 ms, the halt %4 (its lead on what the server "
                                "had read: %5 ms; cuts late so far: %6 of %7)")
                            .arg(MaxStep(left))
                            .arg(StepAtMs(left), 0, 'f', 1)
                            .arg(queued, 0, 'f', 1)
                            .arg(cut ? "cut" : "left to play out")
                            .arg(after.lastCutLeadMs, 0, 'f', 2)
                            .arg(after.cutsLate)
                            .arg(after.cutsChecked)));
    delays.push_back(SoundEndsMs(left) - queued);
    QVERIFY2(delays.back() < 50.0,
             qPrintable(QString("the sound ended %1 ms after the call, %2 ms buffered (the halt %3; its lead on what "
                                "the server had read: %4 ms; the server answered in %5 ms)")
                            .arg(delays.back(), 0, 'f', 1)
                            .arg(before.targetMs, 0, 'f', 0)
                            .arg(cut ? "cut" : "left to play out")
                            .arg(after.lastCutLeadMs, 0, 'f', 2)
                            .arg(after.lastAnswerMs, 0, 'f', 2)));
    QVERIFY(Rms(Left(recorded, 300, 400)) < 1e-4);
    if (!cut) {
      QCOMPARE(after.cuts, before.cuts);
      ++uncut;
      continue;
    }
    QCOMPARE(after.cuts, before.cuts + 1);
    QVERIFY(after.framesCut > before.framesCut);
    // The lead is read in the server's count, which the flush of a pause
    // moved back (read in the stream's own, it grew by the buffer at each
    // halt, and a late cut was never learnt from).
    QVERIFY2(after.lastCutLeadMs < 100.0,
             qPrintable(QString("the cut's lead on what the server had read: %1 ms").arg(after.lastCutLeadMs)));
    // At any depth: a cut that lands behind what the server has read loses
    // the start of its fade (the server drops what is written there, goes
    // back to the cut's start and plays the old sound again up to its read
    // index), a click the recording shows only when the sink read far enough.
    QCOMPARE(after.cutsLate, before.cutsLate);
    QVERIFY2(after.lastCutLeadMs > 0.0,
             qPrintable(QString("the cut began %1 ms before what the server had read").arg(-after.lastCutLeadMs)));
  }
  QVERIFY2(judged == kHalts, qPrintable(QString("of %1 halts, %2 ran dry").arg(judged + dry).arg(dry)));
  std::sort(delays.begin(), delays.end());
  QString all;
  for (double d : delays) all += QString::number(d, 'f', 1) + " ";
  qInfo("call to silence: %s ms (%d of them not cut; left out: %d halts whose stream ran dry)", qPrintable(all), uncut,
        dry);
}

// The sound server goes away while the show plays and comes back: the
// transport runs on silently meanwhile, and the show is heard again from
// where it is, without anyone selecting a device. The engine's output
// listener hears of the loss and of the return, once each, from the engine's
// own threads.
void TstPlayerAudio::soundComesBackWhenTheServerReturns() {
  PrivateServer server;
  QVERIFY(server.Start());
  LogCapture log;
  vand::player::PulseClock::Settings settings;
  settings.server = server.Address();
  settings.targetMs = 20.0;
  Player p("", settings);
  QVERIFY(p.ready);
  auto& engine = *p.engine;
  struct News {
    std::mutex mutex;
    std::vector<bool> lost;
    bool onTestThread = false;
  };
  auto news = std::make_shared<News>();
  const std::thread::id testThread = std::this_thread::get_id();
  auto told = [news] {
    std::lock_guard lock(news->mutex);
    return news->lost;
  };
  engine.SetOutputListener([news, testThread](bool lost) {
    std::lock_guard lock(news->mutex);
    news->lost.push_back(lost);
    news->onTestThread = news->onTestThread || std::this_thread::get_id() == testThread;
  });
  {
    Recorder recorder("null", settings.server);
    QVERIFY2(recorder.Error().empty(), recorder.Error().c_str());
    engine.Play();
    QVERIFY(recorder.UntilHeard());
  }
  QCOMPARE(told(), std::vector<bool>{});
  // Playing for a while: the place heard is known.
  QVERIFY(WaitFor([&] { return engine.GetTickIndex() > 500; }));
  const auto stoppedAt = std::chrono::steady_clock::now();
  const UInt32 heardAt = engine.GetTickIndex();
  const double bufferedMs = p.clock->GetStats().latencyMs;
  server.Stop();
  QVERIFY(WaitFor([&] { return !told().empty(); }));
  QCOMPARE(told(), std::vector<bool>{true});
  QVERIFY(engine.IsOutputLost());
  const UInt32 lostAt = engine.GetTickIndex();
  QVERIFY(WaitFor([&] { return engine.GetTickIndex() > lostAt + 1000; }));
  QVERIFY(engine.IsOutputLost());
  // Silently, the transport runs on in real time, no faster (a tick a
  // millisecond, from the place heard past what the stream held, with 100 ms
  // of leeway for when each was read): the time the stream played is not
  // made up again.
  const double awayMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - stoppedAt).count();
  const UInt32 ranOn = engine.GetTickIndex() - heardAt;
  QVERIFY2(ranOn <= awayMs + bufferedMs + 100.0,
           qPrintable(QString("%1 ticks on in %2 ms since the server went away, %3 ms buffered")
                          .arg(ranOn)
                          .arg(awayMs, 0, 'f', 0)
                          .arg(bufferedMs, 0, 'f', 0)));

  QVERIFY(server.Start());
  Recorder recorder("null", settings.server);
  QVERIFY2(recorder.Error().empty(), recorder.Error().c_str());
  const UInt32 backAt = engine.GetTickIndex();
  // Heard again within what the monitor records (the new null sink takes a
  // stream up once its idle block has run out).
  double recordedMs = 0.0;
  bool heard = false;
  while (!heard && recordedMs < 10000.0) {
    heard = Rms(Left(recorder.Take(100), 0, 100)) > 0.3;
    recordedMs += 100.0;
  }
  QVERIFY2(heard, "nothing heard for 10 s after the server returned");
  qInfo("heard again after %.0f ms of the monitor", recordedMs);
  // Lost, back (and, should the new server have dropped the stream once
  // more meanwhile, lost and back again): each change told once, in order.
  QVERIFY(WaitFor([&] { return told().size() >= 2 && !told().back(); }));
  const std::vector<bool> changes = told();
  for (std::size_t i = 0; i < changes.size(); ++i) QCOMPARE(changes[i], i % 2 == 0);
  QVERIFY(!news->onTestThread);
  QVERIFY(!engine.IsOutputLost());
  QVERIFY(engine.GetIsPlaying());
  // Playback went on from where it was: the tone goes on, further on.
  QVERIFY(engine.GetTickIndex() >= backAt);
  // The tone at its level; a busy machine may drop a little of one window
  // on the new server's side, so a later window may show it.
  double at440 = 0.0;
  for (int i = 0; i < 10 && at440 <= 0.4; ++i) at440 = Amplitude(Left(recorder.Take(300), 0, 300), 440.0, kRate);
  QVERIFY2(at440 > 0.4, qPrintable(QString::number(at440)));
  const auto lines = EngineLines(log);
  QVERIFY(lines.size() >= 2);
  QVERIFY2(lines.front().find("playback goes on silently") != std::string::npos, lines.front().c_str());
  QVERIFY2(lines.back().find("heard") != std::string::npos, lines.back().c_str());
}

void TstPlayerAudio::fadeRunsOnAcrossAServerRestart_data() {
  QTest::addColumn<bool>("toSilence");  // a fade-out; otherwise a fade to -20 dB
  QTest::addColumn<int>("fadeMs");
  QTest::addColumn<int>("lostAtMs");
  QTest::addColumn<int>("backAtMs");
  QTest::newRow("fade-out of 8 s, the server away from 2 s to 3.5 s") << true << 8000 << 2000 << 3500;
  QTest::newRow("fade-out of 3 s, the server away from 1 s to 4 s") << true << 3000 << 1000 << 4000;
  QTest::newRow("fade to -20 dB in 3 s, the server away from 1 s to 4 s") << false << 3000 << 1000 << 4000;
}

// The level's course carries over a loss of the sound server as over a
// change of device: the music comes back at the level the fade has reached
// by then, goes on fading from there (never louder again, also when the
// fade's end gives the level back, as the application does), and a fade-out
// is faint when it falls silent; a fade to a level that ended meanwhile is not
// heard again. A fade-out that ended while no server ran is not heard at all
// (the server may come back late on a busy machine; so may the sound). Guards
// the course taken up from its start by the new stream, and the course
// standing still while the new stream played silence until the server asked
// for more (the music came back louder than the fade, and after the fade's
// end at full level).
void TstPlayerAudio::fadeRunsOnAcrossAServerRestart() {
  QFETCH(bool, toSilence);
  QFETCH(int, fadeMs);
  QFETCH(int, lostAtMs);
  QFETCH(int, backAtMs);
  PrivateServer server;
  QVERIFY(server.Start());
  LogCapture log;
  // A buffer held at its depth: one grown after the server's return would
  // take the fade's end out of step with what is heard.
  vand::player::PulseClock::Settings settings = HeldAt(20.0);
  settings.server = server.Address();
  Player p("", settings);
  QVERIFY(p.ready);
  auto& engine = *p.engine;
  {
    Recorder recorder("null", settings.server);
    QVERIFY2(recorder.Error().empty(), recorder.Error().c_str());
    engine.Play();
    QVERIFY(recorder.UntilHeard());
  }
  const auto start = std::chrono::steady_clock::now();
  const auto sinceMs = [&] {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  };
  // The application's answer to a fade's end: the fade's state ends (a
  // fade-out's stops playback at the song's start, the level given back).
  auto fadeEnded = [&engine] { engine.CancelFade(); };
  if (toSilence) {
    engine.Fade(fadeEnded, static_cast<float>(fadeMs / 1000.0));
  } else {
    engine.FadeTo(fadeEnded, static_cast<float>(fadeMs / 1000.0), 0.1f);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(lostAtMs));
  server.Stop();
  QVERIFY(WaitFor([&] { return engine.IsOutputLost(); }));
  while (sinceMs() < backAtMs) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  QVERIFY(server.Start());
  Recorder recorder("null", settings.server);
  QVERIFY2(recorder.Error().empty(), recorder.Error().c_str());
  // The next `ms` heard, and when its middle was heard (since the fade
  // began): known when the read waited for its last frame, which it then
  // took as it was captured (negative otherwise).
  const auto listen = [&](double ms, double& atMs) {
    const double before = sinceMs();
    auto left = Left(recorder.Take(ms), 0, ms);
    const double after = sinceMs();
    atMs = after - before >= ms / 3.0 ? after - ms / 2.0 : -1.0;
    return left;
  };
  // Until heard again; or, when the output came back with playback at rest,
  // a second of it.
  double level = 0.0;
  double at = -1.0;
  std::optional<double> backAt;  // when the output was first seen back
  double restingMs = 0.0;        // taken since it was seen back at rest
  for (double recordedMs = 0.0; recordedMs < 10000.0 && level < 0.01 && restingMs < 1000.0; recordedMs += 100.0) {
    level = Amplitude(listen(100.0, at), 440.0, kRate);
    if (!engine.IsOutputLost() && !backAt) backAt = sinceMs();
    restingMs = backAt && !engine.GetIsPlaying() ? restingMs + 100.0 : 0.0;
  }
  const auto course = [&](double ms) {
    const double x = std::clamp(ms / fadeMs, 0.0, 1.0);
    return 0.5 * (toSilence ? std::cos(x * std::numbers::pi / 2.0) : 1.0 + (0.1 - 1.0) * x);
  };
  if (level < 0.01) {
    // Not heard: the output came back only once the fade-out had fallen
    // silent (with 300 ms of leeway for when that was seen), and playback
    // rests as at a fade-out's end.
    QVERIFY2(backAt && restingMs >= 1000.0, "nothing heard for 10 s after the server returned");
    QVERIFY2(toSilence && course(*backAt + 300.0) < 0.01,
             qPrintable(QString("the output was back %1 ms after the fade began, the course at %2, and nothing "
                                "was heard")
                            .arg(*backAt, 0, 'f', 0)
                            .arg(course(*backAt))));
    QVERIFY(!engine.GetIsPlaying());
    return;
  }
  // The sound may have come back within that window: the first after it
  // heard as it was captured, where the new stream did not run dry, is
  // judged against the course when it was heard: no more than 250 ms on,
  // and no more than 700 ms behind (the sound, and its course, fall behind
  // by each hole a busy machine makes while the stream runs dry).
  std::vector<float> window;
  for (int windows = 0; windows < 20; ++windows) {
    window = listen(100.0, at);
    if (at >= 0.0 && !HasZeroRun(window)) break;
  }
  QVERIFY2(at >= 0.0 && !HasZeroRun(window), "no window heard whole as it was captured in 2 s");
  level = Amplitude(window, 440.0, kRate);
  const double high = course(at - 700.0);
  const double low = course(at + 250.0);
  QVERIFY2(level <= high + 0.01 && level >= low - 0.01,
           qPrintable(QString("heard again %1 ms after the fade began at %2, the course between %3 and %4")
                          .arg(at, 0, 'f', 0)
                          .arg(level)
                          .arg(low)
                          .arg(high)));
  // From there on, in 20 ms windows up to 700 ms past the fade's end: never
  // louder than it was heard, and a fade-out faint in its last window before
  // silence (no more than its course 250 ms before its end).
  const double endLevel = course(fadeMs - 250.0) + 0.005;
  double loudest = level;
  double last = level;  // the last window that was not silent
  while (sinceMs() < fadeMs + 700.0) {
    window = listen(20.0, at);
    const double now = Amplitude(window, 440.0, kRate);
    QVERIFY2(
        now <= loudest * 1.15 + 0.01,
        qPrintable(
            QString("at %1 (%2 ms after the fade began), after %3").arg(now).arg(sinceMs(), 0, 'f', 0).arg(loudest)));
    if (!HasZeroRun(window)) loudest = std::max(loudest, now);
    if (now >= 0.002) last = now;
  }
  if (toSilence) {
    QVERIFY2(last <= endLevel,
             qPrintable(QString("the fade-out fell silent from %1 (at most %2 wanted)").arg(last).arg(endLevel)));
  }
}

// Stopped, the stream is paused: nothing is rendered or written.
void TstPlayerAudio::idleStreamIsPaused() {
  // A shallow buffer, heard and paused within a moment.
  vand::player::PulseClock::Settings settings;
  settings.targetMs = 20.0;
  Player p(sink_, settings);
  QVERIFY(p.ready);
  auto& engine = *p.engine;
  auto& clock = p.clock;
  Recorder recorder(sink_);
  engine.Play();
  QVERIFY(recorder.UntilHeard());
  QVERIFY(clock->GetStats().framesWritten > 0);
  engine.Stop();
  QVERIFY(recorder.UntilSilent());
  recorder.Take(300);  // the stream pauses once what it held is heard
  const auto written = clock->GetStats().framesWritten;
  recorder.Take(500);
  QCOMPARE(clock->GetStats().framesWritten, written);
  engine.Play();
  QVERIFY(recorder.UntilHeard());
  QVERIFY(clock->GetStats().framesWritten > written);
}

// The first of the 10 ms windows of `left` where `hz` sounds louder than
// `other`, in milliseconds; negative when none does.
double FirstWindowOf(const std::vector<float>& left, double hz, double other) {
  const std::size_t window = kRate / 100;
  for (std::size_t from = 0; from + window <= left.size(); from += window / 2) {
    std::vector<float> part(left.begin() + static_cast<std::ptrdiff_t>(from),
                            left.begin() + static_cast<std::ptrdiff_t>(from + window));
    const double a = Amplitude(part, hz, kRate);
    if (a > 0.1 && a > 2.0 * Amplitude(part, other, kRate)) return static_cast<double>(from) * 1000.0 / kRate;
  }
  return -1.0;
}

// A jump while the stream holds a deep buffer is not heard behind it: the
// new place's sound is written into what the stream holds, from a little past
// what the server has read, over a short fade of the old sound, without a
// click or a hole. (Judged where the clock wrote the change in, and where the
// stream did not run dry around it.)
void TstPlayerAudio::jumpIsWrittenIntoTheQueue() {
  vand::player::PulseClock::Settings settings;
  settings.targetMs = 200.0;
  settings.maxTargetMs = 200.0;
  // 440 Hz up to bar 9 (16 s), 660 Hz from there on.
  Player p(sink_, settings,
           [](double t, int) { return 0.5 * std::sin(2.0 * std::numbers::pi * (t < 16.0 ? 440.0 : 660.0) * t); });
  QVERIFY(p.ready);
  auto& engine = *p.engine;
  auto& clock = *p.clock;
  Recorder recorder(sink_);
  constexpr int kJumps = 3;
  int judged = 0, skipped = 0, dropouts = 0;
  QString delays;
  for (int attempt = 0; judged < kJumps && attempt < 5 * kJumps; ++attempt) {
    engine.Stop();
    QVERIFY(recorder.UntilSilent());
    engine.Play();
    QVERIFY(recorder.UntilHeard());
    recorder.Take(400);  // the stream's buffer fills
    const double queued = recorder.CaughtUp();
    const auto before = clock.GetStats();
    QVERIFY(engine.SeekToBar("9"));
    const auto left = Left(recorder.Take(600), 0, 600);
    const auto after = clock.GetStats();
    if (after.splices == before.splices) {
      QCOMPARE(after.splicesSkipped, before.splicesSkipped + 1);
      ++skipped;
      continue;
    }
    QCOMPARE(after.splices, before.splices + 1);
    if (after.underruns != before.underruns || HasDropout(left)) {
      ++dropouts;
      continue;
    }
    ++judged;
    const double heardAt = FirstWindowOf(left, 660.0, 440.0);
    QVERIFY2(heardAt >= 0.0, "the new place was not heard");
    // Behind the buffer it would come 200 ms after the call, or later.
    QVERIFY2(heardAt - queued < settings.targetMs,
             qPrintable(QString("heard %1 ms after the call").arg(heardAt - queued)));
    delays += QString::number(heardAt - queued, 'f', 1) + " ";
    // Two tones at 0.5 move at most 0.08 a sample together; a step past that is a click.
    QVERIFY2(MaxStep(left) < 0.1, qPrintable(QString("a step of %1").arg(MaxStep(left))));
  }
  QVERIFY2(judged == kJumps,
           qPrintable(
               QString("%1 jumps judged, %2 not written in, %3 with dropouts").arg(judged).arg(skipped).arg(dropouts)));
  qInfo("call to the new place heard: %s ms (left out: %d not written in, %d with dropouts)", qPrintable(delays),
        skipped, dropouts);
}

void TstPlayerAudio::pauseContinuesWhereItWasHeard_data() { BufferedRows({20.0, 320.0, 1280.0}); }

// The song's level rises with its time, so the sink's monitor tells which
// place of the song it heard. Pause, 0.8 s, Continue: the sound goes on from
// the place last heard before the pause, whatever the buffer holds, and
// stops and starts over its short fades, without a click. (Judged where the
// stream did not run dry.) Guards against a pause at the blocks' place,
// which skips the buffer's depth of the song, and against a start of a
// paused stream whose first milliseconds the server skipped.
void TstPlayerAudio::pauseContinuesWhereItWasHeard() {
  QFETCH(double, targetMs);
  const vand::player::PulseClock::Settings settings = HeldAt(targetMs);
  constexpr double kSeconds = 34.0;
  Player p(sink_, settings, [](double t, int) { return 0.05 + 0.9 * t / kSeconds; });
  QVERIFY(p.ready);
  auto& engine = *p.engine;
  auto& clock = *p.clock;
  // The song's time (ms) a sample of the monitor plays.
  auto songMs = [](float level) { return (double(level) - 0.05) / 0.9 * kSeconds * 1000.0; };
  constexpr std::size_t kEdge = kRate / 200;  // 5 ms: past the halt's and the start's short fades
  Recorder recorder(sink_);
  constexpr int kPauses = 3;
  int judged = 0, dry = 0;
  QString skips;
  for (int attempt = 0; judged < kPauses && attempt < 5 * kPauses; ++attempt) {
    engine.Stop();
    QVERIFY(recorder.UntilSilent());
    engine.Play();
    QVERIFY(recorder.Until(0.03));
    recorder.Take(targetMs + 1000.0);  // the stream's buffer fills
    const auto before = clock.GetStats();
    engine.Pause(false);
    auto left = Left(recorder.Take(800.0), 0, 800.0);
    engine.Play();
    const auto resumed = Left(recorder.Take(targetMs + 1000.0), 0, targetMs + 1000.0);
    left.insert(left.end(), resumed.begin(), resumed.end());
    if (clock.GetStats().underruns != before.underruns) {
      ++dry;
      continue;
    }
    // The pause: the first 50 ms of silence; Continue: the sound after it.
    const std::size_t quietRun = kRate / 20;
    std::size_t zeros = 0, quietFrom = 0, soundFrom = 0;
    for (std::size_t i = 0; i < left.size(); ++i) {
      if (left[i] != 0.0f) {
        if (zeros >= quietRun) {
          soundFrom = i;
          break;
        }
        zeros = 0;
        continue;
      }
      if (++zeros == 1) quietFrom = i;
    }
    QVERIFY2(soundFrom > 0 && quietFrom > kEdge && soundFrom + kEdge < left.size(), "no pause, or no sound after it");
    ++judged;
    const double paused = songMs(left[quietFrom - kEdge]) + 5.0;
    const double continued = songMs(left[soundFrom + kEdge]) - 5.0;
    skips += QString::number(continued - paused, 'f', 1) + " ";
    QVERIFY2(std::abs(continued - paused) <= 10.0,
             qPrintable(QString("last heard at %1 ms of the song, continued at %2 ms")
                            .arg(paused, 0, 'f', 1)
                            .arg(continued, 0, 'f', 1)));
    QVERIFY2(MaxStep(left) < 0.04,
             qPrintable(QString("a step of %1 at %2 ms (the pause at %3 ms, the continue at %4 ms)")
                            .arg(MaxStep(left))
                            .arg(StepAtMs(left), 0, 'f', 1)
                            .arg(quietFrom * 1000.0 / kRate, 0, 'f', 1)
                            .arg(soundFrom * 1000.0 / kRate, 0, 'f', 1)));
  }
  QVERIFY2(judged == kPauses, qPrintable(QString("%1 pauses judged, %2 ran dry").arg(judged).arg(dry)));
  qInfo("song skipped (ms) at a pause, %.0f ms buffered: %s (left out: %d ran dry)", targetMs, qPrintable(skips), dry);
}

// Holds up the engine thread once, inside the block of a jump to `tick`:
// its first playhead at or past the jump's target sleeps `delayMs`.
class LateEngine {
 public:
  explicit LateEngine(int tick) : tick_(tick) {
    observer_.SetCallbackFunc(&LateEngine::OnEvent, this);
    observer_.Register(E::Playhead, static_cast<int>(E::Playhead));
  }
  void Arm(int delayMs) {
    delayMs_.store(delayMs);
    armed_.store(true);
  }

 private:
  static void OnEvent(int id, int value, const char*, void* context) {
    auto* self = static_cast<LateEngine*>(context);
    if (id != static_cast<int>(E::Playhead) || value < self->tick_ || !self->armed_.exchange(false)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(self->delayMs_.load()));
  }

  const int tick_;
  std::atomic<int> delayMs_{0};
  std::atomic<bool> armed_{false};
  notify::EventObserver observer_;
};

// The bursts of `hz` in `left`: runs of 2 ms windows where it sounds, apart
// by 5 ms or more; and how long it sounded in all, in milliseconds.
struct Bursts {
  int count = 0;
  double soundingMs = 0.0;
  QString at;  // where each began, in milliseconds
};
// How the bursts after jump `judged` were heard, for a failure's message.
QString JumpHeard(int judged, const Bursts& bursts) {
  return QString("jump %1: %2 bursts (at %3ms), sounding %4 ms")
      .arg(judged)
      .arg(bursts.count)
      .arg(bursts.at)
      .arg(bursts.soundingMs);
}
Bursts FindBursts(const std::vector<float>& left, double hz) {
  const std::size_t window = kRate / 500, hop = kRate / 1000;
  Bursts b;
  double lastMs = -1e9;
  for (std::size_t from = 0; from + window <= left.size(); from += hop) {
    const std::vector<float> part(left.begin() + static_cast<std::ptrdiff_t>(from),
                                  left.begin() + static_cast<std::ptrdiff_t>(from + window));
    if (Amplitude(part, hz, kRate) < 0.2) continue;
    const double ms = static_cast<double>(from) * 1000.0 / kRate;
    if (ms - lastMs >= 5.0) {
      ++b.count;
      b.at += QString::number(ms, 'f', 0) + " ";
    }
    b.soundingMs += 1.0;
    lastMs = ms;
  }
  return b;
}

void TstPlayerAudio::lateJumpIsHeardOnce_data() {
  QTest::addColumn<int>("delayMs");
  QTest::newRow("engine on time") << 0;
  QTest::newRow("engine 35 ms late") << 35;
  QTest::newRow("engine 50 ms late") << 50;
  QTest::newRow("engine 100 ms late") << 100;
  QTest::newRow("engine 200 ms late") << 200;
}

// A jump whose splice comes late (the engine thread held up inside the jump's
// block while the output renders on) is heard once: what the server already
// played of the new place is not played again. Bar 9 holds a single 10 ms
// burst and silence after it, so a repeat shows as a second burst.
void TstPlayerAudio::lateJumpIsHeardOnce() {
  QFETCH(int, delayMs);
  constexpr double kBurstHz = 3000.0;
  // 440 Hz up to bar 9 (16 s), then a 10 ms burst, then silence.
  Player p(sink_, {}, [](double t, int) {
    if (t < 16.0) return 0.5 * std::sin(2.0 * std::numbers::pi * 440.0 * t);
    if (t < 16.01) return 0.8 * std::sin(2.0 * std::numbers::pi * kBurstHz * t);
    return 0.0;
  });
  QVERIFY(p.ready);
  auto& engine = *p.engine;
  LateEngine late(16000);
  Recorder recorder(sink_);
  constexpr int kJumps = 3;
  int judged = 0, dry = 0;
  for (int attempt = 0; judged < kJumps && attempt < 4 * kJumps; ++attempt) {
    engine.Stop();
    QVERIFY(recorder.UntilSilent());
    engine.Play();
    QVERIFY(recorder.UntilHeard());
    recorder.Take(300);
    const auto before = p.clock->GetStats();
    late.Arm(delayMs);
    QVERIFY(engine.SeekToBar("9"));
    const auto left = Left(recorder.Take(delayMs + 800.0), 0, delayMs + 800.0);
    // A stream run dry around the jump plays on from where it stood: not this test's matter.
    if (p.clock->GetStats().underruns != before.underruns) {
      ++dry;
      continue;
    }
    ++judged;
    const Bursts bursts = FindBursts(left, kBurstHz);
    QVERIFY2(bursts.count == 1 && bursts.soundingMs < 16.0, qPrintable(JumpHeard(judged, bursts)));
  }
  QVERIFY2(judged == kJumps, qPrintable(QString("%1 jumps judged, %2 with the stream run dry").arg(judged).arg(dry)));
}

// A tone until a jump, then a single 10 ms burst and silence: the sound of
// a jump to bar 9 without the engine around it. The one long render after the
// jump (the splice's, while the clock holds the output's lock) holds the
// thread up `holdMs` once, as a busy machine may: the engine thread is not
// real-time.
class HeldUpSplice final : public vand::player::BlockSink, public vand::player::RenderSource {
 public:
  static constexpr double kBurstHz = 3000.0;

  explicit HeldUpSplice(int holdMs) : holdMs_(holdMs) {}
  // The next block jumps to the burst.
  void Jump() { asked_.store(true); }
  // The tone again, from the next frame rendered.
  void Back() { burstAt_.store(kNever); }

  // --- the clock's engine thread ---
  void RunBlock(std::int64_t frames) override {
    if (asked_.exchange(false)) {
      command_ = control_;
      burstAt_.store(control_);
      hold_.store(true);
    }
    control_ += frames;
  }
  void OnClockFailure(std::exception_ptr) override {}
  RenderSource* Source() override { return this; }
  std::optional<std::int64_t> TakeCommandFrame() override { return std::exchange(command_, std::nullopt); }

  // --- whoever renders ---
  void Render(float* out, std::int64_t frames) override {
    if (frames >= kRate / 10 && hold_.exchange(false)) std::this_thread::sleep_for(std::chrono::milliseconds(holdMs_));
    const std::int64_t burst = burstAt_.load();
    for (std::int64_t i = 0; i < frames; ++i, ++frame_) {
      const double t = static_cast<double>(frame_) / kRate;
      double x = 0.0;
      if (frame_ < burst) {
        x = 0.5 * std::sin(2.0 * std::numbers::pi * 440.0 * t);
      } else if (frame_ - burst < kRate / 100) {
        x = 0.8 * std::sin(2.0 * std::numbers::pi * kBurstHz * t);
      }
      out[2 * i] = out[2 * i + 1] = static_cast<float>(x);
    }
  }
  bool SkipTo(std::int64_t frame) override {
    frame_ = frame;
    return true;
  }
  std::optional<std::int64_t> SoundBegan(std::int64_t frame) const override {
    return frame_ > frame ? std::optional<std::int64_t>(frame) : std::nullopt;
  }

 private:
  static constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();
  const int holdMs_;
  std::atomic<bool> asked_{false};
  std::atomic<bool> hold_{false};
  std::atomic<std::int64_t> burstAt_{kNever};
  std::int64_t control_ = 0;  // engine thread
  std::optional<std::int64_t> command_;
  std::int64_t frame_ = 0;  // whoever renders
};

// A tone from a start on, silence after a stop: the sound of a show's play
// and stop without the engine around them. Notes how far the blocks had run
// past the start when the first of its sound was rendered.
class CountedStart final : public vand::player::BlockSink, public vand::player::RenderSource {
 public:
  // The next block starts, or stops.
  void Play() { asked_.store(kPlay); }
  void Stop() { asked_.store(kStop); }
  // Output frames the blocks had run past the start when its first sound
  // was rendered; -1 until then.
  std::int64_t AheadAtFirstSound() const { return aheadAtSound_.load(); }

  // --- the clock's engine thread ---
  void RunBlock(std::int64_t frames) override {
    const int asked = asked_.exchange(0);
    if (asked == kPlay) {
      aheadAtSound_.store(-1);
      startAt_.store(control_.load());
      command_ = control_.load();
      playing_.store(true);
    } else if (asked == kStop) {
      playing_.store(false);
      startAt_.store(kNever);
    }
    control_.fetch_add(frames);
  }
  void RunBlockAhead(std::int64_t frames) override { control_.fetch_add(frames); }
  void OnClockFailure(std::exception_ptr) override {}
  RenderSource* Source() override { return this; }
  bool Idle() const override { return !playing_.load() && asked_.load() == 0; }
  bool Halted() const override { return !playing_.load(); }
  bool HaltIsStop() const override { return true; }
  bool CommandsWaiting() const override { return asked_.load() != 0; }
  std::optional<std::int64_t> TakeCommandFrame() override { return std::exchange(command_, std::nullopt); }

  // --- whoever renders ---
  void Render(float* out, std::int64_t frames) override {
    const std::int64_t start = startAt_.load();
    for (std::int64_t i = 0; i < frames; ++i, ++frame_) {
      float x = 0.0f;
      if (frame_ >= start) {
        if (aheadAtSound_.load() < 0) aheadAtSound_.store(control_.load() - start);
        x = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 440.0 * static_cast<double>(frame_) / kRate));
      }
      out[2 * i] = out[2 * i + 1] = x;
    }
  }
  bool SkipTo(std::int64_t frame) override {
    frame_ = frame;
    return true;
  }
  std::optional<std::int64_t> SoundBegan(std::int64_t frame) const override {
    return frame_ > frame && frame >= startAt_.load() ? std::optional<std::int64_t>(frame) : std::nullopt;
  }

 private:
  static constexpr int kPlay = 1, kStop = 2;
  static constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();
  std::atomic<int> asked_{0};
  std::atomic<bool> playing_{false};
  std::atomic<std::int64_t> control_{0};
  std::atomic<std::int64_t> startAt_{kNever};
  std::atomic<std::int64_t> aheadAtSound_{-1};
  std::optional<std::int64_t> command_;  // engine thread
  std::int64_t frame_ = 0;               // whoever renders
};

void TstPlayerAudio::startPlaysItsFirstMomentsFirst_data() {
  QTest::addColumn<double>("depthMs");
  QTest::addColumn<bool>("paused");
  for (const double depth : {320.0, 2000.0}) {
    QTest::addRow("from a paused stream, %g ms held", depth) << depth << true;
  }
  QTest::addRow("0.3 s after a stop, the stream playing silence, 2000 ms held") << 2000.0 << false;
}

// Guards against a start made slow by the depth: the blocks for the whole
// buffer ran, and its sound was made, before the first of it was written.
// Its first moments are made and played first (the blocks had run less than
// half the buffer, and no more than 150 ms, past the start when its first
// sound was rendered), and the rest follows without a hole.
void TstPlayerAudio::startPlaysItsFirstMomentsFirst() {
  QFETCH(double, depthMs);
  QFETCH(bool, paused);
  CountedStart sink;
  vand::player::PulseClock clock(HeldAt(depthMs));
  clock.Start(sink, kRate);
  QVERIFY(clock.WaitForOutput(kPatience));
  clock.SelectDevice(sink_);
  QVERIFY(clock.WaitForOutput(kPatience));
  Recorder recorder(sink_);
  constexpr int kStarts = 3;
  QString aheads;
  for (int start = 0; start < kStarts; ++start) {
    sink.Play();
    clock.Wake();
    QVERIFY(recorder.UntilHeard());
    // What follows the first moments is heard whole.
    const auto after = Left(recorder.Take(depthMs + 500.0), 0, depthMs + 500.0);
    QVERIFY2(!HasZeroRun(after), "a hole after the start's first moments");
    const std::int64_t ahead = sink.AheadAtFirstSound();
    aheads += QString::number(static_cast<double>(ahead) * 1000.0 / kRate, 'f', 0) + " ";
    QVERIFY2(ahead >= 0 && static_cast<double>(ahead) < std::min(depthMs / 2.0, 150.0) * kRate / 1000.0,
             qPrintable(QString("the blocks had run %1 ms past the start when its first sound was made, %2 ms held")
                            .arg(static_cast<double>(ahead) * 1000.0 / kRate, 0, 'f', 0)
                            .arg(depthMs, 0, 'f', 0)));
    sink.Stop();
    clock.Wake();
    QVERIFY(recorder.UntilSilent());
    if (paused) {
      // Paused once what was written has played: nothing more is written.
      std::int64_t written = -1;
      QVERIFY(WaitFor([&] {
        const std::int64_t now = clock.GetStats().framesWritten;
        const bool still = now == written;
        written = now;
        QTest::qWait(100);
        return still;
      }));
    } else {
      (void)recorder.Take(300);
    }
  }
  clock.Stop();
  qInfo("blocks run past the start at its first sound: %s ms", qPrintable(aheads));
}

void TstPlayerAudio::heldUpSpliceLandsWhole_data() {
  QTest::addColumn<double>("targetMs");
  QTest::addColumn<int>("holdMs");
  QTest::newRow("320 ms buffer, on time") << 320.0 << 0;
  QTest::newRow("320 ms buffer, held up 15 ms") << 320.0 << 15;
  QTest::newRow("320 ms buffer, held up 60 ms") << 320.0 << 60;
  QTest::newRow("1280 ms buffer, held up 60 ms") << 1280.0 << 60;
}

// Guards against a splice that lands where the server has already played:
// the thread making the jump's sound is held up while the server plays on,
// and the first moments of the new place (a cue's landing) go unheard. The
// burst is heard whole, once.
void TstPlayerAudio::heldUpSpliceLandsWhole() {
  QFETCH(double, targetMs);
  QFETCH(int, holdMs);
  HeldUpSplice sink(holdMs);
  vand::player::PulseClock clock(HeldAt(targetMs));
  clock.Start(sink, kRate);
  clock.SelectDevice(sink_);
  QVERIFY(clock.WaitForOutput(std::chrono::seconds(10)));
  Recorder recorder(sink_);
  constexpr int kJumps = 3;
  int judged = 0, dry = 0;
  for (int attempt = 0; judged < kJumps && attempt < 4 * kJumps; ++attempt) {
    sink.Back();
    QVERIFY(recorder.UntilHeard());
    recorder.Take(targetMs + 300.0);  // the stream holds the tone
    const auto before = clock.GetStats();
    sink.Jump();
    const auto left = Left(recorder.Take(holdMs + 800.0), 0, holdMs + 800.0);
    const auto after = clock.GetStats();
    // A stream run dry while the lock was held: not this test's matter.
    if (after.underruns != before.underruns) {
      ++dry;
      continue;
    }
    ++judged;
    QCOMPARE(after.splices - before.splices, std::uint64_t(1));
    QCOMPARE(after.splicesInPlace - before.splicesInPlace, std::uint64_t(0));
    const Bursts bursts = FindBursts(left, HeldUpSplice::kBurstHz);
    QVERIFY2(bursts.count == 1 && bursts.soundingMs >= 8.0 && bursts.soundingMs < 16.0,
             qPrintable(JumpHeard(judged, bursts)));
  }
  QVERIFY2(judged == kJumps, qPrintable(QString("%1 jumps judged, %2 with the stream run dry").arg(judged).arg(dry)));
}

// The longest run of plain zeros in `left`, in milliseconds; `at`: where it begins.
double LongestZeroRunMs(const std::vector<float>& left, double* at = nullptr) {
  std::size_t zeros = 0, longest = 0, end = 0;
  for (std::size_t i = 0; i < left.size(); ++i) {
    zeros = left[i] == 0.0f ? zeros + 1 : 0;
    if (zeros > longest) {
      longest = zeros;
      end = i + 1;
    }
  }
  if (at) *at = static_cast<double>(end - longest) * 1000.0 / kRate;
  return static_cast<double>(longest) * 1000.0 / kRate;
}

void TstPlayerAudio::cueLeavesNoHole_data() {
  QTest::addColumn<bool>("songChange");
  QTest::addColumn<double>("bufferMs");
  for (const double ms : {40.0, 80.0, 160.0, 200.0}) {
    const QByteArray buffer = QByteArray::number(ms) + " ms buffer";
    QTest::newRow(("pause, seek, continue; " + buffer).constData()) << false << ms;
    QTest::newRow(("next song loaded and played; " + buffer).constData()) << true << ms;
  }
}

// The commands of one cue that go from one sound to another (the desk's
// jump: pause, seek, continue; a song change: load, play) leave no hole
// between the old sound and the new, however deep the stream's buffer: the
// pause's cut does not leave silence for the new place to wait behind.
void TstPlayerAudio::cueLeavesNoHole() {
  QFETCH(bool, songChange);
  QFETCH(double, bufferMs);
  const vand::player::PulseClock::Settings settings = HeldAt(bufferMs);
  // Song 1: 440 Hz up to bar 9 (16 s), 660 Hz from there on; song 2: 660 Hz.
  Player p(
      sink_, settings,
      [](double t, int) { return 0.5 * std::sin(2.0 * std::numbers::pi * (t < 16.0 ? 440.0 : 660.0) * t); },
      Tone(660.0));
  QVERIFY(p.ready);
  auto& engine = *p.engine;
  auto& clock = *p.clock;
  Recorder recorder(sink_);
  constexpr int kCues = 4;
  int judged = 0, dry = 0;
  QString holes, heardAt;
  for (int attempt = 0; judged < kCues && attempt < 4 * kCues; ++attempt) {
    engine.Stop();
    QVERIFY(recorder.UntilSilent());
    if (songChange) engine.LoadSong("1");
    engine.Play();
    QVERIFY(recorder.UntilHeard());
    recorder.Take(bufferMs + 300.0);  // the stream's buffer fills
    const auto before = clock.GetStats();
    if (songChange) {
      engine.LoadSong("2");
      engine.Play();
    } else {
      engine.Pause(false);
      engine.Seek(16000);
      engine.Continue();
    }
    const double span = bufferMs + 600.0;
    const auto left = Left(recorder.Take(span), 0, span);
    if (clock.GetStats().underruns != before.underruns) {
      ++dry;
      continue;
    }
    ++judged;
    const double newAt = FirstWindowOf(left, 660.0, 440.0);
    QVERIFY2(newAt >= 0.0, "the new sound was not heard");
    const double hole = LongestZeroRunMs(Part(left, 0, newAt + 20.0));
    holes += QString::number(hole, 'f', 1) + " ";
    heardAt += QString::number(newAt, 'f', 0) + " ";
    QVERIFY2(hole <= 10.0, qPrintable(QString("a hole of %1 ms before the new sound (at %2 ms)").arg(hole).arg(newAt)));
  }
  QVERIFY2(judged == kCues, qPrintable(QString("%1 cues judged, %2 with the stream run dry").arg(judged).arg(dry)));
  qInfo("longest holes: %s ms; the new place heard after %s ms; %d with the stream run dry", qPrintable(holes),
        qPrintable(heardAt), dry);
}

void TstPlayerAudio::farJumpLeavesNoHole_data() {
  QTest::addColumn<double>("bufferMs");
  QTest::newRow("20 ms buffer") << 20.0;
  QTest::newRow("640 ms buffer") << 640.0;
  QTest::newRow("1000 ms buffer") << 1000.0;
}

// A jump while playing to a far bar whose audio is not decoded yet (only the
// bar's start was, early) does not play the undecoded part as silence: all
// that the splice writes into the stream's buffer at once is decoded before
// the jump is made, however deep that buffer. The song is long and its file
// is at another rate, so the decoder is far behind the jumps' targets; the
// engine does not wait for it.
void TstPlayerAudio::farJumpLeavesNoHole() {
  QFETCH(double, bufferMs);
  constexpr int kBars = 200;           // 2 s each
  constexpr double kHigherAt = 360.0;  // 660 Hz from bar 181 on, 440 Hz before
  const vand::player::PulseClock::Settings settings = HeldAt(bufferMs);
  Fixture show(SimpleShow({SimpleSong("1", kBars)}));
  WriteSignal(
      show.showFolder / "audio" / "1.wav", kBars * 2.0 + 2.0,
      [](double t, int) { return 0.5 * std::sin(2.0 * std::numbers::pi * (t < kHigherAt ? 440.0 : 660.0) * t); }, 44100,
      2);
  auto clock = std::make_shared<vand::player::PulseClock>(settings);
  vand::player::EngineOptions options;
  options.clock = clock;
  vand::Pelorin2AudioInterface engine(show.showFolder.string(), show.dataFolder.string(), nullptr, options);
  engine.ThrowIfThreadExceptions();
  engine.SetOutputDeviceUid(sink_.c_str());
  QVERIFY(clock->WaitForOutput(kPatience));
  Recorder recorder(sink_);
  // Each jump lands below the one before, where the decoder comes last. A
  // busy machine runs a shallow stream dry now and then: enough places to
  // find two jumps it leaves alone.
  const int targets[] = {197, 195, 193, 191, 189, 187, 185, 183};
  int judged = 0, dry = 0;
  QString holes, heardAt;
  for (const int bar : targets) {
    if (judged == 2) break;
    engine.Stop();
    QVERIFY(recorder.UntilSilent());
    engine.Play();
    QVERIFY(recorder.UntilHeard());
    recorder.Take(bufferMs + 300.0);  // the stream's buffer fills
    const auto before = clock->GetStats();
    QVERIFY(engine.SeekToBar(std::to_string(bar)));
    const double span = 2.0 * bufferMs + 600.0;
    const auto left = Left(recorder.Take(span), 0, span);
    if (clock->GetStats().underruns != before.underruns) {
      ++dry;
      continue;
    }
    ++judged;
    const double newAt = FirstWindowOf(left, 660.0, 440.0);
    QVERIFY2(newAt >= 0.0, qPrintable(QString("bar %1 was not heard").arg(bar)));
    double holeAt = 0.0;
    const double hole = LongestZeroRunMs(Part(left, newAt, span), &holeAt);
    holes += QString::number(hole, 'f', 1) + " ";
    heardAt += QString::number(newAt, 'f', 0) + " ";
    QVERIFY2(hole <= 10.0, qPrintable(QString("a hole of %1 ms in bar %2, %3 ms after it was first heard (at %4 ms)")
                                          .arg(hole)
                                          .arg(bar)
                                          .arg(holeAt)
                                          .arg(newAt)));
  }
  QVERIFY2(judged == 2, qPrintable(QString("%1 jumps judged, %2 with the stream run dry").arg(judged).arg(dry)));
  qInfo("longest holes: %s ms; the new place heard after %s ms; %d with the stream run dry", qPrintable(holes),
        qPrintable(heardAt), dry);
}

void TstPlayerAudio::songChangeLeavesNoHole_data() {
  QTest::addColumn<double>("bufferMs");
  QTest::newRow("20 ms buffer") << 20.0;
  QTest::newRow("640 ms buffer") << 640.0;
  QTest::newRow("1000 ms buffer") << 1000.0;
}

// A change while playing to a long song that is neither the current song nor
// the next one (none of it decoded) leaves no hole: the old song plays on
// until all that the output renders at once of the new one is decoded.
void TstPlayerAudio::songChangeLeavesNoHole() {
  QFETCH(double, bufferMs);
  const vand::player::PulseClock::Settings settings = HeldAt(bufferMs);
  Fixture show(SimpleShow({SimpleSong("1", 16), SimpleSong("2", 16), SimpleSong("3", 200)}));
  WriteSignal(show.showFolder / "audio" / "1.wav", 34.0, Tone(440.0));
  WriteSignal(show.showFolder / "audio" / "2.wav", 34.0, Tone(440.0));
  WriteSignal(show.showFolder / "audio" / "3.wav", 402.0, Tone(660.0), 44100, 2);
  auto clock = std::make_shared<vand::player::PulseClock>(settings);
  vand::player::EngineOptions options;
  options.clock = clock;
  vand::Pelorin2AudioInterface engine(show.showFolder.string(), show.dataFolder.string(), nullptr, options);
  engine.ThrowIfThreadExceptions();
  engine.SetOutputDeviceUid(sink_.c_str());
  QVERIFY(clock->WaitForOutput(kPatience));
  Recorder recorder(sink_);
  constexpr int kChanges = 2;
  int judged = 0, dry = 0;
  QString holes, heardAt;
  for (int attempt = 0; judged < kChanges && attempt < 4 * kChanges; ++attempt) {
    engine.Stop();
    QVERIFY(recorder.UntilSilent());
    engine.LoadSong("1");  // song 3 is let go of
    engine.Play();
    QVERIFY(recorder.UntilHeard());
    recorder.Take(bufferMs + 300.0);  // the stream's buffer fills
    const auto before = clock->GetStats();
    engine.LoadSong("3");
    engine.Play();
    const double span = 2.0 * bufferMs + 600.0;
    const auto left = Left(recorder.Take(span), 0, span);
    if (clock->GetStats().underruns != before.underruns) {
      ++dry;
      continue;
    }
    ++judged;
    const double newAt = FirstWindowOf(left, 660.0, 440.0);
    QVERIFY2(newAt >= 0.0, "the new song was not heard");
    double holeAt = 0.0;
    const double hole = LongestZeroRunMs(left, &holeAt);
    holes += QString::number(hole, 'f', 1) + " ";
    heardAt += QString::number(newAt, 'f', 0) + " ";
    QVERIFY2(hole <= 10.0,
             qPrintable(
                 QString("a hole of %1 ms at %2 ms (the new song heard from %3 ms)").arg(hole).arg(holeAt).arg(newAt)));
  }
  QVERIFY2(judged == kChanges,
           qPrintable(QString("%1 changes judged, %2 with the stream run dry").arg(judged).arg(dry)));
  qInfo("longest holes: %s ms; the new place heard after %s ms; %d with the stream run dry", qPrintable(holes),
        qPrintable(heardAt), dry);
}

void TstPlayerAudio::farJumpIntoASongStillDecodingLeavesNoHole_data() {
  QTest::addColumn<bool>("slow");
  QTest::newRow("the disk, 2 s buffer") << false;
  QTest::newRow("a slow share, 2 s buffer") << true;
}

// Guards a jump far into a long song just changed to, whose decoding has only
// begun at its start (a song change, then a jump as soon as the new song is
// heard): the song plays on until the new place is decoded, the new place
// then plays on without a hole, and the song's file is opened once and no
// byte of it read twice, from the disk and from a slow share (each read
// 20 ms and its size at 500 KB/s, one at a time), where every stretch of the
// song that started anew opened the file again and read its head, tail and
// pages once more.
void TstPlayerAudio::farJumpIntoASongStillDecodingLeavesNoHole() {
  QFETCH(bool, slow);
  constexpr double kBufferMs = 2000.0;
  constexpr double kHigherAt = 300.0;  // song 3: 660 Hz, 880 Hz from 300 s on
  constexpr UInt32 kJumpTo = 300600;
  Fixture show(SimpleShow({SimpleSong("1", 16), SimpleSong("2", 16), SimpleSong("3", 181)}));
  WriteSignal(show.showFolder / "audio" / "1.wav", 34.0, Tone(440.0));
  WriteSignal(show.showFolder / "audio" / "2.wav", 34.0, Tone(440.0));
  // With a little noise, as much to read as a recording (some 80 kbit/s).
  WriteSignal(
      show.showFolder / "audio" / "3.wav", 364.0,
      [noise = std::uint32_t{1}](double t, int) mutable {
        noise = noise * 1664525u + 1013904223u;
        return 0.5 * std::sin(2.0 * std::numbers::pi * (t < kHigherAt ? 660.0 : 880.0) * t) +
               0.02 * (static_cast<double>(noise >> 8) / double(1u << 24) - 0.5);
      },
      44100, 2, SF_FORMAT_OGG | SF_FORMAT_VORBIS);
  auto clock = std::make_shared<vand::player::PulseClock>(HeldAt(kBufferMs));
  vand::player::EngineOptions options;
  options.clock = clock;
  const auto files = slow ? std::make_shared<vand::player::SlowSongFiles>(std::chrono::milliseconds(20), 500e3)
                          : std::make_shared<vand::player::SlowSongFiles>();
  options.files = files;
  const auto long_ = show.showFolder / "audio" / "3.wav";
  const auto size = static_cast<std::int64_t>(std::filesystem::file_size(long_));
  vand::Pelorin2AudioInterface engine(show.showFolder.string(), show.dataFolder.string(), nullptr, options);
  engine.ThrowIfThreadExceptions();
  engine.SetOutputDeviceUid(sink_.c_str());
  QVERIFY(clock->WaitForOutput(kPatience));
  Recorder recorder(sink_);
  constexpr int kJumps = 2;
  int judged = 0, dry = 0;
  QString holes, heardAt;
  for (int attempt = 0; judged < kJumps && attempt < 3 * kJumps; ++attempt) {
    engine.Stop();
    QVERIFY(recorder.UntilSilent());
    engine.LoadSong("1");  // song 3 is let go of
    engine.Play();
    QVERIFY(recorder.UntilHeard());
    recorder.Take(kBufferMs + 300.0);  // the stream's buffer fills
    const auto before = clock->GetStats();
    const auto counted = files->CountsOf(long_);
    engine.LoadSong("3");
    engine.Play();
    // The new song heard, then the GO.
    std::vector<float> left;
    for (double taken = 0.0; taken < kHearWithinMs && FirstWindowOf(left, 660.0, 440.0) < 0.0; taken += 10.0) {
      const auto chunk = Left(recorder.Take(10.0), 0, 10.0);
      left.insert(left.end(), chunk.begin(), chunk.end());
    }
    QVERIFY2(FirstWindowOf(left, 660.0, 440.0) >= 0.0, "the new song was not heard");
    engine.Seek(kJumpTo);
    const double span = 2.0 * kBufferMs + 1500.0;
    const auto after = Left(recorder.Take(span), 0, span);
    left.insert(left.end(), after.begin(), after.end());
    const auto read = files->CountsOf(long_);
    QVERIFY2(read.opens - counted.opens == 1,
             qPrintable(QString("the song's file was opened %1 times").arg(read.opens - counted.opens)));
    QVERIFY2(read.bytes - counted.bytes <= size,
             qPrintable(QString("%1 bytes read of a file of %2").arg(read.bytes - counted.bytes).arg(size)));
    if (clock->GetStats().underruns != before.underruns) {
      ++dry;
      continue;
    }
    ++judged;
    const double newAt = FirstWindowOf(left, 880.0, 660.0);
    QVERIFY2(newAt >= 0.0, "the place jumped to was not heard");
    double holeAt = 0.0;
    const double hole = LongestZeroRunMs(left, &holeAt);
    holes += QString::number(hole, 'f', 1) + " ";
    heardAt += QString::number(newAt, 'f', 0) + " ";
    QVERIFY2(hole <= 10.0, qPrintable(QString("a hole of %1 ms at %2 ms (the place jumped to heard from %3 ms)")
                                          .arg(hole)
                                          .arg(holeAt)
                                          .arg(newAt)));
  }
  QVERIFY2(judged == kJumps, qPrintable(QString("%1 jumps judged, %2 with the stream run dry").arg(judged).arg(dry)));
  qInfo("longest holes: %s ms; the place jumped to heard after %s ms; %d with the stream run dry", qPrintable(holes),
        qPrintable(heardAt), dry);
}

// A sound server held up for longer than the stream's buffer makes it run
// dry: the clock counts it, logs it and keeps a deeper buffer from then on,
// and the sound goes on.
void TstPlayerAudio::bufferGrowsAfterAnUnderrun() {
  PrivateServer server;
  QVERIFY(server.Start());
  const pid_t pid = server.Pid();
  QVERIFY(pid > 0);
  LogCapture log;
  vand::player::PulseClock::Settings settings;
  settings.server = server.Address();
  settings.targetMs = 20.0;
  Player p("", settings);
  QVERIFY(p.ready);
  auto& engine = *p.engine;
  Recorder recorder("null", settings.server);
  QVERIFY2(recorder.Error().empty(), recorder.Error().c_str());
  engine.Play();
  QVERIFY(recorder.UntilHeard());
  const auto before = p.clock->GetStats();
  QVERIFY(before.targetMs >= settings.targetMs && before.targetMs < 150.0);
  // Held up well within the watchdog's patience, and longer than the buffer.
  kill(pid, SIGSTOP);
  QTest::qSleep(150);
  kill(pid, SIGCONT);
  QVERIFY(WaitFor([&] {
    const auto now = p.clock->GetStats();
    return now.underruns > before.underruns && now.targetMs > before.targetMs;
  }));
  const auto after = p.clock->GetStats();
  QVERIFY(after.targetMs <= settings.maxTargetMs);
  QVERIFY(!after.silent);
  QVERIFY(WaitFor([&] {
    const auto lines = log.Lines();
    return std::any_of(lines.begin(), lines.end(),
                       [](const std::string& l) { return l.find("ran dry") != std::string::npos; });
  }));
  QVERIFY(recorder.UntilHeard());
  QVERIFY(engine.GetIsPlaying());
}

void TstPlayerAudio::rewritesLeaveTheBufferAsItIs_data() { BufferedRows({320.0, 1280.0}); }

// A rewrite takes back what the stream holds and writes its first moments at
// once, the rest after: the server asks for the rest meanwhile. That request
// is the rewrite's own, not the server letting the buffer run low, so level
// changes and jumps on a stream that never ran dry leave its depth as it is
// (each had grown it, and told the log the buffer ran low).
void TstPlayerAudio::rewritesLeaveTheBufferAsItIs() {
  QFETCH(double, targetMs);
  vand::player::PulseClock::Settings settings;
  settings.targetMs = targetMs;
  Player p(sink_, settings);
  QVERIFY(p.ready);
  auto& engine = *p.engine;
  auto& clock = *p.clock;
  Recorder recorder(sink_);
  engine.Play();
  QVERIFY(recorder.UntilHeard());
  // The stream's first requests, and those just after a change of its
  // buffer, are not judged by the output: it settles first.
  QVERIFY(WaitFor([&] { return clock.GetStats().latencyMs > targetMs * 0.4; }));
  QTest::qSleep(1200);
  constexpr int kCommands = 12;
  int judged = 0, dry = 0;
  for (int i = 0; judged < kCommands && i < 3 * kCommands; ++i) {
    const auto before = clock.GetStats();
    const char* command = i % 2 == 0 ? "a level change" : "a jump";
    if (i % 2 == 0) {
      engine.SetVolume(i % 4 == 0 ? 0.5 : 1.0);
    } else {
      engine.Seek(4000 + 500 * i);
    }
    QTest::qSleep(150);
    const auto after = clock.GetStats();
    if (after.underruns != before.underruns) {
      ++dry;
      continue;
    }
    ++judged;
    QVERIFY2(after.nearMisses == before.nearMisses && after.targetMs == targetMs,
             qPrintable(QString("after %1 (command %2): %3 requests for half the buffer, buffer %4 ms")
                            .arg(command)
                            .arg(i + 1)
                            .arg(after.nearMisses - before.nearMisses)
                            .arg(after.targetMs, 0, 'f', 0)));
  }
  QVERIFY2(judged == kCommands, qPrintable(QString("%1 of %2 commands ran dry").arg(dry).arg(judged + dry)));
}

// The server stands still a moment as the song is stopped (30 ms), so that
// its answer to the cut's question may come late: the cut still begins near
// what the server had read, not a margin of twice that wait further on
// (sound heard long after the stop). Not every stop's question falls in the
// wait; five stops make sure some do. On a busy machine the server may wake
// past the question's limit: that stop's cut is left out (the stream plays
// out, as the engine means it to), and another is judged instead. So is a
// stop whose question, asked again after the hold, was answered slowly too:
// the busy machine held the server up once more, and the margin rightly
// covers that wait.
void TstPlayerAudio::heldUpAnswerDoesNotDelayTheCut() {
  PrivateServer server;
  QVERIFY(server.Start());
  const pid_t pid = server.Pid();
  QVERIFY(pid > 0);
  vand::player::PulseClock::Settings settings;
  settings.server = server.Address();
  Player p("", settings);
  QVERIFY(p.ready);
  auto& engine = *p.engine;
  Recorder recorder("null", settings.server);
  QVERIFY2(recorder.Error().empty(), recorder.Error().c_str());
  constexpr int kStops = 5;
  // Well past a quick answer, well short of the hold.
  constexpr double kSlowAnswerMs = 5.0;
  int judged = 0, unanswered = 0, slow = 0;
  QString leads;
  for (int attempt = 0; judged < kStops && attempt < 3 * kStops; ++attempt) {
    engine.Play();
    QVERIFY(recorder.UntilHeard());
    recorder.Take(200);
    const auto before = p.clock->GetStats();
    // Well within the question's own limit, so that the cut is made.
    kill(pid, SIGSTOP);
    engine.Stop();
    QTest::qSleep(30);
    kill(pid, SIGCONT);
    QVERIFY(WaitFor([&] {
      const auto now = p.clock->GetStats();
      return now.cutsChecked > before.cutsChecked || now.cutsSkipped > before.cutsSkipped;
    }));
    const auto after = p.clock->GetStats();
    recorder.Take(300);
    if (after.cutsSkipped > before.cutsSkipped) {
      ++unanswered;
      continue;
    }
    QCOMPARE(after.cuts, before.cuts + 1);
    if (after.lastAnswerMs > kSlowAnswerMs) {
      ++slow;
      continue;
    }
    ++judged;
    leads += QString::number(after.lastCutLeadMs, 'f', 1) + " ";
    QVERIFY2(after.lastCutLeadMs < 30.0,
             qPrintable(QString("the cut began %1 ms past what the server had read (answered in %2 ms, %3 ms "
                                "added for late cuts)")
                            .arg(after.lastCutLeadMs)
                            .arg(after.lastAnswerMs, 0, 'f', 2)
                            .arg(after.lateMarginMs, 0, 'f', 2)));
  }
  QVERIFY2(judged == kStops, qPrintable(QString("%1 stops judged, %2 left to play out (no answer in time), %3 answered "
                                                "slowly again")
                                            .arg(judged)
                                            .arg(unanswered)
                                            .arg(slow)));
  qInfo("the cut's lead on what the server had read: %s ms (left out: %d answered slowly again, %d left to play out)",
        qPrintable(leads), slow, unanswered);
}

// With a server that takes the connection and never answers, starting the
// clock, choosing a device and asking how it is all return at once: only the
// clock's own threads wait. Nothing is said to be lost while the first
// attempt runs; when the server goes away the loss is said.
void TstPlayerAudio::callersNeverWaitOnTheServer() {
  QTemporaryDir dir;
  const std::string path = dir.path().toStdString() + "/hung";
  HungServer hung(path);
  QVERIFY(hung.Ok());
  vand::player::PulseClock::Settings settings;
  settings.server = "unix:" + path;
  settings.connectTimeoutMs = 600000.0;
  Fixture show{SimpleShow({SimpleSong("1", 16)})};
  WriteSignal(show.showFolder / "audio" / "1.wav", 34.0, Tone(440.0));
  auto clock = std::make_shared<vand::player::PulseClock>(settings);
  vand::player::EngineOptions options;
  options.clock = clock;
  LogCapture log;
  auto engine = std::make_unique<vand::Pelorin2AudioInterface>(show.showFolder.string(), show.dataFolder.string(),
                                                               nullptr, options);
  engine->SetOutputDeviceUid(sink_.c_str());
  QCOMPARE(engine->GetOutputDeviceUid(), sink_);  // the device asked for, until one opens
  QVERIFY(!engine->IsOutputLost());
  QVERIFY(clock->GetStats().silent);
  QVERIFY(!clock->WaitForOutput(std::chrono::milliseconds(300)));  // still connecting
  engine->Play();
  QVERIFY(WaitFor([&] { return engine->GetTickIndex() > 200; }));  // the transport runs meanwhile
  QVERIFY(!engine->IsOutputLost());
  hung.Close();
  QVERIFY(WaitFor([&] { return engine->IsOutputLost(); }));
  QVERIFY(engine->GetIsPlaying());
  const auto lines = EngineLines(log);
  QVERIFY(!lines.empty());
  QVERIFY2(lines.front().find("playback goes on silently") != std::string::npos, lines.front().c_str());
}

// The tone's envelope: the largest swing in each 2.5 ms (a period of 440 Hz
// and more) of the left channel.
std::vector<double> Envelope(const std::vector<float>& left) {
  const auto window = static_cast<std::size_t>(kRate / 400);
  std::vector<double> out;
  for (std::size_t i = 0; i + window <= left.size(); i += window) {
    double peak = 0.0;
    for (std::size_t k = i; k < i + window; ++k) peak = std::max(peak, double(std::abs(left[k])));
    out.push_back(peak);
  }
  return out;
}
constexpr double kEnvelopeMs = 2.5;

// The first window of the envelope, from `fromMs` on, below `level` and
// staying below for the next 20 ms; in milliseconds from the start (-1: none).
double FirstBelowMs(const std::vector<double>& envelope, double fromMs, double level) {
  constexpr std::size_t kStays = 8;
  for (auto i = static_cast<std::size_t>(std::max(0.0, fromMs / kEnvelopeMs)); i + kStays < envelope.size(); ++i) {
    if (std::all_of(envelope.begin() + static_cast<std::ptrdiff_t>(i),
                    envelope.begin() + static_cast<std::ptrdiff_t>(i + kStays), [&](double e) { return e < level; })) {
      return static_cast<double>(i) * kEnvelopeMs;
    }
  }
  return -1.0;
}

void TstPlayerAudio::commandIsHeardWhenTheServerWakes_data() {
  QTest::addColumn<QString>("command");
  QTest::addColumn<double>("depthMs");
  for (const double depth : {2000.0, 320.0}) {
    for (const char* command : {"start from silence", "level change", "fade", "stop"}) {
      QTest::addRow("%s, %g ms held", command, depth) << QString(command) << depth;
    }
  }
}

// Guards against a command heard a buffer late because the server did not
// tell its read position in time: the server stands still (stopped) from
// just before the command until 150 ms after it, past the time a question
// waited once. A start 0.6 s after a stop (the stream still plays the
// silence it held), halving the level, a 0.25 s fade and a stop are heard
// within 100 ms of the server waking (in what the sink plays, the server
// woke at most 150 ms after the call), never a buffer late, and no step in
// what is heard is larger than the tone's own.
void TstPlayerAudio::commandIsHeardWhenTheServerWakes() {
  QFETCH(QString, command);
  QFETCH(double, depthMs);
  PrivateServer server;
  QVERIFY(server.Start());
  const pid_t pid = server.Pid();
  QVERIFY(pid > 0);
  vand::player::PulseClock::Settings settings = HeldAt(depthMs);
  settings.server = server.Address();
  Player p("", settings);
  QVERIFY(p.ready);
  auto& engine = *p.engine;
  auto& clock = *p.clock;
  Recorder recorder("null", settings.server);
  QVERIFY2(recorder.Error().empty(), recorder.Error().c_str());
  constexpr double kHoldMs = 150.0;
  constexpr int kTimes = 2;
  int judged = 0, dry = 0;
  QString heard;
  for (int attempt = 0; judged < kTimes && attempt < 4 * kTimes; ++attempt) {
    engine.Stop();
    engine.CancelFade();
    engine.SetVolume(1.0);
    engine.Play();
    QVERIFY(recorder.UntilHeard());
    QVERIFY(WaitFor([&] { return clock.GetStats().latencyMs > depthMs * 0.4; }));
    (void)recorder.Take(300);
    if (command == "start from silence") {
      engine.Stop();
      QVERIFY(recorder.UntilSilent());
      (void)recorder.Take(600);
    }
    const double queued = recorder.CaughtUp();
    const auto before = clock.GetStats();
    kill(pid, SIGSTOP);
    if (command == "start from silence") {
      engine.Play();
    } else if (command == "level change") {
      engine.SetVolume(0.5);
    } else if (command == "fade") {
      engine.Fade({}, 0.25f);
    } else {
      engine.Stop();
    }
    QTest::qSleep(static_cast<int>(kHoldMs));
    kill(pid, SIGCONT);
    const double takenMs = queued + depthMs + 600.0;
    const auto left = Left(recorder.Take(takenMs), 0, takenMs);
    QVERIFY(WaitFor([&] {
      const auto now = clock.GetStats();
      return now.cutsChecked > before.cutsChecked || now.cutsSkipped > before.cutsSkipped ||
             now.regains > before.regains || now.soundStart != before.soundStart ||
             now.fellBehind > before.fellBehind || now.splices > before.splices ||
             now.splicesSkipped > before.splicesSkipped;
    }));
    const auto after = clock.GetStats();
    if (after.underruns != before.underruns) {
      ++dry;
      continue;
    }
    ++judged;
    // Where the command is heard: the first sound, the tone at half its
    // level, 1 dB down (the fade's curve has it there 75 ms in), the sound's end.
    const auto envelope = Envelope(left);
    double at = -1.0;
    if (command == "start from silence") {
      const auto first = std::find_if(left.begin() + static_cast<std::ptrdiff_t>(std::min<double>(
                                                         left.size(), std::max(0.0, queued - 10.0) * kRate / 1000.0)),
                                      left.end(), [](float x) { return std::abs(x) > 1e-3f; });
      if (first != left.end()) at = static_cast<double>(first - left.begin()) * 1000.0 / kRate;
    } else if (command == "level change") {
      at = FirstBelowMs(envelope, queued - 10.0, 0.5 * 0.75);
    } else if (command == "fade") {
      at = FirstBelowMs(envelope, queued - 10.0, 0.5 * std::pow(10.0, -1.0 / 20.0));
      if (at >= 0.0) at -= 0.25 * 1000.0 * std::acos(std::pow(10.0, -1.0 / 20.0)) * 2.0 / std::numbers::pi;
    } else {
      at = SoundEndsMs(left);
    }
    const QString how = QString(
                            "%1 ms held, the rewrite %2 ms past the read position, the server answered in %3 "
                            "ms, %4 placed from its last answer, %5 heard behind all the stream held")
                            .arg(before.latencyMs, 0, 'f', 0)
                            .arg(after.lastMarginMs, 0, 'f', 1)
                            .arg(after.lastAnswerMs, 0, 'f', 1)
                            .arg(after.estimated - before.estimated)
                            .arg(after.fellBehind - before.fellBehind);
    QVERIFY2(at >= 0.0, qPrintable("the command is never heard (" + how + ")"));
    heard += QString::number(at - queued, 'f', 1) + " ";
    QVERIFY2(at - queued < kHoldMs + 100.0 && at - queued > -10.0,
             qPrintable(QString("the %1 is heard %2 ms after the call, the server woke %3 ms after it (%4)")
                            .arg(command)
                            .arg(at - queued, 0, 'f', 1)
                            .arg(kHoldMs, 0, 'f', 0)
                            .arg(how)));
    // A 440 Hz tone at 0.5 moves at most 0.03 a sample.
    QVERIFY2(MaxStep(left) < 0.04, qPrintable(QString("a step of %1 at %2 ms, the call at %3 ms (%4)")
                                                  .arg(MaxStep(left))
                                                  .arg(StepAtMs(left), 0, 'f', 1)
                                                  .arg(queued, 0, 'f', 1)
                                                  .arg(how)));
    // From the start's first sound on.
    const double soundFrom = command == "start from silence" ? at : 0.0;
    QVERIFY2(!HasDropout(Part(left, soundFrom, takenMs)), qPrintable("silence, then the tone again (" + how + ")"));
  }
  QVERIFY2(judged == kTimes, qPrintable(QString("of %1 commands, %2 ran dry").arg(judged + dry).arg(dry)));
  qInfo("call to heard, the server held still %.0f ms: %s ms", kHoldMs, qPrintable(heard));
}

// Guards against a margin that learns only from a cut that clicked: the
// server stands still for 12 ms of every 15 (a machine too busy for it), so
// that what is written right after its answer may reach it only after it
// has read on past the margin. The clock learns that while it plays, before
// its first halt: none of its first five halts clicks, and none is cut
// behind what the server had read.
void TstPlayerAudio::firstHaltsOnAFlickeringServerDoNotClick() {
  PrivateServer server;
  QVERIFY(server.Start());
  const pid_t pid = server.Pid();
  QVERIFY(pid > 0);
  vand::player::PulseClock::Settings settings = HeldAt(320.0);
  settings.server = server.Address();
  Player p("", settings);
  QVERIFY(p.ready);
  auto& engine = *p.engine;
  auto& clock = *p.clock;
  Recorder recorder("null", settings.server);
  QVERIFY2(recorder.Error().empty(), recorder.Error().c_str());
  engine.Play();
  QVERIFY(recorder.UntilHeard());
  std::atomic<bool> flicker{true};
  std::thread flickering([&] {
    (void)vand::player::MakeHighPriority(vand::player::CurrentThreadId(), -11);
    while (flicker.load()) {
      kill(pid, SIGSTOP);
      std::this_thread::sleep_for(std::chrono::milliseconds(12));
      kill(pid, SIGCONT);
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    kill(pid, SIGCONT);
  });
  const auto stopFlicker = qScopeGuard([&] {
    flicker.store(false);
    flickering.join();
  });
  constexpr int kHalts = 5;
  QString steps;
  for (int halt = 0; halt < kHalts; ++halt) {
    engine.CancelFade();
    engine.Play();
    // A second and a half of playing, as a show plays between halts.
    (void)recorder.Take(1500);
    const auto before = clock.GetStats();
    if (halt % 2 == 0) {
      engine.Stop();
    } else {
      engine.Pause(false);
    }
    const auto left = Left(recorder.Take(500), 0, 500);
    QVERIFY(WaitFor([&] {
      const auto now = clock.GetStats();
      return now.cutsChecked > before.cutsChecked || now.cutsSkipped > before.cutsSkipped;
    }));
    const auto after = clock.GetStats();
    steps += QString::number(MaxStep(left), 'f', 3) + " ";
    const QString how = QString(
                            "halt %1: the cut %2 ms past the read position (%3 ms learnt), the server answered in "
                            "%4 ms; its lead on what the server had read: %5 ms; cuts late so far: %6 of %7")
                            .arg(halt + 1)
                            .arg(after.lastMarginMs, 0, 'f', 1)
                            .arg(after.lateMarginMs, 0, 'f', 1)
                            .arg(after.lastAnswerMs, 0, 'f', 1)
                            .arg(after.lastCutLeadMs, 0, 'f', 2)
                            .arg(after.cutsLate)
                            .arg(after.cutsChecked);
    QVERIFY2(after.cutsLate == 0, qPrintable("a cut behind what the server had read: " + how));
    QVERIFY2(
        MaxStep(left) < 0.04,
        qPrintable(QString("a step of %1 at %2 ms: %3").arg(MaxStep(left)).arg(StepAtMs(left), 0, 'f', 1).arg(how)));
  }
  qInfo("largest steps at the halts: %s", qPrintable(steps));
}

void TstPlayerAudio::levelChangeIsHeardAtOnce_data() {
  QTest::addColumn<double>("depthMs");
  QTest::newRow("20 ms buffer") << 20.0;
  QTest::newRow("320 ms buffer") << 320.0;
  QTest::newRow("1280 ms buffer") << 1280.0;
}

// Guards against a level change heard only once the stream has played what
// it holds: halving the volume halves the tone within a few milliseconds of
// the call (50 ms on a busy machine, as a halt), however deep the buffer. A change whose stream ran dry around it is
// counted and another is judged.
void TstPlayerAudio::levelChangeIsHeardAtOnce() {
  QFETCH(double, depthMs);
  Player p(sink_, HeldAt(depthMs));
  QVERIFY(p.ready);
  auto& engine = *p.engine;
  auto& clock = *p.clock;
  Recorder recorder(sink_);
  engine.Play();
  QVERIFY(recorder.UntilHeard());
  QVERIFY(WaitFor([&] { return clock.GetStats().latencyMs > depthMs * 0.4; }));
  constexpr int kChanges = 3;
  int judged = 0, dry = 0;
  std::vector<double> delays;
  for (int attempt = 0; judged < kChanges && attempt < 5 * kChanges; ++attempt) {
    (void)recorder.Take(300);
    const double queued = recorder.CaughtUp();
    const auto before = clock.GetStats();
    const double level = attempt % 2 == 0 ? 0.5 : 1.0;
    engine.SetVolume(level);
    const auto left = Left(recorder.Take(queued + 400), 0, queued + 400);
    const auto after = clock.GetStats();
    if (after.underruns != before.underruns || HasZeroRun(left)) {
      ++dry;
      continue;
    }
    ++judged;
    // The tone swings to 0.5 at full level.
    const auto envelope = Envelope(left);
    const double heard = level < 1.0 ? FirstBelowMs(envelope, queued - 10.0, 0.5 * 0.75) : -1.0;
    double delay = heard - queued;
    if (level >= 1.0) {
      // Back up: the first window above three quarters of full.
      delay = -1e9;
      for (auto i = static_cast<std::size_t>(std::max(0.0, (queued - 10.0) / kEnvelopeMs)); i < envelope.size(); ++i) {
        if (envelope[i] > 0.5 * 0.75) {
          delay = static_cast<double>(i) * kEnvelopeMs - queued;
          break;
        }
      }
    }
    delays.push_back(delay);
    QVERIFY2(delay > -30.0 && delay < 50.0, qPrintable(QString("the level changed %1 ms after the call, %2 ms held")
                                                           .arg(delay, 0, 'f', 1)
                                                           .arg(before.latencyMs, 0, 'f', 0)));
    QVERIFY2(MaxStep(left) < 0.04, "a click at the change");
  }
  QVERIFY2(judged == kChanges, qPrintable(QString("of %1 changes, %2 ran dry").arg(judged + dry).arg(dry)));
  QString all;
  for (double d : delays) all += QString::number(d, 'f', 1) + " ";
  qInfo("call to new level: %s ms", qPrintable(all));
}

void TstPlayerAudio::levelHoldsThroughACommandOfTheSameTurn_data() {
  QTest::addColumn<double>("depthMs");
  QTest::addColumn<QString>("command");
  for (double depth : {320.0, 2000.0}) {
    for (const char* command : {"jump", "song change", "play after a pause"}) {
      QTest::addRow("volume to half, then %s at once; %g ms buffer", command, depth) << depth << QString(command);
    }
  }
}

// A change of level and a command that starts sound anew, in one turn: the
// new sound is heard at the new level from where it lands, and is heard (no
// silence for the rest of the buffer). Guards the level rewritten before the
// new sound was written, and the cut sound written back. The place jumped to
// (20 s on) and song 2 hold a 660 Hz tone.
void TstPlayerAudio::levelHoldsThroughACommandOfTheSameTurn() {
  QFETCH(double, depthMs);
  QFETCH(QString, command);
  const auto signal = [](double t, int) {
    return 0.5 * std::sin(2.0 * std::numbers::pi * (t < 19.0 ? 440.0 : 660.0) * t);
  };
  Player p(sink_, HeldAt(depthMs), signal, Tone(660.0));
  QVERIFY(p.ready);
  auto& engine = *p.engine;
  auto& clock = *p.clock;
  Recorder recorder(sink_);
  const bool paused = command == "play after a pause";
  constexpr int kTimes = 3;
  int judged = 0, dry = 0;
  std::vector<double> landings;
  for (int attempt = 0; judged < kTimes && attempt < 5 * kTimes; ++attempt) {
    engine.Stop();
    engine.SetVolume(1.0);
    engine.LoadSong("1");
    engine.Play();
    QVERIFY(recorder.UntilHeard());
    QVERIFY(WaitFor([&] { return clock.GetStats().latencyMs > depthMs * 0.4; }));
    if (paused) {
      engine.Pause(false);
      QVERIFY(recorder.UntilSilent());
    }
    (void)recorder.Take(100);
    const double queued = recorder.CaughtUp();
    const auto before = clock.GetStats();
    engine.SetVolume(0.5);
    if (command == "jump") {
      engine.Seek(20000);
    } else if (command == "song change") {
      engine.LoadSong("2");
      engine.Play();
    } else {
      engine.Play();
    }
    const double takenMs = queued + depthMs + 600.0;
    const auto left = Left(recorder.Take(takenMs), 0, takenMs);
    const auto after = clock.GetStats();
    if (after.underruns != before.underruns) {
      ++dry;
      continue;
    }
    ++judged;
    // Where the new sound lands: the first 5 ms of it (the 660 Hz tone, or
    // after the pause any sound).
    double landing = -1.0;
    for (double ms = std::max(0.0, queued - 10.0); ms + 5.0 <= takenMs && landing < 0.0; ms += 1.0) {
      const auto part = Part(left, ms, ms + 5.0);
      const bool heard = paused ? Rms(part) > 0.05 : Amplitude(part, 660.0, kRate) > 0.1;
      if (heard) landing = ms;
    }
    QVERIFY2(landing >= 0.0, "the new sound is not heard");
    landings.push_back(landing - queued);
    // From its landing on, the tone sounds at half its level (it swings to
    // 0.25), never at full, never silent.
    const auto envelope = Envelope(left);
    for (auto i = static_cast<std::size_t>((landing + 8.0) / kEnvelopeMs); i < envelope.size(); ++i) {
      const double ms = static_cast<double>(i) * kEnvelopeMs - landing;
      QVERIFY2(envelope[i] < 0.5 * 0.75,
               qPrintable(QString("%1 ms after the new sound landed the tone swings to %2: not the new level")
                              .arg(ms, 0, 'f', 1)
                              .arg(envelope[i])));
      QVERIFY2(envelope[i] > 0.25 * 0.75,
               qPrintable(QString("%1 ms after the new sound landed the tone swings to %2 only: silence where it plays")
                              .arg(ms, 0, 'f', 1)
                              .arg(envelope[i])));
    }
  }
  QVERIFY2(judged == kTimes, qPrintable(QString("of %1 tries, %2 ran dry").arg(judged + dry).arg(dry)));
  QString all;
  for (double d : landings) all += QString::number(d, 'f', 1) + " ";
  qInfo("call to the new sound heard: %s ms", qPrintable(all));
}

void TstPlayerAudio::fadeIsHeardWhole_data() {
  QTest::addColumn<double>("depthMs");
  QTest::addColumn<double>("seconds");
  for (double depth : {20.0, 320.0, 1280.0}) {
    for (double seconds : {0.25, 2.0}) {
      QTest::addRow("%g s fade, %g ms buffer", seconds, depth) << depth << seconds;
    }
  }
}

// Guards against a fade heard late by the buffer and cut at its end: the
// tone falls from the call (1 dB down where the fade's curve has it, within
// 50 ms on a busy machine), and the fade is heard to silence (the last 10 ms before the sound
// ends are 30 dB down), however deep the buffer.
void TstPlayerAudio::fadeIsHeardWhole() {
  QFETCH(double, depthMs);
  QFETCH(double, seconds);
  Player p(sink_, HeldAt(depthMs));
  QVERIFY(p.ready);
  auto& engine = *p.engine;
  auto& clock = *p.clock;
  Recorder recorder(sink_);
  constexpr int kFades = 2;
  int judged = 0, dry = 0;
  for (int attempt = 0; judged < kFades && attempt < 6 * kFades; ++attempt) {
    engine.Play();
    QVERIFY(recorder.UntilHeard());
    QVERIFY(WaitFor([&] { return clock.GetStats().latencyMs > depthMs * 0.4; }));
    (void)recorder.Take(300);
    const double queued = recorder.CaughtUp();
    const auto before = clock.GetStats();
    engine.Fade({}, static_cast<float>(seconds));
    const double span = queued + seconds * 1000.0 + 500.0;
    const auto left = Left(recorder.Take(span), 0, span);
    QVERIFY(WaitFor([&] { return engine.GetIsFaded() || !engine.GetIsPlaying(); }));
    const auto after = clock.GetStats();
    engine.Stop();
    QVERIFY(recorder.UntilSilent());
    if (after.underruns != before.underruns || HasZeroRun(Left(left, 0, queued))) {
      ++dry;
      continue;
    }
    ++judged;
    // The curve is a quarter cosine: 1 dB down at 30 % of the fade.
    const double expected = seconds * 1000.0 * std::acos(std::pow(10.0, -1.0 / 20.0)) * 2.0 / 3.14159265358979;
    const auto envelope = Envelope(left);
    const double downMs = FirstBelowMs(envelope, queued - 10.0, 0.5 * std::pow(10.0, -1.0 / 20.0)) - queued;
    qInfo("1 dB down %.1f ms after the call (the curve: %.1f ms), %.0f ms held, %llu rewrites of the level", downMs,
          expected, before.latencyMs, static_cast<unsigned long long>(after.regains - before.regains));
    QVERIFY2(std::abs(downMs - expected) < 50.0,
             qPrintable(QString("1 dB down %1 ms after the call (the curve: %2 ms), "
                                "%3 ms held")
                            .arg(downMs, 0, 'f', 1)
                            .arg(expected, 0, 'f', 1)
                            .arg(before.latencyMs, 0, 'f', 0)));
    const double endMs = SoundEndsMs(left);
    QVERIFY2(endMs > 10.0, "no sound");
    const double tail = Rms(Left(left, endMs - 10.0, endMs));
    QVERIFY2(tail < 0.5 / std::sqrt(2.0) * std::pow(10.0, -30.0 / 20.0),
             qPrintable(QString("the last 10 ms before silence at %1 dB, the sound ended %2 ms after the call")
                            .arg(20.0 * std::log10(tail / (0.5 / std::sqrt(2.0))), 0, 'f', 1)
                            .arg(endMs - queued, 0, 'f', 0)));
    QVERIFY2(!HasDropout(left), "silence, then the tone again");
  }
  QVERIFY2(judged == kFades, qPrintable(QString("of %1 fades, %2 ran dry").arg(judged + dry).arg(dry)));
}

void TstPlayerAudio::outputIsNotTakenForDead_data() {
  QTest::addColumn<double>("depthMs");
  QTest::addColumn<bool>("largeBlocks");
  QTest::addColumn<bool>("freeze");
  QTest::newRow("2000 ms buffer, a sink rendering in large blocks") << 2000.0 << true << false;
  QTest::newRow("20 ms buffer, the program stopped for 0.6 s") << 20.0 << false << true;
  QTest::newRow("2000 ms buffer, the program stopped for 0.6 s") << 2000.0 << true << true;
}

// Guards against an output taken for dead that is not: a sink that holds two
// seconds (nobody records it, so it renders in large blocks) asks for more in
// large, far-apart pieces, and the program itself standing still (stopped
// and continued) is no fault of the output. Neither says the output is lost,
// and playback goes on.
void TstPlayerAudio::outputIsNotTakenForDead() {
  QFETCH(double, depthMs);
  QFETCH(bool, largeBlocks);
  QFETCH(bool, freeze);
  std::string sink = sink_;
  if (largeBlocks) {
    sink = "tst_player_audio_large_" + std::to_string(QCoreApplication::applicationPid());
    const QString module = Pactl({"load-module", "module-null-sink", "sink_name=" + QString::fromStdString(sink)});
    bool ok = false;
    module.toInt(&ok);
    QVERIFY2(ok, qPrintable(module));
    modules_.push_back(module);
  }
  std::atomic<int> losses{0};
  Player p(sink, HeldAt(depthMs));
  QVERIFY(p.ready);
  auto& engine = *p.engine;
  auto& clock = *p.clock;
  clock.SetOutputListener([&](bool lost) {
    if (lost) ++losses;
  });
  engine.Play();
  QVERIFY(WaitFor([&] { return !clock.GetStats().silent && clock.GetStats().framesWritten > 48000; }));
  const UInt32 at = engine.GetTickIndex();
  QVERIFY(WaitFor([&] { return engine.GetTickIndex() > at + 4000; }));
  if (freeze) {
    QProcess::startDetached("sh", {"-c", QString("sleep 0.6; kill -CONT %1").arg(getpid())});
    raise(SIGSTOP);
    const UInt32 resumed = engine.GetTickIndex();
    QVERIFY(WaitFor([&] { return engine.GetTickIndex() > resumed + 3000; }));
  }
  QVERIFY(engine.GetIsPlaying());
  clock.SetOutputListener({});
  QCOMPARE(losses.load(), 0);
  QVERIFY(!clock.GetStats().silent);
  engine.Stop();
}

namespace {

// When each ExecuteEvent came (any thread).
class CueTimes final : public vand::PlayerOscCallback {
 public:
  void ExecuteEvent(const CL::Osc&, unsigned) override {
    std::lock_guard lock(mutex_);
    times_.push_back(std::chrono::steady_clock::now());
  }
  void EnqueueEvent(const CL::Osc&, unsigned) override {}
  void SetDefaultPort(std::uint16_t) override {}
  std::vector<std::chrono::steady_clock::time_point> Take() {
    std::lock_guard lock(mutex_);
    return std::exchange(times_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<std::chrono::steady_clock::time_point> times_;
};

}  // namespace

void TstPlayerAudio::cueOnAFirstTickFollowsTheFirstNote_data() { BufferedRows({320.0, 2000.0}); }

// Guards a cue on a song's first tick played from a stop whose stream the
// server had paused: the stream starts again with the song, and the cue
// went out before its first note was heard. It goes out when the first note
// is heard, or within 20 ms after it.
void TstPlayerAudio::cueOnAFirstTickFollowsTheFirstNote() {
  QFETCH(double, targetMs);
  auto log = LogFor("1", Events(CL::Osc(0, "F1", CL::OscProperties("/first", "N"))));
  Fixture show(SimpleShow({SimpleSong("1", 16)}), &log);
  WriteSignal(show.showFolder / "audio" / "1.wav", 34.0, Tone(440.0));
  auto clock = std::make_shared<vand::player::PulseClock>(HeldAt(targetMs));
  auto cues = std::make_shared<CueTimes>();
  vand::player::EngineOptions options;
  options.clock = clock;
  auto engine =
      std::make_unique<vand::Pelorin2AudioInterface>(show.showFolder.string(), show.dataFolder.string(), cues, options);
  engine->SetOutputDeviceUid(sink_.c_str());
  QVERIFY(engine->WaitUntilSettled(kPatience));
  Recorder recorder(sink_);
  constexpr int kStarts = 3;
  QString lags;
  for (int start = 0; start < kStarts; ++start) {
    // Stopped, and the stream paused: nothing more is written.
    std::int64_t written = -1;
    QVERIFY(WaitFor([&] {
      const std::int64_t now = clock->GetStats().framesWritten;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      return std::exchange(written, now) == now;
    }));
    cues->Take();
    const double queued = recorder.CaughtUp();
    const auto called = std::chrono::steady_clock::now();
    engine->Play();
    const auto left = Left(recorder.Take(queued + 600.0), 0, queued + 600.0);
    const auto loud = std::find_if(left.begin(), left.end(), [](float x) { return std::abs(x) > 0.05f; });
    QVERIFY2(loud != left.end(), "the song is not heard");
    // From the call: the first note (the tone's start fades in over 5 ms,
    // past a tenth of its swing within one), and the cue.
    const double noteMs = static_cast<double>(loud - left.begin()) * 1000.0 / kRate - queued;
    const auto sent = cues->Take();
    QVERIFY2(sent.size() == 1, qPrintable(QString("the cue went out %1 times").arg(sent.size())));
    const double cueMs = std::chrono::duration<double, std::milli>(sent.front() - called).count();
    QVERIFY2(cueMs >= noteMs - 3.0 && cueMs <= noteMs + 20.0,
             qPrintable(QString("start %1: the first note is heard %2 ms after the call, the cue goes out at %3 ms")
                            .arg(start + 1)
                            .arg(noteMs, 0, 'f', 1)
                            .arg(cueMs, 0, 'f', 1)));
    lags += QString::number(cueMs - noteMs, 'f', 1) + " ";
    engine->Stop();
    QVERIFY(recorder.UntilSilent());
  }
  qInfo("first note to cue: %s ms", qPrintable(lags));
}

// CTest runs the functions in parts side by side (VAND_TEST_PART names one;
// see tests/platform/player/CMakeLists.txt); a function no part names runs in
// "rest". Without VAND_TEST_PART, all of them run.
namespace {

const std::map<QString, QStringList>& Parts() {
  static const std::map<QString, QStringList> parts = {
      {"halts",
       {"haltIsHeardAtOnce", "pauseContinuesWhereItWasHeard", "levelChangeIsHeardAtOnce",
        "heldUpAnswerDoesNotDelayTheCut", "fadeIsHeardWhole", "commandIsHeardWhenTheServerWakes",
        "firstHaltsOnAFlickeringServerDoNotClick"}},
      {"jumps",
       {"farJumpIntoASongStillDecodingLeavesNoHole", "farJumpLeavesNoHole", "songChangeLeavesNoHole",
        "lateJumpIsHeardOnce", "jumpIsWrittenIntoTheQueue"}},
      {"turns", {"cueLeavesNoHole", "levelHoldsThroughACommandOfTheSameTurn", "heldUpSpliceLandsWhole"}},
  };
  return parts;
}

// The test functions of `part`, in the order declared.
QStringList FunctionsOf(const QString& part, const QMetaObject& type) {
  QStringList named;
  for (const auto& [name, functions] : Parts()) named += functions;
  const QStringList fixtures{"initTestCase", "cleanupTestCase", "init", "cleanup"};
  QStringList functions;
  for (int i = type.methodOffset(); i < type.methodCount(); ++i) {
    const QMetaMethod method = type.method(i);
    const QString name = QString::fromLatin1(method.name());
    if (method.methodType() != QMetaMethod::Slot || method.access() != QMetaMethod::Private ||
        method.parameterCount() != 0 || name.endsWith("_data") || fixtures.contains(name)) {
      continue;
    }
    const auto own = Parts().find(part);
    if (own != Parts().end() ? own->second.contains(name) : part == "rest" && !named.contains(name)) {
      functions += name;
    }
  }
  return functions;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  TstPlayerAudio test;
  QTEST_SET_MAIN_SOURCE_PATH
  QStringList arguments = app.arguments();
  const QString part = qEnvironmentVariable("VAND_TEST_PART");
  if (!part.isEmpty()) {
    const QStringList functions = FunctionsOf(part, *test.metaObject());
    if (functions.isEmpty()) {
      std::fprintf(stderr, "No test function is in the part \"%s\".\n", qPrintable(part));
      return 1;
    }
    arguments += functions;
  }
  return QTest::qExec(&test, arguments);
}
#include "tst_player_audio.moc"
