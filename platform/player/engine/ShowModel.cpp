/*
 * Builds the in-memory model of a show from its definition and answers lookups on it.
 * BuildShowModel orders the songs by number, reads all their audio headers on helper threads
 * within a time limit, and turns each header into the song's audio span in ticks. It then lays
 * each song's grid with BuildSongGrid and copies its tempos, meters and keys into the song's
 * timeline. Page marks are gathered into a map by page number and into a list sorted by song and
 * tick, which PageAt searches. A song whose audio cannot be read still enters the model, with
 * audioError set.
 */
#include "engine/ShowModel.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <tuple>
#include <variant>

#include <sndfile.h>

#include "engine/SongAudio.h"

namespace vand::player {

// sf_open alone fills SF_INFO, so the file is closed at once and only the header's fields are
// used. Rates, channel counts or frame counts out of range are refused, and a negative result from
// FramesHeld means the length could not be read.
AudioHeader ReadAudioHeader(const std::filesystem::path& file) {
  SF_INFO info{};
  SNDFILE* sf = sf_open(file.c_str(), SFM_READ, &info);
  if (!sf) {
    throw std::runtime_error("cannot read the audio file " + file.string() + ": " + sf_strerror(nullptr));
  }
  sf_close(sf);
  if (info.samplerate <= 0 || info.samplerate > 768000 || info.channels <= 0 || info.channels > 64 || info.frames < 0) {
    throw std::runtime_error("the audio file " + file.string() + " has an unusable header");
  }
  const std::int64_t frames = FramesHeld(file, info.frames, info.format);
  if (frames < 0)
    throw std::runtime_error("the audio file " + file.string() + " is damaged: its length cannot be read");
  return {frames, info.samplerate, info.channels};
}

namespace {

// The header reads of a show, shared with the threads doing them (which may
// outlive the load when a file does not answer).
struct HeaderReads {
  // Guards every field below. files is filled before any thread starts and is not changed after.
  std::mutex mutex;
  std::condition_variable answered;
  std::vector<std::filesystem::path> files;
  std::vector<std::variant<std::monostate, AudioHeader, std::string>> results;  // none yet, header, error
  // next is the index of the next file to claim; done counts the files answered, whether with a
  // header or an error.
  std::size_t next = 0;
  std::size_t done = 0;
};

// Each worker claims the next index under the lock and reads outside it, so one slow file does not
// hold up the others. It then stores the result and wakes the waiter, and returns once every file
// has been claimed.
void ReadHeaders(const std::shared_ptr<HeaderReads>& reads) {
  for (;;) {
    std::size_t i = 0;
    {
      std::lock_guard lock(reads->mutex);
      if (reads->next >= reads->files.size()) return;
      i = reads->next++;
    }
    std::variant<std::monostate, AudioHeader, std::string> result;
    // The library's reason for an open that failed is shared by every
    // thread: two failing at once may swap theirs (the file named is right).
    try {
      result = ReadAudioHeader(reads->files[i]);
    } catch (const std::exception& e) {
      result = std::string(e.what());
    }
    std::lock_guard lock(reads->mutex);
    reads->results[i] = std::move(result);
    ++reads->done;
    reads->answered.notify_all();
  }
}

// Reads the songs' headers on a few threads of their own, the caller waiting
// at most kFileAnswerTimeout: opening an Ogg file sets up its decoder, which
// adds up over a show, and a file on a hung share never answers. Each result
// is a header or the reason there is none.
std::vector<std::variant<AudioHeader, std::string>> ReadAudioHeaders(const std::vector<std::filesystem::path>& files) {
  auto reads = std::make_shared<HeaderReads>();
  reads->files = files;
  reads->results.resize(files.size());
  // Uses 2 to 8 threads, never more than there are files. On a 16-core machine, 3 files get 3
  // threads and 20 files get 8; an unknown core count of 0 is clamped to 2.
  const std::size_t threads =
      std::min<std::size_t>(files.size(), std::clamp(std::thread::hardware_concurrency(), 2u, 8u));
  std::size_t started = 0;
  for (std::size_t t = 0; t < threads; ++t) {
    try {
      // Each thread holds its own reference to reads. A thread still stuck on a file after the
      // wait therefore keeps the shared state alive after the caller has returned.
      std::thread([reads] { ReadHeaders(reads); }).detach();
      ++started;
    } catch (const std::system_error&) {
      break;
    }
  }
  std::unique_lock lock(reads->mutex);
  // When no thread could start, the caller reads every file itself, and the timeout no longer
  // bounds the load.
  if (started == 0) {
    lock.unlock();
    ReadHeaders(reads);  // no thread to spare: read here
    lock.lock();
  }
  // wait_for returns with the lock held, so the copy below reads the results under it. Slots still
  // holding std::monostate are files that did not answer in time.
  reads->answered.wait_for(lock, kFileAnswerTimeout, [&] { return reads->done == files.size(); });
  std::vector<std::variant<AudioHeader, std::string>> results;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (auto* header = std::get_if<AudioHeader>(&reads->results[i])) {
      results.emplace_back(*header);
    } else if (auto* error = std::get_if<std::string>(&reads->results[i])) {
      results.emplace_back(*error);
    } else {
      results.emplace_back(NoAnswerReason(files[i]));
    }
  }
  return results;
}

// Splits s into alternating digit and non-digit runs. Digit runs lose their leading zeros and are
// marked with a leading '#': "07b" gives {"#7", "b"} and "000" gives {"#0"}.
std::vector<std::string> Runs(const std::string& s) {
  std::vector<std::string> runs;
  for (std::size_t i = 0; i < s.size();) {
    bool digit = std::isdigit(static_cast<unsigned char>(s[i])) != 0;
    std::size_t j = i;
    while (j < s.size() && (std::isdigit(static_cast<unsigned char>(s[j])) != 0) == digit) ++j;
    std::string run = s.substr(i, j - i);
    if (digit) {
      std::size_t nz = run.find_first_not_of('0');
      run = nz == std::string::npos ? "0" : run.substr(nz);
      run.insert(run.begin(), '#');  // marks a number
    }
    runs.push_back(std::move(run));
    i = j;
  }
  return runs;
}

}  // namespace

// Identical texts match at once. Otherwise numbers compare by value and text exactly: "12" equals
// "012" and "12a" equals "012a", but "12a" differs from "12A".
bool NumericallyEqual(const std::string& a, const std::string& b) {
  if (a == b) return true;
  if (a.empty() || b.empty()) return false;
  return Runs(a) == Runs(b);
}

// The bar is the label's optional '-' and leading digits; the rest becomes its suffix, so "16A"
// gives bar 16 and "A". A label with no digits makes std::stol throw and gives bar 0.
TL::BarsBeats ToBarsBeats(const GridEntry& entry) {
  TL::BarsBeats b;
  b.tick = entry.tick;
  b.beat = entry.beat;
  std::size_t i = 0;
  if (i < entry.label.size() && entry.label[i] == '-') ++i;
  while (i < entry.label.size() && std::isdigit(static_cast<unsigned char>(entry.label[i]))) ++i;
  Int32 bar = 0;
  try {
    bar = static_cast<Int32>(std::stol(entry.label.substr(0, i)));
  } catch (const std::exception&) {
    bar = 0;
  }
  b.SetBarLabel(bar, entry.label.substr(i));
  return b;
}

// Compares numbers exactly, in song order, and returns the song's index, which equals its place in
// songs.
std::optional<std::size_t> ShowModel::Find(const std::string& number) const {
  for (const auto& s : songs) {
    if (s.number == number) return s.index;
  }
  return std::nullopt;
}

// An exact match wins; otherwise the result is the first song, in number order, that matches
// numerically.
std::optional<std::size_t> ShowModel::FindLoosely(const std::string& number) const {
  if (auto exact = Find(number)) return exact;
  for (const auto& s : songs) {
    if (NumericallyEqual(s.number, number)) return s.index;
  }
  return std::nullopt;
}

// upper_bound finds the first place after (song, tick), and the place before it holds the page
// showing. With places (0, 0, page 1) and (0, 32000, page 2), tick 10000 of song 0 gives page 1
// and tick 32000 gives page 2. A position before the first place gives the first page, and a show
// with no pages gives 0.
unsigned ShowModel::PageAt(std::size_t song, UInt32 tick) const {
  if (pagesInOrder.empty()) return 0;
  const auto at = std::make_pair(song, tick);
  auto it = std::upper_bound(pagesInOrder.begin(), pagesInOrder.end(), at,
                             [](const std::pair<std::size_t, UInt32>& p, const PagePlace& place) {
                               return p < std::make_pair(place.song, place.tick);
                             });
  return it == pagesInOrder.begin() ? pagesInOrder.front().page : (it - 1)->page;
}

// Takes exact numbers only, unlike FindLoosely; an unknown number throws std::invalid_argument.
const SongModel& ShowModel::SongOrThrow(const std::string& number) const {
  auto i = Find(number);
  if (!i) throw std::invalid_argument("Unknown song: " + number);
  return songs[*i];
}

std::shared_ptr<const ShowModel> BuildShowModel(const ShowDefinition& definition, const std::filesystem::path& folder) {
  auto show = std::make_shared<ShowModel>();
  show->folder = folder;
  show->identifier = definition.identifier;
  show->showName = definition.showName;
  show->sampleRate = definition.sampleRate;

  std::vector<const SongDefinition*> order;
  for (const auto& s : definition.songs) order.push_back(&s);
  // stable_sort keeps file order among numbers that compare equal. Each song's index is its place
  // in this order.
  std::stable_sort(order.begin(), order.end(), [](const SongDefinition* a, const SongDefinition* b) {
    return kit::NumericStringCompare{}(a->number, b->number);
  });

  std::vector<std::filesystem::path> audioFiles;
  // audioFiles and headers follow order, so index i refers to the same song in all three.
  for (const SongDefinition* def : order) audioFiles.push_back(folder / std::filesystem::path(def->audio));
  const std::vector<std::variant<AudioHeader, std::string>> headers = ReadAudioHeaders(audioFiles);

  for (std::size_t i = 0; i < order.size(); ++i) {
    const SongDefinition* def = order[i];
    SongModel song;
    song.index = show->songs.size();
    song.number = def->number;
    song.name = def->name;
    song.audioFile = audioFiles[i];
    song.startTick = def->startTick;
    song.defaultAttacca = def->defaultAttacca;
    song.audioStart = def->audioOffsetTicks;
    // audioEnd equals audioStart until a header is read, so a song without readable audio has an
    // empty span.
    song.audioEnd = song.audioStart;
    try {
      if (auto* error = std::get_if<std::string>(&headers[i])) throw std::runtime_error(*error);
      const AudioHeader header = std::get<AudioHeader>(headers[i]);
      const double durationMs = static_cast<double>(header.frames) * 1000.0 / header.sampleRate;
      // For example, 96000 frames at 48000 Hz are 2000 ms, so with audioOffsetTicks 500 the audio
      // ends at tick 2500. ceil rounds a partial millisecond up.
      const double end = std::ceil(song.audioStart + durationMs);
      if (end > kMaxShowTick) throw std::runtime_error("the audio file " + song.audioFile.string() + " is too long");
      song.audio = header;
      song.audioEnd = static_cast<UInt32>(end);
    } catch (const std::exception& e) {
      song.audioError = e.what();
    }

    SongGrid grid = BuildSongGrid(*def);
    song.length = grid.length;
    song.grid = std::move(grid.beats);
    song.meters = std::move(grid.meters);
    song.tempos = std::move(grid.tempos);
    song.keys = std::move(grid.keys);
    song.baseGrid.reserve(song.grid.size());
    for (const auto& e : song.grid) {
      song.baseGrid.push_back(ToBarsBeats(e));
      // barStarts holds the tick of each beat numbered 1, in grid order.
      if (e.beat == 1) song.barStarts.push_back(e.tick);
    }
    for (const auto& t : song.tempos) {
      TL::Tempo rec;
      rec.tick = t.tick;
      // Converts beats per minute to microseconds per quarter: 120 bpm gives 60e6 / 120 = 500000.
      rec.usPerQuarter = static_cast<UInt32>(std::llround(60e6 / t.bpm));
      song.timeline.GetTempos().push_back(rec);
    }
    for (const auto& m : song.meters) {
      TL::Meter rec;
      rec.tick = m.tick;
      rec.numerator = static_cast<UInt8>(m.num);
      rec.denominator = static_cast<UInt8>(m.den);
      song.timeline.GetMeters().push_back(rec);
    }
    for (const auto& k : song.keys) {
      TL::Key rec;
      rec.tick = k.tick;
      rec.mode = static_cast<UInt16>(k.mode);
      rec.sharpsFlats = static_cast<Int16>(k.sharpsFlats);
      song.timeline.GetKeys().push_back(rec);
    }
    song.pages = def->pages;
    // Pages are sorted by tick within the song. The pages map sends each page number to its song
    // and tick, and a later entry for the same page replaces an earlier one.
    std::stable_sort(song.pages.begin(), song.pages.end(),
                     [](const PageMark& a, const PageMark& b) { return a.tick < b.tick; });
    for (const auto& p : song.pages) show->pages[p.page] = {song.index, p.tick};
    show->songs.push_back(std::move(song));
  }
  for (const auto& [page, where] : show->pages) show->pagesInOrder.push_back({where.song, where.tick, page});
  // PageAt's upper_bound relies on this order: by song, then tick, then page.
  std::sort(show->pagesInOrder.begin(), show->pagesInOrder.end(), [](const PagePlace& a, const PagePlace& b) {
    return std::tie(a.song, a.tick, a.page) < std::tie(b.song, b.tick, b.page);
  });
  return show;
}

// The show file is read and checked in full before any audio header is read.
std::shared_ptr<const ShowModel> LoadShowModel(const std::filesystem::path& folder) {
  return BuildShowModel(ReadShowDefinition(folder / "show.json"), folder);
}

}  // namespace vand::player
