// Commands that meet: pairs of transport and level commands sent in one turn
// of the engine, and 20 ms apart, while the stream holds 20, 320, 1280 and
// 2000 ms, judged by what is heard. The engine plays on the manual audio
// clock with a held stream (what Render returns is what the listener hears),
// and a timed OSC cue lies inside the buffer ahead when the first command
// comes. The recorder of OSC calls drops a call made while the engine is not
// playing, as the application's sender does.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <QTest>

#include "AudioFixture.h"
#include "PlayerFixture.h"

using namespace player_test;

namespace {

constexpr double kSongSeconds = 24.0;
// Left: a level that rises with the song's time; right: a steady 0.5 (song 1)
// or -0.5 (song 2). Their ratio tells the place heard whatever the output
// level; the right channel tells the level and the song.
double Signal(double t, int channel, double sign) { return channel == 0 ? 0.05 + 0.8 * t / kSongSeconds : 0.5 * sign; }

// The cue, and where the song holds (a caesura).
constexpr UInt32 kCueTick = 5000;
constexpr UInt32 kCaesuraTick = 9000;
constexpr UInt32 kCueAfterCaesura = 9100;
// Where a jump back and a jump over the cue go.
constexpr UInt32 kBackTick = 4700;
constexpr UInt32 kOverTick = 5700;

constexpr double kFadeSeconds = 1.0;
constexpr double kFadeToSeconds = 0.5;
constexpr double kLowLevel = 0.25;

std::int64_t At(double ms) { return std::llround(ms * kRate / 1000.0); }
double Ms(std::int64_t frames) { return static_cast<double>(frames) * 1000.0 / kRate; }

// What a millisecond of heard sound tells.
struct Heard {
  bool sounding = false;
  int song = 0;        // 1 or 2
  double level = 0.0;  // the output level
  double place = 0.0;  // ms of the song
};

std::vector<Heard> Analyse(const std::vector<float>& stereo) {
  const std::int64_t window = At(1.0);
  std::vector<Heard> out;
  for (std::int64_t from = 0; (from + window) * 2 <= static_cast<std::int64_t>(stereo.size()); from += window) {
    double left = 0.0, right = 0.0;
    for (std::int64_t i = from; i < from + window; ++i) {
      left += stereo[static_cast<std::size_t>(2 * i)];
      right += stereo[static_cast<std::size_t>(2 * i + 1)];
    }
    left /= static_cast<double>(window);
    right /= static_cast<double>(window);
    Heard h;
    h.sounding = std::abs(right) > 2e-3;
    if (h.sounding) {
      h.song = right > 0.0 ? 1 : 2;
      h.level = std::abs(right) / 0.5;
      h.place = ((left / std::abs(right)) * 0.5 - 0.05) * kSongSeconds / 0.8 * 1000.0;
    }
    out.push_back(h);
  }
  return out;
}

enum class Cmd { Play, Pause, Continue, Stop, JumpBack, JumpOver, SongChange, Volume, FadeOut, FadeTo, Advance };

const std::map<Cmd, const char*> kNames = {{Cmd::Play, "play"},
                                           {Cmd::Pause, "pause"},
                                           {Cmd::Continue, "continue"},
                                           {Cmd::Stop, "stop"},
                                           {Cmd::JumpBack, "jump back"},
                                           {Cmd::JumpOver, "jump over the cue"},
                                           {Cmd::SongChange, "song change"},
                                           {Cmd::Volume, "volume"},
                                           {Cmd::FadeOut, "fade-out"},
                                           {Cmd::FadeTo, "fade-to"},
                                           {Cmd::Advance, "caesura advance"}};

bool MovesPlace(Cmd c) { return c == Cmd::JumpBack || c == Cmd::JumpOver || c == Cmd::SongChange || c == Cmd::Stop; }

// The level the commands ask for at `ms` after the first one: the volume, a
// fade-to's ramp, a fade-out's quarter cosine (from its call; a fade asked
// for while nothing plays is refused, a start ends a fade-out), and whether
// it is moving then.
std::function<std::pair<double, bool>(double)> LevelModel(Cmd first, Cmd second, double secondMs, bool held) {
  struct State {
    bool playing = true;
    double master = 1.0;
    std::optional<double> rampFrom;  // the fade-to's start (ms)
    double rampLevel = 1.0;          // the master when it began
    std::optional<double> fadeFrom;  // the fade-out's start (ms)
  } st;
  st.playing = !held;
  for (const auto& [c, at] : {std::pair<Cmd, double>{first, 0.0}, {second, secondMs}}) {
    switch (c) {
      case Cmd::Play:
      case Cmd::SongChange:
        st.fadeFrom.reset();
        st.playing = true;
        break;
      case Cmd::Continue:
      case Cmd::Advance:
        if (!st.playing) st.fadeFrom.reset();
        st.playing = true;
        break;
      case Cmd::Pause: st.playing = false; break;
      case Cmd::Stop:
        st.playing = false;
        st.fadeFrom.reset();
        break;
      case Cmd::Volume:
        st.master = kLowLevel;
        st.rampFrom.reset();
        break;
      case Cmd::FadeTo:
        st.rampLevel = st.master;
        st.rampFrom = at;
        break;
      case Cmd::FadeOut:
        if (st.playing) st.fadeFrom = at;
        break;
      case Cmd::JumpBack:
      case Cmd::JumpOver: break;
    }
  }
  return [st](double ms) {
    double master = st.master;
    bool ramping = false;
    if (st.rampFrom) {
      const double x = std::clamp((ms - *st.rampFrom) / (kFadeToSeconds * 1000.0), 0.0, 1.0);
      master = st.rampLevel + (kLowLevel - st.rampLevel) * x;
      ramping = x < 1.0;
    }
    double fade = 1.0;
    if (st.fadeFrom) {
      const double x = std::clamp((ms - *st.fadeFrom) / (kFadeSeconds * 1000.0), 0.0, 1.0);
      fade = std::cos(x * std::numbers::pi / 2.0);
      ramping = ramping || x < 1.0;
    }
    return std::pair<double, bool>{master * fade, ramping};
  };
}

// A pause rests where its cut began: the moments its fade let go of are
// heard again when it goes on. A cue's place heard again so is the same pass.
constexpr double kPauseRepeatMs = 3.0;

// The cue rig's songs mark each cue's place: the left channel turns
// negative there for half a millisecond, a burst the listener hears as such.
constexpr double kMarkMs = 0.5;
double MarkedSignal(double t, int channel, double sign, double cueSeconds) {
  if (channel == 0 && t >= cueSeconds && t < cueSeconds + kMarkMs / 1000.0) return -0.3;
  return Signal(t, channel, sign);
}

// The passes heard through the marked place `tick` of `song` (1 or 2), each
// the times (ms from the first frame) at which its mark was heard: heard
// again with nothing heard further than kPauseRepeatMs from it in between,
// it is the same pass. A frame is heard at any level above silence.
std::vector<std::vector<double>> PassesThrough(const std::vector<float>& stereo, int song, double tick) {
  std::vector<std::vector<double>> passes;
  bool strayed = true;  // heard elsewhere since the last pass heard the mark
  bool inMark = false;
  for (std::size_t i = 0; 2 * i + 1 < stereo.size(); ++i) {
    const double left = stereo[2 * i], right = stereo[2 * i + 1];
    const bool audible = std::abs(right) > 2e-3;
    const bool ours = audible && (right > 0.0) == (song == 1);
    if (!ours) {
      strayed = strayed || audible;
      inMark = false;
      continue;
    }
    if (left < 0.0) {
      if (!inMark) {
        if (strayed || passes.empty()) passes.emplace_back();
        passes.back().push_back(static_cast<double>(i) * 1000.0 / kRate);
        strayed = false;
      }
      inMark = true;
      continue;
    }
    inMark = false;
    // Read from 16-bit samples: within a millisecond.
    const double place = ((left / std::abs(right)) * 0.5 - 0.05) * kSongSeconds / 0.8 * 1000.0;
    if (std::abs(place - tick) > kPauseRepeatMs + 1.0) strayed = true;
  }
  return passes;
}

// What is wrong with the sends of cue `id` against the passes heard through
// its place: each pass sends it once, when a moment of the pass is heard or
// up to 20 ms later, never before (within `earlyMs`, the reading's
// precision); empty when nothing is.
QString CueFault(const std::vector<std::vector<double>>& passes, const std::vector<TimedOscCall>& calls,
                 std::int64_t origin, const std::string& id, double earlyMs) {
  std::vector<double> sent;
  for (const auto& c : calls) {
    // The sender sends it after the delay asked for.
    if (c.call.id == id) sent.push_back(Ms(c.frame - origin) + c.call.delayMs);
  }
  QString said;
  for (double x : sent) said += QString(" sent at %1 ms").arg(x, 0, 'f', 2);
  for (const auto& pass : passes) {
    said += " heard at";
    for (double x : pass) said += QString(" %1").arg(x, 0, 'f', 2);
    said += " ms";
  }
  if (sent.size() != passes.size())
    return QString("%1 sends for %2 passes:").arg(sent.size()).arg(passes.size()) + said;
  for (std::size_t k = 0; k < sent.size(); ++k) {
    const bool inTime = std::any_of(passes[k].begin(), passes[k].end(), [&](double heard) {
      return sent[k] >= heard - earlyMs && sent[k] <= heard + 20.0;
    });
    if (!inTime) return QString("pass %1 is not sent in time:").arg(k + 1) + said;
  }
  return {};
}

// One engine per depth, kept across the rows.
struct Rig {
  std::unique_ptr<Fixture> fixture;
  std::shared_ptr<RecordingOsc> osc;
  vand::Pelorin2AudioInterface* engine = nullptr;
};

// At rest in song 1, at full level, nothing fading; false when the engine
// did not settle.
bool Rest(Rig& rig) {
  auto& engine = *rig.engine;
  engine.Stop();
  for (int i = 0; i < 4; ++i) engine.CancelFade();
  engine.SetVolume(1.0);
  engine.LoadSong("1");
  return rig.fixture->Settle();
}

}  // namespace

Q_DECLARE_METATYPE(Cmd)

class TstPlayerTurns : public QObject {
  Q_OBJECT

 private slots:
  void cleanupTestCase() {
    rigs_.clear();
    cueRigs_.clear();
  }
  void commandsThatMeet_data();
  void commandsThatMeet();
  void commandBehindAWaitingJump_data();
  void commandBehindAWaitingJump();
  void heldCommandsAreTakenTogether();
  void startInTheTurnAfterAHalt_data();
  void startInTheTurnAfterAHalt();
  void cueNearAHalt_data();
  void cueNearAHalt();
  void cueOnAFirstTick_data();
  void cueOnAFirstTick();

 private:
  Rig& RigFor(double latencyMs);
  // As RigFor's, without the caesura, each cue's place marked in the
  // sound, and song 2 with a cue on its first tick.
  Rig& CueRigFor(double latencyMs);
  std::map<double, Rig> rigs_;
  std::map<double, Rig> cueRigs_;
};

Rig& TstPlayerTurns::RigFor(double latencyMs) {
  auto it = rigs_.find(latencyMs);
  if (it != rigs_.end()) return it->second;
  Rig rig;
  auto log =
      LogFor("1", Events(CL::Osc(kCueTick, "S1", CL::OscProperties("/cue", "N")), CL::Caesura(kCaesuraTick, "N1", 0),
                         CL::Osc(kCueAfterCaesura, "S2", CL::OscProperties("/after", "N"))));
  rig.fixture = std::make_unique<Fixture>(SimpleShow({SimpleSong("1", 12), SimpleSong("2", 12)}), &log);
  for (const auto& [song, sign] : {std::pair<std::string, double>{"1", 1.0}, {"2", -1.0}}) {
    WriteSignal(
        rig.fixture->showFolder / "audio" / (song + ".wav"), kSongSeconds,
        [sign](double t, int c) { return Signal(t, c, sign); }, kRate, 2);
  }
  rig.osc = std::make_shared<RecordingOsc>();
  rig.engine = &rig.fixture->StartWithStream(At(latencyMs), rig.osc);
  rig.engine->WaitUntilSettled(kPatience);
  return rigs_.emplace(latencyMs, std::move(rig)).first->second;
}

Rig& TstPlayerTurns::CueRigFor(double latencyMs) {
  auto it = cueRigs_.find(latencyMs);
  if (it != cueRigs_.end()) return it->second;
  Rig rig;
  auto log = LogFor("1", Events(CL::Osc(kCueTick, "S1", CL::OscProperties("/cue", "N"))));
  log.GetOrCreateSongLog("2").Add(std::make_unique<CL::Osc>(0, "F2", CL::OscProperties("/first", "N")));
  rig.fixture = std::make_unique<Fixture>(SimpleShow({SimpleSong("1", 12), SimpleSong("2", 12)}), &log);
  for (const auto& [song, sign, cue] :
       {std::tuple<std::string, double, double>{"1", 1.0, kCueTick / 1000.0}, {"2", -1.0, 0.0}}) {
    WriteSignal(
        rig.fixture->showFolder / "audio" / (song + ".wav"), kSongSeconds,
        [sign, cue](double t, int c) { return MarkedSignal(t, c, sign, cue); }, kRate, 2);
  }
  rig.osc = std::make_shared<RecordingOsc>();
  rig.engine = &rig.fixture->StartWithStream(At(latencyMs), rig.osc);
  rig.engine->WaitUntilSettled(kPatience);
  return cueRigs_.emplace(latencyMs, std::move(rig)).first->second;
}

void TstPlayerTurns::commandsThatMeet_data() {
  QTest::addColumn<double>("latencyMs");
  QTest::addColumn<Cmd>("first");
  QTest::addColumn<Cmd>("second");
  QTest::addColumn<double>("apartMs");
  const std::vector<Cmd> all = {Cmd::Play,       Cmd::Pause,  Cmd::Continue, Cmd::Stop,   Cmd::JumpBack, Cmd::JumpOver,
                                Cmd::SongChange, Cmd::Volume, Cmd::FadeOut,  Cmd::FadeTo, Cmd::Advance};
  for (double latency : {20.0, 320.0, 1280.0, 2000.0}) {
    for (Cmd a : all) {
      for (Cmd b : all) {
        for (double apart : {0.0, 20.0}) {
          const QString name = QString("%1 ms buffer: %2, %3 %4")
                                   .arg(latency)
                                   .arg(kNames.at(a))
                                   .arg(apart == 0.0 ? "then in the same turn" : "20 ms later")
                                   .arg(kNames.at(b));
          QTest::newRow(name.toUtf8().constData()) << latency << a << b << apart;
        }
      }
    }
  }
}

// Judged by what is heard: the place never repeats or skips more than 10 ms
// unless a command asks it; the level heard is the engine's within 30 ms of
// the last command; a halt is silent within 20 ms; a fade reaches its end;
// each pass through a cue's place heard goes out once, within 20 ms of
// being heard (a pause's repeat is the same pass), and no other.
void TstPlayerTurns::commandsThatMeet() {
  QFETCH(double, latencyMs);
  QFETCH(Cmd, first);
  QFETCH(Cmd, second);
  QFETCH(double, apartMs);
  Rig& rig = RigFor(latencyMs);
  Fixture& f = *rig.fixture;
  auto& engine = *rig.engine;
  const bool atCaesura = first == Cmd::Advance || second == Cmd::Advance;

  // At rest in song 1, at full level, the stream holding only silence.
  QVERIFY(Rest(rig));
  f.Render(latencyMs + 50.0);
  QVERIFY(!engine.GetIsPlaying());

  int fadesDone = 0;
  std::vector<float> heard;
  // Each millisecond, whether the engine rests (stopped or paused: a fade's
  // end is judged by its course).
  std::vector<bool> resting;
  auto render = [&](double ms) {
    for (double done = 0.0; done < ms - 1e-9; done += 10.0) {
      const auto out = f.Render(std::min(10.0, ms - done));
      heard.insert(heard.end(), out.begin(), out.end());
      const bool rests = !engine.GetIsPlaying() && !engine.GetIsFaded();
      for (std::size_t i = 0; i < out.size() / 2 / At(1.0); ++i) resting.push_back(rests);
    }
  };
  // Playing towards the caesura (held there), or towards the cue, which is
  // half a buffer ahead of the place heard at the first command.
  rig.osc->TakeTimed();
  const int droppedBefore = rig.osc->Dropped();
  const std::int64_t origin = f.audioClock->FramesRendered();
  const double lead = 600.0;
  const double startTick = atCaesura ? kCaesuraTick - lead : kCueTick - latencyMs / 2.0 - lead;
  engine.Seek(static_cast<UInt32>(startTick));
  engine.Play();
  render(atCaesura ? lead + latencyMs + 300.0 : lead);
  if (atCaesura) QVERIFY2(engine.GetIsPaused(), "not held at the caesura");
  const double firstMs = Ms(f.audioClock->FramesRendered() - origin);

  auto send = [&](Cmd c) {
    switch (c) {
      case Cmd::Play: engine.Play(); break;
      case Cmd::Pause: engine.Pause(false); break;
      case Cmd::Continue:
      case Cmd::Advance: engine.Continue(); break;
      case Cmd::Stop: engine.Stop(); break;
      case Cmd::JumpBack: engine.Seek(kBackTick); break;
      case Cmd::JumpOver: engine.Seek(kOverTick); break;
      case Cmd::SongChange:
        engine.LoadSong("2");
        engine.Play();
        break;
      case Cmd::Volume: engine.SetVolume(kLowLevel); break;
      case Cmd::FadeOut: engine.Fade([&] { ++fadesDone; }, static_cast<float>(kFadeSeconds)); break;
      case Cmd::FadeTo:
        engine.FadeTo([&] { ++fadesDone; }, static_cast<float>(kFadeToSeconds), static_cast<float>(kLowLevel));
        break;
    }
  };
  send(first);
  if (apartMs > 0.0) render(apartMs);
  send(second);
  const double secondMs = firstMs + apartMs;
  render(1600.0);
  const auto calls = rig.osc->TakeTimed();
  const auto h = Analyse(heard);

  // The place: heard, it runs on a millisecond a millisecond (a silence
  // holds it); a command that moves it may move it once.
  const int moves = int(MovesPlace(first)) + int(MovesPlace(second));
  int jumps = 0;
  std::optional<std::size_t> prev;  // the last millisecond read
  double ran = 0.0;                 // sounding milliseconds since
  for (std::size_t i = 0; i < h.size(); ++i) {
    if (!h[i].sounding) continue;
    ran += 1.0;
    // A seam mixes two places, a start fades in: those milliseconds are not read.
    const bool seam = i == 0 || !h[i - 1].sounding || i + 1 >= h.size() || !h[i + 1].sounding ||
                      std::abs(h[i].level - h[i - 1].level) > 0.02 || std::abs(h[i + 1].level - h[i].level) > 0.02 ||
                      h[i].level < 0.05;
    if (seam) continue;
    if (prev) {
      const double expected = h[*prev].place + ran;
      if (h[i].song != h[*prev].song || std::abs(h[i].place - expected) > 10.0) {
        ++jumps;
        QVERIFY2(static_cast<double>(i) >= firstMs && jumps <= moves,
                 qPrintable(QString("at %1 ms song %2 is heard at %3 ms, after song %4 at %5 ms (%6 ms expected)")
                                .arg(i)
                                .arg(h[i].song)
                                .arg(h[i].place)
                                .arg(h[*prev].song)
                                .arg(h[*prev].place)
                                .arg(expected)));
      }
    }
    prev = i;
    ran = 0.0;
  }
  if (engine.GetIsPlaying() && h.back().sounding) {
    QVERIFY2(std::abs(h.back().place - engine.GetTickIndex()) <= 15.0,
             qPrintable(QString("%1 ms heard, %2 shown").arg(h.back().place).arg(engine.GetTickIndex())));
  }

  // The level heard is the last command's, from 30 ms after it on: a
  // volume's at once, a fade's along its course.
  const auto expectedLevel = LevelModel(first, second, apartMs, atCaesura);
  for (std::size_t i = static_cast<std::size_t>(secondMs + 30.0); i + 1 < h.size(); ++i) {
    if (!h[i].sounding || !h[i + 1].sounding || !h[i - 1].sounding) continue;
    const auto [level, ramping] = expectedLevel(static_cast<double>(i) - firstMs);
    QVERIFY2(std::abs(h[i].level - level) <= (ramping ? 0.06 : 0.03) + 0.05 * level,
             qPrintable(QString("at %1 ms the level heard is %2, not %3").arg(i).arg(h[i].level).arg(level)));
  }

  // A halt is silent within 20 ms, and stays so while the engine rests.
  for (std::size_t i = static_cast<std::size_t>(firstMs) + 20; i < h.size() && i < resting.size(); ++i) {
    bool restedSince = true;
    for (std::size_t k = i - 20; k <= i; ++k) restedSince = restedSince && resting[k];
    if (!restedSince) continue;
    QVERIFY2(
        !h[i].sounding,
        qPrintable(
            QString("at %1 ms the engine has rested 20 ms, and sound is heard (level %2)").arg(i).arg(h[i].level)));
  }

  // A fade-out that nothing ended reaches its end: silence from its end on,
  // its completion called.
  if (engine.GetIsFaded()) {
    const double fadeEnd = firstMs + (second == Cmd::FadeOut ? apartMs : 0.0) + kFadeSeconds * 1000.0;
    for (std::size_t i = static_cast<std::size_t>(fadeEnd) + 20; i < h.size(); ++i) {
      QVERIFY2(!h[i].sounding, qPrintable(QString("at %1 ms the fade has ended and sound is heard").arg(i)));
    }
    QVERIFY(fadesDone >= 1);
  }

  // Each pass through a cue's place heard while playing sends it once,
  // within 20 ms; nothing else is sent. The place heard again within a
  // pause's repeat (the places read in between stay that near it) is the
  // same pass.
  for (const auto& [tick, id] : {std::pair<UInt32, std::string>{kCueTick, "S1"}, {kCueAfterCaesura, "S2"}}) {
    std::vector<std::vector<double>> passes;
    std::optional<std::size_t> last;  // the last crossing
    for (std::size_t i = 1; i < h.size(); ++i) {
      if (!h[i].sounding || !h[i - 1].sounding || h[i].song != 1 || h[i - 1].song != 1) continue;
      if (h[i - 1].place < tick && h[i].place >= tick && h[i].place - h[i - 1].place < 5.0) {
        bool same = last.has_value();
        for (std::size_t k = last.value_or(0) + 1; same && k + 1 < i; ++k) {
          const bool steady = h[k - 1].sounding && h[k].sounding && h[k + 1].sounding &&
                              std::abs(h[k].level - h[k - 1].level) <= 0.02 &&
                              std::abs(h[k + 1].level - h[k].level) <= 0.02;
          if (steady && (h[k].song != 1 || std::abs(h[k].place - tick) > kPauseRepeatMs + 1.0)) same = false;
        }
        if (!same) passes.emplace_back();
        passes.back().push_back(static_cast<double>(i));
        last = i;
      }
    }
    const QString fault = CueFault(passes, calls, origin, id, 2.0);
    QVERIFY2(fault.isEmpty(), qPrintable(QString("commands at %1 and %2 ms, %3 %4 (%5 dropped)")
                                             .arg(firstMs)
                                             .arg(secondMs)
                                             .arg(QString::fromStdString(id))
                                             .arg(fault)
                                             .arg(rig.osc->Dropped() - droppedBefore)));
  }
}

void TstPlayerTurns::commandBehindAWaitingJump_data() {
  QTest::addColumn<Cmd>("command");
  QTest::addColumn<bool>("cue");  // the desk's jump: pause, seek, continue
  for (Cmd c : {Cmd::Stop, Cmd::Pause, Cmd::FadeOut, Cmd::Volume}) {
    for (bool cue : {false, true}) {
      const QString name = QString("%1 behind %2").arg(kNames.at(c)).arg(cue ? "the desk's jump" : "a jump");
      QTest::newRow(name.toUtf8().constData()) << c << cue;
    }
  }
}

// Guards a command sent while a jump waits for its place to be decoded (the
// song's file held up): the old place plays on meanwhile, and a halt, a
// fade-out or a level change acts on it at once instead of waiting for the
// file; a fade-out that began meanwhile runs on when the jump lands.
void TstPlayerTurns::commandBehindAWaitingJump() {
  QFETCH(Cmd, command);
  QFETCH(bool, cue);
  constexpr double kLatencyMs = 320.0;
  constexpr double kLongSeconds = 60.0;
  Fixture f(SimpleShow({SimpleSong("1", 30)}));
  const fs::path song = f.showFolder / "audio" / "1.wav";
  WriteSignal(
      song, kLongSeconds, [](double, int c) { return c == 0 ? 0.3 : 0.5; }, kRate, 2);
  // Read as from a slow share: the song's far end is decoded many seconds later.
  auto files = std::make_shared<vand::player::SlowSongFiles>(std::chrono::milliseconds(20), 500e3);
  const std::unique_ptr<void, std::function<void(void*)>> release(&f, [&](void*) { files->Release(song); });
  auto& engine = f.StartWithStream(At(kLatencyMs), nullptr, files);
  int fadesDone = 0;
  std::vector<float> heard;
  auto render = [&](double ms) {
    for (double done = 0.0; done < ms - 1e-9; done += 10.0) {
      const auto out = f.Render(std::min(10.0, ms - done));
      heard.insert(heard.end(), out.begin(), out.end());
    }
  };
  engine.Play();
  const auto sounding = [&] { return !heard.empty() && std::abs(heard.back()) > 0.4f; };
  for (int i = 0; i < 1000 && !sounding(); ++i) {
    render(10.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  QVERIFY2(sounding(), "the song is not heard");
  render(200.0);
  files->Hold(song);
  const std::size_t from = heard.size() / 2 / static_cast<std::size_t>(At(1.0));
  if (cue) {
    engine.Pause(false);
    engine.Seek(50000);
    engine.Continue();
  } else {
    engine.Seek(50000);
  }
  // Until the song's reader waits for the file, and then a moment.
  for (int i = 0; i < 200 && files->Waiting(song) == 0; ++i) {
    render(10.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  QVERIFY2(files->Waiting(song) > 0, "nothing waits for the file");
  render(20.0);
  const double commandMs = static_cast<double>(heard.size() / 2 / static_cast<std::size_t>(At(1.0)) - from);
  // Short, so that it is heard while what was decoded of the old place lasts.
  constexpr double kShortFadeMs = 300.0;
  switch (command) {
    case Cmd::Stop: engine.Stop(); break;
    case Cmd::Pause: engine.Pause(false); break;
    case Cmd::FadeOut: engine.Fade([&] { ++fadesDone; }, static_cast<float>(kShortFadeMs / 1000.0)); break;
    default: engine.SetVolume(kLowLevel); break;
  }
  render(150.0);
  const bool halted = command == Cmd::Stop || command == Cmd::Pause;
  if (halted) QVERIFY(!engine.GetIsPlaying());
  // Then the file answers, and the jump, where it still stands, lands.
  files->Release(song);
  for (int i = 0; i < 300 && files->Waiting(song) > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  for (int i = 0; i < 200; ++i) {
    render(10.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const auto h =
      Analyse(std::vector<float>(heard.begin() + static_cast<std::ptrdiff_t>(2 * from * At(1.0)), heard.end()));
  // The held file leaves the old place's sound only as far as it was
  // decoded: what follows it, silent, is not judged until the jump lands.
  int judged = 0, landed = 0;
  for (std::size_t i = 1; i + 1 < h.size(); ++i) {
    const double ms = static_cast<double>(i);
    const QString at = QString("%1 ms after the jump, %2 ms after the command").arg(ms).arg(ms - commandMs);
    // Sounding, and not where sound begins or ends (a fade-in, a seam).
    const bool steady = h[i - 1].sounding && h[i].sounding && h[i + 1].sounding &&
                        std::abs(h[i].level - h[i - 1].level) <= 0.02 && std::abs(h[i + 1].level - h[i].level) <= 0.02;
    // The old place plays on while the jump waits.
    if (ms < commandMs) {
      QVERIFY2(steady && std::abs(h[i].level - 1.0) < 0.05,
               qPrintable(QString("the level heard is %1, not the old place's, at ").arg(h[i].level) + at));
      continue;
    }
    if (ms < commandMs + 30.0) continue;
    double level = 1.0;
    if (halted) level = 0.0;
    if (command == Cmd::Volume) level = kLowLevel;
    if (command == Cmd::FadeOut) {
      // Silent from its end on (the cosine there is not quite 0).
      const double x = std::clamp((ms - commandMs) / kShortFadeMs, 0.0, 1.0);
      level = x < 1.0 ? std::cos(x * std::numbers::pi / 2.0) : 0.0;
    }
    if (ms > commandMs + 150.0 && h[i].sounding) ++landed;
    if (level > 0.0 && !steady) continue;
    ++judged;
    const double got = h[i].sounding ? h[i].level : 0.0;
    QVERIFY2(std::abs(got - level) <= 0.06,
             qPrintable(QString("the level heard is %1, not %2, at ").arg(got).arg(level) + at));
  }
  QVERIFY2(judged >= 50, qPrintable(QString("%1 ms judged of %2, the command at %3 ms, %4 ms of the landed place heard")
                                        .arg(judged)
                                        .arg(h.size())
                                        .arg(commandMs)
                                        .arg(landed)));
  if (command == Cmd::Volume) QVERIFY2(landed > 0, "the jump's place is not heard");
  if (command == Cmd::FadeOut) QCOMPARE(fadesDone, 1);
}

// Guards the desk's jump (pause, seek, continue) sent by a thread that the
// machine holds up between its commands: held, they are taken together when
// let go, and the pause alone is never heard as silence.
void TstPlayerTurns::heldCommandsAreTakenTogether() {
  Rig& rig = RigFor(320.0);
  Fixture& f = *rig.fixture;
  auto& engine = *rig.engine;
  QVERIFY(Rest(rig));
  engine.Seek(2000);
  engine.Play();
  f.Render(700.0);
  std::vector<float> heard;
  auto render = [&](double ms) {
    for (double done = 0.0; done < ms - 1e-9; done += 10.0) {
      const auto out = f.Render(std::min(10.0, ms - done));
      heard.insert(heard.end(), out.begin(), out.end());
    }
  };
  const std::uint64_t moves = engine.GetTransportMoves();
  engine.HoldCommands(true);
  engine.Pause(false);
  render(100.0);
  QVERIFY2(engine.GetTransportMoves() == moves, "the held pause was taken");
  engine.Seek(8000);
  engine.Continue();
  render(50.0);
  engine.HoldCommands(false);
  render(800.0);
  const auto h = Analyse(heard);
  for (std::size_t i = 0; i < h.size(); ++i) {
    QVERIFY2(h[i].sounding, qPrintable(QString("silence at %1 ms after the hold").arg(i)));
  }
  QVERIFY2(std::abs(h.back().place - (8000.0 + 800.0)) < 60.0,
           qPrintable(QString("the place heard at the end is %1 ms").arg(h.back().place)));
  QVERIFY(engine.GetIsPlaying());
}

void TstPlayerTurns::startInTheTurnAfterAHalt_data() {
  QTest::addColumn<double>("latencyMs");
  QTest::addColumn<Cmd>("halt");
  QTest::addColumn<Cmd>("start");
  for (double latency : {20.0, 320.0, 2000.0}) {
    for (const auto& [halt, start] : {std::pair{Cmd::Stop, Cmd::Play}, std::pair{Cmd::Stop, Cmd::SongChange},
                                      std::pair{Cmd::Pause, Cmd::Continue}}) {
      const QString name = QString("%1 ms buffer: %2, then %3").arg(latency).arg(kNames.at(halt)).arg(kNames.at(start));
      QTest::newRow(name.toUtf8().constData()) << latency << halt << start;
    }
  }
}

// A halt's turn renders a moment of the stream past the halt, before the
// blocks come that far: a start taken in the very next turn, at the same
// block, is heard at once all the same, not behind what the stream holds.
void TstPlayerTurns::startInTheTurnAfterAHalt() {
  QFETCH(double, latencyMs);
  QFETCH(Cmd, halt);
  QFETCH(Cmd, start);
  Rig& rig = RigFor(latencyMs);
  Fixture& f = *rig.fixture;
  auto& engine = *rig.engine;
  QVERIFY(Rest(rig));
  f.Render(latencyMs + 50.0);
  engine.Seek(2000);
  engine.Play();
  f.Render(latencyMs + 300.0);
  QVERIFY(engine.GetIsPlaying());
  if (halt == Cmd::Stop) {
    engine.Stop();
  } else {
    engine.Pause(false);
  }
  f.Pump();
  if (start == Cmd::Play) {
    engine.Seek(6000);
    engine.Play();
  } else if (start == Cmd::SongChange) {
    engine.LoadSong("2");
    engine.Play();
  } else {
    engine.Continue();
  }
  f.Pump();
  const auto h = Analyse(f.Render(200.0));
  // The new sound at full level: the new place, the new song, or (a
  // continue) the song again after the halt's silence, if any.
  const auto isNew = [&](const Heard& x) {
    if (!x.sounding || x.level < 0.9) return false;
    if (start == Cmd::SongChange) return x.song == 2;
    if (start == Cmd::Play) return x.song == 1 && std::abs(x.place - 6000.0) < 250.0;
    return x.song == 1;
  };
  std::size_t from = 0;
  while (from < h.size() && h[from].sounding) ++from;
  if (from == h.size()) from = 0;
  std::optional<std::size_t> first;
  for (std::size_t i = from; i < h.size() && !first; ++i) {
    if (isNew(h[i])) first = i;
  }
  QVERIFY2(first && *first <= 20,
           qPrintable(QString("the start is heard after %1 ms").arg(first ? QString::number(*first) : "over 200")));
  QVERIFY(engine.GetIsPlaying());
}

void TstPlayerTurns::cueNearAHalt_data() {
  QTest::addColumn<double>("latencyMs");
  QTest::addColumn<Cmd>("halt");
  QTest::addColumn<double>("cueMs");  // the cue's place, from the place heard at the halt
  for (double latency : {20.0, 320.0, 1280.0, 2000.0}) {
    for (Cmd halt : {Cmd::Pause, Cmd::Stop}) {
      for (int cue = -3; cue <= 3; ++cue) {
        const QString where =
            cue == 0 ? QString("on the place heard")
                     : QString("%1 ms %2 the place heard").arg(std::abs(cue)).arg(cue < 0 ? "before" : "after");
        const QString name = QString("%1 ms buffer: %2, the cue %3").arg(latency).arg(kNames.at(halt)).arg(where);
        QTest::newRow(name.toUtf8().constData()) << latency << halt << static_cast<double>(cue);
      }
    }
  }
}

// Guards a cue whose place is heard between a halt's call and its cut (the
// cut begins a margin past what is heard, and its fade is heard): it is sent
// once, when heard, though the engine no longer plays by then; a pause that
// goes on hears the cut's moments again, the same pass, and sends nothing more.
void TstPlayerTurns::cueNearAHalt() {
  QFETCH(double, latencyMs);
  QFETCH(Cmd, halt);
  QFETCH(double, cueMs);
  Rig& rig = CueRigFor(latencyMs);
  Fixture& f = *rig.fixture;
  auto& engine = *rig.engine;
  QVERIFY(Rest(rig));
  f.Render(latencyMs + 50.0);
  rig.osc->TakeTimed();
  const std::int64_t origin = f.audioClock->FramesRendered();
  std::vector<float> heard;
  const auto render = [&](double ms) {
    const auto out = f.Render(ms);
    heard.insert(heard.end(), out.begin(), out.end());
  };
  // The place heard at the end of what was rendered (the next frame's),
  // from the last 200 ms: a place read from 16-bit samples is off by up to
  // half a millisecond, and by nothing on average (over whole steps).
  const auto placeNow = [&] {
    const std::int64_t frames = static_cast<std::int64_t>(heard.size() / 2);
    const std::int64_t from = frames - At(200.0);
    double sum = 0.0;
    int read = 0;
    for (std::int64_t i = from; i < frames; ++i) {
      const double left = heard[static_cast<std::size_t>(2 * i)];
      if (left < 0.0) continue;  // the mark
      sum += (left / std::abs(heard[static_cast<std::size_t>(2 * i + 1)]) * 0.5 - 0.05) * kSongSeconds / 0.8 * 1000.0 -
             Ms(i);
      ++read;
    }
    return sum / read + Ms(frames);
  };
  engine.Seek(kCueTick - 400);
  engine.Play();
  render(300.0);
  QVERIFY2(std::abs(heard[heard.size() - 1]) > 0.4f, "song 1 is not heard");
  const double callPlace = kCueTick - cueMs;
  render(callPlace - placeNow());
  QVERIFY2(std::abs(placeNow() - callPlace) < 0.05, qPrintable(QString("the halt comes at %1 ms").arg(placeNow())));
  const double callMs = Ms(static_cast<std::int64_t>(heard.size() / 2));
  if (halt == Cmd::Pause) {
    engine.Pause(false);
  } else {
    engine.Stop();
  }
  render(200.0);
  QVERIFY(!engine.GetIsPlaying());
  if (halt == Cmd::Pause) {
    engine.Continue();
    render(200.0);
    QVERIFY(engine.GetIsPlaying());
  }
  const auto passes = PassesThrough(heard, 1, kCueTick);
  QVERIFY2(!passes.empty(), "the cue's place is not heard");
  const QString fault = CueFault(passes, rig.osc->TakeTimed(), origin, "S1", 0.5);
  QVERIFY2(fault.isEmpty(), qPrintable(QString("the halt at %1 ms: ").arg(callMs, 0, 'f', 2) + fault));
}

void TstPlayerTurns::cueOnAFirstTick_data() {
  QTest::addColumn<double>("latencyMs");
  QTest::addColumn<QString>("start");
  for (double latency : {20.0, 320.0, 1280.0, 2000.0}) {
    for (const char* start : {"play", "the desk's play of the current song", "the desk's play of another song"}) {
      const QString name = QString("%1 ms buffer: %2 from a stop").arg(latency).arg(start);
      QTest::newRow(name.toUtf8().constData()) << latency << QString(start);
    }
  }
}

// Guards a cue on a song's first tick, when the song starts from a stop: it
// follows the first note, sent when it is heard or within 20 ms after it,
// once.
void TstPlayerTurns::cueOnAFirstTick() {
  QFETCH(double, latencyMs);
  QFETCH(QString, start);
  Rig& rig = CueRigFor(latencyMs);
  Fixture& f = *rig.fixture;
  auto& engine = *rig.engine;
  QVERIFY(Rest(rig));
  if (start != "the desk's play of another song") {
    engine.LoadSong("2");
    QVERIFY(f.Settle());
  }
  f.Render(latencyMs + 50.0);
  QVERIFY(!engine.GetIsPlaying());
  rig.osc->TakeTimed();
  const std::int64_t origin = f.audioClock->FramesRendered();
  if (start == "the desk's play of another song") {
    engine.LoadSong("2");
  } else if (start == "the desk's play of the current song") {
    engine.Stop();
  }
  engine.Play();
  std::vector<float> heard;
  for (int i = 0; i < 40; ++i) {
    const auto out = f.Render(10.0);
    heard.insert(heard.end(), out.begin(), out.end());
  }
  QVERIFY(engine.GetIsPlaying());
  const auto passes = PassesThrough(heard, 2, 0.0);
  QVERIFY2(passes.size() == 1, qPrintable(QString("song 2 is heard from its start %1 times").arg(passes.size())));
  const QString fault = CueFault(passes, rig.osc->TakeTimed(), origin, "F2", 0.5);
  QVERIFY2(fault.isEmpty(), qPrintable(fault));
}

QTEST_GUILESS_MAIN(TstPlayerTurns)
#include "tst_player_turns.moc"
