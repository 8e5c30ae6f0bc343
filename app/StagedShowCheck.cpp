#include "app/StagedShowCheck.h"

#include <algorithm>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "CL/ChangeLog.h"
#include "CL/Errors.h"
#include "CL/KeptCopies.h"
#include "app/PathText.h"
#include "engine/ShowFile.h"
#include "engine/ShowModel.h"
#include "kit/File.h"
#include "kit/Log.h"
#include "show/ScorePackage.h"
#include "vand_networking_http/Sha256.h"

namespace vand::qt {

namespace {

namespace fs = std::filesystem;

constexpr const char* kIdentityFile = "identity.json";

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool IsChangeLog(const vand::networking::ShowFile& file)
{
    return file.kind == "LOG" || EndsWith(file.path, ".logdata");
}

// The identity the download brings must not shut the show out of its own
// edits: when none of the change logs it puts in place comes with it, one of
// the show folder's must still read under it.
void CheckIdentity(const vand::networking::StagedShow& show, const std::vector<vand::networking::ShowFile>& placed)
{
    if (!show.Brings(kIdentityFile))
        return;
    const fs::path identityFile = show.Resolve(kIdentityFile);
    const std::string identifier = CL::ChangeLog::ReadShowIdentifier(identityFile, kIdentityFile);
    for (const vand::networking::ShowFile& file : placed) {
        if (IsChangeLog(file))
            return;
    }
    std::error_code unlisted;
    const std::vector<fs::path> logs = CL::ChangeLog::ListLogFiles(show.showFolder, unlisted);
    if (logs.empty())
        return;
    std::string why;
    for (const fs::path& log : logs) {
        try {
            CL::ChangeLog read(log, identityFile);
            return;
        } catch (const CL::ChangeLogVersionError&) {
            // Another version of the program reads it; the identity is not the reason.
            return;
        } catch (const std::exception& e) {
            if (why.empty())
                why = e.what();
        }
    }
    throw std::runtime_error("The show identity file \"" + std::string(kIdentityFile) + "\" names the show \""
                             + identifier + "\", and none of the show's change logs can be read under it. " + why);
}

// Whether `file` is a change log of the highest version that `placed` puts
// in place: the one the show loads, which carries the published edits. Only
// the show folder's own level holds versions the show loads.
bool IsNewestChangeLog(const vand::networking::ShowFile& file, const std::vector<vand::networking::ShowFile>& placed)
{
    const auto versionOf = [](const vand::networking::ShowFile& f) -> std::optional<cmn::FileVersion> {
        if (!IsChangeLog(f) || f.path.find('/') != std::string::npos)
            return std::nullopt;
        return CL::ChangeLog::VersionOfLogFileName(f.path);
    };
    const std::optional<cmn::FileVersion> version = versionOf(file);
    if (!version)
        return false;
    return std::none_of(placed.begin(), placed.end(), [&](const vand::networking::ShowFile& other) {
        const std::optional<cmn::FileVersion> otherVersion = versionOf(other);
        return otherVersion && *version < *otherVersion;
    });
}

// A change log the download brings, read as the show will read it: why it
// does not read ("" when it does), and whether only a newer version of the
// program reads it.
struct LogReading
{
    std::string why;
    bool newerFormat = false;
};

} // namespace

ShowDownloaderController::StagedShowVerdict CheckStagedShow(const vand::networking::StagedShow& show)
{
    const fs::path identityFile = show.Resolve(kIdentityFile);
    // Its own message when it does not read, before a change log's.
    if (show.Brings(kIdentityFile))
        (void)CL::ChangeLog::ReadShowIdentifier(identityFile, kIdentityFile);
    ShowDownloaderController::StagedShowVerdict verdict;
    std::map<std::string, LogReading> logs;
    for (const vand::networking::ShowFile& file : show.staged) {
        if (!IsChangeLog(file))
            continue;
        LogReading& reading = logs[file.path];
        try {
            CL::ChangeLog log(show.Resolve(file.path), identityFile);
        } catch (const CL::ChangeLogVersionError& e) {
            // Never among the show's logs, where every start would refuse
            // it: it goes into the kept folder, and the rest goes in.
            reading.why = e.what();
            reading.newerFormat = true;
            verdict.keptAside.push_back({file.path, e.what()});
        } catch (const std::exception& e) {
            reading.why = e.what();
        }
    }
    std::vector<vand::networking::ShowFile> placed;
    for (const vand::networking::ShowFile& file : show.staged) {
        const auto log = logs.find(file.path);
        if (log == logs.end() || !log->second.newerFormat)
            placed.push_back(file);
    }
    CheckIdentity(show, placed);
    for (const vand::networking::ShowFile& file : placed) {
        const fs::path path = show.Resolve(file.path);
        if (file.path == "show.json") {
            // Its own messages name show.json.
            vand::player::BuildShowModel(vand::player::ReadShowDefinition(path), show.showFolder);
        } else if (const auto log = logs.find(file.path); log != logs.end()) {
            // The reader's message names the file.
            if (log->second.why.empty())
                continue;
            if (IsNewestChangeLog(file, placed))
                throw std::runtime_error(log->second.why);
            verdict.skipped.push_back({file.path, log->second.why + " The show skips that file."});
        } else if (file.kind == "SCORE" || EndsWith(file.path, ".score")) {
            const vand::show::ScorePackageLimits limits;
            const std::string why =
                vand::show::CheckScorePackage(kit::ReadWholeFile(path, limits.maxPackageBytes), limits);
            if (!why.empty())
                throw std::runtime_error("The score package \"" + file.path + "\" cannot be read: " + why);
        }
    }
    return verdict;
}

void LeaveOutKeptLogsOfANewerFormat(vand::networking::DownloadPlan& plan, const std::atomic<bool>* cancel)
{
    const fs::path showFolder = fs::u8path(plan.showFolder);
    const fs::path keptFolder = showFolder / CL::kKeptFolder;
    std::error_code error;
    if (plan.showFolder.empty() || !fs::is_directory(keptFolder, error))
        return;
    std::vector<std::pair<fs::path, std::uintmax_t>> kept;
    for (fs::directory_iterator it(keptFolder, error), end; !error && it != end; it.increment(error)) {
        std::error_code typeError;
        if (it->is_symlink(typeError) || !it->is_regular_file(typeError))
            continue;
        const std::uintmax_t size = it->file_size(typeError);
        if (!typeError)
            kept.emplace_back(it->path(), size);
    }
    std::erase_if(plan.files, [&](const vand::networking::ShowFile& file) {
        if (!IsChangeLog(file) || (cancel && cancel->load()))
            return false;
        for (const auto& [path, size] : kept) {
            if (size != file.size)
                continue;
            std::optional<std::string> sha;
            try {
                sha = vand::networking::Sha256OfFile(path, cancel);
            } catch (const std::exception&) {
                continue;
            }
            if (!sha || *sha != file.sha256)
                continue;
            try {
                (void)CL::ChangeLog::ReadLogFile(path, std::string());
            } catch (const CL::ChangeLogVersionError&) {
                kit::Log(kit::LogLevel::Info, "shell",
                         "\"" + file.path
                             + "\" of the show server is not downloaded again: this version of the "
                               "program cannot read it, and the show folder keeps it as \""
                             + Utf8(path.lexically_relative(showFolder)) + "\".");
                return true;
            } catch (const std::exception&) {
            }
            return false;
        }
        return false;
    });
}

} // namespace vand::qt
