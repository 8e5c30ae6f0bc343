/*
 * Edit-mode controller that builds the panel's four part controllers from named children of the
 * edit panel and answers the selection notifications of the named dispatcher. Every change of the
 * log goes through Editor(), which pauses the show and throws when there is no change log. Each
 * slot runs its edit inside ReportFailure: on success RefreshReported reloads the engine, marks
 * the log to save and share and rebuilds the lists of the kinds touched; on failure RestoreViews
 * rebuilds from the log as it is. The selection in the shared edit model is changed under the
 * recursive editLock_, because the change re-enters through the dispatcher on the same thread.
 */
#include "edit/EditController.h"

#include <QQuickItem>
#include <algorithm>
#include <memory>
#include <stdexcept>

#include "CL/Editor.h"
#include "EditSupport.h"
#include "cmn/EventCodes.h"
#include "cmn/VandEvent.h"
#include "edit/EventList.h"
#include "edit/MarkerList.h"
#include "edit/SongList.h"
#include "edit/TimelineEditController.h"
#include "kit/Log.h"
#include "model/BarsBeatsEventSequence.h"
#include "model/EditModel.h"
#include "model/ShowManager.h"
#include "notify/CallbackDispatcher.h"
#include "timeline/TimelineController.h"
#include "ui/ViewProperty.h"
#include "vand_core/qt/MetaTypes.h"
#include "vand_player_core/Interface.h"

namespace vand::qt {

namespace {

// Timeline view-start suspensions: edits and selection changes, undo and redo.
constexpr int kEditSuspensionMs = 250;
// Shorter than the edit suspension; Step takes it for both undo and redo.
constexpr int kUndoSuspensionMs = 100;

// Every part lookup goes through ViewPart with the same label for the panel.
QQuickItem* PanelPart(QObject* panel, const char* name)
{
    return ViewPart(panel, name, "The edit panel");
}

// The two overloads let EventAtRow read containers of owning and of plain pointers alike.
cmn::VandEvent* Raw(const std::unique_ptr<cmn::VandEvent>& event)
{
    return event.get();
}
cmn::VandEvent* Raw(cmn::VandEvent* event)
{
    return event;
}

// The event at the row a list published; null for no row or one past the end.
template <typename Events>
cmn::VandEvent* EventAtRow(const Events& events, const void* data)
{
    // The published data points at an int row; a null pointer counts as row -1. With three events,
    // row 3 also gives null.
    const int row = data ? *static_cast<const int*>(data) : -1;
    if (row < 0 || static_cast<std::size_t>(row) >= events.size())
        return nullptr;
    return Raw(events[static_cast<std::size_t>(row)]);
}

// Whether a reload gave bars and beats other than those shown before it.
bool BeatsMoved(const std::shared_ptr<BarsBeatsEventSequence>& before,
                const std::shared_ptr<BarsBeatsEventSequence>& after)
{
    // With no sequence on either side the beats count as unmoved, so no warning is logged.
    if (!before || !after)
        return false;
    // Compares the whole item lists, so a change to any single bar or beat counts as moved.
    return before->GetSequence().items() != after->GetSequence().items();
}

// Runs a dispatcher callback; nothing may leave it into the publisher.
template <typename Action>
void Answer(const char* what, Action&& action)
{
    // Both handlers log under "edit" with the action's name, so no exception of any kind reaches
    // the dispatcher that called.
    try {
        action();
    } catch (const std::exception& e) {
        kit::Log(kit::LogLevel::Error, "edit", std::string(what) + " failed: " + e.what());
    } catch (...) {
        kit::Log(kit::LogLevel::Error, "edit", std::string(what) + " failed");
    }
}

} // namespace

EditController::EditController(QQmlEngine* engine, std::shared_ptr<vand::ShowManager> showManager,
                               std::shared_ptr<EditModel> editModel, std::shared_ptr<Interface> player,
                               QQuickItem* panel, TimelineController& timeline, bool oscEnabled)
    : QmlController(panel, engine)
    , showManager_(std::move(showManager))
    , player_(std::move(player))
    , editModel_(std::move(editModel))
    , timeline_(&timeline)
    , oscEnabled_(oscEnabled)
{
    // Checked before anything is built; the timeline comes by reference and is not checked.
    if (!showManager_ || !editModel_ || !player_)
        throw std::invalid_argument("The edit controller needs a show manager, an edit model and a player.");
    // The meta types are registered before the string-based connections below, which carry
    // std::string, UInt8 and the info items.
    vand::core::RegisterQtMetaTypes();
    RegisterSelectionRecordTypes();

    QObject* view = rootObject_;
    // The marker and event lists read the edit model, the song list talks to the player, and the
    // toolbar also gets the engine.
    markerList_ = std::make_unique<MarkerListController>(PanelPart(view, "markerListControl"), editModel_.get());
    eventList_ = std::make_unique<EventListController>(PanelPart(view, "eventListControl"), editModel_.get());
    songList_ = std::make_unique<SongListController>(PanelPart(view, "songListControl"), player_.get());
    toolbar_ = std::make_unique<TimelineEditController>(editModel_.get(), PanelPart(view, "editBarControl"), engine);

    // Subscribed only after the parts exist, because the callbacks reach markerList_ and toolbar_.
    Subscribe();

    using T = TimelineEditController;
    connect(toolbar_.get(), &T::DeleteRequested, this, &EditController::DeleteRequested);
    connect(toolbar_.get(), &T::UndoRequested, this, &EditController::UndoRequested);
    connect(toolbar_.get(), &T::RedoRequested, this, &EditController::RedoRequested);
    connect(toolbar_.get(), &T::UndoRedoStateUpdated, this, &EditController::UpdateUndoRedoState);

    // Without a view the QML signals stay unconnected, but the part relays below are still made.
    if (view) {
        connect(view, SIGNAL(markerSelected(int)), this, SLOT(OnMarkerSelected_(int)));
        connect(view, SIGNAL(editSelectedMarkerItem()), this, SLOT(onVandEditSelectedEvent()));
        connect(view, SIGNAL(editSelectedEventItem()), this, SLOT(onVandEditSelectedEvent()));
    }
    connect(songList_.get(), SIGNAL(AttaccaStateChanged(std::string, UInt8)), this,
            SIGNAL(AttaccaStateChanged(std::string, UInt8)));
    connect(toolbar_.get(), SIGNAL(EditButtonSignal(cmn::VandEvent*)), this, SIGNAL(EditButtonSignal(cmn::VandEvent*)));
    connect(eventList_.get(), SIGNAL(CurrentItemChangedSignal(EventInfoItem)), this,
            SIGNAL(EventItemChangedSignal(EventInfoItem)));
    connect(eventList_.get(), SIGNAL(EditSelectedItem()), this, SLOT(onVandEditSelectedEvent()));
    connect(markerList_.get(), SIGNAL(CurrentItemChangedSignal(MarkerInfoItem)), this,
            SIGNAL(MarkerItemChangedSignal(MarkerInfoItem)));
    // A song row that fails to load its song is shown like any edit failure.
    connect(songList_.get(), &QmlController::error, this, &QmlController::error);
}

EditController::~EditController()
{
    // The dispatcher callbacks go first, so none of them runs into a controller whose parts are
    // already gone.
    notify::callbackDispatcher.RemoveCallbacksForTarget(this);
    // Nothing relayed from a part while it goes.
    for (QObject* part : {static_cast<QObject*>(toolbar_.get()), static_cast<QObject*>(eventList_.get()),
                          static_cast<QObject*>(markerList_.get()), static_cast<QObject*>(songList_.get())})
        disconnect(part, nullptr, this, nullptr);
    // The parts are destroyed explicitly, in this order, while the rest of the controller is still
    // whole.
    toolbar_.reset();
    eventList_.reset();
    markerList_.reset();
    songList_.reset();
}

void EditController::Subscribe()
{
    auto& dispatcher = notify::callbackDispatcher;
    // The data is the event itself. The selection is set under the lock, and the request to show
    // the editor is sent only after the lock is released.
    dispatcher.AddCallback(this, notify::names::vandEventWidgetSelected, [this](void* data) {
        Answer("Selecting an event", [this, data] {
            {
                std::lock_guard lock(editLock_);
                editModel_->SetSelectedEvent(static_cast<cmn::VandEvent*>(data));
            }
            notify::callbackDispatcher.Notify(notify::names::editControllerShowEditor, nullptr);
        });
    });
    dispatcher.AddCallback(this, notify::names::editModelUpdatedSelectedVandEvent, [this](void*) {
        Answer("Following the selection", [this] {
            // A cleared selection goes with a rebuild of the lists and the
            // timeline, under which the view holds still. A chosen event is
            // brought into view next (its row scrolls the timeline, a marker
            // moves the playhead), which a suspension would drop.
            if (!editModel_->selectedEvent)
                timeline_->SuspendViewStartSync(kEditSuspensionMs);
            OnUpdatedSelectedVandEvent_();
        });
    });
    // A null or out-of-range row leaves the selection as it was.
    dispatcher.AddCallback(this, notify::names::EVT_CHANGE_LOG_PANEL_SELECTED, [this](void* data) {
        std::lock_guard lock(editLock_);
        if (cmn::VandEvent* event = EventAtRow(editModel_->changeLogPanelEvents, data))
            editModel_->SetSelectedEvent(event);
    });
    dispatcher.AddCallback(this, notify::names::EVT_MARKER_PANEL_SELECTED, [this](void* data) {
        std::lock_guard lock(editLock_);
        if (cmn::VandEvent* event = EventAtRow(editModel_->markers, data))
            editModel_->SetSelectedEvent(event);
    });
}

CL::Editor& EditController::Editor()
{
    // The throw is caught by the ReportFailure around each edit, which turns it into an edit
    // failure.
    CL::Editor* editor = showManager_->PauseAndGetEditor();
    if (!editor)
        throw std::runtime_error("The show has no change log.");
    return *editor;
}

void EditController::SetChangeLogModified()
{
    toolbar_->MarkModified();
}

void EditController::ChangeLogSaved()
{
    toolbar_->MarkSaved();
    UpdateLogVersionText();
}

void EditController::ChangeLogSavedBeforeEdits()
{
    toolbar_->UpdateButtonStates();
    UpdateLogVersionText();
}

void EditController::ChangeLogSavedAndUploaded()
{
    toolbar_->MarkSavedAndUploaded();
    UpdateLogVersionText();
}

void EditController::ClearEventSelection()
{
    eventList_->SetCurrentIndex(-1);
}

void EditController::ClearMarkerSelection()
{
    markerList_->SetCurrentIndex(-1);
}

// The selection is cleared before the song changes, and the song's log is selected before its bars
// and beats and lists are loaded from it.
void EditController::SetCurrentSong(const std::string& song)
{
    std::lock_guard lock(editLock_);
    editModel_->ClearSelection();
    editModel_->song = song;
    showManager_->SelectSongLogForEditing(song);
    editModel_->LoadBarsBeats();
    markerList_->Refresh();
    eventList_->Refresh();
    songList_->SelectLoadedSong(song);
    // Undo and redo follow the song: the editor keeps a history per song.
    toolbar_->UpdateButtonStates();
    UpdateLogVersionText();
}

// The selection is cleared before the reload replaces the events. No codes: the editor's edited
// codes, or every code in editNameByVandEventCode when the history has no action. Example:
// {kMarker} rebuilds only the marker list; {kClick} reloads the bars and beats and, being no
// marker, also rebuilds the event list. The timeline items are rebuilt in every case.
void EditController::RefreshAfterEdit(std::vector<int> codes)
{
    editModel_->ClearSelection();
    if (codes.empty()) {
        CL::Editor& editor = Editor();
        try {
            codes = editor.GetEditedCodes();
        } catch (const CL::EditorHistoryNoActionError&) {
            for (const auto& entry : codes::editNameByVandEventCode)
                codes.push_back(entry.first);
        }
    }
    // The engine takes the edited log before the lists and the timeline are rebuilt.
    ReloadChangeLog();

    const auto any = [&codes](auto&& test) { return std::any_of(codes.begin(), codes.end(), test); };
    const bool markers = any([](int code) { return code == codes::kMarker; });
    const bool others = any([](int code) { return code != codes::kMarker; });
    const bool clicks = any([](int code) { return code == codes::kClick; });
    {
        std::lock_guard lock(editLock_);
        if (clicks) {
            // The old sequence is kept only to compare it with the reloaded one.
            const std::shared_ptr<BarsBeatsEventSequence> before = editModel_->barsBeats;
            editModel_->LoadBarsBeats();
            if (BeatsMoved(before, editModel_->barsBeats))
                kit::Log(kit::LogLevel::Warning, "edit",
                         "A click change moved the beats: the bars and beats were reloaded.");
        }
        if (others)
            eventList_->Refresh();
        if (markers)
            markerList_->Refresh();
        timeline_->RefreshItems();
    }
    // The toolbar follows outside the lock, after every rebuild.
    toolbar_->UpdateButtonStates();
}

void EditController::ReloadChangeLog()
{
    // Takes the show manager's current player, not the player_ given to the constructor.
    const std::shared_ptr<Interface> player = showManager_->GetPlayer();
    if (!player)
        throw std::runtime_error("No show is loaded.");
    player->LoadNewChangeLog();
    editModel_->SetNeedsSave(true);
    editModel_->SetNeedsUpload(true);
}

void EditController::UpdateLogVersionText()
{
    // The label is "Log v" followed by the show manager's log version.
    SetViewProperty(rootObject_, "logVersionText", QString::fromStdString("Log v" + showManager_->GetLogVersion()));
}

void EditController::UpdatePassedMarker(int tick)
{
    // A negative tick is ignored, so the cast to UInt32 never wraps; calls before the list exists
    // do nothing.
    if (markerList_ && tick >= 0)
        markerList_->UpdatePassedTick(static_cast<UInt32>(tick));
}

void EditController::UpdateHeldMarker(int tick)
{
    if (markerList_ && tick >= 0)
        markerList_->UpdateHeldTick(static_cast<UInt32>(tick));
}

void EditController::RefreshReported(std::vector<int> codes)
{
    // A failed refresh is reported with the prefix, then the views are rebuilt without a second
    // reload.
    if (!ReportFailure(
            this, kEditFailedTitle, [&] { RefreshAfterEdit(std::move(codes)); },
            "The edit was made, but the views could not follow: "))
        RestoreViews();
}

void EditController::RestoreViews()
{
    // Neither reloads the engine nor marks the log modified; a failure here is only reported.
    ReportFailure(
        this, kEditFailedTitle,
        [this] {
            editModel_->ClearSelection();
            {
                std::lock_guard lock(editLock_);
                eventList_->Refresh();
                markerList_->Refresh();
                timeline_->RefreshItems();
            }
            toolbar_->UpdateButtonStates();
        },
        "The edit panel could not be rebuilt: ");
}

void EditController::onVandMakeEvent(const cmn::VandEvent& event)
{
    // The suspension is taken before the timeline items are cleared; the items are cleared before
    // the editor changes the log, and on a refusal RestoreViews puts them back.
    timeline_->SuspendViewStartSync(kEditSuspensionMs);
    const bool made = ReportFailure(
        this, kEditFailedTitle,
        [&] {
            timeline_->ClearItems();
            Editor().AddEvent(event);
        },
        "The edit could not be made on this song. ");
    if (made)
        RefreshReported({});
    else
        RestoreViews();
}

bool EditController::onVandMoveEvent(const cmn::VandEvent& event, UInt32 startValue, UInt32 endValue, bool adjustLeft,
                                     bool adjustRight)
{
    // Unlike making and deleting, moving leaves the timeline items in place and refreshes nothing
    // on success.
    const bool moved = ReportFailure(
        this, kEditFailedTitle,
        [&] { Editor().EditEventStartEndValues(event, startValue, endValue, adjustLeft, adjustRight); },
        "The edit could not be completed because: ");
    if (!moved)
        RestoreViews();
    return moved;
}

bool EditController::onVandEditEventStartEndValues(const cmn::VandEvent& event, UInt32 startValue, UInt32 endValue)
{
    const bool changed = ReportFailure(
        this, kEditFailedTitle, [&] { Editor().EditEventStartEndValues(event, startValue, endValue, false, false); },
        "A change to the start or end time could not be completed: ");
    if (!changed)
        RestoreViews();
    return changed;
}

void EditController::onVandEditEventStringValues(const cmn::VandEvent& event, std::string value)
{
    Editor().EditEventStringValue(event, value);
}

void EditController::onVandEditEventIntValues(const cmn::VandEvent& event, int value)
{
    Editor().EditEventIntValue(event, value);
}

void EditController::onVandEditEventFloatValues(const cmn::VandEvent& event, float value)
{
    // The editor takes a double, so the float is widened.
    Editor().EditEventFloatValue(event, static_cast<double>(value));
}

void EditController::EditEventSFXPropertyValues(const cmn::VandEvent& event, CL::SfxProperties properties)
{
    Editor().EditEventSFXPropertyValues(event, properties);
}

void EditController::EditEventOscPropertyValues(const cmn::VandEvent& event, CL::OscProperties properties)
{
    Editor().EditEventOscPropertyValues(event, properties);
}

void EditController::onVandEditSelectedExternally(const cmn::VandEvent* event)
{
    // Reported without a message prefix; the list alone decides which row the event is.
    ReportFailure(this, kEditFailedTitle, [&] { eventList_->SelectEvent(event); });
}

void EditController::onVandMarkerSelectedExternally(const cmn::VandEvent* event)
{
    ReportFailure(this, kEditFailedTitle, [&] { markerList_->SelectMarker(event); });
}

void EditController::DeleteRequested()
{
    // The suspension is taken even when nothing is selected and nothing is deleted.
    timeline_->SuspendViewStartSync(kEditSuspensionMs);
    if (!editModel_->selectedEvent)
        return;
    const bool deleted = ReportFailure(
        this, kEditFailedTitle,
        [this] {
            timeline_->ClearItems();
            editModel_->DeleteSelectedEvent();
        },
        "The event could not be deleted: ");
    if (deleted)
        RefreshReported({});
    else
        RestoreViews();
}

void EditController::UndoRequested()
{
    Step(true);
}

void EditController::RedoRequested()
{
    Step(false);
}

// Takes the shorter suspension. Nothing to undo or redo returns quietly: no message and no
// refresh. Otherwise the codes come from the action the editor stepped, so only the kinds it
// touched are rebuilt.
void EditController::Step(bool undo)
{
    timeline_->SuspendViewStartSync(kUndoSuspensionMs);
    std::vector<int> codes;
    bool stepped = false;
    const bool ok = ReportFailure(
        this, kEditFailedTitle,
        [&] {
            CL::Editor& editor = Editor();
            if (undo ? !editor.CanUndo() : !editor.CanRedo())
                return;
            codes = CL::GetAffectedCodes(undo ? editor.Undo() : editor.Redo());
            stepped = true;
        },
        undo ? "The last change could not be undone: " : "The change could not be made again: ");
    // A failure was already reported inside ReportFailure, so there is nothing more to do here.
    if (!ok || !stepped)
        return;
    editModel_->ClearSelection();
    RefreshReported(std::move(codes));
}

void EditController::TriggerAttaccaUpdate()
{
    ReportFailure(
        this, kEditFailedTitle,
        [this] {
            // Does nothing before the song list exists or after the destructor has reset it.
            if (songList_)
                songList_->RefreshAttaccaStates();
        },
        "The attacca states could not be read: ");
}

void EditController::OnMarkerSelected_(int index)
{
    // A negative index does nothing; an index past the end of the markers returns quietly inside
    // the failure report.
    if (index < 0)
        return;
    ReportFailure(this, kPlaybackErrorTitle, [&] {
        const auto& markers = editModel_->markers;
        if (static_cast<std::size_t>(index) >= markers.size())
            return;
        cmn::VandEvent* marker = markers[static_cast<std::size_t>(index)];
        const std::shared_ptr<Interface> player = showManager_->GetPlayer();
        if (!player)
            throw std::runtime_error("No show is loaded.");
        // The playhead is moved first, then the marker becomes the selection under the lock.
        player->Seek(marker->abs_time());
        {
            std::lock_guard lock(editLock_);
            editModel_->SetSelectedEvent(marker);
        }
        // The record lives on the stack, so it is good only for the duration of this synchronous
        // notification.
        MarkerListSelection selection{marker->abs_time(), player->GetIsPlaying()};
        notify::callbackDispatcher.Notify(notify::names::editControllerMarkerListSelected, &selection);
    });
}

void EditController::OnUpdatedSelectedVandEvent_()
{
    const cmn::VandEvent* selected = editModel_->selectedEvent;
    // Only a marker selection moves the marker list; a marker not among the markers gives -1,
    // which clears the row. The edit and delete buttons follow every selection.
    if (selected && selected->code() == codes::kMarker) {
        const auto& markers = editModel_->markers;
        const auto found = std::find(markers.begin(), markers.end(), selected);
        markerList_->SetCurrentIndex(found == markers.end() ? -1 : static_cast<int>(found - markers.begin()));
    }
    toolbar_->UpdateEditDeleteEnabled();
}

void EditController::onVandEditSelectedEvent()
{
    // The event may be null when nothing is selected.
    emit EditButtonSignal(editModel_->selectedEvent);
}

} // namespace vand::qt
