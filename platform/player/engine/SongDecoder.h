#pragma once

// Decoding a song in stretches (libsndfile, and libsamplerate to the output
// rate). A stretch starts at the first frame of a block: the decoder seeks
// there, and the converter starts a little before it, on the same phase of
// the rate ratio as a decode from the start, so the frames equal those of a
// decode of the whole song. A stretch never writes a block another one
// published.
//
// Threads: a decoder runs on its song's lane only, a chunk at a time, and
// blocks while the file it reads does not answer; what it publishes the
// render thread reads without locks (SongAudio). Ask runs on any thread that
// may wait; Prepare on the cache's worker, before any decoder of the song.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "vand_pelorin/SongFiles.h"

namespace vand::player {

class SongAudio;

// The frames an audio file holds: `headerFrames` as its header tells them,
// or, for an Ogg Vorbis file whose length is unknown (a copy cut off), the
// frames up to the end of its last whole page; -1 when neither is known.
// `format` is libsndfile's format of the file. Reads at most the last 128 KiB.
std::int64_t FramesHeld(const std::filesystem::path& file, std::int64_t headerFrames, int format);
// The same, reading the file's tail through `file`.
std::int64_t FramesHeld(SongFile& file, std::int64_t headerFrames, int format);

// Decodes one stretch of a song into its SongAudio, a chunk at a time, from
// the first frame of a block, reading the song's file through `file` (its
// SongBytes).
class SongDecoder {
 public:
  SongDecoder(std::shared_ptr<SongAudio> audio, SongFile& file, int outputRate, std::int64_t origin);
  ~SongDecoder();
  SongDecoder(const SongDecoder&) = delete;
  SongDecoder& operator=(const SongDecoder&) = delete;

  // What opening a song's file told: its format, or why it cannot be decoded.
  struct Answer {
    int rate = 0;
    int channels = 0;
    std::int64_t frames = 0;  // at the file's rate
    std::string error;        // empty: the file can be decoded
    // The error is the share's: the open or a read failed, not what the file holds.
    bool readFailed = false;
  };
  // Reads the format of the file `name` opened as `file`. Blocks as long as
  // the file does not answer; any thread.
  static Answer Ask(SongFile& file, const std::filesystem::path& name);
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
  // A read of the file failed (the share's failure, not the file's content's).
  bool ReadFailed() const { return cursor_.failed; }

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
  SongFile& source_;
  const int outputRate_;
  std::int64_t origin_;
  std::int64_t next_;
  bool positioned_ = false;
  std::int64_t skip_ = 0;  // converted frames before the origin still to drop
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

}  // namespace vand::player
