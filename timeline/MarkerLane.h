#pragma once

// One lane of labels on the timeline: the change-log markers, or the song's
// keys, tempos or meters. Each label is plain data (MarkerLabel), so a song
// of many markers costs no object per marker: the label decisions run over
// all labels in one pass, and a label gets its TimeLineMarkerController, and
// with it its view, only while it lies in reach and the next label does not
// cover it. A pass over the reach drops at once what left it and lists the
// labels that still need a view as waiting, those in the visible range
// first; the caller makes them a bounded number at a time (MakeWaiting), so
// that a reach crowded with labels is filled over several turns of the event
// loop and no turn stalls. The labels hold the state (label shown, selected,
// zoom); a controller made later takes it, and one dropped hands its
// selection back (a click selects a key, tempo or meter label on its
// controller alone).
// A dropped controller is hidden at once and deleted later: it may be
// inside its own handler.
//
// Threads: GUI thread. The events are not owned; they live in the player's
// song log and are valid until the log changes, when the lane is rebuilt.

#include <QPointer>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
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

    void Reserve(std::size_t count);
    void Add(const cmn::VandEvent* event, std::string text, int basePosition);
    // Drops every label and controller.
    void Clear();

    std::size_t Size() const { return labels_.size(); }
    const MarkerLabel& Label(std::size_t index) const { return labels_[index]; }
    // The label's controller; null outside the reach.
    TimeLineMarkerController* Item(std::size_t index) const { return items_[index].get(); }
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
    // the last label selected, or null.
    const MarkerLabel* Select(const std::function<bool(const MarkerLabel&)>& selected);

private:
    struct DeleteLater
    {
        void operator()(TimeLineMarkerController* item) const;
    };
    using Item_ = std::unique_ptr<TimeLineMarkerController, DeleteLater>;

    void Make(std::size_t index);
    void Drop(std::size_t index);

    bool editable_ = false;
    QQmlEngine* engine_ = nullptr;
    std::shared_ptr<ItemViewFactory> views_;
    QPointer<QObject> lane_;
    std::function<void(TimeLineMarkerController&)> made_;
    double viewScale_ = 1.0;
    std::vector<MarkerLabel> labels_;
    // Parallel to labels_; null outside the reach.
    std::vector<Item_> items_;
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
