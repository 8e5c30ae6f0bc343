/*
 * Builds a song's bars-and-beats grid from its definition, either by copying an explicit beat list
 * or by laying bars from the first bar, the bar count and an optional pickup. In the generated
 * path, tempo, meter, key and label marks are keyed by bar number. A walk over the pickup and then
 * each bar applies the marks and advances a running tick position by one beat length per beat.
 * Tempo, meter and key points are recorded only where a value changes. In the explicit path, each
 * mark lands on the tick of its bar's first beat. BuildSongGrid then applies any set length, cuts
 * beats at or past the end and checks that beat ticks rise strictly; CountSongBeats predicts the
 * number of beats laid without building them.
 */
#include "engine/SongGrid.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <stdexcept>

namespace vand::player {
namespace {

[[noreturn]] void Fail(const SongDefinition& song, const std::string& what) {
  throw std::runtime_error("show.json: song " + song.number + ": " + what);
}

std::uint32_t RoundTick(const SongDefinition& song, double tick) {
  // The negated comparison also rejects NaN, which fails every comparison.
  if (!(tick >= 0.0) || tick > static_cast<double>(kMaxShowTick)) Fail(song, "the song is longer than 24 hours");
  return static_cast<std::uint32_t>(std::llround(tick));
}

// The number a bar reference names; nothing when it is not a whole number.
std::optional<long long> BarNumber(const std::string& bar) {
  std::size_t used = 0;
  long long n = 0;
  try {
    // Trailing text such as "12a" leaves used at 2 of 3 characters, so the reference is refused;
    // an out-of-range number throws and is refused as well.
    n = std::stoll(bar, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used == 0 || used != bar.size()) return std::nullopt;
  return n;
}

// Whether a generated grid has the bar of this ordinal (the pickup's included).
bool HasOrdinal(const SongDefinition& song, long long n) {
  // With firstBar 1, barCount 8 and a pickup, the valid ordinals are 0 through 8.
  const long long first = song.firstBar - (song.pickupBeats > 0 ? 1 : 0);
  const long long last = static_cast<long long>(song.firstBar) + song.barCount - 1;
  return n >= first && n <= last;
}

int ParseOrdinal(const SongDefinition& song, const std::string& bar, const char* what) {
  const std::optional<long long> n = BarNumber(bar);
  if (!n) Fail(song, std::string(what) + " names bar \"" + bar + "\", which is not a bar number");
  if (!HasOrdinal(song, *n)) Fail(song, std::string(what) + " names bar " + bar + ", which the song does not have");
  return static_cast<int>(*n);
}

SongGrid BuildGenerated(const SongDefinition& song) {
  std::map<int, const TempoMark*> tempos;
  std::map<int, const MeterMark*> meters;
  std::map<int, const KeyMark*> keys;
  // A later mark on the same bar overwrites an earlier one in the map, so the last mark wins.
  for (const auto& t : song.tempos) tempos[ParseOrdinal(song, t.bar, "a tempo")] = &t;
  for (const auto& m : song.meters) meters[ParseOrdinal(song, m.bar, "a meter")] = &m;
  for (const auto& k : song.keys) keys[ParseOrdinal(song, k.bar, "a key")] = &k;
  std::map<int, std::string> labels;
  for (const auto& [bar, label] : song.barLabels) labels[ParseOrdinal(song, bar, "a bar label")] = label;

  auto labelOf = [&](int ordinal) {
    auto it = labels.find(ordinal);
    return it != labels.end() ? it->second : std::to_string(ordinal);
  };

  SongGrid grid;
  double bpm = 120.0;
  int num = 4, den = 4;
  int sharpsFlats = 0, mode = 0;
  // The pickup takes the marks of the first full bar unless it has its own.
  const int pickupOrdinal = song.firstBar - 1;
  auto apply = [&](int ordinal, bool lookAhead) {
    auto pick = [&](auto& map) -> decltype(map.begin()->second) {
      auto it = map.find(ordinal);
      // Only the pickup looks ahead, borrowing the first full bar's mark when it has none of its
      // own.
      if (it == map.end() && lookAhead) it = map.find(ordinal + 1);
      return it == map.end() ? nullptr : it->second;
    };
    if (const TempoMark* t = pick(tempos)) bpm = t->bpm;
    if (const MeterMark* m = pick(meters)) {
      num = m->num;
      den = m->den;
    }
    if (const KeyMark* k = pick(keys)) {
      sharpsFlats = k->sharpsFlats;
      mode = k->mode;
    }
  };
  auto record = [&](std::uint32_t tick) {
    if (grid.tempos.empty() || grid.tempos.back().bpm != bpm) grid.tempos.push_back({tick, bpm});
    if (grid.meters.empty() || grid.meters.back().num != num || grid.meters.back().den != den) {
      grid.meters.push_back({tick, num, den});
    }
    if (grid.keys.empty() || grid.keys.back().sharpsFlats != sharpsFlats || grid.keys.back().mode != mode) {
      grid.keys.push_back({tick, sharpsFlats, mode});
    }
  };
  // One beat of the denominator's note value, in ticks: bpm 120 with den 4 gives 500, and den 8
  // gives 250.
  auto beatLength = [&] { return 60000.0 / bpm * 4.0 / den; };

  double pos = song.startTick;
  if (song.pickupBeats > 0) {
    apply(pickupOrdinal, true);
    // The check runs after apply so that it tests the pickup's own meter.
    if (song.pickupBeats >= num) Fail(song, "the pickup must be shorter than a bar");
    std::string label = labelOf(pickupOrdinal);
    record(RoundTick(song, pos));
    for (int i = 0; i < song.pickupBeats; ++i) {
      // Pickup beats end the bar: with num 4 and two pickup beats they are numbered 3 and 4.
      grid.beats.push_back({RoundTick(song, pos), label, num - song.pickupBeats + 1 + i});
      pos += beatLength();
    }
  }
  for (int b = song.firstBar; b < song.firstBar + song.barCount; ++b) {
    apply(b, false);
    std::string label = labelOf(b);
    record(RoundTick(song, pos));
    for (int beat = 1; beat <= num; ++beat) {
      grid.beats.push_back({RoundTick(song, pos), label, beat});
      pos += beatLength();
    }
  }
  grid.length = RoundTick(song, pos);
  return grid;
}

SongGrid BuildExplicit(const SongDefinition& song) {
  SongGrid grid;
  grid.beats.reserve(song.beats->size());
  for (const auto& b : *song.beats) grid.beats.push_back({b.tick, b.label, b.beat});

  auto tickOfBar = [&](const std::string& label, const char* what) {
    const GridEntry* first = nullptr;
    for (const auto& e : grid.beats) {
      if (e.label != label) continue;
      // A beat-1 entry wins; otherwise the bar's first labelled entry is used.
      if (e.beat == 1) return e.tick;
      if (!first) first = &e;
    }
    if (!first) Fail(song, std::string(what) + " names bar \"" + label + "\", which the song does not have");
    return first->tick;
  };
  const std::uint32_t firstTick = grid.beats.front().tick;
  // Defaults sit on the first beat, and a mark on that same bar replaces them.
  std::map<std::uint32_t, double> tempos{{firstTick, 120.0}};
  std::map<std::uint32_t, std::pair<int, int>> meters{{firstTick, {4, 4}}};
  std::map<std::uint32_t, std::pair<int, int>> keys{{firstTick, {0, 0}}};
  for (const auto& t : song.tempos) tempos[tickOfBar(t.bar, "a tempo")] = t.bpm;
  for (const auto& m : song.meters) meters[tickOfBar(m.bar, "a meter")] = {m.num, m.den};
  for (const auto& k : song.keys) keys[tickOfBar(k.bar, "a key")] = {k.sharpsFlats, k.mode};
  for (const auto& [tick, bpm] : tempos) grid.tempos.push_back({tick, bpm});
  for (const auto& [tick, m] : meters) grid.meters.push_back({tick, m.first, m.second});
  for (const auto& [tick, k] : keys) grid.keys.push_back({tick, k.first, k.second});

  const auto& beats = grid.beats;
  // The end lies one more beat interval past the last beat: beats at 1000 and 1500 end at 2000,
  // and a lone beat adds 500.
  std::uint32_t step = beats.size() > 1 ? beats.back().tick - beats[beats.size() - 2].tick : 500;
  grid.length = RoundTick(song, static_cast<double>(beats.back().tick) + step);
  return grid;
}

}  // namespace

std::uint64_t CountSongBeats(const SongDefinition& song) {
  if (song.beats) return song.beats->size();
  // The numerator of each bar that has a meter, the later mark of a bar
  // winning as when the grid is laid.
  std::map<long long, int> numerators;
  for (const auto& m : song.meters) {
    const std::optional<long long> n = BarNumber(m.bar);
    // Invalid references are skipped rather than thrown, mirroring what BuildGenerated refuses.
    if (n && HasOrdinal(song, *n)) numerators[*n] = m.num;
  }
  const long long firstBar = song.firstBar;
  const long long end = firstBar + std::max(song.barCount, 0);
  int num = 4;
  if (song.pickupBeats > 0) {
    // The pickup takes its own meter, else the first full bar's.
    auto it = numerators.find(firstBar - 1);
    if (it == numerators.end()) it = numerators.find(firstBar);
    if (it != numerators.end()) num = it->second;
  }
  std::uint64_t beats = static_cast<std::uint64_t>(std::max(song.pickupBeats, 0));
  long long bar = firstBar;
  // lower_bound skips the pickup's own entry, which only set the starting numerator.
  for (auto it = numerators.lower_bound(firstBar); it != numerators.end() && it->first < end; ++it) {
    // Each run of bars counts at its numerator. With bars 1 to 8 and 3/4 from bar 5: 4 bars × 4 =
    // 16, then 4 bars × 3 = 12, 28 in all.
    beats += static_cast<std::uint64_t>(it->first - bar) * static_cast<std::uint64_t>(num);
    bar = it->first;
    num = it->second;
  }
  return beats + static_cast<std::uint64_t>(end - bar) * static_cast<std::uint64_t>(num);
}

SongGrid BuildSongGrid(const SongDefinition& song) {
  SongGrid grid = song.beats ? BuildExplicit(song) : BuildGenerated(song);
  // A set length replaces the derived one, so the song can end before or after the laid grid.
  if (song.lengthTicks) grid.length = *song.lengthTicks;
  if (grid.length <= song.startTick) Fail(song, "the song must end after its start tick");
  // The grid stays inside the timeline.
  while (!grid.beats.empty() && grid.beats.back().tick >= grid.length) grid.beats.pop_back();
  if (grid.beats.empty()) Fail(song, "the song has no beats before its end");
  for (std::size_t i = 1; i < grid.beats.size(); ++i) {
    if (grid.beats[i].tick <= grid.beats[i - 1].tick) Fail(song, "the bars and beats do not increase strictly");
  }
  return grid;
}

}  // namespace vand::player
