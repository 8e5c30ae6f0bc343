/*
 * Builds and runs the main window of the player: the constructor creates the QML window hidden,
 * maps each player event to its own number, then loads the show, which makes the window visible.
 * LoadShow tears down the previous show and rebuilds it in dependency order (OSC sender, player,
 * show manager, edit model, timeline, edit controller, output paths, score view). The wiring_ flag
 * stays false until the constructor has made the about window and menu, so the LoadShow call at
 * start-up neither wires the view nor starts the OSC server; later loads do both. ConnectView uses
 * unique connections, so it can run after every load without doubling links that already exist.
 * lifeGuard_ is the pointer engine callbacks reach the controller through; it is cleared under its
 * mutex on a failed construction and in the destructor.
 */
#include "app/MusicalMainController.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QSettings>
#include <QUdpSocket>
#include <QUrl>
#include <QVariant>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "app/AppSettings.h"
#include "app/DragClamp.h"
#include "app/PathText.h"
#include "app/PlayerFactory.h"
#include "app/ResponsiveMenuController.h"
#include "app/UnsavedEditsPrompt.h"
#include "audio/AudioManagerController.h"
#include "audio/OutputDeviceMonitor.h"
#include "audio/OutputPathsManagerController.h"
#include "cmn/EventCodes.h"
#include "cmn/ShowIdentity.h"
#include "cmn/VandEvent.h"
#include "edit/EditController.h"
#include "edit/TimelineEditController.h"
#include "edittools/CaesuraToolController.h"
#include "edittools/ClickToolController.h"
#include "edittools/CountToolControllers.h"
#include "edittools/MarkerToolController.h"
#include "edittools/OscToolController.h"
#include "edittools/RangeToolControllers.h"
#include "kit/Log.h"
#include "model/EditModel.h"
#include "model/ShowManager.h"
#include "show/ChangelogFiles.h"
#include "show/ScoreViewController.h"
#include "showcontrol/MidiManagerController.h"
#include "showcontrol/OscManagerController.h"
#include "showcontrol/OscServer.h"
#include "showcontrol/VandPlayerOscCallback.h"
#include "timeline/TimelineController.h"
#include "ui/AboutWindowController.h"
#include "ui/BackgroundTask.h"
#include "ui/DialogController.h"
#include "ui/ViewProperty.h"
#include "vand_core/qt/MetaTypes.h"
#include "vand_pelorin/AudioInterface.h"

namespace vand::qt {

namespace {

namespace fs = std::filesystem;

// Resource URL of the main QML file, handed to the QmlController base to create rootObject_.
const char* kMainWindowUrl = "qrc:/qt/qml/com/tarnwick/musical_ui/qml/MusicalMain.qml";
const char* kLoadErrorTitle = "Loading Show Failed";
const char* kMidiManagerErrorTitle = "MIDI Manager Error";
const char* kEditFailedTitle = "Edit Failed";
const char* kAttaccaErrorTitle = "Attacca Not Changed";
// Dialog kinds used with ShowDialog in this file: 0 from onError, 1 for device monitor warnings, 2
// from onInformation.
constexpr int kWarningKind = 1;

// Runs in the base-class initializer, so a null factory throws before any window exists; this also
// guarantees factory_ is non-null for every later use.
QVariantMap MainWindowProperties(const vand::PlayerFactory* factory)
{
    if (!factory)
        throw std::invalid_argument("The main controller needs the product identity.");
    // The window is created hidden; the show load shows it.
    return {{QStringLiteral("showAlbumArtImage"), factory->showAlbumArt},
            {QStringLiteral("showFade"), factory->showFade},
            {QStringLiteral("visible"), false}};
}

// A null object gives nullptr; so does a missing property or one that holds no QObject, because
// QVariant::value returns a default value. Callers must cope with a null child.
QObject* ObjectProperty(QObject* object, const char* name)
{
    return object ? object->property(name).value<QObject*>() : nullptr;
}

} // namespace

// lifeGuard_ is made in the initializer list so the catch block below can always reach it, even
// when the body fails on its first line.
MusicalMainController::MusicalMainController(QQmlApplicationEngine* engine, vand::PlayerFactory* factory)
    : QmlController(engine, QUrl(QString::fromLatin1(kMainWindowUrl)), nullptr, true, MainWindowProperties(factory))
    , lifeGuard_(std::make_shared<LifeGuard>())
    , factory_(factory)
{
    try {
        // rootObject_ is null when the QML could not be loaded; nothing else can work without it.
        if (!rootObject_)
            throw std::runtime_error("The main window could not be created.");
        vand::core::RegisterQtMetaTypes();
        // From here engine callbacks can reach this object; it is set only once the window is
        // known to exist.
        lifeGuard_->self = this;

        // Each event comes back under its own number (HandlePlayerEvent).
        using notify::PlayerEvent;
        eventObserver_.SetCallbackFunc(&MusicalMainController::OnPlayerEvent, this);
        eventObserver_.RegisterPageNum(int(PlayerEvent::PageNum));
        eventObserver_.RegisterPlayhead(int(PlayerEvent::Playhead));
        eventObserver_.RegisterPlaybackStarted(int(PlayerEvent::PlaybackStarted));
        eventObserver_.RegisterPlaybackStopped(int(PlayerEvent::PlaybackStopped));
        eventObserver_.RegisterPlaybackPaused(int(PlayerEvent::PlaybackPaused));
        eventObserver_.RegisterPlaybackFading(int(PlayerEvent::PlaybackFading));
        eventObserver_.RegisterKey(int(PlayerEvent::Key));
        eventObserver_.RegisterTempo(int(PlayerEvent::Tempo));
        eventObserver_.RegisterMeter(int(PlayerEvent::Meter));
        eventObserver_.RegisterTransposition(int(PlayerEvent::Transposition));
        eventObserver_.RegisterTempoScale(int(PlayerEvent::TempoScale));
        eventObserver_.RegisterVampOn(int(PlayerEvent::VampOn));
        eventObserver_.RegisterVampOff(int(PlayerEvent::VampOff));
        eventObserver_.RegisterBarBeat(int(PlayerEvent::BarBeat));
        eventObserver_.RegisterSongTitle(int(PlayerEvent::SongTitle));
        eventObserver_.RegisterSongLoaded(int(PlayerEvent::SongLoaded));
        eventObserver_.RegisterStatusFlowControl(int(PlayerEvent::StatusFlowControl));
        eventObserver_.RegisterMidiNotification(int(PlayerEvent::MidiNotification));
        eventObserver_.RegisterLearnedMIDICommand(int(PlayerEvent::LearnedMIDICommand));
        eventObserver_.RegisterMIDICommandCanceled(int(PlayerEvent::MIDICommandCanceled));
        eventObserver_.RegisterStatusVolume(int(PlayerEvent::StatusVolume));
        eventObserver_.RegisterMarker(int(PlayerEvent::Marker));

        SetViewProperty(rootObject_, "showMixer", factory_->showMixer);
        SetViewProperty(rootObject_, "showScore", factory_->showScore);

        // Named task for server requests; it is reset first in the destructor so a running request
        // is cancelled before the show goes.
        serverTask_ = std::make_unique<BackgroundTask>(engine_, rootObject_, QStringLiteral("Show Server"));
        // A single-shot timer with interval 0 fires once after pending events; starting it several
        // times before that still gives one ListsDue_ call.
        listsDue_.setSingleShot(true);
        listsDue_.setInterval(0);
        connect(&listsDue_, &QTimer::timeout, this, &MusicalMainController::ListsDue_);

        // Runs while wiring_ is false and before the menu exists, so LoadShow skips ConnectView
        // and StartOscServer here.
        LoadShow();

        SetViewProperty(rootObject_, "cornerLogoSource", factory_->cornerLogoUrl);

        // The acknowledgements path is built from the product folder name: for folderName "abc" it
        // is ":/qt/qml/com/tarnwick/abc2_ui/resources/text/acknowledgements.txt".
        aboutWindow_ = std::make_unique<AboutWindowController>(
            ObjectProperty(rootObject_, "aboutWindow"), engine_, factory_->VersionString(), factory_->aboutLogoUrl,
            QStringLiteral(":/qt/qml/com/tarnwick/") + factory_->folderName
                + QStringLiteral("2_ui/resources/text/acknowledgements.txt"),
            factory_->BuildIdentifier());

        menuController_ = std::make_unique<ResponsiveMenuController>(factory_->showAudioManager, factory_->displayName,
                                                                     ObjectProperty(rootObject_, "menu"), engine_,
                                                                     factory_->oscEnabled);

        // From now on ConnectView and each later LoadShow wire the view and start the OSC server.
        wiring_.exchange(true);
        // The first call that does any wiring, now that the menu exists, so menu signals are
        // connected too.
        ConnectView();

        // The OSC server starts once, with the saved settings, when the
        // window has been drawn.
        const QString oscSettingsPath = GetOscSettingsPath();
        // A file that is not taken as the crew wrote it is said: the desk
        // would not reach the show on the port they set.
        const std::string oscSettingsProblem =
            QFileInfo::exists(oscSettingsPath) ? oscSettings_.Load(oscSettingsPath.toStdString()) : std::string();
        // oscSettingsProblem is empty when the file is missing or was read without a problem.
        StartOscServerWhenShown(oscSettingsProblem);

        SetViewProperty(rootObject_, "oscEnable", factory_->oscEnabled);

        ConnectOscSender();

        // The monitor reads player_ through the lambda at each call, so it follows each player
        // that a later LoadShow makes.
        deviceMonitor_ = std::make_unique<OutputDeviceMonitor>([this] { return player_; });
        connect(deviceMonitor_.get(), &OutputDeviceMonitor::warning, this,
                [this](std::string message, std::string title) { ShowDialog(message, title, kWarningKind); });
        connect(deviceMonitor_.get(), &OutputDeviceMonitor::information, this,
                [this](std::string message, std::string title) { onInformation(message, title); });
        // The LoadShow call above ran before the monitor existed, so listening to the first player
        // is set up here.
        if (player_)
            deviceMonitor_->Listen(*player_);

        // Runs after the monitor exists so a saved output device that is gone can be checked.
        ApplyAudioSettings();
    } catch (...) {
        // No engine callback may reach a half-built controller.
        std::lock_guard lock(lifeGuard_->mutex);
        lifeGuard_->self = nullptr;
        throw;
    }
}

// Order matters: background work ends first, then callbacks are cut off, then the player stops,
// then the controllers that use it go.
MusicalMainController::~MusicalMainController()
{
    // A change log being written is written to the end; its answer is not
    // shown any more.
    if (saving_ && saving_->worker.joinable())
        saving_->worker.join();
    // A server request still running is cancelled; its answer never comes.
    serverTask_.reset();
    // Drops any show version waiting to load, as LoadShow does before switching shows.
    ClearPendingLoad();
    {
        // Any engine callback that takes the lock after this finds no controller.
        std::lock_guard lock(lifeGuard_->mutex);
        lifeGuard_->self = nullptr;
    }
    // Nothing more goes out while the show is torn down.
    if (oscSender_)
        oscSender_->ReleasePlayer();
    // A destructor must not throw, so a failing Stop is only logged, with its reason when it is a
    // std::exception.
    try {
        if (player_ && !player_->IsStopped())
            player_->Stop();
    } catch (const std::exception& e) {
        kit::Log(kit::LogLevel::Error, "shell", std::string("Stopping the player failed: ") + e.what());
    } catch (...) {
        kit::Log(kit::LogLevel::Error, "shell", "Stopping the player failed");
    }
    // The edit controller holds the timeline, so it goes first.
    editController_.reset();
    timelineController_.reset();
    caesuraTool_.reset();
    markerTool_.reset();
    // The remaining members go in the reverse of their declaration order.
}

// One message dialog is held at a time: assigning a new one destroys the one shown before.
void MusicalMainController::ShowDialog(const std::string& message, const std::string& title, int kind)
{
    try {
        // Files are named as the show folder names them.
        const std::string text = showFolder_.empty() ? message : ShowFolderWords(message, fs::u8path(showFolder_));
        // Built in a local first, so the old dialog stays if construction throws; the failure is
        // then only logged, with title, message and reason.
        auto dialog = std::make_unique<DialogController>(text, title, kind, rootObject_, engine_);
        messageDialog_ = std::move(dialog);
    } catch (const std::exception& e) {
        kit::Log(kit::LogLevel::Error, "shell", title + ": " + message + " (" + e.what() + ")");
    }
}

void MusicalMainController::onInformation(std::string message, std::string title)
{
    ShowDialog(message, title, 2);
}

void MusicalMainController::onError(std::string message, std::string title)
{
    ShowDialog(message, title, 0);
}

// False when no show is loaded, since the edit controller or model is then absent.
bool MusicalMainController::HasUnsavedEdits() const
{
    // The edit controller keeps this model's flag current.
    return editController_ && editModel_ && editModel_->needsSave;
}

// True only while a save is running and no edit came after it started: with editsBefore 5 and
// edits 5 it is true; one more edit makes edits 6 and it is false.
bool MusicalMainController::SavingEveryEdit() const
{
    return saving_ && editModel_ && editModel_->edits == saving_->editsBefore;
}

// factory_ is non-null here, because construction fails without it.
QString MusicalMainController::GetDataFolder() const
{
    return factory_->DataFolderPath();
}

QString MusicalMainController::GetSettingsPath() const
{
    return QDir(GetDataFolder()).filePath(QStringLiteral("general_settings.vand"));
}

QString MusicalMainController::GetOscSettingsPath() const
{
    return QDir(GetDataFolder()).filePath(QStringLiteral("osc_settings.vand"));
}

// appSettings_ is replaced on every call and made even when the file does not exist yet, so the
// MIDI manager always finds a settings object afterwards.
void MusicalMainController::ApplyAudioSettings()
{
    try {
        const QString path = GetSettingsPath();
        const bool exists = QFileInfo::exists(path);
        appSettings_ = std::make_shared<vand::AppSettings>(std::make_unique<QSettings>(path, QSettings::IniFormat));
        // On a first run there is nothing to load, so the player keeps its own device and volume.
        if (!exists)
            return;
        appSettings_->Load();
        if (player_) {
            // The UTF-8 bytes live in a local so the pointer passed below stays valid through the
            // call.
            const QByteArray device = appSettings_->GetDefaultOutputDeviceString().toUtf8();
            player_->SetOutputDeviceUid(device.constData());
            player_->SetVolume(appSettings_->GetDefaultVolume(), vand_audio::VolumeType(1));
            // A saved device that is gone is kept in the settings for when it
            // is back; meanwhile the show plays through the default device.
            if (deviceMonitor_)
                deviceMonitor_->Check(device.toStdString());
        }
    } catch (const std::exception& e) {
        // Any failure while reading or applying the settings becomes an error dialog.
        onError(e.what(), "Error Setting Audio");
    }
}

// Slot form of LoadShow; failures thrown during the load are handled through Guarded under the
// load-failure title.
void MusicalMainController::LoadShow_()
{
    Guarded(kLoadErrorTitle, [this] { LoadShow(); });
}

// Each per-show object is made afresh from the current show identity; the order of teardown and
// construction follows which object holds which.
void MusicalMainController::LoadShow()
{
    // The saves asked for end with the show they belong to.
    SettleSaves();
    // A version waiting to load belongs to the show that goes.
    ClearPendingLoad();
    // The OSC manager and server go before the player they serve is shut down.
    oscManager_.reset();
    oscServer_.reset();
    // The timed OSC sender lets go of its player before that engine shuts down.
    if (oscSender_)
        oscSender_->ReleasePlayer();
    if (showManager_)
        showManager_->ReleasePlayer();

    // The window is created hidden; the first load makes it visible.
    SetViewProperty(rootObject_, "visible", true);

    dataFolder_ = GetDataFolder().toUtf8().toStdString();
    vand::MakeDirectoryIfNeeded(dataFolder_);

    // The show folder is the identity's folder under the data folder: data folder "/d" and folder
    // "s" give "/d/s".
    showIdentity_ = std::make_shared<vand::ShowIdentityService>(fs::u8path(dataFolder_));
    const vand::ShowIdentity identity = showIdentity_->CurrentIdentity();
    showFolder_ = Utf8(fs::u8path(dataFolder_) / fs::u8path(identity.folder));
    showName_ = QString::fromStdString(identity.showName);
    const QString organisation = QString::fromStdString(identity.organisationName);

    // Tear down the previous show.
    mixerController_.reset();
    outputPathsManager_.reset();
    if (editController_) {
        // Every signal of this object to the old edit controller is cut before it is destroyed.
        disconnect(this, nullptr, editController_.get(), nullptr);
        editController_.reset();
    }
    timelineController_.reset();
    editModel_.reset();
    showManager_.reset();
    // The score view's controller lets go of the player before it shuts down.
    scoreController_.reset();
    oscSender_.reset();
    if (player_)
        player_->Shutdown();
    player_.reset();
    // Nothing of the show that went is shown.
    listsDue_.stop();
    ReleaseRetiredLogs();
    sentForStart_.clear();

    // The saved "allow incoming OSC" choice is kept across loads; with the
    // product's OSC switch off nothing of OSC starts anyway.
    if (factory_->oscEnabled) {
        // A listen port the server refused is not the default destination
        // either: unresolved events then go to the default port.
        if (!oscSettings_.ListenPortInRange()) {
            kit::Log(kit::LogLevel::Warning, "osc",
                     "The OSC listen port " + std::to_string(oscSettings_.oscListenPort)
                         + " is not a UDP port (1 to 65535); OSC events without a destination go to port "
                         + std::to_string(vand::osc::OscSettings::kDefaultListenPort) + ".");
        }
        // The sender is made before the player because the player is created with it; the sender
        // gets the player back once both exist.
        oscSender_ = std::make_shared<vand::VandPlayerOscCallback>(oscSettings_.ListenPortOrDefault());
        ConnectOscSender();
    }
    // The player plays the show folder chosen above.
    player_ = factory_->CreateAudioInterface(QString::fromStdString(showFolder_), oscSender_);
    // At start-up the constructor does this once the monitor is made.
    if (deviceMonitor_)
        deviceMonitor_->Listen(*player_);

    // The show manager wraps this player; the edit model, timeline and edit controller below are
    // all built on it.
    showManager_ = std::make_shared<vand::ShowManager>(player_);
    if (oscSender_)
        oscSender_->SetPlayer(player_);

    editModel_ = std::make_shared<EditModel>(showManager_, factory_->oscEnabled);
    timelineController_ = std::make_unique<TimelineController>(ObjectProperty(rootObject_, "timelineControl"), engine_,
                                                               player_, showManager_, editModel_,
                                                               factory_->timelineFadeRegion, factory_->oscEnabled);
    // A click on the timeline drops the OSC commands held back.
    connect(timelineController_.get(), &TimelineController::timelineClicked, this,
            &MusicalMainController::onClearOscQueue);
    TimelineController* timeline = timelineController_.get();
    // String-based connections are used for these signals with event pointer arguments.
    connect(timeline, SIGNAL(EditSelectedSignal(const cmn::VandEvent*)), this,
            SLOT(onVandEditSelectedExternally(const cmn::VandEvent*)));
    connect(timeline, SIGNAL(EditDraggedSignal(const cmn::VandEvent*, int, int, bool, bool)), this,
            SLOT(onVandEditDragged(const cmn::VandEvent*, int, int, bool, bool)));

    // The edit controller keeps a reference to the timeline, which is why the destructor resets it
    // before the timeline.
    editController_ = std::make_unique<EditController>(
        engine_, showManager_, editModel_, player_,
        qobject_cast<QQuickItem*>(ObjectProperty(rootObject_, "editPanelControl")), *timeline, factory_->oscEnabled);
    EditController* edit = editController_.get();
    connect(edit, SIGNAL(EventItemChangedSignal(EventInfoItem)), this, SLOT(onEventItemChanged(EventInfoItem)));
    connect(edit, SIGNAL(MarkerItemChangedSignal(MarkerInfoItem)), this, SLOT(onMarkerItemChanged(MarkerInfoItem)));
    connect(edit, &QmlController::information, this, &MusicalMainController::onInformation);
    connect(edit, &QmlController::error, this, &MusicalMainController::onError);

    // The manager starts from the player's current output path map; its add and remove requests
    // come back to this controller.
    outputPathsManager_ =
        std::make_shared<OutputPathsManagerController>(player_->GetOutputPathMap(), engine_, rootObject_, showFolder_);
    OutputPathsManagerController* paths = outputPathsManager_.get();
    connect(paths, SIGNAL(AddOutputPathSignal(const CL::OutputPath&)), this,
            SLOT(onAddOutputhPath(const CL::OutputPath&)));
    connect(paths, SIGNAL(RemoveOutputPathSignal(const CL::OutputPath&)), this,
            SLOT(onRemoveOutputhPath(const CL::OutputPath&)));
    connect(paths, &QmlController::error, this, &MusicalMainController::onError);
    // Hidden until the user opens it (ShowOutputPaths_).
    paths->SetVisible(false);

    // For example display name "App", show "Gala" and organisation "Hall" give the title "App -
    // Gala - Hall".
    SetViewProperty(rootObject_, "title",
                    factory_->displayName + QStringLiteral(" - ") + showName_ + QStringLiteral(" - ") + organisation);

    // At start-up the constructor starts the server, once the saved OSC
    // settings are loaded.
    if (wiring_.load())
        StartOscServer();

    if (factory_->showAlbumArt)
        LoadAlbumArt();

    // Made last, once the player and the identity of the new show exist; its errors become error
    // dialogs.
    scoreController_ = std::make_unique<ScoreViewController>(ObjectProperty(rootObject_, "scoreControl"), player_,
                                                             showIdentity_, engine_);
    connect(scoreController_.get(), &QmlController::error, this, &MusicalMainController::onError);
    scoreController_->LoadScore();

    // Connects the new edit and timeline controllers; at start-up this returns at once because
    // wiring_ is still false.
    ConnectView();
}

// Looks for AlbumArtwork.jpg in the show folder; without it the image URL is cleared and the album
// art is hidden, with a debug log line naming the path.
void MusicalMainController::LoadAlbumArt()
{
    const QString path = QString::fromStdString(Utf8(fs::u8path(showFolder_) / "AlbumArtwork.jpg"));
    if (QFileInfo::exists(path)) {
        SetViewProperty(rootObject_, "albumArtImageUrl", QUrl::fromLocalFile(path));
        return;
    }
    kit::Log(kit::LogLevel::Debug, "shell", "Artwork file not found at: " + path.toStdString());
    SetViewProperty(rootObject_, "albumArtImageUrl", QUrl());
    SetViewProperty(rootObject_, "showAlbumArtImage", false);
}

// Safe to call after every load: the unique connection flag keeps links to the window and menu
// from being doubled, while a new edit or timeline controller gets its links made once.
void MusicalMainController::ConnectView()
{
    // Does nothing until the constructor sets wiring_, or when there is no window.
    if (!wiring_.load() || !rootObject_)
        return;
    QObject* window = rootObject_;
    const auto unique = Qt::UniqueConnection;

    connect(window, SIGNAL(play()), this, SLOT(Play_()), unique);
    connect(window, SIGNAL(stop()), this, SLOT(Stop_()), unique);
    connect(window, SIGNAL(pause()), this, SLOT(PauseToggle_()), unique);
    connect(window, SIGNAL(fade(int)), this, SLOT(Fade_(int)), unique);
    connect(window, SIGNAL(continueFlow()), this, SLOT(ContinueFlow_()), unique);
    connect(window, SIGNAL(nextSong()), this, SLOT(NextSong_()), unique);
    connect(window, SIGNAL(prevSong()), this, SLOT(PrevSong_()), unique);
    connect(window, SIGNAL(jumpToBar(QString)), this, SLOT(JumpToBar_(QString)), unique);
    // The menu and edit controller may not exist yet, so their links are made only when they do.
    if (ResponsiveMenuController* menu = menuController_.get()) {
        connect(menu, &ResponsiveMenuController::audioManagerClicked, this, &MusicalMainController::ShowAudioManager_,
                unique);
        connect(menu, &ResponsiveMenuController::getLatestChangelogClicked, this,
                &MusicalMainController::GetLatestLogClicked_, unique);
        // The OSC manager menu item is only wired when the product has OSC enabled.
        if (factory_->oscEnabled)
            connect(menu, &ResponsiveMenuController::oscManagerClicked, this, &MusicalMainController::ShowOscManager_,
                    unique);
    }
    EditController* edit = editController_.get();
    if (edit)
        connect(this, SIGNAL(SignalAttaccaUpdate()), edit, SLOT(TriggerAttaccaUpdate()), unique);
    connect(window, SIGNAL(changelogManagerOpened()), this, SLOT(ShowChangelogManager_()), unique);
    connect(window, SIGNAL(outputPathsOpened()), this, SLOT(ShowOutputPaths_()), unique);
    // These forward the controller's playback signals as signals of the QML window.
    connect(this, SIGNAL(PlayStarted()), window, SIGNAL(playStarted()), unique);
    connect(this, SIGNAL(Stopped()), window, SIGNAL(stopped()), unique);
    connect(this, SIGNAL(Paused()), window, SIGNAL(paused()), unique);
    connect(this, SIGNAL(Fading()), window, SIGNAL(fading()), unique);
    connect(this, SIGNAL(JumpToBarResult(bool)), window, SIGNAL(jumpToBarResult(bool)), unique);
    connect(this, &MusicalMainController::FadeComplete, this, &MusicalMainController::FadeComplete_, unique);
    if (edit) {
        connect(edit, SIGNAL(AttaccaStateChanged(std::string, UInt8)), this,
                SLOT(onAttaccaStageChanged(std::string, UInt8)), unique);
    }
    if (edit)
        connect(edit, SIGNAL(EditButtonSignal(cmn::VandEvent*)), this, SLOT(onEditButton(cmn::VandEvent*)), unique);
    if (TimelineController* timeline = timelineController_.get())
        connect(timeline, &TimelineController::EditDoubleClickedSignal, this,
                &MusicalMainController::onEditDoubleClicked, unique);
    connect(window, SIGNAL(caesuraButtonPressed(int)), this, SLOT(onCaesuraButton(int)), unique);
    connect(window, SIGNAL(markerButtonPressed(int)), this, SLOT(onMarkerButton(int)), unique);
    connect(window, SIGNAL(skipButtonPressed(int, int)), this, SLOT(onSkipButton(int, int)), unique);
    connect(window, SIGNAL(vampButtonPressed(int, int)), this, SLOT(onVampButton(int, int)), unique);
    connect(window, SIGNAL(cutButtonPressed(int, int)), this, SLOT(onCutButton(int, int)), unique);
    connect(window, SIGNAL(transposeButtonPressed(int, int)), this, SLOT(onTransposeButton(int, int)), unique);
    connect(window, SIGNAL(tempoButtonPressed(int, int)), this, SLOT(onTempoButton(int, int)), unique);
    connect(window, SIGNAL(repeatButtonPressed(int, int)), this, SLOT(onRepeatButton(int, int)), unique);
    connect(window, SIGNAL(clickButtonPressed(int, int)), this, SLOT(onClickButton(int, int)), unique);
    if (factory_->oscEnabled)
        connect(window, SIGNAL(oscButtonPressed(int)), this, SLOT(onOscButton(int)), unique);
    // The save and share buttons live in a child found by object name; without such a child they
    // stay unconnected.
    if (QObject* editBar = window->findChild<QObject*>(QStringLiteral("editBar"))) {
        connect(editBar, SIGNAL(saveButton()), this, SLOT(onSaveButton()), unique);
        connect(editBar, SIGNAL(shareButton()), this, SLOT(onSaveAndUploadButton()), unique);
    }
    // Closing the window is re-emitted as this controller's Closing signal.
    connect(window, SIGNAL(closing(QQuickCloseEvent*)), this, SIGNAL(Closing()), unique);

    if (ResponsiveMenuController* menu = menuController_.get()) {
        using M = ResponsiveMenuController;
        using C = MusicalMainController;
        if (edit) {
            using E = EditController;
            // Undo, redo and delete pass between the menu and the edit controller in both
            // directions.
            connect(edit, &E::UpdateUndoRedoState, menu, &M::UpdateUndoRedoState, unique);
            connect(menu, &M::UndoRequested, edit, &E::UndoRequested, unique);
            connect(menu, &M::RedoRequested, edit, &E::RedoRequested, unique);
            connect(menu, &M::DeleteRequested, edit, &E::DeleteRequested, unique);
        }
        connect(menu, &M::StopRequested, this, &C::Stop_, unique);
        connect(menu, &M::PlayPauseRequested, this, &C::PauseToggleSlot_, unique);
        connect(menu, &M::ContinuePlayRequested, this, &C::ContinuePlay_, unique);
        // Each jump and seek request first seeks, then drops the held OSC
        // commands.
        connect(menu, &M::JumpToBarStartRequested, this, &C::JumpToBarStartRequested, unique);
        connect(menu, &M::JumpToBarStartRequested, this, &C::onClearOscQueue, unique);
        connect(menu, &M::SeekNextMarkerRequested, this, &C::SeekNextMarkerRequested_, unique);
        connect(menu, &M::SeekNextMarkerRequested, this, &C::onClearOscQueue, unique);
        connect(menu, &M::SeekPrevMarkerRequested, this, &C::SeekPrevMarkerRequested_, unique);
        connect(menu, &M::SeekPrevMarkerRequested, this, &C::onClearOscQueue, unique);
        connect(menu, &M::SeekNextBarRequested, this, &C::SeekNextBarRequested_, unique);
        connect(menu, &M::SeekNextBarRequested, this, &C::onClearOscQueue, unique);
        connect(menu, &M::SeekPrevBarRequested, this, &C::SeekPrevBarRequested_, unique);
        connect(menu, &M::SeekPrevBarRequested, this, &C::onClearOscQueue, unique);
        connect(menu, &M::ZoomInRequested, this, &C::ZoomInRequested_, unique);
        connect(menu, &M::ZoomOutRequested, this, &C::ZoomOutRequested_, unique);
        connect(menu, &M::midiCommandsClicked, this, &C::ShowMidiManager_, unique);
        connect(menu, &M::ViewPastLogsRequested, this, &C::ShowChangelogManager_, unique);
        connect(menu, &M::saveRequested, this, &C::onSaveButton, unique);
        connect(menu, &M::shareRequested, this, &C::onSaveAndUploadButton, unique);
        connect(menu, &M::selectAllRequested, this, &C::onSelectAllRequested_, unique);
    }
}

// Stores the new attacca state for the song in the player and marks the change log modified; a
// missing player counts as a failure.
void MusicalMainController::onAttaccaStageChanged(std::string songNum, UInt8 state)
{
    const bool stored = Guarded(kAttaccaErrorTitle, [&] {
        if (!player_)
            throw std::runtime_error("No show is loaded.");
        player_->SetAttacca(songNum, state);
        if (editController_)
            editController_->SetChangeLogModified();
    });
    // The icons show what the player holds.
    if (!stored && editController_)
        editController_->TriggerAttaccaUpdate();
}

// Only one kind is selected at a time: choosing a marker clears the event selection, any other
// event clears the marker selection.
void MusicalMainController::onVandEditSelectedExternally(const cmn::VandEvent* vandEvent)
{
    if (!vandEvent || !editController_)
        return;
    if (vandEvent->code() == codes::kMarker) {
        editController_->ClearEventSelection();
        editController_->onVandMarkerSelectedExternally(vandEvent);
    } else {
        editController_->ClearMarkerSelection();
        editController_->onVandEditSelectedExternally(vandEvent);
    }
}

// A change made in the edit panel selects the matching event on the timeline and clears any marker
// selection.
void MusicalMainController::onEventItemChanged(EventInfoItem item)
{
    Guarded(kEditFailedTitle, [&] {
        if (timelineController_)
            timelineController_->SelectEvent(item);
        if (editController_)
            editController_->ClearMarkerSelection();
    });
}

// As onEventItemChanged, for markers: the timeline selects the marker and the event selection is
// cleared.
void MusicalMainController::onMarkerItemChanged(MarkerInfoItem item)
{
    Guarded(kEditFailedTitle, [&] {
        if (timelineController_)
            timelineController_->SelectMarker(item);
        if (editController_)
            editController_->ClearEventSelection();
    });
}

// Clamps the dragged range to the current song's ticks, rejects a range that does not fit, then
// moves the event and refreshes the views.
void MusicalMainController::onVandEditDragged(const cmn::VandEvent* vandEvent, int start, int end, bool adjustLeft,
                                              bool adjustRight)
{
    if (!vandEvent || !editController_)
        return;
    // Stays empty when no show is loaded or the clamp throws; the drag is then ignored.
    std::optional<DragTicks> ticks;
    Guarded(kEditFailedTitle, [&] {
        if (!showManager_)
            throw std::runtime_error("No show is loaded.");
        const std::string song = showManager_->GetCurrentSongNumber();
        ticks = ClampDrag(start, end, showManager_->GetSongStartTickIndex(song), showManager_->GetSongLength(song),
                          adjustLeft, adjustRight);
    });
    if (!ticks)
        return;
    // A range that does not fit is refused and the views are restored, so the dragged item goes
    // back to where it was.
    if (!FitsInTicks(*ticks)) {
        onError("The edit could not be completed because: the event does not fit into the song.", kEditFailedTitle);
        editController_->RestoreViews();
        return;
    }
    // The ticks are cast to unsigned only after FitsInTicks has passed; the views are refreshed
    // only when the move reports success.
    if (editController_->onVandMoveEvent(*vandEvent, static_cast<UInt32>(ticks->start), static_cast<UInt32>(ticks->end),
                                         adjustLeft, adjustRight)) {
        Guarded(kEditFailedTitle, [this] { editController_->RefreshAfterEdit({}); });
    }
}

// Selects the whole audio of the current song by calling the window's selection functions with its
// start and end ticks.
void MusicalMainController::onSelectAllRequested_()
{
    Guarded(kEditFailedTitle, [this] {
        if (!player_)
            throw std::runtime_error("No show is loaded.");
        const std::string song = player_->GetCurrentSongNumber();
        const UInt32 start = player_->GetSongAudioStartTick(song);
        const UInt32 end = player_->GetSongAudioEndTick(song);
        QMetaObject::invokeMethod(rootObject_, "setSelectionStart", Q_ARG(QVariant, QVariant(start)));
        QMetaObject::invokeMethod(rootObject_, "setSelectionEnd", Q_ARG(QVariant, QVariant(end)));
    });
}

// Each call reloads the settings and replaces any open MIDI manager with a new one.
void MusicalMainController::ShowMidiManager_()
{
    Guarded(kMidiManagerErrorTitle, [this] {
        if (!appSettings_)
            throw std::runtime_error("The application settings are not loaded.");
        appSettings_->Load();
        midiManager_.reset();
        // The player of the show loaded at the time of each call.
        auto player = [this]() -> std::shared_ptr<Interface> {
            return showManager_ ? showManager_->GetPlayer() : nullptr;
        };
        midiManager_ = std::make_unique<MidiManagerController>(engine_, player, appSettings_, rootObject_);
        // Learned and unlearned MIDI commands are passed on to the open manager.
        connect(this, &MusicalMainController::MidiLearned, midiManager_.get(), &MidiManagerController::MidiLearned);
        connect(this, &MusicalMainController::MidiUnlearned, midiManager_.get(), &MidiManagerController::MidiUnlearned);
        midiManager_->SetVisible(true);
    });
}

} // namespace vand::qt
