// The depth of the sound output's buffer: grown after the server ran it dry
// or let it run low, as deep as the machine needs, and shrunk back slowly,
// no lower than what ran dry for a while.

#include <QTest>

#include <cstdint>
#include <vector>

#include "engine/BufferPolicy.h"
#include "vand_pelorin/PulseClock.h"

using vand::player::BufferPolicy;

namespace {

// What the server reported by `atS` seconds in: the counts so far and whether
// the stream played.
struct Report {
  double atS;
  std::uint64_t underruns;
  std::uint64_t nearMisses;
  bool playing;
};
using Reports = std::vector<Report>;

constexpr double kCalmMs = 60000.0;
constexpr double kMemoryMs = 600000.0;

// `n` underruns, one a second from `fromS` on, while playing.
Reports Underruns(int n, double fromS = 1.0) {
  Reports r;
  for (int i = 1; i <= n; ++i) r.push_back({fromS + i - 1, static_cast<std::uint64_t>(i), 0, true});
  return r;
}

// `n` requests for half the buffer, one a second from 1 s on, while playing.
Reports RanLow(int n) {
  Reports r;
  for (int i = 1; i <= n; ++i) r.push_back({static_cast<double>(i), 0, static_cast<std::uint64_t>(i), true});
  return r;
}

// Playing without news from `fromS` to `toS`, a report every `everyS`.
Reports Playing(double fromS, double toS, double everyS, std::uint64_t underruns, std::uint64_t nearMisses) {
  Reports r;
  for (double t = fromS; t <= toS; t += everyS) r.push_back({t, underruns, nearMisses, true});
  return r;
}

Reports operator+(Reports a, const Reports& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

Q_DECLARE_METATYPE(Reports)
Q_DECLARE_METATYPE(BufferPolicy::Event)

class TstPlayerBufferPolicy : public QObject {
  Q_OBJECT

 private slots:
  void followsTheServer_data();
  void followsTheServer();
  void growsNoDeeperThanTheDeepest();
};

void TstPlayerBufferPolicy::followsTheServer_data() {
  QTest::addColumn<Reports>("reports");
  QTest::addColumn<double>("targetMs");
  QTest::addColumn<BufferPolicy::Event>("last");

  QTest::newRow("an underrun grows the first buffer fourfold") << Underruns(1) << 80.0 << BufferPolicy::Event::RanDry;
  // A busy machine: 200 ms was not enough for the running application.
  QTest::newRow("repeated underruns grow it past 200 ms") << Underruns(2) << 320.0 << BufferPolicy::Event::RanDry;
  QTest::newRow("repeated underruns grow it to two seconds") << Underruns(4) << 2000.0 << BufferPolicy::Event::RanDry;
  QTest::newRow("requests for half the buffer double it") << RanLow(5) << 640.0 << BufferPolicy::Event::RanLow;
  QTest::newRow("a report without news leaves it")
      << Underruns(1) + Reports{{4, 1, 0, true}, {5, 1, 0, false}} << 80.0 << BufferPolicy::Event::None;
  QTest::newRow("a minute of playing without either shrinks it by a quarter")
      << RanLow(5) + Reports{{30, 0, 5, true}, {66, 0, 5, true}} << 480.0 << BufferPolicy::Event::Calm;
  QTest::newRow("each further minute shrinks it again")
      << RanLow(5) + Reports{{66, 0, 5, true}, {127, 0, 5, true}} << 360.0 << BufferPolicy::Event::Calm;
  QTest::newRow("less than a minute leaves it")
      << RanLow(5) + Reports{{50, 0, 5, true}} << 640.0 << BufferPolicy::Event::None;
  // A stopped stream tells nothing of how the server keeps up.
  QTest::newRow("time stopped is not calm")
      << RanLow(5) + Reports{{600, 0, 5, false}, {630, 0, 5, true}} << 640.0 << BufferPolicy::Event::None;
  QTest::newRow("an underrun starts the minute anew")
      << RanLow(5) + Reports{{50, 1, 5, true}, {70, 1, 5, true}} << 2000.0 << BufferPolicy::Event::None;
  QTest::newRow("a request for half of it starts the minute anew")
      << RanLow(5) + Reports{{50, 0, 6, true}, {70, 0, 6, true}} << 1280.0 << BufferPolicy::Event::None;
  QTest::newRow("it never shrinks below the first")
      << RanLow(1) + Playing(70, 400, 70, 0, 1) << 20.0 << BufferPolicy::Event::None;
  // Ran dry at 80 ms: 320 ms stays, however calm the next minutes.
  QTest::newRow("after an underrun it keeps the depth it grew to")
      << Underruns(2) + Playing(70, 500, 61, 2, 0) << 320.0 << BufferPolicy::Event::None;
  QTest::newRow("after an underrun it shrinks back to the depth it grew to")
      << Underruns(2) + Reports{{3, 2, 1, true}} + Playing(70, 500, 61, 2, 1) << 320.0 << BufferPolicy::Event::None;
  QTest::newRow("ten minutes of playing without an underrun let it go")
      << Underruns(2) + Playing(70, 1400, 61, 2, 0) << 20.0 << BufferPolicy::Event::None;
  QTest::newRow("time stopped does not let it go")
      << Underruns(2) + Reports{{3, 2, 1, true}, {1300, 2, 1, false}} + Playing(1301, 1601, 61, 2, 1) << 320.0
      << BufferPolicy::Event::None;
}

// From a first buffer of 20 ms (the least a caller may ask for) to the
// deepest the clock may grow to.
void TstPlayerBufferPolicy::followsTheServer() {
  QFETCH(Reports, reports);
  QFETCH(double, targetMs);
  QFETCH(BufferPolicy::Event, last);
  const vand::player::PulseClock::Settings settings;
  BufferPolicy policy(20.0, settings.maxTargetMs, kCalmMs, kMemoryMs);
  QCOMPARE(policy.TargetMs(), 20.0);
  policy.Step(0, 0, false, 0);
  BufferPolicy::Event event = BufferPolicy::Event::None;
  for (const Report& r : reports) {
    event = policy.Step(r.underruns, r.nearMisses, r.playing, static_cast<std::int64_t>(r.atS * 1e9));
  }
  QCOMPARE(policy.TargetMs(), targetMs);
  QCOMPARE(event, last);
}

// However long the machine struggles, the buffer stays within the deepest
// (and the deepest the caller asks for within its first).
void TstPlayerBufferPolicy::growsNoDeeperThanTheDeepest() {
  const vand::player::PulseClock::Settings settings;
  BufferPolicy policy(settings.targetMs, settings.maxTargetMs, kCalmMs, kMemoryMs);
  for (std::uint64_t i = 1; i <= 40; ++i) policy.Step(i, i, true, static_cast<std::int64_t>(i) * 1000000000);
  QCOMPARE(policy.TargetMs(), settings.maxTargetMs);

  BufferPolicy odd(50.0, 10.0, kCalmMs, kMemoryMs);
  QCOMPARE(odd.DeepestMs(), 50.0);
  odd.Step(1, 0, true, 0);
  QCOMPARE(odd.TargetMs(), 50.0);
}

QTEST_GUILESS_MAIN(TstPlayerBufferPolicy)
#include "tst_player_bufferpolicy.moc"
