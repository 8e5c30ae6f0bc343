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
// order asked, as from a slow share. It counts each file's opens and bytes
// read, and holds the opens and reads of a file told to hold until the file
// is released.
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
  // Which calls on a held file wait: all, or only its reads (a share that
  // answers the open, then hangs).
  enum class Calls { All, Reads };
  // From now on the file's opens and reads (or only its reads) wait (one
  // under way goes on) until Release.
  void Hold(const std::filesystem::path& path, Calls calls = Calls::All);
  // From now on the file's reads that reach byte `fromByte` or past it wait
  // until Release; its opens and the reads before that byte go on.
  void Hold(const std::filesystem::path& path, std::int64_t fromByte);
  // What the calls that waited do once the file is released: go on; fail
  // (an open throws, a read gives -1), and so does every later read of the
  // file as opened before (a share back without its open files); or wait on
  // (calls the share lost) until a later release lets them go on or fail.
  // Opens made after the release go on.
  enum class Waited { GoOn, Fail, WaitOn };
  void Release(const std::filesystem::path& path, Waited waited = Waited::GoOn);
  // Opens and reads of the file waiting because it is held.
  int Waiting(const std::filesystem::path& path) const;

 private:
  class File;
  struct PerFile {
    Counts counts;
    bool held = false;
    std::int64_t heldFrom = -1;  // reads reaching this byte wait (-1: none)
    Calls calls = Calls::All;
    Waited waited = Waited::GoOn;  // as the last release told
    std::uint64_t releases = 0;
    std::uint64_t lostBefore = 0;  // reads of the file opened before this release fail
    int waiting = 0;
  };
  // Waits while the file's calls of this kind are held; false when the call
  // is to fail. `opened`: the releases of the file before it was opened;
  // for a read, `bytes` from `offset`.
  bool Pass(const std::filesystem::path& path, bool read, std::uint64_t opened, std::int64_t offset = 0,
            std::int64_t bytes = 0);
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
