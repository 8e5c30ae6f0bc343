#include "model/EditModel.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "CL/Editor.h"
#include "cmn/VandEvent.h"
#include "model/BarsBeatsEventSequence.h"
#include "model/ShowManager.h"
#include "notify/CallbackDispatcher.h"
#include "vand/os/Memory.h"

namespace vand::qt {

EditModel::EditModel(std::shared_ptr<vand::ShowManager> manager, bool osc)
    : showManager(std::move(manager))
    , oscEnabled(osc)
{
    if (!showManager)
        throw std::invalid_argument("EditModel needs a show manager.");
    song = showManager->GetCurrentSongNumber();
    showManager->SelectSongLogForEditing(song);
    LoadBarsBeats();
    CL::Editor* editor = showManager->PauseAndGetEditor();
    if (!editor)
        throw std::runtime_error("The show has no change log.");
    SetNeedsUpload(editor->GetVersion().minor != 0);
}

void EditModel::SetNeedsSave(bool value)
{
    needsSave = value;
    if (value)
        ++edits;
    bool published = value;
    notify::callbackDispatcher.Notify(notify::names::editModelChangeLogNeedsSave, &published);
}

void EditModel::SetNeedsUpload(bool value)
{
    needsUpload = value;
    bool published = value;
    notify::callbackDispatcher.Notify(notify::names::editModelChangeLogNeedsUpload, &published);
}

std::string EditModel::GetBarString(int tick) const
{
    return showManager->GetBarString(tick);
}

const std::vector<cmn::VandEvent*>& EditModel::LoadMarkers()
{
    // A kept room has its pages touched: the markers are read into it, and
    // its rows are taken when they are more than the model's own.
    MarkerRoom room = std::exchange(keptMarkerRoom, MarkerRoom());
    showManager->GetMarkerEvents(room.markers);
    markers.swap(room.markers);
    if (room.rows.capacity() > markerRows.capacity())
        markerRows.swap(room.rows);
    const auto earlier = [](const cmn::VandEvent* a, const cmn::VandEvent* b) { return a->abs_time() < b->abs_time(); };
    markerRows.clear();
    // The engine delivers them in order: the index is made in the same pass
    // that checks it, and made again after a sort when they are not.
    for (bool sorted = false; !sorted;) {
        sorted = true;
        for (std::size_t row = 0; row < markers.size(); ++row) {
            // Only the last row of a run of one tick goes in, and in tick
            // order it goes in at the end: no search, however many markers
            // share a tick.
            const unsigned tick = markers[row]->start();
            if (row + 1 < markers.size() && earlier(markers[row + 1], markers[row])) {
                std::stable_sort(markers.begin(), markers.end(), earlier);
                markerRows.clear();
                sorted = false;
                break;
            }
            if (row + 1 == markers.size() || markers[row + 1]->start() != tick)
                markerRows.emplace_back(tick, static_cast<int>(row));
        }
    }
    return markers;
}

EditModel::MarkerRoom EditModel::MakeMarkerRoom(std::size_t count)
{
    MarkerRoom room;
    room.markers = vand::os::TouchedRoom<std::vector<cmn::VandEvent*>>(count);
    room.rows = vand::os::TouchedRoom<std::vector<std::pair<unsigned, int>>>(count);
    return room;
}

std::vector<std::pair<cmn::VandEvent*, std::string>> EditModel::GetMarkers()
{
    std::vector<std::pair<cmn::VandEvent*, std::string>> result;
    result.reserve(LoadMarkers().size());
    for (cmn::VandEvent* marker : markers)
        result.emplace_back(marker, GetBarString(static_cast<int>(marker->start())));
    return result;
}

unsigned EditModel::GetSongAudioEndTick() const
{
    const std::shared_ptr<Interface> player = showManager->GetPlayer();
    if (!player)
        throw std::runtime_error("No show is loaded.");
    return player->GetSongAudioEndTick(song);
}

void EditModel::LoadBarsBeats()
{
    const std::shared_ptr<Interface> player = showManager->GetPlayer();
    if (!player)
        throw std::runtime_error("No show is loaded.");
    barsBeats = std::make_shared<BarsBeatsEventSequence>(player->GetBarsBeats(song));
}

std::vector<std::unique_ptr<cmn::VandEvent>>& EditModel::LoadChangeLogPanelEvents()
{
    changeLogPanelEvents = showManager->GetChangeLogPanelEvents();
    return changeLogPanelEvents;
}

void EditModel::SetSelectedEvent(cmn::VandEvent* event)
{
    if (event == selectedEvent)
        return;
    const bool marker = event && std::find(markers.begin(), markers.end(), event) != markers.end();
    if (IsPanelEvent(event) || marker) {
        selectedEvent = event;
        notify::callbackDispatcher.Notify(notify::names::editModelUpdatedSelectedVandEvent, nullptr);
        return;
    }
    ClearSelection();
}

void EditModel::ClearSelection()
{
    if (!selectedEvent)
        return;
    selectedEvent = nullptr;
    notify::callbackDispatcher.Notify(notify::names::editModelUpdatedSelectedVandEvent, nullptr);
}

bool EditModel::IsPanelEvent(const cmn::VandEvent* event) const
{
    if (!event)
        return false;
    if (event->code() == codes::kOsc && !oscEnabled)
        return false;
    return std::any_of(changeLogPanelEvents.begin(), changeLogPanelEvents.end(),
                       [event](const auto& panelEvent) { return panelEvent && *panelEvent == *event; });
}

void EditModel::DeleteSelectedEvent()
{
    if (!selectedEvent)
        return;
    if (selectedEvent->code() == codes::kOsc && !oscEnabled)
        return;
    // The editor gets a copy: the selected event belongs to the panel or to
    // the log that the deletion changes.
    const std::shared_ptr<cmn::VandEvent> copy = CL::CopyVandEvent(*selectedEvent);
    CL::Editor* editor = showManager->PauseAndGetEditor();
    if (!editor)
        throw std::runtime_error("The show has no change log.");
    editor->DeleteEvent(copy);
    ClearSelection();
}

} // namespace vand::qt
