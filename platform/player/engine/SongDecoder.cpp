#include "engine/SongDecoder.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numeric>
#include <stdexcept>

#include <samplerate.h>
#include <sndfile.h>

#include "engine/SongAudio.h"

namespace vand::player {
namespace {

// Input frames decoded in a step: fewer in a stretch's first step, so the
// first frames of a new place are there soon.
constexpr sf_count_t kChunkFrames = 8192;
constexpr sf_count_t kFirstChunkFrames = 4096;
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
    answer.readFailed = cursor.failed;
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

}  // namespace vand::player
