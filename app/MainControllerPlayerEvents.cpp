// The player engine's events: posted from any thread, applied to the main
// window on the GUI thread in the order they were posted.

#include <QMetaObject>
#include <QScopeGuard>
#include <QVariant>
#include <exception>
#include <string>

#include "app/AppSettings.h"
#include "app/MusicalMainController.h"
#include "app/PlayerFactory.h"
#include "audio/OutputDeviceMonitor.h"
#include "edit/EditController.h"
#include "kit/Log.h"
#include "show/ScoreViewController.h"
#include "timeline/TimelineController.h"
#include "ui/ViewProperty.h"
#include "vand_player_core/Interface.h"

namespace vand::qt {

namespace {

// Background of the flow-control field, by the first word found in the
// lower-cased label.
QString FlowControlColor(const QString& label)
{
    struct Entry
    {
        const char* word;
        const char* color;
    };
    // Searched in this order, each word as a substring of the lower-cased label, so the first
    // match wins: "Repeat vamp" lowers to "repeat vamp" and takes the repeat colour, not the vamp
    // one.
    static constexpr Entry kColors[] = {
        {"skip", "#6e3493"},
        {"repeat", "#DAA520"},
        {"vamp", "#00BFFF"},
        {"caesura", "#DC143C"},
    };
    const QString lower = label.toLower();
    for (const Entry& entry : kColors) {
        if (lower.indexOf(QLatin1String(entry.word)) >= 0)
            return QString::fromLatin1(entry.color);
    }
    // No word found gives dark grey; this includes the empty label that ClearPickupBeat becomes.
    return QStringLiteral("#333");
}

} // namespace

void MusicalMainController::OnPlayerEvent(int id, int value, const char* text, void* context)
{
    // The context is cast back to the controller; a null context drops the event.
    if (auto* self = static_cast<MusicalMainController*>(context))
        self->PostPlayerEvent(id, value, text);
}

void MusicalMainController::PostPlayerEvent(int id, int value, const char* text)
{
    // The mutex is held across both the test of self and the post, so the test and the queued call
    // happen as one step; once lifeGuard_->self is null, events are dropped here.
    std::lock_guard lock(lifeGuard_->mutex);
    if (!lifeGuard_->self)
        return;
    // The text is copied before queuing, so the queued call does not read the caller's buffer
    // later; null text becomes an empty string.
    const QString copy = QString::fromUtf8(text ? text : "");
    // Queued on the controller itself: calls still queued when it is
    // destroyed are discarded with it.
    QMetaObject::invokeMethod(
        this, [this, id, value, copy]() { HandlePlayerEvent(id, value, copy.trimmed()); }, Qt::QueuedConnection);
}

void MusicalMainController::HandlePlayerEvent(int id, int value, const QString& text)
{
    // With no main window, no event is applied, including the sending of held OSC commands on
    // PlaybackStarted.
    QObject* window = rootObject_;
    if (!window)
        return;
    using notify::PlayerEvent;
    try {
        switch (static_cast<PlayerEvent>(id)) {
        case PlayerEvent::PlaybackStarted:
            emit PlayStarted();
            if (deviceMonitor_)
                deviceMonitor_->PlaybackStarted();
            // Also a start from inside the engine (a MIDI command).
            PlayQueuedOscCommands();
            // What the engine hands over from now on comes after this start.
            sentForStart_.clear();
            break;
        case PlayerEvent::PlaybackStopped:
            emit Stopped();
            // A version that waited for the stop loads now.
            ApplyPendingLoad();
            break;
        case PlayerEvent::PlaybackPaused:
            emit Paused();
            break;
        case PlayerEvent::PlaybackFading:
            emit Fading();
            break;
        case PlayerEvent::StatusFlowControl: {
            QString label = text;
            // ClearPickupBeat blanks the label, which in turn clears the value and gives the grey
            // background.
            if (label == QLatin1String("ClearPickupBeat"))
                label.clear();
            SetViewProperty(window, "flowControlLabel", label);
            // A value shows only beside a label and only when nonzero: label "Repeat" with value 3
            // shows "3", while value 0 shows nothing.
            if (!label.isEmpty() && value != 0)
                SetViewProperty(window, "flowControlValue", QString::number(value));
            else
                SetViewProperty(window, "flowControlValue", QString());
            SetViewProperty(window, "flowControlBackgroundColor", FlowControlColor(label));
            // Held at a caesura: the markers of the held tick are reached,
            // though the engine reports them only when playback goes on.
            if (editController_ && player_ && label.contains(QLatin1String("caesura"), Qt::CaseInsensitive))
                editController_->UpdateHeldMarker(static_cast<int>(player_->GetTickIndex()));
            break;
        }
        case PlayerEvent::Key:
            SetViewProperty(window, "key", text);
            break;
        case PlayerEvent::Tempo:
            SetViewProperty(window, "tempo", text);
            break;
        case PlayerEvent::Meter:
            SetViewProperty(window, "meter", text);
            break;
        case PlayerEvent::Transposition:
            SetViewProperty(window, "transpose", QString::number(value, 10));
            break;
        case PlayerEvent::TempoScale:
            SetViewProperty(window, "tempoScale", text);
            break;
        case PlayerEvent::BarBeat:
            // The text is split by position: a seven-character "0012|03" gives beat "03" and
            // measure "0012"; shorter text yields shorter or overlapping pieces.
            SetViewProperty(window, "beat", text.right(2));
            SetViewProperty(window, "measure", text.left(4));
            break;
        case PlayerEvent::Marker:
            if (editController_)
                editController_->UpdatePassedMarker(value);
            break;
        case PlayerEvent::PageNum:
            if (scoreController_)
                scoreController_->SetCurrentPage(value);
            break;
        case PlayerEvent::Playhead:
            if (timelineController_)
                timelineController_->SetPlayheadTick(value);
            break;
        case PlayerEvent::SongTitle:
            SetViewProperty(window, "songTitle", text);
            break;
        case PlayerEvent::SongLoaded: {
            // The lists follow the song even when the timeline cannot.
            std::exception_ptr timelineFailure;
            try {
                if (timelineController_)
                    timelineController_->SetCurrentSong(text.toStdString());
            } catch (...) {
                timelineFailure = std::current_exception();
            }
            ShowSongInLists(text.toStdString());
            if (timelineFailure)
                std::rethrow_exception(timelineFailure);
            if (factory_ && factory_->showMixer) {
                // A new mixer controller is made on each song load and replaces the one held in
                // mixerController_.
                if (QObject* mixer = window->property("mixerControl").value<QObject*>())
                    mixerController_ = factory_->CreateMixerController(mixer, engine_, appSettings_, player_);
            }
            break;
        }
        case PlayerEvent::LearnedMIDICommand:
            // The bit fields are unpacked: bits 16–23, then the high nibble of bits 8–15 left in
            // place, then that byte's low nibble, then bits 0–7. For example, 0x00913C40 gives
            // 0x91, 0x30, 0x0C and 0x40.
            emit MidiLearned((value >> 16) & 0xFF, (value >> 8) & 0xF0, (value >> 8) & 0x0F, value & 0xFF);
            break;
        case PlayerEvent::MIDICommandCanceled:
            emit MidiUnlearned(value);
            break;
        case PlayerEvent::MidiNotification:
            FlashMidiNotice();
            break;
        case PlayerEvent::VampOn:
            SetContinueHighlight(true);
            break;
        case PlayerEvent::VampOff:
            SetContinueHighlight(false);
            break;
        case PlayerEvent::StatusVolume:
            // The value arrives scaled by 1000, so 750 becomes 0.75.
            SetViewProperty(window, "volumeLevelPercent", static_cast<double>(value) / 1000.0);
            break;
        default:
            break;
        }
    } catch (const std::exception& e) {
        // A failing event is logged, not propagated, so the events queued after it still run.
        kit::Log(kit::LogLevel::Error, "shell", "Player event " + std::to_string(id) + " failed: " + e.what());
    } catch (...) {
        kit::Log(kit::LogLevel::Error, "shell", "Player event " + std::to_string(id) + " failed");
    }
}

void MusicalMainController::ShowSongInLists(const std::string& song)
{
    // The song and the retired-log count are stored because ShowListsNow may run later, from the
    // listsDue_ timer.
    listsSong_ = song;
    // The timeline (which drops its items when it fails) points into the log
    // that plays now.
    listsSettle_ = retiredLogs_.size();
    const CL::SongLog* log = player_ ? player_->GetSongLog() : nullptr;
    // With an edit controller and a song of more than kMarkersForListsTurn markers, the lists are
    // filled later, and the timeline views stay held until ShowListsNow resumes them.
    if (editController_ && log && log->GetMarkers().size() > kMarkersForListsTurn) {
        if (timelineController_)
            timelineController_->HoldViews();
        listsDue_.start();
        return;
    }
    // A deferred run still pending from an earlier load is cancelled, since the lists are filled
    // right here.
    listsDue_.stop();
    ShowListsNow();
}

void MusicalMainController::ShowListsNow()
{
    // The guard resumes the timeline views on every exit, including a throw from SetCurrentSong or
    // ReleaseRetiredLogs, so a hold set in ShowSongInLists is not left in place.
    const auto resume = qScopeGuard([this] {
        if (timelineController_)
            timelineController_->ResumeViews();
    });
    if (editController_)
        editController_->SetCurrentSong(listsSong_);
    // The count recorded at the load is passed, not the current size of retiredLogs_.
    ReleaseRetiredLogs(listsSettle_);
}

void MusicalMainController::ListsDue_()
{
    // This runs from the timer, outside HandlePlayerEvent, so it logs its own failures in the same
    // form, under the SongLoaded event number.
    try {
        ShowListsNow();
    } catch (const std::exception& e) {
        kit::Log(kit::LogLevel::Error, "shell",
                 "Player event " + std::to_string(int(notify::PlayerEvent::SongLoaded)) + " failed: " + e.what());
    } catch (...) {
        kit::Log(kit::LogLevel::Error, "shell",
                 "Player event " + std::to_string(int(notify::PlayerEvent::SongLoaded)) + " failed");
    }
}

void MusicalMainController::SetContinueHighlight(bool on)
{
    SetViewProperty(rootObject_, "highlightContinueButton", on);
}

void MusicalMainController::FlashMidiNotice()
{
    // Unlike InvokeStatusBanner in the OSC code, a missing banner or a missing function is ignored
    // without a log entry.
    QObject* banner = rootObject_ ? rootObject_->property("statusBannerControl").value<QObject*>() : nullptr;
    if (banner)
        QMetaObject::invokeMethod(banner, "highlightMidiNotice");
}

} // namespace vand::qt
