#include "show/ChangelogFiles.h"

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
#include "vand_networking_http/ChangelogTransfer.h"

namespace vand::qt {

namespace {

namespace fs = std::filesystem;

// Change logs are small; anything near this is not one.
constexpr std::uintmax_t kMaxChangelogBytes = 16 * 1024 * 1024;
// Kept copies of one name, beyond which keeping another is refused.
constexpr int kMaxKeptNames = 1000;
constexpr std::string_view kExtension = ".logdata";
// The partial file the downloader writes beside its destination.
constexpr std::string_view kPartSuffix = ".part";
// A staged name without its writer: no fetch stages under it, so such a
// file is always left over.
constexpr std::string_view kUnownedStaged = ".logdata.incoming";

std::string VersionText(unsigned major, unsigned minor)
{
    return std::to_string(major) + "." + std::to_string(minor);
}

std::string Quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

std::string ErrorText(int error)
{
    return std::generic_category().message(error);
}

// Whether anything (a link too, never followed) is at path; a failure to
// tell throws, so that it never reads as "nothing there".
bool Exists(const fs::path& path)
{
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    if (status.type() == fs::file_type::not_found)
        return false;
    if (error) {
        throw std::runtime_error("Whether " + Quoted(path.filename().string())
                                 + " exists in the show folder cannot be told: " + error.message());
    }
    return true;
}

// The file's bytes; nothing when it cannot be read.
std::optional<std::string> TryRead(const fs::path& file)
{
    try {
        return kit::ReadWholeFile(file, kMaxChangelogBytes);
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
}

void Remove(const fs::path& file)
{
    std::error_code error;
    fs::remove(file, error);
    if (error)
        throw std::runtime_error(Quoted(file.filename().string()) + " cannot be removed: " + error.message());
}

// Moves from to `to` unless something is at `to` (false then); any other
// failure throws.
bool MoveWithoutReplacing(const fs::path& from, const fs::path& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    int error = errno;
    if (error == EEXIST)
        return false;
    if (error == EINVAL || error == ENOSYS || error == ENOTSUP) {
        // A file system that cannot refuse to replace on rename: a hard link
        // can, else the target is checked first (only this program writes
        // the show folder's change logs, on one thread).
        if (::link(from.c_str(), to.c_str()) == 0) {
            ::unlink(from.c_str());
            return true;
        }
        error = errno;
        if (error == EEXIST)
            return false;
        if (Exists(to))
            return false;
        if (::rename(from.c_str(), to.c_str()) == 0)
            return true;
        error = errno;
    }
    throw std::runtime_error(Quoted(from.filename().string()) + " cannot be moved to " + Quoted(to.string()) + ": "
                             + ErrorText(error));
}

// The name a version's file must have: the version the name carries is the
// one the server gave it.
void CheckServerName(const vand::networking::ChangelogFullInfo& info)
{
    const std::string version = VersionText(info.major, info.minor);
    if (!IsPlainLogFileName(info.fileName)) {
        throw std::runtime_error("The show server named the change log of version " + version + " "
                                 + Quoted(info.fileName) + ", which is not a change-log file name.");
    }
    const auto named = CL::ChangeLog::VersionOfLogFileName(info.fileName);
    if (!named || named->major != info.major || named->minor != info.minor) {
        throw std::runtime_error("The show server named the change log of version " + version + " "
                                 + Quoted(info.fileName) + ", which is the file name of another version.");
    }
}

// Removes the files that fetches of processes that have ended left in the
// folder (staged files and their partial downloads), and staged files whose
// names carry no writer.
void RemoveStaleFetches(const fs::path& folder)
{
    kit::RemoveStaleTemporaryFiles(folder);
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code typeError;
        if (!it->is_regular_file(typeError) || it->is_symlink(typeError))
            continue;
        const std::string fileName = it->path().filename().string();
        std::string_view name = fileName;
        if (name.ends_with(kPartSuffix))
            name.remove_suffix(kPartSuffix.size());
        const std::optional<long> writer = kit::TemporaryFileWriter(name);
        if (writer ? !kit::ProcessRuns(*writer) : name.ends_with(kUnownedStaged)) {
            std::error_code ignored;
            fs::remove(it->path(), ignored);
        }
    }
}

} // namespace

bool IsPlainLogFileName(const std::string& name)
{
    if (name.size() <= kExtension.size() || name.front() == '.')
        return false;
    if (!name.ends_with(kExtension))
        return false;
    if (name.find("..") != std::string::npos)
        return false;
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || c == ':' || u < 0x20 || u == 0x7F)
            return false;
    }
    return true;
}

fs::path FetchChangelogFile(const vand::networking::ServerConfig& server,
                            const vand::networking::ChangelogFullInfo& info, const fs::path& showFolder,
                            const std::atomic<bool>* cancel)
{
    CheckServerName(info);
    RemoveStaleFetches(showFolder);
    static std::atomic<unsigned> fetches{0};
    const fs::path staged = showFolder / kit::TemporaryFileName(info.fileName + ".incoming", ::getpid(), ++fetches);
    vand::networking::VANDDownloader(server, cancel).Download(info.link, staged.string(), info.sha256);
    if (cancel && cancel->load()) {
        // Its answer will be dropped: nothing may stay behind.
        std::error_code ignored;
        fs::remove(staged, ignored);
        throw std::runtime_error("The download was cancelled.");
    }
    return staged;
}

KeptCopy KeepAside(const fs::path& file, const fs::path& showFolder)
{
    const std::string name = file.filename().string();
    const fs::path keptFolder = showFolder / kKeptFolder;
    std::error_code error;
    fs::create_directory(keptFolder, error);
    if (fs::symlink_status(keptFolder, error).type() != fs::file_type::directory) {
        throw std::runtime_error(Quoted(name) + " cannot be kept aside: the folder " + Quoted(kKeptFolder)
                                 + " cannot be made in the show folder" + (error ? ": " + error.message() + "." : "."));
    }
    const bool isLog = name.ends_with(kExtension);
    const std::string stem = isLog ? name.substr(0, name.size() - kExtension.size()) : name;
    const std::string extension = isLog ? std::string(kExtension) : std::string();
    const std::optional<std::string> bytes = TryRead(file);
    for (int n = 1; n <= kMaxKeptNames; ++n) {
        const std::string keptName = n == 1 ? name : stem + " (" + std::to_string(n) + ")" + extension;
        const fs::path target = keptFolder / keptName;
        const KeptCopy kept{name, std::string(kKeptFolder) + "/" + keptName};
        if (!Exists(target)) {
            if (MoveWithoutReplacing(file, target))
                return kept;
            continue;
        }
        if (bytes && TryRead(target) == bytes) {
            Remove(file);
            return kept;
        }
    }
    throw std::runtime_error(Quoted(name) + " cannot be kept aside: the folder " + Quoted(kKeptFolder) + " holds "
                             + std::to_string(kMaxKeptNames) + " other files of its name.");
}

PlacedChangelog PlaceFetchedChangelog(const fs::path& staged, const vand::networking::ChangelogFullInfo& info,
                                      const fs::path& showFolder)
{
    struct RemoveStaged
    {
        const fs::path& path;
        ~RemoveStaged()
        {
            std::error_code ignored;
            fs::remove(path, ignored);
        }
    } removeStaged{staged};

    CheckServerName(info);
    const std::string version = VersionText(info.major, info.minor);
    const cmn::FileVersion fetchedVersion(info.major, info.minor);
    const std::string fetched = kit::ReadWholeFile(staged, kMaxChangelogBytes);
    PlacedChangelog placed;
    placed.fileName = info.fileName;
    const fs::path target = showFolder / info.fileName;

    std::error_code error;
    const std::vector<fs::path> files = CL::ChangeLog::ListLogFiles(showFolder, error);
    if (error) {
        throw std::runtime_error("The show folder cannot be read, so version " + version
                                 + " was not put in place: " + error.message());
    }
    bool inPlace = false;
    try {
        for (const fs::path& file : files) {
            const bool isTarget = file.filename() == target.filename();
            const auto fileVersion = CL::ChangeLog::VersionOfLogFileName(file.filename().string());
            if (!isTarget && (!fileVersion || *fileVersion < fetchedVersion))
                continue;
            if (TryRead(file) == fetched) {
                // The same bytes live on in the fetched version's file.
                if (isTarget)
                    inPlace = true;
                else
                    Remove(file);
                continue;
            }
            placed.kept.push_back(KeepAside(file, showFolder));
        }
        if (!inPlace && Exists(target)) {
            throw std::runtime_error(Quoted(info.fileName) + " in the show folder is not a change-log file, so version "
                                     + version + " was not put in its place.");
        }
        if (!inPlace && !MoveWithoutReplacing(staged, target)) {
            throw std::runtime_error(Quoted(info.fileName) + " appeared in the show folder meanwhile, so version "
                                     + version + " was not put in its place.");
        }
    } catch (const std::exception& e) {
        const std::string kept = KeptCopiesText(placed.kept);
        throw std::runtime_error(std::string(e.what()) + (kept.empty() ? "" : " " + kept));
    }
    return placed;
}

std::string KeptCopiesText(const std::vector<KeptCopy>& kept)
{
    if (kept.empty())
        return {};
    if (kept.size() == 1) {
        return "The local " + Quoted(kept.front().fileName) + " is kept in the show folder as "
               + Quoted(kept.front().keptAs) + ".";
    }
    std::string text = "The local files are kept in the show folder: ";
    for (std::size_t i = 0; i < kept.size(); ++i) {
        text += (i == 0                 ? ""
                 : i + 1 == kept.size() ? " and "
                                        : ", ")
                + Quoted(kept[i].fileName) + " as " + Quoted(kept[i].keptAs);
    }
    return text + ".";
}

std::vector<std::string> SplitString(const std::string& text, char delimiter, int maxSplits)
{
    std::vector<std::string> parts;
    std::size_t position = 0;
    int splits = 0;
    while (maxSplits < 0 || splits < maxSplits) {
        const std::size_t found = text.find(delimiter, position);
        if (found == std::string::npos)
            break;
        parts.push_back(text.substr(position, found - position));
        position = found + 1;
        ++splits;
    }
    parts.push_back(text.substr(position));
    return parts;
}

} // namespace vand::qt
