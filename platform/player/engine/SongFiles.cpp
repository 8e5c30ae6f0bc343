/*
 * Provides the song files: Disk opens regular files read with pread, and SlowSongFiles wraps those
 * files to act like a slow share. Each open and read through SlowSongFiles first passes Pass,
 * which can hold it until Release or fail it. It then waits its turn in Use, sleeps for the cost
 * of the call, and is tallied in Count. Per-path state in files_ is guarded by mutex_, while Use
 * has its own lock and turn order. Hold and Release drive the gate, and CountsOf and Waiting
 * report on it.
 */
#include "vand_pelorin/SongFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

namespace vand::player {
namespace {

class DiskFile final : public SongFile {
 public:
  DiskFile(int fd, std::int64_t size) : fd_(fd), size_(size) {}
  ~DiskFile() override { ::close(fd_); }
  std::int64_t Size() const override { return size_; }
  std::int64_t Read(std::int64_t offset, void* into, std::int64_t bytes) override {
    for (;;) {
      // Interrupted reads are retried; a short count is returned as it is.
      const ssize_t got = ::pread(fd_, into, static_cast<std::size_t>(bytes), static_cast<off_t>(offset));
      if (got >= 0) return got;
      if (errno != EINTR) return -1;
    }
  }

 private:
  const int fd_;
  const std::int64_t size_;
};

class Disk final : public SongFiles {
 public:
  std::unique_ptr<SongFile> Open(const std::filesystem::path& path) override {
    int fd = -1;
    do {
      fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) throw std::runtime_error(std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      // errno is kept before close, which could change it.
      const int error = errno;
      ::close(fd);
      throw std::runtime_error(S_ISREG(st.st_mode) ? std::strerror(error) : "not a regular file");
    }
    return std::make_unique<DiskFile>(fd, static_cast<std::int64_t>(st.st_size));
  }
};

}  // namespace

std::shared_ptr<SongFiles> DiskSongFiles() {
  // One Disk serves every caller, made on the first call.
  static const auto disk = std::make_shared<Disk>();
  return disk;
}

// ---------------------------------------------------------------------------

class SlowSongFiles::File final : public SongFile {
 public:
  File(SlowSongFiles& files, std::filesystem::path path, std::unique_ptr<SongFile> disk, std::uint64_t opened)
      : files_(files), path_(std::move(path)), disk_(std::move(disk)), opened_(opened) {}
  std::int64_t Size() const override { return disk_->Size(); }
  std::int64_t Read(std::int64_t offset, void* into, std::int64_t bytes) override {
    // A read stopped at the gate fails like a disk error.
    if (!files_.Pass(path_, true, opened_, offset, bytes)) return -1;
    auto time = files_.perRead_;
    if (files_.bytesPerSecond_ > 0.0) {
      // The time grows with the bytes asked for: 64 KiB at 1,000,000 bytes per second adds 65,536
      // µs.
      time += std::chrono::microseconds(
          static_cast<std::int64_t>(static_cast<double>(bytes) * 1e6 / files_.bytesPerSecond_));
    }
    files_.Use(time);
    const std::int64_t got = disk_->Read(offset, into, bytes);
    files_.Count(path_, false, std::max<std::int64_t>(got, 0));
    return got;
  }

 private:
  SlowSongFiles& files_;
  const std::filesystem::path path_;
  const std::unique_ptr<SongFile> disk_;
  const std::uint64_t opened_;
};

SlowSongFiles::SlowSongFiles(std::chrono::microseconds perRead, double bytesPerSecond)
    : perRead_(perRead), bytesPerSecond_(bytesPerSecond) {}

SlowSongFiles::~SlowSongFiles() = default;

std::unique_ptr<SongFile> SlowSongFiles::Open(const std::filesystem::path& path) {
  if (!Pass(path, false, 0)) throw std::runtime_error(std::strerror(EIO));
  Use(perRead_);
  Count(path, true, 0);
  std::uint64_t opened = 0;
  {
    std::lock_guard lock(mutex_);
    // The release count at opening lets a later failing Release fail this file's reads. Opened at
    // 2, a failing Release makes releases and lostBefore 3, and since 2 < 3 the reads fail. A file
    // opened afterwards has 3 and passes.
    opened = files_[path].releases;
  }
  return std::make_unique<File>(*this, path, DiskSongFiles()->Open(path), opened);
}

void SlowSongFiles::Use(std::chrono::microseconds time) {
  std::unique_lock lock(disk_);
  // Tickets serve calls one at a time in arrival order; the sleep happens unlocked so new calls
  // can take tickets meanwhile.
  const std::uint64_t ticket = tickets_++;
  turn_.wait(lock, [&] { return serving_ == ticket; });
  lock.unlock();
  if (time.count() > 0) std::this_thread::sleep_for(time);
  lock.lock();
  ++serving_;
  lock.unlock();
  turn_.notify_all();
}

SlowSongFiles::Counts SlowSongFiles::CountsOf(const std::filesystem::path& path) const {
  std::lock_guard lock(mutex_);
  auto it = files_.find(path);
  return it == files_.end() ? Counts{} : it->second.counts;
}

// With Calls::Reads, opens still pass while the path is held.
void SlowSongFiles::Hold(const std::filesystem::path& path, Calls calls) {
  std::lock_guard lock(mutex_);
  files_[path].held = true;
  files_[path].calls = calls;
}

void SlowSongFiles::Hold(const std::filesystem::path& path, std::int64_t fromByte) {
  std::lock_guard lock(mutex_);
  files_[path].heldFrom = std::max<std::int64_t>(0, fromByte);
}

void SlowSongFiles::Release(const std::filesystem::path& path, Waited waited) {
  {
    std::lock_guard lock(mutex_);
    PerFile& file = files_[path];
    file.held = false;
    file.heldFrom = -1;
    file.waited = waited;
    ++file.releases;
    if (waited == Waited::Fail) file.lostBefore = file.releases;
  }
  released_.notify_all();
}

int SlowSongFiles::Waiting(const std::filesystem::path& path) const {
  std::lock_guard lock(mutex_);
  auto it = files_.find(path);
  return it == files_.end() ? 0 : it->second.waiting;
}

bool SlowSongFiles::Pass(const std::filesystem::path& path, bool read, std::uint64_t opened, std::int64_t offset,
                         std::int64_t bytes) {
  std::unique_lock lock(mutex_);
  PerFile& file = files_[path];
  if (read && opened < file.lostBefore) return false;
  // A read is held when it reaches heldFrom: heldFrom 1000 holds a read of 200 bytes at 900, since
  // 1100 > 1000.
  const bool reachesHeld = read && bytes > 0 && file.heldFrom >= 0 && offset + bytes > file.heldFrom;
  if (!reachesHeld && (!file.held || (!read && file.calls == Calls::Reads))) return true;
  ++file.waiting;
  const std::uint64_t releases = file.releases;
  // The wait ends at a release after this call began, unless that release asks to keep waiting.
  released_.wait(lock, [&] { return file.releases != releases && file.waited != Waited::WaitOn; });
  --file.waiting;
  // Only GoOn lets the call proceed; any other answer fails it.
  return file.waited == Waited::GoOn;
}

void SlowSongFiles::Count(const std::filesystem::path& path, bool open, std::int64_t bytes) {
  std::lock_guard lock(mutex_);
  Counts& counts = files_[path].counts;
  if (open) {
    ++counts.opens;
  } else {
    ++counts.reads;
    counts.bytes += bytes;
  }
}

}  // namespace vand::player
