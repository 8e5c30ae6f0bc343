#pragma once

// The change-log manager: the "Event Log Manager" window with the versions in
// the show folder and the versions on the show server side by side. Loading a
// row is handed to the owner by its index (ChangelogLocalSelected,
// ChangelogServerSelected); the owner loads a local version from the row's
// file, or fetches a server version first with DownloadServerLog and then
// tidies the folder with PruneLocalLogs and RefreshLocalLogs.
//
// Threading: the controller lives on the GUI thread. Its server requests (the
// version list, a version's file) run on a worker of its own behind a wait
// window with Cancel; their answers come back queued, and only while the
// controller lives. Show reads the local logs on a thread of its own, whose
// answer comes back the same way. Without a server set up nothing is asked, and the
// answer (none) comes at once. The load signals are emitted inside the window's button
// handler: the owner must not delete the controller while they run (drop it
// by a queued call).

#include <QObject>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cmn/ShowIdentity.h"
#include "show/ChangelogFiles.h"
#include "show/ChangelogListModel.h"
#include "ui/QmlController.h"
#include "vand_networking_http/NetworkApiInterface.h"

class QQmlEngine;

namespace vand::qt {

class BackgroundTask;

// What became of DownloadServerLog.
struct ServerLogDownload
{
    // The fetched version's file in the show folder; empty when the server
    // has no such version or could not be asked (and error is empty too).
    PlacedChangelog placed;
    // Why the download failed, for the user; empty when it did not.
    std::string error;
    // The version came but does not read, and was kept aside
    // (FetchedLogRefused): nothing in the folder changed besides.
    bool refused = false;
    // The version came but its place is taken (FetchedLogNotPlaced): what
    // the user can do, a sentence; empty otherwise.
    std::string next;
};

class ChangelogManagerController : public QmlController
{
    Q_OBJECT
public:
    // Builds the window (hidden) as a child of parent. Reads the show folder
    // and the identity file from identity once; the server is the one of
    // identity's data folder. Throws std::invalid_argument without identity.
    ChangelogManagerController(QQmlEngine* engine, std::shared_ptr<vand::ShowIdentityService> identity,
                               QObject* parent);
    // Closes the window; the window's closing is not passed on then.
    ~ChangelogManagerController() override;

    // Shows the window, has a thread of its own read the show folder's logs
    // and asks the server for its versions; each list fills when its answer
    // comes (LocalLogsRead, ServerLogsRead). A folder that cannot be listed
    // (std::filesystem::filesystem_error) or no current show
    // (std::out_of_range) propagates.
    void Show();
    // Reads the local list again, on the calling thread.
    void RefreshLocalLogs();
    // Of the show folder's log files that share the text after the last "-"
    // of their path, the one written last (the first met on a tie) stays;
    // each other one is removed when its bytes are those of the one that
    // stays, and kept aside (CL::KeepAside) otherwise. Returns the copies kept.
    // std::filesystem::filesystem_error or std::runtime_error propagates;
    // what was done before it stays done.
    std::vector<CL::KeptCopy> PruneLocalLogs();
    // The same, except that `keep` (when it is one of them) is the one that
    // stays.
    std::vector<CL::KeptCopy> PruneLocalLogs(const std::filesystem::path& keep);
    // Fetches the server's version ("major.minor") into the show folder on
    // the worker, puts it in place (PlaceFetchedChangelog: local files it
    // replaces or outranks with other content are kept aside) and hands
    // the outcome to `done` on the GUI thread; "Link was not successfully
    // received." goes to the standard output when the server has no such
    // version or cannot be asked. Cancel drops the outcome (done is not
    // called). A text that is no version throws std::invalid_argument at
    // once; false when another request still runs.
    bool DownloadServerLog(const std::string& version, std::function<void(ServerLogDownload)> done);
    // Whether a server request runs or the local list is being read; Cancel
    // ends the request (as the wait window's button does).
    bool IsBusy() const;
    void Cancel();

    ChangelogListModel* GetLocalModel() const { return localModel_.get(); }
    ChangelogListModel* GetServerModel() const { return serverModel_.get(); }
    const std::filesystem::path& GetShowFolder() const { return showFolder_; }

    // The wait window of the server requests.
    BackgroundTask* GetServerTask() const { return task_.get(); }

signals:
    void ChangelogLocalSelected(int index);
    void ChangelogServerSelected(int index);
    void Closing();
    // The server list holds the server's answer (empty when it failed).
    void ServerLogsRead();
    // The local list holds what Show's read found.
    void LocalLogsRead();
    // After ServerLogsRead when the server could not be asked: why, for the
    // user.
    void ServerLogsFailed(const QString& why);

public slots:
    void LoadSelectedLocal_(int index);
    void LoadSelectedServer_(int index);

private:
    // A readable log of the show folder, as the list shows it: its version
    // and time only.
    struct LocalLog
    {
        CL::ChangeLog log;
        std::filesystem::path file;
    };
    // The show folder's "*.logdata" paths. Throws
    // std::filesystem::filesystem_error.
    std::vector<std::filesystem::path> LocalLogFiles() const;
    // Reads each file (any thread); a file that cannot be read is skipped
    // with one line on the log.
    static std::vector<LocalLog> ReadLocalLogs(const std::vector<std::filesystem::path>& files,
                                               const std::filesystem::path& identityFile);
    // Fills the local list with them, sorted.
    void ShowLocalLogs(const std::vector<LocalLog>& logs);
    // Lists every readable "*.logdata" file of the show folder, sorted, read
    // on the calling thread.
    void LoadLocalLogs();
    // The same, read on a thread of its own: the list is empty until its
    // answer, which only the latest read gives.
    void ReadLocalLogsOnAWorker();
    // Asks the server for its versions on the worker; the list fills when
    // they come ("Networking Issue: " on the standard output when the server
    // cannot be asked).
    void LoadServerLogs();

    std::unique_ptr<ChangelogListModel> localModel_;
    std::unique_ptr<ChangelogListModel> serverModel_;
    std::shared_ptr<vand::ShowIdentityService> identity_;
    std::filesystem::path showFolder_;
    std::filesystem::path identityFile_;
    vand::networking::ServerConfig server_;
    bool readingLocal_ = false;
    std::uint64_t localReads_ = 0;
    // How a read of the local logs finds this controller: null once it goes.
    struct Link
    {
        std::mutex mutex;
        ChangelogManagerController* self = nullptr;
    };
    std::shared_ptr<Link> localLink_ = std::make_shared<Link>();
    // Last: it goes first, so no answer arrives while the rest goes.
    std::unique_ptr<BackgroundTask> task_;
};

} // namespace vand::qt
