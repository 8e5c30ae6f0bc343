/*
 * Backs the marker list view with a flat table model and drives it from the edit model.
 * MarkerListModel keeps one small Row per marker: an offset and length into a shared name buffer,
 * plus the tick. The rows are stably sorted by tick, so binary searches find them by tick.
 * Locations come either from a parallel vector (SetItems) or from the locator on demand
 * (SetMarkers). MarkerListController owns the model, fills it from EditModel::LoadMarkers on
 * Refresh, keeps the last passed tick to shade a row, and turns the view's currentItemChanged into
 * a dispatcher notification and CurrentItemChangedSignal.
 */
#include "edit/MarkerList.h"

#include <QSignalBlocker>
#include <algorithm>
#include <stdexcept>

#include "CL/Events.h"
#include "RowVector.h"
#include "cmn/VandEvent.h"
#include "model/EditModel.h"
#include "notify/CallbackDispatcher.h"
#include "ui/ViewProperty.h"
#include "vand/os/Memory.h"

namespace vand::qt {

MarkerListModel::MarkerListModel(std::vector<MarkerInfoItem> rows)
{
    // Runs outside a model reset, since no view has the model yet, and does not sort, so the rows
    // stay in the order given.
    TakeItems(std::move(rows));
}

void MarkerListModel::TakeItems(std::vector<MarkerInfoItem> rows)
{
    // ClearRows empties locations_ as well, so the loop below rebuilds it with one entry per row
    // and keeps it parallel to rows_.
    ClearRows(rows.size());
    locations_.reserve(rows.size());
    for (MarkerInfoItem& row : rows) {
        AddRow(row.name, row.position);
        locations_.push_back(std::move(row.location));
    }
}

void MarkerListModel::ClearRows(std::size_t count)
{
    rows_.clear();
    names_.clear();
    locations_.clear();
    // The kept room has its pages touched: taken whole, not copied.
    if (keptRoom_.rows.capacity() > rows_.capacity())
        rows_.swap(keptRoom_.rows);
    if (keptRoom_.names.capacity() > names_.capacity())
        names_.swap(keptRoom_.names);
    // The smaller buffers swapped out, and any part of the room not taken, are freed here, so a
    // kept room serves one refill only.
    keptRoom_ = Room();
    // names_ is not reserved here: it grows as AddRow appends, unless a larger kept buffer was
    // swapped in above.
    rows_.reserve(count);
}

MarkerListModel::Room MarkerListModel::MakeRoom(std::size_t count, std::size_t nameBytes)
{
    Room room;
    room.rows = vand::os::TouchedRoom<std::vector<Row>>(count);
    room.names = vand::os::TouchedRoom<std::string>(nameBytes);
    return room;
}

void MarkerListModel::KeepRoom(Room room)
{
    keptRoom_ = std::move(room);
}

void MarkerListModel::AddRow(std::string_view name, UInt32 position)
{
    // nameStart is the buffer's length before the append, so the row points at the bytes added
    // next; adding "A" then "Intro" gives rows {0,1} and {1,5} over "AIntro".
    rows_.push_back({names_.size(), static_cast<UInt32>(name.size()), position});
    names_.append(name);
}

std::string_view MarkerListModel::Name(const Row& row) const
{
    // Sorting moves only Row values and never the buffer, so a row's offset stays valid after
    // SortByPosition.
    return std::string_view(names_).substr(row.nameStart, row.nameSize);
}

int MarkerListModel::rowCount(const QModelIndex&) const
{
    return static_cast<int>(rows_.size());
}

const MarkerListModel::Row* MarkerListModel::RowOf(const QModelIndex& index) const
{
    return vand::qt::RowOf(rows_, index);
}

std::string MarkerListModel::Location(std::size_t row) const
{
    // A non-empty locations_ means the rows came from SetItems with their own text, and the
    // locator is not consulted.
    if (!locations_.empty())
        return locations_[row];
    if (!locator_)
        return {};
    // Called by the view: an engine failure shows as an empty cell.
    try {
        return locator_(rows_[row].position);
    } catch (const std::exception&) {
        return {};
    }
}

QVariant MarkerListModel::data(const QModelIndex& index, int role) const
{
    // Only a row that RowOf finds goes on, so the index.row() passed to Location below names an
    // existing row.
    const Row* row = RowOf(index);
    if (!row)
        return {};
    switch (role) {
    case NameRole: {
        const std::string_view name = Name(*row);
        // The name is a view into names_ with no terminator, so its length is passed explicitly.
        return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    }
    case LocationRole:
        // Nothing is cached: each request for this role may call the locator again.
        return QString::fromStdString(Location(static_cast<std::size_t>(index.row())));
    default:
        return {};
    }
}

QHash<int, QByteArray> MarkerListModel::roleNames() const
{
    return {{NameRole, "name"}, {LocationRole, "location"}};
}

void MarkerListModel::SetItems(std::vector<MarkerInfoItem> rows)
{
    // Refill and sort happen inside one reset, so the view never sees the unsorted order.
    beginResetModel();
    TakeItems(std::move(rows));
    SortByPosition();
    endResetModel();
}

void MarkerListModel::SetMarkers(const std::vector<cmn::VandEvent*>& markers)
{
    beginResetModel();
    // Only names and ticks are copied into the model, so the VandEvent pointers are not kept past
    // this call.
    ClearRows(markers.size());
    for (const cmn::VandEvent* marker : markers)
        AddRow(marker->value(), marker->abs_time());
    SortByPosition();
    endResetModel();
}

void MarkerListModel::SortByPosition()
{
    const auto earlier = [](const Row& a, const Row& b) { return a.position < b.position; };
    // Input that is already sorted costs one linear pass and no moves.
    if (std::is_sorted(rows_.begin(), rows_.end(), earlier))
        return;
    // Without locations only rows_ moves, so it is sorted in place; stability keeps markers that
    // share a tick in their given order, as the edit model's own stable sort does, so row i still
    // matches markers[i].
    if (locations_.empty()) {
        std::stable_sort(rows_.begin(), rows_.end(), earlier);
        return;
    }
    // With locations, a sorted permutation is built first and both vectors are rebuilt through it,
    // so each location stays with its row; positions 30,10,10 give the order 1,2,0.
    std::vector<std::size_t> order(rows_.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [this](std::size_t a, std::size_t b) { return rows_[a].position < rows_[b].position; });
    std::vector<Row> rows;
    std::vector<std::string> locations;
    rows.reserve(order.size());
    locations.reserve(order.size());
    for (std::size_t i : order) {
        rows.push_back(std::move(rows_[i]));
        locations.push_back(std::move(locations_[i]));
    }
    rows_ = std::move(rows);
    locations_ = std::move(locations);
}

MarkerInfoItem MarkerListModel::GetItem(int row) const
{
    // An out-of-range row, negative ones included, gives a default-made item instead of throwing.
    if (row < 0 || static_cast<std::size_t>(row) >= rows_.size())
        return {};
    const Row& found = rows_[static_cast<std::size_t>(row)];
    return MarkerInfoItem(std::string(Name(found)), Location(static_cast<std::size_t>(row)), found.position);
}

int MarkerListModel::FindItem(const MarkerInfoItem& item) const
{
    // Sorted by position: only the rows at the item's tick can match.
    const auto first = std::lower_bound(rows_.begin(), rows_.end(), item.position,
                                        [](const Row& row, UInt32 tick) { return row.position < tick; });
    // lower_bound finds the first row at the tick, and the loop scans only that run; for ticks
    // 10,20,20,30 and a search for 20 it starts at row 1 and stops at row 3.
    for (auto at = first; at != rows_.end() && at->position == item.position; ++at) {
        if (Name(*at) == item.name)
            return static_cast<int>(at - rows_.begin());
    }
    return -1;
}

int MarkerListModel::GetPassedIndex(UInt32 tick) const
{
    // upper_bound gives the first row after the tick, so the row before it is the last at or
    // before it: ticks 10,20,20,30 with tick 20 give 3-1=2, and tick 5 gives 0-1=-1.
    const auto passed = std::upper_bound(rows_.begin(), rows_.end(), tick,
                                         [](UInt32 value, const Row& row) { return value < row.position; });
    return static_cast<int>(passed - rows_.begin()) - 1;
}

MarkerListController::MarkerListController(QObject* view, EditModel* editModel)
    : QmlController(view, nullptr)
    , editModel_(editModel)
{
    if (!editModel_)
        throw std::invalid_argument("The marker list needs an edit model.");
    // The model must exist before Refresh fills it and before the view is given it.
    model_ = std::make_unique<MarkerListModel>(std::vector<MarkerInfoItem>{});
    // The locator keeps the raw EditModel pointer, so the edit model has to outlive this model's
    // use of it.
    model_->SetLocator([editModel](UInt32 tick) { return editModel->GetBarString(static_cast<int>(tick)); });
    Refresh();
    SetViewProperty(rootObject_, "model", QVariant::fromValue(static_cast<QObject*>(model_.get())));
    if (rootObject_)
        connect(rootObject_, SIGNAL(currentItemChanged(int)), this, SLOT(CurrentItemChanged_(int)));
}

MarkerListController::~MarkerListController()
{
    // The view outlives this controller: it must not show a deleted model,
    // and what it reports while it lets go of the rows reaches no one.
    if (rootObject_) {
        disconnect(rootObject_, nullptr, this, nullptr);
        rootObject_->setProperty("model", QVariant());
    }
}

void MarkerListController::Refresh()
{
    // Blocking this controller's signals keeps the reset from being reported through
    // CurrentItemChangedSignal as if the user had chosen a row.
    const QSignalBlocker blocker(this);
    const std::vector<cmn::VandEvent*>& markers = editModel_->LoadMarkers();
    // The current row is cleared before the reset, because afterwards its row number could name a
    // different marker.
    SetCurrentIndex(-1);
    model_->SetMarkers(markers);
    // Until a passed tick has been reported, passedTick_ is empty and the shading is left as it
    // is.
    if (passedTick_)
        setPassedIndex(GetPassedIndex(*passedTick_));
}

void MarkerListController::SetCurrentIndex(int index)
{
    SetViewProperty(rootObject_, "currentIndex", index);
}

void MarkerListController::SelectMarker(const cmn::VandEvent* event)
{
    const QSignalBlocker blocker(this);
    const int row = event ? model_->FindItem(MarkerInfoItem::FromMarker(CL::Marker(*event))) : -1;
    if (rootObject_ && row >= 0 && rootObject_->property("currentIndex").toInt() == row)
        CurrentItemChanged_(row); // the view reports no change: select the row's marker all the same
    else
        SetCurrentIndex(row);
    if (row < 0)
        editModel_->ClearSelection();
}

int MarkerListController::GetPassedIndex(UInt32 tick) const
{
    return model_->GetPassedIndex(tick);
}

void MarkerListController::UpdatePassedTick(UInt32 tick)
{
    // The tick is kept so that Refresh can shade the right row after the rows are rebuilt.
    passedTick_ = tick;
    setPassedIndex(GetPassedIndex(tick));
}

void MarkerListController::UpdateHeldTick(UInt32 tick)
{
    const int row = GetPassedIndex(tick);
    // For ticks 10,20, a hold at 20 finds row 1 at exactly 20 and shades it; a hold at 15 finds
    // row 0 at tick 10 and does nothing.
    if (row >= 0 && model_->GetItem(row).position == tick)
        UpdatePassedTick(tick);
}

void MarkerListController::setPassedIndex(int index)
{
    // An unchanged index returns early, so repeated reports of the same row do not write the view
    // property again.
    if (index == passedIndex_)
        return;
    passedIndex_ = index;
    if (rootObject_)
        SetViewProperty(rootObject_, "passedIndex", index);
}

void MarkerListController::CurrentItemChanged_(int index)
{
    // An index of -1, such as the one Refresh sets, selects nothing and is not published.
    if (index == -1)
        return;
    // The dispatcher gets a pointer to a local copy, which is valid only while Notify runs.
    int row = index;
    notify::callbackDispatcher.Notify(notify::names::EVT_MARKER_PANEL_SELECTED, &row);
    emit CurrentItemChangedSignal(model_->GetItem(index));
}

} // namespace vand::qt
