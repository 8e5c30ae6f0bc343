/*
 * Decoded samples are read from a song's blocks for the render thread, let-go songs are freed
 * through a lock-free list, and the reasons files failed are recorded here. The engine's calls
 * reach the cache here too: Keep swaps the kept list, Find hands out handles, and WaitIdle waits
 * on the worker's idle signal. A block can be read once BlockOrigin gives 0 or more, and any other
 * block reads as silence. A look at a file runs on a detached thread, so a file that never answers
 * ties up only that thread. The look's answer goes to the shared failures and the handover before
 * the worker is rung.
 */
#include "engine/SongAudio.h"

#include <algorithm>

#include "engine/SongLanes.h"
#include "kit/Log.h"

namespace vand::player {
namespace {

constexpr std::int64_t kBlock = SongAudio::kBlockFrames;
// Maps a 16-bit sample into [-1, 1): -32768 gives -1.0, and 32767 gives just under 1.0.
constexpr float kScale = 1.0f / 32768.0f;

}  // namespace

// Walks block by block from `first` and stops at the first undecoded block. It counts whole block
// tails, so the sum can pass `most` and is clipped. Example: first 4000, most 200, blocks 0 and 1
// decoded: count is 96, then 4192, and 200 is returned.
std::int64_t SongAudio::ReadyFrom(std::int64_t first, std::int64_t most) const {
  if (!Samples() || first < 0 || first >= frames_) return 0;
  std::int64_t count = 0;
  for (std::int64_t f = first; count < most && f < frames_;) {
    const std::int64_t block = f / kBlock;
    if (BlockOrigin(block) < 0) break;
    const std::int64_t end = std::min((block + 1) * kBlock, frames_);
    count += end - f;
    f = end;
  }
  return std::min(count, most);
}

std::int64_t SongAudio::DecodedFrom(std::int64_t frame) const {
  if (!Samples() || frame < 0 || frame >= frames_) return -1;
  const std::int32_t origin = BlockOrigin(frame / kBlock);
  // BlockOrigin holds the stretch's first block, so multiplying by kBlock gives its first frame.
  return origin < 0 ? -1 : origin * kBlock;
}

// Splits the request into runs that lie wholly before the song, within one block, or past the
// song's end, so each run is all silence or all decoded samples.
std::int64_t SongAudio::Read(std::int64_t first, std::int64_t frames, float* left, float* right) const {
  const std::int16_t* data = Samples();
  // With no storage the end is 0, so every frame at or past 0 falls to silence.
  const std::int64_t end = data ? frames_ : 0;
  const int channels = Channels();
  std::int64_t got = 0;
  for (std::int64_t i = 0; i < frames;) {
    const std::int64_t f = first + i;
    std::int64_t n = frames - i;
    bool decoded = false;
    if (f < 0) {
      // Frames before the song are silent up to frame 0: first -10 gives a run of 10.
      n = std::min(n, -f);
    } else if (f < end) {
      const std::int64_t block = f / kBlock;
      // A run ends at its block's end or the song's end, whichever comes first.
      n = std::min({n, (block + 1) * kBlock - f, end - f});
      decoded = BlockOrigin(block) >= 0;
    }
    if (!decoded) {
      std::fill_n(left + i, n, 0.0f);
      std::fill_n(right + i, n, 0.0f);
    } else if (channels == 1) {
      // Mono goes to both outputs.
      for (std::int64_t k = 0; k < n; ++k) left[i + k] = right[i + k] = data[f + k] * kScale;
      got += n;
    } else {
      for (std::int64_t k = 0; k < n; ++k) {
        // Stereo samples are interleaved: the left one at 2f and the right one at 2f+1.
        left[i + k] = data[2 * (f + k)] * kScale;
        right[i + k] = data[2 * (f + k) + 1] * kScale;
      }
      got += n;
    }
    i += n;
  }
  return got;
}

// ---------------------------------------------------------------------------

void SongGraveyard::Bury(SongAudio* audio) {
  // Pushes onto the lock-free list: buried_ links to the old head, and a failed exchange reloads
  // the current head into buried_ before the next try.
  audio->buried_ = head_.load();
  while (!head_.compare_exchange_weak(audio->buried_, audio)) {
  }
  // Buried after Close: no worker will come for it.
  if (closed_.load()) FreeAll();
}

void SongGraveyard::FreeAll() {
  // Takes the whole list at once, so songs buried meanwhile start a new list rather than being
  // freed here.
  SongAudio* audio = head_.exchange(nullptr);
  while (audio) {
    SongAudio* next = audio->buried_;
    delete audio;
    audio = next;
  }
}

void SongGraveyard::Close() {
  // Set before the freeing, so a Bury that sees it frees the list itself.
  closed_.store(true);
  FreeAll();
}

// ---------------------------------------------------------------------------
void SongFailures::Record(const std::filesystem::path& file, const std::string& why, bool askAgain) {
  std::lock_guard lock(mutex_);
  // One entry per file: a new failure replaces the file's earlier one.
  std::erase_if(entries_, [&](const Entry& e) { return e.file == file; });
  entries_.push_back({file, why, askAgain});
}

void SongFailures::Answered(const std::filesystem::path& file, const std::string& error, bool askAgain) {
  std::lock_guard lock(mutex_);
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.file == file; });
  // An answer changes only a failure of the share; no entry, or the file's own failure, stays as
  // it is.
  if (it == entries_.end() || !it->askAgain) return;
  if (error.empty()) {
    entries_.erase(it);
  } else {
    *it = {file, error, askAgain};
  }
}

std::string SongFailures::Find(const std::filesystem::path& file) const {
  std::lock_guard lock(mutex_);
  for (const Entry& e : entries_) {
    if (e.file == file) return e.why;
  }
  return {};
}

bool SongFailures::AsksAgain(const std::filesystem::path& file) const {
  std::lock_guard lock(mutex_);
  return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.file == file && e.askAgain; });
}

// ---------------------------------------------------------------------------

SongAudioCache::SongAudioCache(int outputRate, std::function<void()> progress, std::shared_ptr<SongFiles> files)
    : outputRate_(outputRate), progress_(std::move(progress)), files_(files ? std::move(files) : DiskSongFiles()),
      handover_(std::make_shared<Handover>()) {
  // The doorbell points at the cache before the worker starts. The destructor clears the pointer
  // first, so lanes that outlive the cache ring nothing.
  doorbell_->cache = this;
  worker_ = std::thread(&SongAudioCache::Run, this);
}

void SongAudioCache::Doorbell::Ring() {
  std::lock_guard bell(mutex);
  // Checked under the bell's mutex, which the destructor also takes to clear `cache`, so the cache
  // cannot go between this check and the notify.
  if (!cache) return;
  {
    std::lock_guard lock(cache->mutex_);
    cache->rung_ = true;
  }
  cache->wake_.notify_all();
}

SongAudioCache::~SongAudioCache() {
  {
    std::lock_guard bell(doorbell_->mutex);
    doorbell_->cache = nullptr;
  }
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  // The worker is joined before the lanes are told to quit, since lanes_ is the worker's alone.
  worker_.join();
  for (const auto& lane : lanes_) lane->Quit();
  for (const auto& lane : lanes_) lane->End(std::chrono::milliseconds(100));
  lanes_.clear();
  askAgain_.clear();
  {
    std::lock_guard lock(mutex_);
    kept_.clear();
  }
  // Handles still held elsewhere free their songs where they are dropped.
  graveyard_->Close();
}

// Builds the new list in the order given. A song listed twice keeps its first entry, and a song
// still kept with the same file keeps its audio and decoded blocks. Any other song gets a fresh
// SongAudio whose deleter buries it.
void SongAudioCache::Keep(const std::vector<Source>& songs) {
  std::vector<std::shared_ptr<SongAudio>> dropped;  // released after the lock
  {
    std::lock_guard lock(mutex_);
    std::vector<Kept> next;
    for (const auto& s : songs) {
      auto same = [&](const Kept& k) { return k.audio && k.audio->Song() == s.song; };
      if (std::any_of(next.begin(), next.end(), same)) continue;
      auto it = std::find_if(kept_.begin(), kept_.end(), same);
      // The same song index with another file counts as new, so its old decoding is not reused.
      if (it != kept_.end() && it->audio->File() == s.file) {
        next.push_back({std::move(it->audio), s.wanted});
      } else {
        next.push_back({std::shared_ptr<SongAudio>(new SongAudio(s.song, s.file), Burier{graveyard_}), s.wanted});
      }
    }
    for (auto& k : kept_) {
      if (k.audio) dropped.push_back(std::move(k.audio));
    }
    kept_ = std::move(next);
  }
  // The old handles go outside the lock; a last one buries its song.
  dropped.clear();
  wake_.notify_all();
}

std::shared_ptr<const SongAudio> SongAudioCache::Find(std::size_t song) const {
  std::lock_guard lock(mutex_);
  for (const auto& k : kept_) {
    if (k.audio->Song() == song) return k.audio;
  }
  return nullptr;
}

std::size_t SongAudioCache::Size() const {
  std::lock_guard lock(mutex_);
  return kept_.size();
}

void SongAudioCache::Collect() {
  // With nothing buried the worker need not wake.
  if (graveyard_->Empty()) return;
  // Under the lock, so the worker is either waiting or yet to look.
  { std::lock_guard lock(mutex_); }
  wake_.notify_all();
}

bool SongAudioCache::WaitIdle(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // A song failed by its lane is done a moment before its reason is stored.
  return idle_.wait_for(lock, timeout, [this] {
    return !busy_ && graveyard_->Empty() && std::all_of(kept_.begin(), kept_.end(), [&](const Kept& k) {
      return k.audio->Done() && (!k.audio->Failed() || !failures_->Find(k.audio->File()).empty());
    });
  });
}

std::string SongAudioCache::Failure(const std::filesystem::path& file) const { return failures_->Find(file); }

void SongAudioCache::Failed(const SongAudio& audio, const std::string& error, bool askAgain) {
  kit::Log(kit::LogLevel::Warning, "engine", error);
  failures_->Record(audio.File(), error, askAgain);
}

// Integer division drops any part of a second, so kFileAnswerTimeout of 3000 ms reads as 3
// seconds.
std::string NoAnswerReason(const std::filesystem::path& file) {
  return "the audio file " + file.string() + " does not answer (no answer in " +
         std::to_string(kFileAnswerTimeout.count() / 1000) + " seconds)";
}

std::optional<std::string> LookAt(
    std::shared_ptr<SongFiles> files, const std::filesystem::path& file, std::chrono::milliseconds wait,
    std::function<void(const SongDecoder::Answer&, std::unique_ptr<SongBytes>)> answered) {
  struct Told {
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<std::string> error;
  };
  // Told is shared with the thread, so it stays valid for a thread that answers after this call
  // has stopped waiting.
  auto told = std::make_shared<Told>();
  try {
    std::thread([told, file, files, answered] {
      SongDecoder::Answer answer;
      std::unique_ptr<SongBytes> bytes;
      try {
        bytes = std::make_unique<SongBytes>(files->Open(file));
        answer = SongDecoder::Ask(*bytes, file);
      } catch (const std::exception& e) {
        answer.error = "cannot decode the audio file " + file.string() + ": " + e.what();
        answer.readFailed = true;
      }
      // The opened bytes go on only for a file that decodes.
      if (!answer.error.empty()) bytes.reset();
      // An exception from `answered` is swallowed, so the waiter is still told.
      try {
        if (answered) answered(answer, std::move(bytes));
      } catch (...) {
      }
      {
        std::lock_guard lock(told->mutex);
        told->error = answer.error;
      }
      told->cv.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    if (answered) answered(SongDecoder::Answer{}, nullptr);  // no thread to look with: nothing known
    return std::nullopt;
  }
  std::unique_lock lock(told->mutex);
  // Gives an empty optional when the thread has not answered within `wait`; an answer after that
  // still reaches `answered`.
  told->cv.wait_for(lock, wait, [&] { return told->error.has_value(); });
  return told->error;
}

std::optional<std::string> SongAudioCache::Look(const std::filesystem::path& file,
                                                std::chrono::milliseconds wait) const {
  {
    // A kept song of the file whose file answered: nothing to ask.
    std::lock_guard lock(mutex_);
    for (const Kept& k : kept_) {
      // A kept song with storage that has not failed shows the file already opened, so an empty
      // reason comes back without a look.
      if (k.audio->File() == file && k.audio->Samples() && !k.audio->Failed()) return std::string();
    }
  }
  // The entry is begun before the thread starts, so the answer, whenever it comes, finishes this
  // entry.
  auto entry = handover_->Begin(file);
  return LookAt(files_, file, wait,
                [file, failures = failures_, handover = handover_, bell = doorbell_, entry](
                    const SongDecoder::Answer& answer, std::unique_ptr<SongBytes> bytes) {
                  // Failures hear only of a file that opened or gave an error. The empty answer
                  // given when no thread could start changes nothing, and readFailed marks an
                  // error as the share's.
                  if (bytes || !answer.error.empty()) failures->Answered(file, answer.error, answer.readFailed);
                  handover->Finish(entry, answer, std::move(bytes));
                  bell->Ring();  // a kept song it failed may be decoded anew
                });
}

}  // namespace vand::player
