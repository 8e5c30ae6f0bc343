/*
 * Reads the server's JSON documents (the show's file list, the change-log index, the server
 * settings and error answers) and writes the change-log index. Each parser resets its output,
 * builds into a local value, and moves it out only after the whole document has passed. On any
 * failure the output stays empty or default, and the return value says why. The kit::json getters
 * signal bad members by throwing json::Error; Reads turns that into a false result, which becomes
 * a message naming the 1-based entry.
 */
#include "ServerJson.h"

#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include "CL/ChangeLog.h"
#include "CL/KeptCopies.h"
#include "Http.h"
#include "ShowFiles.h"
#include "kit/Json.h"
#include "kit/Log.h"

namespace vand::networking::detail {

namespace {

constexpr std::uint64_t kMaxFileSize = std::uint64_t(1) << 46;  // 64 TiB: sums stay far from overflow
constexpr std::size_t kMaxMessageBytes = 1024;
// Deadlines in server.json may be at most one hour.
constexpr std::int64_t kMaxDeadlineMs = 3600 * 1000;

namespace json = kit::json;

bool ParseDocument(std::string_view text, rapidjson::Document& doc) {
  // Texts over 1 MiB are refused before parsing, so the parser never sees them.
  if (text.size() > kMaxJsonBytes) return false;
  try {
    json::Parse(doc, text);
  } catch (const json::Error&) {
    return false;
  }
  return true;
}

// Runs the getters in `read`: false when one of them fails.
template <class Read>
bool Reads(Read read) {
  // Only json::Error is caught; any other exception passes through.
  try {
    read();
  } catch (const json::Error&) {
    return false;
  }
  return true;
}

// A required text member; the document's size bounds its length.
std::string Text(const rapidjson::Value& object, const char* name) {
  return json::Text(object, name, {}, json::kRequired, kMaxJsonBytes);
}

// Numbered from 1 for messages: index 0 is "entry 1".
std::string Entry(std::size_t index) { return "entry " + std::to_string(index + 1); }

}  // namespace

std::string ParseFileList(std::string_view text, ShowFileList& files) {
  // Cleared first, so every early return below leaves the caller an empty list.
  files.clear();
  rapidjson::Document doc;
  if (!ParseDocument(text, doc)) return "The file list is not valid JSON.";
  if (!doc.IsArray()) return "The file list is not a list.";
  ShowFileList parsed;
  parsed.reserve(doc.Size());
  for (rapidjson::SizeType i = 0; i < doc.Size(); ++i) {
    const auto& item = doc[i];
    if (!item.IsObject()) return "The file list's " + Entry(i) + " is not an object.";
    ShowFile file;
    if (!Reads([&] {
          file.path = Text(item, "path");
          file.kind = Text(item, "kind");
          file.sha256 = Text(item, "sha256");
          // The size must lie between 0 and 2^46 bytes.
          file.size = static_cast<std::uint64_t>(json::Integer(item, "size", {}, 0, kMaxFileSize, json::kRequired));
        })) {
      return "The file list's " + Entry(i) + " lacks its path, kind, size or SHA-256.";
    }
    // Versions are optional for files other than change logs.
    if (!Reads([&] {
          // An absent version reads as 0; one present but outside 0–255 fails the entry.
          file.major = static_cast<int>(json::Integer(item, "major", {}, 0, 255, 0));
          file.minor = static_cast<int>(json::Integer(item, "minor", {}, 0, 255, 0));
        })) {
      return "The file list's " + Entry(i) + " has a version out of range.";
    }
    // Lowercased, so later digest comparisons do not depend on the server's letter case.
    file.sha256 = LowerAscii(std::move(file.sha256));
    // A show published with the kept folder lists the publishing computer's
    // own kept copies: they are no part of the show.
    if (file.path.starts_with(std::string(CL::kKeptFolder) + "/")) {
      kit::Log(kit::LogLevel::Warning, "networking",
               "The show server lists \"" + file.path +
                   "\", a change log kept aside on the computer that published the show; it is not downloaded.");
      continue;
    }
    parsed.push_back(std::move(file));
  }
  // Checks the list as a whole, beyond what each entry checks on its own.
  if (std::string why = CheckFileList(parsed); !why.empty()) return why;
  files = std::move(parsed);
  return {};
}

std::string ParseLogIndex(std::string_view text, std::vector<LogIndexEntry>& entries) {
  entries.clear();
  rapidjson::Document doc;
  if (!ParseDocument(text, doc)) return "The change-log index is not valid JSON.";
  if (!doc.IsArray()) return "The change-log index is not a list.";
  std::vector<LogIndexEntry> parsed;
  for (rapidjson::SizeType i = 0; i < doc.Size(); ++i) {
    const auto& item = doc[i];
    LogIndexEntry entry;
    if (!item.IsObject() || !Reads([&] {
          entry.major = static_cast<std::uint8_t>(json::Integer(item, "major", {}, 0, 255, json::kRequired));
          entry.minor = static_cast<std::uint8_t>(json::Integer(item, "minor", {}, 0, 255, json::kRequired));
          entry.modified =
              static_cast<std::uint32_t>(json::Integer(item, "modified", {}, 0, UINT32_MAX, json::kRequired));
          entry.file = Text(item, "file");
          entry.sha256 = Text(item, "sha256");
        })) {
      return "The change-log index's " + Entry(i) + " is incomplete.";
    }
    entry.sha256 = LowerAscii(std::move(entry.sha256));
    // The name must pass the show path check and be a bare name, with no '/'.
    if (!CheckShowPath(entry.file).empty() || entry.file.find('/') != std::string::npos) {
      return "The change-log index's " + Entry(i) + " names an unsafe file.";
    }
    // A client stores the file under its name, and the name's version is what
    // ranks it among the local versions: a name of another version would put
    // this version's content in that version's place.
    const auto named = CL::ChangeLog::VersionOfLogFileName(entry.file);
    // An entry of version 2.1 whose file name reads as version 2.0 is rejected, as is a name from
    // which no version can be read.
    if (!named || named->major != entry.major || named->minor != entry.minor) {
      return "The change-log index's " + Entry(i) + " names an unsafe file: \"" + entry.file +
             "\" is not the file of version " + std::to_string(entry.major) + "." + std::to_string(entry.minor) + ".";
    }
    // Checked after lowercasing, so upper-case digests from the server are accepted.
    if (!IsHexDigest(entry.sha256)) return "The change-log index's " + Entry(i) + " has no valid SHA-256.";
    parsed.push_back(std::move(entry));
  }
  entries = std::move(parsed);
  return {};
}

// Writes the same five keys that ParseLogIndex requires, ending the text with a newline.
std::string WriteLogIndex(const std::vector<LogIndexEntry>& entries) {
  rapidjson::StringBuffer buffer;
  rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
  writer.StartArray();
  for (const auto& entry : entries) {
    writer.StartObject();
    writer.Key("major");
    writer.Uint(entry.major);
    writer.Key("minor");
    writer.Uint(entry.minor);
    writer.Key("modified");
    writer.Uint(entry.modified);
    writer.Key("file");
    writer.String(entry.file.c_str(), static_cast<rapidjson::SizeType>(entry.file.size()));
    writer.Key("sha256");
    writer.String(entry.sha256.c_str(), static_cast<rapidjson::SizeType>(entry.sha256.size()));
    writer.EndObject();
  }
  writer.EndArray();
  return std::string(buffer.GetString(), buffer.GetSize()) + "\n";
}

std::string ParseServerConfig(std::string_view text, ServerConfig& config) {
  config = {};
  rapidjson::Document doc;
  if (!ParseDocument(text, doc) || !doc.IsObject()) return "it is not a JSON object";
  ServerConfig parsed;
  if (!Reads([&] { parsed.apiBase = Text(doc, "apiBase"); }) || !IsHttpUrl(parsed.apiBase)) {
    return "\"apiBase\" is not an http or https address";
  }
  // caFile is optional and defaults to empty.
  if (!Reads([&] { parsed.caFile = json::Text(doc, "caFile", {}, "", kMaxJsonBytes); })) {
    return "\"caFile\" is not a text";
  }
  if (!Reads([&] {
        // Each deadline keeps the ServerConfig default when absent. When present, it must be a
        // whole number from 1 to 3600000, or both deadlines are reported together.
        parsed.deadlines.api = std::chrono::milliseconds(json::Integer(
            doc, "apiDeadlineMs", {}, 1, kMaxDeadlineMs, static_cast<std::int64_t>(parsed.deadlines.api.count())));
        parsed.deadlines.file = std::chrono::milliseconds(json::Integer(
            doc, "fileDeadlineMs", {}, 1, kMaxDeadlineMs, static_cast<std::int64_t>(parsed.deadlines.file.count())));
      })) {
    return "\"apiDeadlineMs\" and \"fileDeadlineMs\" must be whole numbers of milliseconds from 1 to " +
           std::to_string(kMaxDeadlineMs);
  }
  if (parsed.apiBase.back() != '/') parsed.apiBase.push_back('/');
  config = std::move(parsed);
  return {};
}

std::string ErrorMessageOf(std::string_view body) {
  rapidjson::Document doc;
  // Bodies over 4096 bytes, non-JSON bodies and non-objects give an empty text, which makes the
  // caller fall back to a message built from the status.
  if (body.size() > kMaxMessageBytes * 4 || !ParseDocument(body, doc) || !doc.IsObject()) return {};
  std::string message;
  if (!Reads([&] { message = json::Text(doc, "message", {}, json::kRequired, kMaxMessageBytes); })) return {};
  return message;
}

}  // namespace vand::networking::detail
