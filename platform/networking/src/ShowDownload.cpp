#include "vand_networking_http/ShowDownload.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <numeric>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "Http.h"
#include "ShowFiles.h"
#include "kit/Log.h"
#include "vand_networking_http/Sha256.h"

namespace vand_download {

namespace fs = std::filesystem;
using namespace vand::networking;
using namespace vand::networking::detail;

namespace {

// A change log: listed as one, or named as one.
bool IsChangeLog(const ShowFile& file) {
  constexpr std::string_view kExtension = ".logdata";
  return file.kind == "LOG" || (file.path.size() > kExtension.size() && file.path.ends_with(kExtension));
}

// The callbacks record with every member optional.
class Reporter {
 public:
  explicit Reporter(std::shared_ptr<DownloadCallbacks> callbacks) : callbacks_(std::move(callbacks)) {}

  void StatusText(const std::string& text) const {
    if (callbacks_ && callbacks_->statusText) callbacks_->statusText(text);
  }
  void Status(const std::string& text) const {
    if (callbacks_ && callbacks_->status) callbacks_->status(text);
  }
  void Progress(const std::string& file, std::int64_t done, std::int64_t total) const {
    if (callbacks_ && callbacks_->progress) callbacks_->progress(file, done, total);
  }
  void Total(std::int64_t total) const {
    if (callbacks_ && callbacks_->total) callbacks_->total(total);
  }
  void KeptAside(const std::vector<CL::KeptCopy>& kept) const {
    if (callbacks_ && callbacks_->keptAside) callbacks_->keptAside(kept);
  }
  void KeptInstead(const std::vector<CL::KeptCopy>& kept) const {
    if (callbacks_ && callbacks_->keptInstead) callbacks_->keptInstead(kept);
  }
  // Refuses the staged show when the check throws; returns the change logs
  // of the plan that the check sets aside.
  std::set<std::string> Check(const StagedShow& show) const {
    if (!callbacks_ || !callbacks_->checkStaged) return {};
    Status("Checking the downloaded show...");
    std::vector<std::string> aside;
    try {
      aside = callbacks_->checkStaged(show);
    } catch (const std::exception& e) {
      throw DownloadException("The downloaded show cannot be used, so the show on this computer is kept. " +
                              std::string(e.what()));
    }
    std::set<std::string> logs;
    for (const std::string& path : aside) {
      if (std::any_of(show.staged.begin(), show.staged.end(),
                      [&](const ShowFile& file) { return file.path == path && IsChangeLog(file); })) {
        logs.insert(path);
      }
    }
    return logs;
  }

 private:
  std::shared_ptr<DownloadCallbacks> callbacks_;
};

[[noreturn]] void Fail(const std::string& message) { throw DownloadException(message); }

// After a file that cannot exist on this computer: no retry can help.
constexpr const char* kStaysUntilTheServerChanges =
    " The show on this computer stays as it is until the show server's file changes.";

// After a transfer that stopped: what stands, and what comes next.
constexpr const char* kTransferGoesOn =
    " The show on this computer is kept; the next start that reaches the show server goes on with the download "
    "where it stopped.";

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

bool IsRealFolder(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsRegularFile(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Makes `path` a real folder, removing whatever else stands there (a link is
// removed itself, never followed).
void MakeRealFolder(const fs::path& path) {
  if (IsRealFolder(path)) return;
  std::error_code error;
  fs::remove_all(path, error);
  fs::create_directory(path);
}

// The longest file name the file system of `folder` takes; 255 when it
// does not say.
std::size_t NameMax(const fs::path& folder) {
  const long most = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  return most > 0 ? static_cast<std::size_t>(most) : 255;
}

// Where a staged file is written while it arrives: beside it, as its name
// and ".part"; a name too long for that gets a short one derived from it.
fs::path PartOf(const fs::path& staged) {
  constexpr std::string_view kPart = ".part";
  const std::string name = staged.filename().string();
  if (name.size() + kPart.size() <= NameMax(staged.parent_path())) return fs::path(staged).concat(kPart);
  return staged.parent_path() / (".long-" + Sha256Hex(name).substr(0, 32) + std::string(kPart));
}

// The staging place of one file, its folders made real.
fs::path StagingPlace(const fs::path& staging, const std::string& path) {
  fs::path current = staging;
  const fs::path relative = fs::u8path(path);
  for (auto it = relative.begin(); it != relative.end(); ++it) {
    if (std::next(it) == relative.end()) break;
    current /= *it;
    MakeRealFolder(current);
  }
  return staging / relative;
}

// The SHA-256 of a file that is being written, computed on a thread of its
// own from what the writer has written so far (read back from the page
// cache), so hashing overlaps the transfer.
class GrowingFileHash {
 public:
  explicit GrowingFileHash(const fs::path& file) : fd_(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)) {
    if (fd_ < 0) throw std::runtime_error("Cannot read \"" + file.string() + "\": " + std::strerror(errno));
    thread_ = std::thread([this] { Run(); });
  }

  ~GrowingFileHash() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
    ::close(fd_);
  }

  // The file now holds `size` bytes.
  void Advance(std::int64_t size) {
    {
      std::lock_guard lock(mutex_);
      available_ = size;
    }
    changed_.notify_all();
  }

  // The digest of the file's first `size` bytes; waits until they are hashed.
  std::string Finish(std::int64_t size) {
    Advance(size);
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return hashed_ >= size || !error_.empty(); });
    if (!error_.empty()) throw std::runtime_error(error_);
    return hash_.HexDigest();
  }

 private:
  void Run() {
    std::vector<char> buffer(1 << 20);
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return stop_ || hashed_ < available_; });
      if (stop_) return;
      const std::int64_t from = hashed_;
      const auto want = static_cast<std::size_t>(std::min<std::int64_t>(available_ - from, buffer.size()));
      lock.unlock();
      ssize_t got = 0;
      do {
        got = ::pread(fd_, buffer.data(), want, from);
      } while (got < 0 && errno == EINTR);
      if (got > 0) hash_.Update(buffer.data(), static_cast<std::size_t>(got));
      lock.lock();
      if (got <= 0) {
        error_ = "Cannot read back a downloaded file.";
        done_.notify_all();
        return;
      }
      hashed_ += got;
      done_.notify_all();
    }
  }

  int fd_;
  Sha256 hash_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::condition_variable done_;
  std::int64_t available_ = 0;
  std::int64_t hashed_ = 0;
  bool stop_ = false;
  std::string error_;
  std::thread thread_;
};

// Whether a file staged by an earlier attempt is `file`; empty when *cancel
// stopped the check.
std::optional<bool> StagedFileMatches(const fs::path& staged, const ShowFile& file, const std::atomic<bool>* cancel) {
  std::error_code error;
  if (!IsRegularFile(staged) || fs::file_size(staged, error) != file.size || error) return false;
  try {
    const std::optional<std::string> sha = Sha256OfFile(staged, cancel);
    if (!sha) return std::nullopt;
    return *sha == file.sha256;
  } catch (const std::exception&) {
    return false;
  }
}

enum class Outcome { Staged, Cancelled };

// Fetches one file into "<staged>.part", resuming what an earlier attempt
// left, and renames it to `staged` once its size and checksum match.
Outcome FetchFile(Http& http, const std::string& url, const ShowFile& file, const fs::path& staged,
                  const std::atomic<bool>* cancel, const Reporter& reporter) {
  const fs::path part = PartOf(staged);
  const auto size = static_cast<std::int64_t>(file.size);
  std::int64_t offset = 0;
  if (IsRegularFile(part)) {
    std::error_code error;
    offset = static_cast<std::int64_t>(fs::file_size(part, error));
    if (error || offset > size) offset = 0;
  }
  for (bool restarted = false;; restarted = true) {
    StagedFile out(part, offset);
    auto hash = std::make_unique<GrowingFileHash>(part);
    hash->Advance(offset);  // what an earlier run left is hashed first
    reporter.Progress(file.path, offset, size);

    if (offset < size) {
      bool started = false;
      bool oversize = false;
      long unexpected = 0;
      BodySink sink;
      sink.write = [&](long status, std::int64_t rangeStart, std::string_view chunk) {
        if (!started) {
          started = true;
          if (status == 200 && out.Size() > 0) {
            // The server ignored the range: the whole file comes again.
            hash.reset();
            out.Restart();
            hash = std::make_unique<GrowingFileHash>(part);
          } else if (!(status == 200 || (status == 206 && rangeStart == out.Size()))) {
            unexpected = status;
            return false;
          }
        }
        if (out.Size() + static_cast<std::int64_t>(chunk.size()) > size) {
          oversize = true;
          return false;
        }
        out.Write(chunk);
        hash->Advance(out.Size());
        reporter.Progress(file.path, out.Size(), size);
        return true;
      };
      const HttpResponse response = http.Fetch(url, offset, sink, cancel);
      if (response.cancelled) return Outcome::Cancelled;
      if (oversize) {
        hash.reset();
        out.Close();
        std::error_code ignored;
        fs::remove(part, ignored);
        Fail(Quoted(file.path) + " is larger on the server than its file list says.");
      }
      if (unexpected != 0) {
        Fail("The show server answered " + Quoted(file.path) + " with status " + std::to_string(unexpected) + ".");
      }
      if (!response.Completed()) {
        if (response.status >= 400) {
          Fail("The show server answered " + Quoted(file.path) + " with status " + std::to_string(response.status) +
               ".");
        }
        std::string why = response.error;
        if (!why.ends_with('.')) why += '.';
        Fail("Downloading " + Quoted(file.path) + " failed: " + why + kTransferGoesOn);
      }
    }
    out.Close();
    if (out.Size() != size) {
      Fail("Downloading " + Quoted(file.path) + " ended after " + std::to_string(out.Size()) + " of " +
           std::to_string(size) + " bytes." + kTransferGoesOn);
    }
    if (hash->Finish(size) == file.sha256) {
      RenameInto(part, staged);
      return Outcome::Staged;
    }
    std::error_code ignored;
    fs::remove(part, ignored);
    if (restarted) Fail(Quoted(file.path) + " does not match its checksum on the server.");
    kit::Log(kit::LogLevel::Warning, "networking",
             "\"" + file.path + "\" did not match its checksum; downloading it again.");
    offset = 0;
  }
}

// Whether the show folder's file at `target` holds the bytes of `file`; a
// file that cannot be read does not.
bool HoldsSameBytes(const fs::path& target, const ShowFile& file) {
  std::error_code error;
  if (fs::file_size(target, error) != file.size || error) return false;
  try {
    return Sha256OfFile(target) == file.sha256;
  } catch (const std::exception&) {
    return false;
  }
}

// Before `file` (a change log) is put in place, a local file of other bytes at
// its place goes into the kept folder; `kept` collects where it went. Throws,
// the local file where it was.
void KeepLocalChangeLog(const fs::path& folder, const ShowFile& file, std::vector<CL::KeptCopy>& kept) {
  const fs::path target = folder / fs::u8path(file.path);
  if (CheckLocalPlace(folder, file.path) != Place::RegularFile || HoldsSameBytes(target, file)) return;
  CL::KeptCopy copy = CL::KeepAside(target, folder);
  copy.fileName = file.path;
  kept.push_back(std::move(copy));
}

// Puts the copies kept by this download back where they were, the last
// first; returns those that stay kept.
std::vector<CL::KeptCopy> PutBackKept(const fs::path& folder, const std::vector<CL::KeptCopy>& kept,
                                      bool keptFolderWasThere) {
  std::vector<CL::KeptCopy> left;
  for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
    try {
      CL::PutBack(*it, folder / fs::u8path(it->fileName), folder);
    } catch (const std::exception& e) {
      kit::Log(kit::LogLevel::Warning, "networking", e.what());
      left.insert(left.begin(), *it);
    }
  }
  if (!keptFolderWasThere) {
    std::error_code ignored;
    fs::remove(folder / fs::u8path(CL::kKeptFolder), ignored);  // only when empty
  }
  return left;
}

// Moves the staged file of `path` (a change log the check set aside) into
// the kept folder under its own file name. Throws, the staged file where it
// was.
CL::KeptCopy KeepFetchedChangeLog(const fs::path& folder, const fs::path& staging, const std::string& path) {
  const fs::path relative = fs::u8path(path);
  CL::KeptCopy copy = CL::KeepAside(staging / relative, folder, relative.filename().string());
  copy.fileName = path;
  return copy;
}

// Puts the staged change logs that this download kept aside back into the
// staging area, the last first; one that cannot go back stays kept (the
// server's bytes, so nothing of this computer is lost).
void PutBackFetched(const fs::path& folder, const fs::path& staging, const std::vector<CL::KeptCopy>& kept) {
  for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
    try {
      CL::PutBack(*it, staging / fs::u8path(it->fileName), folder);
    } catch (const std::exception& e) {
      kit::Log(kit::LogLevel::Warning, "networking", e.what());
    }
  }
}

// How a folder of the show is named for the user: "the folder "audio"", or
// "the show folder".
std::string FolderWords(const std::string& path) {
  const std::string parent = fs::u8path(path).parent_path().generic_string();
  return parent.empty() ? std::string("the show folder") : "the folder " + Quoted(parent);
}

// Why a file of the show could not be written at `path` (relative to the
// show folder; empty for the show folder itself), in words a user can act
// on; with `next`, what the user can do follows.
std::string WhyNotWritten(const std::string& path, int error, bool next = true) {
  switch (error) {
    case EACCES:
    case EPERM:
      return (path.empty() ? std::string("the show folder") : "it or " + FolderWords(path)) + " cannot be written." +
             (next ? " The next start tries again once it can be." : "");
    case EROFS:
    case EXDEV:  // its folder is mounted apart from the show folder, read-only as a rule
      return FolderWords(path) + " cannot be written." + (next ? " The next start tries again once it can be." : "");
    case ENOSPC:
    case EDQUOT:
      return std::string("the disk is full.") + (next ? " The next start tries again once there is room on it." : "");
    case ENAMETOOLONG:
    case EINVAL:
    case EILSEQ:  // a name the file system cannot hold
      return "the file system of the show folder cannot hold a file of that name (it answers \"" +
             std::string(std::strerror(error)) + "\")." + (next ? kStaysUntilTheServerChanges : "");
    default:
      return "the system answers \"" + std::string(std::strerror(error)) + "\"." +
             (next ? " The next start tries again." : "");
  }
}

// Empty when every name on the way to `path` fits the file system of the
// show folder (at most nameMax bytes); else why the file cannot exist here.
std::string NameTooLong(const std::string& path, std::size_t nameMax) {
  const fs::path relative = fs::u8path(path);
  for (auto it = relative.begin(); it != relative.end(); ++it) {
    const std::string name = it->string();
    if (name.size() <= nameMax) continue;
    const bool last = std::next(it) == relative.end();
    return Quoted(path) + " cannot be downloaded into the show folder: " +
           (last ? std::string("its name is ") : "the folder name " + Quoted(name) + " in its path is ") +
           std::to_string(name.size()) + " bytes long, and the file system of the show folder takes names of at most " +
           std::to_string(nameMax) + " bytes." + kStaysUntilTheServerChanges;
  }
  return {};
}

// The error number of a failed step on a file; 0 when it was no such step.
int ErrorNumberOf(const std::exception& e) {
  if (const auto* file = dynamic_cast<const FileError*>(&e)) return file->error;
  if (const auto* system = dynamic_cast<const std::system_error*>(&e)) return system->code().value();
  return 0;
}

// Puts staged files in place one by one, each replaced file set aside
// first, so that Undo can put the show folder back as it was: the replaced
// files where they were, the new ones and the folders made for them gone.
// What stood in place is set aside in a folder of the replaced files that
// no earlier install left files in: those are what a put-back that failed
// (or an install that ended mid-way) could not put back, and stay until a
// download is put in place whole.
class Installation {
 public:
  explicit Installation(fs::path folder) : folder_(std::move(folder)) {
    for (int n = 1;; ++n) {
      name_ = std::string(kReplacedFolder) + (n == 1 ? std::string() : " " + std::to_string(n));
      replaced_ = folder_ / fs::u8path(name_);
      std::error_code error;
      if (!fs::exists(replaced_, error) || (IsRealFolder(replaced_) && fs::is_empty(replaced_, error) && !error)) {
        break;
      }
    }
  }

  // The folder of the replaced files, as the show folder names it.
  const std::string& ReplacedName() const { return name_; }

  // Moves the staged file of `path` to its place in the show folder. Throws
  // naming the file as the show folder does, with what the user can do;
  // what stood at its place is still there then.
  void Replace(const fs::path& staging, const std::string& path) {
    try {
      ReplaceFile(staging, path);
    } catch (const std::exception& e) {
      const int error = ErrorNumberOf(e);
      if (error == 0) throw;
      throw std::runtime_error(Quoted(path) + " cannot be put in place: " + WhyNotWritten(path, error));
    }
  }

  // Puts back what Replace changed, the last first; returns a sentence for
  // each file that could not be put back (its old bytes stay set aside).
  std::vector<std::string> Undo() {
    std::vector<std::string> failed;
    for (auto it = steps_.rbegin(); it != steps_.rend(); ++it) {
      const fs::path target = folder_ / it->path;
      std::error_code error;
      if (it->setAside) {
        fs::rename(replaced_ / it->path, target, error);
      } else {
        fs::remove(target, error);
      }
      if (error) {
        failed.push_back(Quoted(it->path.generic_string()) +
                         " cannot be put back: " + WhyNotWritten(it->path.generic_string(), error.value(), false));
      }
    }
    steps_.clear();
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
      std::error_code ignored;
      fs::remove(*it, ignored);  // only when empty
    }
    made_.clear();
    if (failed.empty()) {
      std::error_code ignored;
      fs::remove_all(replaced_, ignored);
    }
    return failed;
  }

  // The show stands whole: what this install set aside goes, and so do the
  // files that earlier installs could not put back.
  void Commit() {
    std::error_code error;
    for (fs::directory_iterator it(folder_, error), end; !error && it != end; it.increment(error)) {
      std::error_code ignored;
      if (IsReplacedFolder(it->path().filename().string()) && IsRealFolder(it->path())) {
        fs::remove_all(it->path(), ignored);
      }
    }
  }

 private:
  struct Step {
    fs::path path;  // relative to the show folder
    bool setAside;  // a file stood there and is set aside
  };

  void ReplaceFile(const fs::path& staging, const std::string& path) {
    const fs::path relative = fs::u8path(path);
    const fs::path target = folder_ / relative;
    MakeFolders(target.parent_path());
    if (!IsRegularFile(target)) {
      RenameInto(staging / relative, target);
      steps_.push_back({relative, false});
      return;
    }
    const fs::path copy = replaced_ / relative;
    MakeFolders(copy.parent_path());
    std::error_code ignored;
    fs::remove(copy, ignored);
    const bool linked = SetAside(target, copy);
    try {
      RenameInto(staging / relative, target);
    } catch (const std::exception&) {
      if (linked) {
        fs::remove(copy, ignored);
      } else {
        RenameInto(copy, target);
      }
      throw;
    }
    steps_.push_back({relative, true});
  }

  // Makes `path` and its missing parents, noting each for Undo.
  void MakeFolders(const fs::path& path) {
    std::vector<fs::path> missing;
    for (fs::path p = path; !p.empty() && !fs::exists(p); p = p.parent_path()) missing.push_back(p);
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
      fs::create_directory(*it);
      made_.push_back(*it);
    }
  }

  fs::path folder_;
  std::string name_;
  fs::path replaced_;
  std::vector<Step> steps_;
  std::vector<fs::path> made_;
};

vand::ShowIdentity Run(const vand::ShowIdentity& identity, const Reporter& reporter, const std::atomic<bool>* cancel,
                       const DownloadPlan& plan) {
  auto cancelled = [cancel] { return cancel && cancel->load(); };
  if (plan.server.apiBase.empty()) Fail("No show server is set up.");
  if (plan.showFolder.empty()) Fail("The download has no show folder.");
  if (plan.showIdentifier.empty()) Fail("The download names no show.");
  if (std::string why = CheckFileList(plan.files); !why.empty()) Fail(why);

  reporter.StatusText("Checking files...");
  const fs::path folder = fs::u8path(plan.showFolder);
  fs::create_directories(folder);
  // A file that cannot exist here would fail every attempt: it is named
  // before anything is fetched.
  const std::size_t nameMax = NameMax(folder);
  for (const auto& file : plan.files) {
    if (std::string why = NameTooLong(file.path, nameMax); !why.empty()) Fail(why);
  }
  for (const auto& file : plan.files) {
    if (CheckLocalPlace(folder, file.path) == Place::Unsafe) {
      Fail(Quoted(file.path) + " cannot be placed in the show folder: a link or a folder stands in its way.");
    }
  }
  const std::int64_t total = std::accumulate(plan.files.begin(), plan.files.end(), std::int64_t(0),
                                             [](std::int64_t sum, const ShowFile& f) { return sum + f.size; });
  reporter.Total(total);

  const fs::path staging = folder / fs::u8path(kStagingFolder);
  // The staging area lies in the show folder: a file that cannot be written
  // there is named as the show folder names it.
  const auto staged = [&](const std::string& path, const std::function<void()>& step) {
    try {
      step();
    } catch (const DownloadException&) {
      throw;
    } catch (const std::exception& e) {
      const int error = ErrorNumberOf(e);
      if (error == 0) throw;
      Fail((path.empty() ? std::string("The show") : Quoted(path)) +
           " cannot be downloaded into the show folder: " + WhyNotWritten(path, error));
    }
  };
  staged({}, [&] { MakeRealFolder(staging); });
  Http http(plan.server);
  const std::string base = plan.server.apiBase + "shows/" + EscapeSegment(plan.showIdentifier) + "/files/";
  for (std::size_t i = 0; i < plan.files.size(); ++i) {
    if (cancelled()) return {};
    const ShowFile& file = plan.files[i];
    reporter.Status("Downloading " + std::to_string(i + 1) + " of " + std::to_string(plan.files.size()) + ": " +
                    file.path);
    bool stop = false;
    staged(file.path, [&] {
      const fs::path place = StagingPlace(staging, file.path);
      const std::optional<bool> matches = StagedFileMatches(place, file, cancel);
      if (!matches) {
        stop = true;
        return;
      }
      if (*matches) {
        reporter.Progress(file.path, static_cast<std::int64_t>(file.size), static_cast<std::int64_t>(file.size));
        return;
      }
      std::error_code ignored;
      fs::remove_all(place, ignored);
      stop = FetchFile(http, base + EscapePath(file.path), file, place, cancel, reporter) == Outcome::Cancelled;
    });
    if (stop) return {};
  }
  if (cancelled()) return {};
  const std::set<std::string> aside = reporter.Check(StagedShow{folder, staging, plan.files});
  if (cancelled()) return {};

  // Every file is staged and checked: put them in place. Each place is
  // checked and each local change log of other bytes kept aside before the
  // first file is replaced; a failure until then puts the kept ones back, so
  // the show folder holds the whole download or the show as it was.
  reporter.Status("Installing files...");
  DownloadRecord record = ReadRecord(folder);
  std::vector<CL::KeptCopy> kept;
  std::vector<CL::KeptCopy> keptInstead;
  const bool keptFolderWasThere = fs::exists(folder / fs::u8path(CL::kKeptFolder));
  const auto placed = [&](const ShowFile& file) { return aside.count(file.path) == 0; };
  try {
    for (const auto& file : plan.files) {
      if (placed(file) && CheckLocalPlace(folder, file.path) == Place::Unsafe) {
        Fail(Quoted(file.path) + " cannot be placed in the show folder: a link or a folder stands in its way.");
      }
    }
    for (const auto& file : plan.files) {
      if (placed(file) && IsChangeLog(file)) KeepLocalChangeLog(folder, file, kept);
    }
    for (const auto& file : plan.files) {
      if (!placed(file)) keptInstead.push_back(KeepFetchedChangeLog(folder, staging, file.path));
    }
  } catch (const std::exception& e) {
    PutBackFetched(folder, staging, keptInstead);
    const std::string keptText = CL::KeptCopiesText(PutBackKept(folder, kept, keptFolderWasThere));
    Fail("The downloaded show was not put in place, so the show on this computer is kept. " + std::string(e.what()) +
         (keptText.empty() ? "" : " " + keptText));
  }
  Installation installation(folder);
  try {
    for (const auto& file : plan.files) {
      if (!placed(file)) continue;
      installation.Replace(staging, file.path);
      const fs::path target = folder / fs::u8path(file.path);
      record[file.path] = RecordEntry{file.size, ModificationStamp(target), file.sha256};
    }
  } catch (const std::exception& e) {
    std::vector<std::string> notBack = installation.Undo();
    PutBackFetched(folder, staging, keptInstead);
    const std::vector<CL::KeptCopy> stillKept = notBack.empty() ? PutBackKept(folder, kept, keptFolderWasThere) : kept;
    const std::string keptText = CL::KeptCopiesText(stillKept);
    if (notBack.empty()) {
      Fail("The downloaded show was not put in place, so the show on this computer is as it was. " +
           std::string(e.what()) + (keptText.empty() ? "" : " " + keptText));
    }
    std::string why =
        "Only part of the downloaded show was put in place, and the show on this computer could not "
        "be put back as it was. " +
        std::string(e.what());
    for (const auto& line : notBack) why += " " + line;
    why += " The files it replaced are in the folder " + Quoted(installation.ReplacedName()) +
           " of the show folder, which is kept until a download of the show is put in place whole.";
    Fail(why + (keptText.empty() ? "" : " " + keptText));
  }
  installation.Commit();
  try {
    WriteRecord(folder, record);
  } catch (const std::exception& e) {
    kit::Log(kit::LogLevel::Warning, "networking", e.what());
  }
  std::error_code ignored;
  fs::remove_all(staging, ignored);
  if (!kept.empty()) {
    kit::Log(kit::LogLevel::Info, "networking", CL::KeptCopiesText(kept));
    reporter.KeptAside(kept);
  }
  if (!keptInstead.empty()) reporter.KeptInstead(keptInstead);
  reporter.StatusText("Done");
  return identity;
}

}  // namespace

}  // namespace vand_download

namespace vand::networking {

bool StagedShow::Brings(const std::string& path) const {
  return std::any_of(staged.begin(), staged.end(), [&](const ShowFile& file) { return file.path == path; });
}

std::filesystem::path StagedShow::Resolve(const std::string& path) const {
  return (Brings(path) ? stagingFolder : showFolder) / std::filesystem::u8path(path);
}

}  // namespace vand::networking

namespace vand_download {

vand::ShowIdentity PerformShowDownload(const vand::ShowIdentity& identity, std::shared_ptr<DownloadCallbacks> callbacks,
                                       const std::atomic<bool>* cancel, const std::string&, vand::ProductType,
                                       DownloadPlan* plan) {
  if (!plan) throw DownloadException("There is no download plan.");
  const Reporter reporter(std::move(callbacks));
  try {
    return Run(identity, reporter, cancel, *plan);
  } catch (const DownloadException&) {
    throw;
  } catch (const std::exception& e) {
    throw DownloadException(e.what());
  }
}

}  // namespace vand_download
