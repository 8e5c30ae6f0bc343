/*
 * Keeps the loaded show's player engine together with the state derived from it. SetPlayer accepts
 * a player only when none is set, reads the song table, asks for each song's attacca state, caches
 * the show folder and change-log editor, and opens warning windows for what the load reported. The
 * changelog setters hand a new log to the engine and run the same follow-up through
 * AfterLogChanged, which re-reads the editor pointer. Most queries go through Player(), which
 * throws when no player is set, while the setters return an empty log instead. ReleasePlayer must
 * clear the player before SetPlayer accepts another.
 */
#include "model/ShowManager.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QUrl>
#include <algorithm>
#include <exception>
#include <stdexcept>

#include "CL/Editor.h"
#include "cmn/VandEvent.h"
#include "kit/Log.h"
#include "ui/QmlEngineSetup.h"
#include "ui/ViewProperty.h"

namespace vand {

void ShowWarningWindow(const std::string& text)
{
    // The view has no parent and is freed only by the deleteLater connected below, so each call
    // makes an independent window.
    auto* view = new QQuickView();
    qt::PrepareQmlEngine(*view->engine());
    view->setSource(QUrl(QStringLiteral("qrc:/qt/qml/com/tarnwick/vand_ui/qml/MessageBox.qml")));
    // When the QML fails to load there is no root object; the text is then logged, and the empty
    // view is still shown.
    if (QObject* box = view->rootObject())
        qt::SetViewProperty(box, "text", QString::fromStdString(text));
    else
        kit::Log(kit::LogLevel::Error, "shell", "The warning window could not be shown: " + text);
    // deleteLater defers deletion to the event loop, so the view is not destroyed while its own
    // closing signal is being emitted.
    QObject::connect(view, SIGNAL(closing(QQuickCloseEvent*)), view, SLOT(deleteLater()));
    view->show();
}

ShowManager::ShowManager(std::shared_ptr<Interface> player)
{
    // A null player therefore makes the constructor throw std::invalid_argument.
    SetPlayer(std::move(player));
}

Interface& ShowManager::Player() const
{
    if (!player_)
        throw std::runtime_error("No show is loaded.");
    return *player_;
}

void ShowManager::SetPlayer(std::shared_ptr<Interface> player)
{
    if (player_)
        throw std::runtime_error("You must delete the previous player before instantiating a new one!");
    if (!player)
        throw std::invalid_argument("ShowManager needs a player.");
    player_ = std::move(player);
    // ReadSongs must fill songList_ before AskAttaccaStates walks it; the warning windows come
    // last, after the editor is cached.
    ReadSongs();
    AskAttaccaStates();
    showFolder_ = player_->GetShowDirectory();
    editor_ = player_->GetChangeLogEditor();
    ShowTempoScaleWarnings();
    ShowModifiedClickEdits();
    ShowFixedLoops();
}

void ShowManager::ReleasePlayer()
{
    // Each step has its own try block, so a failing Shutdown still lets the pointer be reset;
    // errors are only logged, which keeps the promise that this never throws.
    try {
        if (player_)
            player_->Shutdown();
    } catch (const std::exception& e) {
        kit::Log(kit::LogLevel::Error, "shell", std::string("Shutting the player down failed: ") + e.what());
    } catch (...) {
        kit::Log(kit::LogLevel::Error, "shell", "Shutting the player down failed");
    }
    try {
        player_.reset();
    } catch (const std::exception& e) {
        kit::Log(kit::LogLevel::Error, "shell", std::string("Releasing the player failed: ") + e.what());
    } catch (...) {
        kit::Log(kit::LogLevel::Error, "shell", "Releasing the player failed");
    }
    // The editor came from the released player, so it is cleared rather than left pointing into
    // it.
    editor_ = nullptr;
}

void ShowManager::ReadSongs()
{
    songTable_ = player_->GetSongNamesBySongNumber();
    songList_.clear();
    // songList_ is rebuilt as (number, name) pairs in the map's iteration order.
    for (const auto& [number, name] : songTable_)
        songList_.emplace_back(number, name);
}

void ShowManager::AskAttaccaStates()
{
    for (const auto& entry : songList_)
        player_->GetAttacca(entry.first);
}

void ShowManager::ShowTempoScaleWarnings()
{
    const std::string text = player_->GetTempoScaleWarnings();
    if (!text.empty())
        ShowWarningWindow(text);
}

void ShowManager::ShowModifiedClickEdits()
{
    const std::string text = player_->GetModifiedClickEditLog();
    if (!text.empty())
        ShowWarningWindow(text);
}

void ShowManager::ShowFixedLoops()
{
    // With no inverted loops nothing is shown; otherwise a fixed explanation is followed, after a
    // blank line, by the player's description.
    if (player_->GetInvertedLoopEventCount() == 0)
        return;
    ShowWarningWindow(std::string("We have detected and automatically fixed some unusual")
                      + " change log edits. Please review the following changes to"
                      + " ensure that they work as you expect.\n\n" + player_->GetInvertedLoopEventDescription());
}

CL::Editor* ShowManager::PauseAndGetEditor()
{
    // Pauses playback before handing out the editor; Player() throws when no show is loaded.
    Player().Pause(false);
    return editor_;
}

CL::ChangeLog ShowManager::SetChangelogFilename(const std::string& fileName)
{
    // Unlike the getters, the setters do nothing and return an empty log when there is no player.
    if (!player_)
        return CL::ChangeLog();
    CL::ChangeLog replaced = player_->SetChangelogFilename(fileName);
    AfterLogChanged();
    return replaced;
}

CL::ChangeLog ShowManager::SetChangelog(const std::string& fileName, CL::ChangeLog log)
{
    if (!player_)
        return CL::ChangeLog();
    CL::ChangeLog replaced = player_->SetChangelog(fileName, std::move(log));
    AfterLogChanged();
    return replaced;
}

CL::ChangeLog ShowManager::SetPreparedChangelog(const std::string& fileName, PreparedChangelog& prepared)
{
    if (!player_)
        return CL::ChangeLog();
    CL::ChangeLog replaced = player_->SetPreparedChangelog(fileName, prepared);
    AfterLogChanged();
    return replaced;
}

void ShowManager::AfterLogChanged()
{
    // Runs only after the setters' null checks. Unlike SetPlayer, it does not re-read songs, and
    // it shows click edits before tempo warnings.
    player_->Pause(false);
    editor_ = player_->GetChangeLogEditor();
    AskAttaccaStates();
    ShowModifiedClickEdits();
    ShowTempoScaleWarnings();
    ShowFixedLoops();
}

void ShowManager::SelectSongLogForEditing(const std::string& song)
{
    // Without an editor, for example after ReleasePlayer, the selection is silently skipped.
    if (editor_)
        editor_->SelectSongLogForEditing(song);
}

std::string ShowManager::GetCurrentSongNumber() const
{
    return Player().GetCurrentSongNumber();
}

UInt32 ShowManager::GetSongLength(const std::string& song) const
{
    return Player().GetSongLength(song);
}

UInt32 ShowManager::GetSongStartTickIndex(const std::string& song) const
{
    return Player().GetSongStartTickIndex(song);
}

std::string ShowManager::GetBarString(int tick) const
{
    // A local copy of the shared pointer keeps the player alive for the whole call even if player_
    // is reset meanwhile.
    const std::shared_ptr<Interface> player = player_;
    if (!player)
        throw std::runtime_error("No show is loaded.");
    return player->GetBarString(static_cast<UInt32>(tick));
}

void ShowManager::GetMarkerEvents(std::vector<cmn::VandEvent*>& markers)
{
    Player().GetMarkers(markers);
    // Null entries are dropped with erase-remove, which keeps the order of the remaining markers.
    markers.erase(std::remove(markers.begin(), markers.end(), nullptr), markers.end());
}

std::vector<std::unique_ptr<cmn::VandEvent>> ShowManager::GetChangeLogPanelEvents()
{
    return Player().GetChangeLogPanelEvents();
}

std::string ShowManager::GetLogVersion() const
{
    return Player().GetLogVersion();
}

} // namespace vand
