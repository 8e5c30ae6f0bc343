/*
 * Brings the program up once at start and ends it on request. The constructor sets up the data
 * folder. When a show server is configured, it runs two steps on one background task: it fetches
 * the show's file list, then hashes the local show folder into a download plan. StartWith then
 * either starts a ShowDownloaderController or opens the main controller at once, and the
 * downloader's queued completion or abandonment comes back to an empty-plan start. A change-log
 * version error opens a dialog that ends the loop with kStartFailedStatus, and other failures
 * raised from the event loop are stored for TakeFatalError. Quitting goes through
 * ClosingSaveQuery, with closeAfterSave_ tying a pending save to the exit.
 */
#include "app/Launcher.h"

#include <QCoreApplication>
#include <QQmlApplicationEngine>
#include <QStandardPaths>
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "CL/Errors.h"
#include "CL/KeptCopies.h"
#include "app/MusicalMainController.h"
#include "app/PathText.h"
#include "app/PlayerFactory.h"
#include "app/StagedShowCheck.h"
#include "app/UnsavedEditsPrompt.h"
#include "cmn/ShowIdentity.h"
#include "kit/Log.h"
#include "show/ShowDownloaderController.h"
#include "ui/BackgroundTask.h"
#include "ui/DialogController.h"
#include "ui/ViewProperty.h"
#include "vand_player_core/Interface.h"

namespace vand::qt {

namespace {
namespace fs = std::filesystem;
} // namespace

// With no server, StartWith runs inside the constructor, so any exception other than
// CL::ChangeLogVersionError escapes to the caller. With a server, failures go through
// StartFromLoop instead.
Launcher::Launcher(QQmlApplicationEngine* engine, std::unique_ptr<vand::PlayerFactory> factory, QObject* parent)
    : QObject(parent)
    , factory_(std::move(factory))
    , engine_(engine)
{
    // factory_ is dereferenced for folderName, productType and the main controller, so a null
    // factory is refused before any of them is read.
    if (!factory_)
        throw std::invalid_argument("The Launcher needs the product identity.");

    // The product's folder under the platform's generic writable data location; u8path keeps
    // non-ASCII folder names intact from the UTF-8 QString conversion.
    const fs::path dataFolder =
        fs::u8path(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString())
        / fs::u8path(factory_->folderName.toStdString());
    // The folder is made before it is set as the default and before the server config is looked
    // for in it.
    vand::MakeDirectoryIfNeeded(Utf8(dataFolder));
    vand::SetDefaultDataFolder(dataFolder);

    const vand::ShowIdentity identity = vand::DefaultShowIdentityService().CurrentIdentity();
    const std::string showFolder = Directories::GetShowDirectory();

    const vand::networking::ServerConfig server = vand::networking::LoadServerConfig(dataFolder);
    // An empty apiBase means no server: the constructor then opens the show itself, otherwise it
    // returns before any window exists and the answer arrives on the event loop.
    if (!server.apiBase.empty()) {
        CheckShowFilesInBackground(server, identity, showFolder);
        return;
    }
    // No server: nothing to ask, and the show on disk opens at once.
    ReportFileListFailure({});
    try {
        StartWith({}, identity);
    } catch (const CL::ChangeLogVersionError& e) {
        ShowStartError(e);
    }
}

void Launcher::CheckShowFilesInBackground(const vand::networking::ServerConfig& server,
                                          const vand::ShowIdentity& identity, const std::string& showFolder)
{
    // What the worker answers: the request's failure, and the list when it
    // came.
    struct FileList
    {
        bool failed = false;
        std::string message;
        std::optional<vand::networking::ShowFileList> files;
    };
    // The same task object is started again by CheckLocalFiles for the second step; a new one here
    // replaces any earlier task.
    fileListTask_ = std::make_unique<BackgroundTask>(engine_, nullptr, QStringLiteral("Show Server"));
    BackgroundTask::Handlers<FileList> handlers;
    // failed and files are independent: a non-success status that still carried a list is reported
    // and the list is checked anyway; only a missing list skips straight to the show on disk.
    handlers.done = [this, server, identity, showFolder](FileList answer) {
        if (answer.failed)
            ReportFileListFailure(answer.message);
        if (!answer.files) {
            StartFromLoop({}, identity);
            return;
        }
        CheckLocalFiles(server, identity, showFolder, std::move(*answer.files));
    };
    // Cancel during the request reports "Cancelled." and opens the show as it is, with an empty
    // plan.
    handlers.cancelled = [this, identity] {
        ReportFileListFailure("Cancelled.");
        StartFromLoop({}, identity);
    };
    fileListTask_->Start<FileList>(
        QStringLiteral("Checking the show's files on the show server..."),
        [server, identity, productType = factory_->productType](const BackgroundTask::CancelFlag& cancel) {
            vand::networking::NetworkApiInterface api(server);
            api.SetShowIdentity(identity, productType);
            // The API polls this flag, so Cancel in the wait window can stop the request midway.
            api.SetCancelFlag(&cancel);
            auto result = api.GetAllShowFiles();
            FileList answer;
            // Judged by status rather than by HasValue, so a partial answer both reports and still
            // yields a list.
            answer.failed = result.GetStatus() != vand::networking::NetworkApiInterface::API_SUCCESS;
            answer.message = result.GetDisplayMessage();
            if (result.HasValue())
                answer.files = *result.GetValue();
            return answer;
        },
        std::move(handlers));
}

void Launcher::CheckLocalFiles(const vand::networking::ServerConfig& server, const vand::ShowIdentity& identity,
                               const std::string& showFolder, vand::networking::ShowFileList files)
{
    BackgroundTask::Handlers<vand::networking::DownloadPlan> handlers;
    // An empty plan from the check means nothing to fetch, so StartWith goes straight to the main
    // window.
    handlers.done = [this, identity](vand::networking::DownloadPlan plan) { StartFromLoop(std::move(plan), identity); };
    handlers.cancelled = [this, identity] {
        kit::Log(kit::LogLevel::Warning, "shell",
                 "The check of the show's files was cancelled; the show opens as it is on this computer.");
        StartFromLoop({}, identity);
    };
    // If Start throws std::system_error, no worker runs and the show opens as it is on disk.
    try {
        // The files are hashed here (gigabytes on a first start): Cancel is
        // looked at between files and between blocks.
        fileListTask_->Start<vand::networking::DownloadPlan>(
            QStringLiteral("Checking the show's files on this computer..."),
            [server, identity, showFolder, files = std::move(files),
             productType = factory_->productType](const BackgroundTask::CancelFlag& cancel) {
                vand::networking::NetworkApiInterface api(server);
                api.SetShowIdentity(identity, productType);
                api.SetCancelFlag(&cancel);
                // The raw plan from the list is validated against the show folder, then trimmed by
                // LeaveOutKeptLogsOfANewerFormat, which also watches the cancel flag, before it
                // returns to the GUI thread.
                vand::networking::DownloadPlan plan = api.ValidateDownloadPlan(api.GetDownloadPlan(files), showFolder);
                LeaveOutKeptLogsOfANewerFormat(plan, &cancel);
                return plan;
            },
            std::move(handlers));
    } catch (const std::system_error& e) {
        kit::Log(kit::LogLevel::Error, "shell", std::string("The show's files could not be checked: ") + e.what());
        StartFromLoop({}, identity);
    }
}

// Static and takes the message by value so an empty one can be replaced by the default text.
void Launcher::ReportFileListFailure(std::string message)
{
    if (message.empty())
        message = "No error message. Possible network failure.";
    // Written without a line end, where the log writes whole lines.
    std::cerr << "Getting file list failed: " << message << std::flush;
}

// Runs from task handlers and queued slots, where an exception must not leave the event loop.
// Version errors get the start dialog; anything else is kept for TakeFatalError and the loop exits
// with 1.
void Launcher::StartFromLoop(vand::networking::DownloadPlan plan, const vand::ShowIdentity& identity)
{
    try {
        StartWith(std::move(plan), identity);
    } catch (const CL::ChangeLogVersionError& e) {
        ShowStartError(e);
    } catch (...) {
        // Fatal: the application object writes the error log after the loop.
        fatalError_ = std::current_exception();
        QCoreApplication::exit(1);
    }
}

void Launcher::StartWith(vand::networking::DownloadPlan plan, const vand::ShowIdentity& identity)
{
    // An empty plan skips the downloader entirely and falls through to LaunchMainController.
    if (!plan.empty()) {
        downloader_ = std::make_unique<ShowDownloaderController>(engine_, nullptr, factory_->productType);
        // Queued: the completion comes from the worker, and the downloader is
        // never deleted inside one of its own signals.
        connect(downloader_.get(), &ShowDownloaderController::DownloadFinishedSignal, this,
                &Launcher::DownloadCompleted_, Qt::QueuedConnection);
        connect(downloader_.get(), &ShowDownloaderController::Closing, this, &Launcher::DownloadAbandoned_,
                Qt::QueuedConnection);
        connect(downloader_.get(), &ShowDownloaderController::Cancelled, this, &Launcher::DownloadAbandoned_,
                Qt::QueuedConnection);
        // A show that would not read never replaces the one on disk.
        downloader_->SetStagedShowCheck(CheckStagedShow);
        // The notice is built from the whole plan now; DownloadCompleted_ rebuilds it from
        // plannedFiles_ when some files went to the kept folder instead.
        updateNotice_ = UpdateNotice(plan);
        NoteNoticeLog(plan);
        plannedFiles_ = plan.files;
        try {
            downloader_->Download(identity, std::make_unique<vand::networking::DownloadPlan>(std::move(plan)));
            return;
        } catch (const std::system_error& e) {
            // The downloader and its notice are dropped, and the show opens from disk as if there
            // were nothing to fetch.
            kit::Log(kit::LogLevel::Error, "shell", std::string("The show download could not start: ") + e.what());
            downloader_.reset();
            updateNotice_.clear();
        }
    }
    LaunchMainController();
}

// The last LOG entry wins, matching the version UpdateNotice names. For example, a plan holding
// LOG 3.0 then LOG 3.1 records the 3.1 path and "3.1". The skipped flag resets with each plan.
void Launcher::NoteNoticeLog(const vand::networking::DownloadPlan& plan)
{
    noticeLog_.clear();
    noticeLogSkipped_ = false;
    for (const auto& file : plan.files) {
        if (file.kind == "LOG") {
            noticeLog_ = file.path;
            noticeLogVersion_ = QStringLiteral("%1.%2").arg(file.major).arg(file.minor);
        }
    }
}

// startFailed_ is set so the caller can tell the loop ended on this error rather than on a normal
// quit.
void Launcher::ShowStartError(const std::exception& e)
{
    const std::string text =
        std::string("Loading show edits failed with the following error: ") + e.what()
        + ". \n\nBecause the error is related to log versioning, you may be able to fix this issue by "
          "downloading the latest version of the application from the VAND website.";
    OpenStartDialog(text);
    startFailed_ = true;
    // No main window exists: the program ends with this dialog, whether it is
    // answered or closed (hiding a window does not end the event loop).
    if (QObject* dialog = startErrorDialog_->GetQmlObject()) {
        // String-based connects because these are the QML dialog's own signals; either answering
        // or closing ends the program.
        connect(dialog, SIGNAL(accepted()), this, SLOT(EndAfterStartError_()));
        connect(dialog, SIGNAL(closing(QQuickCloseEvent*)), this, SLOT(EndAfterStartError_()));
    } else {
        // From the event loop: this may run before it has started.
        QMetaObject::invokeMethod(this, &Launcher::EndAfterStartError_, Qt::QueuedConnection);
    }
}

void Launcher::OpenStartDialog(const std::string& text)
{
    // Replaces any earlier dialog; ReportUnreadableLogs uses the same member later.
    startErrorDialog_ = std::make_unique<DialogController>(text, "Loading Edits Failed", 0, nullptr, engine_);
}

Launcher::~Launcher()
{
    // The prompt's window must go before the engine.
    quitPrompt_.reset();
}

std::exception_ptr Launcher::TakeFatalError()
{
    std::exception_ptr error;
    // Swapping leaves fatalError_ null, so a second call returns an empty pointer.
    std::swap(error, fatalError_);
    return error;
}

// Only the last LOG's version is named. Example: {LOG 2.1, one other file} gives "...updated to
// version 2.1 and the show files have been repaired...". An empty plan gives an empty string,
// which shows no dialog.
QString Launcher::UpdateNotice(const vand::networking::DownloadPlan& plan)
{
    bool logUpdated = false;
    bool filesUpdated = false;
    QString version;
    for (const auto& file : plan.files) {
        if (file.kind == "LOG") {
            logUpdated = true;
            version = QStringLiteral("%1.%2").arg(file.major).arg(file.minor);
        } else {
            filesUpdated = true;
        }
    }
    if (logUpdated && filesUpdated)
        return QStringLiteral("The event log has been updated to version ") + version
               + QStringLiteral(" and the show files have been repaired or updated to the latest version.");
    if (logUpdated)
        return QStringLiteral("The event log has been updated to version ") + version + QStringLiteral(".");
    if (filesUpdated)
        return QStringLiteral("The show files have been repaired or updated to the latest version.");
    return QString();
}

void Launcher::LaunchMainController()
{
    // Reached from queued slots, so the downloader is never destroyed inside its own signal. It is
    // reset even when a main controller already exists and the call returns.
    downloader_.reset();
    if (mainController_)
        return;
    mainController_ = std::make_unique<MusicalMainController>(engine_, factory_.get());
    connect(mainController_.get(), &MusicalMainController::Closing, this, &Launcher::ClosingSaveQuery);
    connect(mainController_.get(), &MusicalMainController::SaveCompleted, this, &Launcher::CloseAfterSave);
    // Runs before the notice is shown so the dialog names the version that really loaded.
    if (noticeLogSkipped_)
        NameTheLoadedVersion();
    if (!updateNotice_.isEmpty())
        mainController_->ShowDialog(updateNotice_.toStdString(), "Files Were Updated", 2);
    ReportUnreadableLogs();
}

// Example: notice "...updated to version 3.1 and the show files...", noticeLogVersion_ "3.1",
// loaded "3.0": the named prefix is cut and rebuilt as "...version 3.0 and the show files...". A
// notice not starting with that prefix stays as it is.
void Launcher::NameTheLoadedVersion()
{
    const std::shared_ptr<Interface> player = mainController_->GetPlayer();
    const QString loaded = player ? QString::fromStdString(player->GetLogVersion()) : QString();
    const QString named = QStringLiteral("The event log has been updated to version ") + noticeLogVersion_;
    if (loaded.isEmpty() || !updateNotice_.startsWith(named))
        return;
    updateNotice_ =
        QStringLiteral("The event log has been updated to version ") + loaded + updateNotice_.mid(named.size());
}

void Launcher::ReportUnreadableLogs()
{
    const std::shared_ptr<Interface> player = mainController_->GetPlayer();
    // A missing player counts as no unreadable logs, so no dialog opens.
    const std::vector<std::string> unreadable = player ? player->GetUnreadableChangeLogs() : std::vector<std::string>();
    if (unreadable.empty())
        return;
    std::string text = "Loading show edits failed with the following error: ";
    for (std::size_t i = 0; i < unreadable.size(); ++i)
        text += (i > 0 ? "\n" : "") + unreadable[i];
    text += "\n\n";
    const fs::path loaded = fs::u8path(player->GetChangelogFilename());
    // An empty changelog filename means the player loaded no edits at all.
    if (loaded.empty())
        text += "No version of the show's edits could be read, so the show starts without edits.";
    else
        text += "The edits of version " + player->GetLogVersion() + " (\"" + Utf8(loaded.filename())
                + "\") were loaded instead.";
    text += unreadable.size() == 1 ? " The file that could not be read is kept as it is."
                                   : " The files that could not be read are kept as they are.";
    OpenStartDialog(text);
}

void Launcher::LaunchPelorinMainController()
{
    // An empty plan makes StartWith open the main controller directly; the default identity is
    // never used on that path.
    StartFromLoop({}, {});
}

void Launcher::DownloadCompleted_(vand::ShowIdentity identity)
{
    const auto add = [this](const std::string& text) {
        updateNotice_ += (updateNotice_.isEmpty() ? QString() : QStringLiteral(" ")) + QString::fromStdString(text);
    };
    // An empty identifier means no show was obtained, so no update notice is shown.
    if (identity.identifier.empty()) {
        updateNotice_.clear();
    } else if (downloader_) {
        // Change logs of the download that went into the kept folder instead
        // of their place update none of the show's: the notice tells of the
        // rest, then of them.
        const std::vector<ShowDownloaderController::SkippedFile> instead = downloader_->GetKeptInstead();
        if (!instead.empty()) {
            vand::networking::DownloadPlan rest;
            // Example: planned {LOG a, file b} with a kept instead gives rest {b}. The notice then
            // mentions only the show files, and NoteNoticeLog clears noticeLog_ because no LOG
            // remains.
            for (const vand::networking::ShowFile& file : plannedFiles_) {
                if (std::none_of(
                        instead.begin(), instead.end(),
                        [&](const ShowDownloaderController::SkippedFile& kept) { return kept.path == file.path; }))
                    rest.files.push_back(file);
            }
            updateNotice_ = UpdateNotice(rest);
            NoteNoticeLog(rest);
        }
        // The local change logs the download kept aside instead of replacing.
        const std::string kept = CL::KeptCopiesText(downloader_->GetKeptCopies());
        if (!kept.empty())
            add(kept);
        for (const ShowDownloaderController::SkippedFile& file : instead)
            add(file.text);
        // Older change logs of the download that do not read: the show skips them.
        for (const ShowDownloaderController::SkippedFile& skipped : downloader_->GetSkippedFiles()) {
            add(skipped.text);
            // Once set, the flag stays true; it is set only when the skipped file is the one the
            // notice names.
            noticeLogSkipped_ = noticeLogSkipped_ || (!noticeLog_.empty() && skipped.path == noticeLog_);
        }
    }
    LaunchPelorinMainController();
}

void Launcher::DownloadAbandoned_()
{
    // A cancelled or closed download shows no notice, and the show opens as it is on disk.
    updateNotice_.clear();
    LaunchPelorinMainController();
}

void Launcher::ClosingSaveQuery()
{
    // With no main controller, or nothing unsaved, the program exits with 0 at once.
    if (!mainController_ || !mainController_->HasUnsavedEdits()) {
        CloseApp();
        return;
    }
    // SaveCompleted then calls CloseAfterSave, which sees the flag and exits.
    if (mainController_->SavingEveryEdit()) {
        // Every edit is in the save being written: the program ends once it
        // is written (SaveCompleted), and stays open to say so if it fails.
        closeAfterSave_ = true;
        return;
    }
    // Set before the prompt so that a Save answer ends the program once SaveCompleted arrives;
    // NegateClose clears it for Stay.
    closeAfterSave_ = true;
    quitPrompt_ = std::make_unique<UnsavedEditsPrompt>(UnsavedEditsPrompt::Quitting(), engine_);
    if (!quitPrompt_->GetQmlObject()) {
        // Without the prompt the edits would be lost unasked: stay open.
        closeAfterSave_ = false;
        kit::Log(kit::LogLevel::Error, "shell", "The unsaved changes prompt could not be shown.");
        return;
    }
    // A Save answer with no main controller falls to the last branch and cancels the quit instead
    // of saving.
    connect(quitPrompt_.get(), &UnsavedEditsPrompt::Answered, this, [this](UnsavedEditsPrompt::Answer answer) {
        if (answer == UnsavedEditsPrompt::Answer::Save && mainController_)
            mainController_->onSaveButton();
        else if (answer == UnsavedEditsPrompt::Answer::Discard)
            CloseApp();
        else
            NegateClose();
    });
}

void Launcher::CloseAfterSave()
{
    // SaveCompleted fires after every save, so this flag keeps ordinary saves from ending the
    // program.
    if (!closeAfterSave_)
        return;
    // Edits made while the save was written are not in it: ask again, from
    // the event loop (the prompt that asked for the save may still be
    // answering).
    if (mainController_ && mainController_->HasUnsavedEdits())
        QMetaObject::invokeMethod(this, &Launcher::ClosingSaveQuery, Qt::QueuedConnection);
    else
        CloseApp();
}

void Launcher::EndAfterStartError_()
{
    // The same status StartFailed callers expect; it equals the 1 that StartFromLoop uses for
    // stored failures.
    QCoreApplication::exit(kStartFailedStatus);
}

void Launcher::CloseApp()
{
    QCoreApplication::exit(0);
}

void Launcher::NegateClose()
{
    // Clearing the flag lets a later save complete without quitting.
    closeAfterSave_ = false;
}

} // namespace vand::qt
