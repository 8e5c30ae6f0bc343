// The main controller's change-log commands: save, share, fetch the latest
// version, and the change-log manager window.
#include "app/MusicalMainController.h"
#include "edit/EditController.h"
#include "edit/TimelineEditController.h"

#include <QMetaObject>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>

#include "CL/ChangeLog.h"
#include "CL/Editor.h"
#include "CL/KeptCopies.h"
#include "app/PlayerFactory.h"
#include "app/UnsavedEditsPrompt.h"
#include "cmn/ShowIdentity.h"
#include "kit/Log.h"
#include "model/EditModel.h"
#include "model/ShowManager.h"
#include "notify/CallbackDispatcher.h"
#include "show/ChangelogFiles.h"
#include "show/ChangelogManagerController.h"
#include "ui/BackgroundTask.h"
#include "ui/DialogController.h"
#include "ui/ViewProperty.h"
#include "vand_networking_http/ChangelogTransfer.h"
#include "vand_networking_http/NetworkApiInterface.h"
#include "vand_pelorin/AudioInterface.h"

namespace vand::qt {

namespace {

namespace fs = std::filesystem;
using vand::networking::NetworkApiInterface;

const char* kSaveErrorTitle = "Save Failed";
const char* kShareFailedTitle = "Save and Share Failed";
const char* kServerErrorTitle = "Server Error on Save";
const char* kDownloadErrorTitle = "Download Error";
const char* kManagerErrorTitle = "Event Log Manager";
const char* kDownloadFailed = "Log failed to download. ";
const char* kTakesEffect = "; it takes effect when the song is stopped.";
const char* kNoServerList = "Failed to get current log on server. Check internet connectivity?";
const char* kShareStillSaving = "The edits of the share under way are still being saved.";
// How long Save waits for its worker to hold the log before the GUI goes on.
constexpr auto kSaveTakeWait = std::chrono::seconds(2);

// A client of the server named in the data folder, for one operation.
NetworkApiInterface ApiClient(const std::string& dataFolder, const vand::ShowIdentity& identity,
                              vand::ProductType productType)
{
    NetworkApiInterface api(vand::networking::LoadServerConfig(fs::u8path(dataFolder)));
    api.SetShowIdentity(identity, productType);
    return api;
}

std::string VersionText(unsigned major, unsigned minor)
{
    return std::to_string(major) + "." + std::to_string(minor);
}

// The server's versions as Share needs them: the status, and the highest
// major number (0 for none).
struct ServerVersions
{
    int status = NetworkApiInterface::API_NETWORK_ERROR;
    unsigned top = 0;
};

// The latest version's link and its file, fetched beside its place; or why
// not.
struct LatestLog
{
    vand::networking::ChangelogFullInfo info;
    fs::path staged;
    vand::qt::FolderReading reading;
    std::string error;
};

// Without a server nothing is asked: the answer is at hand.
bool NoServer(const NetworkApiInterface& api)
{
    return api.GetServer().apiBase.empty();
}

// The server's words for a request that failed; when it gave none (it was
// not reached), why.
std::string ReasonOf(const std::string& message, bool noServer)
{
    if (!message.empty())
        return message;
    return noServer ? "No show server is set up." : "The show server cannot be reached.";
}

// What plays after a fetch that changed nothing, for its message.
std::string StillPlays(const std::shared_ptr<Interface>& player)
{
    if (!player)
        return {};
    if (player->GetChangelogFilename().empty())
        return " The show still plays without edits.";
    return " Version " + player->GetLogVersion() + " still plays.";
}

void RemoveStaged(const fs::path& staged)
{
    std::error_code ignored;
    if (!staged.empty())
        fs::remove(staged, ignored);
}

// Makes the log that `parsed` holds ready for the engine (on the worker); a
// log that fails to get ready is read again where it is loaded.
void PrepareForEngine(const std::shared_ptr<ParsedLog>& parsed, const Interface::ChangelogPreparer& prepare)
{
    if (!parsed || !parsed->log || !prepare)
        return;
    try {
        CL::ChangeLog log = std::move(*parsed->log);
        parsed->log.reset();
        parsed->prepared = prepare(std::move(log));
    } catch (const std::exception& e) {
        kit::Log(kit::LogLevel::Warning, "shell", std::string("A change log was not made ready to play: ") + e.what());
    }
}

} // namespace

fs::path MusicalMainController::NewestLocalLogPath() const
{
    std::error_code error;
    fs::path newest = CL::ChangeLog::FindNewestLogFile(fs::u8path(showFolder_), error);
    if (error)
        throw fs::filesystem_error("directory_iterator::directory_iterator", fs::u8path(showFolder_), error);
    return newest;
}

bool MusicalMainController::GetNewestLocalLogVersion(unsigned char& major, unsigned char& minor) const
{
    major = 0;
    minor = 0;
    const fs::path newest = NewestLocalLogPath();
    const auto version =
        newest.empty() ? std::nullopt : CL::ChangeLog::VersionOfLogFileName(newest.filename().string());
    if (!version)
        return false;
    major = version->major;
    minor = version->minor;
    return true;
}

QString MusicalMainController::FindNewestLocalLogFile() const
{
    return QString::fromStdString(NewestLocalLogPath().filename().string());
}

bool MusicalMainController::TouchFile(const QString& path)
{
    // Sets the time without opening the file for writing.
    const fs::path file = fs::u8path(path.toStdString());
    std::error_code error;
    if (!fs::is_regular_file(file, error))
        return false;
    fs::last_write_time(file, fs::file_time_type::clock::now(), error);
    return !error;
}

void MusicalMainController::ReloadCurrentSong()
{
    const std::shared_ptr<Interface> player = showManager_ ? showManager_->GetPlayer() : nullptr;
    if (!player)
        throw std::runtime_error("No show is loaded.");
    player->LoadSong(showManager_->GetCurrentSongNumber());
}

MusicalMainController::TransportMark MusicalMainController::MarkTransport() const
{
    TransportMark mark;
    if (!player_)
        return mark;
    mark.moves = player_->GetTransportMoves();
    mark.song = player_->GetCurrentSongNumber();
    if (player_->GetIsPlaying())
        mark.state = 1;
    else if (player_->GetIsPaused())
        mark.state = 2;
    else if (player_->GetIsFaded())
        mark.state = 3;
    else if (!player_->IsAtRest())
        mark.state = 4; // stopped, with a start on its way
    else
        mark.tick = player_->GetTickIndex(); // where it is cued
    return mark;
}

bool MusicalMainController::TransportMovedSince(const TransportMark& mark) const
{
    const TransportMark now = MarkTransport();
    // Started, paused, faded, or another song: what was done stands.
    if (now.moves != mark.moves || now.song != mark.song)
        return true;
    if (now.state == mark.state)
        return now.tick != mark.tick; // at rest both times: cued elsewhere
    // Only stopped meanwhile: a load puts it where a stop does, unless it
    // was cued elsewhere since.
    return now.state != 0 || now.tick != player_->GetCurrentStartTickIndex();
}

void MusicalMainController::LoadVersionNow(const std::string& fileName, const std::shared_ptr<ParsedLog>& parsed)
{
    if (!showManager_)
        throw std::runtime_error("No show is loaded.");
    // A save in flight ends before its log is replaced.
    SettleSaves();
    const fs::path file = fs::u8path(showFolder_) / fs::u8path(fileName);
    const std::shared_ptr<PreparedChangelog> prepared = parsed ? parsed->TakePrepared(file) : nullptr;
    std::optional<CL::ChangeLog> log;
    if (parsed && !prepared)
        log = parsed->Take(file);
    // The log replaced is kept while the timeline and the lists point into it.
    if (prepared)
        retiredLogs_.push_back(showManager_->SetPreparedChangelog(fileName, *prepared));
    else if (log)
        retiredLogs_.push_back(showManager_->SetChangelog(fileName, std::move(*log)));
    else
        retiredLogs_.push_back(showManager_->SetChangelogFilename(fileName));
    ReloadCurrentSong();
    if (editController_)
        editController_->ChangeLogSaved();
    emit SignalAttaccaUpdate();
}

bool MusicalMainController::AtRestAtSongStart() const
{
    if (!player_)
        return false;
    const TransportMark now = MarkTransport();
    return now.state == 0 && now.tick == player_->GetCurrentStartTickIndex();
}

bool MusicalMainController::LoadChangesWhatPlays(const std::string& fileName, bool replaced) const
{
    if (!player_ || replaced || HasUnsavedEdits())
        return true;
    const fs::path loaded = fs::u8path(player_->GetChangelogFilename());
    std::error_code error;
    return loaded.empty() || !fs::equivalent(loaded, fs::u8path(showFolder_) / fs::u8path(fileName), error);
}

MusicalMainController::VersionLoad MusicalMainController::LoadVersionUnlessMoved(
    const std::string& fileName, const std::string& version, const char* errorTitle, const TransportMark& mark,
    bool changes, bool local, std::shared_ptr<ParsedLog> parsed)
{
    ClearPendingLoad();
    // A song under way as the answer lands (playing, held, paused or faded)
    // goes on, whoever started it. At rest where a load puts the transport, a
    // load cuts nothing, whatever the desk did meanwhile (and no later stop
    // would come to load it).
    const bool atRest = player_ && player_->IsAtRest();
    if (atRest && (!TransportMovedSince(mark) || AtRestAtSongStart())) {
        LoadVersionNow(fileName, parsed);
        return VersionLoad::Now;
    }
    // What would load is what plays: there is nothing to wait for.
    if (!changes)
        return VersionLoad::Plays;
    // What plays goes on; the version waits for the stop.
    PendingLoad pending;
    pending.fileName = fileName;
    pending.version = version;
    pending.errorTitle = errorTitle;
    pending.player = player_;
    pending.local = local;
    pending.parsed = std::move(parsed);
    pendingLoad_ = std::move(pending);
    notify::callbackDispatcher.AddCallback(&pendingLoad_, notify::names::editModelChangeLogNeedsSave,
                                           [this](void* data) {
                                               if (pendingLoad_ && data && *static_cast<bool*>(data))
                                                   pendingLoad_->editsMayGo = false;
                                           });
    kit::Log(kit::LogLevel::Info, "shell",
             "Version " + version + " (\"" + fileName + "\") is loaded when the transport next stops.");
    return VersionLoad::AtStop;
}

void MusicalMainController::AnnounceFetch(const std::string& text, const std::string& title,
                                          const std::string& loadedText)
{
    const DialogController* before = messageDialog_.get();
    if (!text.empty())
        onInformation(text, title);
    if (pendingLoad_ && messageDialog_ && messageDialog_.get() != before) {
        pendingLoad_->announcement = messageDialog_.get();
        pendingLoad_->loadedText = loadedText;
    }
}

void MusicalMainController::ReleaseRetiredLogs(std::size_t count)
{
    count = std::min(count, retiredLogs_.size());
    if (count == 0)
        return;
    auto logs = std::make_shared<std::vector<CL::ChangeLog>>();
    logs->reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        logs->push_back(std::move(retiredLogs_[i]));
    retiredLogs_.erase(retiredLogs_.begin(), retiredLogs_.begin() + static_cast<std::ptrdiff_t>(count));
    try {
        BackgroundTask::RunAlone([logs]() mutable { logs.reset(); });
    } catch (const std::system_error& e) {
        // No thread to free them on: they go here.
        kit::Log(kit::LogLevel::Warning, "shell", std::string("Old change logs are freed here: ") + e.what());
    }
}

void MusicalMainController::ClearPendingLoad()
{
    notify::callbackDispatcher.RemoveCallbacksForTarget(&pendingLoad_);
    pendingLoad_.reset();
}

std::pair<std::string, std::string> MusicalMainController::TakeWaitingVersion()
{
    const bool waits = pendingLoad_ && player_ && pendingLoad_->player.lock() == player_;
    std::pair<std::string, std::string> version;
    if (waits)
        version = {pendingLoad_->version, pendingLoad_->local ? "on this computer" : "from the show server"};
    // The message that announced the wait goes with it.
    if (pendingLoad_ && pendingLoad_->announcement && messageDialog_.get() == pendingLoad_->announcement) {
        if (QObject* window = messageDialog_->GetQmlObject())
            SetViewProperty(window, "visible", false);
    }
    ClearPendingLoad();
    return version;
}

void MusicalMainController::ApplyPendingLoad()
{
    if (!pendingLoad_)
        return;
    if (!player_ || pendingLoad_->player.lock() != player_) {
        ClearPendingLoad();
        return;
    }
    if (!player_->IsAtRest())
        return;
    // A save being written ends first, and what it was for follows it (the
    // version chosen in answer to the question among them): the version is
    // checked again after them, unless a save took its place. Edits that a
    // save failed to write wait with it for the next stop.
    if (IsSaving()) {
        if (!std::exchange(pendingLoad_->stopped, true)) {
            AfterSaves([this] {
                if (pendingLoad_ && std::exchange(pendingLoad_->stopped, false) && !HasUnsavedEdits())
                    Guarded(pendingLoad_->errorTitle, [this] { ApplyPendingLoad(); });
            });
        }
        return;
    }
    const PendingLoad pending = *pendingLoad_;
    ClearPendingLoad();
    if (HasUnsavedEdits() && !pending.editsMayGo) {
        // Saving them outranks the waiting version: the message says so.
        std::string text = "Log version " + pending.version
                           + " was not loaded, so that your unsaved changes are not lost: version "
                           + (showManager_ ? showManager_->GetLogVersion() : std::string("?")) + " still plays.";
        if (const std::string next = NextMinorVersionText(); !next.empty()) {
            text += " If you save them, they become version " + next + " and play instead of " + pending.version
                    + "; to play " + pending.version + ", load it from View Past Logs without saving them.";
        }
        onError(text, pending.errorTitle);
        return;
    }
    const bool loaded = Guarded(pending.errorTitle, [&] { LoadVersionNow(pending.fileName, pending.parsed); });
    // The message that announced the wait says what is true now.
    if (loaded && pending.announcement && messageDialog_.get() == pending.announcement) {
        QObject* window = messageDialog_->GetQmlObject();
        if (window && window->property("visible").toBool()) {
            if (pending.loadedText.empty())
                SetViewProperty(window, "visible", false);
            else
                SetViewProperty(window, "text",
                                QString::fromStdString(ShowFolderWords(pending.loadedText, fs::u8path(showFolder_))));
        }
    }
}

void MusicalMainController::AfterUnsavedEdits(const char* errorTitle, std::function<void()> proceed)
{
    if (!HasUnsavedEdits()) {
        proceed();
        return;
    }
    if (SavingEveryEdit()) {
        // The edits are being saved: asked about only if the save fails.
        AfterSaves([this, errorTitle, proceed = std::move(proceed)] {
            Guarded(errorTitle, [&] { AfterUnsavedEdits(errorTitle, proceed); });
        });
        return;
    }
    auto prompt = std::make_unique<UnsavedEditsPrompt>(UnsavedEditsPrompt::Loading(), engine_);
    if (!prompt->GetQmlObject()) {
        onError("Your unsaved changes could not be asked about, so nothing was loaded. Save them first.", errorTitle);
        return;
    }
    connect(prompt.get(), &UnsavedEditsPrompt::Answered, this,
            [this, errorTitle, proceed = std::move(proceed)](UnsavedEditsPrompt::Answer answer) {
                if (answer == UnsavedEditsPrompt::Answer::Stay)
                    return;
                if (answer != UnsavedEditsPrompt::Answer::Save) {
                    proceed();
                    return;
                }
                // Goes on once the file was written.
                SaveNextMinorVersion(
                    [this, errorTitle, proceed](const SavedVersion* saved, const std::string& failure) {
                        const bool ended = Guarded(kSaveErrorTitle, [&] {
                            if (!saved)
                                throw std::runtime_error(failure);
                            SaveEnded(saved->editsBefore);
                        });
                        if (!ended)
                            return;
                        if (!HasUnsavedEdits()) {
                            proceed();
                            return;
                        }
                        // An edit made while the file was written is not in it:
                        // asked about again, from the event loop (the prompt that
                        // asked for the save may still be answering).
                        QMetaObject::invokeMethod(
                            this,
                            [this, errorTitle, proceed] {
                                Guarded(errorTitle, [&] { AfterUnsavedEdits(errorTitle, proceed); });
                            },
                            Qt::QueuedConnection);
                    });
            });
    // A prompt still open is replaced (and its window goes with it).
    unsavedPrompt_ = std::move(prompt);
}

std::string MusicalMainController::NextMinorVersionText() const
{
    unsigned char major = 0;
    unsigned char minor = 0;
    GetNewestLocalLogVersion(major, minor);
    return minor == 255 ? std::string() : VersionText(major, minor + 1u);
}

std::pair<unsigned, unsigned> MusicalMainController::NextSaveVersion() const
{
    if (!player_ || !showManager_)
        throw std::runtime_error("No show is loaded.");
    unsigned char major = 0;
    unsigned char minor = 0;
    GetNewestLocalLogVersion(major, minor);
    if (minor == 255) {
        // The next minor number would wrap to 0 and overwrite a shared version.
        throw std::runtime_error("Version " + std::to_string(major)
                                 + ".255 is the last local version of "
                                   "this change log. Share your edits to start a new version.");
    }
    return {major, minor + 1u};
}

MusicalMainController::SavedVersion MusicalMainController::AfterSave(const std::string& version,
                                                                     const std::optional<CL::KeptCopy>& kept)
{
    SavedVersion saved;
    if (kept)
        saved.kept.push_back(*kept);
    player_->LoadNewChangeLog();
    // The version saved now is the newest: one waiting to load would replace it.
    saved.version = version;
    std::tie(saved.outranked, saved.outrankedFrom) = TakeWaitingVersion();
    return saved;
}

void MusicalMainController::SaveNextMinorVersion(AfterMinorSave then)
{
    AfterSaves([this, then = std::move(then)] {
        try {
            const auto [major, minor] = NextSaveVersion();
            StartSave(major, minor, [this, then](const SaveRun& run) {
                std::optional<SavedVersion> saved;
                std::string failure = run.failure;
                if (!run.failed) {
                    try {
                        saved = AfterSave(run.version, run.job->kept);
                        saved->editsBefore = run.editsBefore;
                    } catch (const std::exception& e) {
                        failure = e.what();
                    } catch (...) {
                        failure = "Unknown error.";
                    }
                }
                then(saved ? &*saved : nullptr, failure);
            });
        } catch (const std::exception& e) {
            then(nullptr, e.what());
        } catch (...) {
            then(nullptr, "Unknown error.");
        }
    });
}

void MusicalMainController::SaveRun::KeepAfterWrite(const fs::path& showFolder) noexcept
{
    std::error_code error;
    if (failed || keepAfter.empty() || !fs::exists(keepAfter, error)
        || fs::equivalent(keepAfter, showFolder / fs::u8path(job->fileName), error))
        return;
    try {
        keptAfter = CL::KeepAside(keepAfter, showFolder, CL::AlreadyKept::SameEdits);
    } catch (const std::exception& e) {
        kit::Log(kit::LogLevel::Warning, "shell", e.what());
    }
}

void MusicalMainController::StartSave(unsigned major, unsigned minor, std::function<void(const SaveRun&)> then,
                                      const fs::path& keepAfter)
{
    if (!player_)
        throw std::runtime_error("No show is loaded.");
    auto run = std::make_unique<SaveRun>();
    run->number = ++saveRuns_;
    run->version = VersionText(major, minor);
    run->editsBefore = editModel_ ? editModel_->edits : 0;
    run->then = std::move(then);
    run->keepAfter = keepAfter;
    run->job = player_->PrepareSave(major, minor);
    const std::uint64_t number = run->number;
    const fs::path showFolder = fs::u8path(showFolder_);
    if (run->job->written) {
        run->KeepAfterWrite(showFolder);
        saving_ = std::move(run);
        FinishSave(number);
        return;
    }
    // The worker copies the log too; an edit waits for the copy to be taken,
    // so the GUI thread goes on once the worker holds the log.
    auto held = std::make_shared<std::promise<void>>();
    std::future<void> taken = held->get_future();
    run->worker = std::thread([this, job = run->job, run = run.get(), held, showFolder] {
        bool told = false;
        const auto tell = [&] {
            if (!std::exchange(told, true))
                held->set_value();
        };
        run->Try([&] {
            job->Take(tell);
            job->Write();
        });
        // Told already by Take, unless it failed before it held the log.
        tell();
        run->KeepAfterWrite(showFolder);
        QMetaObject::invokeMethod(
            this, [this, number = run->number] { FinishSave(number); }, Qt::QueuedConnection);
    });
    saving_ = std::move(run);
    // Bounded: a caller that held the log itself would wait for ever.
    if (taken.wait_for(kSaveTakeWait) != std::future_status::ready)
        kit::Log(kit::LogLevel::Warning, "shell", "The change log was held elsewhere when Save took its copy.");
}

void MusicalMainController::AfterSaves(std::function<void()> step)
{
    if (saving_ || !waitingSaves_.empty())
        waitingSaves_.push_back(std::move(step));
    else
        step();
}

void MusicalMainController::FinishSave(std::uint64_t number)
{
    if (!saving_ || saving_->number != number)
        return;
    if (saving_->worker.joinable())
        saving_->worker.join();
    const std::unique_ptr<SaveRun> run = std::move(saving_);
    if (!run->failed) {
        run->Try([&] {
            if (!player_)
                throw std::runtime_error("No show is loaded.");
            player_->CompleteSave(*run->job);
        });
    }
    if (run->then)
        run->then(*run);
    // What waited for this save, in order, until one of them saves.
    while (!saving_ && !waitingSaves_.empty()) {
        const std::function<void()> next = std::move(waitingSaves_.front());
        waitingSaves_.pop_front();
        next();
    }
}

void MusicalMainController::MarkSaved(std::uint64_t editsBefore, bool uploaded)
{
    if (!editController_)
        return;
    // An edit made while the file was written is not in it.
    if (editModel_ && editModel_->edits != editsBefore)
        editController_->ChangeLogSavedBeforeEdits();
    else if (uploaded)
        editController_->ChangeLogSavedAndUploaded();
    else
        editController_->ChangeLogSaved();
}

void MusicalMainController::SaveEnded(std::uint64_t editsBefore)
{
    MarkSaved(editsBefore);
    emit SaveCompleted();
}

void MusicalMainController::SettleSaves()
{
    while (saving_)
        FinishSave(saving_->number);
}

std::string MusicalMainController::SavedVersion::Note() const
{
    std::string note;
    if (!outranked.empty()) {
        note += " Version " + version + " now plays instead of version " + outranked + " " + outrankedFrom
                + ", which was waiting for the song to stop: it holds your changes, not the "
                  "edits of "
                + outranked + ".";
    }
    if (const std::string text = CL::KeptCopiesText(kept); !text.empty())
        note += " " + text;
    return note;
}

void MusicalMainController::onSaveButton()
{
    // One file is written at a time: a Save asked for meanwhile follows it
    // and writes the edits made by then. Without an edit since the copy was
    // taken it has nothing to add (one queued already takes every edit).
    if (saving_) {
        if (savesQueued_ == 0 && (!editModel_ || editModel_->edits != saving_->editsBefore)) {
            ++savesQueued_;
            waitingSaves_.push_back([this] {
                --savesQueued_;
                onSaveButton();
            });
        }
        return;
    }
    SaveNextMinorVersion([this](const SavedVersion* saved, const std::string& failure) {
        const bool ended = Guarded(kSaveErrorTitle, [&] {
            if (!saved)
                throw std::runtime_error(failure);
            SaveEnded(saved->editsBefore);
            onInformation("These changes are only saved locally and are NOT distributed to your cast. We always "
                          "recommend sharing changes when possible."
                              + saved->Note(),
                          "Save Complete");
        });
        if (!ended)
            RestoreSaveButton_();
    });
}

void MusicalMainController::RestoreSaveButton_()
{
    Guarded(kSaveErrorTitle, [this] {
        if (editController_)
            editController_->GetToolbar()->UpdateButtonStates();
    });
}

void MusicalMainController::onSaveAndUploadButton()
{
    Guarded(kShareFailedTitle, [this] { StartShare(); });
    // Save follows the change log's flags again, whatever became of the share
    // (at once unless the share is under way: its server request or its
    // save does so when it ends).
    if (!serverTask_ || (!serverTask_->IsRunning() && !IsSaving()))
        RestoreSaveButton_();
}

void MusicalMainController::StartShare()
{
    if (!player_ || !showManager_ || !showIdentity_)
        throw std::runtime_error("No show is loaded.");
    if (serverTask_->IsRunning())
        throw std::runtime_error("The show server is still being asked.");
    if (shareSaving_)
        throw std::runtime_error(kShareStillSaving);
    NetworkApiInterface api = ApiClient(dataFolder_, showIdentity_->CurrentIdentity(), 0);
    // The edits to share are this player's: a show loaded again meanwhile
    // has lost them.
    const std::weak_ptr<Interface> player = player_;
    shareMark_ = MarkTransport();
    BackgroundTask::Handlers<ServerVersions> handlers;
    handlers.done = [this, player](ServerVersions versions) {
        Guarded(kShareFailedTitle, [&] { ContinueShare(versions.status, versions.top, player, {}, {}); });
        if (!serverTask_->IsRunning() && !IsSaving())
            RestoreSaveButton_();
    };
    handlers.cancelled = [this] { RestoreSaveButton_(); };
    serverTask_->Start<ServerVersions>(
        QStringLiteral("Asking the show server for its versions..."),
        [api](const BackgroundTask::CancelFlag& cancel) mutable {
            api.SetCancelFlag(&cancel);
            const auto available = api.GetAvailableLogs();
            ServerVersions versions;
            versions.status = available.HasValue() ? NetworkApiInterface::API_SUCCESS : available.GetStatus();
            if (available.HasValue()) {
                for (const auto& entry : *available.GetValue())
                    versions.top = std::max<unsigned>(versions.top, entry.major);
            }
            return versions;
        },
        std::move(handlers), NoServer(api));
}

bool MusicalMainController::LoadedLogIsSavedVersion(unsigned major) const
{
    if (!player_ || HasUnsavedEdits())
        return false;
    const CL::Editor* editor = player_->GetChangeLogEditor();
    const auto named =
        CL::ChangeLog::VersionOfLogFileName(fs::u8path(player_->GetChangelogFilename()).filename().string());
    return editor && named && named->major == major && named->minor == 0
           && editor->GetVersion() == cmn::VANDVersion(static_cast<UInt16>(major), 0);
}

void MusicalMainController::ContinueShare(int status, unsigned top, const std::weak_ptr<Interface>& player,
                                          const std::string& taken, const SavedVersion& earlier)
{
    if (!player_ || !showManager_ || player.lock() != player_) {
        onError("The show was loaded again while the show server was asked. Nothing was saved or shared.",
                kShareFailedTitle);
        return;
    }
    if (status != NetworkApiInterface::API_SUCCESS) {
        // The edits must not wait for the server: they are saved as Save does.
        SaveNextMinorVersion([this](const SavedVersion* saved, const std::string& failure) {
            if (!saved) {
                onError(std::string(kNoServerList) + " Your edits could not be saved locally either: " + failure,
                        kServerErrorTitle);
            } else {
                Guarded(kShareFailedTitle, [&] { SaveEnded(saved->editsBefore); });
                onError(std::string(kNoServerList) + " Your edits were saved locally as version " + saved->version + "."
                            + saved->Note(),
                        kServerErrorTitle);
            }
            if (!serverTask_->IsRunning() && !IsSaving())
                RestoreSaveButton_();
        });
        return;
    }
    if (top >= 255) {
        // Version 256.0 would be read back as no version at all.
        onError("The show server already holds version 255, the highest version that can be shared. Nothing "
                "was saved.",
                kShareFailedTitle);
        return;
    }
    // What plays as the answer lands, or was started during the wait, plays
    // on: the edits are saved and shared as they are, without a pause.
    // Saving changes nothing that plays, so the engine's plan stays. A share
    // that stopped after its file went up is shared again from that very
    // file, which the server may hold already.
    const bool moved = TransportMovedSince(shareMark_) || !player_->IsAtRest();
    // A save being written ends first: the share saves after it.
    shareSaving_ = true;
    AfterSaves([this, top, player, taken, earlier, moved] {
        if (!Guarded(kShareFailedTitle, [&] { SaveForShare(top, player, taken, earlier, moved); })) {
            shareSaving_ = false;
            if (!serverTask_->IsRunning() && !IsSaving())
                RestoreSaveButton_();
        }
    });
}

void MusicalMainController::SaveForShare(unsigned top, const std::weak_ptr<Interface>& player, const std::string& taken,
                                         const SavedVersion& earlier, bool moved)
{
    SavedVersion saved = earlier;
    if (LoadedLogIsSavedVersion(top + 1)) {
        shareSaving_ = false;
        saved.editsBefore = editModel_ ? editModel_->edits : 0;
        UploadShare(top, player, taken, std::move(saved), moved);
        return;
    }
    // The local file of a version the server holds other edits under goes
    // into the kept folder once these edits are saved as the next version:
    // one version number means one set of edits.
    const fs::path takenFile = fs::u8path(std::exchange(saved.takenFile, std::string()));
    StartSave(
        top + 1, 0,
        [this, top, player, taken, saved, moved](const SaveRun& run) mutable {
            shareSaving_ = false;
            Guarded(kShareFailedTitle, [&] {
                if (run.failed)
                    throw std::runtime_error(run.failure);
                if (run.job->kept)
                    saved.kept.push_back(*run.job->kept);
                if (run.keptAfter)
                    saved.kept.push_back(*run.keptAfter);
                saved.editsBefore = run.editsBefore;
                // A song the desk started while the file was written plays on too.
                const bool movedSince = moved || TransportMovedSince(shareMark_) || !player_->IsAtRest();
                if (!movedSince)
                    player_->LoadNewChangeLog();
                SaveEnded(run.editsBefore);
                UploadShare(top, player, taken, std::move(saved), movedSince);
            });
            if (!serverTask_->IsRunning() && !IsSaving())
                RestoreSaveButton_();
        },
        takenFile);
}

void MusicalMainController::UploadShare(unsigned top, const std::weak_ptr<Interface>& player, const std::string& taken,
                                        SavedVersion saved, bool moved)
{
    // The new version is saved from here on, whatever becomes of the upload;
    // it outranks a version that waits for the stop.
    if (saved.outranked.empty())
        std::tie(saved.outranked, saved.outrankedFrom) = TakeWaitingVersion();
    const CL::Editor* editor = moved ? showManager_->GetEditor() : showManager_->PauseAndGetEditor();
    const cmn::VANDVersion version = editor ? editor->GetVersion() : cmn::VANDVersion(top + 1, 0);
    const std::string fileName = player_->GetChangelogFilename();
    const std::string versionText = VersionText(version.major, version.minor);
    saved.version = versionText;
    const std::string note = saved.Note();
    const auto server = vand::networking::LoadServerConfig(fs::u8path(dataFolder_));
    BackgroundTask::Handlers<vand::networking::ShareResult> handlers;
    handlers.done = [this, fileName, player, taken, saved](vand::networking::ShareResult result) {
        Guarded(kShareFailedTitle, [&] { FinishShare(result, fileName, player, taken, saved); });
        if (!serverTask_->IsRunning() && !IsSaving())
            RestoreSaveButton_();
    };
    handlers.cancelled = [this, versionText, note, editsBefore = saved.editsBefore] {
        // Saved, so quitting does not ask again; Share stays enabled.
        Guarded(kShareFailedTitle, [&] { MarkSaved(editsBefore); });
        onInformation("The share was cancelled. Your edits are saved on this computer as version " + versionText
                          + "; share them when the show server answers again." + note,
                      "Share Cancelled");
        RestoreSaveButton_();
    };
    const bool started = serverTask_->Start<vand::networking::ShareResult>(
        QStringLiteral("Sharing your edits as version %1...").arg(QString::fromStdString(versionText)),
        [server, fileName, version, identity = showIdentity_->CurrentIdentity(),
         folder = showFolder_](const BackgroundTask::CancelFlag& cancel) {
            try {
                return vand::networking::ShareChangelog(server, fileName, static_cast<std::uint8_t>(version.major),
                                                        static_cast<std::uint8_t>(version.minor), identity, folder,
                                                        &cancel);
            } catch (const std::exception& e) {
                kit::Log(kit::LogLevel::Warning, "shell", std::string("Sharing the change log failed: ") + e.what());
                return vand::networking::ShareResult{};
            }
        },
        std::move(handlers), server.apiBase.empty());
    if (!started)
        FinishShare({}, fileName, player, taken, saved);
}

void MusicalMainController::FinishShare(const vand::networking::ShareResult& result, const std::string& fileName,
                                        const std::weak_ptr<Interface>& player, const std::string& taken,
                                        const SavedVersion& saved)
{
    using Outcome = vand::networking::ShareResult::Outcome;
    const std::string& version = saved.version;
    if (result.outcome == Outcome::VersionTaken && result.nextFreeMajor > 0 && taken.empty()) {
        // The server holds other edits under this version (a share that
        // stopped half-way, or another member's): the next free major.
        SavedVersion next = saved;
        next.takenFile = fileName;
        ContinueShare(NetworkApiInterface::API_SUCCESS, result.nextFreeMajor - 1, player, version, next);
        return;
    }
    const std::string note = saved.Note();
    if (result.outcome != Outcome::Shared) {
        // Saved, so quitting does not ask again; Share stays enabled.
        MarkSaved(saved.editsBefore);
        std::string text = "The edits failed to upload. Upload returned an error. Your edits are saved on this "
                           "computer as version "
                           + version + " and are not shared.";
        if (result.outcome == Outcome::VersionTaken) {
            text = "The edits failed to upload. The show server already holds other edits as version " + version
                   + ", and no later version is free to share yours as. They are saved on this computer as version "
                   + version + ".";
        }
        onError(text + note, kShareFailedTitle);
        return;
    }
    MarkSaved(saved.editsBefore, true);
    TouchFile(QString::fromStdString(fileName));
    std::string text = "Your edits are now available in Dravel and Pelorin.";
    if (!taken.empty()) {
        text += " The show server already held other edits as version " + taken + ", so yours are shared as version "
                + version + ".";
    }
    onInformation(text + note, "Share Complete");
}

void MusicalMainController::GetLatestLogClicked_()
{
    const auto start = [this] {
        try {
            StartFetchLatestLog();
        } catch (const std::exception& e) {
            onError(std::string(kDownloadFailed) + e.what(), kDownloadErrorTitle);
        } catch (...) {
            onError(std::string(kDownloadFailed) + "Unknown error.", kDownloadErrorTitle);
        }
    };
    Guarded(kDownloadErrorTitle, [&] { AfterUnsavedEdits(kDownloadErrorTitle, start); });
}

void MusicalMainController::StartFetchLatestLog()
{
    if (!showManager_ || !showIdentity_)
        throw std::runtime_error("No show is loaded.");
    if (serverTask_->IsRunning())
        throw std::runtime_error("The show server is still being asked.");
    if (shareSaving_)
        throw std::runtime_error(kShareStillSaving);
    NetworkApiInterface api = ApiClient(dataFolder_, showIdentity_->CurrentIdentity(), factory_->productType);
    const fs::path folder = fs::u8path(showFolder_);
    const fs::path identityFile = showIdentity_->IdentityFilePath();
    Interface::ChangelogPreparer prepare = player_ ? player_->GetChangelogPreparer() : nullptr;
    ClearPendingLoad();
    const TransportMark mark = MarkTransport();
    BackgroundTask::Handlers<LatestLog> handlers;
    handlers.done = [this, folder, identityFile, mark](LatestLog latest) {
        try {
            if (!latest.error.empty())
                throw std::runtime_error(latest.error);
            // Another show, or none, may have been loaded while the server was
            // asked: the file goes only into the folder it was fetched for.
            if (!showManager_ || fs::u8path(showFolder_) != folder)
                throw std::runtime_error("The show was changed while the log was downloaded. Nothing was changed.");
            const PlacedChangelog placed = PlaceFetchedChangelog(latest.staged, latest.info, folder, &latest.reading);
            const std::string version = VersionText(latest.info.major, latest.info.minor);
            // The newest local version plays, as at every start: a newer local
            // file outranks the fetched one.
            const std::string selected = ChooseAfterFetch(placed, folder, identityFile, &latest.reading);
            const auto selectedVersion = CL::ChangeLog::VersionOfLogFileName(selected);
            const std::string selectedText =
                selectedVersion ? VersionText(selectedVersion->major, selectedVersion->minor) : version;
            const bool fetched = selected == placed.fileName;
            const std::shared_ptr<ParsedLog> parsed = fetched ? placed.log : latest.reading.newer;
            const VersionLoad load = LoadVersionUnlessMoved(
                selected, selectedText, kDownloadErrorTitle, mark,
                LoadChangesWhatPlays(selected, fetched && !placed.alreadyInPlace), !fetched, parsed);
            const auto message = [&](bool waits) {
                std::string text = "Log version " + version + " has been downloaded";
                if (fetched)
                    text += waits ? kTakesEffect : ".";
                else
                    text += ". The newer version " + selectedText + " on this computer "
                            + (waits ? "is loaded when the song is stopped." : "plays.");
                if (const std::string kept = CL::KeptCopiesText(placed.kept); !kept.empty())
                    text += " " + kept;
                return text;
            };
            AnnounceFetch(message(load == VersionLoad::AtStop), "Download successful", message(false));
        } catch (const FetchedLogRefused& e) {
            onError(std::string(kDownloadFailed) + e.what() + StillPlays(player_), kDownloadErrorTitle);
        } catch (const FetchedLogNotPlaced& e) {
            onError(std::string(kDownloadFailed) + e.what() + StillPlays(player_) + " " + e.next, kDownloadErrorTitle);
        } catch (const std::exception& e) {
            RemoveStaged(latest.staged);
            onError(std::string(kDownloadFailed) + e.what(), kDownloadErrorTitle);
        }
    };
    handlers.dropped = [](LatestLog latest) { RemoveStaged(latest.staged); };
    serverTask_->Start<LatestLog>(
        QStringLiteral("Downloading the latest change log..."),
        [api, folder, identityFile, noServer = NoServer(api),
         prepare](const BackgroundTask::CancelFlag& cancel) mutable {
            LatestLog latest;
            api.SetCancelFlag(&cancel);
            const auto version = api.GetLatestLog();
            if (!version.HasValue()) {
                latest.error = "Get Latest Log Version Failed. " + ReasonOf(version.GetDisplayMessage(), noServer);
                return latest;
            }
            const auto link = api.GetChangelogLinkByVersion(version.GetValue()->major, version.GetValue()->minor);
            if (!link.HasValue()) {
                latest.error = "Latest Log Link Request Failed. " + ReasonOf(link.GetDisplayMessage(), noServer);
                return latest;
            }
            latest.info = *link.GetValue();
            try {
                latest.staged = FetchChangelogFile(api.GetServer(), latest.info, folder, &cancel);
                // Read, checked and made ready to play here, so that the GUI
                // thread only swaps it in.
                latest.reading = ReadFetchedChangelog(latest.staged, latest.info, folder, identityFile, true);
                PrepareForEngine(latest.reading.newer, prepare);
                PrepareForEngine(latest.reading.fetched, prepare);
            } catch (const std::exception& e) {
                latest.error = e.what();
            }
            return latest;
        },
        std::move(handlers), NoServer(api));
}

void MusicalMainController::ShowChangelogManager_()
{
    Guarded(kManagerErrorTitle, [this] {
        DropChangelogManager();
        changelogManager_ = std::make_shared<ChangelogManagerController>(engine_, showIdentity_, rootObject_);
        ChangelogManagerController* manager = changelogManager_.get();
        connect(manager, SIGNAL(ChangelogLocalSelected(int)), this, SLOT(ChangelogLocalSelected_(int)));
        connect(manager, SIGNAL(ChangelogServerSelected(int)), this, SLOT(ChangelogServerSelected_(int)));
        connect(manager, SIGNAL(Closing()), this, SLOT(ChangelogManagerClosing_()));
        connect(manager, &ChangelogManagerController::ServerLogsFailed, this,
                [this](const QString& why) { onError(why.toStdString(), kManagerErrorTitle); });
        try {
            manager->SetVisible(true);
            manager->Show();
        } catch (...) {
            DropChangelogManager();
            throw;
        }
    });
}

void MusicalMainController::ChangelogLocalSelected_(int index)
{
    Guarded(kManagerErrorTitle, [this, index] {
        if (!changelogManager_ || !showManager_)
            return;
        // Exactly the file the row was read from.
        const fs::path file = changelogManager_->GetLocalModel()->GetFile(index);
        std::error_code error;
        if (file.empty() || !fs::is_regular_file(file, error))
            return;
        const std::weak_ptr<ChangelogManagerController> manager = changelogManager_;
        AfterUnsavedEdits(kManagerErrorTitle, [this, manager, file] {
            Guarded(kManagerErrorTitle, [&] {
                if (!changelogManager_ || changelogManager_ != manager.lock() || !showManager_)
                    return;
                ClearPendingLoad();
                LoadVersionNow(file.filename().string());
                DropChangelogManager();
            });
        });
    });
}

void MusicalMainController::ChangelogServerSelected_(int index)
{
    Guarded(kManagerErrorTitle, [this, index] {
        if (!changelogManager_ || !showManager_)
            return;
        const std::string version = changelogManager_->GetServerModel()->GetVersionString(index).toStdString();
        if (version.empty())
            return;
        const std::weak_ptr<ChangelogManagerController> manager = changelogManager_;
        AfterUnsavedEdits(kManagerErrorTitle, [this, manager, version] {
            Guarded(kManagerErrorTitle, [&] {
                const std::shared_ptr<ChangelogManagerController> open = manager.lock();
                if (!open || open != changelogManager_ || !showManager_)
                    return;
                ClearPendingLoad();
                const TransportMark mark = MarkTransport();
                open->DownloadServerLog(version, [this, manager, version, mark](ServerLogDownload outcome) {
                    LoadFetchedServerLog(outcome, version, manager, mark);
                });
            });
        });
    });
}

void MusicalMainController::LoadFetchedServerLog(const ServerLogDownload& outcome, const std::string& version,
                                                 const std::weak_ptr<ChangelogManagerController>& manager,
                                                 const TransportMark& mark)
{
    if (!outcome.error.empty()) {
        const bool unchanged = outcome.refused || !outcome.next.empty();
        onError(std::string(kDownloadFailed) + outcome.error + (unchanged ? StillPlays(player_) : std::string())
                    + (outcome.next.empty() ? std::string() : " " + outcome.next),
                kDownloadErrorTitle);
        return;
    }
    const std::string& name = outcome.placed.fileName;
    if (name.empty()) {
        kit::Log(kit::LogLevel::Error, "shell", "Server file does not exist.");
        return;
    }
    Guarded(kManagerErrorTitle, [&] {
        // The show may have gone while the server was asked.
        if (!showManager_)
            throw std::runtime_error("No show is loaded.");
        std::vector<CL::KeptCopy> kept = outcome.placed.kept;
        if (const auto open = manager.lock()) {
            // The version just chosen stays, whatever other file shares its
            // version. The window goes below, so its list is not read again.
            const std::vector<CL::KeptCopy> pruned = open->PruneLocalLogs(fs::u8path(showFolder_) / fs::u8path(name));
            kept.insert(kept.end(), pruned.begin(), pruned.end());
        }
        const VersionLoad load = LoadVersionUnlessMoved(name, version, kManagerErrorTitle, mark,
                                                        LoadChangesWhatPlays(name, !outcome.placed.alreadyInPlace),
                                                        false, outcome.placed.log);
        const std::string keptText = CL::KeptCopiesText(kept);
        std::string text = load != VersionLoad::AtStop
                               ? std::string()
                               : "Log version " + version + " has been downloaded" + kTakesEffect;
        if (!keptText.empty())
            text += (text.empty() ? "" : " ") + keptText;
        AnnounceFetch(text, kManagerErrorTitle, keptText);
        if (changelogManager_ == manager.lock())
            DropChangelogManager();
    });
}

void MusicalMainController::ChangelogManagerClosing_()
{
    DropChangelogManager();
}

void MusicalMainController::DropChangelogManager()
{
    std::shared_ptr<ChangelogManagerController> manager = std::move(changelogManager_);
    changelogManager_.reset();
    if (!manager)
        return;
    disconnect(manager.get(), nullptr, this, nullptr);
    // A request of its own that still runs ends here.
    manager->Cancel();
    if (QObject* window = manager->GetQmlObject())
        SetViewProperty(window, "visible", false);
    // Its window may be running the handler that brought us here: the
    // controller and its window go once that handler has returned.
    QMetaObject::invokeMethod(
        this, [manager]() mutable { manager.reset(); }, Qt::QueuedConnection);
}

} // namespace vand::qt
