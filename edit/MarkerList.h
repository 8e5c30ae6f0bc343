#pragma once

// The edit panel's marker list: the current song's markers, stably sorted by
// tick (the edit model keeps its markers in the same order, so a row indexes
// them), with the row of the marker the playhead passed last shaded. A row
// chosen in the view is published as notify::names::EVT_MARKER_PANEL_SELECTED
// and reported as CurrentItemChangedSignal, unless the controller's own
// signals are blocked (while it sets the row itself).
//
// The rows hold copies of the markers' names and ticks only, the names end
// to end in one buffer; a row's location (bar string) is formatted when the
// view asks for it, so a song of very many markers costs one small row per
// marker and its name's bytes at a refresh, and no allocation per row. The
// rows are copies: the view may ask for a row while the log it came from
// is being replaced.
//
// Threads: GUI thread only. Refresh and SelectMarker let engine errors through.

#include <QAbstractListModel>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/SelectionRecords.h"
#include "ui/QmlController.h"

namespace cmn {
class VandEvent;
}

namespace vand::qt {

class EditModel;

class MarkerListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { NameRole = Qt::UserRole + 1, LocationRole };

    // The location of a tick; may throw (an engine failure shows as an
    // empty location).
    using Locator = std::function<std::string(UInt32 tick)>;

    // The rows are sorted by the first SetItems.
    explicit MarkerListModel(std::vector<MarkerInfoItem> rows);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Rows with the locations given.
    void SetItems(std::vector<MarkerInfoItem> rows);
    // Rows of the markers, their locations asked of the locator when shown.
    void SetMarkers(const std::vector<cmn::VandEvent*>& markers);
    void SetLocator(Locator locator) { locator_ = std::move(locator); }
    // Room for the rows of `count` markers whose names take `nameBytes` in
    // all, its pages touched on the calling thread (any thread): made on a
    // worker, so that the GUI thread lists a first song of very many markers
    // without faulting in fresh pages.
    class Room;
    static Room MakeRoom(std::size_t count, std::size_t nameBytes);
    // Keeps `room` for the next SetMarkers or SetItems, which takes what of it
    // is larger than the model's own room and lets the rest go.
    void KeepRoom(Room room);
    MarkerInfoItem GetItem(int row) const;
    // The first row with the item's name and position, -1 when none.
    int FindItem(const MarkerInfoItem& item) const;
    // The last row at or before the tick, -1 when none.
    int GetPassedIndex(UInt32 tick) const;

private:
    struct Row
    {
        std::size_t nameStart = 0; // in names_
        UInt32 nameSize = 0;
        UInt32 position = 0;
    };

public:
    class Room
    {
    private:
        friend class MarkerListModel;
        std::vector<Row> rows;
        std::string names;
    };

private:
    // Drops the rows and the given locations.
    void ClearRows(std::size_t count);
    void AddRow(std::string_view name, UInt32 position);
    // The rows and their given locations, in the order given.
    void TakeItems(std::vector<MarkerInfoItem> rows);
    // Sorts stably by position, the given locations with their rows.
    void SortByPosition();
    const Row* RowOf(const QModelIndex& index) const;
    std::string_view Name(const Row& row) const;
    std::string Location(std::size_t row) const;

    std::vector<Row> rows_;
    std::string names_;
    Room keptRoom_;
    // Parallel to rows_ when given (SetItems); empty otherwise.
    std::vector<std::string> locations_;
    Locator locator_;
};

class MarkerListController : public QmlController
{
    Q_OBJECT
    Q_PROPERTY(int passedIndex READ passedIndex WRITE setPassedIndex)
public:
    MarkerListController(QObject* view, EditModel* editModel);
    ~MarkerListController() override;

    // Reloads the rows from the edit model's markers; no row is current. The
    // passed row is worked out again from the last passed tick reported.
    void Refresh();
    void SetCurrentIndex(int index);
    // Makes the marker's row current without reporting it; with no row of the
    // same name and tick no row is current and the edit model's selection is
    // cleared.
    void SelectMarker(const cmn::VandEvent* event);
    int GetPassedIndex(UInt32 tick) const;
    // The playhead passed a marker at tick: shades the last row at or before it.
    void UpdatePassedTick(UInt32 tick);
    // Playback holds at tick: a marker at that very tick is reached, though
    // the engine reports it only when playback goes on, so its row is shaded
    // now. A hold where no marker lies changes nothing.
    void UpdateHeldTick(UInt32 tick);

    int passedIndex() const { return passedIndex_; }
    // Writes the view only when the row changes.
    void setPassedIndex(int index);

    MarkerListModel* GetModel() const { return model_.get(); }

signals:
    void CurrentItemChangedSignal(MarkerInfoItem item);

public slots:
    void CurrentItemChanged_(int index);

private:
    int passedIndex_ = -1;
    std::optional<UInt32> passedTick_;
    std::unique_ptr<MarkerListModel> model_;
    EditModel* editModel_ = nullptr;
};

} // namespace vand::qt
