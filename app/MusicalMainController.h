#pragma once

#include <QMetaObject>
#include <QString>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "CL/ChangeLog.h"
#include "CL/Events.h"
#include "CL/KeptCopies.h"
#include "CL/Properties.h"
#include "TL/BarsBeats.h"
#include "cmn/Types.h"
#include "model/SelectionRecords.h"
#include "notify/EventObserver.h"
#include "showcontrol/OscSettings.h"
#include "ui/QmlController.h"

class Interface;
class QQmlApplicationEngine;
class QUdpSocket;
class SaveJob;

namespace cmn {
class VandEvent;
}

namespace vand {
class AppSettings;
class PlayerFactory;
class ShowIdentityService;
class ShowManager;
class VandPlayerOscCallback;
} // namespace vand

namespace vand::osc {
class OscServer;
} // namespace vand::osc

namespace vand::networking {
struct ShareResult;
} // namespace vand::networking

namespace vand::qt {

class AboutWindowController;
class AudioManagerController;
class BackgroundTask;
class CaesuraToolController;
class ChangelogManagerController;
class ClickToolController;
class CutToolController;
class DialogController;
class EditController;
class EditModel;
class MarkerToolController;
class MidiManagerController;
class OscManagerController;
class OscToolController;
class OutputDeviceMonitor;
class OutputPathsManagerController;
struct ParsedLog;
class RepeatToolController;
class ResponsiveMenuController;
class SkipToolController;
class TempoToolController;
class TimelineController;
class TransposeToolController;
class ScoreViewController;
class UnsavedEditsPrompt;
class VampToolController;
struct ServerLogDownload;

// The hub of the application: builds the main window, follows the player
// engine's events, loads the show, turns the window's and the menu's commands
// into engine calls and reports errors in its message dialog.
class MusicalMainController : public QmlController
{
    Q_OBJECT
public:
    // Builds the main window and loads the current show. Exceptions of the
    // show load (CL::ChangeLogVersionError among them) leave the constructor.
    MusicalMainController(QQmlApplicationEngine* engine, vand::PlayerFactory* factory);
    ~MusicalMainController() override;

    // Shows message under title (kind 0 error, 1 warning, 2 info); the new
    // dialog replaces the one on screen.
    void ShowDialog(const std::string& message, const std::string& title, int kind);
    bool HasUnsavedEdits() const;
    // A save's file is being written (Save's, Share's, or the one asked for
    // before a load), or a save waits behind one.
    bool IsSaving() const { return saving_ != nullptr || !waitingSaves_.empty(); }
    // A save's file is being written, and no edit was made since it took its
    // copy: every edit is in it, and none is lost unless it fails.
    bool SavingEveryEdit() const;
    QString GetDataFolder() const;
    QString GetSettingsPath() const;
    QString GetOscSettingsPath() const;
    void ConnectView();

    // Player events: any thread.
    static void OnPlayerEvent(int id, int value, const char* text, void* context);
    void PostPlayerEvent(int id, int value, const char* text);
    // GUI thread.
    void HandlePlayerEvent(int id, int value, const QString& text);
    void SetContinueHighlight(bool on);
    void FlashMidiNotice();
    void FlashOscNotice();
    void FlashOscOutgoingNotice();

    std::shared_ptr<Interface> GetPlayer() const { return player_; }
    std::shared_ptr<vand::ShowManager> GetShowManager() const { return showManager_; }
    std::shared_ptr<EditModel> GetEditModel() const { return editModel_; }
    std::shared_ptr<vand::AppSettings> GetAppSettings() const { return appSettings_; }
    DialogController* GetMessageDialog() const { return messageDialog_.get(); }
    ResponsiveMenuController* GetMenuController() const { return menuController_.get(); }
    TimelineController* GetTimelineController() const { return timelineController_.get(); }
    EditController* GetEditController() const { return editController_.get(); }
    AboutWindowController* GetAboutWindow() const { return aboutWindow_.get(); }
    MidiManagerController* GetMidiManager() const { return midiManager_.get(); }
    const std::string& GetShowFolder() const { return showFolder_; }
    const QString& GetShowName() const { return showName_; }
    const vand::osc::OscSettings& GetOscSettings() const { return oscSettings_; }
    vand::osc::OscServer* GetOscServer() const { return oscServer_.get(); }
    // The OSC server waits for the window's first frame to start.
    bool OscWaitsForWindow() const { return oscWaitsForWindow_.has_value(); }
    std::shared_ptr<vand::VandPlayerOscCallback> GetOscSender() const { return oscSender_; }
    OscManagerController* GetOscManager() const { return oscManager_.get(); }
    // The OSC commands held while the player is not playing, oldest first, as
    // (song, event id).
    std::list<std::pair<std::string, std::string>> GetPendingOscCommands() const;
    ChangelogManagerController* GetChangelogManager() const { return changelogManager_.get(); }
    // The show-server requests of Share and Download Latest Log, with their
    // wait window.
    BackgroundTask* GetServerTask() const { return serverTask_.get(); }
    // The question about unsaved edits before another version is loaded; null
    // until it was first asked.
    UnsavedEditsPrompt* GetUnsavedEditsPrompt() const { return unsavedPrompt_.get(); }
    // The file name of a fetched or chosen version that is loaded when the
    // transport next stops; empty when none waits.
    std::string GetPendingLoad() const { return pendingLoad_ ? pendingLoad_->fileName : std::string(); }
    AudioManagerController* GetAudioManager() const { return audioManager_.get(); }
    OutputPathsManagerController* GetOutputPathsManager() const { return outputPathsManager_.get(); }
    OutputDeviceMonitor* GetDeviceMonitor() const { return deviceMonitor_.get(); }
    // The open edit tool of each kind; null when none is open.
    CaesuraToolController* GetCaesuraTool() const { return caesuraTool_.get(); }
    ClickToolController* GetClickTool() const { return clickTool_.get(); }
    CutToolController* GetCutTool() const { return cutTool_.get(); }
    MarkerToolController* GetMarkerTool() const { return markerTool_.get(); }
    OscToolController* GetOscTool() const { return oscTool_.get(); }
    RepeatToolController* GetRepeatTool() const { return repeatTool_.get(); }
    SkipToolController* GetSkipTool() const { return skipTool_.get(); }
    TempoToolController* GetTempoTool() const { return tempoTool_.get(); }
    TransposeToolController* GetTransposeTool() const { return transposeTool_.get(); }
    VampToolController* GetVampTool() const { return vampTool_.get(); }

    // The version of the newest change-log file in the show folder (names
    // read by CL::ChangeLog::VersionOfLogFileName); (0, 0) and false when
    // there is none. Throws std::filesystem::filesystem_error when the folder
    // cannot be read.
    bool GetNewestLocalLogVersion(unsigned char& major, unsigned char& minor) const;
    // The file name of that newest file (a later directory entry wins on
    // equal versions); empty when there is none. Throws as above.
    QString FindNewestLocalLogFile() const;
    // Sets the file's modification time to now; false when it does not exist
    // or cannot be changed.
    static bool TouchFile(const QString& path);
    // Loads the current song again on the show's player.
    void ReloadCurrentSong();

signals:
    void PlayStarted();
    void SignalAttaccaUpdate();
    void Stopped();
    void Paused();
    void Fading();
    void FadeComplete(bool gotoNextSong);
    void JumpToBarResult(bool success);
    void Closing();
    void SaveCompleted();
    void MidiLearned(int commandId, int midiStatus, int channel, int note);
    void MidiUnlearned(int commandId);

public slots:
    void onInformation(std::string message, std::string title);
    void onError(std::string message, std::string title);

    void LoadShow_();

    void Play_();
    void Stop_();
    void ContinuePlay_();
    void PauseToggleSlot_();
    void PauseToggle_(bool fadeCompleted = false);
    void Fade_(int fadeTimeMs);
    void FadeTo_(int fadeTimeMs, double targetVolumerPercent);
    void FadeToStop_(int fadeTimeMs);
    void ContinueFlow_();
    void NextSong_();
    void PrevSong_();
    void FadeComplete_(bool gotoNextSong);
    void JumpToBar_(QString barNum);
    void JumpToBarStartRequested();
    void SeekNextMarkerRequested_();
    void SeekPrevMarkerRequested_();
    void SeekNextBarRequested_();
    void SeekPrevBarRequested_();
    void ZoomInRequested_();
    void ZoomOutRequested_();

    void GetLatestLogClicked_();
    void ShowChangelogManager_();
    void ChangelogLocalSelected_(int index);
    void ChangelogServerSelected_(int index);
    void ChangelogManagerClosing_();
    void onSaveButton();
    void onSaveAndUploadButton();

    // The edit tools. A button slot opens the tool of its kind for a new event
    // at a tick (the selection's start or the playhead) or over a range of
    // ticks; an edit slot opens it on an existing event; a closing slot lets
    // the tool go once its dialog has closed. Opening a tool replaces the
    // open tool of its kind.
    void onCaesuraButton(int startTick);
    void onMarkerButton(int startTick);
    void onOscButton(int startTick);
    void onCutButton(int startTick, int endTick);
    void onSkipButton(int startTick, int endTick);
    void onClickButton(int startTick, int endTick);
    void onRepeatButton(int startTick, int endTick);
    void onTempoButton(int startTick, int endTick);
    void onTransposeButton(int startTick, int endTick);
    void onVampButton(int startTick, int endTick);
    void onCaesuraEdit(cmn::VandEvent* vandEvent);
    void onMarkerEdit(cmn::VandEvent* vandEvent);
    void onOscEdit(cmn::VandEvent* vandEvent);
    void onCutEdit(cmn::VandEvent* vandEvent);
    void onSkipEdit(cmn::VandEvent* vandEvent);
    void onClickEdit(cmn::VandEvent* vandEvent);
    void onRepeatEdit(cmn::VandEvent* vandEvent);
    void onTempoEdit(cmn::VandEvent* vandEvent);
    void onTransposeEdit(cmn::VandEvent* vandEvent);
    void onVampEdit(cmn::VandEvent* vandEvent);
    void onCaesuraToolClosing();
    void onMarkerToolClosing();
    void onOscToolClosing();
    void onCutToolClosing();
    void onSkipToolClosing();
    void onClickToolClosing();
    void onRepeatToolClosing();
    void onTempoToolClosing();
    void onTransposeToolClosing();
    void onVampToolClosing();
    // Opens the tool of the event's kind on it; nothing for null or an event
    // of another kind.
    void onEditButton(cmn::VandEvent* vandEvent);
    // onEditButton with the selected event.
    void onEditDoubleClicked();
    // A tool changed an event: the lists and the timeline follow.
    void onEditValueUpdated();
    void onVandEditDragged(const cmn::VandEvent* vandEvent, int start, int end, bool adjustLeft, bool adjustRight);
    void onVandEditSelectedExternally(const cmn::VandEvent* vandEvent);
    void onEventItemChanged(EventInfoItem item);
    void onMarkerItemChanged(MarkerInfoItem item);
    void onSelectAllRequested_();

    void ShowMidiManager_();
    void ShowOscManager_();
    void onOscSettingsUpdated_(vand::osc::OscSettings newSettings, CL::NetworkPathVectorT& newNetworks);
    // Sends the command now while playing, else holds it for the current song.
    void onEnqueueOscCommand(CL::Osc osc, uint32_t delay);
    void onClearOscQueue();
    // Sends the held commands of the current song and drops the others.
    void PlayQueuedOscCommands();
    void onAttaccaStageChanged(std::string songNum, UInt8 state);

    void ShowAudioManager_();
    // Applies the audio manager's device and volume and saves them as the
    // defaults; a device that is not there is kept in the settings, and the
    // show plays on through the default device.
    void onAudioSettingsUpdated();
    void ShowOutputPaths_();
    // A new or changed path, or a removed one, goes to the engine; the change
    // log then needs saving.
    void onAddOutputhPath(CL::OutputPath path);
    void onRemoveOutputhPath(CL::OutputPath path);

private slots:
    // Save follows the change log's flags again after a Share press.
    void RestoreSaveButton_();
    // The lists follow the song loaded last (ShowSongInLists).
    void ListsDue_();

private:
    // An OSC command held while the player is not playing.
    struct PendingOscCommand
    {
        CL::Osc osc;
        unsigned delay = 0;
        std::string song; // current when it was held; empty when none was
    };

    // Guards the callbacks that the engine runs on its threads against a
    // controller being destroyed.
    struct LifeGuard
    {
        std::mutex mutex;
        MusicalMainController* self = nullptr;
    };

    void LoadShow();
    void LoadAlbumArt();
    // (Re)starts the OSC server from the OSC settings; a failure is shown as
    // "OSC Server Error" and leaves no server. Only commands received depend
    // on it: the show's timeline OSC goes out either way. A problem of the
    // settings file is shown with the failure, as "OSC Settings Failed to
    // Load".
    void StartOscServer(const std::string& settingsProblem = {});
    // StartOscServer once the main window has drawn its first frame, which
    // holds the GUI thread up (for seconds on a software renderer), so that a
    // desk's command is carried out as it comes once the server says it
    // listens; at once when there is no window, and a moment after the start
    // when it draws nothing (hidden). Meanwhile the port is held, and what
    // comes to it is carried out, in order, once the server starts.
    void StartOscServerWhenShown(const std::string& settingsProblem);
    // The server from the settings; why not, empty when it opened or is off.
    std::string OpenOscServer();
    void ConnectOscSender();
    void ApplyAudioSettings();
    std::function<void()> FadeCompletion(bool gotoNextSong, bool stopAfter);
    // Invokes the timeline's zoom function by name.
    void ZoomTimeline(const char* function);
    std::filesystem::path NewestLocalLogPath() const;
    // A version saved in the show folder, the version that waited for the
    // stop and that it now plays in place of ("" when none waited), and the
    // local files of other edits that the saves kept aside.
    struct SavedVersion
    {
        std::string version;
        std::string outranked;
        // Where the version outranked came from: "from the show server" or
        // "on this computer".
        std::string outrankedFrom;
        std::vector<CL::KeptCopy> kept;
        // The edit model's count of edits when the saved copy was taken: a
        // later edit is not in the file and stays unsaved.
        std::uint64_t editsBefore = 0;
        // Share: the local file of a version the show server holds other
        // edits under; it goes into the kept folder once the edits are saved
        // as the next free version. Empty for none.
        std::string takenFile;
        // The sentences (each with a leading blank) that tell which version
        // plays and where the kept files went; "" when neither happened.
        std::string Note() const;
    };
    // What follows a save of the next minor version, on the GUI thread: the
    // version saved, or null and why not.
    using AfterMinorSave = std::function<void(const SavedVersion* saved, const std::string& failure)>;
    // Saves the next minor version locally, after the saves in flight, and
    // loads it; a version waiting for the stop no longer loads. A worker
    // writes the file (StartSave); `then` follows once it was written or
    // could not be.
    void SaveNextMinorVersion(AfterMinorSave then);
    // The version the next local save writes, as (major, minor). Throws when
    // no show is loaded or the minor number has no room left.
    std::pair<unsigned, unsigned> NextSaveVersion() const;
    // What a save of `version` that wrote its file leads to: the log
    // reloaded, a version waiting for the stop outranked.
    SavedVersion AfterSave(const std::string& version, const std::optional<CL::KeptCopy>& kept);
    // A save whose file a worker writes: the GUI thread takes the copy of
    // the log before and finishes the save after (FinishSave), then goes on
    // with what the save was for (`then`).
    struct SaveRun
    {
        std::uint64_t number = 0;
        std::shared_ptr<SaveJob> job;
        std::string version;
        // The edit model's count of edits when the copy was taken: a later
        // edit stays unsaved.
        std::uint64_t editsBefore = 0;
        // Written by the worker before it ends, read after the join; also
        // set when the engine refused to complete the save.
        bool failed = false;
        std::string failure;
        std::thread worker;
        // Runs on the GUI thread once the save was completed or failed:
        // Save's messages, Share's upload, the load asked for. Must not throw.
        std::function<void(const SaveRun&)> then;
        // A local change log that goes into the kept folder once the file is
        // written (empty for none), and where it went; a failure to keep it
        // is logged and leaves it where it is.
        std::filesystem::path keepAfter;
        std::optional<CL::KeptCopy> keptAfter;
        void KeepAfterWrite(const std::filesystem::path& showFolder) noexcept;

        // Runs step; what it throws fails the save.
        template <class Step>
        void Try(Step&& step) noexcept
        {
            try {
                step();
            } catch (const std::exception& e) {
                failed = true;
                failure = e.what();
            } catch (...) {
                failed = true;
                failure = "Unknown error.";
            }
        }
    };
    // Takes the copy of the log as version major.minor and has a worker
    // write it, then keep `keepAfter` aside (SaveRun::keepAfter); `then`
    // follows (FinishSave). Throws as PrepareSave, or std::system_error when
    // no thread can be started; `then` does not run.
    void StartSave(unsigned major, unsigned minor, std::function<void(const SaveRun&)> then,
                   const std::filesystem::path& keepAfter = {});
    // Runs step now when no save is in flight, else once the saves in flight
    // and those waiting before it have ended.
    void AfterSaves(std::function<void()> step);
    // Ends the save in flight numbered `number` (nothing when it has ended):
    // the engine told, what follows it, then the next save waiting.
    void FinishSave(std::uint64_t number);
    // Waits for the save in flight and those waiting behind it, and ends
    // each, before anything else saves or replaces the log.
    void SettleSaves();
    // The edit panel hears that a save whose copy was taken at
    // `editsBefore` edits ended well (`uploaded`: and went to the show
    // server); an edit made since is not in it and stays unsaved.
    void MarkSaved(std::uint64_t editsBefore, bool uploaded = false);
    // MarkSaved for a save that wrote its file, and SaveCompleted.
    void SaveEnded(std::uint64_t editsBefore);
    // The version that SaveNextMinorVersion would write ("2.4"); "" when the
    // minor number has no room left. Throws as GetNewestLocalLogVersion.
    std::string NextMinorVersionText() const;
    // The transport as it was when a server request started: an answer does
    // what its command does at once only when the transport has not moved
    // since (TransportMovedSince).
    struct TransportMark
    {
        std::uint64_t moves = 0;
        std::string song;
        int state = 0;
        unsigned tick = 0; // at rest only
    };
    TransportMark MarkTransport() const;
    // Whether a song was started, paused, faded, changed or cued since the
    // mark, from the desk, MIDI or the window (the engine counts what it did;
    // its state shows what it has yet to do).
    bool TransportMovedSince(const TransportMark& mark) const;
    // Stopped, nothing on its way, at the start of the current song: where
    // loading a version puts the transport.
    bool AtRestAtSongStart() const;
    // A version put in the show folder that waits for the transport to stop.
    struct PendingLoad
    {
        std::string fileName;
        std::string version;
        const char* errorTitle = "";
        std::weak_ptr<Interface> player;
        // The unsaved edits of now may go with the load; an edit made later
        // clears it.
        bool editsMayGo = true;
        // A local version that outranks the one fetched, not the server's.
        bool local = false;
        // The version as a worker read it.
        std::shared_ptr<ParsedLog> parsed;
        // The message that announced the wait, and what it says once the
        // version is loaded ("" for nothing).
        const DialogController* announcement = nullptr;
        std::string loadedText;
        // The transport stopped while a save was written: the load is
        // checked again once the saves have ended.
        bool stopped = false;
    };
    // What became of a version to load: loaded now, already what plays (so
    // nothing waits), or waiting for the stop.
    enum class VersionLoad { Now, Plays, AtStop };
    // Whether loading fileName of the show folder would change what plays:
    // another file is loaded, its bytes were replaced (`replaced`), or edits
    // are unsaved.
    bool LoadChangesWhatPlays(const std::string& fileName, bool replaced) const;
    // Loads a version of the show folder, for good: the engine's change log,
    // the current song again, the edit panel. The log `parsed` holds is
    // loaded when it was read from that very file as it is now; otherwise
    // the file is read here.
    void LoadVersionNow(const std::string& fileName, const std::shared_ptr<ParsedLog>& parsed = nullptr);
    // Loads it now unless the transport moved since mark, else when it next
    // stops; when what would load is what plays (`changes` false), nothing
    // waits. `local`: see PendingLoad; `parsed`: see LoadVersionNow.
    VersionLoad LoadVersionUnlessMoved(const std::string& fileName, const std::string& version, const char* errorTitle,
                                       const TransportMark& mark, bool changes, bool local = false,
                                       std::shared_ptr<ParsedLog> parsed = nullptr);
    // Shows the information that ends a fetch; when a version waits for the
    // stop, the dialog is its announcement, whose text becomes loadedText
    // once it is loaded.
    void AnnounceFetch(const std::string& text, const std::string& title, const std::string& loadedText);
    // Frees the first `count` retired logs (all by default) on a worker:
    // nothing shown points into them any more.
    void ReleaseRetiredLogs(std::size_t count = SIZE_MAX);
    // The edit panel's lists follow the song the engine loaded, after the
    // timeline: at once, or, for a song of more than kMarkersForListsTurn
    // markers, in a turn of the event loop of their own (ListsDue_), so that
    // each of the two fills in no longer than it takes alone and the desk's
    // commands are read in between; the timeline's label views wait for
    // that turn and follow in the turns after it. The logs retired before go
    // once the lists have followed.
    void ShowSongInLists(const std::string& song);
    void ShowListsNow();
    // The pending load, once the transport is at rest and no save is
    // written or waits.
    void ApplyPendingLoad();
    void ClearPendingLoad();
    // Clears the pending load and hides the message that announced it;
    // returns the version it would have loaded on this player ("" when none
    // waits) and where it came from (see SavedVersion).
    std::pair<std::string, std::string> TakeWaitingVersion();
    // Runs proceed at once when there are no unsaved edits; otherwise asks
    // first (save / load without saving / cancel) and runs it after the save
    // or the "without saving", never after a cancel: what is unsaved when
    // proceed runs may go. The save is written on a worker; an edit made
    // meanwhile is asked about again before proceed runs.
    void AfterUnsavedEdits(const char* errorTitle, std::function<void()> proceed);
    // Share: asks the server for its versions on the worker, then saves the
    // next major version and uploads it on the worker. Each step that comes
    // back checks that the player it shares is still the loaded one. A
    // version the server turns out to hold already (with other edits) is
    // shared once more as the next free major; `taken` names it then.
    void StartShare();
    // `earlier`: what an earlier save of this share outranked and kept
    // aside, for its messages. The save waits for the saves in flight and is
    // written on a worker; the upload starts once it was written.
    void ContinueShare(int status, unsigned top, const std::weak_ptr<Interface>& player, const std::string& taken,
                       const SavedVersion& earlier);
    // The share's save of version top+1.0, once no other save is in flight,
    // unless the loaded log is that version's file already. `moved`: the
    // transport moved since the share was asked for (what plays plays on).
    void SaveForShare(unsigned top, const std::weak_ptr<Interface>& player, const std::string& taken,
                      const SavedVersion& earlier, bool moved);
    // Uploads the saved version of the share (`saved`).
    void UploadShare(unsigned top, const std::weak_ptr<Interface>& player, const std::string& taken, SavedVersion saved,
                     bool moved);
    void FinishShare(const vand::networking::ShareResult& result, const std::string& fileName,
                     const std::weak_ptr<Interface>& player, const std::string& taken, const SavedVersion& saved);
    // Whether the loaded change log is the saved file of version major.0
    // with nothing edited since: sharing it again uploads that very file.
    bool LoadedLogIsSavedVersion(unsigned major) const;
    // Download Latest Log: the requests and the transfer on the worker; what
    // comes back is put in place and loaded if the same show folder is
    // still loaded.
    void StartFetchLatestLog();
    // Loads the server's version that DownloadServerLog fetched.
    void LoadFetchedServerLog(const ServerLogDownload& outcome, const std::string& version,
                              const std::weak_ptr<ChangelogManagerController>& manager, const TransportMark& mark);
    // Lets go of the change-log manager at once; the controller and its
    // window are deleted by a queued call.
    void DropChangelogManager();
    template <typename Action>
    bool Guarded(const char* title, Action&& action);

public:
    // Above this many markers in a song, its lists follow in a turn of their own.
    static constexpr std::size_t kMarkersForListsTurn = 100000;

private:
    // Makes the tool of a kind in its member (replacing the open one), opens
    // it, then connects it: its requests, its closing signal, its errors and,
    // with refresh, its valuesUpdated(). A tool whose opening throws is
    // dropped and the exception goes on.
    template <typename Tool, typename Open, typename ClosingSignal, typename ClosingSlot>
    void OpenTool(std::unique_ptr<Tool>& member, Open&& open, ClosingSignal closing, ClosingSlot closingSlot,
                  bool refresh);
    // OpenTool for a range from startTick to endTick (the end converted
    // first), by the tool's opening slot.
    template <typename Tool, typename ClosingSignal, typename ClosingSlot>
    void OpenRangeTool(std::unique_ptr<Tool>& member, void (Tool::*opening)(TL::BarsBeats, TL::BarsBeats),
                       int startTick, int endTick, ClosingSignal closing, ClosingSlot closingSlot);
    // OpenTool on an existing event, by the tool's edit-opening slot.
    template <typename Tool, typename ClosingSignal, typename ClosingSlot>
    void OpenEditTool(std::unique_ptr<Tool>& member, void (Tool::*opening)(cmn::VandEvent*), cmn::VandEvent* event,
                      ClosingSignal closing, ClosingSlot closingSlot);
    // Lets a closed tool go: out of its member, deleted once its closing
    // signal has been delivered.
    template <typename Tool>
    void DropTool(std::unique_ptr<Tool>& member);
    // The product's notice about the click tool, unless it is switched off.
    void ShowClickToolNotice();

    std::atomic<bool> wiring_{false};
    // Outlives the event observer, whose callbacks read it.
    std::shared_ptr<LifeGuard> lifeGuard_;
    vand::PlayerFactory* factory_ = nullptr;
    std::unique_ptr<DialogController> messageDialog_;
    std::shared_ptr<Interface> player_;
    std::shared_ptr<vand::ShowManager> showManager_;
    // Logs the engine played before, kept while the timeline and the lists
    // may still point into them (until they next show a song) and freed on
    // a worker then (ReleaseRetiredLogs).
    std::vector<CL::ChangeLog> retiredLogs_;
    std::unique_ptr<vand::osc::OscServer> oscServer_;
    std::shared_ptr<ChangelogManagerController> changelogManager_;
    std::shared_ptr<vand::ShowIdentityService> showIdentity_;
    std::shared_ptr<OutputPathsManagerController> outputPathsManager_;
    std::unique_ptr<AboutWindowController> aboutWindow_;
    std::unique_ptr<AudioManagerController> audioManager_;
    std::unique_ptr<CaesuraToolController> caesuraTool_;
    std::unique_ptr<ClickToolController> clickTool_;
    std::unique_ptr<CutToolController> cutTool_;
    std::unique_ptr<EditController> editController_;
    std::unique_ptr<MarkerToolController> markerTool_;
    std::unique_ptr<MidiManagerController> midiManager_;
    std::unique_ptr<QObject> mixerController_;
    std::unique_ptr<OscManagerController> oscManager_;
    std::unique_ptr<OscToolController> oscTool_;
    std::unique_ptr<RepeatToolController> repeatTool_;
    std::unique_ptr<ResponsiveMenuController> menuController_;
    std::unique_ptr<ScoreViewController> scoreController_;
    std::unique_ptr<SkipToolController> skipTool_;
    std::unique_ptr<TempoToolController> tempoTool_;
    std::unique_ptr<TimelineController> timelineController_;
    std::unique_ptr<TransposeToolController> transposeTool_;
    std::unique_ptr<VampToolController> vampTool_;
    std::shared_ptr<EditModel> editModel_;
    std::string showFolder_;
    std::string dataFolder_;
    notify::EventObserver eventObserver_;
    vand::osc::OscSettings oscSettings_;
    // StartOscServerWhenShown waits for the window: with the settings file's
    // problem to show when the server starts.
    std::optional<std::string> oscWaitsForWindow_;
    QMetaObject::Connection oscFirstFrame_;
    // The listen port, bound while the server waits; the server takes it over.
    std::unique_ptr<QUdpSocket> oscHeld_;
    std::shared_ptr<vand::VandPlayerOscCallback> oscSender_;
    std::shared_ptr<vand::AppSettings> appSettings_;
    // Goes before the player it watches.
    std::unique_ptr<OutputDeviceMonitor> deviceMonitor_;
    QString showName_;
    std::list<PendingOscCommand> pendingOsc_;
    // The held commands sent for a start the engine has not reported yet, as
    // (song, event id): the engine hands the commands of the place it starts
    // from over again when the start begins with a stop (a desk's play), and
    // they went out already.
    std::list<std::pair<std::string, std::string>> sentForStart_;
    std::unique_ptr<UnsavedEditsPrompt> unsavedPrompt_;
    std::optional<PendingLoad> pendingLoad_;
    // The transport when the share under way was asked for.
    TransportMark shareMark_;
    // The save whose file is being written, and what waits for it to end
    // (the saves asked for since, in order).
    std::unique_ptr<SaveRun> saving_;
    std::deque<std::function<void()>> waitingSaves_;
    // Saves asked for with Save among waitingSaves_.
    int savesQueued_ = 0;
    // A share's save waits or is being written: the share goes on (its
    // upload) once it was written.
    bool shareSaving_ = false;
    std::uint64_t saveRuns_ = 0;
    // The song the lists are to show next, and how many retired logs nothing
    // points into once they show it (ShowSongInLists).
    std::string listsSong_;
    std::size_t listsSettle_ = 0;
    QTimer listsDue_;
    // Last: it goes first, so no answer arrives while the rest goes.
    std::unique_ptr<BackgroundTask> serverTask_;
};

// Runs action; a failure is shown in the message dialog under title, so no
// exception leaves a slot. True when the action completed.
template <typename Action>
bool MusicalMainController::Guarded(const char* title, Action&& action)
{
    try {
        action();
        return true;
    } catch (const std::exception& e) {
        onError(e.what(), title);
    } catch (...) {
        onError("Unknown error.", title);
    }
    return false;
}

} // namespace vand::qt
