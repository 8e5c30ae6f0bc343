#include "engine/SongLanes.h"

#include <algorithm>

#include "kit/Log.h"

namespace vand::player {
namespace {

// Stretches decoded at once per song; the least recently used one closes.
constexpr std::size_t kMaxDecodersPerSong = 3;

constexpr std::int64_t kBlock = SongAudio::kBlockFrames;

}  // namespace

void SongAudioCache::RunLane(std::shared_ptr<Lane> lane, std::shared_ptr<SongFiles> files,
                             std::shared_ptr<Handover> handover, std::shared_ptr<SongFailures> failures,
                             std::shared_ptr<Doorbell> bell, int outputRate) {
  SongAudio& audio = *lane->audio;
  std::unique_ptr<SongBytes> bytes;
  SongDecoder::Answer answer;
  auto handed = handover->Take(audio.File());
  if (handed && (handed->bytes || !handed->answer.error.empty())) {
    bytes = std::move(handed->bytes);
    answer = handed->answer;
    if (bytes) bytes->Watch(&lane->waitingSince);
  } else {
    try {
      {
        const WaitingOnFile waiting(&lane->waitingSince);
        bytes = std::make_unique<SongBytes>(files->Open(audio.File()));
      }
      bytes->Watch(&lane->waitingSince);
      answer = SongDecoder::Ask(*bytes, audio.File());
    } catch (const std::exception& e) {
      answer.error = "cannot decode the audio file " + audio.File().string() + ": " + e.what();
      answer.readFailed = true;
    }
  }
  if (!answer.error.empty()) bytes.reset();
  failures->Answered(audio.File(), answer.error, answer.readFailed);
  lane->answer = answer;
  lane->answered.store(true, std::memory_order_release);
  bell->Ring();

  // The song's stretches, the most recently used last.
  std::vector<std::unique_ptr<SongDecoder>> decoders;
  for (;;) {
    Work work;
    {
      std::unique_lock lock(lane->mutex);
      lane->cv.wait(lock, [&] { return lane->quit || lane->job; });
      if (lane->quit) break;
      work = *lane->job;
    }
    std::string error;
    bool readFailed = false;
    if (bytes && !audio.Done()) error = Step(decoders, *bytes, work, outputRate, readFailed);
    // A read held up past the deadline, which failed the song, answered
    // after all: its answer acts on the failure it finds, which a look at the
    // file may have cleared since (the song then decoded anew).
    const bool late = audio.unanswered_.load(std::memory_order_acquire);
    if (!error.empty()) {
      kit::Log(kit::LogLevel::Warning, "engine", error);
      if (late) {
        failures->Answered(audio.File(), error, readFailed);
      } else {
        failures->Record(audio.File(), error, readFailed);
      }
    } else if (bytes && audio.Failed()) {
      failures->Answered(audio.File(), std::string(), true);
    }
    if (audio.Done()) {
      decoders.clear();
      bytes.reset();  // closes the file
    }
    {
      std::lock_guard lock(lane->mutex);
      lane->job.reset();
    }
    lane->working.store(false, std::memory_order_release);
    lane->chunks.fetch_add(1, std::memory_order_acq_rel);
    bell->Ring();
  }
  decoders.clear();
  bytes.reset();
  {
    std::lock_guard lock(lane->mutex);
    lane->exited.store(true, std::memory_order_release);
  }
  lane->cv.notify_all();
  bell->Ring();  // to be joined
}

std::string SongAudioCache::Step(std::vector<std::unique_ptr<SongDecoder>>& decoders, SongFile& file, const Work& work,
                                 int outputRate, bool& readFailed) {
  SongAudio& audio = *work.audio;
  auto it =
      std::find_if(decoders.begin(), decoders.end(), [&](const auto& d) { return d->Next() / kBlock == work.block; });
  if (it == decoders.end()) {
    if (decoders.size() >= kMaxDecodersPerSong) {
      // The least recently used stretch starts over here, on its open file;
      // the one going on through the first place wanted only when no other can.
      auto inFirst = [&](const auto& d) {
        return d->Next() >= work.first.frame && d->Next() < work.first.frame + work.first.frames;
      };
      it = std::find_if(decoders.begin(), decoders.end(), [&](const auto& d) { return !inFirst(d); });
      if (it == decoders.end()) it = decoders.begin();
      (*it)->Restart(work.block * kBlock);
      std::rotate(it, it + 1, decoders.end());
    } else {
      decoders.push_back(std::make_unique<SongDecoder>(work.audio, file, outputRate, work.block * kBlock));
    }
  } else {
    std::rotate(it, it + 1, decoders.end());  // the most recently used goes last
  }
  SongDecoder& decoder = *decoders.back();
  // The stretch ends where decoded audio or another stretch begins.
  std::int64_t limit = audio.Frames();
  for (std::int64_t block = work.block + 1; block * kBlock < limit; ++block) {
    if (audio.BlockOrigin(block) >= 0) {
      limit = block * kBlock;
      break;
    }
  }
  for (const auto& d : decoders) {
    if (d->Origin() > decoder.Next()) limit = std::min(limit, d->Origin());
  }
  std::string error;
  if (!decoder.Step(limit)) {
    error = decoder.Error();
    readFailed = decoder.ReadFailed();
    decoders.pop_back();
  }
  if (!audio.Done() && audio.blocksDecoded_ >= audio.BlockCount()) audio.done_.store(true, std::memory_order_release);
  return error;
}

// ---------------------------------------------------------------------------

SongAudioCache::Lane* SongAudioCache::LaneOf(const SongAudio& audio) const {
  for (const auto& lane : lanes_) {
    if (lane->audio.get() == &audio) return lane.get();
  }
  return nullptr;
}

bool SongAudioCache::Waits() const {
  for (const auto& audio : askAgain_) {
    if (!failures_->AsksAgain(audio->File())) return false;  // answered since
  }
  for (const auto& lane : lanes_) {
    const bool kept =
        std::any_of(kept_.begin(), kept_.end(), [&](const Kept& k) { return k.audio.get() == lane->audio.get(); });
    if (!kept && (!lane->told || lane->exited.load(std::memory_order_acquire))) return false;  // to end, or to join
  }
  const std::int64_t heldUp = SteadyNowNs() - std::chrono::duration_cast<std::chrono::nanoseconds>(kHeldUp).count();
  bool some = false;
  for (const Kept& k : kept_) {
    if (k.audio->Done()) continue;
    const Lane* lane = LaneOf(*k.audio);
    if (!lane) return false;  // a lane to start
    if (lane->working.load(std::memory_order_acquire)) {
      const std::int64_t since = lane->waitingSince.load(std::memory_order_acquire);
      if (since == 0 || since > heldUp) return true;  // its chunk comes first
      continue;                                       // held up by its file: the others go on
    }
    if (lane->chunks.load(std::memory_order_acquire) != lane->chunksSeen) return false;    // a chunk to take
    if (!k.audio->Samples() && !lane->answered.load(std::memory_order_acquire)) continue;  // its file is asked
    some = true;
  }
  return !some;
}

bool SongAudioCache::ChunkUnderWay(const std::vector<Kept>& kept) const {
  const std::int64_t heldUp = SteadyNowNs() - std::chrono::duration_cast<std::chrono::nanoseconds>(kHeldUp).count();
  return std::any_of(kept.begin(), kept.end(), [&](const Kept& k) {
    const Lane* lane = LaneOf(*k.audio);
    if (k.audio->Done() || !lane || !lane->working.load(std::memory_order_acquire)) return false;
    const std::int64_t since = lane->waitingSince.load(std::memory_order_acquire);
    return since == 0 || since > heldUp;
  });
}

bool SongAudioCache::Tend(const std::vector<Kept>& kept, std::chrono::steady_clock::time_point& due) {
  const auto now = std::chrono::steady_clock::now();
  const std::int64_t nowNs = SteadyNowNs();
  bool finished = false;
  auto isKept = [&](const SongAudio* audio) {
    return std::any_of(kept.begin(), kept.end(), [&](const Kept& k) { return k.audio.get() == audio; });
  };
  // The lanes of songs let go of end; their threads are joined once ended.
  for (const auto& lane : lanes_) {
    if (lane->told || isKept(lane->audio.get())) continue;
    lane->told = true;
    lane->Quit();
  }
  std::erase_if(lanes_, [&](const std::shared_ptr<Lane>& lane) {
    if (!lane->told || !lane->exited.load(std::memory_order_acquire)) return false;
    lane->thread.join();
    return true;
  });
  std::erase_if(askAgain_, [&](const auto& audio) { return !isKept(audio.get()); });
  // A song failed by its file's share is decoded anew once the file answers.
  auto askAgain = [&](const std::shared_ptr<SongAudio>& audio) {
    if (std::find(askAgain_.begin(), askAgain_.end(), audio) == askAgain_.end()) askAgain_.push_back(audio);
  };
  auto unanswered = [&](const std::shared_ptr<SongAudio>& audio) {
    Failed(*audio, NoAnswerReason(audio->File()), true);
    audio->unanswered_.store(true, std::memory_order_release);
    audio->failed_.store(true, std::memory_order_release);
    audio->done_.store(true, std::memory_order_release);
    askAgain(audio);
    finished = true;
  };

  for (const Kept& k : kept) {
    SongAudio& audio = *k.audio;
    Lane* lane = LaneOf(audio);
    if (!lane) {
      if (audio.Done()) continue;
      auto made = std::make_shared<Lane>(k.audio);
      made->asked = now;
      try {
        made->thread =
            std::thread(&SongAudioCache::RunLane, made, files_, handover_, failures_, doorbell_, outputRate_);
      } catch (const std::system_error&) {
        Failed(audio, "cannot decode the audio file " + audio.File().string() + ": no thread to read it on");
        audio.failed_.store(true, std::memory_order_release);
        audio.done_.store(true, std::memory_order_release);
        finished = true;
        continue;
      }
      lanes_.push_back(made);
      lane = made.get();
    }
    // The chunk the lane finished.
    const std::uint64_t chunks = lane->chunks.load(std::memory_order_acquire);
    if (chunks != lane->chunksSeen) {
      lane->chunksSeen = chunks;
      if (lane->urgentJob || audio.Done()) finished = true;
      if (audio.Failed() && failures_->AsksAgain(audio.File())) askAgain(k.audio);
    }
    if (audio.Done()) continue;
    if (!audio.Samples()) {
      std::string error;
      if (lane->answered.load(std::memory_order_acquire)) {
        if (!SongDecoder::Prepare(audio, lane->answer, outputRate_, error)) {
          Failed(audio, error, lane->answer.readFailed);
          if (lane->answer.readFailed) askAgain(k.audio);
          finished = true;
        }
      } else if (now - lane->asked >= kFileAnswerTimeout) {
        unanswered(k.audio);
      } else {
        due = std::min(due, lane->asked + kFileAnswerTimeout);
      }
      continue;
    }
    if (lane->working.load(std::memory_order_acquire)) {
      const std::int64_t since = lane->waitingSince.load(std::memory_order_acquire);
      if (since != 0 &&
          nowNs - since >= std::chrono::duration_cast<std::chrono::nanoseconds>(kFileAnswerTimeout).count()) {
        unanswered(k.audio);
      } else {
        // Looked at again while it works: a call on its file may hold it up.
        due = std::min(due, now + kHeldUp / 2);
      }
    }
  }
  return finished;
}

namespace {

// The first block of [from, to) not yet decoded.
std::optional<std::int64_t> FirstGap(const SongAudio& audio, std::int64_t from, std::int64_t to) {
  const std::int64_t frames = audio.Frames();
  from = std::clamp<std::int64_t>(from, 0, frames);
  to = std::clamp<std::int64_t>(to, from, frames);
  for (std::int64_t block = from / kBlock; block * kBlock < to; ++block) {
    if (audio.ReadyFrom(block * kBlock, 1) == 0) return block;
  }
  return std::nullopt;
}

}  // namespace

// The first place wanted of each song, the most urgent song first (where
// the current song plays, then the next song's start: a song change does not
// wait behind the current song's jump targets); then the other places wanted,
// in the same order; then the rest of each song from its first place wanted
// on, and from its start. Songs whose lane works on a chunk are passed over.
std::optional<SongAudioCache::Work> SongAudioCache::Choose(const std::vector<Kept>& kept) const {
  auto free = [&](const Kept& k) {
    const Lane* lane = LaneOf(*k.audio);
    return !k.audio->Done() && k.audio->Samples() && lane && !lane->working.load(std::memory_order_acquire);
  };
  auto work = [&](std::size_t i, std::int64_t block) {
    const Place first = kept[i].wanted.empty() ? Place{} : kept[i].wanted.front();
    return Work{kept[i].audio, block, i == 0, first};
  };
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (!free(kept[i]) || kept[i].wanted.empty()) continue;
    const Place& place = kept[i].wanted.front();
    if (auto block = FirstGap(*kept[i].audio, place.frame, place.frame + place.frames)) return work(i, *block);
  }
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (!free(kept[i])) continue;
    for (const Place& place : kept[i].wanted) {
      if (auto block = FirstGap(*kept[i].audio, place.frame, place.frame + place.frames)) return work(i, *block);
    }
  }
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (!free(kept[i])) continue;
    const SongAudio& audio = *kept[i].audio;
    const std::int64_t from = kept[i].wanted.empty() ? 0 : kept[i].wanted.front().frame;
    auto block = FirstGap(audio, from, audio.Frames());
    if (!block) block = FirstGap(audio, 0, from);
    if (block) return work(i, *block);
  }
  return std::nullopt;
}

// The worker frees what was let go of, tends the lanes, then hands one chunk
// of the most urgent work to its song's lane and waits for it, so a newly
// wanted place overtakes the rest within a chunk.
void SongAudioCache::Run() {
  auto due = std::chrono::steady_clock::time_point::max();
  for (;;) {
    std::vector<Kept> kept;
    {
      std::unique_lock lock(mutex_);
      busy_ = false;
      idle_.notify_all();
      auto ready = [&] { return stop_ || rung_ || !graveyard_->Empty() || !Waits(); };
      if (due == std::chrono::steady_clock::time_point::max()) {
        wake_.wait(lock, ready);
      } else {
        wake_.wait_until(lock, due, ready);
      }
      if (stop_) break;
      rung_ = false;
      // A song failed by its file's share whose file answered since is
      // decoded anew, from a fresh open.
      for (Kept& k : kept_) {
        auto it = std::find(askAgain_.begin(), askAgain_.end(), k.audio);
        if (it == askAgain_.end() || failures_->AsksAgain(k.audio->File())) continue;
        askAgain_.erase(it);
        if (!failures_->Find(k.audio->File()).empty()) continue;  // it answered, and cannot be decoded
        k.audio = std::shared_ptr<SongAudio>(new SongAudio(k.audio->Song(), k.audio->File()), Burier{graveyard_});
      }
      kept = kept_;
      busy_ = true;
    }
    graveyard_->FreeAll();
    due = std::chrono::steady_clock::time_point::max();
    bool finished = Tend(kept, due);
    graveyard_->FreeAll();  // what the lanes ended held
    // One chunk at a time: what rings meanwhile (another lane, a look) hands out no more.
    const bool underWay = ChunkUnderWay(kept);
    if (auto work = underWay ? std::nullopt : Choose(kept)) {
      Lane& lane = *LaneOf(*work->audio);
      lane.urgentJob = work->urgent;
      lane.working.store(true, std::memory_order_release);
      {
        std::lock_guard lock(lane.mutex);
        lane.job = std::move(*work);
      }
      lane.cv.notify_all();
      // Its chunk rings when done; a read held up rings nothing, so the worker looks again.
      due = std::min(due, std::chrono::steady_clock::now() + kHeldUp / 2);
    } else if (!underWay) {
      // Nothing left to decode of a song whose lane is free: every block is there.
      for (const Kept& k : kept) {
        const Lane* lane = LaneOf(*k.audio);
        if (k.audio->Done() || !k.audio->Samples() || !lane || lane->working.load(std::memory_order_acquire)) continue;
        if (FirstGap(*k.audio, 0, k.audio->Frames())) continue;
        k.audio->done_.store(true, std::memory_order_release);
        finished = true;
      }
    }
    if (progress_ && finished) progress_();
  }
}

}  // namespace vand::player
