#pragma once

// Where the engine reads its song files from: the disk, or a stand-in for
// tests and benchmarks that reads the disk as a slow share would, and can
// hold a file's opens and reads until it is released.
//
// Threads: any. Open and Read block as long as the file does not answer; the
// engine calls them only on threads that may wait (one of each song's own),
// never on the engine, render or GUI thread.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

namespace vand::player {

class SongFile {
 public:
  virtual ~SongFile() = default;
  // The file's size in bytes, as it was opened.
  virtual std::int64_t Size() const = 0;
  // Reads up to `bytes` at `offset` into `into`: how many were read (0 at
  // the end of the file), or -1 on an error.
  virtual std::int64_t Read(std::int64_t offset, void* into, std::int64_t bytes) = 0;
};

class SongFiles {
 public:
  virtual ~SongFiles() = default;
  // Opens `path` for reading; throws std::runtime_error saying why it cannot.
  virtual std::unique_ptr<SongFile> Open(const std::filesystem::path& path) = 0;
};

// The files on disk.
std::shared_ptr<SongFiles> DiskSongFiles();

// The files on disk, each read taking `perRead` plus its size at
// `bytesPerSecond` (0: no time), one read at a time over all files in the
// order asked, as from a slow share. It counts each file's opens and bytes read, and holds the
// opens and reads of a file told to hold until the file is released.
class SlowSongFiles final : public SongFiles {
 public:
  explicit SlowSongFiles(std::chrono::microseconds perRead = {}, double bytesPerSecond = 0.0);
  ~SlowSongFiles() override;
  std::unique_ptr<SongFile> Open(const std::filesystem::path& path) override;

  struct Counts {
    int opens = 0;
    std::int64_t reads = 0;
    std::int64_t bytes = 0;
  };
  Counts CountsOf(const std::filesystem::path& path) const;
  // From now on the file's opens and reads wait (one under way goes on)
  // until Release.
  void Hold(const std::filesystem::path& path);
  // From now on the file's reads that reach byte `fromByte` or past it wait
  // until Release; its opens and the reads before that byte go on.
  void Hold(const std::filesystem::path& path, std::int64_t fromByte);
  void Release(const std::filesystem::path& path);
  // Opens and reads of the file waiting because it is held.
  int Waiting(const std::filesystem::path& path) const;

 private:
  class File;
  struct PerFile {
    Counts counts;
    bool held = false;
    std::int64_t heldFrom = -1;  // reads reaching this byte wait (-1: none)
    int waiting = 0;
  };
  // Waits while the file is held (for a read, `bytes` from `offset`; an open: none).
  void Pass(const std::filesystem::path& path, std::int64_t offset = 0, std::int64_t bytes = 0);
  // Takes `time` of the disk, after the calls asked before.
  void Use(std::chrono::microseconds time);
  void Count(const std::filesystem::path& path, bool open, std::int64_t bytes);

  const std::chrono::microseconds perRead_;
  const double bytesPerSecond_;
  // One call at a time, in turn.
  std::mutex disk_;
  std::condition_variable turn_;
  std::uint64_t tickets_ = 0;
  std::uint64_t serving_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable released_;
  std::map<std::filesystem::path, PerFile> files_;
};

}  // namespace vand::player
