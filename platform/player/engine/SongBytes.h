#pragma once

// A song file's bytes, each read from the file once, for the song's
// decoders to read through.
//
// Threads: one thread at a time uses a SongBytes: the look that opened the
// file (its own thread), then the song's lane it is handed to. Its calls on
// the file block for as long as the file does not answer; while one waits,
// the watch it was given (Watch) says since when, for the cache's worker to
// read on its own thread.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "vand_pelorin/SongFiles.h"

namespace vand::player {

// The most bytes of a song's file held while it is decoded.
inline constexpr std::int64_t kMaxFileBytes = std::int64_t{32} << 20;

// The steady clock in ns, as the watches on file calls keep it.
std::int64_t SteadyNowNs();

// Says, while it lives, since when a call on a file waits (0 afterwards).
class WaitingOnFile {
 public:
  explicit WaitingOnFile(std::atomic<std::int64_t>* since) : since_(since) {
    if (since_) since_->store(SteadyNowNs(), std::memory_order_release);
  }
  ~WaitingOnFile() {
    if (since_) since_->store(0, std::memory_order_release);
  }
  WaitingOnFile(const WaitingOnFile&) = delete;
  WaitingOnFile& operator=(const WaitingOnFile&) = delete;

 private:
  std::atomic<std::int64_t>* since_;
};

// What is missing is read from the file in pieces of kPieceBytes, up to
// kRunPieces of them in one call when the reading goes on where the last one
// ended; at most kMaxFileBytes are held, the piece read longest ago going
// first.
class SongBytes final : public SongFile {
 public:
  static constexpr std::int64_t kPieceBytes = std::int64_t{16} << 10;
  static constexpr std::int64_t kRunPieces = 4;

  explicit SongBytes(std::unique_ptr<SongFile> file);
  // Where the calls on the file say since when they wait (steady clock, ns;
  // 0 between calls).
  void Watch(std::atomic<std::int64_t>* waitingSince) { waitingSince_ = waitingSince; }
  std::int64_t Size() const override { return size_; }
  std::int64_t Read(std::int64_t offset, void* into, std::int64_t bytes) override;

 private:
  struct Piece {
    std::unique_ptr<unsigned char[]> data;
    std::int64_t bytes = 0;
  };
  // Reads the piece from the file (and the run after it); false when it cannot be read.
  bool Fetch(std::int64_t piece);

  const std::unique_ptr<SongFile> file_;
  const std::int64_t size_;
  std::atomic<std::int64_t>* waitingSince_ = nullptr;
  std::vector<Piece> pieces_;
  std::deque<std::int64_t> held_;  // the pieces held, in the order read
  std::int64_t next_ = -1;         // the piece after the last read
  std::vector<unsigned char> run_;
};

}  // namespace vand::player
