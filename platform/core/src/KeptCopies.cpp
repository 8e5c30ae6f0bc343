#include "CL/KeptCopies.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <utility>

#include "CL/ChangeLog.h"
#include "kit/File.h"

namespace CL {

namespace {

namespace fs = std::filesystem;

// Kept copies of one name, beyond which keeping another is refused.
constexpr int kMaxKeptNames = 1000;
constexpr std::string_view kExtension = ".logdata";

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// The file's bytes; nothing when it cannot be read.
std::optional<std::string> TryRead(const fs::path& file) {
  try {
    return kit::ReadWholeFile(file, ChangeLog::kMaxFileBytes);
  } catch (const std::runtime_error&) {
    return std::nullopt;
  }
}

void Remove(const fs::path& file) {
  std::error_code error;
  fs::remove(file, error);
  if (error) throw std::runtime_error(Quoted(file.filename().string()) + " cannot be removed: " + error.message());
}

// The text of a change log around its save time: what comes before the
// number of its first "modified" member and what follows it; nothing when it
// has none. (A quote inside a JSON string is escaped, so the member's name
// cannot be matched there.)
std::optional<std::pair<std::string_view, std::string_view>> AroundSaveTime(std::string_view text) {
  constexpr std::string_view kMember = "\"modified\":";
  const std::size_t at = text.find(kMember);
  if (at == std::string_view::npos) return std::nullopt;
  std::size_t from = at + kMember.size();
  while (from < text.size() && (text[from] == ' ' || text[from] == '\n' || text[from] == '\r' || text[from] == '\t'))
    ++from;
  std::size_t to = from;
  while (to < text.size() && text[to] >= '0' && text[to] <= '9') ++to;
  if (to == from) return std::nullopt;
  return std::pair{text.substr(0, from), text.substr(to)};
}

// Whether two change logs hold the same edits, saved at other times: the
// same text but for the number of the save time.
bool SameEditsSavedAgain(std::string_view a, std::string_view b) {
  const auto aroundA = AroundSaveTime(a);
  const auto aroundB = AroundSaveTime(b);
  return aroundA && aroundB && *aroundA == *aroundB;
}

// Whether `place` is `file` itself (the same path, or another name of it).
bool IsItself(const fs::path& place, const fs::path& file) {
  std::error_code error;
  return fs::equivalent(place, file, error);
}

}  // namespace

bool IsPlaceTaken(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(path, error);
  if (status.type() == fs::file_type::not_found) return false;
  if (error) {
    throw std::runtime_error("Whether " + Quoted(path.filename().string()) +
                             " exists in the show folder cannot be told: " + error.message());
  }
  return true;
}

bool MoveWithoutReplacing(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  int error = errno;
  if (error == EEXIST) return false;
  if (error == EINVAL || error == ENOSYS || error == ENOTSUP) {
    // A file system that cannot refuse to replace on rename: a hard link
    // can, else the target is checked first (one mover per show folder).
    if (::link(from.c_str(), to.c_str()) == 0) {
      ::unlink(from.c_str());
      return true;
    }
    error = errno;
    if (error == EEXIST) return false;
    if (IsPlaceTaken(to)) return false;
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    error = errno;
  }
  throw std::runtime_error(Quoted(from.filename().string()) + " cannot be moved to " + Quoted(to.string()) + ": " +
                           std::generic_category().message(error));
}

KeptCopy KeepAside(const fs::path& file, const fs::path& showFolder, AlreadyKept already) {
  return KeepAside(file, showFolder, file.filename().string(), already);
}

KeptCopy KeepAside(const fs::path& file, const fs::path& showFolder, const std::string& name, AlreadyKept already) {
  const fs::path keptFolder = showFolder / kKeptFolder;
  std::error_code error;
  fs::create_directory(keptFolder, error);
  if (fs::symlink_status(keptFolder, error).type() != fs::file_type::directory) {
    throw std::runtime_error(Quoted(name) + " cannot be kept aside: the folder " + Quoted(kKeptFolder) +
                             " cannot be made in the show folder" + (error ? ": " + error.message() + "." : "."));
  }
  const bool isLog = name.ends_with(kExtension);
  const std::string stem = isLog ? name.substr(0, name.size() - kExtension.size()) : name;
  const std::string extension = isLog ? std::string(kExtension) : std::string();
  const auto keptName = [&](int n) { return n == 1 ? name : stem + " (" + std::to_string(n) + ")" + extension; };
  // These bytes under any of the names, a free one before them too, are
  // kept already: the file goes. With SameEdits, so are a change log's edits
  // kept under any of them at another save time (an edit undone and redone,
  // saved again).
  const bool sameEdits = isLog && already == AlreadyKept::SameEdits;
  if (const std::optional<std::string> bytes = TryRead(file)) {
    constexpr std::uintmax_t kSaveTimeDigits = 20;
    for (int n = 1; n <= kMaxKeptNames; ++n) {
      const fs::path target = keptFolder / keptName(n);
      // A file of the kept folder is never its own copy: removing it would lose it.
      if (!IsPlaceTaken(target) || IsItself(target, file)) continue;
      std::error_code sizeError;
      const std::uintmax_t size = fs::file_size(target, sizeError);
      if (sizeError) continue;
      const std::uintmax_t apart = size > bytes->size() ? size - bytes->size() : bytes->size() - size;
      if (apart > (sameEdits ? kSaveTimeDigits : 0)) continue;
      const std::optional<std::string> there = TryRead(target);
      if (!there || (*there != *bytes && !(sameEdits && SameEditsSavedAgain(*there, *bytes)))) continue;
      Remove(file);
      return KeptCopy{name, std::string(kKeptFolder) + "/" + keptName(n), true};
    }
  }
  for (int n = 1; n <= kMaxKeptNames; ++n) {
    const fs::path target = keptFolder / keptName(n);
    if (!IsPlaceTaken(target) && MoveWithoutReplacing(file, target)) {
      return KeptCopy{name, std::string(kKeptFolder) + "/" + keptName(n)};
    }
  }
  throw std::runtime_error(Quoted(name) + " cannot be kept aside: the folder " + Quoted(kKeptFolder) + " holds " +
                           std::to_string(kMaxKeptNames) + " other files of its name.");
}

void PutBack(const KeptCopy& kept, const fs::path& file, const fs::path& showFolder) {
  const fs::path copy = showFolder / fs::u8path(kept.keptAs);
  const std::string name = Quoted(file.filename().string());
  if (!kept.alreadyKept) {
    if (!MoveWithoutReplacing(copy, file))
      throw std::runtime_error(name + " cannot be put back: a file took its place.");
    return;
  }
  if (::link(copy.c_str(), file.c_str()) == 0) return;
  if (errno == EEXIST) throw std::runtime_error(name + " cannot be put back: a file took its place.");
  std::error_code error;
  fs::copy_file(copy, file, fs::copy_options::none, error);
  if (error) throw std::runtime_error(name + " cannot be put back: " + error.message());
  // The bytes are back; a time that cannot be copied is no failure.
  const fs::file_time_type time = fs::last_write_time(copy, error);
  if (!error) fs::last_write_time(file, time, error);
}

std::string KeptCopiesText(const std::vector<KeptCopy>& kept) {
  if (kept.empty()) return {};
  if (kept.size() == 1) {
    return "The local " + Quoted(kept.front().fileName) + " is kept in the show folder as " +
           Quoted(kept.front().keptAs) + ".";
  }
  std::string text = "The local files are kept in the show folder: ";
  for (std::size_t i = 0; i < kept.size(); ++i) {
    text += (i == 0                 ? ""
             : i + 1 == kept.size() ? " and "
                                    : ", ") +
            Quoted(kept[i].fileName) + " as " + Quoted(kept[i].keptAs);
  }
  return text + ".";
}

}  // namespace CL
