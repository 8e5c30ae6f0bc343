#include "app/StagedShowCheck.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "CL/ChangeLog.h"
#include "CL/Errors.h"
#include "engine/ShowFile.h"
#include "engine/ShowModel.h"
#include "kit/File.h"
#include "show/ScorePackage.h"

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

// The identity the download brings must read, and must not shut the show out
// of its own edits: when it brings no change log, one of the show folder's
// must still read under it. (Brought change logs are each checked against it
// with the other files.)
void CheckIdentity(const vand::networking::StagedShow& show)
{
    if (!show.Brings(kIdentityFile))
        return;
    const fs::path identityFile = show.Resolve(kIdentityFile);
    const std::string identifier = CL::ChangeLog::ReadShowIdentifier(identityFile, kIdentityFile);
    for (const vand::networking::ShowFile& file : show.staged) {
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

// Whether `file` is a change log of the highest version the download
// brings: the one the show loads, which carries the published edits. Only
// the show folder's own level holds versions the show loads.
bool IsNewestChangeLog(const vand::networking::ShowFile& file, const std::vector<vand::networking::ShowFile>& staged)
{
    const auto versionOf = [](const vand::networking::ShowFile& f) -> std::optional<cmn::FileVersion> {
        if (!IsChangeLog(f) || f.path.find('/') != std::string::npos)
            return std::nullopt;
        return CL::ChangeLog::VersionOfLogFileName(f.path);
    };
    const std::optional<cmn::FileVersion> version = versionOf(file);
    if (!version)
        return false;
    return std::none_of(staged.begin(), staged.end(), [&](const vand::networking::ShowFile& other) {
        const std::optional<cmn::FileVersion> otherVersion = versionOf(other);
        return otherVersion && *version < *otherVersion;
    });
}

} // namespace

std::vector<ShowDownloaderController::SkippedFile> CheckStagedShow(const vand::networking::StagedShow& show)
{
    CheckIdentity(show);
    const fs::path identityFile = show.Resolve(kIdentityFile);
    std::vector<ShowDownloaderController::SkippedFile> skipped;
    for (const vand::networking::ShowFile& file : show.staged) {
        const fs::path path = show.Resolve(file.path);
        if (file.path == "show.json") {
            // Its own messages name show.json.
            vand::player::BuildShowModel(vand::player::ReadShowDefinition(path), show.showFolder);
        } else if (IsChangeLog(file)) {
            try {
                CL::ChangeLog log(path, identityFile);
            } catch (const std::exception& e) {
                // The reader's message names the file.
                if (IsNewestChangeLog(file, show.staged))
                    throw std::runtime_error(e.what());
                skipped.push_back({file.path, std::string(e.what()) + " The show skips that file."});
            }
        } else if (file.kind == "SCORE" || EndsWith(file.path, ".score")) {
            const vand::show::ScorePackageLimits limits;
            const std::string why =
                vand::show::CheckScorePackage(kit::ReadWholeFile(path, limits.maxPackageBytes), limits);
            if (!why.empty())
                throw std::runtime_error("The score package \"" + file.path + "\" cannot be read: " + why);
        }
    }
    return skipped;
}

} // namespace vand::qt
