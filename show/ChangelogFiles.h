#pragma once

// Change-log files of the show folder as the server names them: fetching one
// and putting it in place without losing a byte of what the folder held; and
// the text splitting that the change-log manager keys its local files by.
//
// A local file that the fetched version replaces (its own name) or ties with
// (its version under another name), and holds other content, is kept aside
// in the show folder's "kept" folder (CL/KeptCopies.h); a file with the very
// same content is removed. Files of other versions, newer ones included, stay
// where they are.
//
// Threading: FetchChangelogFile blocks the calling thread for the transfer,
// and ReadFetchedChangelog reads whole change logs: both are meant for a
// worker, and neither writes the folder. The rest runs on the GUI thread,
// where the engine writes the same folder; given what ReadFetchedChangelog
// found, it reads again only a file that has changed since.

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "CL/ChangeLog.h"
#include "CL/KeptCopies.h"
#include "vand_networking_http/NetworkApiInterface.h"

class PreparedChangelog;

namespace vand::qt {

// A name the server may give a change log in the show folder: a plain file
// name ending in ".logdata", with no separator, no "..", no leading "." and
// no control character.
bool IsPlainLogFileName(const std::string& name);

// Fetches the version that info describes from server into the show folder,
// under a temporary name of this process that nothing lists, and returns
// that path. What earlier fetches of ended processes left in the folder is
// removed first. A name that IsPlainLogFileName refuses or that carries
// another version than info's, and a transfer that fails, runs out of time
// or is cancelled, throw std::runtime_error with a message for the user;
// nothing is left behind then.
std::filesystem::path FetchChangelogFile(const vand::networking::ServerConfig& server,
                                         const vand::networking::ChangelogFullInfo& info,
                                         const std::filesystem::path& showFolder, const std::atomic<bool>* cancel);

struct ParsedLog;

// What a worker read of the show folder for a fetched version: for each
// local log the placement compares or the choice of the playing log reads,
// what it found, known by the file's identity, size and time.
struct FolderReading
{
    struct Stamp
    {
        std::uintmax_t device = 0;
        std::uintmax_t inode = 0;
        std::uintmax_t size = 0;
        std::int64_t modifiedNs = 0;
        bool operator==(const Stamp&) const = default;
    };
    // Nothing when the file cannot be looked at.
    static std::optional<Stamp> StampOf(const std::filesystem::path& file);

    struct Seen
    {
        Stamp stamp;
        std::optional<bool> sameAsFetched; // compared with the fetched bytes
        bool judged = false;               // read as a change log:
        bool newerFormat = false;          //   refused as of a newer format,
        std::string refused;               //   or why it does not read ("" reads)
    };
    std::map<std::filesystem::path, Seen> files;

    // What was found about `file` if it has not changed since.
    const Seen* Find(const std::filesystem::path& file) const;

    // The fetched version as read from the staged file, when no newer local
    // log reads; and the newest local log newer than it that reads.
    std::shared_ptr<ParsedLog> fetched;
    std::shared_ptr<ParsedLog> newer;
    // Why the staged file does not read as this show's change log (a newer
    // format among the reasons); empty when it reads, or when it could not be
    // judged (the identity file does not read).
    std::string fetchedRefused;
};

// A fetched version that does not read as this show's change log: it is
// kept aside instead of put in place, and nothing else in the folder
// changed. what() says why and where it is kept, for the user.
class FetchedLogRefused : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A fetched version whose place in the show folder something other than a
// change-log file takes (a folder, a link): it is not placed. what() says
// so; `next` is the sentence that says what the user can do.
class FetchedLogNotPlaced : public std::runtime_error
{
public:
    FetchedLogNotPlaced(const std::string& what, std::string next)
        : std::runtime_error(what)
        , next(std::move(next))
    {
    }
    std::string next;
};

// A change log read on a worker from a file, and that file as it was when
// it was read, so that the GUI thread can load it without reading it again.
// Made on the worker, then handed over and used on the GUI thread only.
struct ParsedLog
{
    std::filesystem::path file;
    FolderReading::Stamp stamp;
    std::optional<CL::ChangeLog> log;
    // The log made ready for the engine on the worker too, in log's place.
    std::shared_ptr<PreparedChangelog> prepared;

    // The log, once, when it was read from `file` and the file has not
    // changed since; nothing otherwise (the file is then read again).
    std::optional<CL::ChangeLog> Take(const std::filesystem::path& file);
    // The same for the prepared log.
    std::shared_ptr<PreparedChangelog> TakePrepared(const std::filesystem::path& file);

private:
    bool Unchanged(const std::filesystem::path& file) const;
};

// Reads what PlaceFetchedChangelog and ChooseAfterFetch need of the show
// folder, without writing anything: the staged file read as this show's
// change log (`fetchedRefused` says why it does not read), its bytes
// compared with each local log of its name or version, and, with `choose`,
// each local log newer than the fetched version read by the rule of
// CL::ChangeLog (ChooseNewestReadable) against the show's identity file.
// Each newer log that does not read is logged as a warning here. What plays
// then is read here as well, so that loading it reads nothing on the GUI
// thread: the first newer log that reads (`newer`), or else the staged file
// (`fetched`, left empty when it does not read). Throws
// std::runtime_error with a message for the user when the staged file, or
// with `choose` the identity file, cannot be read.
FolderReading ReadFetchedChangelog(const std::filesystem::path& staged, const vand::networking::ChangelogFullInfo& info,
                                   const std::filesystem::path& showFolder, const std::filesystem::path& identityFile,
                                   bool choose);

// Where a fetched version went.
struct PlacedChangelog
{
    std::string fileName;           // the fetched version's file in the show folder
    std::vector<CL::KeptCopy> kept; // the local files kept aside for it
    // The file of its name held the fetched bytes already: nothing changed.
    bool alreadyInPlace = false;
    // The fetched version's file as the worker read it; null when it did not.
    std::shared_ptr<ParsedLog> log;
};

// Puts the file that FetchChangelogFile staged in place under info's file
// name, so that it is the only file of its version in the folder: a file of
// info's name with other bytes, and every other local log file of that very
// version, goes aside first (CL::KeepAside; one with the fetched bytes is
// removed). A file of info's name with the fetched bytes stays as it is;
// files of other versions are left alone, so a newer local version still
// outranks the fetched one. A fetched file that `reading` found not to read
// is never placed where a start would choose it: it goes aside into the kept
// folder under info's file name, nothing else changes, and
// FetchedLogRefused says so. A place that something other than a change-log
// file takes throws FetchedLogNotPlaced. Any other failure throws
// std::runtime_error with a message for the user; the fetched file is then not placed and the
// copies kept so far stay kept. The staged file is gone afterwards, whatever
// happened. With `reading`, a file that has not changed since is not read
// again, and the log the worker read from the staged file goes with the
// placed file (`log`).
PlacedChangelog PlaceFetchedChangelog(const std::filesystem::path& staged,
                                      const vand::networking::ChangelogFullInfo& info,
                                      const std::filesystem::path& showFolder, const FolderReading* reading = nullptr);

// The file name of the log that plays once `placed` is in the show folder,
// by the rule of every start (CL::ChangeLog::ChooseNewestReadable): the
// fetched file, unless a newer local log reads. What `reading` judged of a
// file that has not changed since stands; any other newer file is read here
// and, when it does not read, logged as a warning. Throws
// CL::ChangeLogVersionError when a log of a newer format comes first, and
// std::runtime_error when the folder or the identity file cannot be read.
std::string ChooseAfterFetch(const PlacedChangelog& placed, const std::filesystem::path& showFolder,
                             const std::filesystem::path& identityFile, const FolderReading* reading);

// A message for the user as the show folder names its files: a path inside
// showFolder is written relative to it ("Demo Show-2.0.logdata",
// "kept/Demo Show-2.0.logdata"), and a temporary file that stands for a
// change log (one being written, or a download on its way) by the change
// log's own name.
std::string ShowFolderWords(const std::string& message, const std::filesystem::path& showFolder);

// Splits text at each delimiter, at most maxSplits times (-1: no limit); the
// rest after the last split is the last part. "a-b" gives {"a", "b"}, "a-"
// gives {"a", ""}, "" gives {""}; a maximum of 0 gives the whole text.
std::vector<std::string> SplitString(const std::string& text, char delimiter, int maxSplits = -1);

} // namespace vand::qt
