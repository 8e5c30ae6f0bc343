#pragma once

// One lane of labels on the timeline: the change-log markers, or the song's
// keys, tempos or meters. Each label is a small record (position, event,
// measured width, label decision and selection in a byte), its text end to
// end with the others in one lane-wide buffer, so a song of many markers
// costs no object and no string per marker, and a rebuild reuses the buffers
// of the last. Label() gives a label as MarkerLabel, its text a view of that
// buffer. The label decisions run over all labels in one pass, and a label
// gets its TimeLineMarkerController, and with it its view, only while it
// lies in reach and the next label does not cover it; only those labels hold
// a controller slot. With the positions in order (as a song's are), a pass
// over the reach looks at the labels in reach and finds them by binary
// search; once the label decisions are made, it looks only at the labels
// that no next one covers (a lane crowded with markers has some tens of
// them to a pixel, all but one covered). A pass over the reach drops at once
// what left it and lists the labels that still need a view as waiting, those
// in the visible range first; the caller makes them a bounded number at a
// time (MakeWaiting), so that a reach crowded with labels is filled over
// several turns of the event loop and no turn stalls. The labels hold the state (label shown, selected,
// zoom); a controller made later takes it, and one dropped hands its
// selection back (a click selects a key, tempo or meter label on its
// controller alone).
// A dropped controller is hidden at once and deleted later: it may be
// inside its own handler. A rebuild that brings labels back (the same text
// at the same place) gives them the controllers, views and connections they
// had (ClearKeepingViews): a song of very many markers loaded again makes no
// view again and has none to delete.
//
// Threads: GUI thread. The events are not owned; they live in the player's
// song log and are valid until the log changes, when the lane is rebuilt. A
// MarkerLabel's text is valid until the lane changes (Add, Clear).

#include <QPointer>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "timeline/VandEventController.h"

class QQmlEngine;

namespace vand::qt {

class ItemViewFactory;

class MarkerLane
{
public:
    // `editable`: the labels stand for change-log events (markers).
    MarkerLane(bool editable, QQmlEngine* engine, std::shared_ptr<ItemViewFactory> views);
    ~MarkerLane();
    MarkerLane(const MarkerLane&) = delete;
    MarkerLane& operator=(const MarkerLane&) = delete;

    void SetLaneItem(QObject* lane) { lane_ = lane; }
    // Called with each controller once it has a view (to connect it: only a
    // view clicks, double-clicks or drags).
    void SetMadeHandler(std::function<void(TimeLineMarkerController&)> made) { made_ = std::move(made); }

    // Room for `count` labels of `textBytes` bytes of text in all; a kept
    // room (KeepRoom) that is larger than the lane's own is taken for it.
    void Reserve(std::size_t count, std::size_t textBytes = 0);
    // Room for the labels of a song of `count` markers with `textBytes` bytes
    // of text in all, its pages touched on the calling thread (any thread): a
    // worker makes it, so that the GUI thread builds a first song of very
    // many markers without faulting in fresh pages (tens of MB at tens of
    // microseconds a page).
    class Room;
    static Room MakeRoom(std::size_t count, std::size_t textBytes);
    // Keeps `room` for the next Reserve, which takes what of it is larger
    // than the lane's own room and lets the rest go.
    void KeepRoom(Room room);
    void Add(const cmn::VandEvent* event, std::string_view text, int basePosition);
    // The same with the text `prefix` + `text`.
    void Add(const cmn::VandEvent* event, std::string_view prefix, std::string_view text, int basePosition);
    // Drops every label and controller; keeps the room.
    void Clear();
    // The same, but keeps the controllers that have a view in its place, for
    // the labels of the same text and place that the next UpdateReach finds
    // in reach without one; it drops the others (as does DropKept). A kept
    // controller points to no event until a label takes it.
    void ClearKeepingViews();
    void DropKept();

    std::size_t Size() const { return labels_.size(); }
    MarkerLabel Label(std::size_t index) const;
    // The label's controller; null outside the reach.
    TimeLineMarkerController* Item(std::size_t index) const;
    // The controllers there are, in the lane's order.
    std::vector<TimeLineMarkerController*> Items() const;

    // Stores the zoom and passes it to the controllers.
    void SetViewScale(double scale);
    // Each label but the last shows its text when it ends more than 10 pixels
    // before the next label's left edge, a diamond otherwise.
    void UpdateLabels();
    // Drops the controllers of the labels whose extent does not overlap
    // [left, right] (content pixels) or that are covered, and lists the others
    // that have no view yet as waiting, those overlapping [visibleLeft,
    // visibleRight] first. Makes none.
    void UpdateReach(double left, double right, double visibleLeft, double visibleRight);
    // Makes the controllers and views of up to `budget` waiting labels in
    // their order, of the visible range only when `visibleOnly`; returns how
    // many it made or tried (a view that does not load is tried again at the
    // next UpdateReach).
    std::size_t MakeWaiting(std::size_t budget, bool visibleOnly);
    bool HasWaiting() const { return nextWaiting_ < waiting_.size(); }
    // Selects the labels `selected` picks and deselects the others; returns
    // the last label selected, or none.
    std::optional<MarkerLabel> Select(const std::function<bool(const MarkerLabel&)>& selected);

private:
    struct DeleteLater
    {
        void operator()(TimeLineMarkerController* item) const;
    };
    using Item_ = std::unique_ptr<TimeLineMarkerController, DeleteLater>;
    using Items_ = std::map<std::size_t, Item_>;

    enum : std::uint8_t { kLabelVisible = 1, kSelected = 2 };
    struct Record
    {
        const cmn::VandEvent* event = nullptr;
        double textWidth = -1.0;
        std::size_t textEnd = 0; // the text starts where the last one's ends
        int basePosition = 0;
        std::uint8_t flags = kLabelVisible;

        bool Has(std::uint8_t flag) const { return (flags & flag) != 0; }
        void Set(std::uint8_t flag, bool on) { flags = on ? (flags | flag) : (flags & ~flag); }
    };

public:
    class Room
    {
    private:
        friend class MarkerLane;
        std::vector<Record> labels;
        std::string texts;
        std::vector<std::uint32_t> uncovered;
    };

private:
    // Keeps the width `label` measured.
    void KeepWidth(std::size_t index, const MarkerLabel& label);
    // Whether label `index` is covered or out of [left, right]; measures its
    // text when it starts left of the reach.
    bool OutOfReach(std::size_t index, double left, double right);
    // The labels that may lie in [left, right]: [first, end).
    std::pair<std::size_t, std::size_t> Candidates(double left, double right);
    // Calls fn(index) for each label in [first, end) that may be uncovered.
    template <typename Fn>
    void ForEachUncovered(std::size_t first, std::size_t end, Fn&& fn) const;
    void Make(std::size_t index);
    // Gives label `index` a kept controller of its text and place; false
    // when there is none.
    bool TakeKept(std::size_t index);
    void Drop(Items_::iterator item);
    // Calls fn(index, controller) for each controller in order, by index: a
    // call may reach back into the lane.
    template <typename Fn>
    void ForEachItem(Fn&& fn);

    bool editable_ = false;
    QQmlEngine* engine_ = nullptr;
    std::shared_ptr<ItemViewFactory> views_;
    QPointer<QObject> lane_;
    std::function<void(TimeLineMarkerController&)> made_;
    double viewScale_ = 1.0;
    std::vector<Record> labels_;
    std::string texts_;
    Room keptRoom_;
    // The labels no next label covers, in order, as UpdateLabels left them;
    // valid until the labels, the zoom or the decisions change.
    std::vector<std::uint32_t> uncovered_;
    bool uncoveredValid_ = false;
    bool ordered_ = true; // positions never fall
    // The labels' controllers by index; none outside the reach.
    Items_ items_;
    // Controllers kept by ClearKeepingViews, by place (taken ones are null).
    struct Kept
    {
        int basePosition = 0;
        Item_ item;
    };
    std::vector<Kept> kept_;
    // Every label before measuredUpTo_ that was not covered is measured, none
    // wider than widest_: a label further left than that width ends left of
    // the reach. Undone by what changes coverage (zoom, label decisions).
    std::size_t measuredUpTo_ = 0;
    double widest_ = 0.0;
    // The reach of the last UpdateReach, and the labels in it waiting for a
    // view: those of the visible range before visibleWaiting_, made from
    // nextWaiting_ on.
    double reachLeft_ = 0.0;
    double reachRight_ = 0.0;
    std::vector<std::size_t> waiting_;
    std::vector<std::size_t> waitingOutside_; // kept for its capacity
    std::size_t visibleWaiting_ = 0;
    std::size_t nextWaiting_ = 0;
};

} // namespace vand::qt
