/*
 * Whole-file reads and atomic writes on POSIX. WriteFileAtomically writes to a uniquely named
 * temporary file beside the target, flushes it, renames it over the target and then flushes the
 * folder. TemporaryFileName builds those names from the process id and a counter, and
 * TemporaryFileWriter parses the process id back out. RemoveStaleTemporaryFiles uses that parse
 * with ProcessRuns to delete leftovers whose writer has gone. ReadWholeFile reads a regular file
 * only after checking its size against a limit.
 */
#include "kit/File.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace kit {

namespace {

std::string ErrnoText(int err) { return std::generic_category().message(err); }

constexpr std::string_view kTemporarySuffix = ".tmp";

// A run of 1 to 10 decimal digits without a leading zero (a number the name builder wrote).
std::optional<long> Digits(std::string_view text) {
  // Leading zeros are refused so that only text std::to_string could have written is accepted. A
  // value too large for long makes from_chars fail, which gives nothing.
  if (text.empty() || text.size() > 10 || (text.size() > 1 && text.front() == '0')) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

void WriteAll(int fd, std::string_view bytes, const std::filesystem::path& tmp) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  // write may take fewer bytes than asked, so the loop advances by what was written. An
  // interrupted call is retried.
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("Cannot write \"" + tmp.string() + "\": " + ErrnoText(errno));
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

}  // namespace

void WriteFileAtomically(const std::filesystem::path& target, std::string_view bytes) {
  // The atomic counter keeps names distinct between threads, and the pid keeps them distinct
  // between processes; O_EXCL makes a clash fail rather than share a file.
  static std::atomic<unsigned> counter{0};
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  const std::filesystem::path tmp =
      folder / TemporaryFileName(target.filename().string(), static_cast<long>(::getpid()), counter.fetch_add(1));
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    throw std::runtime_error("Cannot save \"" + target.string() + "\": " + ErrnoText(errno));
  }
  // `closed` is set before close is called, so a failing close is not followed by a second close
  // in the handler.
  bool closed = false;
  try {
    WriteAll(fd, bytes, tmp);
    // The data is flushed before the rename, so the target is replaced only by contents already
    // written to disk.
    if (::fsync(fd) != 0) {
      throw std::runtime_error("Cannot save \"" + target.string() + "\": " + ErrnoText(errno));
    }
    closed = true;
    if (::close(fd) != 0) {
      throw std::runtime_error("Cannot save \"" + target.string() + "\": " + ErrnoText(errno));
    }
  } catch (...) {
    if (!closed) ::close(fd);
    ::unlink(tmp.c_str());
    throw;
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    // errno is saved because the unlink below may change it before the message is built.
    const int err = errno;
    ::unlink(tmp.c_str());
    throw std::runtime_error("Cannot save \"" + target.string() + "\": " + ErrnoText(err));
  }
  // Make the rename itself durable.
  const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder that cannot be opened or flushed is not reported, because the target has already been
  // replaced.
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
}

// Any errno other than ESRCH counts as running, so a writer whose state cannot be told keeps its
// file.
bool ProcessRuns(long pid) {
  // Signal 0 only asks: EPERM means it runs under another user.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

std::string TemporaryFileName(const std::string& targetName, long pid, unsigned counter) {
  return targetName + "." + std::to_string(pid) + "." + std::to_string(counter) + std::string(kTemporarySuffix);
}

std::optional<long> TemporaryFileWriter(std::string_view name) {
  // The name must be longer than ".tmp" alone. For "identity.json.4242.2.tmp", ".tmp" is stripped
  // first.
  if (name.size() <= kTemporarySuffix.size() || !name.ends_with(kTemporarySuffix)) return std::nullopt;
  name.remove_suffix(kTemporarySuffix.size());
  const auto counterDot = name.rfind('.');
  // "2" after the last dot is the counter and must be digits; what remains is
  // "identity.json.4242".
  if (counterDot == std::string_view::npos || !Digits(name.substr(counterDot + 1))) return std::nullopt;
  name = name.substr(0, counterDot);
  const auto pidDot = name.rfind('.');
  if (pidDot == std::string_view::npos || pidDot == 0) return std::nullopt;  // the target's name is not empty
  const std::optional<long> pid = Digits(name.substr(pidDot + 1));
  // Zero, negative values and values beyond int are refused, so kill never receives a group id or
  // a value that would wrap when cast to pid_t.
  if (!pid || *pid <= 0 || *pid > INT_MAX) return std::nullopt;
  return pid;
}

std::vector<std::filesystem::path> RemoveStaleTemporaryFiles(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> removed;
  std::error_code error;
  // An error while opening or stepping through the folder ends the loop, so an unreadable folder
  // gives whatever was removed so far, or nothing.
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::optional<long> writer = TemporaryFileWriter(it->path().filename().string());
    std::error_code typeError;
    // is_regular_file follows links, so symbolic links are excluded separately. A file whose
    // writer still runs is kept.
    if (!writer || !it->is_regular_file(typeError) || it->is_symlink(typeError) || ProcessRuns(*writer)) continue;
    std::error_code removeError;
    // A file that cannot be removed is passed over and not listed.
    if (std::filesystem::remove(it->path(), removeError)) removed.push_back(it->path());
  }
  return removed;
}

std::string ReadWholeFile(const std::filesystem::path& file, std::uintmax_t maxBytes) {
  std::error_code ec;
  // A missing file, a folder and a status error all give the same message.
  if (!std::filesystem::is_regular_file(file, ec)) {
    throw std::runtime_error("\"" + file.string() + "\" is not a readable file.");
  }
  const auto size = std::filesystem::file_size(file, ec);
  if (ec) throw std::runtime_error("Cannot read \"" + file.string() + "\": " + ec.message());
  // The size is checked before the buffer is allocated, so an oversized file is never read.
  if (size > maxBytes) {
    throw std::runtime_error("\"" + file.string() + "\" is too large (" + std::to_string(size) + " bytes).");
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("Cannot open \"" + file.string() + "\".");
  std::string text;
  text.resize(static_cast<std::size_t>(size));
  in.read(text.data(), static_cast<std::streamsize>(size));
  // A file that shrank after its size was taken leaves gcount short of that size.
  if (in.gcount() != static_cast<std::streamsize>(size)) {
    throw std::runtime_error("Cannot read \"" + file.string() + "\": the file changed while reading.");
  }
  return text;
}

}  // namespace kit
