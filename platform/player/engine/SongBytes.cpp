/*
 * Serves a song file's bytes from fixed-size pieces read once each: Read copies out of held pieces
 * and calls Fetch for any that are missing. Fetch reads one piece, or a run of up to kRunPieces
 * when the request goes on where the last fetch ended, with the file's wait shown through the
 * watch while it blocks. It then drops the oldest held pieces so that no more than kMaxFileBytes
 * stay held. pieces_, held_, next_ and run_ carry this state between calls.
 */
#include "engine/SongBytes.h"

#include <algorithm>

namespace vand::player {

std::int64_t SteadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A negative size counts as 0, so there are no pieces; the count rounds up, e.g. 40 KiB makes 3
// pieces of 16 KiB.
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
    // A failed read fails the call: a short count would be taken for the file's end.
    if (!pieces_[static_cast<std::size_t>(index)].data && !Fetch(index)) return -1;
    const Piece& piece = pieces_[static_cast<std::size_t>(index)];
    const std::int64_t within = at - index * kPieceBytes;
    // A piece holds fewer than kPieceBytes when it is the file's last or was read short, so n can
    // reach 0 inside it.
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
  // A run grows only over pieces not already held. With next_ 5, pieces 6 and 7 missing and 8
  // held, count becomes 3.
  if (index == next_) {
    while (count < kRunPieces && index + count < pieces && !pieces_[static_cast<std::size_t>(index + count)].data) {
      ++count;
    }
  }
  const std::int64_t first = index * kPieceBytes;
  // The run stops at the file's size, e.g. 8 KiB for piece 2 of a 40 KiB file.
  const std::int64_t want = std::min(count * kPieceBytes, size_ - first);
  run_.resize(static_cast<std::size_t>(want));
  std::int64_t got = 0;
  {
    // The watch's time is cleared when this scope ends, on the failing return as well.
    const WaitingOnFile waiting(waitingSince_);
    while (got < want) {
      const std::int64_t n = file_->Read(first + got, run_.data() + got, want - got);
      if (n < 0) return false;
      // The file ending early leaves the later pieces of the run short or empty.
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
    // At least one byte is allocated, so even an empty piece counts as held and Read stops on it
    // instead of fetching it again.
    piece.data = std::make_unique<unsigned char[]>(static_cast<std::size_t>(std::max<std::int64_t>(piece.bytes, 1)));
    std::copy_n(run_.data() + i * kPieceBytes, piece.bytes, piece.data.get());
    held_.push_back(index + i);
  }
  next_ = index + count;
  return true;
}

}  // namespace vand::player
