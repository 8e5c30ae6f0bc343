#pragma once

// Decoded song audio and the cache that decodes it.
//
// Threads: the cache's worker thread decodes files (libsndfile) and converts
// them to the output rate (libsamplerate), a chunk at a time, and frees the
// songs let go of. The engine thread says which songs to keep and which
// places of them it wants first (Keep) and takes handles (Find). The render
// thread reads samples through handles without locks: a block of frames is
// published once all of it is decoded and never changes afterwards, and the
// storage lives as long as the handle. Dropping the last handle, on any
// thread, only links the song to a lock-free list; the worker frees it.
//
// Order: a song is decoded in stretches. The places wanted come first (the
// place playback goes to, then the places it may jump to), each as far as
// the engine asks; then the rest of the song, from the first place wanted to
// the end and then from the start. A stretch starts at the first frame of a
// block: the decoder seeks there, and the converter starts a little before
// it, on the same phase of the rate ratio as a decode from the start, so the
// frames equal those of a decode of the whole song. A stretch ends where the
// next decoded block or the next stretch begins.
//
// Files: each song's file is first opened on a thread of its own; a file that
// gives no answer within kFileAnswerTimeout fails its song (with a warning in
// the log), and its thread is left to end whenever the file answers.
//
// Memory: only the kept songs are held (the engine keeps the current and the
// next playable one), as 16-bit samples, one or two channels.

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

#include "vand_pelorin/SongFiles.h"

namespace vand::player {

// How long the engine waits for an audio file to open before it gives up on
// the file's song.
inline constexpr std::chrono::milliseconds kFileAnswerTimeout{3000};
// Why a song whose file gave no answer within kFileAnswerTimeout cannot play.
std::string NoAnswerReason(const std::filesystem::path& file);

// The frames an audio file holds: `headerFrames` as its header tells them,
// or, for an Ogg Vorbis file whose length is unknown (a copy cut off), the
// frames up to the end of its last whole page; -1 when neither is known.
// `format` is libsndfile's format of the file. Reads at most the last 128 KiB.
std::int64_t FramesHeld(const std::filesystem::path& file, std::int64_t headerFrames, int format);
// The same, reading the file's tail through `file`.
std::int64_t FramesHeld(SongFile& file, std::int64_t headerFrames, int format);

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
  // Written by the worker before data_ is published; then only blocks_ changes.
  std::unique_ptr<std::int16_t[]> storage_;
  std::unique_ptr<std::atomic<std::int32_t>[]> blocks_;
  std::int64_t frames_ = 0;
  int fileRate_ = 0;
  std::int64_t fileFrames_ = 0;  // frames the file holds at its own rate
  std::atomic<int> channels_{2};
  std::atomic<const std::int16_t*> data_{nullptr};
  // Worker only.
  std::int64_t blocksDecoded_ = 0;
  std::atomic<bool> done_{false};
  std::atomic<bool> failed_{false};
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

// Decodes one stretch of a song into its SongAudio, a chunk at a time, from
// the first frame of a block.
class SongDecoder {
 public:
  SongDecoder(std::shared_ptr<SongAudio> audio, std::shared_ptr<SongFiles> files, int outputRate, std::int64_t origin);
  ~SongDecoder();
  SongDecoder(const SongDecoder&) = delete;
  SongDecoder& operator=(const SongDecoder&) = delete;

  // What opening a song's file told: its format, or why it cannot be decoded.
  struct Answer {
    int rate = 0;
    int channels = 0;
    std::int64_t frames = 0;  // at the file's rate
    std::string error;        // empty: the file can be decoded
  };
  // Opens the file and reads its format. May block as long as the file does
  // not answer; any thread.
  static Answer Ask(SongFiles& files, const std::filesystem::path& file);
  // Makes the song's storage from the file's answer (once per song, before any
  // decoder works on it). False when that failed: the song is failed and done.
  static bool Prepare(SongAudio& audio, const Answer& answer, int outputRate, std::string& error);

  // Decodes the next chunk, writing frames up to `limit` (a block boundary
  // or the song's end) at most. False once the stretch is over: the limit or
  // the end of the file reached, or an error (the song is then failed).
  bool Step(std::int64_t limit);
  // Starts a new stretch of the same song at `origin`, keeping the file open.
  void Restart(std::int64_t origin);
  const SongAudio* Audio() const { return audio_.get(); }
  // The stretch's first frame, and the next frame it writes.
  std::int64_t Origin() const { return origin_; }
  std::int64_t Next() const { return next_; }
  // The reason decoding failed (empty otherwise).
  const std::string& Error() const { return error_; }

 private:
  bool Decode(std::int64_t limit);
  bool Open();
  // Seeks the file and starts the converter for the stretch's origin.
  void Position();
  void Fail(const std::string& why);
  // Where the frames from next_ up to `limit` reach a block published (by
  // another stretch): those blocks may be read at any time, so they are
  // never written again.
  std::int64_t Unpublished(std::int64_t limit) const;
  // Stores converted frames; false once the limit or a published block is reached.
  bool Append(const float* frames, std::int64_t count, std::int64_t limit);
  // The rest of the stretch, up to `limit`, lies past the end of the file.
  void EndAt(std::int64_t limit);
  void Publish();

  std::shared_ptr<SongAudio> audio_;
  const std::shared_ptr<SongFiles> files_;
  const int outputRate_;
  std::int64_t origin_;
  std::int64_t next_;
  bool positioned_ = false;
  std::int64_t skip_ = 0;  // converted frames before the origin still to drop
  std::unique_ptr<SongFile> source_;
  struct Cursor {
    SongFile* file = nullptr;
    std::int64_t size = 0;
    std::int64_t position = 0;
    bool failed = false;  // a read failed
  } cursor_;
  void* file_ = nullptr;       // SNDFILE
  void* converter_ = nullptr;  // SRC_STATE
  int fileChannels_ = 0;
  int channels_ = 0;
  std::int64_t fileFrames_ = 0;
  bool ogg_ = false;
  double ratio_ = 1.0;
  bool endOfInput_ = false;
  std::vector<float> in_, kept_, out_;
  std::int64_t published_ = 0;  // the first block this stretch has not published
  std::string error_;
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
  // cache began (its song need not be kept); empty otherwise. Opens no file.
  std::string Failure(const std::filesystem::path& file) const;

 private:
  struct Kept {
    std::shared_ptr<SongAudio> audio;
    std::vector<Place> wanted;
  };
  // Where the worker decodes next: a block of a song.
  struct Work {
    std::shared_ptr<SongAudio> audio;
    std::int64_t block = 0;
    bool urgent = false;
  };

  // A file being opened on a thread of its own, so that a file that does not
  // answer holds up only its own song.
  struct Opening {
    std::atomic<bool> answered{false};
    SongDecoder::Answer answer;  // written before `answered`
  };
  // Wakes the worker, as long as the cache lives; shared with the openers.
  struct Doorbell {
    std::mutex mutex;
    SongAudioCache* cache = nullptr;
    void Ring();
  };

  void Run();
  // Opens the kept songs' files, each on a thread of its own; makes the
  // storage of those answered and fails those that did not answer in time.
  // Returns true when a song failed. The earliest deadline still open goes to `due`.
  bool Open(const std::vector<Kept>& kept, std::chrono::steady_clock::time_point& due);
  void Failed(const SongAudio& audio, const std::string& error);
  std::optional<Work> Choose(const std::vector<Kept>& kept) const;
  void Decode(const Work& work);

  const int outputRate_;
  std::function<void()> progress_;
  const std::shared_ptr<SongFiles> files_;
  const std::shared_ptr<SongGraveyard> graveyard_ = std::make_shared<SongGraveyard>();
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::vector<Kept> kept_;  // most urgent first
  std::vector<std::pair<std::filesystem::path, std::string>> failures_;
  bool rung_ = false;  // an opener answered
  bool busy_ = false;  // the worker decodes a chunk
  bool stop_ = false;
  // Worker only: the stretches being decoded, the most recently used last.
  std::vector<std::unique_ptr<SongDecoder>> decoders_;
  // Worker only: the files being opened, with when they were asked.
  struct Asked {
    const SongAudio* audio;
    std::shared_ptr<Opening> opening;
    std::chrono::steady_clock::time_point at;
  };
  std::vector<Asked> asked_;
  const std::shared_ptr<Doorbell> doorbell_ = std::make_shared<Doorbell>();
  std::thread worker_;
};

}  // namespace vand::player
