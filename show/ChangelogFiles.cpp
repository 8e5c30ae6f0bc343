/*
 * Moves a change-log version fetched from the show server into the show folder, and then decides
 * which log a start would load. FetchChangelogFile downloads to a staged name that carries this
 * process and a counter. ReadFetchedChangelog parses the staged bytes and stamps the folder files
 * of the same version and newer ones into a FolderReading. PlaceFetchedChangelog sets aside copies
 * of that version whose bytes differ, moves the staged file in without replacing anything, and
 * passes on the parsed log together with the target's stamp. ChooseAfterFetch replays the
 * reading's verdicts on newer files. A stamp (device, inode, size and modification time) lets a
 * later step trust an earlier reading only while the file is unchanged.
 */
#include "show/ChangelogFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <regex>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <utility>

#include "CL/ChangeLog.h"
#include "CL/Errors.h"
#include "CL/KeptCopies.h"
#include "kit/File.h"
#include "kit/Log.h"
#include "vand_networking_http/ChangelogTransfer.h"

namespace vand::qt {

namespace {

namespace fs = std::filesystem;

// Every read of a log, staged or placed, is capped at the loader's own size limit.
constexpr std::uintmax_t kMaxChangelogBytes = CL::ChangeLog::kMaxFileBytes;
constexpr std::string_view kExtension = ".logdata";
// The partial file the downloader writes beside its destination.
constexpr std::string_view kPartSuffix = ".part";
// A staged name without its writer: no fetch stages under it, so such a
// file is always left over.
constexpr std::string_view kUnownedStaged = ".logdata.incoming";

// For example, VersionText(2, 14) gives "2.14".
std::string VersionText(unsigned major, unsigned minor)
{
    return std::to_string(major) + "." + std::to_string(minor);
}

std::string Quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

// The file's bytes; nothing when it cannot be read.
std::optional<std::string> TryRead(const fs::path& file)
{
    try {
        // Only std::runtime_error counts as unreadable; any other exception from the read passes
        // through.
        return kit::ReadWholeFile(file, kMaxChangelogBytes);
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
}

void Remove(const fs::path& file)
{
    // Unlike the cleanup of stale fetches, a failed removal here is an error.
    std::error_code error;
    fs::remove(file, error);
    if (error)
        throw std::runtime_error(Quoted(file.filename().string()) + " cannot be removed: " + error.message());
}

// The name a version's file must have: the version the name carries is the
// one the server gave it.
void CheckServerName(const vand::networking::ChangelogFullInfo& info)
{
    const std::string version = VersionText(info.major, info.minor);
    // A name without '/', '\\', ':' or ".." names an entry directly in the show folder once joined
    // to it.
    if (!IsPlainLogFileName(info.fileName)) {
        throw std::runtime_error("The show server named the change log of version " + version + " "
                                 + Quoted(info.fileName) + ", which is not a change-log file name.");
    }
    // For example, info 3.2 with a name whose version reads as 3.1, or that carries no version, is
    // refused.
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
    // Any iteration error ends the scan quietly, because the cleanup is best effort.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code typeError;
        // Symlinks and anything that is not a regular file are never removed.
        if (!it->is_regular_file(typeError) || it->is_symlink(typeError))
            continue;
        const std::string fileName = it->path().filename().string();
        std::string_view name = fileName;
        // A partial download is judged by the staged name it belongs to.
        if (name.ends_with(kPartSuffix))
            name.remove_suffix(kPartSuffix.size());
        const std::optional<long> writer = kit::TemporaryFileWriter(name);
        // With a writer id in the name, the file goes only if that process no longer runs; without
        // one, only names ending in ".logdata.incoming" go.
        if (writer ? !kit::ProcessRuns(*writer) : name.ends_with(kUnownedStaged)) {
            std::error_code ignored;
            fs::remove(it->path(), ignored);
        }
    }
}

// Whether `file` holds `fetched` (read once, when first needed), by what
// the reading found when the file has not changed since.
bool SameAsFetched(const fs::path& file, const fs::path& staged, std::optional<std::string>& fetched,
                   const FolderReading* reading)
{
    // The reading's verdict is reused only while Find still sees the stamp it recorded.
    if (const FolderReading::Seen* seen = reading ? reading->Find(file) : nullptr; seen && seen->sameAsFetched)
        return *seen->sameAsFetched;
    // The staged file is read lazily and only once across calls, through `fetched`; unlike
    // TryRead, a failure of this read propagates.
    if (!fetched)
        fetched = kit::ReadWholeFile(staged, kMaxChangelogBytes);
    // Here `fetched` is always set, so an unreadable file compares as nullopt and never counts as
    // the same.
    return TryRead(file) == fetched;
}

// The show identifier a change log must carry ("" for none).
std::string ShowIdOf(const fs::path& identityFile)
{
    return identityFile.empty() ? std::string() : CL::ChangeLog::ReadShowIdentifier(identityFile);
}

} // namespace

std::optional<FolderReading::Stamp> FolderReading::StampOf(const fs::path& file)
{
    struct stat status
    {};
    // stat follows symlinks, so the stamp describes the file the link points to.
    if (::stat(file.c_str(), &status) != 0)
        return std::nullopt;
    Stamp stamp;
    stamp.device = status.st_dev;
    stamp.inode = status.st_ino;
    stamp.size = static_cast<std::uintmax_t>(status.st_size);
    // Whole nanoseconds, e.g. 5 s and 7 ns give 5000000007.
    stamp.modifiedNs = static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    return stamp;
}

const FolderReading::Seen* FolderReading::Find(const fs::path& file) const
{
    const auto it = files.find(file);
    if (it == files.end())
        return nullptr;
    const std::optional<Stamp> now = StampOf(file);
    // A file that was never stamped, has changed or has vanished gives null, and callers then read
    // the file themselves.
    return now && *now == it->second.stamp ? &it->second : nullptr;
}

bool ParsedLog::Unchanged(const fs::path& path) const
{
    const std::optional<FolderReading::Stamp> now = FolderReading::StampOf(path);
    std::error_code error;
    // Beyond a matching stamp, the path must name the very file that was parsed.
    return now && *now == stamp && fs::equivalent(path, file, error);
}

std::optional<CL::ChangeLog> ParsedLog::Take(const fs::path& path)
{
    std::optional<CL::ChangeLog> taken;
    // swap empties `log`, so the parsed log is handed out at most once.
    if (log && Unchanged(path))
        taken.swap(log);
    return taken;
}

std::shared_ptr<PreparedChangelog> ParsedLog::TakePrepared(const fs::path& path)
{
    // Moving from the shared_ptr leaves `prepared` null as well, so it is also taken once.
    return prepared && Unchanged(path) ? std::move(prepared) : nullptr;
}

FolderReading ReadFetchedChangelog(const fs::path& staged, const vand::networking::ChangelogFullInfo& info,
                                   const fs::path& showFolder, const fs::path& identityFile, bool choose)
{
    CheckServerName(info);
    const std::string version = VersionText(info.major, info.minor);
    const cmn::FileVersion fetchedVersion(info.major, info.minor);
    // The staged bytes are read once; the same string is compared with each folder file and parsed
    // below.
    const std::string fetched = kit::ReadWholeFile(staged, kMaxChangelogBytes);
    FolderReading reading;
    std::error_code error;
    const std::vector<fs::path> files = CL::ChangeLog::ListLogFiles(showFolder, error);
    if (error) {
        throw std::runtime_error("The show folder cannot be read, so version " + version
                                 + " was not put in place: " + error.message());
    }
    // Stamped before it is read: a change while it is read shows later.
    const auto seen = [&](const fs::path& file) -> FolderReading::Seen* {
        const std::optional<FolderReading::Stamp> stamp = FolderReading::StampOf(file);
        if (!stamp)
            return nullptr;
        // operator[] creates the entry, so only files that could be stamped get one.
        FolderReading::Seen& entry = reading.files[file];
        entry.stamp = *stamp;
        return &entry;
    };
    for (const fs::path& file : files) {
        const auto fileVersion = CL::ChangeLog::VersionOfLogFileName(file.filename().string());
        // Only the target name and files of the fetched version are compared with the fetched
        // bytes.
        if (file.filename().string() != info.fileName && (!fileVersion || *fileVersion != fetchedVersion))
            continue;
        // sameAsFetched is recorded so that placement can skip reading these files again while
        // their stamps hold.
        if (FolderReading::Seen* entry = seen(file))
            entry->sameAsFetched = TryRead(file) == fetched;
    }
    // The staged file read as the load would read it; why one does not read
    // is kept, so that it is never placed where a start would choose it.
    const auto readFetched = [&](const std::string& showId) {
        try {
            auto parsed = std::make_shared<ParsedLog>();
            parsed->log = CL::ChangeLog::FromJson(fetched, showId, info.fileName);
            reading.fetched = std::move(parsed);
        } catch (const std::exception& e) {
            // The refusal text is kept; PlaceFetchedChangelog sets the staged file aside whenever
            // it is non-empty.
            reading.fetchedRefused = e.what();
        }
    };
    // Without choose, an unreadable identity file ends the reading with neither fetched nor
    // fetchedRefused set, and newer files are never judged.
    if (!choose) {
        std::string showId;
        try {
            showId = ShowIdOf(identityFile);
        } catch (const std::exception&) {
            return reading;
        }
        readFetched(showId);
        return reading;
    }

    // With choose, a failure to read the identity file propagates to the caller.
    const std::string showId = ShowIdOf(identityFile);
    readFetched(showId);
    // It goes aside, and nothing else is looked at.
    if (!reading.fetchedRefused.empty())
        return reading;
    // A log of the fetched version or older comes after the fetched file,
    // which then stands in its place; what is found of each newer one is
    // kept for ChooseAfterFetch.
    try {
        (void)CL::ChangeLog::ChooseNewestReadable(showFolder, [&](const fs::path& file) {
            const auto fileVersion = CL::ChangeLog::VersionOfLogFileName(file.filename().string());
            // Returning without a throw leaves the file unjudged in the reading.
            if (!fileVersion || *fileVersion <= fetchedVersion)
                return;
            // entry is null when the file could not be stamped, and then nothing of the outcome is
            // recorded.
            FolderReading::Seen* entry = seen(file);
            try {
                CL::ChangeLog log = CL::ChangeLog::ReadLogFile(file, showId);
                if (entry) {
                    entry->judged = true;
                    reading.newer = std::make_shared<ParsedLog>(ParsedLog{file, entry->stamp, std::move(log), nullptr});
                }
            } catch (const CL::ChangeLogVersionError& e) {
                if (entry) {
                    entry->judged = true;
                    entry->newerFormat = true;
                    entry->refused = e.what();
                }
                // The error is rethrown after being recorded, so the chooser sees the same failure
                // a direct read would raise.
                throw;
            } catch (const std::exception& e) {
                // Other read failures are logged as warnings as well as recorded.
                kit::Log(kit::LogLevel::Warning, "shell", e.what());
                if (entry) {
                    entry->judged = true;
                    entry->refused = e.what();
                }
                throw;
            }
        });
    } catch (const CL::ChangeLogVersionError&) {
        // ChooseAfterFetch refuses it as every start does.
        return reading;
    }
    // A newer local log plays: the fetched one is not loaded.
    if (reading.newer)
        reading.fetched.reset();
    // fetched can be empty here while fetchedRefused is also empty; placement then still moves the
    // file but hands on no parsed log.
    return reading;
}

std::string ChooseAfterFetch(const PlacedChangelog& placed, const fs::path& showFolder, const fs::path& identityFile,
                             const FolderReading* reading)
{
    // The identity file is read lazily, only when some file has no verdict from the reading.
    std::optional<std::string> showId;
    const CL::ReadableLog newest = CL::ChangeLog::ChooseNewestReadable(showFolder, [&](const fs::path& file) {
        // The file just placed is skipped, not read again.
        if (file.filename().string() == placed.fileName)
            return;
        // A verdict stays valid while the file's stamp holds and is replayed as the same exception
        // type and text, or as acceptance.
        if (const FolderReading::Seen* seen = reading ? reading->Find(file) : nullptr; seen && seen->judged) {
            if (seen->newerFormat)
                throw CL::ChangeLogVersionError(seen->refused);
            if (!seen->refused.empty())
                throw std::runtime_error(seen->refused);
            return;
        }
        if (!showId)
            showId = ShowIdOf(identityFile);
        try {
            (void)CL::ChangeLog::ReadLogFile(file, *showId);
        } catch (const CL::ChangeLogVersionError&) {
            throw;
        } catch (const std::exception& e) {
            kit::Log(kit::LogLevel::Warning, "shell", e.what());
            throw;
        }
    });
    // When the chooser returns no file, the placed file's name is given.
    return newest.file.empty() ? placed.fileName : newest.file.filename().string();
}

bool IsPlainLogFileName(const std::string& name)
{
    // At least one character must precede the extension, and the name may not start with a dot:
    // ".logdata" and ".x.logdata" both fail.
    if (name.size() <= kExtension.size() || name.front() == '.')
        return false;
    if (!name.ends_with(kExtension))
        return false;
    // Any "..", even inside a name such as "a..b.logdata", is refused.
    if (name.find("..") != std::string::npos)
        return false;
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        // Separators, colons, control characters and DEL are refused; bytes above 0x7F pass, so
        // UTF-8 names are allowed.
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
    // Leftovers from ended fetches are cleared before a new one is staged.
    RemoveStaleFetches(showFolder);
    // The counter, together with the process id, gives every fetch in this process its own staged
    // name, even for the same file name.
    static std::atomic<unsigned> fetches{0};
    const fs::path staged = showFolder / kit::TemporaryFileName(info.fileName + ".incoming", ::getpid(), ++fetches);
    // The server's link and sha256 go to the downloader along with the staged path.
    vand::networking::VANDDownloader(server, cancel).Download(info.link, staged.string(), info.sha256);
    // Cancellation is checked only after the download returns.
    if (cancel && cancel->load()) {
        // Its answer will be dropped: nothing may stay behind.
        std::error_code ignored;
        fs::remove(staged, ignored);
        throw std::runtime_error("The download was cancelled.");
    }
    return staged;
}

PlacedChangelog PlaceFetchedChangelog(const fs::path& staged, const vand::networking::ChangelogFullInfo& info,
                                      const fs::path& showFolder, const FolderReading* reading)
{
    // Guard that removes the staged path however the function is left; once the file has been
    // moved to the target, the removal finds nothing.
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
    if (reading && !reading->fetchedRefused.empty()) {
        // A start would choose it and refuse the show, or skip it with a
        // complaint at every start: it is kept, out of the show's logs.
        const CL::KeptCopy kept = CL::KeepAside(staged, showFolder, info.fileName);
        std::string why = reading->fetchedRefused;
        // A final period is added when missing, so the sentence that follows reads properly.
        if (!why.ends_with('.'))
            why += '.';
        throw FetchedLogRefused(why + " Version " + version + " was downloaded and is kept in the show folder as "
                                + Quoted(kept.keptAs) + ", where the show does not load it.");
    }
    const cmn::FileVersion fetchedVersion(info.major, info.minor);
    std::optional<std::string> fetched;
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
            // The target is matched by file name; other files qualify only when they belong to the
            // fetched version.
            const bool isTarget = file.filename() == target.filename();
            const auto fileVersion = CL::ChangeLog::VersionOfLogFileName(file.filename().string());
            if (!isTarget && (!fileVersion || *fileVersion != fetchedVersion))
                continue;
            // Identical bytes in the target count as already in place; an identical file under
            // another name of this version is removed as a duplicate.
            if (SameAsFetched(file, staged, fetched, reading)) {
                // The same bytes live on in the fetched version's file.
                if (isTarget)
                    inPlace = true;
                else
                    Remove(file);
                continue;
            }
            // Files whose bytes differ are set aside, not deleted, and listed in placed.kept.
            placed.kept.push_back(CL::KeepAside(file, showFolder));
        }
        placed.alreadyInPlace = inPlace;
        // When the target name is held by something that is not a log file, the function stops and
        // gives the user a step to take.
        if (!inPlace && CL::IsPlaceTaken(target)) {
            throw FetchedLogNotPlaced(Quoted(info.fileName)
                                          + " in the show folder is not a change-log file, so version " + version
                                          + " was not put in its place.",
                                      "Move " + Quoted(info.fileName)
                                          + " out of the show folder, then download version " + version + " again.");
        }
        // MoveWithoutReplacing fails if the target appeared after the checks above, so an existing
        // file is never overwritten.
        if (!inPlace && !CL::MoveWithoutReplacing(staged, target)) {
            throw std::runtime_error(Quoted(info.fileName) + " appeared in the show folder meanwhile, so version "
                                     + version + " was not put in its place.");
        }
        // The target holds the fetched bytes now (moved there, or found
        // there just above): what the worker read of them is its log.
        const std::optional<FolderReading::Stamp> stamp = FolderReading::StampOf(target);
        // The parsed log is passed on only with the target's stamp, so a later Take or
        // TakePrepared checks it against the file as placed.
        if (reading && reading->fetched && (reading->fetched->log || reading->fetched->prepared) && stamp) {
            placed.log = std::make_shared<ParsedLog>(
                ParsedLog{target, *stamp, std::move(reading->fetched->log), std::move(reading->fetched->prepared)});
            // A moved-from optional stays engaged; reset marks the log as taken.
            reading->fetched->log.reset();
        }
    } catch (const FetchedLogNotPlaced& e) {
        // Either failure carries the list of copies set aside so far, and FetchedLogNotPlaced
        // keeps its advice.
        const std::string kept = CL::KeptCopiesText(placed.kept);
        throw FetchedLogNotPlaced(std::string(e.what()) + (kept.empty() ? "" : " " + kept), e.next);
    } catch (const std::exception& e) {
        const std::string kept = CL::KeptCopiesText(placed.kept);
        throw std::runtime_error(std::string(e.what()) + (kept.empty() ? "" : " " + kept));
    }
    return placed;
}

std::string ShowFolderWords(const std::string& message, const fs::path& showFolder)
{
    std::string text = message;
    if (!showFolder.empty()) {
        // For example, folder "/shows/a" strips "/shows/a/" from "/shows/a/x.logdata", which
        // leaves "x.logdata".
        std::string prefix = showFolder.lexically_normal().string();
        if (!prefix.ends_with('/'))
            prefix += '/';
        for (std::size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at))
            text.erase(at, prefix.size());
    }
    // "<name>.logdata[.incoming].<writer>.<n>.tmp[.part]": what the writer
    // or the downloader makes beside the file of that name.
    static const std::regex temporary(R"((\.logdata)(\.incoming)?\.[0-9]+\.[0-9]+\.tmp(\.part)?)");
    // For example, "v.logdata.incoming.12.3.tmp.part" becomes "v.logdata".
    return std::regex_replace(text, temporary, "$1");
}

std::vector<std::string> SplitString(const std::string& text, char delimiter, int maxSplits)
{
    std::vector<std::string> parts;
    std::size_t position = 0;
    int splits = 0;
    // A negative maxSplits means no limit; for example, ("a,b,c", ',', 1) gives {"a", "b,c"}.
    while (maxSplits < 0 || splits < maxSplits) {
        const std::size_t found = text.find(delimiter, position);
        if (found == std::string::npos)
            break;
        parts.push_back(text.substr(position, found - position));
        position = found + 1;
        ++splits;
    }
    // The remainder is always appended, so "" gives {""} and a trailing delimiter gives an empty
    // last part.
    parts.push_back(text.substr(position));
    return parts;
}

} // namespace vand::qt
