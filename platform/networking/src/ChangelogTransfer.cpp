#include "vand_networking_http/ChangelogTransfer.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "CL/ChangeLog.h"
#include "Http.h"
#include "ServerJson.h"
#include "ShowFiles.h"
#include "kit/File.h"
#include "kit/Log.h"
#include "vand_networking_http/NetworkApiInterface.h"
#include "vand_networking_http/Sha256.h"

namespace vand::networking {

namespace fs = std::filesystem;

namespace {

constexpr std::uintmax_t kMaxChangelogBytes = CL::ChangeLog::kMaxFileBytes;
// Times a share goes back to the server's index when a file or an index it
// would create is there after all.
constexpr int kMostShareAttempts = 3;

void LogUploadFailure(const std::string& text) {
  kit::Log(kit::LogLevel::Warning, "networking", "Change log upload: " + text);
}

// The change log to upload: a bare name in the show folder, or a path that
// lies directly in it.
bool ResolveChangelog(const std::string& fileName, const fs::path& showFolder, fs::path& file) {
  const fs::path given = fs::u8path(fileName);
  if (given.is_absolute()) {
    const fs::path relative = given.lexically_normal().lexically_relative(showFolder.lexically_normal());
    if (relative.empty() || relative.has_parent_path()) return false;
    file = showFolder / relative;
  } else {
    if (fileName.find('/') != std::string::npos) return false;
    file = showFolder / given;
  }
  const std::string name = file.filename().string();
  return detail::CheckShowPath(name).empty() && detail::CheckLocalPlace(showFolder, name) == detail::Place::RegularFile;
}

// Most files of later versions asked for when the version being shared is
// taken; a server holding more than this many unlisted ones is not shared to.
constexpr unsigned kMostVersionsProbed = 16;

// The result of a share whose version is taken: the lowest major above it and
// above every major of the index whose file (this name with that version) the
// server does not hold. `holds` answers whether it holds a file, nothing
// when the server cannot say.
ShareResult NextFreeMajor(const std::vector<detail::LogIndexEntry>& index, const std::string& name, std::uint8_t major,
                          const std::function<std::optional<bool>(const std::string&)>& holds) {
  ShareResult result{ShareResult::Outcome::VersionTaken, 0};
  const std::string version = CL::ChangeLog::VersionTextOfFileName(name);
  if (!CL::ChangeLog::VersionOfLogFileName(name)) return result;
  const std::string prefix = name.substr(0, name.rfind('-') + 1);
  const std::string suffix = name.substr(prefix.size() + version.size());
  unsigned candidate = major;
  for (const auto& entry : index) candidate = std::max<unsigned>(candidate, entry.major);
  for (unsigned probed = 0; ++candidate <= 255 && probed < kMostVersionsProbed; ++probed) {
    const std::optional<bool> held = holds(prefix + std::to_string(candidate) + ".0" + suffix);
    if (!held) return ShareResult{};
    if (!*held) {
      result.nextFreeMajor = candidate;
      return result;
    }
  }
  return result;
}

}  // namespace

VANDDownloader::VANDDownloader() = default;

VANDDownloader::VANDDownloader(ServerConfig server, const std::atomic<bool>* cancel)
    : server_(std::move(server)), cancel_(cancel) {}

void VANDDownloader::Download(const std::string& link, const std::string& destination, const std::string& sha256) {
  if (!detail::IsHttpUrl(link)) throw std::runtime_error("The change log's link is not an http or https address.");
  const std::string expected = detail::LowerAscii(sha256);
  const fs::path target = fs::u8path(destination);
  const fs::path part = fs::path(target).concat(".part");
  try {
    detail::StagedFile file(part, 0);
    Sha256 hash;
    detail::BodySink sink;
    sink.write = [&](long status, std::int64_t, std::string_view chunk) {
      if (status != 200 || static_cast<std::uintmax_t>(file.Size()) + chunk.size() > kMaxChangelogBytes) {
        return false;
      }
      file.Write(chunk);
      hash.Update(chunk.data(), chunk.size());
      return true;
    };
    const ServerConfig server = server_ ? *server_ : DefaultServerConfig();
    const detail::HttpResponse response = detail::Http(server, server.deadlines.file).Fetch(link, 0, sink, cancel_);
    if (!response.Completed()) {
      if (response.sinkRefused && response.status == 200) {
        throw std::runtime_error("\"" + target.filename().string() + "\" is too large: more than the " +
                                 CL::ChangeLog::MaxFileSizeText() + " a change log may take.");
      }
      if (response.timedOut || response.cancelled) throw std::runtime_error(response.error);
      if (response.status >= 400) {
        throw std::runtime_error("The show server answered with status " + std::to_string(response.status) + ".");
      }
      // An answer that began and then stopped: the server was reached.
      if (response.status > 0) {
        throw std::runtime_error("The show server broke off the transfer after " + std::to_string(file.Size()) +
                                 " bytes: " + response.error + ".");
      }
      throw std::runtime_error("The show server cannot be reached: " + response.error);
    }
    if (response.status != 200) {
      throw std::runtime_error("The show server answered with status " + std::to_string(response.status) + ".");
    }
    file.Close();
    if (hash.HexDigest() != expected) {
      throw std::runtime_error("The downloaded change log does not match its checksum.");
    }
    detail::RenameInto(part, target);
  } catch (...) {
    std::error_code ignored;
    fs::remove(part, ignored);
    throw;
  }
}

bool UploadChangelog(const std::string& fileName, std::uint8_t major, std::uint8_t minor,
                     const vand::ShowIdentity& identity, const std::string& showFolder, vand::ProductType) {
  return UploadChangelog(DefaultServerConfig(), fileName, major, minor, identity, showFolder, nullptr);
}

bool UploadChangelog(const ServerConfig& server, const std::string& fileName, std::uint8_t major, std::uint8_t minor,
                     const vand::ShowIdentity& identity, const std::string& showFolder,
                     const std::atomic<bool>* cancel) {
  return ShareChangelog(server, fileName, major, minor, identity, showFolder, cancel).outcome ==
         ShareResult::Outcome::Shared;
}

ShareResult ShareChangelog(const ServerConfig& server, const std::string& fileName, std::uint8_t major,
                           std::uint8_t minor, const vand::ShowIdentity& identity, const std::string& showFolder,
                           const std::atomic<bool>* cancel) {
  ShareResult failed;
  if (server.apiBase.empty()) {
    LogUploadFailure("no show server is set up.");
    return failed;
  }
  if (identity.identifier.empty()) {
    LogUploadFailure("no show is selected.");
    return failed;
  }
  fs::path file;
  if (!ResolveChangelog(fileName, fs::u8path(showFolder), file)) {
    LogUploadFailure("\"" + fileName + "\" is not a file of the show folder.");
    return failed;
  }
  const std::string name = file.filename().string();
  std::error_code sizeError;
  if (const std::uintmax_t size = fs::file_size(file, sizeError); !sizeError && size > kMaxChangelogBytes) {
    LogUploadFailure(CL::ChangeLog::TooLargeText(name, size));
    return failed;
  }
  std::string bytes;
  try {
    bytes = kit::ReadWholeFile(file, kMaxChangelogBytes);
  } catch (const std::runtime_error&) {
    LogUploadFailure("\"" + name + "\" cannot be read.");
    return failed;
  }

  const std::string sha256 = Sha256Hex(bytes);
  const std::string logs = server.apiBase + "shows/" + detail::EscapeSegment(identity.identifier) + "/logs/";
  detail::Http api(server, server.deadlines.api);
  detail::Http transfer(server, server.deadlines.file);

  // Whether the server holds a file of this name: none, these very bytes (a
  // share that stopped before its index went up), or others.
  enum class Held { None, Same, Other, Unknown };
  const auto held = [&](const std::string& heldName, bool compare) {
    const std::string url = logs + detail::EscapeSegment(heldName);
    const detail::HttpResponse answer =
        compare ? transfer.Get(url, static_cast<std::size_t>(kMaxChangelogBytes), cancel) : api.Head(url, cancel);
    if (answer.Completed() && answer.status == 404) return Held::None;
    if (compare && answer.tooLarge) return Held::Other;
    if (!answer.Completed() || answer.status != 200) return Held::Unknown;
    return compare && Sha256Hex(answer.body) == sha256 ? Held::Same : Held::Other;
  };
  const auto refusedAsHeld = [](const detail::HttpResponse& put) { return put.Completed() && put.status == 412; };

  // A file or an index that the server refuses to create because it holds
  // one already (put there meanwhile, or an index that a 404 only hid) sends
  // the share back to the index as it is now.
  for (int attempt = 1;; ++attempt) {
    std::vector<detail::LogIndexEntry> index;
    const detail::HttpResponse current = api.Get(logs + "index.json", detail::kMaxJsonBytes, cancel);
    const bool noIndexYet = current.Completed() && current.status == 404;
    if (!noIndexYet &&
        (!current.Completed() || current.status != 200 || !detail::ParseLogIndex(current.body, index).empty())) {
      LogUploadFailure(current.timedOut || current.cancelled ? current.error : "the server's index cannot be read.");
      return failed;
    }
    const auto taken = [&](const std::string& why) {
      LogUploadFailure(why);
      return NextFreeMajor(index, name, major, [&](const std::string& other) {
        const Held answer = held(other, false);
        return answer == Held::Unknown ? std::nullopt : std::optional<bool>(answer != Held::None);
      });
    };
    const auto again = [&](const std::string& why) {
      if (attempt < kMostShareAttempts) return false;
      LogUploadFailure(why);
      return true;
    };
    for (const auto& entry : index) {
      if ((entry.major == major && entry.minor == minor) || entry.file == name) {
        return taken("the server already has version " + std::to_string(entry.major) + "." +
                     std::to_string(entry.minor) + " (\"" + entry.file + "\").");
      }
    }
    const Held there = held(name, true);
    if (there == Held::Unknown) {
      LogUploadFailure("the server cannot be asked for \"" + name + "\".");
      return failed;
    }
    if (there == Held::Other) return taken("the server already has another \"" + name + "\".");
    if (there == Held::None) {
      const detail::HttpResponse put = transfer.Put(logs + detail::EscapeSegment(name), bytes,
                                                    "application/octet-stream", cancel, detail::PutCondition::Absent());
      if (refusedAsHeld(put)) {
        if (again("the server answers that it has no \"" + name + "\", yet refuses to create it.")) return failed;
        continue;
      }
      if (!put.Completed() || put.status < 200 || put.status > 299) {
        LogUploadFailure("the server did not take \"" + name + "\" (status " + std::to_string(put.status) + ").");
        return failed;
      }
    } else {
      kit::Log(kit::LogLevel::Info, "networking",
               "Change log upload: the server already holds \"" + name + "\" as it is here; its index entry is added.");
    }
    index.push_back({major, minor, detail::ModifiedSeconds(file), name, sha256});
    // The index goes only over the index read above: created where the
    // server had none (one that a 404 hid for a moment keeps every other
    // version), else replacing the one of that ETag (a member who shared
    // meanwhile keeps the entry). A server that gives no ETag is written to
    // as it is.
    const detail::PutCondition overWhatWasRead = noIndexYet             ? detail::PutCondition::Absent()
                                                 : current.etag.empty() ? detail::PutCondition{}
                                                                        : detail::PutCondition::Matching(current.etag);
    const detail::HttpResponse putIndex =
        api.Put(logs + "index.json", detail::WriteLogIndex(index), "application/json", cancel, overWhatWasRead);
    if (refusedAsHeld(putIndex)) {
      if (again(noIndexYet ? "the server answers that it has no index of versions, yet refuses to create one, so "
                             "the index stays as it is."
                           : "the server's index changed each time it was about to be written, so the index stays "
                             "as it is.")) {
        return failed;
      }
      continue;
    }
    if (!putIndex.Completed() || putIndex.status < 200 || putIndex.status > 299) {
      LogUploadFailure("the server did not take its new index (status " + std::to_string(putIndex.status) + ").");
      return failed;
    }
    return ShareResult{ShareResult::Outcome::Shared, 0};
  }
}

}  // namespace vand::networking
