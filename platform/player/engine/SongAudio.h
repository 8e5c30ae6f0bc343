#pragma once

// Decoded song audio and the cache that decodes it.
//
// Threads: each kept song has a thread of its own, its lane: it opens the
// song's file, keeps it open while the song is decoded, and decodes the
// stretches the cache's worker hands it, a chunk at a time. The worker
// chooses what is decoded next over all songs, hands it to that song's lane
// and waits for the chunk, one chunk at a time; a lane whose file holds a
// call up (an open or a read) for kHeldUp is left to it, and the other songs
// go on. The worker also frees the songs let go of. The engine thread says
// which songs to keep and which places of them it wants first (Keep) and
// takes handles (Find). The render thread reads samples through handles
// without locks: a block of frames is published once all of it is decoded
// and never changes afterwards, and the storage lives as long as the handle.
// Dropping the last handle, on any thread, only links the song to a
// lock-free list; the worker frees it. A look at a file (Look, LookAt) opens
// it on a thread of its own.
//
// Where each thread's code lives: the worker and the lanes in SongLanes.cpp
// (what they share in SongLanes.h), a stretch's decoding in SongDecoder.*,
// the file's bytes in SongBytes.*; the handles, the graveyard and the calls
// of the engine and the looks in SongAudio.cpp.
//
// Order: a song is decoded in stretches. The places wanted come first (the
// place playback goes to, then the places it may jump to), each as far as
// the engine asks; then the rest of the song, from the first place wanted to
// the end and then from the start. A stretch starts at the first frame of a
// block (SongDecoder) and ends where the next decoded block or the next
// stretch begins. The stretch going on through the first place wanted is the
// last a new one takes the decoder of.
//
// Files: a song's file is opened once, by its lane or by the look a load
// took at it just before (Look), and read through a store of its bytes
// (SongBytes), so that a stretch that starts anew (libsndfile's look at the
// file's head and tail, a seek, the converter's lead-in) reads nothing from
// the file twice; the file is closed and the bytes go once the song is
// decoded or let go. A file that gives no answer for kFileAnswerTimeout, to
// its open or to a read, fails its song (with a warning in the log), and its
// lane is left to end whenever the file answers. So does an open or a read
// that fails: a failure of the share, not of what the file holds. The file's
// next answer replaces such a failure (SongFailures): the lane's that comes
// after all, or a load's look, which asks the file again; an answer that
// comes late acts on the failure it finds. Once it is cleared, a song still
// kept is decoded anew from a fresh open.
//
// Memory: only the kept songs are held (the engine keeps the current and the
// next playable one), as 16-bit samples, one or two channels, and while one
// is decoded at most kMaxFileBytes of its file.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/SongBytes.h"
#include "engine/SongDecoder.h"
#include "vand_pelorin/SongFiles.h"

namespace vand::player {

// How long the engine waits for an audio file to answer (to its open or to a
// read) before it gives up on the file's song.
inline constexpr std::chrono::milliseconds kFileAnswerTimeout{3000};
// How long a call on a song's file may hold its song's decoding up before
// the other songs go on beside it.
inline constexpr std::chrono::milliseconds kHeldUp{1000};
// Why a song whose file gave no answer within kFileAnswerTimeout cannot play.
std::string NoAnswerReason(const std::filesystem::path& file);

class SongAudio {
 public:
  // Decoded audio is published a block at a time.
  static constexpr std::int64_t kBlockFrames = 4096;

  SongAudio(std::size_t song, std::filesystem::path file) : song_(song), file_(std::move(file)) {}
  SongAudio(const SongAudio&) = delete;
  SongAudio& operator=(const SongAudio&) = delete;

  std::size_t Song() const { return song_; }
  const std::filesystem::path& File() const { return file_; }

  // 1 or 2; valid once Samples() is not null.
  int Channels() const { return channels_.load(std::memory_order_acquire); }
  // Interleaved samples of the whole song (null until the file is opened);
  // only the frames of decoded blocks may be read.
  const std::int16_t* Samples() const { return data_.load(std::memory_order_acquire); }
  // Frames the song holds at the output rate; valid once Samples() is not null.
  std::int64_t Frames() const { return Samples() ? frames_ : 0; }
  // Frames decoded without a gap from `first` on, counting no further than
  // `most` (0 when `first` is not decoded or lies outside the song).
  std::int64_t ReadyFrom(std::int64_t first, std::int64_t most) const;
  // The first frame of the stretch whose decoding gave `frame` (-1: not decoded).
  std::int64_t DecodedFrom(std::int64_t frame) const;
  // Decoding ended, with every frame decoded or with an error.
  bool Done() const { return done_.load(std::memory_order_acquire); }
  bool Failed() const { return failed_.load(std::memory_order_acquire); }

  // Fills `frames` stereo frames starting at `first` (outside the song, or
  // not yet decoded: silence). Returns how many came from decoded audio.
  std::int64_t Read(std::int64_t first, std::int64_t frames, float* left, float* right) const;

 private:
  friend class SongAudioCache;
  friend class SongDecoder;
  friend class SongGraveyard;

  // The block's first stretch block, or -1 while the block is not decoded.
  std::int32_t BlockOrigin(std::int64_t block) const { return blocks_[block].load(std::memory_order_acquire); }
  std::int64_t BlockCount() const { return (frames_ + kBlockFrames - 1) / kBlockFrames; }

  const std::size_t song_;
  const std::filesystem::path file_;
  // Written by the worker before data_ is published; then only blocks_
  // changes, written by the song's lane.
  std::unique_ptr<std::int16_t[]> storage_;
  std::unique_ptr<std::atomic<std::int32_t>[]> blocks_;
  std::int64_t frames_ = 0;
  int fileRate_ = 0;
  std::int64_t fileFrames_ = 0;  // frames the file holds at its own rate
  std::atomic<int> channels_{2};
  std::atomic<const std::int16_t*> data_{nullptr};
  // Its lane only.
  std::int64_t blocksDecoded_ = 0;
  std::atomic<bool> done_{false};
  std::atomic<bool> failed_{false};
  // Failed by the worker, its file giving no answer in time (set before
  // failed_): what its lane hears from the file afterwards is a late answer.
  std::atomic<bool> unanswered_{false};
  SongAudio* buried_ = nullptr;  // the next song in the graveyard
};

// Songs let go of, waiting to be freed by the cache's worker. Bury takes no
// lock and makes no system call, so any thread may drop a last handle.
class SongGraveyard {
 public:
  ~SongGraveyard() { FreeAll(); }
  void Bury(SongAudio* audio);
  bool Empty() const { return head_.load() == nullptr; }
  void FreeAll();
  // From now on a buried song is freed at once, by the thread that buries it.
  void Close();

 private:
  std::atomic<SongAudio*> head_{nullptr};
  std::atomic<bool> closed_{false};
};

// Opens `file` through `files` on a thread of its own and reads its format,
// waiting at most `wait`: why it cannot be decoded (empty: it can), or
// nothing when it has not answered by then. `answered` runs on that thread
// with the answer and the file it opened, whenever the file answers. Any thread.
std::optional<std::string> LookAt(
    std::shared_ptr<SongFiles> files, const std::filesystem::path& file, std::chrono::milliseconds wait,
    std::function<void(const SongDecoder::Answer&, std::unique_ptr<SongBytes>)> answered = nullptr);

// Why songs' files cannot be decoded, by file, since the cache began. Shared
// with the threads that may hear from a file late. Any thread.
//
// A failure is the share's (the file gave no answer in time, or its open or
// a read failed) or the file's own (what it holds cannot be decoded). The
// file's next answer replaces a failure of the share, so a load asks the
// file again; the file's own failure stands.
class SongFailures {
 public:
  // `askAgain`: the share's failure.
  void Record(const std::filesystem::path& file, const std::string& why, bool askAgain);
  // The file answered: with `error` empty it decodes, and a failure of the
  // share is cleared; otherwise that failure now gives `error` (still the
  // share's when `askAgain`). The file's own failure stands, and with no
  // failure the answer changes nothing.
  void Answered(const std::filesystem::path& file, const std::string& error, bool askAgain);
  // Why the file failed; empty when it did not.
  std::string Find(const std::filesystem::path& file) const;
  // The file's failure is the share's.
  bool AsksAgain(const std::filesystem::path& file) const;

 private:
  struct Entry {
    std::filesystem::path file;
    std::string why;
    bool askAgain = false;
  };
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
};

class SongAudioCache {
 public:
  // Output frames [frame, frame + frames) of a song, to decode early.
  struct Place {
    std::int64_t frame = 0;
    std::int64_t frames = 0;
    bool operator==(const Place&) const = default;
  };

  struct Source {
    std::size_t song = 0;
    std::filesystem::path file;
    // Decoded before the rest, most urgent first.
    std::vector<Place> wanted;

    bool operator==(const Source&) const = default;
  };

  // `progress` runs on the worker after each decoded chunk of the most
  // urgent song and when any song finishes (e.g. to wake the engine).
  // `files`: where the songs' files are read from (null: the disk).
  SongAudioCache(int outputRate, std::function<void()> progress, std::shared_ptr<SongFiles> files = nullptr);
  ~SongAudioCache();
  SongAudioCache(const SongAudioCache&) = delete;
  SongAudioCache& operator=(const SongAudioCache&) = delete;

  // Keeps these songs, most urgent first, and lets go of every other one
  // (its memory goes when the last handle does, on the worker). Starts
  // decoding what is new, the places wanted first.
  void Keep(const std::vector<Source>& songs);
  // The song's audio while it is kept, else null.
  std::shared_ptr<const SongAudio> Find(std::size_t song) const;
  // Number of songs kept.
  std::size_t Size() const;
  // Has the worker free the songs whose last handle went since (call after
  // dropping handles).
  void Collect();
  // Waits until nothing is left to decode or free. False after the timeout.
  bool WaitIdle(std::chrono::milliseconds timeout);

  // Why the file could not be decoded, when a song of it failed since the
  // cache began (its song need not be kept) and no answer of the file
  // cleared it since; empty otherwise. Opens no file.
  std::string Failure(const std::filesystem::path& file) const;
  // Opens the file on a thread of its own and reads its format, waiting at
  // most `wait`: why it cannot be decoded (empty: it can), or nothing when it
  // has not answered by then. Its answer, whenever it comes, is the file's
  // answer (SongFailures::Answered); the file it opened is handed to the
  // next song of it kept, within a few seconds, instead of opened again.
  // Any thread.
  std::optional<std::string> Look(const std::filesystem::path& file, std::chrono::milliseconds wait) const;

 private:
  struct Kept {
    std::shared_ptr<SongAudio> audio;
    std::vector<Place> wanted;
  };
  // Where the worker decodes next: a block of a song, and the first place
  // wanted of that song (its stretch is the last to give up its decoder).
  struct Work {
    std::shared_ptr<SongAudio> audio;
    std::int64_t block = 0;
    bool urgent = false;
    Place first;
  };
  struct Lane;
  struct Handover;
  // Wakes the worker, as long as the cache lives; shared with the lanes.
  struct Doorbell {
    std::mutex mutex;
    SongAudioCache* cache = nullptr;
    void Ring();
  };

  void Run();
  // Nothing to do but wait: for a chunk a lane works on (unless the lane is
  // held up by its file), for a file to answer. Under mutex_, on the worker.
  bool Waits() const;
  // A kept song's lane works on a chunk that no call on its file has held up
  // for kHeldUp: the worker hands out no other. Worker only.
  bool ChunkUnderWay(const std::vector<Kept>& kept) const;
  // Starts the lanes of new songs and has those of songs let go of end;
  // takes the chunks the lanes finished; makes the storage of songs whose
  // file answered and fails those whose file has given no answer for
  // kFileAnswerTimeout. Returns true when a song finished. When to look
  // again at the latest goes to `due`.
  bool Tend(const std::vector<Kept>& kept, std::chrono::steady_clock::time_point& due);
  void Failed(const SongAudio& audio, const std::string& error, bool askAgain = false);
  // The most urgent work of the songs whose lane is free.
  std::optional<Work> Choose(const std::vector<Kept>& kept) const;
  Lane* LaneOf(const SongAudio& audio) const;
  // The lane's thread.
  static void RunLane(std::shared_ptr<Lane> lane, std::shared_ptr<SongFiles> files, std::shared_ptr<Handover> handover,
                      std::shared_ptr<SongFailures> failures, std::shared_ptr<Doorbell> bell, int outputRate);
  // Decodes the chunk `work` asks for, with the song's stretches (the most
  // recently used last). Returns why the song failed, or nothing;
  // `readFailed`: a read of the file failed.
  static std::string Step(std::vector<std::unique_ptr<SongDecoder>>& decoders, SongFile& file, const Work& work,
                          int outputRate, bool& readFailed);

  const int outputRate_;
  std::function<void()> progress_;
  const std::shared_ptr<SongFiles> files_;
  const std::shared_ptr<SongFailures> failures_ = std::make_shared<SongFailures>();
  const std::shared_ptr<Handover> handover_;
  const std::shared_ptr<SongGraveyard> graveyard_ = std::make_shared<SongGraveyard>();
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::vector<Kept> kept_;  // most urgent first
  bool rung_ = false;       // a lane answered or finished a chunk
  bool busy_ = false;       // the worker is at work
  bool stop_ = false;
  // Worker only: the lanes of the songs kept, and of those let go of until
  // their threads end.
  std::vector<std::shared_ptr<Lane>> lanes_;
  // Worker only: kept songs failed by their file's share, decoded anew once
  // the file answers.
  std::vector<std::shared_ptr<SongAudio>> askAgain_;
  const std::shared_ptr<Doorbell> doorbell_ = std::make_shared<Doorbell>();
  std::thread worker_;
};

}  // namespace vand::player
