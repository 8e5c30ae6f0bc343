#pragma once

// The song cache's lanes: each kept song's own thread, and the handover of
// the files looks opened. Only the cache's own files include this.
//
// Threads: a lane's thread opens its song's file (or takes the one a look
// opened), then decodes the chunks the cache's worker hands it, one at a
// time, and rings the worker's doorbell after each. The worker and the lane
// share a Lane: the job under its mutex, the answer and counters as atomics;
// the fields marked "worker only" are the worker's. A call on the file may
// block the lane for as long as the file does not answer; the worker reads
// since when (waitingSince) and never waits for it. The handover is shared
// by the looks' threads, the lanes and the callers of Look, under its mutex;
// a lane may wait there for a look still under way.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "engine/SongAudio.h"

namespace vand::player {

// Frees songs into the graveyard instead of on the thread dropping the last handle.
struct Burier {
  std::shared_ptr<SongGraveyard> graveyard;
  void operator()(SongAudio* audio) const { graveyard->Bury(audio); }
};

// The files looks opened, each for the next song of it kept instead of an
// open of its own: a look still under way is waited for, a done one is
// handed over for a few seconds; at most a few are held.
struct SongAudioCache::Handover {
  static constexpr std::size_t kMost = 4;
  static constexpr auto kFor = std::chrono::seconds(10);
  struct Entry {
    std::filesystem::path file;
    bool done = false;
    std::unique_ptr<SongBytes> bytes;  // the file opened, when it decodes
    SongDecoder::Answer answer;        // nothing known: no error and no bytes
    std::chrono::steady_clock::time_point at;
  };
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::shared_ptr<Entry>> entries;  // the oldest first

  // A look of the file begins.
  std::shared_ptr<Entry> Begin(const std::filesystem::path& file) {
    auto entry = std::make_shared<Entry>();
    entry->file = file;
    std::vector<std::shared_ptr<Entry>> gone;  // closed after the lock
    std::lock_guard lock(mutex);
    const auto now = std::chrono::steady_clock::now();
    for (auto& e : entries) {
      if (e->done && now - e->at > kFor) gone.push_back(std::move(e));
    }
    std::erase(entries, nullptr);
    for (auto it = entries.begin(); entries.size() >= kMost && it != entries.end();) {
      if ((*it)->done) {
        gone.push_back(std::move(*it));
        it = entries.erase(it);
      } else {
        ++it;
      }
    }
    entries.push_back(entry);
    return entry;
  }
  void Finish(const std::shared_ptr<Entry>& entry, const SongDecoder::Answer& answer,
              std::unique_ptr<SongBytes> bytes) {
    {
      std::lock_guard lock(mutex);
      entry->answer = answer;
      entry->bytes = std::move(bytes);
      entry->at = std::chrono::steady_clock::now();
      entry->done = true;
    }
    cv.notify_all();
  }
  // The latest look of the file, once it is done; null when there is none
  // or it was done too long ago.
  std::shared_ptr<Entry> Take(const std::filesystem::path& file) {
    std::unique_lock lock(mutex);
    auto it = std::find_if(entries.rbegin(), entries.rend(), [&](const auto& e) { return e->file == file; });
    if (it == entries.rend()) return nullptr;
    std::shared_ptr<Entry> entry = std::move(*it);
    entries.erase(std::next(it).base());
    cv.wait(lock, [&] { return entry->done; });
    if (std::chrono::steady_clock::now() - entry->at > kFor) return nullptr;
    return entry;
  }
};

// One song's own thread, and what it shares with the worker.
struct SongAudioCache::Lane {
  explicit Lane(std::shared_ptr<SongAudio> a) : audio(std::move(a)) {}
  std::shared_ptr<SongAudio> audio;
  std::mutex mutex;
  std::condition_variable cv;
  // Under `mutex`.
  std::optional<Work> job;  // handed over by the worker, cleared by the lane once done
  bool quit = false;
  std::atomic<bool> exited{false};
  // The file's answer, written before `answered`.
  SongDecoder::Answer answer;
  std::atomic<bool> answered{false};
  std::atomic<bool> working{false};  // a job in hand
  std::atomic<std::uint64_t> chunks{0};
  std::atomic<std::int64_t> waitingSince{0};  // a call on the file under way since (steady clock, ns); 0: none
  // Worker only.
  bool told = false;  // to end
  std::chrono::steady_clock::time_point asked;
  std::uint64_t chunksSeen = 0;
  bool urgentJob = false;
  std::thread thread;

  void Quit() {
    {
      std::lock_guard lock(mutex);
      quit = true;
    }
    cv.notify_all();
  }
  // Ends the lane: joins its thread once it ended, within `patience`; a lane
  // held up by its file is left to end whenever it answers.
  void End(std::chrono::milliseconds patience) {
    Quit();
    std::unique_lock lock(mutex);
    const bool ended = cv.wait_for(lock, patience, [&] { return exited.load(); });
    lock.unlock();
    if (!thread.joinable()) return;
    if (ended) {
      thread.join();
    } else {
      thread.detach();
    }
  }
};

}  // namespace vand::player
