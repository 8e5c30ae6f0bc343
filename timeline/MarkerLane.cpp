#include "timeline/MarkerLane.h"

#include <QQuickItem>

#include "timeline/ItemViewFactory.h"

namespace vand::qt {

void MarkerLane::DeleteLater::operator()(TimeLineMarkerController* item) const
{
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

void MarkerLane::Reserve(std::size_t count)
{
    labels_.reserve(count);
    items_.reserve(count);
}

void MarkerLane::Add(const cmn::VandEvent* event, std::string text, int basePosition)
{
    MarkerLabel& label = labels_.emplace_back();
    label.event = event;
    label.text = std::move(text);
    label.basePosition = basePosition;
    items_.emplace_back();
}

void MarkerLane::Clear()
{
    waiting_.clear();
    visibleWaiting_ = 0;
    nextWaiting_ = 0;
    items_.clear();
    labels_.clear();
}

std::vector<TimeLineMarkerController*> MarkerLane::Items() const
{
    std::vector<TimeLineMarkerController*> out;
    for (const Item_& item : items_) {
        if (item)
            out.push_back(item.get());
    }
    return out;
}

void MarkerLane::SetViewScale(double scale)
{
    viewScale_ = scale;
    for (const Item_& item : items_) {
        if (item)
            item->ApplyViewScale(scale);
    }
}

void MarkerLane::UpdateLabels()
{
    ItemViewFactory* views = views_.get();
    for (std::size_t i = 0; i + 1 < labels_.size(); ++i) {
        MarkerLabel& label = labels_[i];
        const bool visible = label.EndsBefore(labels_[i + 1].LeftEdge(viewScale_), viewScale_, views);
        label.labelVisible = visible;
        if (items_[i])
            items_[i]->SetLabelVisible(visible);
    }
}

void MarkerLane::UpdateReach(double left, double right, double visibleLeft, double visibleRight)
{
    ItemViewFactory* views = views_.get();
    reachLeft_ = left;
    reachRight_ = right;
    waiting_.clear();
    waitingOutside_.clear();
    nextWaiting_ = 0;
    for (std::size_t i = 0; i < labels_.size(); ++i) {
        const MarkerLabel& label = labels_[i];
        const bool covered = i + 1 < labels_.size() && label.IsCoveredBy(labels_[i + 1], viewScale_);
        const auto end = [&] { return label.ExtentRight(viewScale_, views); };
        const double start = label.ExtentLeft(viewScale_);
        if (covered || !ExtentInReach(start, end, left, right)) {
            if (items_[i])
                Drop(i);
            continue;
        }
        if (items_[i] && items_[i]->HasView())
            continue;
        (ExtentInReach(start, end, visibleLeft, visibleRight) ? waiting_ : waitingOutside_).push_back(i);
    }
    visibleWaiting_ = waiting_.size();
    waiting_.insert(waiting_.end(), waitingOutside_.begin(), waitingOutside_.end());
}

std::size_t MarkerLane::MakeWaiting(std::size_t budget, bool visibleOnly)
{
    std::size_t made = 0;
    // Bounds asked each time: a view's making may reach back into the lane.
    while (made < budget && nextWaiting_ < (visibleOnly ? visibleWaiting_ : waiting_.size())) {
        const std::size_t i = waiting_[nextWaiting_++];
        ++made;
        if (!items_[i])
            Make(i);
        const bool hadView = items_[i]->HasView();
        items_[i]->UpdateReach(reachLeft_, reachRight_, false);
        if (made_ && !hadView && i < items_.size() && items_[i] && items_[i]->HasView())
            made_(*items_[i]);
    }
    return made;
}

const MarkerLabel* MarkerLane::Select(const std::function<bool(const MarkerLabel&)>& selected)
{
    const MarkerLabel* last = nullptr;
    for (std::size_t i = 0; i < labels_.size(); ++i) {
        MarkerLabel& label = labels_[i];
        label.selected = selected(label);
        if (label.selected)
            last = &label;
        if (items_[i])
            items_[i]->SetSelected(label.selected);
    }
    return last;
}

void MarkerLane::Make(std::size_t index)
{
    const MarkerLabel& label = labels_[index];
    Item_ item(
        new TimeLineMarkerController(label.event, editable_, label.text, label.basePosition, engine_, lane_, views_));
    item->SetTextWidth(label.textWidth);
    item->ApplyViewScale(viewScale_);
    item->SetLabelVisible(label.labelVisible);
    item->SetSelected(label.selected);
    items_[index] = std::move(item);
}

void MarkerLane::Drop(std::size_t index)
{
    MarkerLabel& label = labels_[index];
    label.selected = items_[index]->IsSelected();
    label.textWidth = items_[index]->TextWidth();
    items_[index].reset();
}

} // namespace vand::qt
