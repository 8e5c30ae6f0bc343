/*
 * Publishes a show folder into a server tree under shows/<identifier>. Each file of a known kind
 * is copied into files/ and described in files.json with its path, kind, size, SHA-256 and, for a
 * change log, the version its name carries; a top-level change log with a version is also copied
 * into logs/ and listed in logs/index.json. Hidden entries are ignored, and the kept-copies folder
 * and files of unknown kind are reported as skipped. The old published folder is removed first, so
 * the result mirrors only the current show folder.
 */
#include "PublishShow.h"

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <tuple>
#include <utility>

#include "CL/ChangeLog.h"
#include "CL/KeptCopies.h"
#include "ServerJson.h"
#include "ShowFiles.h"
#include "kit/File.h"
#include "vand_networking_http/Sha256.h"

namespace vand::publish {

namespace fs = std::filesystem;
namespace detail = vand::networking::detail;

namespace {

std::string Identifier(const fs::path& showFolder) {
  const std::string identifier = CL::ChangeLog::ReadShowIdentifier(showFolder / "identity.json");
  // An empty identifier would publish straight into shows/, so it is refused.
  if (identifier.empty()) throw std::runtime_error(showFolder.string() + "/identity.json names no show identifier");
  return identifier;
}

std::string KindOf(const std::string& relative) {
  // The extension is lowercased, so "SONG.OGG" counts as audio; an empty result tells the caller
  // to skip the file.
  const std::string ext = detail::LowerAscii(fs::path(relative).extension().string());
  if (relative == "show.json") return "SHOW";
  if (relative == "identity.json") return "IDENTITY";
  if (ext == ".logdata") return "LOG";
  if (ext == ".score") return "SCORE";
  if (ext == ".jpg" || ext == ".jpeg" || ext == ".png") return "ART";
  if (ext == ".ogg" || ext == ".wav" || ext == ".flac") return "AUDIO";
  return {};
}

// "name-MAJOR.MINOR.logdata" -> (major, minor), as the clients read it;
// nothing when the name carries no version.
std::optional<std::pair<unsigned, unsigned>> LogVersion(const std::string& name) {
  const auto version = CL::ChangeLog::VersionOfLogFileName(name);
  if (!version) return std::nullopt;
  return std::pair<unsigned, unsigned>{version->major, version->minor};
}

}  // namespace

Published PublishShow(const fs::path& showFolder, const fs::path& serverRoot) {
  Published result;
  result.identifier = Identifier(showFolder);
  // The identifier becomes a folder name that is removed whole next, so a slash, "." or ".." could
  // reach outside shows/.
  if (result.identifier.find('/') != std::string::npos || result.identifier == "." || result.identifier == "..") {
    throw std::runtime_error("the show identifier \"" + result.identifier + "\" cannot name a folder");
  }
  const fs::path show = serverRoot / "shows" / result.identifier;
  // Everything published earlier for this identifier goes, including files since removed from the
  // show folder.
  fs::remove_all(show);
  fs::create_directories(show / "files");
  fs::create_directories(show / "logs");

  std::vector<fs::path> entries;
  for (auto it = fs::recursive_directory_iterator(showFolder); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().filename().string();
    // Hidden files and folders are neither published nor reported, and a hidden folder is not
    // entered.
    if (!name.empty() && name.front() == '.') {
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    // The local change logs this computer kept aside are its own.
    if (it.depth() == 0 && name == CL::kKeptFolder) {
      if (it->is_directory()) it.disable_recursion_pending();
      result.skipped.push_back(name + "/");
      continue;
    }
    if (it->is_regular_file()) entries.push_back(it->path());
  }
  // Change logs come first, oldest version first, so the last log of the list
  // is the newest; the other files follow in the order of their paths.
  const auto order = [&](const fs::path& entry) {
    const std::string relative = entry.lexically_relative(showFolder).generic_string();
    const auto version = KindOf(relative) == "LOG" ? LogVersion(entry.filename().string()) : std::nullopt;
    // Versioned logs sort first (false before true), by numbers rather than text, so "show-1.2"
    // comes before "show-1.10"; ties and all other files go by relative path.
    return std::tuple(!version.has_value(), version.value_or(std::pair<unsigned, unsigned>{}), relative);
  };
  std::sort(entries.begin(), entries.end(), [&](const fs::path& a, const fs::path& b) { return order(a) < order(b); });

  rapidjson::StringBuffer files;
  rapidjson::PrettyWriter<rapidjson::StringBuffer> list(files);
  std::vector<detail::LogIndexEntry> index;
  list.StartArray();
  for (const auto& entry : entries) {
    const std::string relative = entry.lexically_relative(showFolder).generic_string();
    const std::string kind = KindOf(relative);
    if (kind.empty()) {
      result.skipped.push_back(relative);
      continue;
    }
    const fs::path target = show / "files" / relative;
    fs::create_directories(target.parent_path());
    fs::copy_file(entry, target, fs::copy_options::overwrite_existing);
    const std::string sha = vand::networking::Sha256OfFile(entry);
    const auto version = kind == "LOG" ? LogVersion(entry.filename().string()) : std::nullopt;
    // Files without a version, logs included, are listed as 0.0.
    const auto [major, minor] = version.value_or(std::pair<unsigned, unsigned>{});
    list.StartObject();
    list.Key("path");
    list.String(relative.c_str());
    list.Key("kind");
    list.String(kind.c_str());
    list.Key("size");
    list.Uint64(fs::file_size(entry));
    list.Key("sha256");
    list.String(sha.c_str());
    list.Key("major");
    list.Uint(major);
    list.Key("minor");
    list.Uint(minor);
    list.EndObject();
    result.files.push_back(relative);

    // The index lists only what its clients accept: a file of the version its name carries.
    if (kind == "LOG" && version && relative.find('/') == std::string::npos) {
      fs::copy_file(entry, show / "logs" / entry.filename(), fs::copy_options::overwrite_existing);
      index.push_back({static_cast<std::uint8_t>(major), static_cast<std::uint8_t>(minor),
                       detail::ModifiedSeconds(entry), entry.filename().string(), sha});
    }
  }
  list.EndArray();
  // Written whole and renamed into place, so the server never serves half a list.
  kit::WriteFileAtomically(show / "files.json", std::string(files.GetString(), files.GetSize()) + "\n");
  // The index is written after files.json, and likewise whole.
  kit::WriteFileAtomically(show / "logs" / "index.json", detail::WriteLogIndex(index));
  return result;
}

}  // namespace vand::publish
