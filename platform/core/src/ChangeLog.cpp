/*
 * Holds a show's change log in memory (sound effects owned through unique pointers, output paths
 * by id, one SongLog per song key), names its files and picks the newest file in a folder.
 * SaveToFile turns the log into text with ToJson, parses that text back with FromJson, and writes
 * the file only when both the size check and the parse pass, because the newest file is the one
 * loaded with the show. File names take the form "<show>-<version>.logdata". VersionOfLogFileName
 * reads the version back out of such a name, and ListLogFiles uses it to order a folder's files
 * newest first.
 */
#include "CL/ChangeLog.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "kit/File.h"

namespace CL {

ChangeLog::ChangeLog() = default;
ChangeLog::~ChangeLog() = default;
ChangeLog::ChangeLog(ChangeLog&&) noexcept = default;
ChangeLog& ChangeLog::operator=(ChangeLog&&) noexcept = default;

// sfxs_ holds unique pointers, which a member-wise copy cannot copy, so each Sfx is copied into a
// new allocation and the copy shares no sound-effect record with `o`.
ChangeLog::ChangeLog(const ChangeLog& o)
    : version_(o.version_), modified_(o.modified_), nextSfxSuffix_(o.nextSfxSuffix_),
      showIdentifier_(o.showIdentifier_), networks_(o.networks_), outputPaths_(o.outputPaths_), songs_(o.songs_),
      report_(o.report_), unknownMembers_(o.unknownMembers_) {
  sfxs_.reserve(o.sfxs_.size());
  for (const auto& s : o.sfxs_) sfxs_.push_back(std::make_unique<Sfx>(*s));
}

ChangeLog& ChangeLog::operator=(const ChangeLog& o) {
  if (this != &o) {
    // Copying first and then moving in leaves *this untouched when the copy throws.
    ChangeLog copy(o);
    *this = std::move(copy);
  }
  return *this;
}

// The pointers refer to the records themselves, not to the vector's slots. A later AppendSfx does
// not move them, but RemoveSfx or replacing the log ends them.
std::vector<Sfx*> ChangeLog::GetSfxs() {
  std::vector<Sfx*> out;
  out.reserve(sfxs_.size());
  for (auto& s : sfxs_) out.push_back(s.get());
  return out;
}

std::vector<const Sfx*> ChangeLog::GetSfxs() const {
  std::vector<const Sfx*> out;
  out.reserve(sfxs_.size());
  for (const auto& s : sfxs_) out.push_back(s.get());
  return out;
}

Sfx& ChangeLog::AppendSfx(const Sfx& sfx) {
  sfxs_.push_back(std::make_unique<Sfx>(sfx));
  return *sfxs_.back();
}

// Matches by address, not by id, so only a pointer to one of this log's own records is found.
// Otherwise the result is null. The caller then owns the record.
std::unique_ptr<Sfx> ChangeLog::RemoveSfx(const cmn::VandEvent* sfx) {
  auto it = std::find_if(sfxs_.begin(), sfxs_.end(), [sfx](const auto& p) { return p.get() == sfx; });
  if (it == sfxs_.end()) return nullptr;
  std::unique_ptr<Sfx> out = std::move(*it);
  sfxs_.erase(it);
  return out;
}

// Linear search; among several records with the same id, the first in append order wins.
Sfx* ChangeLog::FindSfx(const std::string& id) {
  for (auto& s : sfxs_) {
    if (s->EventId() == id) return s.get();
  }
  return nullptr;
}

// Keyed by the path's id, so a path whose id is already present replaces the old entry.
void ChangeLog::SetOutputPath(const OutputPath& path) { outputPaths_[path.GetId()] = path; }

void ChangeLog::RemoveOutputPath(const std::string& id) { outputPaths_.erase(id); }

const SongLog* ChangeLog::FindSongLog(const std::string& song) const {
  const auto it = songs_.find(song);
  return it == songs_.end() ? nullptr : &it->second;
}

SongLog* ChangeLog::FindSongLog(const std::string& song) {
  const auto it = songs_.find(song);
  return it == songs_.end() ? nullptr : &it->second;
}

// Creates an empty SongLog when the song has none yet.
SongLog& ChangeLog::GetOrCreateSongLog(const std::string& song) { return songs_[song]; }

// Integer division, so a limit that is not a whole number of MiB is shown rounded down.
std::string ChangeLog::MaxFileSizeText() { return std::to_string(kMaxFileBytes / (1024u * 1024u)) + " MiB"; }

std::string ChangeLog::TooLargeText(const std::string& name, std::uintmax_t bytes) {
  return "\"" + name + "\" is too large: " + std::to_string(bytes) + " bytes, more than the " + MaxFileSizeText() +
         " a change log may take.";
}

void ChangeLog::SaveToFile(const std::filesystem::path& file) const {
  const std::string text = ToJson();
  // Never write a log that would not load again (the newest file is loaded
  // with the show).
  if (text.size() > kMaxFileBytes) {
    throw std::runtime_error("Cannot save \"" + file.string() + "\": the log would not load again. It would take " +
                             std::to_string(text.size()) + " bytes, more than the " + MaxFileSizeText() +
                             " a change log may take.");
  }
  // Round trip with no expected show id, so only the text itself is judged. Its error is reworded
  // to name the file that was about to be written.
  try {
    (void)FromJson(text, std::string(), file.filename().string());
  } catch (const std::exception& e) {
    throw std::runtime_error("Cannot save \"" + file.string() + "\": the log would not load again. " + e.what());
  }
  kit::WriteFileAtomically(file, text);
}

std::string ChangeLog::MakeFileName(const std::string& showName, const cmn::VANDVersion& version) {
  std::string name = showName;
  // Byte by byte: control bytes, DEL and the nine characters listed become '_'. Bytes of 0x80 and
  // above pass unchanged, so UTF-8 names stay whole. For example, "A/B: C" becomes "A_B_ C".
  for (char& c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos) c = '_';
  }
  if (name.empty()) name = "_";
  return name + "-" + version.GetAsString() + ".logdata";
}

// Takes the text between the last '-' and the last '.'. For "My-Show-2.0.logdata" that is "2.0":
// the dot inside the version is not the last one. A name whose last dot comes before its last dash
// gives "".
std::string ChangeLog::VersionTextOfFileName(const std::string& fileName) {
  const auto dash = fileName.rfind('-');
  const auto dot = fileName.rfind('.');
  if (dash == std::string::npos || dot == std::string::npos || dot <= dash) return std::string();
  return fileName.substr(dash + 1, dot - dash - 1);
}

// Only names ending in ".logdata" are considered, and FileVersion::Parse decides whether the text
// between dash and dot counts as a version.
std::optional<cmn::FileVersion> ChangeLog::VersionOfLogFileName(const std::string& fileName) {
  constexpr std::string_view kExtension = ".logdata";
  if (fileName.size() < kExtension.size() ||
      fileName.compare(fileName.size() - kExtension.size(), kExtension.size(), kExtension) != 0) {
    return std::nullopt;
  }
  return cmn::FileVersion::Parse(VersionTextOfFileName(fileName));
}

// The listing error is dropped, so an empty path stands both for "no log file" and for "folder not
// readable".
std::filesystem::path ChangeLog::FindNewestLogFile(const std::filesystem::path& folder) {
  std::error_code ignored;
  return FindNewestLogFile(folder, ignored);
}

std::filesystem::path ChangeLog::FindNewestLogFile(const std::filesystem::path& folder, std::error_code& error) {
  const std::vector<std::filesystem::path> files = ListLogFiles(folder, error);
  return files.empty() ? std::filesystem::path() : files.front();
}

std::vector<std::filesystem::path> ChangeLog::ListLogFiles(const std::filesystem::path& folder,
                                                           std::error_code& error) {
  struct Found {
    cmn::FileVersion version;
    std::filesystem::path file;
  };
  std::vector<Found> found;
  error.clear();
  // The loop stops at the first iteration error. An entry whose type cannot be told is skipped
  // rather than failing the whole listing.
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::error_code typeError;
    if (!it->is_regular_file(typeError)) continue;
    if (const auto version = VersionOfLogFileName(it->path().filename().string())) {
      found.push_back({*version, it->path()});
    }
  }
  // A listing that failed part-way returns nothing rather than a partial list.
  if (error) return {};
  // Newest first; of equal versions the later directory entry first.
  std::reverse(found.begin(), found.end());
  std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return b.version < a.version; });
  std::vector<std::filesystem::path> files;
  files.reserve(found.size());
  for (auto& f : found) files.push_back(std::move(f.file));
  return files;
}

// Compares only the version and the modified time, not the contents.
bool operator==(const ChangeLog& a, const ChangeLog& b) {
  return a.GetVersion() == b.GetVersion() && a.GetModifiedTime() == b.GetModifiedTime();
}

}  // namespace CL
