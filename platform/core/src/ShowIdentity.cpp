/*
 * Reads, checks and writes the start file "current_show.json" in a data folder, which names the
 * current show by identifier and by a folder inside that data folder. CurrentIdentity refuses a
 * missing, unreadable, malformed or incomplete start file by throwing std::out_of_range with a
 * message that says what is wrong and what the file must hold. ShowFolder and IdentityFilePath
 * turn that identity into paths, falling back to "shows/default" on any such refusal. SetCurrent
 * writes the file atomically. Each service serialises its own reads and writes with its mutex, and
 * DefaultShowIdentityService keeps one service per default data folder, which is set explicitly or
 * taken from the environment.
 */
#include "cmn/ShowIdentity.h"

#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "kit/File.h"
#include "kit/Json.h"

namespace vand {

namespace {

constexpr const char* kCurrentShowFile = "current_show.json";
constexpr const char* kIdentityFile = "identity.json";

// A folder that stays inside the data folder: relative, no "..", not empty.
bool IsContainedFolder(const std::string& folder) {
  // The length cap bounds the path work below. An empty folder is refused because it would name
  // the data folder itself.
  if (folder.empty() || folder.size() > 1024) return false;
  const std::filesystem::path p(folder);
  if (p.is_absolute() || p.has_root_name() || p.has_root_directory()) return false;
  // Any ".." part is refused, even one that normalisation would cancel: "a/../b" is refused
  // although it would stay inside.
  for (const auto& part : p) {
    if (part == "..") return false;
  }
  // "shows/./demo" normalises to "shows/demo" and is accepted, while "." or "./" normalise to "."
  // and are refused as the data folder itself.
  return !p.lexically_normal().empty() && p.lexically_normal() != ".";
}

// The member's text; empty when it is absent or null.
std::string MemberText(const rapidjson::Value& obj, const char* name) {
  // A member that is present but not text, such as a number, also gives empty text, so these
  // optional members never refuse the file.
  const rapidjson::Value* v = kit::json::Find(obj, name);
  if (v == nullptr || !v->IsString()) return std::string();
  return std::string(v->GetString(), v->GetStringLength());
}

// What the start file must hold, for every message that refuses it.
constexpr const char* kCurrentShowHint =
    " It must be a JSON object that names the show to open: \"identifier\", the show's identifier (as in its show "
    "folder's \"identity.json\"), and \"folder\", its show folder within the data folder (\"shows/demo\", say).";

// The identity service knows no current show: what is wrong with `file`, and
// what it must hold.
[[noreturn]] void NoCurrentShow(const std::filesystem::path& file, const std::string& what) {
  // Every refusal is a std::out_of_range, which is what ShowFolder catches to fall back to the
  // default show folder.
  throw std::out_of_range("invalid map<K, T> key: there is no current show. The start file \"" + file.string() + "\" " +
                          what + "." + kCurrentShowHint);
}

// Only called for a value that is not a string, so after the four checks null is the only case
// left.
std::string KindOf(const rapidjson::Value& v) {
  if (v.IsNumber()) return "a number";
  if (v.IsBool()) return "true or false";
  if (v.IsArray()) return "a list";
  if (v.IsObject()) return "an object";
  return "null";
}

// A text member the start file must give: its text, or why not.
std::string RequiredText(const std::filesystem::path& file, const rapidjson::Value& doc, const char* name) {
  const rapidjson::Value* v = kit::json::Find(doc, name);
  const std::string field = kit::json::Quote(name);
  // The checks run in this order, so the message names the first problem: a missing member, then a
  // wrong kind, then empty text.
  if (v == nullptr) NoCurrentShow(file, "gives no " + field);
  if (!v->IsString()) NoCurrentShow(file, "gives " + field + " as " + KindOf(*v) + ", where it must be text");
  if (v->GetStringLength() == 0) NoCurrentShow(file, "gives an empty " + field);
  return std::string(v->GetString(), v->GetStringLength());
}

// Function-local statics are built on first use, so the default folder can be set or read from any
// point of start-up.
std::mutex& DefaultMutex() {
  static std::mutex m;
  return m;
}

std::filesystem::path& DefaultFolderSlot() {
  static std::filesystem::path folder;
  return folder;
}

}  // namespace

ShowIdentityService::ShowIdentityService(std::filesystem::path dataFolder) : dataFolder_(std::move(dataFolder)) {}

ShowIdentity ShowIdentityService::CurrentIdentity() const {
  // The lock is held for the whole read, so a SetCurrent on the same service cannot run between
  // the existence check and the parse.
  std::lock_guard<std::mutex> lock(mutex_);
  const std::filesystem::path file = dataFolder_ / kCurrentShowFile;
  std::error_code ec;
  // The error_code overload returns false when existence cannot be decided, for example for lack
  // of permission, and that case is reported as "does not exist".
  if (!std::filesystem::exists(file, ec)) NoCurrentShow(file, "does not exist");
  std::string text;
  try {
    // The start file may hold at most 1 MiB; a larger one arrives here as a runtime_error and is
    // turned into a refusal.
    text = kit::ReadWholeFile(file, 1024 * 1024);
  } catch (const std::runtime_error& e) {
    std::string why = e.what();
    // NoCurrentShow appends its own ".", so a reason ending in one would otherwise end in "..".
    if (why.ends_with('.')) why.pop_back();
    NoCurrentShow(file, "cannot be read: " + why);
  }
  rapidjson::Document doc;
  try {
    kit::json::Parse(doc, text);
  } catch (const kit::json::ParseError& e) {
    NoCurrentShow(file, "is " + e.What() + " at byte " + std::to_string(e.Offset()));
  }
  if (!doc.IsObject()) NoCurrentShow(file, "is not a JSON object");
  ShowIdentity id;
  id.identifier = RequiredText(file, doc, "identifier");
  id.folder = RequiredText(file, doc, "folder");
  id.showName = MemberText(doc, "showName");
  id.organisationName = MemberText(doc, "organisationName");
  // The folder is checked only after both required members are read, so a missing "identifier" is
  // reported before a bad "folder".
  if (!IsContainedFolder(id.folder)) {
    NoCurrentShow(file, "gives the \"folder\" \"" + id.folder + "\", which does not lie inside the data folder");
  }
  return id;
}

std::filesystem::path ShowIdentityService::ShowFolder() const {
  try {
    // Normalising keeps the result tidy: "shows/./demo" gives <data>/shows/demo.
    return dataFolder_ / std::filesystem::path(CurrentIdentity().folder).lexically_normal();
  } catch (const std::out_of_range&) {
    // Reached for every refusal of the start file, including a start file that does not exist.
    return dataFolder_ / "shows" / "default";
  }
}

// Follows ShowFolder, so without a usable start file this is <data>/shows/default/identity.json.
std::filesystem::path ShowIdentityService::IdentityFilePath() const { return ShowFolder() / kIdentityFile; }

void ShowIdentityService::SetCurrent(const ShowIdentity& identity) {
  // The folder is checked before anything is written, so a refused identity leaves the existing
  // start file as it was.
  if (!IsContainedFolder(identity.folder)) {
    throw std::invalid_argument("The show folder \"" + identity.folder + "\" does not lie inside the data folder.");
  }
  rapidjson::StringBuffer buf;
  rapidjson::PrettyWriter<rapidjson::StringBuffer> w(buf);
  w.StartObject();
  w.Key("identifier");
  w.String(identity.identifier.c_str(), static_cast<rapidjson::SizeType>(identity.identifier.size()));
  w.Key("folder");
  w.String(identity.folder.c_str(), static_cast<rapidjson::SizeType>(identity.folder.size()));
  w.Key("showName");
  w.String(identity.showName.c_str(), static_cast<rapidjson::SizeType>(identity.showName.size()));
  w.Key("organisationName");
  w.String(identity.organisationName.c_str(), static_cast<rapidjson::SizeType>(identity.organisationName.size()));
  w.EndObject();
  // The JSON is built outside the lock; the lock covers only the file-system work.
  std::lock_guard<std::mutex> lock(mutex_);
  // WriteFileAtomically needs the folder to exist. This throwing overload reports a folder that
  // cannot be made as std::filesystem::filesystem_error.
  std::filesystem::create_directories(dataFolder_);
  kit::WriteFileAtomically(dataFolder_ / kCurrentShowFile, std::string_view(buf.GetString(), buf.GetSize()));
}

void SetDefaultDataFolder(const std::filesystem::path& dataFolder) {
  std::lock_guard<std::mutex> lock(DefaultMutex());
  DefaultFolderSlot() = dataFolder;
}

std::filesystem::path GetDefaultDataFolder() {
  std::lock_guard<std::mutex> lock(DefaultMutex());
  // A folder set through SetDefaultDataFolder wins. Otherwise the environment is read again on
  // every call, because the result is not stored.
  if (!DefaultFolderSlot().empty()) return DefaultFolderSlot();
  std::filesystem::path base;
  // XDG_DATA_HOME is used only when it is absolute. A relative or empty value falls through to
  // HOME, and with neither set the temporary folder is used.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    base = std::filesystem::path(home) / ".local" / "share";
  } else {
    base = std::filesystem::temp_directory_path();
  }
  return base / "pelorin";
}

ShowIdentityService& DefaultShowIdentityService() {
  const std::filesystem::path folder = GetDefaultDataFolder();
  // One service per data folder, kept for the life of the process, so that
  // references handed out stay valid when the default folder changes.
  static std::mutex m;
  static auto* services = new std::map<std::filesystem::path, std::unique_ptr<ShowIdentityService>>();
  std::lock_guard<std::mutex> lock(m);
  // operator[] adds an empty slot the first time a folder is seen; the service is then built once
  // for it.
  auto& slot = (*services)[folder];
  if (!slot) slot = std::make_unique<ShowIdentityService>(folder);
  return *slot;
}

void MakeDirectoryIfNeeded(const std::string& pathUtf8) {
  // Succeeds without change when the folder already exists, and throws filesystem_error when it
  // cannot be made.
  std::filesystem::create_directories(std::filesystem::path(pathUtf8));
}

}  // namespace vand

namespace Directories {

std::string GetShowDirectory() {
  std::filesystem::path p = vand::DefaultShowIdentityService().ShowFolder();
  std::error_code ec;
  // A relative data folder is made absolute against the working directory. If that fails, the
  // relative path is kept.
  if (p.is_relative()) {
    const auto abs = std::filesystem::absolute(p, ec);
    if (!ec) p = abs;
  }
  std::string s = p.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace Directories
