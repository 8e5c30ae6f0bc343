// The song cache on its own and through the audio path: stretches decoded
// from a place equal a decode of the whole song, the places playback goes or
// may jump to are decoded first, and songs let go of are freed on the cache's
// worker. This program counts the large blocks operator delete frees, and on
// which thread.

#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <set>

#include <QTest>

#include "AudioFixture.h"
#include "PlayerFixture.h"
#include "engine/AudioPath.h"
#include "engine/PlaybackPlan.h"
#include "engine/ShowModel.h"
#include "engine/SongAudio.h"
#include "vand_pelorin/SongFiles.h"

namespace {

constexpr std::size_t kLarge = std::size_t{1} << 20;
thread_local bool counting = false;
std::atomic<int> largeFreesCounted{0};  // on a thread that counts
std::atomic<int> largeFrees{0};         // anywhere

void* Allocate(std::size_t n, std::size_t align = 0) {
  void* p = align ? std::aligned_alloc(align, (std::max<std::size_t>(n, 1) + align - 1) / align * align)
                  : std::malloc(std::max<std::size_t>(n, 1));
  if (!p) throw std::bad_alloc();
  return p;
}

void Free(void* p) noexcept {
  if (p && malloc_usable_size(p) >= kLarge) {
    ++largeFrees;
    if (counting) ++largeFreesCounted;
  }
  std::free(p);
}

}  // namespace

void* operator new(std::size_t n) { return Allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return std::malloc(std::max<std::size_t>(n, 1)); }
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void* operator new[](std::size_t n) { return Allocate(n); }
void* operator new(std::size_t n, std::align_val_t a) { return Allocate(n, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return Allocate(n, static_cast<std::size_t>(a)); }
void operator delete(void* p) noexcept { Free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Free(p); }
void operator delete[](void* p) noexcept { Free(p); }
void operator delete(void* p, std::size_t) noexcept { Free(p); }
void operator delete[](void* p, std::size_t) noexcept { Free(p); }
void operator delete(void* p, std::align_val_t) noexcept { Free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { Free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { Free(p); }

using namespace player_test;
using vand::player::AudioPath;
using vand::player::SlowSongFiles;
using vand::player::SongAudio;
using vand::player::SongAudioCache;

namespace {

constexpr int kOgg = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
constexpr std::int64_t kBlock = SongAudio::kBlockFrames;

// Two tones and a sweep on the left, two tones on the right: every place
// differs from its neighbours, so a frame out of place shows.
double Music(double t, int channel) {
  if (channel == 0) {
    return 0.3 * std::sin(2 * std::numbers::pi * 440.0 * t) +
           0.2 * std::sin(2 * std::numbers::pi * (1000.0 * t + 300.0 * std::sin(0.7 * t)));
  }
  return 0.3 * std::sin(2 * std::numbers::pi * 330.0 * t) + 0.15 * std::sin(2 * std::numbers::pi * 5000.0 * t);
}

// The song's audio once every frame of it is decoded.
std::shared_ptr<const SongAudio> Decoded(SongAudioCache& cache) {
  if (!cache.WaitIdle(kPatience)) return nullptr;
  auto audio = cache.Find(0);
  return audio && audio->Done() && !audio->Failed() ? audio : nullptr;
}

// Frames of the song that are not silence.
std::int64_t NonSilentFrames(const SongAudio& audio) {
  std::int64_t count = 0;
  for (std::int64_t f = 0; f < audio.Frames(); ++f) {
    if (audio.Samples()[f * audio.Channels()] != 0) ++count;
  }
  return count;
}

// Tick -> output frame, for songs starting their audio at tick 0.
std::int64_t FrameAt(double tick) { return std::llround(tick * kRate / 1000.0); }

// A slow share: each read takes 20 ms and its size at 500 KB/s, one at a time.
std::shared_ptr<SlowSongFiles> SlowShare() {
  return std::make_shared<SlowSongFiles>(std::chrono::milliseconds(20), 500e3);
}

// The blocks of a song in the order they were decoded, as the cache's
// worker reports its progress.
class DecodeOrder {
 public:
  // On the worker, after a chunk: notes the blocks decoded since the last look.
  void Look(const std::shared_ptr<const SongAudio>& audio) {
    if (!audio || !audio->Samples()) return;
    std::lock_guard lock(mutex_);
    const std::int64_t blocks = (audio->Frames() + kBlock - 1) / kBlock;
    seen_.resize(static_cast<std::size_t>(blocks));
    for (std::int64_t b = 0; b < blocks; ++b) {
      if (!seen_[b] && audio->ReadyFrom(b * kBlock, 1) > 0) {
        seen_[b] = true;
        order_.push_back(b);
      }
    }
  }
  std::vector<std::int64_t> Order() const {
    std::lock_guard lock(mutex_);
    return order_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<bool> seen_;
  std::vector<std::int64_t> order_;
};

}  // namespace

Q_DECLARE_METATYPE(vand::player::SlowSongFiles::Waited)

class TstPlayerSongAudio : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void stretchesEqualAWholeDecode_data();
  void stretchesEqualAWholeDecode();
  void placeAskedForIsDecodedFirst();
  void jumpTargetsAreDecodedAhead();
  void nextSongStartIsDecodedBeforeJumpTargets();
  void mostUrgentPlaceHasTheShareToItself();
  void songsLetGoAreFreedOnTheWorker_data();
  void songsLetGoAreFreedOnTheWorker();
  void cutOffOggDecodesWhatItHolds();
  void farPlaceIsDecodedOnwardAndTheFileReadOnce_data();
  void farPlaceIsDecodedOnwardAndTheFileReadOnce();
  void stalledFileHoldsUpOnlyItsSong_data();
  void stalledFileHoldsUpOnlyItsSong();
  void failedReadFailsTheSongAndIsAskedAgain();

 private:
  QTemporaryDir dir_;
  // A show of one 6-minute song (180 bars of 2 s), Ogg Vorbis at 44.1 kHz.
  std::unique_ptr<Fixture> longShow_;
};

void TstPlayerSongAudio::initTestCase() {
  longShow_ = std::make_unique<Fixture>(SimpleShow({SimpleSong("1", 180)}));
  WriteSignal(longShow_->showFolder / "audio" / "1.wav", 361.0, Tone(440.0), 44100, 1, kOgg);
}

void TstPlayerSongAudio::stretchesEqualAWholeDecode_data() {
  QTest::addColumn<int>("format");
  QTest::addColumn<int>("rate");
  QTest::addColumn<int>("channels");
  QTest::addColumn<QList<qint64>>("places");  // output frames
  QTest::newRow("Ogg 44.1 kHz, mid-song") << kOgg << 44100 << 2 << QList<qint64>{830400};
  // 819200 output frames are 752640 input frames, a multiple of 147: the
  // converter starts on the very frame, so only its lead-in gives it the past.
  QTest::newRow("Ogg 44.1 kHz, where the rate ratio starts over") << kOgg << 44100 << 2 << QList<qint64>{819200};
  QTest::newRow("Ogg 44.1 kHz, in the last block") << kOgg << 44100 << 2 << QList<qint64>{30 * kRate + 20};
  // More places than decoders: stretches start over on decoders already used.
  QTest::newRow("Ogg 44.1 kHz, eight places")
      << kOgg << 44100 << 2 << QList<qint64>{100000, 300000, 500000, 700000, 900000, 1100000, 1300000, 1400000};
  QTest::newRow("Ogg 48 kHz, mid-song") << kOgg << 48000 << 2 << QList<qint64>{830400};
  QTest::newRow("FLAC 48 kHz, mid-song") << int(SF_FORMAT_FLAC | SF_FORMAT_PCM_16) << 48000 << 2
                                         << QList<qint64>{830400};
  QTest::newRow("WAV 22.05 kHz mono, raised")
      << int(SF_FORMAT_WAV | SF_FORMAT_PCM_16) << 22050 << 1 << QList<qint64>{819200};
  QTest::newRow("WAV 96 kHz, lowered") << int(SF_FORMAT_WAV | SF_FORMAT_PCM_16) << 96000 << 2 << QList<qint64>{819200};
}

// A song decoded from places first, the rest filled in afterwards, holds the
// very samples of a song decoded from its start: at each place (the
// decoder's seek and the converter's lead-in), and at the seams where the
// fill meets the places' stretches (no click).
void TstPlayerSongAudio::stretchesEqualAWholeDecode() {
  QFETCH(int, format);
  QFETCH(int, rate);
  QFETCH(int, channels);
  QFETCH(QList<qint64>, places);
  const auto file = std::filesystem::path(dir_.path().toStdString()) / ("song-" + std::to_string(rate) + ".audio");
  WriteSignal(file, 30.0, Music, rate, channels, format);

  SongAudioCache whole(kRate, nullptr);
  whole.Keep({{0, file, {}}});
  auto reference = Decoded(whole);
  QVERIFY(reference);
  QCOMPARE(reference->DecodedFrom(reference->Frames() - 1), std::int64_t(0));  // one stretch from the start

  SongAudioCache jumped(kRate, nullptr);
  std::vector<SongAudioCache::Place> wanted;
  for (qint64 place : places) wanted.push_back({place, places.size() == 1 ? 10 * kRate : 2 * kBlock});
  jumped.Keep({{0, file, wanted}});
  auto audio = Decoded(jumped);
  QVERIFY(audio);
  QCOMPARE(audio->Frames(), reference->Frames());
  QCOMPARE(audio->Channels(), reference->Channels());

  const int ch = audio->Channels();
  auto worst = [&](std::int64_t from, std::int64_t to) {
    std::pair<int, std::int64_t> w{0, -1};
    for (std::int64_t i = std::max<std::int64_t>(0, from) * ch; i < std::min(to, audio->Frames()) * ch; ++i) {
      const int d = std::abs(int(audio->Samples()[i]) - int(reference->Samples()[i]));
      if (d > w.first) w = {d, i / ch};
    }
    return w;
  };
  for (qint64 place : places) {
    const std::int64_t seam = place / kBlock * kBlock;
    QCOMPARE(audio->DecodedFrom(place), seam);  // a stretch of its own
    QVERIFY(audio->DecodedFrom(seam - 1) != seam);
    if (places.size() == 1) QCOMPARE(audio->DecodedFrom(seam - 1), std::int64_t(0));  // the fill from the start
    const auto atSeam = worst(seam - 2400, seam + 2400);
    QVERIFY2(
        atSeam.first <= 1,
        qPrintable(
            QString("%1 steps apart at frame %2 (the seam is at %3)").arg(atSeam.first).arg(atSeam.second).arg(seam)));
  }
  const auto anywhere = worst(0, audio->Frames());
  QVERIFY2(anywhere.first <= 1,
           qPrintable(QString("%1 steps apart at frame %2").arg(anywhere.first).arg(anywhere.second)));
}

// The engine asks for a place 320 s into a song it has just started to
// decode: that place is decoded by a stretch of its own, not reached by the
// decode from the start.
void TstPlayerSongAudio::placeAskedForIsDecodedFirst() {
  auto show = vand::player::LoadShowModel(longShow_->showFolder);
  auto plan = vand::player::CompilePlaybackPlan(show, CL::ChangeLog(), 1);
  AudioPath path(show, true, nullptr);
  path.Keep(plan, 0, 0.0);
  QTRY_VERIFY_WITH_TIMEOUT(path.ReadyAt(0, 320000.0), 20000);
  auto audio = path.Audio(0);
  QVERIFY(audio);
  const std::int64_t from = audio->DecodedFrom(FrameAt(320000.0));
  QVERIFY2(from > FrameAt(319000.0) && from <= FrameAt(320000.0), qPrintable(QString::number(from)));
  // The stretch goes on past what ReadyAt waited for, at the worker's pace.
  QTRY_VERIFY_WITH_TIMEOUT(audio->ReadyFrom(FrameAt(320000.0), FrameAt(200.0)) == FrameAt(200.0), 20000);
  QCOMPARE(audio->DecodedFrom(FrameAt(320000.0) + FrameAt(200.0) - 1), from);
}

// Where the plan may take playback (a cut's end, a vamp's start, a skip's
// end, a marker) and where Jump to Bar may (bar starts) is decoded, each by a
// stretch of its own, before the rest of the song.
void TstPlayerSongAudio::jumpTargetsAreDecodedAhead() {
  CL::ChangeLog log = LogFor("1", Events(CL::Cut(60000, 200000, "B1", 0), CL::Vamp(250000, 260000, "V1", 0),
                                         CL::Fermata(270000, 300000, "M1", 0), CL::Marker(340000, "Bows", "E1")));
  auto show = vand::player::LoadShowModel(longShow_->showFolder);
  auto plan = vand::player::CompilePlaybackPlan(show, log, 1);
  const std::vector<double> targets{0.0, 200000.0, 250000.0, 300000.0, 340000.0};
  QCOMPARE(AudioPath::JumpTargets(plan->songs[0]), targets);

  AudioPath path(show, true, nullptr);
  path.Keep(plan, 0, 0.0);
  auto ready = [&](double tick) {
    auto audio = path.Audio(0);
    return audio && audio->ReadyFrom(FrameAt(tick), FrameAt(1000.0)) == FrameAt(1000.0);
  };
  for (double tick : targets) QTRY_VERIFY_WITH_TIMEOUT(ready(tick), 20000);
  auto audio = path.Audio(0);
  auto ownStretch = [&](double tick) {
    const std::int64_t from = audio->DecodedFrom(FrameAt(tick));
    QVERIFY2(from > FrameAt(tick - 200.0) && from <= FrameAt(tick), qPrintable(QString("%1: %2").arg(tick).arg(from)));
  };
  for (double tick : targets) {
    if (tick != 0.0) ownStretch(tick);
  }
  // Bars 20, 120 and 170 (the start of bar n is at (n - 1) * 2000).
  const std::vector<double> bars{38000.0, 238000.0, 338000.0};
  auto barReady = [&](double tick) { return audio->ReadyFrom(FrameAt(tick), FrameAt(150.0)) == FrameAt(150.0); };
  for (double tick : bars) QTRY_VERIFY_WITH_TIMEOUT(barReady(tick), 20000);
  for (double tick : bars) ownStretch(tick);
}

// A song change early in a song does not wait for the next song's start
// behind the current song's jump targets: the next song's start is decoded
// right after where the current song plays, before the places it may jump to.
void TstPlayerSongAudio::nextSongStartIsDecodedBeforeJumpTargets() {
  const auto current = longShow_->showFolder / "audio" / "1.wav";
  const auto next = std::filesystem::path(dir_.path().toStdString()) / "next.audio";
  WriteSignal(next, 30.0, Music, 44100, 2, kOgg);
  // Where the current song plays, then 60 places it may jump to (2 s each).
  std::vector<SongAudioCache::Place> targets{{0, 10 * kRate}};
  for (int i = 1; i <= 60; ++i) targets.push_back({std::int64_t(i) * 5 * kRate, 2 * kRate});
  SongAudioCache cache(kRate, nullptr);
  cache.Keep({{0, current, targets}, {1, next, {{0, 2 * kRate}}}});
  auto startReady = [&] {
    auto audio = cache.Find(1);
    return audio && audio->ReadyFrom(0, 2 * kRate) == 2 * kRate;
  };
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!startReady() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  QVERIFY(startReady());
  auto audio = cache.Find(0);
  QVERIFY(audio);
  int targetsReady = 0;
  for (std::size_t i = 1; i < targets.size(); ++i) {
    if (audio->ReadyFrom(targets[i].frame, targets[i].frames) == targets[i].frames) ++targetsReady;
  }
  QVERIFY2(targetsReady < 30,
           qPrintable(QString("%1 of 60 jump targets decoded before the next song's start").arg(targetsReady)));
  // All 60 places decoded: beside 24 busy loops that takes longer than a
  // single song's patience.
  QVERIFY(cache.WaitIdle(4 * kPatience));
}

// Guards the place the engine waits for, far into a song on a slow share
// (each read 20 ms and its size at 500 KB/s, one at a time): it is decoded
// before anything of the other song kept beside it, one chunk at a time. The
// other song's lane answering while the place's chunk was read had the worker
// hand that song chunks beside it, their reads taking turns on the share with
// the place's (a jump right after a song change then waited three times as
// long, and the old song ran out meanwhile).
void TstPlayerSongAudio::mostUrgentPlaceHasTheShareToItself() {
  const auto waited = std::filesystem::path(dir_.path().toStdString()) / "waited.wav";
  const auto beside = std::filesystem::path(dir_.path().toStdString()) / "beside.wav";
  WriteSignal(waited, 30.0, Music, kRate, 1);
  WriteSignal(beside, 10.0, Music, kRate, 1);
  const SongAudioCache::Place far{25 * kRate, 2 * kRate};
  // Looked at on the worker after each chunk of the place: the other song's
  // frames decoded while the place was not yet whole.
  std::atomic<std::int64_t> early{0};
  std::atomic<SongAudioCache*> looked{nullptr};
  SongAudioCache cache(
      kRate,
      [&] {
        SongAudioCache* cache = looked.load();
        auto audio = cache ? cache->Find(0) : nullptr;
        auto other = cache ? cache->Find(1) : nullptr;
        if (!audio || !other || !other->Samples() || audio->ReadyFrom(far.frame, far.frames) == far.frames) return;
        early = std::max(early.load(), other->ReadyFrom(0, other->Frames()));
      },
      SlowShare());
  looked = &cache;
  cache.Keep({{0, waited, {far}}});
  QVERIFY(WaitFor([&] {
    auto audio = cache.Find(0);
    return audio && audio->Samples();
  }));
  // The other song comes while the place is read.
  cache.Keep({{0, waited, {far}}, {1, beside, {{0, 2 * kRate}}}});
  auto audio = cache.Find(0);
  QVERIFY(audio->ReadyFrom(far.frame, far.frames) < far.frames);
  QVERIFY(WaitFor([&] { return audio->ReadyFrom(far.frame, far.frames) == far.frames; }));
  QVERIFY2(early == 0, qPrintable(QString("%1 s of the other song were decoded before the place waited for")
                                      .arg(double(early.load()) / kRate)));
  cache.Keep({});
  looked = nullptr;
}

void TstPlayerSongAudio::songsLetGoAreFreedOnTheWorker_data() {
  QTest::addColumn<bool>("handleHeld");
  QTest::newRow("the cache held the last handle") << false;
  QTest::newRow("the caller held the last handle") << true;
}

// Letting a song go frees nothing on the calling thread (the engine's, where
// freeing 40 MB took milliseconds at every song change); the worker frees it.
void TstPlayerSongAudio::songsLetGoAreFreedOnTheWorker() {
  QFETCH(bool, handleHeld);
  const auto file = std::filesystem::path(dir_.path().toStdString()) / "letgo.wav";
  WriteSignal(file, 20.0, Music, kRate, 2);
  SongAudioCache cache(kRate, nullptr);
  cache.Keep({{0, file, {}}});
  QVERIFY(Decoded(cache));
  std::shared_ptr<const SongAudio> handle = handleHeld ? cache.Find(0) : nullptr;
  const int before = largeFrees.load();
  largeFreesCounted = 0;
  counting = true;
  cache.Keep({});
  handle.reset();
  cache.Collect();
  counting = false;
  QCOMPARE(largeFreesCounted.load(), 0);
  QTRY_VERIFY_WITH_TIMEOUT(largeFrees.load() > before, 20000);
  QVERIFY(cache.WaitIdle(kPatience));
}

// An Ogg file cut off (its header gives no length) decodes what it holds:
// sound up to where the file ends, silence after it; the song is not failed.
void TstPlayerSongAudio::cutOffOggDecodesWhatItHolds() {
  const auto file = std::filesystem::path(dir_.path().toStdString()) / "cut.ogg";
  WriteSignal(file, 20.0, Tone(440.0), 44100, 2, kOgg);
  std::filesystem::resize_file(file, std::filesystem::file_size(file) / 2);
  SongAudioCache cache(kRate, nullptr);
  cache.Keep({{0, file, {}}});
  const auto audio = Decoded(cache);
  QVERIFY(audio);
  const double seconds = static_cast<double>(audio->Frames()) / kRate;
  QVERIFY2(seconds > 5.0 && seconds < 15.0, qPrintable(QString::number(seconds)));
  // The last second it holds sounds.
  std::vector<float> left(kRate), right(kRate);
  QCOMPARE(audio->Read(audio->Frames() - 2 * kRate, kRate, left.data(), right.data()), std::int64_t(kRate));
  QVERIFY(Rms(left) > 0.2);
}

void TstPlayerSongAudio::farPlaceIsDecodedOnwardAndTheFileReadOnce_data() {
  QTest::addColumn<bool>("slow");
  QTest::addColumn<bool>("startDecoded");
  QTest::newRow("the disk, a jump while the start is decoded") << false << false;
  QTest::newRow("the disk, a jump once the start is decoded") << false << true;
  QTest::newRow("a slow share, a jump while the start is decoded") << true << false;
  QTest::newRow("a slow share, a jump once the start is decoded") << true << true;
}

// Guards a jump far into a song still decoded from its start, which left
// silence after it: the place waited for is decoded first, and once playback
// is there the decoding goes on from it, ahead of anything else (nothing of
// what lies before it, which playback never reaches); the song's file is
// opened once and no byte of it is read twice.
void TstPlayerSongAudio::farPlaceIsDecodedOnwardAndTheFileReadOnce() {
  QFETCH(bool, slow);
  QFETCH(bool, startDecoded);
  const auto file = longShow_->showFolder / "audio" / "1.wav";
  auto files = slow ? SlowShare() : std::make_shared<SlowSongFiles>();
  auto show = vand::player::LoadShowModel(longShow_->showFolder);
  auto plan = vand::player::CompilePlaybackPlan(show, CL::ChangeLog(), 1);
  DecodeOrder order;
  std::unique_ptr<AudioPath> path;
  path = std::make_unique<AudioPath>(
      show, true, [&] { order.Look(path->Audio(0)); }, files);
  // The song changed to: its start, then the rest.
  path->Keep(plan, 0, 0.0);
  QTRY_VERIFY_WITH_TIMEOUT(path->ReadyAt(0, 0.0), 20000);
  auto audio = path->Audio(0);
  QVERIFY(audio);
  if (startDecoded) QTRY_VERIFY_WITH_TIMEOUT(audio->ReadyFrom(0, FrameAt(10000.0)) == FrameAt(10000.0), 20000);

  // A jump to 300.6 s (bar 151 starts at 300 s) with 2 s held by the output.
  const double far = 300600.0;
  QTRY_VERIFY_WITH_TIMEOUT(path->ReadyAt(0, far, 2000.0), 20000);
  const std::int64_t from = FrameAt(far - 25.0);
  QVERIFY(audio->ReadyFrom(from, FrameAt(2000.0)) == FrameAt(2000.0));
  const std::size_t landed = order.Order().size();
  const std::int64_t first = from / kBlock, last = (from + FrameAt(10000.0) - 1) / kBlock;
  // What is decoded when playback goes there, and what is missing of the 10 s from it.
  std::vector<bool> decoded;
  std::set<std::int64_t> missing;
  for (std::int64_t b = 0; b * kBlock < audio->Frames(); ++b) {
    decoded.push_back(audio->ReadyFrom(b * kBlock, 1) > 0);
    if (!decoded.back() && b >= first && b <= last) missing.insert(b);
  }
  path->NothingWaits();
  path->Keep(plan, 0, far);
  QTRY_VERIFY_WITH_TIMEOUT(audio->ReadyFrom(from, FrameAt(10000.0)) == FrameAt(10000.0), 20000);
  const std::vector<std::int64_t> after = order.Order();
  for (std::size_t i = landed; i < after.size() && !missing.empty(); ++i) {
    if (decoded[after[i]]) continue;  // seen late
    if (missing.erase(after[i]) == 0) {
      QFAIL(qPrintable(QString("the block at %1 s was decoded before the 10 s from %2 s, where playback went")
                           .arg(double(after[i] * kBlock) / kRate)
                           .arg(double(from) / kRate)));
    }
  }

  QVERIFY(path->WaitForDecoding(std::chrono::minutes(2)));
  QVERIFY(audio->Done() && !audio->Failed());
  const auto counts = files->CountsOf(file);
  const auto size = static_cast<std::int64_t>(std::filesystem::file_size(file));
  QVERIFY2(counts.opens == 1, qPrintable(QString("the file was opened %1 times").arg(counts.opens)));
  QVERIFY2(
      counts.bytes <= size,
      qPrintable(QString("%1 bytes read of a file of %2, in %3 reads").arg(counts.bytes).arg(size).arg(counts.reads)));
}

void TstPlayerSongAudio::stalledFileHoldsUpOnlyItsSong_data() {
  using Waited = SlowSongFiles::Waited;
  QTest::addColumn<bool>("midRead");
  // What the held calls do once the share is back.
  QTest::addColumn<Waited>("waited");
  // The call that waits for good fails only once a look asked the file again
  // and the song was decoded anew.
  QTest::addColumn<bool>("failsLater");
  QTest::newRow("held at its open") << false << Waited::GoOn << false;
  QTest::newRow("held mid-read") << true << Waited::GoOn << false;
  QTest::newRow("held mid-read, the read then failing") << true << Waited::Fail << false;
  QTest::newRow("held mid-read, the read failing once the song is decoded anew") << true << Waited::WaitOn << true;
}

// Guards against a song file on a share that stops answering, at its open or
// in the middle of its reads: only its own song waits, the other song kept
// beside it decodes meanwhile; the song fails once its file has given no
// answer for the deadline, and when the file answers after all, the failure
// is cleared and the song, still kept, is decoded from a fresh open. When
// the held read fails instead, or never returns, a look at the file asks it
// again: its answer clears the failure (a failed read's failure stood for
// good). A read that failed after its song had been decoded anew failed the
// file for every later load.
void TstPlayerSongAudio::stalledFileHoldsUpOnlyItsSong() {
  QFETCH(bool, midRead);
  QFETCH(SlowSongFiles::Waited, waited);
  QFETCH(bool, failsLater);
  const auto held = std::filesystem::path(dir_.path().toStdString()) / "held.wav";
  const auto other = std::filesystem::path(dir_.path().toStdString()) / "other.wav";
  WriteSignal(held, 40.0, Music, kRate, 2);
  WriteSignal(other, 20.0, Music, kRate, 2);
  auto files = std::make_shared<SlowSongFiles>();
  LogCapture log;
  SongAudioCache cache(kRate, nullptr, files);
  // Whatever waits for the file is let go at the end.
  const std::unique_ptr<void, std::function<void(void*)>> release(&cache, [&](void*) { files->Release(held); });
  if (midRead) {
    cache.Keep({{0, held, {}}});
    QVERIFY(WaitFor([&] {
      auto audio = cache.Find(0);
      return audio && audio->ReadyFrom(0, kRate) == kRate;
    }));
  }
  files->Hold(held);
  if (midRead) {
    // The other song comes while a chunk's read waits: the worker is not woken by that chunk.
    QVERIFY(WaitFor([&] { return files->Waiting(held) > 0; }));
  }
  cache.Keep({{0, held, {}}, {1, other, {}}});
  QVERIFY(WaitFor([&] { return files->Waiting(held) > 0; }));
  // The other song decodes while the held file gives no answer.
  QVERIFY2(WaitFor([&] {
             auto audio = cache.Find(1);
             return audio && audio->Done();
           }),
           "the other song was not decoded while the held file gave no answer");
  QVERIFY(!cache.Find(1)->Failed());
  QVERIFY(files->Waiting(held) > 0);
  QVERIFY(WaitFor([&] { return cache.Find(0)->Failed(); }));
  QCOMPARE(cache.Failure(held), vand::player::NoAnswerReason(held));
  QVERIFY(cache.Failure(other).empty());

  files->Release(held, waited);
  if (waited == SlowSongFiles::Waited::GoOn) {
    QVERIFY2(WaitFor([&] { return cache.Failure(held).empty(); }), "the file's late answer left its failure standing");
  } else {
    if (waited == SlowSongFiles::Waited::Fail) QVERIFY(WaitFor([&] { return files->Waiting(held) == 0; }));
    // A load looks at the file again, and finds it answering.
    const int opens = files->CountsOf(held).opens;
    QCOMPARE(cache.Look(held, kPatience), std::optional<std::string>(std::string()));
    QCOMPARE(files->CountsOf(held).opens, opens + 1);
    QVERIFY2(cache.Failure(held).empty(), cache.Failure(held).c_str());
  }
  QVERIFY(WaitFor([&] {
    auto audio = cache.Find(0);
    return audio && audio->Done() && !audio->Failed();
  }));
  auto audio = cache.Find(0);
  QCOMPARE(audio->ReadyFrom(0, audio->Frames()), audio->Frames());
  if (failsLater) {
    // The read held since the song's first decode fails now.
    files->Release(held, SlowSongFiles::Waited::Fail);
    QVERIFY(WaitFor([&] {
      const auto lines = log.Lines();
      return std::any_of(lines.begin(), lines.end(),
                         [](const std::string& l) { return l.find("it cannot be read") != std::string::npos; });
    }));
    QVERIFY(!cache.Find(0)->Failed());
    QCOMPARE(cache.Look(held, kPatience), std::optional<std::string>(std::string()));
    QVERIFY2(cache.Failure(held).empty(), cache.Failure(held).c_str());
  }
  QVERIFY(cache.WaitIdle(kPatience));
}

// Guards a read of a song's file that fails halfway through its decoding (a
// share back without the files it had open): it was taken for the end of the
// file, and the rest of the song stored as silence, the song decoded without
// a word. The song fails, saying why; once a look finds the file answering
// again, it is decoded anew from a fresh open, every frame as a decode of
// the whole file has it.
void TstPlayerSongAudio::failedReadFailsTheSongAndIsAskedAgain() {
  const auto file = std::filesystem::path(dir_.path().toStdString()) / "lost.wav";
  WriteSignal(file, 10.0, Music, kRate, 2);
  SongAudioCache whole(kRate, nullptr);
  whole.Keep({{0, file, {}}});
  const auto reference = Decoded(whole);
  QVERIFY(reference);

  // Read at 1 MB/s: some 2 s for the whole file.
  auto files = std::make_shared<SlowSongFiles>(std::chrono::microseconds(0), 1e6);
  SongAudioCache cache(kRate, nullptr, files);
  cache.Keep({{0, file, {}}});
  QVERIFY(WaitFor([&] {
    auto audio = cache.Find(0);
    return audio && audio->ReadyFrom(0, kRate) == kRate;
  }));
  files->Hold(file, SlowSongFiles::Calls::Reads);
  files->Release(file, SlowSongFiles::Waited::Fail);
  auto lost = cache.Find(0);
  QVERIFY2(lost->ReadyFrom(0, lost->Frames()) < lost->Frames(), "the song was decoded before its file was lost");
  QVERIFY(cache.WaitIdle(kPatience));
  if (!lost->Failed()) {
    QFAIL(qPrintable(
        QString("the song was decoded, %1 of its %2 frames sounding").arg(NonSilentFrames(*lost)).arg(lost->Frames())));
  }
  QVERIFY2(cache.Failure(file).find("it cannot be read") != std::string::npos, cache.Failure(file).c_str());

  QCOMPARE(cache.Look(file, kPatience), std::optional<std::string>(std::string()));
  QVERIFY2(cache.Failure(file).empty(), cache.Failure(file).c_str());
  // The song decoded anew, not the failed one the worker has yet to replace.
  QVERIFY(WaitFor([&] {
    auto audio = cache.Find(0);
    return audio && audio != lost && audio->Done();
  }));
  auto audio = cache.Find(0);
  QVERIFY(!audio->Failed());
  QCOMPARE(audio->Frames(), reference->Frames());
  QCOMPARE(audio->ReadyFrom(0, audio->Frames()), audio->Frames());
  const std::int64_t samples = audio->Frames() * audio->Channels();
  QVERIFY(std::equal(audio->Samples(), audio->Samples() + samples, reference->Samples()));
  QVERIFY(cache.WaitIdle(kPatience));
}

QTEST_MAIN(TstPlayerSongAudio)
#include "tst_player_songaudio.moc"
