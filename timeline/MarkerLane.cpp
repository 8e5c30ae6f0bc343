/*
 * Holds one marker lane's labels as compact records: all texts are concatenated in one string, and
 * each record keeps its end offset, position, flags and measured width. TimeLineMarkerController
 * items exist only for labels in reach, in an index-ordered map. UpdateLabels decides which labels
 * show their text and lists the labels that are not covered. Candidates and UpdateReach use that
 * list to drop items out of reach and to queue labels that need views, those in the visible range
 * first. MakeWaiting makes the queued views in budgeted batches. Dropping an item copies its
 * selection and width back into its record, and ClearKeepingViews lets a rebuilt lane reuse views
 * whose text and position match.
 */
#include "timeline/MarkerLane.h"

#include <QQuickItem>
#include <algorithm>
#include <limits>

#include "timeline/ItemViewFactory.h"
#include "vand/os/Memory.h"

namespace vand::qt {

void MarkerLane::DeleteLater::operator()(TimeLineMarkerController* item) const
{
    // The view is dropped and the controller's connections cut before deleteLater, so that nothing
    // reaches it while it waits.
    if (!item)
        return;
    item->DropView();
    QObject::disconnect(item, nullptr, nullptr, nullptr);
    item->deleteLater();
}

MarkerLane::MarkerLane(bool editable, QQmlEngine* engine, std::shared_ptr<ItemViewFactory> views)
    : editable_(editable)
    , engine_(engine)
    , views_(std::move(views))
{
}

MarkerLane::~MarkerLane()
{
    Clear();
}

void MarkerLane::Reserve(std::size_t count, std::size_t textBytes)
{
    // The kept room has its pages touched: taken whole, not copied.
    const auto take = [](auto& own, auto& kept) {
        // The kept room is taken only into an empty vector, so no records are lost, and only when
        // it is larger.
        if (own.empty() && kept.capacity() > own.capacity())
            own.swap(kept);
    };
    take(labels_, keptRoom_.labels);
    take(texts_, keptRoom_.texts);
    take(uncovered_, keptRoom_.uncovered);
    // Any kept room that was not taken is released.
    keptRoom_ = Room();
    labels_.reserve(count);
    texts_.reserve(textBytes);
}

MarkerLane::Room MarkerLane::MakeRoom(std::size_t count, std::size_t textBytes)
{
    Room room;
    room.labels = vand::os::TouchedRoom<std::vector<Record>>(count);
    room.texts = vand::os::TouchedRoom<std::string>(textBytes);
    room.uncovered = vand::os::TouchedRoom<std::vector<std::uint32_t>>(count);
    return room;
}

void MarkerLane::KeepRoom(Room room)
{
    keptRoom_ = std::move(room);
}

void MarkerLane::Add(const cmn::VandEvent* event, std::string_view text, int basePosition)
{
    Add(event, {}, text, basePosition);
}

void MarkerLane::Add(const cmn::VandEvent* event, std::string_view prefix, std::string_view text, int basePosition)
{
    if (!labels_.empty()) {
        // ordered_ stays true only while base positions never decrease; once it is false,
        // Candidates scans every label.
        ordered_ = ordered_ && labels_.back().basePosition <= basePosition;
        // The last label may be covered now.
        measuredUpTo_ = std::min(measuredUpTo_, labels_.size() - 1);
    }
    uncoveredValid_ = false;
    // For texts "AB" and "C", the ends are 2 and 3, and Label(1) takes substr(2, 1).
    texts_.append(prefix);
    texts_.append(text);
    Record& label = labels_.emplace_back();
    label.event = event;
    label.textEnd = texts_.size();
    label.basePosition = basePosition;
}

void MarkerLane::Clear()
{
    DropKept();
    waiting_.clear();
    visibleWaiting_ = 0;
    nextWaiting_ = 0;
    items_.clear();
    labels_.clear();
    texts_.clear();
    ordered_ = true;
    measuredUpTo_ = 0;
    widest_ = 0.0;
    uncovered_.clear();
    uncoveredValid_ = false;
}

void MarkerLane::ClearKeepingViews()
{
    std::vector<Kept> kept;
    for (auto& [index, item] : items_) {
        if (!item->ViewInPlace())
            continue;
        // Its event may go with the log; a label that takes it gives it its own.
        item->SetEvent(nullptr);
        // Each kept item is sorted below by base position.
        kept.push_back({item->GetBasePosition(), std::move(item)});
    }
    Clear();
    kept_ = std::move(kept);
    // In the lane's order, which the places follow unless the labels were
    // out of order.
    std::stable_sort(kept_.begin(), kept_.end(),
                     [](const Kept& a, const Kept& b) { return a.basePosition < b.basePosition; });
}

void MarkerLane::DropKept()
{
    kept_.clear();
}

bool MarkerLane::TakeKept(std::size_t index)
{
    const MarkerLabel label = Label(index);
    // kept_ is sorted by position, so this finds the first view at the label's position; among
    // those, one with the same text is reused.
    auto at = std::partition_point(kept_.begin(), kept_.end(),
                                   [&](const Kept& kept) { return kept.basePosition < label.basePosition; });
    for (; at != kept_.end() && at->basePosition == label.basePosition; ++at) {
        if (!at->item || at->item->LabelText() != label.text)
            continue;
        Item_ item = std::move(at->item);
        // A negative width means the label is not measured yet; the view's width is taken.
        if (label.textWidth < 0)
            labels_[index].textWidth = item->TextWidth();
        item->SetEvent(label.event);
        item->ApplyViewScale(viewScale_);
        item->SetLabelVisible(label.labelVisible);
        item->SetSelected(label.selected);
        items_[index] = std::move(item);
        return true;
    }
    return false;
}

MarkerLabel MarkerLane::Label(std::size_t index) const
{
    const Record& record = labels_[index];
    // A label's text starts where the previous record's text ends.
    const std::size_t start = index == 0 ? 0 : labels_[index - 1].textEnd;
    MarkerLabel label;
    label.event = record.event;
    label.text = std::string_view(texts_).substr(start, record.textEnd - start);
    label.basePosition = record.basePosition;
    label.labelVisible = record.Has(kLabelVisible);
    label.selected = record.Has(kSelected);
    label.textWidth = record.textWidth;
    return label;
}

TimeLineMarkerController* MarkerLane::Item(std::size_t index) const
{
    const auto found = items_.find(index);
    return found == items_.end() ? nullptr : found->second.get();
}

void MarkerLane::KeepWidth(std::size_t index, const MarkerLabel& label)
{
    labels_[index].textWidth = label.textWidth;
}

std::vector<TimeLineMarkerController*> MarkerLane::Items() const
{
    std::vector<TimeLineMarkerController*> out;
    out.reserve(items_.size());
    for (const auto& [index, item] : items_)
        out.push_back(item.get());
    return out;
}

void MarkerLane::SetViewScale(double scale)
{
    viewScale_ = scale;
    // Measured extents depend on the scale, so the widest-label scan starts over.
    measuredUpTo_ = 0;
    widest_ = 0.0;
    uncoveredValid_ = false;
    ForEachItem([scale](std::size_t, TimeLineMarkerController& item) { item.ApplyViewScale(scale); });
}

void MarkerLane::UpdateLabels()
{
    ItemViewFactory* views = views_.get();
    measuredUpTo_ = 0;
    widest_ = 0.0;
    uncovered_.clear();
    // MarkerLabel::IsCoveredBy of label j, whose left edge is `left`, by the
    // next one, whose left edge is `nextLeft`, once both decisions are made.
    const auto keepIfUncovered = [this](std::size_t j, int left, int nextLeft) {
        // Label j is left out only when neither it nor the next one shows text and both share a
        // left edge.
        if (labels_[j].Has(kLabelVisible) || labels_[j + 1].Has(kLabelVisible) || left != nextLeft)
            uncovered_.push_back(static_cast<std::uint32_t>(j));
    };
    // Each left edge is worked out once; a label whose next one is too close
    // for any text (most of a crowded lane) needs no more than the two.
    int nextLeft = labels_.empty() ? 0 : MarkerLabel::LeftEdgeAt(labels_.front().basePosition, viewScale_);
    int lastLeft = 0;
    for (std::size_t i = 0; i + 1 < labels_.size(); ++i) {
        const int left = nextLeft;
        nextLeft = MarkerLabel::LeftEdgeAt(labels_[i + 1].basePosition, viewScale_);
        bool visible = false;
        // A label shows its text only if the text ends before the next label's left edge; the last
        // label is outside this loop, and its flag is untouched.
        if (!MarkerLabel::TooCloseForText(left, nextLeft)) {
            const MarkerLabel label = Label(i);
            visible = label.EndsBefore(nextLeft, viewScale_, views);
            KeepWidth(i, label);
        }
        labels_[i].Set(kLabelVisible, visible);
        if (i > 0)
            keepIfUncovered(i - 1, lastLeft, left);
        lastLeft = left;
    }
    if (labels_.size() >= 2)
        keepIfUncovered(labels_.size() - 2, lastLeft, nextLeft);
    // The last label is always listed.
    if (!labels_.empty())
        uncovered_.push_back(static_cast<std::uint32_t>(labels_.size() - 1));
    // The list stores 32-bit indices; a longer lane marks it invalid, and every index is then
    // visited.
    uncoveredValid_ = labels_.size() <= std::numeric_limits<std::uint32_t>::max();
    ForEachItem([this](std::size_t index, TimeLineMarkerController& item) {
        if (index + 1 < labels_.size())
            item.SetLabelVisible(labels_[index].Has(kLabelVisible));
    });
}

bool MarkerLane::OutOfReach(std::size_t index, double left, double right)
{
    const MarkerLabel label = Label(index);
    // A label covered by the next one is out of reach wherever it lies.
    if (index + 1 < labels_.size() && label.IsCoveredBy(Label(index + 1), viewScale_))
        return true;
    const bool in = ExtentInReach(
        label.ExtentLeft(viewScale_), [&] { return label.ExtentRight(viewScale_, views_.get()); }, left, right);
    KeepWidth(index, label);
    return !in;
}

std::pair<std::size_t, std::size_t> MarkerLane::Candidates(double left, double right)
{
    // Out of order, or at a zoom that does not keep the order: all of them.
    if (!ordered_ || !(viewScale_ >= 0))
        return {0, labels_.size()};
    const auto start = [this](const Record& record) {
        MarkerLabel label;
        label.basePosition = record.basePosition;
        return label.ExtentLeft(viewScale_);
    };
    // Those starting within [left, right] are in reach unless covered; one
    // that starts left of it reaches in with its text only.
    const auto begin = labels_.begin();
    // first is the first label starting at or past left; end is the first starting past right.
    const std::size_t first =
        std::partition_point(begin, labels_.end(), [&](const Record& r) { return start(r) < left; }) - begin;
    const std::size_t end =
        std::partition_point(begin + first, labels_.end(), [&](const Record& r) { return start(r) <= right; }) - begin;
    // widest_ covers the labels before measuredUpTo_ and only grows forward.
    if (measuredUpTo_ < first) {
        ForEachUncovered(measuredUpTo_, first, [this](std::size_t i) {
            const MarkerLabel label = Label(i);
            if (i + 1 < labels_.size() && label.IsCoveredBy(Label(i + 1), viewScale_))
                return;
            widest_ = std::max(widest_, label.ViewWidth(views_.get()));
            KeepWidth(i, label);
        });
        measuredUpTo_ = first;
    }
    // A label that would end left of the reach at the widest width (the sum
    // of MarkerLabel::ExtentRight) does, and so does every label left of it.
    std::size_t from = first;
    // With left at 500 and widest_ at 80, a label at base 300 at scale 1.5 ends at 450 + 80 = 530
    // >= 500, so it is included.
    while (from > 0 && labels_[from - 1].basePosition * viewScale_ + widest_ >= left)
        --from;
    return {from, end};
}

void MarkerLane::UpdateReach(double left, double right, double visibleLeft, double visibleRight)
{
    reachLeft_ = left;
    reachRight_ = right;
    waiting_.clear();
    waitingOutside_.clear();
    nextWaiting_ = 0;
    const auto [first, end] = Candidates(left, right);
    for (auto item = items_.begin(); item != items_.end();) {
        const std::size_t i = item->first;
        // Items outside the candidates, or out of reach, lose their controller.
        if (i < first || i >= end || OutOfReach(i, left, right))
            Drop(item);
        // Found again by index, since Drop may have erased the entry.
        item = items_.upper_bound(i);
    }
    ForEachUncovered(first, end, [&](std::size_t i) {
        if (OutOfReach(i, left, right))
            return;
        TimeLineMarkerController* item = Item(i);
        if (item && item->HasView())
            return;
        // A kept view with the same text and position is reused before anything is queued.
        if (!item && !kept_.empty() && TakeKept(i))
            return;
        const MarkerLabel label = Label(i);
        const double start = label.ExtentLeft(viewScale_);
        const auto labelEnd = [&] { return label.ExtentRight(viewScale_, views_.get()); };
        (ExtentInReach(start, labelEnd, visibleLeft, visibleRight) ? waiting_ : waitingOutside_).push_back(i);
        KeepWidth(i, label);
    });
    visibleWaiting_ = waiting_.size();
    // Visible labels come first; visibleWaiting_ marks where they end.
    waiting_.insert(waiting_.end(), waitingOutside_.begin(), waitingOutside_.end());
    // Kept views that were not reused are released after each reach update.
    DropKept();
}

std::size_t MarkerLane::MakeWaiting(std::size_t budget, bool visibleOnly)
{
    std::size_t made = 0;
    // Bounds and controllers asked each time: a view's making may reach back
    // into the lane.
    while (made < budget && nextWaiting_ < (visibleOnly ? visibleWaiting_ : waiting_.size())) {
        // The cursor advances before making, so a call that reaches back into the lane does not
        // make the same label twice.
        const std::size_t i = waiting_[nextWaiting_++];
        ++made;
        if (!Item(i))
            Make(i);
        TimeLineMarkerController* item = Item(i);
        const bool hadView = item->HasView();
        item->UpdateReach(reachLeft_, reachRight_, false);
        item = Item(i);
        // made_ is called only for a view that did not exist before.
        if (made_ && !hadView && item && item->HasView())
            made_(*item);
    }
    return made;
}

std::optional<MarkerLabel> MarkerLane::Select(const std::function<bool(const MarkerLabel&)>& selected)
{
    // Returns the last selected label in lane order, or nothing.
    std::optional<MarkerLabel> last;
    for (std::size_t i = 0; i < labels_.size(); ++i) {
        MarkerLabel label = Label(i);
        label.selected = selected(label);
        Record& record = labels_[i];
        record.Set(kSelected, label.selected);
        if (label.selected)
            last = label;
    }
    ForEachItem(
        [this](std::size_t index, TimeLineMarkerController& item) { item.SetSelected(labels_[index].Has(kSelected)); });
    return last;
}

void MarkerLane::Make(std::size_t index)
{
    const MarkerLabel label = Label(index);
    Item_ item(
        new TimeLineMarkerController(label.event, editable_, label.text, label.basePosition, engine_, lane_, views_));
    item->SetTextWidth(label.textWidth);
    item->ApplyViewScale(viewScale_);
    item->SetLabelVisible(label.labelVisible);
    item->SetSelected(label.selected);
    items_[index] = std::move(item);
}

void MarkerLane::Drop(Items_::iterator item)
{
    Record& label = labels_[item->first];
    // Selection and width are saved to the record, so that a later Make restores them.
    label.Set(kSelected, item->second->IsSelected());
    label.textWidth = item->second->TextWidth();
    // Moved out first, so the map entry is gone before the controller is released at the end of
    // scope.
    Item_ dropped = std::move(item->second);
    items_.erase(item);
}

template <typename Fn>
void MarkerLane::ForEachUncovered(std::size_t first, std::size_t end, Fn&& fn) const
{
    // Without a valid list, every index in [first, end) is visited.
    if (!uncoveredValid_) {
        for (std::size_t i = first; i < end; ++i)
            fn(i);
        return;
    }
    for (auto at = std::lower_bound(uncovered_.begin(), uncovered_.end(), first); at != uncovered_.end() && *at < end;
         ++at)
        fn(std::size_t(*at));
}

template <typename Fn>
void MarkerLane::ForEachItem(Fn&& fn)
{
    for (auto item = items_.begin(); item != items_.end();) {
        const std::size_t index = item->first;
        fn(index, *item->second);
        // Found again by index, so fn may remove the current item.
        item = items_.upper_bound(index);
    }
}

} // namespace vand::qt
