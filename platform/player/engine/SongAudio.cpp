#include "engine/SongAudio.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numeric>
#include <stdexcept>

#include <samplerate.h>
#include <sndfile.h>

#include "kit/Log.h"

namespace vand::player {
namespace {

// Input frames decoded in a step: fewer in a stretch's first step, so the
// first frames of a new place are there soon.
constexpr sf_count_t kChunkFrames = 8192;
constexpr sf_count_t kFirstChunkFrames = 4096;
constexpr float kScale = 1.0f / 32768.0f;
// More than this many frames (about three hours of stereo at 48 kHz) is not held.
constexpr std::int64_t kMaxFrames = std::int64_t{1} << 29;
// Input frames the converter reads before a stretch's first frame: the medium
// sinc filter reaches about 46 input frames to either side when it raises the
// rate, and 1/ratio times as far when it lowers it.
constexpr std::int64_t kLeadInFrames = 64;
// libsndfile's seek in an Ogg file goes wrong within the file's last page
// (its samples come out garbled): a place this close to the end is reached by
// seeking this much before the end and reading on. A page holds at most 255
// packets, of at most 2048 new frames each.
constexpr sf_count_t kOggTailFrames = sf_count_t{1} << 19;
// Stretches decoded at once per song; the least recently used one closes.
constexpr std::size_t kMaxDecodersPerSong = 3;

constexpr std::int64_t kBlock = SongAudio::kBlockFrames;

SNDFILE* File(void* p) { return static_cast<SNDFILE*>(p); }
SRC_STATE* Converter(void* p) { return static_cast<SRC_STATE*>(p); }

std::int16_t ToSample(float x) {
  if (!(x == x)) return 0;  // NaN
  x = std::clamp(x, -1.0f, 1.0f);
  return static_cast<std::int16_t>(std::lrintf(x * 32767.0f));
}

// An Ogg page: the capture pattern, version, type, granule position (8 bytes),
// serial, sequence, checksum (4 bytes each), segment count, segment sizes.
constexpr std::size_t kOggHeaderBytes = 27;
constexpr std::size_t kOggTailBytes = std::size_t{128} << 10;  // two pages of the largest size

std::uint32_t OggChecksum(const unsigned char* page, std::size_t bytes) {
  std::uint32_t crc = 0;
  for (std::size_t i = 0; i < bytes; ++i) {
    // The checksum's own four bytes count as zeros.
    const unsigned char byte = (i >= 22 && i < 26) ? 0 : page[i];
    crc ^= static_cast<std::uint32_t>(byte) << 24;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04c11db7u : crc << 1;
  }
  return crc;
}

std::uint64_t Little(const unsigned char* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// The granule position of the last whole page in `tail` that has one (-1:
// none, or no audio).
std::int64_t LastGranule(const std::vector<unsigned char>& tail) {
  for (std::size_t at = tail.size() >= kOggHeaderBytes ? tail.size() - kOggHeaderBytes + 1 : 0; at-- > 0;) {
    const unsigned char* p = tail.data() + at;
    if (p[0] != 'O' || p[1] != 'g' || p[2] != 'g' || p[3] != 'S' || p[4] != 0) continue;
    const std::size_t segments = p[26];
    if (at + kOggHeaderBytes + segments > tail.size()) continue;
    std::size_t body = 0;
    for (std::size_t s = 0; s < segments; ++s) body += p[kOggHeaderBytes + s];
    const std::size_t bytes = kOggHeaderBytes + segments + body;
    if (at + bytes > tail.size() || OggChecksum(p, bytes) != Little(p + 22, 4)) continue;
    // -1: no packet ends on this page. 0: the last whole page is a header's, no audio.
    const auto granule = static_cast<std::int64_t>(Little(p + 6, 8));
    if (granule >= 0) return granule > 0 ? granule : -1;
  }
  return -1;
}

// libsndfile reads a SongFile through a cursor of its own.
template <class Cursor>
SF_VIRTUAL_IO VirtualIo() {
  SF_VIRTUAL_IO io{};
  io.get_filelen = [](void* user) -> sf_count_t { return static_cast<Cursor*>(user)->size; };
  io.seek = [](sf_count_t offset, int whence, void* user) -> sf_count_t {
    auto* c = static_cast<Cursor*>(user);
    const std::int64_t base = whence == SEEK_CUR ? c->position : whence == SEEK_END ? c->size : 0;
    c->position = std::max<std::int64_t>(0, base + offset);
    return c->position;
  };
  io.read = [](void* into, sf_count_t bytes, void* user) -> sf_count_t {
    auto* c = static_cast<Cursor*>(user);
    if (bytes <= 0 || c->position >= c->size) return 0;
    std::int64_t got = -1;
    try {  // nothing is thrown through libsndfile
      got = c->file->Read(c->position, into, std::min<std::int64_t>(bytes, c->size - c->position));
    } catch (...) {
    }
    if (got < 0) {
      c->failed = true;
      return 0;
    }
    c->position += got;
    return got;
  };
  io.tell = [](void* user) -> sf_count_t { return static_cast<Cursor*>(user)->position; };
  return io;
}

struct AskCursor {
  SongFile* file = nullptr;
  std::int64_t size = 0;
  std::int64_t position = 0;
  bool failed = false;
};

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Says, while it lives, since when a call on a file waits.
class Waiting {
 public:
  explicit Waiting(std::atomic<std::int64_t>* since) : since_(since) {
    if (since_) since_->store(NowNs(), std::memory_order_release);
  }
  ~Waiting() {
    if (since_) since_->store(0, std::memory_order_release);
  }
  Waiting(const Waiting&) = delete;
  Waiting& operator=(const Waiting&) = delete;

 private:
  std::atomic<std::int64_t>* since_;
};

// Frees songs into the graveyard instead of on the thread dropping the last handle.
struct Burier {
  std::shared_ptr<SongGraveyard> graveyard;
  void operator()(SongAudio* audio) const { graveyard->Bury(audio); }
};

}  // namespace

std::int64_t FramesHeld(const std::filesystem::path& file, std::int64_t headerFrames, int format) {
  if (headerFrames >= 0 && headerFrames < SF_COUNT_MAX) return headerFrames;
  try {
    auto opened = DiskSongFiles()->Open(file);
    return FramesHeld(*opened, headerFrames, format);
  } catch (const std::exception&) {
    return -1;
  }
}

std::int64_t FramesHeld(SongFile& file, std::int64_t headerFrames, int format) {
  if (headerFrames >= 0 && headerFrames < SF_COUNT_MAX) return headerFrames;
  if ((format & SF_FORMAT_TYPEMASK) != SF_FORMAT_OGG || (format & SF_FORMAT_SUBMASK) != SF_FORMAT_VORBIS) return -1;
  const std::int64_t size = file.Size();
  if (size <= 0) return -1;
  std::vector<unsigned char> tail(static_cast<std::size_t>(std::min<std::int64_t>(size, kOggTailBytes)));
  const auto want = static_cast<std::int64_t>(tail.size());
  for (std::int64_t got = 0; got < want;) {
    const std::int64_t n = file.Read(size - want + got, tail.data() + got, want - got);
    if (n <= 0) return -1;
    got += n;
  }
  return LastGranule(tail);
}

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
  return origin < 0 ? -1 : origin * kBlock;
}

std::int64_t SongAudio::Read(std::int64_t first, std::int64_t frames, float* left, float* right) const {
  const std::int16_t* data = Samples();
  const std::int64_t end = data ? frames_ : 0;
  const int channels = Channels();
  std::int64_t got = 0;
  for (std::int64_t i = 0; i < frames;) {
    const std::int64_t f = first + i;
    std::int64_t n = frames - i;
    bool decoded = false;
    if (f < 0) {
      n = std::min(n, -f);
    } else if (f < end) {
      const std::int64_t block = f / kBlock;
      n = std::min({n, (block + 1) * kBlock - f, end - f});
      decoded = BlockOrigin(block) >= 0;
    }
    if (!decoded) {
      std::fill_n(left + i, n, 0.0f);
      std::fill_n(right + i, n, 0.0f);
    } else if (channels == 1) {
      for (std::int64_t k = 0; k < n; ++k) left[i + k] = right[i + k] = data[f + k] * kScale;
      got += n;
    } else {
      for (std::int64_t k = 0; k < n; ++k) {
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
  audio->buried_ = head_.load();
  while (!head_.compare_exchange_weak(audio->buried_, audio)) {
  }
  // Buried after Close: no worker will come for it.
  if (closed_.load()) FreeAll();
}

void SongGraveyard::FreeAll() {
  SongAudio* audio = head_.exchange(nullptr);
  while (audio) {
    SongAudio* next = audio->buried_;
    delete audio;
    audio = next;
  }
}

void SongGraveyard::Close() {
  closed_.store(true);
  FreeAll();
}

// ---------------------------------------------------------------------------

SongBytes::SongBytes(std::unique_ptr<SongFile> file)
    : file_(std::move(file)), size_(std::max<std::int64_t>(0, file_->Size())),
      pieces_(static_cast<std::size_t>((size_ + kPieceBytes - 1) / kPieceBytes)) {}

std::int64_t SongBytes::Read(std::int64_t offset, void* into, std::int64_t bytes) {
  auto* out = static_cast<unsigned char*>(into);
  std::int64_t done = 0;
  bytes = std::min(bytes, size_ - offset);
  while (done < bytes) {
    const std::int64_t at = offset + done;
    const std::int64_t index = at / kPieceBytes;
    if (!pieces_[static_cast<std::size_t>(index)].data && !Fetch(index)) return done > 0 ? done : -1;
    const Piece& piece = pieces_[static_cast<std::size_t>(index)];
    const std::int64_t within = at - index * kPieceBytes;
    const std::int64_t n = std::min(bytes - done, piece.bytes - within);
    if (n <= 0) break;  // the file is shorter than it was when opened
    std::copy_n(piece.data.get() + within, n, out + done);
    done += n;
  }
  return done;
}

bool SongBytes::Fetch(std::int64_t index) {
  const auto pieces = static_cast<std::int64_t>(pieces_.size());
  std::int64_t count = 1;
  if (index == next_) {
    while (count < kRunPieces && index + count < pieces && !pieces_[static_cast<std::size_t>(index + count)].data) {
      ++count;
    }
  }
  const std::int64_t first = index * kPieceBytes;
  const std::int64_t want = std::min(count * kPieceBytes, size_ - first);
  run_.resize(static_cast<std::size_t>(want));
  std::int64_t got = 0;
  {
    const Waiting waiting(waitingSince_);
    while (got < want) {
      const std::int64_t n = file_->Read(first + got, run_.data() + got, want - got);
      if (n < 0) return false;
      if (n == 0) break;
      got += n;
    }
  }
  // The pieces read longest ago go first.
  while (!held_.empty() && static_cast<std::int64_t>(held_.size() + count) * kPieceBytes > kMaxFileBytes) {
    Piece& old = pieces_[static_cast<std::size_t>(held_.front())];
    old.data.reset();
    old.bytes = 0;
    held_.pop_front();
  }
  for (std::int64_t i = 0; i < count; ++i) {
    Piece& piece = pieces_[static_cast<std::size_t>(index + i)];
    piece.bytes = std::clamp<std::int64_t>(got - i * kPieceBytes, 0, kPieceBytes);
    piece.data = std::make_unique<unsigned char[]>(static_cast<std::size_t>(std::max<std::int64_t>(piece.bytes, 1)));
    std::copy_n(run_.data() + i * kPieceBytes, piece.bytes, piece.data.get());
    held_.push_back(index + i);
  }
  next_ = index + count;
  return true;
}

// ---------------------------------------------------------------------------

SongDecoder::SongDecoder(std::shared_ptr<SongAudio> audio, SongFile& file, int outputRate, std::int64_t origin)
    : audio_(std::move(audio)), source_(file), outputRate_(outputRate), origin_(origin), next_(origin),
      published_(origin / kBlock) {}

void SongDecoder::Restart(std::int64_t origin) {
  origin_ = origin;
  next_ = origin;
  published_ = origin / kBlock;
  positioned_ = false;
}

SongDecoder::~SongDecoder() {
  if (file_) sf_close(File(file_));
  if (converter_) src_delete(Converter(converter_));
}

SongDecoder::Answer SongDecoder::Ask(SongFile& file, const std::filesystem::path& name) {
  Answer answer;
  AskCursor cursor{&file, file.Size()};
  SF_VIRTUAL_IO io = VirtualIo<AskCursor>();
  SF_INFO info{};
  SNDFILE* sf = sf_open_virtual(&io, SFM_READ, &info, &cursor);
  if (!sf) {
    answer.error = "cannot decode the audio file " + name.string() + ": " +
                   (cursor.failed ? std::string("it cannot be read") : std::string(sf_strerror(nullptr)));
    return answer;
  }
  sf_close(sf);
  if (info.samplerate <= 0 || info.channels <= 0 || info.channels > 64 || info.frames < 0) {
    answer.error = "the audio file " + name.string() + " has an unusable header";
    return answer;
  }
  answer.frames = FramesHeld(file, info.frames, info.format);
  if (answer.frames < 0) answer.error = "the audio file " + name.string() + " is damaged: its length cannot be read";
  answer.rate = info.samplerate;
  answer.channels = info.channels;
  return answer;
}

bool SongDecoder::Prepare(SongAudio& audio, const Answer& answer, int outputRate, std::string& error) {
  const std::string name = audio.File().string();
  auto fail = [&](const std::string& why) {
    error = why;
    audio.failed_.store(true, std::memory_order_release);
    audio.done_.store(true, std::memory_order_release);
    return false;
  };
  if (!answer.error.empty()) return fail(answer.error);
  const std::int64_t held = answer.frames;
  SF_INFO info{};
  info.samplerate = answer.rate;
  info.channels = answer.channels;
  const double ratio = static_cast<double>(outputRate) / info.samplerate;
  const double expected = std::ceil(static_cast<double>(held) * ratio) + 64.0;
  if (expected > static_cast<double>(kMaxFrames)) return fail("the audio file " + name + " is too long to play");
  const auto frames = static_cast<std::int64_t>(expected);
  const int channels = std::min(info.channels, 2);
  const std::int64_t blocks = (frames + kBlock - 1) / kBlock;
  audio.storage_.reset(new (std::nothrow) std::int16_t[static_cast<std::size_t>(frames * channels)]);
  audio.blocks_.reset(new (std::nothrow) std::atomic<std::int32_t>[static_cast<std::size_t>(blocks)]);
  if (!audio.storage_ || !audio.blocks_) {
    audio.storage_.reset();
    audio.blocks_.reset();
    return fail("not enough memory for the audio of " + name);
  }
  for (std::int64_t b = 0; b < blocks; ++b) audio.blocks_[b].store(-1, std::memory_order_relaxed);
  audio.frames_ = frames;
  audio.fileRate_ = info.samplerate;
  audio.fileFrames_ = held;
  audio.channels_.store(channels, std::memory_order_release);
  audio.data_.store(audio.storage_.get(), std::memory_order_release);
  return true;
}

void SongDecoder::Fail(const std::string& why) {
  error_ = why;
  audio_->failed_.store(true, std::memory_order_release);
  audio_->done_.store(true, std::memory_order_release);
}

bool SongDecoder::Open() {
  SongAudio& audio = *audio_;
  const std::string name = audio.File().string();
  cursor_ = Cursor{&source_, source_.Size()};
  SF_VIRTUAL_IO io = VirtualIo<Cursor>();
  SF_INFO info{};
  SNDFILE* sf = sf_open_virtual(&io, SFM_READ, &info, &cursor_);
  if (!sf) {
    Fail("cannot decode the audio file " + name + ": " +
         (cursor_.failed ? std::string("it cannot be read") : std::string(sf_strerror(nullptr))));
    return false;
  }
  file_ = sf;
  if (info.samplerate != audio.fileRate_ || info.channels > 64 || std::min(info.channels, 2) != audio.Channels()) {
    Fail("the audio file " + name + " changed while it was played");
    return false;
  }
  fileChannels_ = info.channels;
  channels_ = audio.Channels();
  fileFrames_ = audio.fileFrames_;
  ogg_ = (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG;
  ratio_ = static_cast<double>(outputRate_) / info.samplerate;
  if (info.samplerate != outputRate_) {
    int error = 0;
    converter_ = src_new(SRC_SINC_MEDIUM_QUALITY, channels_, &error);
    if (!converter_) {
      Fail("cannot convert the sample rate of " + name + ": " + src_strerror(error));
      return false;
    }
  }
  in_.resize(static_cast<std::size_t>(kChunkFrames * fileChannels_));
  kept_.resize(static_cast<std::size_t>(kChunkFrames * channels_));
  out_.resize(static_cast<std::size_t>((std::ceil(kChunkFrames * ratio_) + 256) * channels_));
  return true;
}

void SongDecoder::Position() {
  positioned_ = true;
  endOfInput_ = false;
  skip_ = 0;
  std::int64_t input = origin_;
  if (converter_) {
    // The output frames of a whole decode fall on input positions n / ratio:
    // starting the converter on a multiple of q input frames (ratio = p / q)
    // puts its output frames on the same positions, p output frames per q.
    const std::int64_t divisor = std::gcd<std::int64_t>(outputRate_, audio_->fileRate_);
    const std::int64_t p = outputRate_ / divisor;
    const std::int64_t q = audio_->fileRate_ / divisor;
    const std::int64_t lead = kLeadInFrames * std::max<std::int64_t>(1, (q + p - 1) / p);
    input = std::max<std::int64_t>(0, origin_ * q / p - lead) / q * q;
    skip_ = origin_ - input * p / q;
    src_reset(Converter(converter_));
  }
  sf_count_t seek = input;
  if (ogg_) seek = std::max<sf_count_t>(0, std::min<sf_count_t>(input, fileFrames_ - kOggTailFrames));
  // A place the file does not reach (its header promised more) is silence.
  if (sf_seek(File(file_), seek, SEEK_SET) != seek) endOfInput_ = true;
  for (sf_count_t left = input - seek; left > 0 && !endOfInput_;) {
    const sf_count_t got = sf_readf_float(File(file_), in_.data(), std::min<sf_count_t>(left, kChunkFrames));
    if (got <= 0) endOfInput_ = true;
    left -= std::max<sf_count_t>(got, 0);
  }
}

void SongDecoder::Publish() {
  SongAudio& audio = *audio_;
  const auto origin = static_cast<std::int32_t>(origin_ / kBlock);
  for (;; ++published_) {
    const std::int64_t start = published_ * kBlock;
    const std::int64_t end = std::min(start + kBlock, audio.frames_);
    if (start >= audio.frames_ || end > next_) return;
    if (audio.blocks_[published_].load(std::memory_order_relaxed) >= 0) continue;
    audio.blocks_[published_].store(origin, std::memory_order_release);
    ++audio.blocksDecoded_;
  }
}

std::int64_t SongDecoder::Unpublished(std::int64_t limit) const {
  for (std::int64_t block = next_ / kBlock; block * kBlock < limit; ++block) {
    if (audio_->BlockOrigin(block) >= 0) return std::max(next_, block * kBlock);
  }
  return limit;
}

bool SongDecoder::Append(const float* frames, std::int64_t count, std::int64_t limit) {
  const std::int64_t dropped = std::min(count, skip_);
  skip_ -= dropped;
  frames += dropped * channels_;
  count = std::min(count - dropped, limit - next_);
  const std::int64_t free = count > 0 ? Unpublished(next_ + count) - next_ : count;
  if (free > 0) {
    std::int16_t* out = audio_->storage_.get() + next_ * channels_;
    for (std::int64_t i = 0; i < free * channels_; ++i) out[i] = ToSample(frames[i]);
    next_ += free;
    Publish();
  }
  return free == count && next_ < limit;
}

void SongDecoder::EndAt(std::int64_t limit) {
  limit = Unpublished(std::min(limit, audio_->frames_));
  if (next_ < limit) {
    std::fill(audio_->storage_.get() + next_ * channels_, audio_->storage_.get() + limit * channels_, 0);
    next_ = limit;
  }
  Publish();
}

bool SongDecoder::Step(std::int64_t limit) {
  if (audio_->Done() || !audio_->Samples()) return false;
  try {
    return Decode(std::min(limit, audio_->frames_));
  } catch (const std::exception& e) {
    Fail("cannot decode the audio file " + audio_->File().string() + ": " + e.what());
    return false;
  }
}

bool SongDecoder::Decode(std::int64_t limit) {
  if (next_ >= limit) return false;
  if (!file_ && !Open()) return false;
  if (!positioned_) Position();
  sf_count_t got = 0;
  if (!endOfInput_) {
    const sf_count_t chunk = next_ == origin_ ? kFirstChunkFrames : kChunkFrames;
    got = sf_readf_float(File(file_), in_.data(), chunk);
    if (got < 0) got = 0;
    if (cursor_.failed) {
      Fail("cannot decode the audio file " + audio_->File().string() + ": it cannot be read");
      return false;
    }
    if (sf_error(File(file_)) != SF_ERR_NO_ERROR) {
      Fail("cannot decode the audio file " + audio_->File().string() + ": " + sf_strerror(File(file_)));
      return false;
    }
    if (got < chunk) endOfInput_ = true;
  }
  // Only the first two channels are played.
  const float* frames = in_.data();
  if (fileChannels_ != channels_) {
    for (sf_count_t i = 0; i < got; ++i) {
      for (int c = 0; c < channels_; ++c) kept_[i * channels_ + c] = in_[i * fileChannels_ + c];
    }
    frames = kept_.data();
  }
  if (!converter_) {
    if (!Append(frames, got, limit)) return false;
  } else {
    SRC_DATA data{};
    data.data_in = frames;
    data.input_frames = static_cast<long>(got);
    data.src_ratio = ratio_;
    data.end_of_input = endOfInput_ ? 1 : 0;
    // The converter keeps some input back; with the end of input it gives all of it.
    for (int guard = 0; guard < 64; ++guard) {
      data.data_out = out_.data();
      data.output_frames = static_cast<long>(out_.size() / static_cast<std::size_t>(channels_));
      if (int error = src_process(Converter(converter_), &data)) {
        Fail("cannot convert the sample rate of " + audio_->File().string() + ": " + src_strerror(error));
        return false;
      }
      if (!Append(out_.data(), data.output_frames_gen, limit)) return false;
      data.data_in += data.input_frames_used * channels_;
      data.input_frames -= data.input_frames_used;
      if (data.input_frames <= 0 && (!endOfInput_ || data.output_frames_gen == 0)) break;
    }
  }
  if (endOfInput_) {
    EndAt(limit);
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------

void SongFailures::Record(const std::filesystem::path& file, const std::string& why, bool noAnswer) {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&](const Entry& e) { return e.file == file; });
  entries_.push_back({file, why, noAnswer});
}

void SongFailures::Answered(const std::filesystem::path& file, const std::string& error) {
  std::lock_guard lock(mutex_);
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.file == file; });
  if (it == entries_.end() || !it->noAnswer) return;
  if (error.empty()) {
    entries_.erase(it);
  } else {
    *it = {file, error, false};
  }
}

std::string SongFailures::Find(const std::filesystem::path& file) const {
  std::lock_guard lock(mutex_);
  for (const Entry& e : entries_) {
    if (e.file == file) return e.why;
  }
  return {};
}

bool SongFailures::ForWantOfAnswer(const std::filesystem::path& file) const {
  std::lock_guard lock(mutex_);
  return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.file == file && e.noAnswer; });
}

// ---------------------------------------------------------------------------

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

SongAudioCache::SongAudioCache(int outputRate, std::function<void()> progress, std::shared_ptr<SongFiles> files)
    : outputRate_(outputRate), progress_(std::move(progress)), files_(files ? std::move(files) : DiskSongFiles()),
      handover_(std::make_shared<Handover>()) {
  doorbell_->cache = this;
  worker_ = std::thread(&SongAudioCache::Run, this);
}

void SongAudioCache::Doorbell::Ring() {
  std::lock_guard bell(mutex);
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
  worker_.join();
  for (const auto& lane : lanes_) lane->Quit();
  for (const auto& lane : lanes_) lane->End(std::chrono::milliseconds(100));
  lanes_.clear();
  unanswered_.clear();
  {
    std::lock_guard lock(mutex_);
    kept_.clear();
  }
  // Handles still held elsewhere free their songs where they are dropped.
  graveyard_->Close();
}

void SongAudioCache::Keep(const std::vector<Source>& songs) {
  std::vector<std::shared_ptr<SongAudio>> dropped;  // released after the lock
  {
    std::lock_guard lock(mutex_);
    std::vector<Kept> next;
    for (const auto& s : songs) {
      auto same = [&](const Kept& k) { return k.audio && k.audio->Song() == s.song; };
      if (std::any_of(next.begin(), next.end(), same)) continue;
      auto it = std::find_if(kept_.begin(), kept_.end(), same);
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

void SongAudioCache::Failed(const SongAudio& audio, const std::string& error, bool noAnswer) {
  kit::Log(kit::LogLevel::Warning, "engine", error);
  failures_->Record(audio.File(), error, noAnswer);
}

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
      }
      if (!answer.error.empty()) bytes.reset();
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
  told->cv.wait_for(lock, wait, [&] { return told->error.has_value(); });
  return told->error;
}

std::optional<std::string> SongAudioCache::Look(const std::filesystem::path& file,
                                                std::chrono::milliseconds wait) const {
  {
    // A kept song of the file whose file answered: nothing to ask.
    std::lock_guard lock(mutex_);
    for (const Kept& k : kept_) {
      if (k.audio->File() == file && k.audio->Samples() && !k.audio->Failed()) return std::string();
    }
  }
  auto entry = handover_->Begin(file);
  return LookAt(files_, file, wait,
                [file, failures = failures_, handover = handover_, bell = doorbell_, entry](
                    const SongDecoder::Answer& answer, std::unique_ptr<SongBytes> bytes) {
                  if (bytes || !answer.error.empty()) failures->Answered(file, answer.error);
                  handover->Finish(entry, answer, std::move(bytes));
                  bell->Ring();  // a kept song it failed may be decoded anew
                });
}

// ---------------------------------------------------------------------------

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
        const Waiting waiting(&lane->waitingSince);
        bytes = std::make_unique<SongBytes>(files->Open(audio.File()));
      }
      bytes->Watch(&lane->waitingSince);
      answer = SongDecoder::Ask(*bytes, audio.File());
    } catch (const std::exception& e) {
      answer.error = "cannot decode the audio file " + audio.File().string() + ": " + e.what();
    }
  }
  if (!answer.error.empty()) bytes.reset();
  failures->Answered(audio.File(), answer.error);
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
    if (bytes && !audio.Done()) error = Step(decoders, *bytes, work, outputRate);
    if (!error.empty()) {
      kit::Log(kit::LogLevel::Warning, "engine", error);
      failures->Record(audio.File(), error, false);
    } else if (bytes && audio.Failed()) {
      // A read held up past the deadline, which failed the song, answered after all.
      failures->Answered(audio.File(), std::string());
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
                                 int outputRate) {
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
  for (const auto& audio : unanswered_) {
    if (!failures_->ForWantOfAnswer(audio->File())) return false;  // answered since
  }
  for (const auto& lane : lanes_) {
    const bool kept =
        std::any_of(kept_.begin(), kept_.end(), [&](const Kept& k) { return k.audio.get() == lane->audio.get(); });
    if (!kept && (!lane->told || lane->exited.load(std::memory_order_acquire))) return false;  // to end, or to join
  }
  const std::int64_t heldUp = NowNs() - std::chrono::duration_cast<std::chrono::nanoseconds>(kHeldUp).count();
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

bool SongAudioCache::Tend(const std::vector<Kept>& kept, std::chrono::steady_clock::time_point& due) {
  const auto now = std::chrono::steady_clock::now();
  const std::int64_t nowNs = NowNs();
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
  std::erase_if(unanswered_, [&](const auto& audio) { return !isKept(audio.get()); });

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
    }
    if (audio.Done()) continue;
    if (!audio.Samples()) {
      std::string error;
      if (lane->answered.load(std::memory_order_acquire)) {
        if (!SongDecoder::Prepare(audio, lane->answer, outputRate_, error)) {
          Failed(audio, error);
          finished = true;
        }
      } else if (now - lane->asked >= kFileAnswerTimeout) {
        Failed(audio, NoAnswerReason(audio.File()), true);
        audio.failed_.store(true, std::memory_order_release);
        audio.done_.store(true, std::memory_order_release);
        unanswered_.push_back(k.audio);
        finished = true;
      } else {
        due = std::min(due, lane->asked + kFileAnswerTimeout);
      }
      continue;
    }
    if (lane->working.load(std::memory_order_acquire)) {
      const std::int64_t since = lane->waitingSince.load(std::memory_order_acquire);
      if (since != 0 &&
          nowNs - since >= std::chrono::duration_cast<std::chrono::nanoseconds>(kFileAnswerTimeout).count()) {
        Failed(audio, NoAnswerReason(audio.File()), true);
        audio.failed_.store(true, std::memory_order_release);
        audio.done_.store(true, std::memory_order_release);
        unanswered_.push_back(k.audio);
        finished = true;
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
      // A song failed for want of an answer whose file answered since is
      // decoded anew, from a fresh open.
      for (Kept& k : kept_) {
        auto it = std::find(unanswered_.begin(), unanswered_.end(), k.audio);
        if (it == unanswered_.end() || failures_->ForWantOfAnswer(k.audio->File())) continue;
        unanswered_.erase(it);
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
    if (auto work = Choose(kept)) {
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
    } else {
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
