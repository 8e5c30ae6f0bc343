/*
 * Runs the change-log manager window: builds its QML view, hands the view's row signals on to the
 * owner, and fills the local and server list models. The local list is listed on the GUI thread
 * and read on a detached worker. The answer comes back through the shared Link and is accepted
 * only when its read number is still the latest. Server requests go through task_: the version
 * list, and one version's download, which is fetched and read on the worker and put in place on
 * the GUI thread. PruneLocalLogs groups the folder's log files by the text after the last "-" and
 * keeps one file per group.
 */
#include "show/ChangelogManagerController.h"

#include <QUrl>
#include <QVariant>
#include <QWindow>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>

#include "CL/ChangeLog.h"
#include "CL/KeptCopies.h"
#include "kit/File.h"
#include "kit/Log.h"
#include "kit/Path.h"
#include "show/ChangelogFiles.h"
#include "ui/BackgroundTask.h"
#include "ui/ViewProperty.h"

namespace vand::qt {

namespace {

namespace fs = std::filesystem;
using vand::networking::NetworkApiInterface;

const QUrl kViewUrl(QStringLiteral("qrc:/qt/qml/com/tarnwick/musical_ui/qml/ChangelogManagerWindow.qml"));

// Runs in the initializer list before showFolder_, identityFile_ and server_ dereference identity_
// (they are declared after it), so a null identity throws before any of them is built.
const std::shared_ptr<vand::ShowIdentityService>& Checked(const std::shared_ptr<vand::ShowIdentityService>& identity)
{
    if (!identity)
        throw std::invalid_argument("The change-log manager needs the show's identity.");
    return identity;
}

// A "*.logdata" path (exact case), as the manager lists and prunes them.
bool IsLogPath(const fs::path& path)
{
    // Compares the tail of the whole path string, case by case: "Show-1.0.LOGDATA" is not listed.
    constexpr std::string_view kExtension = ".logdata";
    const std::string text = path.string();
    return text.size() >= kExtension.size()
           && text.compare(text.size() - kExtension.size(), kExtension.size(), kExtension) == 0;
}

// Whole seconds since the epoch, so two files written within the same second tie in
// PruneLocalLogs, and the first one met stays. Throws std::filesystem::filesystem_error when the
// file cannot be looked at.
std::uint32_t WrittenSeconds(const fs::path& file)
{
    const auto time = std::chrono::file_clock::to_sys(fs::last_write_time(file));
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
    return static_cast<std::uint32_t>(seconds);
}

// The server's answer to the version list.
struct ServerLogList
{
    // Starts as a failure, so an answer that is never filled in reads as "cannot be listed".
    int status = NetworkApiInterface::API_NETWORK_ERROR;
    vand::networking::ChangelogInfoList logs;
    std::string message; // the server's or the transfer's, when it failed
};

// The server's answer to one version: its link, and the file fetched.
struct FetchedServerLog
{
    // False by default: an answer left as built tells the done handler that the server has no such
    // version.
    bool linked = false;
    vand::networking::ChangelogFullInfo info;
    // Empty until FetchChangelogFile returns; RemoveStaged skips it then.
    fs::path staged;
    FolderReading reading;
    std::string error;
};

// Errors are ignored, because the file is normally gone already: PlaceFetchedChangelog removes it.
// When ReadFetchedChangelog throws, though, staged is set and the file still exists; this call
// deletes it.
void RemoveStaged(const FetchedServerLog& fetched)
{
    std::error_code ignored;
    if (!fetched.staged.empty())
        fs::remove(fetched.staged, ignored);
}

} // namespace

ChangelogManagerController::ChangelogManagerController(QQmlEngine* engine,
                                                       std::shared_ptr<vand::ShowIdentityService> identity,
                                                       QObject* parent)
    : QmlController(engine, kViewUrl, parent, true)
    , localModel_(std::make_unique<ChangelogListModel>())
    , serverModel_(std::make_unique<ChangelogListModel>())
    , identity_(Checked(identity))
    , showFolder_(identity_->ShowFolder())
    , identityFile_(identity_->IdentityFilePath())
    , server_(vand::networking::LoadServerConfig(identity_->DataFolder()))
    , task_(std::make_unique<BackgroundTask>(engine, rootObject_, QStringLiteral("Event Log Manager")))
{
    // Set without the lock: no worker exists yet. It is set even without a root object, so the
    // destructor's clearing always applies.
    localLink_->self = this;
    if (!rootObject_)
        return;
    SetViewProperty(rootObject_, "localModel", QVariant::fromValue(localModel_.get()));
    SetViewProperty(rootObject_, "serverModel", QVariant::fromValue(serverModel_.get()));
    // String-based connections are checked at run time; a name that does not match the QML signal
    // only gives a Qt warning, and connect returns false.
    connect(rootObject_, SIGNAL(loadSelectedLocal(int)), this, SLOT(LoadSelectedLocal_(int)));
    connect(rootObject_, SIGNAL(loadSelectedServer(int)), this, SLOT(LoadSelectedServer_(int)));
    connect(rootObject_, SIGNAL(closing(QQuickCloseEvent*)), this, SIGNAL(Closing()));
}

ChangelogManagerController::~ChangelogManagerController()
{
    {
        // Under the mutex, a worker either sees null and drops its answer, or has already queued
        // it with this object as its context. Qt discards such a queued call once the context
        // object is destroyed.
        std::lock_guard lock(localLink_->mutex);
        localLink_->self = nullptr;
    }
    // No answer may arrive once the controller starts going.
    task_.reset();
    if (!rootObject_)
        return;
    // Cut before the window is closed, so that its closing no longer emits Closing.
    disconnect(rootObject_, nullptr, this, nullptr);
    if (auto* window = qobject_cast<QWindow*>(rootObject_.data()))
        window->close();
    // The window goes later (deleteLater); it must not read the models after
    // they are gone.
    SetViewProperty(rootObject_, "localModel", QVariant::fromValue<QObject*>(nullptr));
    SetViewProperty(rootObject_, "serverModel", QVariant::fromValue<QObject*>(nullptr));
}

void ChangelogManagerController::Show()
{
    // Runs first: when listing the folder throws, the window stays hidden and the server is not
    // asked.
    ReadLocalLogsOnAWorker();
    SetViewProperty(rootObject_, "visible", true);
    LoadServerLogs();
}

bool ChangelogManagerController::IsBusy() const
{
    // readingLocal_ is cleared only by the answer of the latest worker read; RefreshLocalLogs
    // never sets it.
    return task_->IsRunning() || readingLocal_;
}

void ChangelogManagerController::Cancel()
{
    // Reaches only the server request; the worker reading the local logs cannot be stopped.
    task_->Cancel();
}

// Does not advance localReads_, so a worker read that Show started and that is still pending
// replaces this list when its answer arrives.
void ChangelogManagerController::RefreshLocalLogs()
{
    LoadLocalLogs();
    localModel_->RefreshAll();
}

void ChangelogManagerController::LoadSelectedLocal_(int index)
{
    std::cout << "LoadSelectedLocal_(), index = " << index << std::endl;
    emit ChangelogLocalSelected(index);
}

void ChangelogManagerController::LoadSelectedServer_(int index)
{
    std::cout << "LoadSelectedServer_(), index = " << index << std::endl;
    emit ChangelogServerSelected(index);
}

std::vector<fs::path> ChangelogManagerController::LocalLogFiles() const
{
    std::vector<fs::path> files;
    // Not recursive, and in no set order; a folder named "*.logdata" is listed too, and
    // ReadLocalLogs then skips it.
    for (const fs::directory_entry& entry : fs::directory_iterator(showFolder_)) {
        if (IsLogPath(entry.path()))
            files.push_back(entry.path());
    }
    return files;
}

std::vector<ChangelogManagerController::LocalLog> ChangelogManagerController::ReadLocalLogs(
    const std::vector<fs::path>& files, const fs::path& identityFile)
{
    std::vector<LocalLog> logs;
    for (const fs::path& file : files) {
        try {
            std::error_code error;
            // With the error_code overload, a missing or unreadable entry gives false instead of
            // throwing, so it is skipped with the same warning.
            if (!fs::is_regular_file(file, error))
                throw std::runtime_error("it is not a file.");
            const CL::ChangeLog read(file, identityFile);
            // The list shows the version and its time; the rest goes now.
            LocalLog log;
            // A fresh ChangeLog that keeps only what the list shows; the fully read log is dropped
            // at the end of the iteration.
            log.log.SetVersion(read.GetVersion());
            log.log.SetModifiedTime(read.GetModifiedTime());
            log.file = file;
            logs.push_back(std::move(log));
        } catch (const std::exception& e) {
            kit::Log(kit::LogLevel::Warning, "show",
                     "The change log \"" + file.string() + "\" is not listed: " + e.what());
        }
    }
    return logs;
}

void ChangelogManagerController::ShowLocalLogs(const std::vector<LocalLog>& logs)
{
    localModel_->Clear();
    for (const LocalLog& log : logs)
        localModel_->AddLog(log.log, log.file);
    localModel_->Sort();
    localModel_->RefreshAll();
}

void ChangelogManagerController::LoadLocalLogs()
{
    ShowLocalLogs(ReadLocalLogs(LocalLogFiles(), identityFile_));
}

void ChangelogManagerController::ReadLocalLogsOnAWorker()
{
    // Listed here, on the calling thread, so a folder that cannot be listed throws to Show; only
    // the reading moves to the worker.
    const std::vector<fs::path> files = LocalLogFiles();
    localModel_->Clear();
    localModel_->RefreshAll();
    readingLocal_ = true;
    // For example, two calls give reads 1 and 2. Read 1's answer arriving later is dropped, and
    // readingLocal_ stays true until read 2 answers.
    const std::uint64_t reading = ++localReads_;
    // The answer reaches this controller only while it lives (the link is
    // cut in its destructor); a later read outranks it.
    BackgroundTask::RunAlone([files, identityFile = identityFile_, link = localLink_, reading] {
        std::vector<LocalLog> logs = ReadLocalLogs(files, identityFile);
        // The lock is held across invokeMethod, so the destructor cannot clear self between the
        // check and the posting.
        std::lock_guard lock(link->mutex);
        if (!link->self)
            return;
        ChangelogManagerController* self = link->self;
        QMetaObject::invokeMethod(
            self,
            [self, reading, logs = std::move(logs)] {
                // Runs on the GUI thread, the only thread that writes localReads_, so it needs no
                // lock.
                if (self->localReads_ != reading)
                    return;
                self->readingLocal_ = false;
                self->ShowLocalLogs(logs);
                emit self->LocalLogsRead();
            },
            Qt::QueuedConnection);
    });
}

void ChangelogManagerController::LoadServerLogs()
{
    serverModel_->Clear();
    const vand::ShowIdentity identity = identity_->CurrentIdentity();
    BackgroundTask::Handlers<ServerLogList> handlers;
    handlers.done = [this](ServerLogList answer) {
        // Each server entry becomes a ChangeLog that holds only a version and a time.
        if (answer.status == NetworkApiInterface::API_SUCCESS) {
            for (const auto& info : answer.logs) {
                CL::ChangeLog log;
                log.SetVersion(cmn::VANDVersion(info.major, info.minor));
                log.SetModifiedTime(info.modified);
                serverModel_->AddLog(log);
            }
        } else {
            // Without a line end for the other statuses.
            std::cout << "Networking Issue: " << std::flush;
            if (answer.status == NetworkApiInterface::API_BAD_REQUEST)
                std::cout << "API_BAD_REQUEST" << std::endl;
            else if (answer.status == NetworkApiInterface::API_UNAUTHORIZED)
                std::cout << "API_UNAUTHORIZED" << std::endl;
        }
        // Also runs on failure, and the list then stays empty (it was cleared before the request).
        serverModel_->Sort();
        serverModel_->RefreshAll();
        emit ServerLogsRead();
        if (answer.status != NetworkApiInterface::API_SUCCESS) {
            // With no apiBase the reason is always "No show server is set up.", whatever the
            // message says. Otherwise an empty message gives "cannot be reached", and any other
            // message is shown as it is.
            const std::string reason = server_.apiBase.empty()  ? "No show server is set up."
                                       : answer.message.empty() ? "The show server cannot be reached."
                                                                : answer.message;
            emit ServerLogsFailed(QStringLiteral("The versions on the show server cannot be listed. ")
                                  + QString::fromStdString(reason));
        }
    };
    task_->Start<ServerLogList>(
        QStringLiteral("Reading the versions on the show server..."),
        [server = server_, identity](const BackgroundTask::CancelFlag& cancel) {
            NetworkApiInterface api(server);
            api.SetShowIdentity(identity, 0);
            api.SetCancelFlag(&cancel);
            auto result = api.GetAvailableLogs();
            ServerLogList answer;
            answer.status = result.GetStatus();
            // A success without a value counts as a failure and carries the display message.
            if (answer.status == NetworkApiInterface::API_SUCCESS && result.HasValue())
                answer.logs = *result.GetValue();
            else
                answer.message = result.GetDisplayMessage();
            return answer;
        },
        std::move(handlers), server_.apiBase.empty());
}

bool ChangelogManagerController::DownloadServerLog(const std::string& version,
                                                   std::function<void(ServerLogDownload)> done)
{
    // One request at a time: done is not called when false is returned.
    if (task_->IsRunning())
        return false;
    const vand::ShowIdentity identity = identity_->CurrentIdentity();
    cmn::VANDVersion wanted;
    wanted.SetWithString(version);
    // The server keeps 8-bit versions: a wider one is not there (and must not
    // be narrowed onto another).
    if (wanted.major > 255 || wanted.minor > 255) {
        std::cout << "Link was not successfully received." << std::endl;
        done({});
        return true;
    }
    // Both parts are at most 255 here, so the casts keep their values.
    const auto major = static_cast<std::uint8_t>(wanted.major);
    const auto minor = static_cast<std::uint8_t>(wanted.minor);
    BackgroundTask::Handlers<FetchedServerLog> handlers;
    handlers.done = [this, done = std::move(done)](FetchedServerLog fetched) {
        if (!fetched.linked) {
            std::cout << "Link was not successfully received." << std::endl;
            done({});
            return;
        }
        std::cout << fetched.info.link << std::endl;
        ServerLogDownload outcome;
        // Placement happens here on the GUI thread, the thread on which the engine writes the same
        // folder. The reading lets unchanged files skip a second read.
        if (fetched.error.empty()) {
            try {
                outcome.placed = PlaceFetchedChangelog(fetched.staged, fetched.info, showFolder_, &fetched.reading);
            } catch (const FetchedLogRefused& e) {
                outcome.error = e.what();
                outcome.refused = true;
            } catch (const FetchedLogNotPlaced& e) {
                outcome.error = e.what();
                outcome.next = e.next;
            } catch (const std::exception& e) {
                outcome.error = e.what();
            }
        } else {
            outcome.error = fetched.error;
        }
        RemoveStaged(fetched);
        done(std::move(outcome));
    };
    // When the outcome is dropped (Cancel), done is not called, but the staged file is still
    // deleted.
    handlers.dropped = [](FetchedServerLog fetched) { RemoveStaged(fetched); };
    return task_->Start<FetchedServerLog>(
        QStringLiteral("Downloading version %1 from the show server...").arg(QString::fromStdString(version)),
        [server = server_, identity, folder = showFolder_, identityFile = identityFile_, major,
         minor](const BackgroundTask::CancelFlag& cancel) {
            NetworkApiInterface api(server);
            api.SetShowIdentity(identity, 0);
            api.SetCancelFlag(&cancel);
            auto reply = api.GetChangelogLinkByVersion(major, minor);
            FetchedServerLog fetched;
            if (reply.GetStatus() != NetworkApiInterface::API_SUCCESS || !reply.HasValue())
                return fetched;
            fetched.linked = true;
            fetched.info = *reply.GetValue();
            try {
                fetched.staged = FetchChangelogFile(server, fetched.info, folder, &cancel);
                // Without `choose`, only what the placement compares is read, not the choice of
                // the newer log that plays.
                fetched.reading = ReadFetchedChangelog(fetched.staged, fetched.info, folder, identityFile, false);
            } catch (const std::exception& e) {
                fetched.error = e.what();
            }
            return fetched;
        },
        std::move(handlers), server_.apiBase.empty());
}

std::vector<CL::KeptCopy> ChangelogManagerController::PruneLocalLogs()
{
    // An empty path pins no file.
    return PruneLocalLogs({});
}

std::vector<CL::KeptCopy> ChangelogManagerController::PruneLocalLogs(const fs::path& keep)
{
    // Per key: the file that stays so far, its time, and whether it is `keep`.
    struct Staying
    {
        fs::path file;
        std::uint32_t written = 0;
        bool pinned = false;
    };
    // The walk is read whole first: files leave the folder as it goes on.
    std::vector<fs::path> candidates;
    for (const fs::directory_entry& entry : fs::directory_iterator(showFolder_)) {
        if (IsLogPath(entry.path()) && entry.is_regular_file())
            candidates.push_back(entry.path());
    }
    std::map<std::string, Staying> staying;
    std::vector<CL::KeptCopy> kept;
    // A file that does not stay goes only when its bytes live on in the one
    // that does; otherwise it is kept aside.
    const auto leave = [&](const fs::path& file, const fs::path& stays) {
        // A file that cannot be read, or that the read refuses by size, gives no bytes.
        const auto bytes = [](const fs::path& path) -> std::optional<std::string> {
            try {
                return kit::ReadWholeFile(path, CL::ChangeLog::kMaxFileBytes);
            } catch (const std::runtime_error&) {
                return std::nullopt;
            }
        };
        const std::optional<std::string> left = bytes(file);
        // Requiring `left` keeps two unreadable files from comparing equal, which would delete one
        // of them. An unreadable file is kept aside instead.
        if (left && left == bytes(stays))
            fs::remove(file);
        else
            kept.push_back(CL::KeepAside(file, showFolder_));
    };
    std::error_code error;
    for (const fs::path& file : candidates) {
        // The whole path is split, so the key comes from the text after the last "-".
        // "/shows/Demo-2.0.logdata" and "/shows/Old-2.0.logdata" share a key; a path with no "-"
        // at all is skipped.
        const std::vector<std::string> parts = SplitString(file.string(), '-');
        if (parts.size() < 2)
            continue;
        const std::string key = kit::path::splitext(parts.back()).first;
        const std::uint32_t written = WrittenSeconds(file);
        // When `keep` does not exist, `error` is set and the result is false, so nothing is
        // pinned; `error` is never checked.
        const bool pinned = !keep.empty() && fs::equivalent(file, keep, error);
        const auto found = staying.find(key);
        if (found == staying.end()) {
            staying.emplace(key, Staying{file, written, pinned});
        } else if (!found->second.pinned && (pinned || written > found->second.written)) {
            leave(found->second.file, file);
            found->second = {file, written, pinned};
        } else {
            leave(file, found->second.file);
        }
    }
    return kept;
}

} // namespace vand::qt
